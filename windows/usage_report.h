// The usage report window: the stored usage as totals of chosen periods
// (the General tab's two panes), one row per day, week, month, year or
// custom day, per application and per computer, each tab a usage frame
// with its chart.  Filters (hours, user, adapter) live as long as the
// window.
//
// Every load first has the monitor save what it counted (the one save of
// the program, so the current minute shows), then brings the day sums
// (TUsageDays) up to date: the date tabs and the period panes add stored
// days instead of asking the database once per period, and only what
// changed since the last load is read again.  The session pane reads the
// monitor's snapshot.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "core/formats/date_time.h"
#include "core/storage/hour_status.h"
#include "core/storage/usage_frame_store.h"
#include "core/storage/usage_totals.h"

class QAction;
class QActionGroup;
class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;

namespace Meterix {

class TMeterixDB;
class TUsageDays;
class TfmUsageFrame;
class TfmGeneralUsageFrame;
class TfmProcessUsageFrame;
class TfmComputerUsageFrame;

class TfmUsageReport : public QWidget {
  Q_OBJECT

 public:
  // The pane types of the General tab (GeneralLeftPane, GeneralRightPane).
  enum TPaneType { ptToday, ptThisWeek, ptThisMonth, ptThisYear, ptLastHours, ptSince, ptSession };
  // Tabs, in their order.
  enum TTab { tbGeneral, tbPerDay, tbPerWeek, tbPerMonth, tbPerYear, tbCustom, tbProcess, tbComputer };

  explicit TfmUsageReport(QWidget* Parent = nullptr);
  ~TfmUsageReport() override;

  // The hour filter, the user and the adapter the frames count.
  TUsageFilter GetFrameFilter() const;
  // The applications of a period, on the Applications tab.
  void ShowApplicationsFor(TDateTime DateFrom, TDateTime DateTo);
  // Reads the active tab afresh.
  void LoadActiveTab();
  // Copies the database into FileName, after the password check; false
  // when the check refused.
  bool BackupTo(const std::string& FileName);
  // Takes the content of FileName as the database's, after the password
  // check, then reads the settings and the usage afresh from it, so that
  // closing the window does not write the old settings back.  False when
  // the check refused.
  bool RestoreFrom(const std::string& FileName);
  // Shows tab Tab (as a user's click on it does).
  void SelectTab(TTab Tab);
  TTab ActiveTab() const;

  // What every load does first: the monitor's save, unless tests put
  // their own here.
  static inline std::function<void()> SaveUsageHook;

  // --- parts, for tests -------------------------------------------------------
  QTabWidget* pcMain = nullptr;
  QToolBar* tbMain = nullptr;
  QToolButton* tbDisplay = nullptr;
  QToolButton* tbUsers = nullptr;
  QMenu* pmDisplay = nullptr;
  QMenu* pmUsers = nullptr;
  QMenu* pmPaneType = nullptr;
  QAction* acReset = nullptr;
  QAction* acBackup = nullptr;
  QAction* acRestore = nullptr;
  QAction* acExport = nullptr;
  QAction* acShowChart = nullptr;
  QAction* acAllHours = nullptr;
  QAction* acOnPeak = nullptr;
  QAction* acOffPeak = nullptr;
  QAction* pmiAllAdapters = nullptr;
  QAction* pmiAllUsers = nullptr;
  QLabel* lbLeftPane = nullptr;
  QLabel* lbRightPane = nullptr;
  QLabel* lbLeftPaneSub = nullptr;
  QLabel* lbRightPaneSub = nullptr;
  QLabel* lbLeftSentValue = nullptr;
  QLabel* lbLeftRecvValue = nullptr;
  QLabel* lbLeftTotalValue = nullptr;
  QLabel* lbRightSentValue = nullptr;
  QLabel* lbRightRecvValue = nullptr;
  QLabel* lbRightTotalValue = nullptr;
  QDateEdit* deCustomDateLo = nullptr;
  QDateEdit* deCustomDateHi = nullptr;
  QComboBox* cmbProcessPeriod = nullptr;
  QDateEdit* deProcessDateLo = nullptr;
  QDateEdit* deProcessDateHi = nullptr;
  QComboBox* cmbComputerPeriod = nullptr;
  QTimer* tmGeneral = nullptr;
  TfmGeneralUsageFrame* fmPerDay = nullptr;
  TfmGeneralUsageFrame* fmPerWeek = nullptr;
  TfmGeneralUsageFrame* fmPerMonth = nullptr;
  TfmGeneralUsageFrame* fmPerYear = nullptr;
  TfmGeneralUsageFrame* fmCustom = nullptr;
  TfmProcessUsageFrame* fmProcess = nullptr;
  TfmComputerUsageFrame* fmComputer = nullptr;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  // The window's title: the report's user and adapter.
  void ShowCaption();
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateToolbar();
  QWidget* CreateGeneralTab();
  void BuildAdapterMenu();
  void BuildUserMenu();
  void TabChanged();
  void UpdateToolbar();
  void PaneCaptions();
  void LoadPanes();
  TUsageTotals PaneTotals(int Type, std::string& SubCaption);
  void LoadDays();
  void LoadPeriods(TfmGeneralUsageFrame& Frame, int Kind);
  void LoadCustom();
  void LoadProcesses();
  void LoadComputers();
  void ApplyProcessPeriod();
  void PaneTypeClicked(int Type);
  void StoreViewSettings();
  void ResetExecute();
  void BackupExecute();
  void RestoreExecute();
  // The copy and the restore themselves, once the password was accepted.
  void WriteBackup(const std::string& FileName);
  void ReadBackup(const std::string& FileName);

  TMeterixDB& FDb;
  std::unique_ptr<TUsageDays> FDays;
  std::string FUserName, FUserCaption;
  std::string FAdapterName, FAdapterCaption;
  QActionGroup* FAdapterGroup = nullptr;
  QLabel* FPaneMenuLabel = nullptr;
  TfmUsageFrame* FExportFrame = nullptr;
  bool FLoading = false;
};

}  // namespace Meterix
