// The settings dialog's Notifications page: the traffic alert's condition
// (what, more or less than how much, within how long, in which hours) and
// what it does when it fires.  The controls hold their values until the
// dialog saves them; only the e-mail address is stored at once, when the
// e-mail account dialog hands it back, since that dialog has already
// stored the account it belongs to.
//
// A value the alert could not use is refused before it is stored: a size
// or time period below 1 while the alert is on (it would fire every
// second), and a "Run" file the alert itself would refuse to start or play.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace Meterix {

struct TBuildLater;

class TSettings;

class TSettingsNotificationsPage : public QWidget {
  Q_OBJECT

 public:
  explicit TSettingsNotificationsPage(QWidget* Parent = nullptr);
  // Without its controls: Build() makes them when the page is first needed.
  explicit TSettingsNotificationsPage(const TBuildLater&);
  void Build();

  void Fill(const TSettings& Settings);
  // Which controls may be used, from the alert's switch, the action boxes
  // and whether the program runs as root.
  void UpdateControlStates();
  // Empty when every value can be stored; otherwise the translated
  // refusal, with *Field set to the control to focus.
  QString Validate(QWidget** Field) const;
  // Whether Validate would pass the controls as Fill leaves them from
  // Settings: a page not yet made need not be made to be checked.
  bool AcceptsStored(const TSettings& Settings) const;
  void Save(TSettings& Settings) const;

  // Passes the address to the e-mail account dialog; on OK stores the
  // address it hands back.
  void btNotifyEmailClick();
  // Asks for the "Run" file.
  void sbNotifyExecFileClick();

  // Whether the program runs as root, where the alert never starts a
  // program; tests replace it.
  std::function<bool()> IsAdmin;

  QCheckBox* cbEnableNotifications = nullptr;
  QGroupBox* gbCondition = nullptr;
  QComboBox* cmbNotifyCondition = nullptr;
  QComboBox* cmbNotifyComparison = nullptr;
  QLabel* lbThan = nullptr;
  QSpinBox* seNotifyValue = nullptr;
  QComboBox* cmbNotifyUnit = nullptr;
  QLabel* lbWithin = nullptr;
  QSpinBox* seNotifyTimeValue = nullptr;
  QComboBox* cmbNotifyTimeUnit = nullptr;
  QLabel* lbTraffic = nullptr;
  QComboBox* cmbNotifyTraffic = nullptr;
  QGroupBox* gbActions = nullptr;
  QCheckBox* cbNotifyMessage = nullptr;
  QLineEdit* edNotifyMessage = nullptr;
  QCheckBox* cbNotifyExecFile = nullptr;
  QLineEdit* feNotifyExecFile = nullptr;
  QToolButton* sbNotifyExecFile = nullptr;
  QCheckBox* cbNotifyPlaySound = nullptr;
  QCheckBox* cbNotifyEmail = nullptr;
  QPushButton* btNotifyEmail = nullptr;
  QCheckBox* cbNotifyGraph = nullptr;
  QCheckBox* cbNotifyShutdown = nullptr;
  QComboBox* cmbNotifyShutdown = nullptr;

 signals:
  void Changed();

 protected:
  // A switch of language composes the e-mail caption again.
  void changeEvent(QEvent* Event) override;

 private:
  void UpdateEmailCaption(const std::string& Address);
  std::string FEmailAddress;  // the address the e-mail caption shows
};

}  // namespace Meterix
