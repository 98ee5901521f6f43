#include "shell/pass_prompt.h"

#include <QInputDialog>
#include <QLineEdit>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/system/version.h"
#include "platform/ui/dialogs.h"

namespace Meterix {

bool CheckPassword(QWidget* Parent) {
  if (!Settings().HasUserPassword()) return true;
  bool Ok = false;
  const QString Entered = QInputDialog::getText(
      Parent, ProductName, QString::fromStdString(Language().Translate("Please enter the password")),
      QLineEdit::Password, QString(), &Ok);
  if (!Ok) return false;
  if (Settings().CheckUserPassword(Entered.toStdString())) return true;
  Platform::ShowError(Language().Translate("The password is incorrect"));
  return false;
}

}  // namespace Meterix
