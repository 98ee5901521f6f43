// The frame of the Per Day, Per Week, Per Month, Per Year and Custom tabs:
// usage of every application together, newest period first, each period
// expanding to its days and each day to its hours.
#pragma once

#include <functional>

#include "windows/usage_frame.h"

namespace Meterix {

namespace Platform {
class TAction;
}

// Shows the applications of a period (its start and end).
using TPeriodEvent = std::function<void(TDateTime PeriodStart, TDateTime PeriodEnd)>;

class TfmGeneralUsageFrame : public TfmUsageFrame {
  Q_OBJECT

 public:
  explicit TfmGeneralUsageFrame(QWidget* Parent = nullptr);
  ~TfmGeneralUsageFrame() override;

  // Sorts the rows newest first and runs the chart the same way, then
  // finishes as every frame does.
  void FinishLoad() override;

  // Set by the report window; "Applications" stays disabled without it.
  TPeriodEvent OnShowApplications;
  Platform::TAction& acProcessInfo() const { return *FProcessInfo; }

 protected:
  int CompareRows(Vellum::PVellumNode Node1, Vellum::PVellumNode Node2, Vellum::TColumnIndex Column) override;
  bool RowsHaveChildren() const override { return true; }
  void LoadDays(TDateTime PeriodStart, TDateTime PeriodEnd, const TTableData* Data, TUsageItemList& List) override;
  void LoadHours(TDateTime Day, TDateTime DayEnd, const TTableData* Data, TUsageItemList& List) override;

 private:
  Platform::TAction* FProcessInfo;
};

}  // namespace Meterix
