// The connection monitor window: monitoring on and off, the state now,
// and one row per logged day with its downtime, pings and stars.  Rows
// open the day's own window; the ping and outage logs export to a file
// and the whole log can be cleared.
//
// The rows follow the monitor: its listener reloads them after each
// stored round.  A reload that brings as many days as are shown updates
// them in place, so the selection and the order the user sorted stay.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/storage/uptime_store.h"
#include "shell/vellum_string_tree.h"

class QCheckBox;
class QMenu;
class QTimer;

namespace Meterix {

namespace Platform {
class TAction;
class TActionList;
}  // namespace Platform

class TBaseStatusExport;
class TSQLiteDB;
class TUptimeStatusStrip;

using TUptimeItem = TUptimeDayRow;

class TfmUptime : public QWidget {
  Q_OBJECT

 public:
  static constexpr int FormWidth = 750;
  static constexpr int FormHeight = 500;

  explicit TfmUptime(QWidget* Parent = nullptr);
  ~TfmUptime() override;

  void LoadUptimeDays();
  // Opens the day window for the row, modally.
  void ShowDayDetails(Vellum::PVellumNode Node);
  // Writes the ping (Downtime false) or outage log to FileName, the writer
  // chosen by its ending; the old file is replaced only when complete.
  void ExportData(bool Downtime, const std::string& FileName);
  // The save dialog, then ExportData.
  void ExportWithDialog(bool Downtime);
  // Asks first; on OK empties the log and reloads.
  void ClearLog();

  static std::string ItemText(const TUptimeItem& Item, Vellum::TColumnIndex Column, Vellum::TVSTTextType TextType);

  QCheckBox* cbEnableUptime = nullptr;
  TUptimeStatusStrip* pbStatus = nullptr;
  TVellumStringTree* stUptime = nullptr;
  QMenu* pmUptime = nullptr;
  Platform::TAction *acDetails = nullptr, *acClearLog = nullptr, *acExportPingData = nullptr,
                    *acExportDowntimeData = nullptr;
  QTimer* tmTimer = nullptr;
  const std::vector<TUptimeItem>& Items() const { return FItems; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void BuildActions();
  void SetupList();

  std::vector<TUptimeItem> FItems;
  Platform::TActionList* FActions = nullptr;
  Vellum::TVellumPopupMenu FMenuHandle;
  int FListener = -1;
  bool FPlaced = false;
};

}  // namespace Meterix
