/*
 * Asks for the application password and checks or replaces it. Prompt runs the modal dialog and
 * hands out what was typed; CheckPassword and SetPassword build on it and pass the text to
 * Settings() to be compared or stored. A typed text lives in local strings on the way, and these
 * are overwritten once the next step has used them. A cancelled prompt ends either path before a
 * password is compared or stored.
 */
#include "shell/pass_prompt.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "kinlet/crypto/secure_wipe.h"
#include "platform/graphics/svg_renderer.h"
#include "platform/ui/dialogs.h"
#include "shell/tray_artwork.h"

namespace Meterix {

namespace {

QString Tr(const char* Text) { return QString::fromStdString(Language().Translate(Text)); }

// Overwrites the characters before clear(), which by itself only sets the length to zero and
// leaves the bytes in the buffer.
void Wipe(std::string& Text) {
  if (!Text.empty()) Kinlet::Crypto::SecureWipe(Text.data(), Text.size());
  Text.clear();
}

// The logo, left-aligned and centred in height, its aspect kept.
class TLogoBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter Canvas(this);
    const int Side = height();
    Platform::SVGRenderer().Draw(Canvas, TrayArtwork("MAIN_ICON"), QRect(0, (height() - Side) / 2, Side, Side),
                                 devicePixelRatioF(), false);
  }
};

}  // namespace

TfmPassPrompt::TfmPassPrompt(QWidget* Owner) : TfmBaseDialog(Owner) {
  setObjectName(QStringLiteral("fmPassPrompt"));
  setWindowTitle(Tr("Password input"));
  auto* Layout = new QVBoxLayout(ClientArea());
  Layout->setContentsMargins(0, 0, 0, 0);
  pbPassword = new TLogoBox(ClientArea());
  pbPassword->setObjectName(QStringLiteral("pbPassword"));
  pbPassword->setFixedHeight(LogoHeight);
  lbPassword = new QLabel(ClientArea());
  lbPassword->setObjectName(QStringLiteral("lbPassword"));
  lePassword = new QLineEdit(ClientArea());
  lePassword->setObjectName(QStringLiteral("lePassword"));
  lePassword->setEchoMode(QLineEdit::Password);
  lbPassword->setBuddy(lePassword);
  Layout->addWidget(pbPassword);
  // The stretch takes the spare height of the fixed-size window, so the logo stays at the top and
  // the label and field at the bottom.
  Layout->addStretch(1);
  Layout->addWidget(lbPassword);
  Layout->addWidget(lePassword);
  setFixedSize(DesignWidth, DesignHeight);
}

void TfmPassPrompt::showEvent(QShowEvent* Event) {
  TfmBaseDialog::showEvent(Event);
  lePassword->setFocus();
}

void TfmPassPrompt::TakePassword(std::string& Text) {
  QString Typed = lePassword->text();
  lePassword->clear();
  // The field no longer shares the characters; wipe our copy in place.
  Text = Typed.toStdString();
  // size() counts 16-bit units, hence the factor: 8 units are 16 bytes.
  if (!Typed.isEmpty()) Kinlet::Crypto::SecureWipe(Typed.data(), static_cast<size_t>(Typed.size()) * sizeof(QChar));
}

bool TfmPassPrompt::Prompt(const std::string& Caption, std::string& Text, QWidget* Owner) {
  // Emptied first, so a cancelled prompt cannot leave an earlier text with the caller.
  Wipe(Text);
  TfmPassPrompt Dialog(Owner);
  Dialog.lbPassword->setText(QString::fromStdString(Caption));
  const bool Ok = Dialog.exec() == QDialog::Accepted;
  std::string Typed;
  // Done after a cancel too, so the field is emptied before the dialog is destroyed; the text goes
  // on to the caller only after OK.
  Dialog.TakePassword(Typed);
  if (Ok) Text = std::move(Typed);
  Wipe(Typed);
  return Ok;
}

bool TfmPassPrompt::CheckPassword(QWidget* Owner) {
  if (!Settings().HasUserPassword()) return true;
  std::string Typed;
  if (!Prompt(Language().Translate("Please enter the password"), Typed, Owner)) return false;
  const bool Right = Settings().CheckUserPassword(Typed);
  Wipe(Typed);
  if (!Right) Platform::ShowError(Language().Translate("The password is incorrect"));
  return Right;
}

bool TfmPassPrompt::SetPassword(QWidget* Owner) {
  std::string First, Second;
  if (!Prompt(Language().Translate("Enter a password to set"), First, Owner)) return false;
  if (!Prompt(Language().Translate("Confirm the password"), Second, Owner)) {
    Wipe(First);
    return false;
  }
  // Compared while both texts still exist. Two empty ones are equal too and go on to remove the
  // protection.
  const bool Same = First == Second;
  Wipe(Second);
  if (!Same) {
    Wipe(First);
    Platform::ShowError(Language().Translate("The passwords do not match!"));
    return false;
  }
  // Noted now, because First is empty by the time the message is decided on.
  const bool Protected = !First.empty();
  Settings().SetUserPassword(First);
  Wipe(First);
  Settings().Save();
  if (Protected)
    Platform::ShowInformation(Language().Translate(
        "You have password-protected the application. This password will be required to access the settings, "
        "set up the quota, reset, back up or restore usage data and quit the application."));
  return true;
}

bool CheckPassword(QWidget* Parent) { return TfmPassPrompt::CheckPassword(Parent); }

}  // namespace Meterix
