// The editor of one automatic report: how it is delivered and where to,
// its format, how often it runs and which sections it holds.  The Reports
// page of the settings loads a job with LoadFrom, shows the editor and on
// OK writes it back with SaveTo; the editor itself stores nothing.
//
// A target that can never be delivered is refused at OK, naming the field,
// by the rules the runs themselves apply: an e-mail target must be a list
// of addresses the mail library reads, a file target an absolute path once
// its date macros and variables are expanded, an HTTP POST target an https
// address (http only with ReportAllowHttp).  Accepted, each would fail
// every run where nobody sees it.
#pragma once

#include <string>

#include "shell/base_dialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace Meterix {

class TAutoReport;

// Why Target cannot be delivered by Output, in the user's words naming
// Field; empty when it can.
std::string ReportTargetRefusal(int Output, const std::string& Target, const std::string& Field);
// The format index a file name's ending selects (exact case), or -1.
int ReportFormatOfFileName(const std::string& FileName);

class TfmAutoReportsEdit : public TfmBaseDialog {
  Q_OBJECT

 public:
  static constexpr int DesignWidth = 600;
  static constexpr int DesignHeight = 450;
  static constexpr int ContentBoxes = 5;

  explicit TfmAutoReportsEdit(QWidget* Owner = nullptr);

  void LoadFrom(const TAutoReport& Report);
  void SaveTo(TAutoReport& Report) const;
  void UpdateTargetControls();
  void sbBrowseClick();
  void btEmailSettingsClick();

  QLabel* lbReportType = nullptr;
  QComboBox* cmbReportType = nullptr;
  QLabel* lbReportTarget = nullptr;
  QLineEdit* leReportTarget = nullptr;
  QToolButton* sbBrowse = nullptr;
  QLabel* lbReportFormat = nullptr;
  QComboBox* cmbReportFormat = nullptr;
  QLabel* lbReportFrequency = nullptr;
  QComboBox* cmbReportFrequency = nullptr;
  QGroupBox* cgContent = nullptr;
  QCheckBox* cbContent[ContentBoxes] = {};
  QPushButton* btEmailSettings = nullptr;

 protected:
  void ValidateInput(bool& Valid) override;
  void showEvent(QShowEvent* Event) override;
};

}  // namespace Meterix
