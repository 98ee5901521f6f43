// One day of the connection monitor: the average ping of each hour as a
// chart and the day's outages as a list.  Filled once when made; the
// connection monitor window shows it modally for the day of a row.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "core/storage/uptime_store.h"
#include "shell/vellum_string_tree.h"

class QLabel;

namespace Meterix {

class TUsageTimeChart;

using TDowntimeItem = TDowntimeRow;

class TfmDowntime : public QDialog {
  Q_OBJECT

 public:
  static constexpr int FormWidth = 650;
  static constexpr int FormHeight = 480;

  // Key is the day as stored (the rows are found by it); Day its date.
  TfmDowntime(QWidget* Owner, TDateTime Day, std::string Key);
  ~TfmDowntime() override;

  static std::string ItemText(const TDowntimeItem& Item, Vellum::TColumnIndex Column, Vellum::TVSTTextType TextType);

  QLabel* dbTitle = nullptr;
  QLabel* dbBottom = nullptr;
  TUsageTimeChart* Chart = nullptr;
  TVellumStringTree* stDowntime = nullptr;
  const std::vector<TDowntimeItem>& Items() const { return FItems; }

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void CreatePingChart();
  void LoadPingChart();
  void LoadOutages();

  TDateTime FDay;
  std::string FKey;
  std::vector<TDowntimeItem> FItems;
};

}  // namespace Meterix
