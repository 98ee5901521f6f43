// The application password guarding protected actions (exit, settings, the
// usage report's reset, backup and restore), and the dialog that asks for
// it: the logo above one password field.
//
// The password is never kept as typed.  Only its salted PBKDF2 value is
// stored, and a check compares that value in constant time (TSettings).
// What was typed is taken out of the field and wiped as soon as it has been
// checked or hashed; the field is emptied before the dialog goes.
//
// GUI thread only.
#pragma once

#include <string>

#include "shell/base_dialog.h"

class QLabel;
class QLineEdit;

namespace Meterix {

class TfmPassPrompt : public TfmBaseDialog {
  Q_OBJECT

 public:
  static constexpr int DesignWidth = 400;
  static constexpr int DesignHeight = 210;
  static constexpr int LogoHeight = 48;

  explicit TfmPassPrompt(QWidget* Owner = nullptr);

  // Asks with Caption as the field's label.  True with what was typed in
  // Text when OK closed it; false with an empty Text otherwise.  The
  // caller wipes Text once done with it.
  static bool Prompt(const std::string& Caption, std::string& Text, QWidget* Owner = nullptr);
  // True at once when no password is set.  Otherwise asks for it; a wrong
  // one shows "The password is incorrect".  False when it was wrong or the
  // prompt cancelled: the caller drops its action without a message.
  static bool CheckPassword(QWidget* Owner = nullptr);
  // Asks for a new password twice and stores it, saving the settings at
  // once; two empty texts remove the protection.  Different texts change
  // nothing.  True when a password was stored (or removed).
  static bool SetPassword(QWidget* Owner = nullptr);

  QWidget* pbPassword = nullptr;
  QLabel* lbPassword = nullptr;
  QLineEdit* lePassword = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  // Moves the typed text into Text and empties the field.
  void TakePassword(std::string& Text);
};

// The same as TfmPassPrompt::CheckPassword, for callers outside windows.
bool CheckPassword(QWidget* Parent = nullptr);

}  // namespace Meterix
