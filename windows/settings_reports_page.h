// The settings dialog's Reports page: the automatic reports in a list, one
// row per job of AutoReports() bound to that job, with Add, Update, Delete
// and Test.  Unlike the rest of the dialog, every change here is stored
// when it is made: the dialog's Cancel does not undo it.
//
// Test runs a copy of the job on a thread of its own under the busy
// cursor, since the GUI thread drives the one-second step, and reports the
// outcome in a box; the job in the list is left as it was.
//
// GUI thread only.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace Meterix {

struct TBuildLater;

namespace Platform {
class TAction;
class TActionList;
}  // namespace Platform

class TAutoReport;
class TDialogWorker;
class TVellumStringTree;

class TSettingsReportsPage : public QWidget {
  Q_OBJECT

 public:
  enum : int { colType, colTarget, colFrequency, colFormat, colDue };
  // Every column but Target, which takes what is left; wider where a
  // language's texts need it.
  static constexpr int ColumnWidth = 120;

  explicit TSettingsReportsPage(QWidget* Parent = nullptr);
  // Without its controls: Build() makes them when the page is first needed.
  explicit TSettingsReportsPage(const TBuildLater&);
  void Build();

  // The rows anew, one per job.
  void Fill();

  // The job of the first selected row, or none.
  TAutoReport* SelectedReport();
  TAutoReport* RowReport(uint32_t Row);

  QLabel* lbReportsTitle = nullptr;
  TVellumStringTree* stAutoReports = nullptr;
  QPushButton* btAddReport = nullptr;
  QPushButton* btUpdateReport = nullptr;
  QPushButton* btDeleteReport = nullptr;
  QPushButton* btTestReport = nullptr;
  Platform::TAction* acAddReport = nullptr;
  Platform::TAction* acUpdateReport = nullptr;
  Platform::TAction* acDeleteReport = nullptr;
  Platform::TAction* acTestReport = nullptr;
  Platform::TActionList* Actions() const { return FActions; }
  TDialogWorker* Worker() const { return FWorker; }

 private:
  void AutoReportSelected(Platform::TAction& Action);
  void acAddReportExecute();
  void acUpdateReportExecute();
  void acDeleteReportExecute();
  void acTestReportExecute();

  Platform::TActionList* FActions = nullptr;
  TDialogWorker* FWorker = nullptr;
};

}  // namespace Meterix
