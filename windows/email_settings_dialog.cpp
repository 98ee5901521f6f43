/*
 * Edits the mail account kept in the settings together with an address that belongs to the caller,
 * and can send a test message with the values on screen. Execute runs the whole round: LoadFrom
 * fills the fields, the dialog runs, and only on OK are they stored and saved. A test goes through
 * ReadAccount instead, which fills a separate copy, so trying an account stores nothing. The send
 * runs on a worker thread and its outcome is shown back on the GUI thread.
 */
#include "windows/email_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/settings/email_settings.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "platform/ui/action_list.h"
#include "platform/ui/dialogs.h"
#include "shell/modal_buttons.h"
#include "transfer/email_message.h"
#include "transfer/email_sender.h"
#include "windows/dialog_form.h"
#include "windows/dialog_worker.h"

namespace Meterix {

namespace {

// The position is the stored value and is cast to TSmtpConnection, so the order is fixed. Another
// entry needs the 0 to 2 checks in LoadFrom, ReadAccount and StoreAccount widened.
const char* const ConnectionTexts[] = {"Regular", "Secure to standard port (STARTTLS)",
                                       "Secure to dedicated port (TLS)"};

}  // namespace

TfmEmailSettings::TfmEmailSettings(QWidget* Owner) : TfmBaseDialog(Owner) {
  setWindowTitle(Tr("Email Settings"));
  auto* Grid = new QGridLayout(ClientArea());
  Grid->setContentsMargins(0, 0, 0, BorderWidth);
  cbSmtpAuto = new QCheckBox(Tr("Use automatic settings"), ClientArea());
  cbSmtpAuto->setObjectName(QStringLiteral("cbSmtpAuto"));
  Grid->addWidget(cbSmtpAuto, 0, 0, 1, 2);
  leSmtpHost = AddLabelledEdit(Grid, 1, "leSmtpHost", "SMTP server");
  leSmtpAddr = AddLabelledEdit(Grid, 2, "leSmtpAddr", "Email address");
  leSmtpUser = AddLabelledEdit(Grid, 3, "leSmtpUser", "Username");
  leSmtpPass = AddLabelledEdit(Grid, 4, "leSmtpPass", "Password");
  leSmtpPass->setEchoMode(QLineEdit::Password);
  cmbSmtpConn = new QComboBox(ClientArea());
  cmbSmtpConn->setObjectName(QStringLiteral("cmbSmtpConn"));
  for (const char* T : ConnectionTexts) cmbSmtpConn->addItem(Tr(T));
  lbConnType = AddLabel(Grid, 5, "lbConnType", "Connection", cmbSmtpConn);
  Grid->addWidget(cmbSmtpConn, 5, 1);
  Grid->setRowStretch(6, 1);
  Grid->setColumnStretch(1, 1);

  FActions = new Platform::TActionList(this);
  FWorker = new TDialogWorker(this);
  acTest = FWorker->AddAction(FActions, "Test", [this] { return CanTest(); }, [this] { acTestExecute(); });
  btTest = FWorker->AddButton("btTest", "Test", acTest);

  connect(cbSmtpAuto, &QCheckBox::toggled, this, [this] { EnableDisableItems(); });
  // These edits and the check box are what CanTest reads; the user name, password and connection
  // do not affect it.
  for (QLineEdit* E : {leSmtpHost, leSmtpAddr}) connect(E, &QLineEdit::textChanged, FActions, &Platform::TActionList::UpdateAll);
  connect(cbSmtpAuto, &QCheckBox::toggled, FActions, &Platform::TActionList::UpdateAll);
  // Comes after btTest is added, since OrderTabs takes the buttons present at this moment.
  OrderTabs(this, {cbSmtpAuto, leSmtpHost, leSmtpAddr, leSmtpUser, leSmtpPass, cmbSmtpConn});
  resize(DesignWidth, DesignHeight);
}

void TfmEmailSettings::LoadFrom(const std::string& Address) {
  TSettings& S = Settings();
  leSmtpAddr->setText(QString::fromStdString(Address));
  leSmtpHost->setText(QString::fromStdString(S.SmtpHost.Get()));
  leSmtpUser->setText(QString::fromStdString(S.SmtpUser.Get()));
  leSmtpPass->setText(QString::fromStdString(S.SmtpPass.Get()));
  cbSmtpAuto->setChecked(S.SmtpAuto);
  const int Conn = S.SmtpConn.Get();
  // A stored value outside 0 to 2 leaves the selection alone; in a new dialog that is the first
  // entry, and OK then stores 0.
  if (Conn >= 0 && Conn <= 2) cmbSmtpConn->setCurrentIndex(Conn);
  // toggled is not sent when the box already has the loaded state, so the refresh is made here in
  // any case.
  EnableDisableItems();
  FActions->UpdateAll();
}

void TfmEmailSettings::EnableDisableItems() {
  const bool Own = !cbSmtpAuto->isChecked();
  for (QWidget* W : std::initializer_list<QWidget*>{leSmtpHost, leSmtpUser, leSmtpPass, lbConnType, cmbSmtpConn})
    W->setEnabled(Own);
  // The labels of these three edits have no member and are found through their buddy; lbConnType
  // is in the list above.
  for (QWidget* W : {leSmtpHost, leSmtpUser, leSmtpPass})
    if (QWidget* Label = LabelOf(W)) Label->setEnabled(Own);
  leSmtpAddr->setEnabled(true);
}

TEmailSettings TfmEmailSettings::ReadAccount() const {
  // The front end's defaults (its service address and sender, the pin)
  // come from the settings; the dialog's fields replace the rest.
  TEmailSettings E = Settings().GetEmailSettings();
  E.BuiltInService = cbSmtpAuto->isChecked();
  E.SetServer(leSmtpHost->text().toStdString());
  const int Conn = cmbSmtpConn->currentIndex();
  E.Connection = static_cast<TSmtpConnection>(Conn >= 0 && Conn <= 2 ? Conn : 0);
  E.UserName = leSmtpUser->text().toStdString();
  E.Password = leSmtpPass->text().toStdString();
  return E;
}

void TfmEmailSettings::StoreAccount() const {
  TSettings& S = Settings();
  S.SmtpHost = leSmtpHost->text().toStdString();
  S.SmtpUser = leSmtpUser->text().toStdString();
  S.SmtpPass = leSmtpPass->text().toStdString();
  const int Conn = cmbSmtpConn->currentIndex();
  S.SmtpConn = static_cast<uint8_t>(Conn >= 0 && Conn <= 2 ? Conn : 0);
  S.SmtpAuto = cbSmtpAuto->isChecked();
}

// A modal dialog would start on its default button; the keyboard starts on
// the first control instead.
void TfmEmailSettings::showEvent(QShowEvent* Event) {
  TfmBaseDialog::showEvent(Event);
  FocusFirst({cbSmtpAuto, leSmtpHost, leSmtpAddr});
}

void TfmEmailSettings::ValidateInput(bool& Valid) {
  TfmBaseDialog::ValidateInput(Valid);
  if (Valid) Valid = CheckRequired({leSmtpHost, leSmtpAddr});
}

// Automatic settings need no server name. For the address an @ anywhere is enough to enable the
// button; its form is not checked further here.
bool TfmEmailSettings::CanTest() const {
  return (cbSmtpAuto->isChecked() || !leSmtpHost->text().isEmpty()) && leSmtpAddr->text().contains(QLatin1Char('@'));
}

void TfmEmailSettings::acTestExecute() {
  // The fields are read here on the GUI thread, because the work runs on another one and may
  // outlast the dialog. The lambda captures copies and must not capture this.
  const TEmailSettings Account = ReadAccount();
  const std::string Recipients = leSmtpAddr->text().toStdString();
  const std::string Subject = Language().Translate("Test message from Meterix");
  FWorker->Run([Account, Recipients, Subject]() -> TDialogWorker::TFinish {
    TEmailMessage Message;
    Message.Subject = Subject;
    Message.Body = Subject;
    Message.Recipients = Recipients;
    std::string Error;
    TEmailFailure Failure = TEmailFailure::efNone;
    const bool Sent = EmailSender().Send(Account, Message, Error, Failure);
    // This inner call runs on the GUI thread, where message boxes may be shown. It too holds only
    // copies, and the worker drops it if the dialog was closed meanwhile.
    return [Sent, Error, Failure] {
      if (Sent) {
        Platform::ShowInformation(Language().Translate("Email sent successfully"));
        return;
      }
      // What it means and what to do first, in the user's language; the
      // library's own text after it for whoever reads further.
      std::string Text = Language().Translate("Email sending failed") + "\r\n\r\n";
      const std::string Cause = EmailFailureCause(Failure);
      if (!Cause.empty()) Text += Language().Translate(Cause) + "\r\n\r\n";
      Platform::ShowError(Text + Error);
    };
  });
}

bool TfmEmailSettings::Execute(std::string& Address, QWidget* Owner) {
  TfmEmailSettings Dialog(Owner);
  Dialog.LoadFrom(Address);
  if (Dialog.exec() != QDialog::Accepted) return false;
  // Address is written only after OK, so on Cancel the caller's value stands.
  Address = Dialog.leSmtpAddr->text().toStdString();
  Dialog.StoreAccount();
  Settings().Save();
  return true;
}

}  // namespace Meterix
