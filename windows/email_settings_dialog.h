// The e-mail account dialog: automatic delivery or the user's SMTP server
// with user, password and connection security, plus one recipient address
// that belongs to the caller (the notification e-mail or an automatic
// report), and a Test that sends a message with the values as typed.
//
// The test send runs off the GUI thread (a server may take minutes to give
// up), under the dialog's busy state; it stores nothing.  OK writes the
// account into the settings and saves them at once; the password goes to
// its private file through the settings, never into the shared database.
#pragma once

#include <string>

#include "shell/base_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Meterix {

namespace Platform {
class TAction;
class TActionList;
}  // namespace Platform

class TDialogWorker;
struct TEmailSettings;

class TfmEmailSettings : public TfmBaseDialog {
  Q_OBJECT

 public:
  static constexpr int DesignWidth = 560;
  static constexpr int DesignHeight = 380;

  explicit TfmEmailSettings(QWidget* Owner = nullptr);

  // Shows the dialog for Address; on OK stores the account, hands back the
  // address and answers true.  Otherwise changes nothing.
  static bool Execute(std::string& Address, QWidget* Owner = nullptr);

  // Fills the controls from the settings and Address.
  void LoadFrom(const std::string& Address);
  // The account as the controls hold it, for the test send.
  TEmailSettings ReadAccount() const;
  // Writes the controls into the settings (not saved).
  void StoreAccount() const;

  void EnableDisableItems();

  QCheckBox* cbSmtpAuto = nullptr;
  QLineEdit* leSmtpHost = nullptr;
  QLineEdit* leSmtpAddr = nullptr;
  QLineEdit* leSmtpUser = nullptr;
  QLineEdit* leSmtpPass = nullptr;
  QLabel* lbConnType = nullptr;
  QComboBox* cmbSmtpConn = nullptr;
  QPushButton* btTest = nullptr;
  Platform::TAction* acTest = nullptr;
  TDialogWorker* Worker() const { return FWorker; }

 protected:
  void ValidateInput(bool& Valid) override;
  void showEvent(QShowEvent* Event) override;

 private:
  bool CanTest() const;
  void acTestExecute();

  Platform::TActionList* FActions = nullptr;
  TDialogWorker* FWorker = nullptr;
};

}  // namespace Meterix
