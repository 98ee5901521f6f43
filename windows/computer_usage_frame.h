// The frame of the Computers tab: one row per computer on the local
// network, without children, ranked in its chart.
#pragma once

#include "windows/usage_frame.h"

namespace Meterix {

class TfmComputerUsageFrame : public TfmUsageFrame {
  Q_OBJECT

 public:
  explicit TfmComputerUsageFrame(QWidget* Parent = nullptr);
  ~TfmComputerUsageFrame() override;

 protected:
  TUsageChartBase* CreateChart() override;
  int CompareRows(Vellum::PVellumNode Node1, Vellum::PVellumNode Node2, Vellum::TColumnIndex Column) override;
  // A computer row has no children to load.
  void LoadDays(TDateTime, TDateTime, const TTableData*, TUsageItemList&) override {}
  void LoadHours(TDateTime, TDateTime, const TTableData*, TUsageItemList&) override {}
};

}  // namespace Meterix
