// The quota window ("My Quota"): a one-line summary of the quota with its
// Settings... button, the gauge of the period's use, and the reminder's
// option and threshold.
//
// Opening saves the unsaved totals so that the gauge is current; the gauge
// reads again after each minute's save and after the set-up.  The set-up
// changes the quota model in memory only; the window saves all settings,
// with its own two options, when it is destroyed.
//
// GUI thread only.
#pragma once

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace Meterix {

class TQuotaInfo;

class TfmQuota : public QWidget {
  Q_OBJECT

 public:
  explicit TfmQuota(QWidget* Parent = nullptr);
  ~TfmQuota() override;

  void UpdateSummary();
  // Asks the password, then the set-up dialog; OK writes its six values
  // into the quota model and refreshes the window.
  void btSetupClick();

  QGroupBox* gbQuotaInfo;
  QLabel* lbQuotaInfo;
  QPushButton* btSetup;
  QWidget* pnInfo;
  TQuotaInfo* QuotaInfo;
  QCheckBox* cbQuotaNotify;
  QSpinBox* seThreshold;

 private:
  void RefreshGauge();
  int FMinuteId = 0;
};

}  // namespace Meterix
