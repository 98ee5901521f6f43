/*
 * Builds the traffic alert's controls, moves stored settings into and out of them, and refuses
 * values the alert cannot use. Build must run before anything that reads a control; after it, Fill
 * loads the settings, edits raise Changed, Validate names the first bad field and Save writes the
 * controls back. AcceptsStored applies Validate's rules straight to the settings, so it works on a
 * page without controls. The e-mail address takes its own path: it is written to the live settings
 * when its dialog is accepted, and Save does not touch it.
 */
#include "windows/settings_notifications_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "core/system/os_util.h"
#include "platform/ui/dialogs.h"
#include "shell/base_dialog.h"
#include "traffic/notify_handler.h"
#include "windows/dialog_form.h"
#include "windows/email_settings_dialog.h"
#include "windows/fit_to_text.h"
#include "windows/settings_page_tools.h"

namespace Meterix {

namespace {

// The position of a text is the number that Save stores, here and in the lists below except for
// TrafficTexts. Reordering or inserting an entry would therefore change the meaning of settings
// already stored.
const char* const ConditionTexts[] = {"\u25B2 Uploaded", "\u25BC Downloaded", "\u25BC Downloaded or \u25B2 Uploaded",
                                      "\u25BC Downloaded and \u25B2 Uploaded"};
const char* const ComparisonTexts[] = {"More than", "Less than"};
const char* const UnitTexts[] = {"KB", "MB", "GB"};
const char* const TimeUnitTexts[] = {"s", "min", "h"};
const char* const TrafficTexts[] = {"All traffic", "Peak", "Off-peak"};
const char* const ShutdownTexts[] = {"Power off", "Hibernate", "Sleep", "Restart"};

// The traffic list starts with "All traffic", the option with peak:
// index 0 -> option 2, 1 -> 0, 2 -> 1.
constexpr uint8_t HoursOfIndex[] = {2, 0, 1};
// The inverse of HoursOfIndex; the two must change together. Stored option 2 gives index 0 here,
// and HoursOfIndex[0] gives 2 again on saving.
constexpr int IndexOfHours[] = {1, 2, 0};

// The array is taken by reference, so the loop covers exactly its N texts. Adding the first item
// also selects it; that happens before Build connects any signal, so it does not count as a
// change.
template <size_t N>
QComboBox* MakeCombo(QWidget* Parent, const char* Name, const char* const (&Texts)[N]) {
  auto* C = new QComboBox(Parent);
  C->setObjectName(QString::fromLatin1(Name));
  for (const char* T : Texts) C->addItem(Tr(T));
  return C;
}

QCheckBox* MakeBox(QWidget* Parent, const char* Name, const char* Caption) {
  auto* B = new QCheckBox(Tr(Caption), Parent);
  B->setObjectName(QString::fromLatin1(Name));
  return B;
}

// The full int range replaces the spin box's default of 0 to 99, which would clamp a stored value
// such as 500 and then save the clamped one. The lower limit of 1 is left to Validate, since it
// holds only while the alert is on.
QSpinBox* MakeSpin(QWidget* Parent, const char* Name) {
  auto* S = new QSpinBox(Parent);
  S->setObjectName(QString::fromLatin1(Name));
  S->setRange(INT_MIN, INT_MAX);
  S->setMinimumWidth(120);
  return S;
}

// A stored index the list does not have leaves it without a selection,
// so that saving keeps the stored value.
void SelectIndex(QComboBox* Combo, int Index) { Combo->setCurrentIndex(Index >= 0 && Index < Combo->count() ? Index : -1); }

// Wrapped in a function so that it can be the default of IsAdmin, which is asked again at each
// use.
bool RunsAsAdmin() { return OSUtilities().IsAdmin(); }

// An empty name runs nothing, so it is never refused.
bool Runnable(const TNotifyFile& File) { return File.Named.empty() || File.Path.Trusted; }

}  // namespace

// IsAdmin is set before Build runs, because Build ends in UpdateControlStates, which calls it;
// calling an empty std::function throws.
TSettingsNotificationsPage::TSettingsNotificationsPage(QWidget* Parent) : QWidget(Parent), IsAdmin(RunsAsAdmin) {
  setObjectName(QStringLiteral("tsNotifications"));
  Build();
}

// Leaves the control pointers null. Until Build has run, Fill, Save, Validate and
// UpdateControlStates must not be called, while AcceptsStored may be.
TSettingsNotificationsPage::TSettingsNotificationsPage(const TBuildLater&) : QWidget(nullptr), IsAdmin(RunsAsAdmin) {
  setObjectName(QStringLiteral("tsNotifications"));
}

// To be called once per page, since each call makes a new set of controls and a new layout. The
// controls come first and the connections last, because the connections search for the controls
// that exist at that moment.
void TSettingsNotificationsPage::Build() {
  cbEnableNotifications = MakeBox(this, "cbEnableNotifications", "Enable notifications");

  gbCondition = new QGroupBox(Tr("Notification condition"), this);
  gbCondition->setObjectName(QStringLiteral("gbCondition"));
  cmbNotifyCondition = MakeCombo(gbCondition, "cmbNotifyCondition", ConditionTexts);
  cmbNotifyComparison = MakeCombo(gbCondition, "cmbNotifyComparison", ComparisonTexts);
  seNotifyValue = MakeSpin(gbCondition, "seNotifyValue");
  cmbNotifyUnit = MakeCombo(gbCondition, "cmbNotifyUnit", UnitTexts);
  seNotifyTimeValue = MakeSpin(gbCondition, "seNotifyTimeValue");
  cmbNotifyTimeUnit = MakeCombo(gbCondition, "cmbNotifyTimeUnit", TimeUnitTexts);
  cmbNotifyTraffic = MakeCombo(gbCondition, "cmbNotifyTraffic", TrafficTexts);
  auto* Condition = new QGridLayout(gbCondition);
  Condition->addWidget(cmbNotifyCondition, 0, 0, 1, 2);
  Condition->addWidget(cmbNotifyComparison, 0, 2);
  lbThan = AddLabel(Condition, 1, "lbThan", "Size", seNotifyValue);
  Condition->addWidget(seNotifyValue, 1, 1);
  Condition->addWidget(cmbNotifyUnit, 1, 2, Qt::AlignLeft);
  lbWithin = AddLabel(Condition, 2, "lbWithin", "Time period", seNotifyTimeValue);
  Condition->addWidget(seNotifyTimeValue, 2, 1);
  Condition->addWidget(cmbNotifyTimeUnit, 2, 2, Qt::AlignLeft);
  lbTraffic = AddLabel(Condition, 3, "lbTraffic", "Traffic", cmbNotifyTraffic);
  Condition->addWidget(cmbNotifyTraffic, 3, 1, 1, 2, Qt::AlignLeft);
  // Column 3 holds nothing and takes the spare width, which keeps the fields together at the left.
  Condition->setColumnStretch(3, 1);

  gbActions = new QGroupBox(Tr("Actions"), this);
  gbActions->setObjectName(QStringLiteral("gbActions"));
  cbNotifyMessage = MakeBox(gbActions, "cbNotifyMessage", "Display a message");
  edNotifyMessage = new QLineEdit(gbActions);
  edNotifyMessage->setObjectName(QStringLiteral("edNotifyMessage"));
  edNotifyMessage->setPlaceholderText(Tr("Message text (optional)"));
  cbNotifyExecFile = MakeBox(gbActions, "cbNotifyExecFile", "Run");
  feNotifyExecFile = new QLineEdit(gbActions);
  feNotifyExecFile->setObjectName(QStringLiteral("feNotifyExecFile"));
  sbNotifyExecFile = new QToolButton(gbActions);
  sbNotifyExecFile->setObjectName(QStringLiteral("sbNotifyExecFile"));
  sbNotifyExecFile->setText(QStringLiteral("..."));
  cbNotifyPlaySound = MakeBox(gbActions, "cbNotifyPlaySound", "Play sound");
  cbNotifyEmail = MakeBox(gbActions, "cbNotifyEmail", "Send email");
  btNotifyEmail = new QPushButton(Tr("Email Settings"), gbActions);
  btNotifyEmail->setObjectName(QStringLiteral("btNotifyEmail"));
  cbNotifyGraph = MakeBox(gbActions, "cbNotifyGraph", "Show the graph");
  cbNotifyShutdown = MakeBox(gbActions, "cbNotifyShutdown", "Shut down the computer");
  cmbNotifyShutdown = MakeCombo(gbActions, "cmbNotifyShutdown", ShutdownTexts);
  auto* Actions = new QGridLayout(gbActions);
  Actions->addWidget(cbNotifyMessage, 0, 0);
  Actions->addWidget(edNotifyMessage, 0, 1, 1, 2);
  Actions->addWidget(cbNotifyExecFile, 1, 0);
  Actions->addWidget(feNotifyExecFile, 1, 1);
  Actions->addWidget(sbNotifyExecFile, 1, 2);
  Actions->addWidget(cbNotifyPlaySound, 2, 0);
  Actions->addWidget(cbNotifyEmail, 3, 0);
  Actions->addWidget(btNotifyEmail, 3, 1, Qt::AlignLeft);
  Actions->addWidget(cbNotifyGraph, 4, 0);
  Actions->addWidget(cbNotifyShutdown, 5, 0);
  Actions->addWidget(cmbNotifyShutdown, 5, 1, Qt::AlignLeft);
  Actions->setColumnStretch(1, 1);

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(cbEnableNotifications);
  Layout->addWidget(gbCondition);
  Layout->addWidget(gbActions);
  Layout->addStretch(1);

  // No address is known yet, so the caption is the bare text until Fill brings the stored one.
  UpdateEmailCaption({});

  // The alert's switch and the boxes that own a field change what may be
  // used; every control tells the dialog.
  for (QCheckBox* B : {cbEnableNotifications, cbNotifyMessage, cbNotifyExecFile, cbNotifyShutdown, cbNotifyEmail})
    connect(B, &QCheckBox::toggled, this, [this] { UpdateControlStates(); });
  // findChildren also reaches the boxes inside the two groups. Qt calls slots in the order they
  // were connected, so for the five boxes above the enabled states are already up to date when
  // Changed goes out.
  for (QCheckBox* B : findChildren<QCheckBox*>()) connect(B, &QCheckBox::toggled, this, &TSettingsNotificationsPage::Changed);
  for (QComboBox* C : findChildren<QComboBox*>())
    connect(C, &QComboBox::currentIndexChanged, this, &TSettingsNotificationsPage::Changed);
  for (QSpinBox* S : findChildren<QSpinBox*>()) connect(S, &QSpinBox::valueChanged, this, &TSettingsNotificationsPage::Changed);
  // These two are named rather than searched for, because each spin box has a line edit of its own
  // inside, which findChildren would return too.
  for (QLineEdit* E : {edNotifyMessage, feNotifyExecFile})
    connect(E, &QLineEdit::textChanged, this, &TSettingsNotificationsPage::Changed);
  connect(btNotifyEmail, &QPushButton::clicked, this, [this] { btNotifyEmailClick(); });
  connect(sbNotifyExecFile, &QToolButton::clicked, this, [this] { sbNotifyExecFileClick(); });
  KeepListsWideEnough(*this);
  UpdateControlStates();
}

// Setting a control to a different value emits its signal just as a user's edit does, so filling
// the page can raise Changed.
void TSettingsNotificationsPage::Fill(const TSettings& S) {
  cbEnableNotifications->setChecked(S.NotificationEnabled);
  SelectIndex(cmbNotifyCondition, S.NotifyCondition);
  SelectIndex(cmbNotifyComparison, S.NotifyComparison);
  seNotifyTimeValue->setValue(S.NotifyTimeValue);
  SelectIndex(cmbNotifyTimeUnit, S.NotifyTimeUnit);
  seNotifyValue->setValue(S.NotifySizeValue);
  SelectIndex(cmbNotifyUnit, S.NotifySizeUnit);
  const uint8_t Hours = S.NotifyHours;
  // The bound check keeps the table lookup in range. Option 1 selects index 2, "Off-peak"; an
  // option of 3 or more selects nothing, and Save then leaves it as it was.
  SelectIndex(cmbNotifyTraffic, Hours < 3 ? IndexOfHours[Hours] : -1);
  const uint8_t Bits = S.NotifyActions;
  cbNotifyMessage->setChecked(Bits & naShowMessage);
  cbNotifyExecFile->setChecked(Bits & naRunFile);
  cbNotifyShutdown->setChecked(Bits & naShutdown);
  cbNotifyGraph->setChecked(Bits & naShowGraphs);
  cbNotifyEmail->setChecked(Bits & naSendEmail);
  cbNotifyPlaySound->setChecked(Bits & naBeep);
  feNotifyExecFile->setText(QString::fromStdString(S.NotifyExecFile));
  edNotifyMessage->setText(QString::fromStdString(S.NotifyMessage));
  SelectIndex(cmbNotifyShutdown, S.NotifyShutdown);
  UpdateEmailCaption(S.SmtpAddr);
  // Called explicitly because toggled is emitted only by a box whose state really changes; a fill
  // that changes none would not refresh the controls.
  UpdateControlStates();
}

void TSettingsNotificationsPage::UpdateControlStates() {
  const bool E = cbEnableNotifications->isChecked();
  const bool Admin = IsAdmin();
  // A group that is off turns off what it holds; the fields of an action
  // follow their box within it.
  gbCondition->setEnabled(E);
  gbActions->setEnabled(E);
  // The message box and the e-mail box both open this field, so either one is enough to make it
  // editable.
  edNotifyMessage->setEnabled(E && (cbNotifyEmail->isChecked() || cbNotifyMessage->isChecked()));
  // As root the alert never starts a program, so the choice is shown as
  // stored and cannot be changed.
  cbNotifyExecFile->setEnabled(E && !Admin);
  feNotifyExecFile->setEnabled(E && !Admin && cbNotifyExecFile->isChecked());
  // The file button follows the field's effective state. isEnabled also counts the parent group,
  // so gbActions has to be set before this.
  sbNotifyExecFile->setEnabled(feNotifyExecFile->isEnabled());
  btNotifyEmail->setEnabled(E && cbNotifyEmail->isChecked());
  cmbNotifyShutdown->setEnabled(E && cbNotifyShutdown->isChecked());
}

// Checks the size, then the time period, then the file, and returns at the first refusal. With the
// alert off everything passes, so a size of 0 can be stored then.
QString TSettingsNotificationsPage::Validate(QWidget** Field) const {
  if (!cbEnableNotifications->isChecked()) return {};
  TLanguage& L = Language();
  // Below 1 the alert's window or amount is none at all.
  for (QSpinBox* Spin : {seNotifyValue, seNotifyTimeValue}) {
    if (Spin->value() >= 1) continue;
    // Field may be null for a caller that wants only the text; it is left unchanged when nothing
    // is refused.
    if (Field) *Field = Spin;
    const std::string Name = TControlText::LabelCaption(Spin).toStdString();
    return QString::fromStdString(FormatText(L.Translate("%s must be 1 or more while notifications are on."), {Name}));
  }
  // As root the box and the field are disabled, so a refusal could not be put right on this page;
  // the file is not checked then.
  if (cbNotifyExecFile->isChecked() && !IsAdmin()) {
    const TNotifyFile File = CheckNotifyFile(feNotifyExecFile->text().toStdString());
    if (!Runnable(File)) {
      if (Field) *Field = feNotifyExecFile;
      return QString::fromStdString(NotifyFileRefusal(File));
    }
  }
  return {};
}

// The same rules as Validate, read from the settings instead of the controls; a change to one has
// to be made in the other. With the alert on, a stored size of 0 gives false, while a bad file
// counts only if its action bit is set and the program does not run as root.
bool TSettingsNotificationsPage::AcceptsStored(const TSettings& S) const {
  if (!S.NotificationEnabled) return true;
  if (S.NotifySizeValue.Get() < 1 || S.NotifyTimeValue.Get() < 1) return false;
  return !(S.NotifyActions & naRunFile) || IsAdmin() || Runnable(CheckNotifyFile(S.NotifyExecFile.Get()));
}

// Writes only into S and checks nothing; Validate has to come first.
void TSettingsNotificationsPage::Save(TSettings& S) const {
  S.NotificationEnabled = cbEnableNotifications->isChecked();
  // An index of -1 means that Fill found a value the list does not have. A stored condition of 9
  // selects nothing and is still 9 after saving, unless the user picks an entry.
  if (const int I = cmbNotifyCondition->currentIndex(); I >= 0) S.NotifyCondition = uint8_t(I);
  if (const int I = cmbNotifyComparison->currentIndex(); I >= 0) S.NotifyComparison = uint8_t(I);
  S.NotifyTimeValue = seNotifyTimeValue->value();
  if (const int I = cmbNotifyTimeUnit->currentIndex(); I >= 0) S.NotifyTimeUnit = uint8_t(I);
  S.NotifySizeValue = seNotifyValue->value();
  if (const int I = cmbNotifyUnit->currentIndex(); I >= 0) S.NotifySizeUnit = uint8_t(I);
  // Goes through the table because the list order differs from the stored options: index 0, "All
  // traffic", is stored as 2.
  if (const int I = cmbNotifyTraffic->currentIndex(); I >= 0) S.NotifyHours = HoursOfIndex[I];
  // Starting from zero is what clears the bit of a box that has been unticked.
  uint8_t Bits = 0;
  if (cbNotifyMessage->isChecked()) Bits |= naShowMessage;
  if (cbNotifyExecFile->isChecked()) Bits |= naRunFile;
  if (cbNotifyShutdown->isChecked()) Bits |= naShutdown;
  if (cbNotifyGraph->isChecked()) Bits |= naShowGraphs;
  if (cbNotifyEmail->isChecked()) Bits |= naSendEmail;
  if (cbNotifyPlaySound->isChecked()) Bits |= naBeep;
  S.NotifyActions = Bits;
  // The file and the message are stored even while their boxes are off, so the text is still there
  // when the action is ticked again.
  S.NotifyExecFile = feNotifyExecFile->text().toStdString();
  S.NotifyMessage = edNotifyMessage->text().toStdString();
  if (const int I = cmbNotifyShutdown->currentIndex(); I >= 0) S.NotifyShutdown = uint8_t(I);
}

// Address goes in as the stored one and comes back as the accepted one; on cancel nothing is
// stored and the caption stays.
void TSettingsNotificationsPage::btNotifyEmailClick() {
  std::string Address = Settings().SmtpAddr;
  if (!TfmEmailSettings::Execute(Address, this)) return;
  // Stored now, beside the account the e-mail dialog has just stored: kept
  // only in memory it would wait for a save that an exit never makes.
  Settings().SmtpAddr = Address;
  // Saves the live settings. The page's other edits are still only in the controls, so they are
  // not written here.
  Settings().Save();
  UpdateEmailCaption(Address);
}

// FileName carries the present file into the dialog and the chosen one out. A different name
// raises Changed through the field's textChanged.
void TSettingsNotificationsPage::sbNotifyExecFileClick() {
  std::string FileName = feNotifyExecFile->text().toStdString();
  if (Platform::ExecuteFileDialog(FileName, {}, {}, false)) feNotifyExecFile->setText(QString::fromStdString(FileName));
}

void TSettingsNotificationsPage::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  // The event can reach a page whose controls are not built yet, hence the null check. Base
  // handling runs first, and the caption is then composed from the remembered address.
  if (Event->type() == QEvent::LanguageChange && cbNotifyEmail) UpdateEmailCaption(FEmailAddress);
}

// Composes the whole caption from the translated text and the address, with an arrow between them,
// instead of editing the old caption, so repeated calls do not pile up addresses.
void TSettingsNotificationsPage::UpdateEmailCaption(const std::string& Address) {
  FEmailAddress = Address;
  std::string Caption = Language().Translate("Send email");
  if (!Address.empty()) Caption += " \u2192 " + Address;
  cbNotifyEmail->setText(QString::fromStdString(Caption));
}

}  // namespace Meterix
