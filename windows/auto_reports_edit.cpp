/*
 * Edits one automatic report: how it is sent, its target, format, frequency and content. LoadFrom
 * copies a report into the controls and SaveTo writes them back, with combo positions serving as
 * the stored values and the content boxes as bits. Changing the type runs UpdateTargetControls,
 * which adapts the target's label, hint and buttons. On OK, ValidateInput checks the target
 * through ReportTargetRefusal, which needs no dialog and answers with the message to show, or an
 * empty text when the target is acceptable.
 */
#include "windows/auto_reports_edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "core/system/os_util.h"
#include "kinlet/net/http/url.h"
#include "kinlet/net/smtp/mail_address.h"
#include "platform/os/trusted_path.h"
#include "platform/ui/dialogs.h"
#include "services/auto_report.h"
#include "windows/dialog_form.h"
#include "windows/email_settings_dialog.h"

namespace Meterix {

namespace {

// The order of these lists is part of the stored data: LoadFrom and SaveTo use the position as the
// report's value, and the type's position is compared with aoEmail, aoFile and aoHttpPost. Moving
// an entry would change what existing reports mean.
const char* const TypeTexts[] = {"Email", "File", "HTTP POST"};
const char* const FormatTexts[] = {"HTML", "CSV", "TXT", "XML", "JSON"};
const char* const FrequencyTexts[] = {"Daily", "Weekly", "Monthly"};
// The position is the bit number in the report's Content, so a new entry belongs at the end.
const char* const ContentTexts[] = {"Usage Data", "Application Data", "Speed Test Data", "Uptime Data",
                                    "Downtime Data"};

bool EndsWith(const std::string& Text, const std::string& Tail) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the ending. Upper and lower case count as different.
  return Text.size() >= Tail.size() && Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

// One bad address refuses the whole list, and so does an empty list. Errors thrown while parsing
// or validating count as unreadable and do not reach the caller.
bool AddressesReadable(const std::string& Target) {
  Kinlet::TKinletMailAddressList List;
  try {
    List.SetText(Target);
    if (List.Count() == 0) return false;
    for (size_t I = 0; I < List.Count(); ++I) {
      const std::string& A = List.Items(I).Address;
      if (A.find('@') == std::string::npos) return false;
      Kinlet::ValidateAddress(A);
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace

std::string ReportTargetRefusal(int Output, const std::string& Target, const std::string& Field) {
  TLanguage& L = Language();
  switch (Output) {
    case aoEmail:
      if (AddressesReadable(Target)) return {};
      return FormatText(L.Translate("%s: enter one or more e-mail addresses, separated by commas."), {Field});
    case aoFile: {
      // The checks look at the path as it expands now, not as typed, so a target that starts with
      // a macro passes if its expansion starts with "/".
      const std::string Path = OSUtilities().ExpandEnvironment(ExpandDateMacros(Target));
      // The empty test must stay first, as Path[0] and back() need at least one character. A path
      // such as "/tmp/" is refused because it ends in a slash and names no file.
      if (Path.empty() || Path[0] != '/' || Path.back() == '/')
        return FormatText(L.Translate("%s: enter the full path of a file, starting with /."), {Field});
      if (!Platform::PathFitsFileSystem(Path))
        return FormatText(L.Translate("%s: the path or a name in it is longer than the system allows."), {Field});
      return {};
    }
    case aoHttpPost: {
      Kinlet::TKinletUrl Url;
      const bool Parsed = Kinlet::ParseUrl(Target, Url);
      // Plain http passes only when the hidden setting ReportAllowHttp is on; https needs no
      // setting.
      if (Parsed && (Url.Scheme == "https" || (Url.Scheme == "http" && Settings().Hidden().ReportAllowHttp)))
        return {};
      return FormatText(L.Translate("%s: enter a web address starting with https://."), {Field});
    }
    // Other values, including the -1 of a combo box without a choice, are not judged here.
    default:
      return {};
  }
}

int ReportFormatOfFileName(const std::string& FileName) {
  // The order decides: ".htm" before the others, as the editor always did.
  static const std::pair<const char*, TAutoReportFormat> Endings[] = {{".htm", TAutoReportFormat::rfHTM},
                                                                      {".csv", TAutoReportFormat::rfCSV},
                                                                      {".txt", TAutoReportFormat::rfTXT},
                                                                      {".xml", TAutoReportFormat::rfXML},
                                                                      {".json", TAutoReportFormat::rfJSON}};
  // The result doubles as a position in the format combo box; -1 means that no ending matched.
  for (const auto& [Ending, Format] : Endings)
    if (EndsWith(FileName, Ending)) return int(Format);
  return -1;
}

TfmAutoReportsEdit::TfmAutoReportsEdit(QWidget* Owner) : TfmBaseDialog(Owner) {
  setWindowTitle(Tr("Add/Edit"));
  auto* Grid = new QGridLayout(ClientArea());
  Grid->setContentsMargins(0, 0, 0, BorderWidth);
  // Builds a combo box whose positions follow the given list. The format names are passed with
  // Translated off, so they read the same in every language.
  auto MakeCombo = [this](const char* Name, const auto& Texts, bool Translated = true) {
    auto* C = new QComboBox(ClientArea());
    C->setObjectName(QString::fromLatin1(Name));
    C->setMinimumWidth(270);
    for (const char* T : Texts) C->addItem(Translated ? Tr(T) : QString::fromLatin1(T));
    C->setCurrentIndex(0);
    return C;
  };
  cmbReportType = MakeCombo("cmbReportType", TypeTexts);
  lbReportType = AddLabel(Grid, 0, "lbReportType", "Type", cmbReportType);
  Grid->addWidget(cmbReportType, 0, 1, Qt::AlignLeft);

  leReportTarget = new QLineEdit(ClientArea());
  leReportTarget->setObjectName(QStringLiteral("leReportTarget"));
  lbReportTarget = AddLabel(Grid, 1, "lbReportTarget", TypeTexts[0], leReportTarget);
  sbBrowse = new QToolButton(ClientArea());
  sbBrowse->setObjectName(QStringLiteral("sbBrowse"));
  sbBrowse->setText(QStringLiteral("..."));
  auto* TargetRow = new QHBoxLayout;
  TargetRow->addWidget(leReportTarget, 1);
  TargetRow->addWidget(sbBrowse);
  Grid->addLayout(TargetRow, 1, 1);

  cmbReportFormat = MakeCombo("cmbReportFormat", FormatTexts, false);
  lbReportFormat = AddLabel(Grid, 2, "lbReportFormat", "Format", cmbReportFormat);
  Grid->addWidget(cmbReportFormat, 2, 1, Qt::AlignLeft);
  cmbReportFrequency = MakeCombo("cmbReportFrequency", FrequencyTexts);
  lbReportFrequency = AddLabel(Grid, 3, "lbReportFrequency", "Frequency", cmbReportFrequency);
  Grid->addWidget(cmbReportFrequency, 3, 1, Qt::AlignLeft);

  cgContent = new QGroupBox(Tr("Content"), ClientArea());
  cgContent->setObjectName(QStringLiteral("cgContent"));
  auto* Boxes = new QGridLayout(cgContent);
  // Boxes 0 to 2 fill the first column; box 4, for example, lands in row 4 % 3 = 1 of column 4 / 3
  // = 1.
  for (int I = 0; I < ContentBoxes; ++I) {
    cbContent[I] = new QCheckBox(Tr(ContentTexts[I]), cgContent);
    cbContent[I]->setObjectName(QStringLiteral("cbContent%1").arg(I));
    // Two columns, filled top to bottom.
    Boxes->addWidget(cbContent[I], I % 3, I / 3);
  }
  Grid->addWidget(cgContent, 4, 0, 1, 2);
  btEmailSettings = new QPushButton(Tr("Email Settings"), ClientArea());
  btEmailSettings->setObjectName(QStringLiteral("btEmailSettings"));
  Grid->addWidget(btEmailSettings, 5, 0, 1, 2);
  Grid->setRowStretch(6, 1);
  Grid->setColumnStretch(1, 1);

  // Connected only now, when all the controls that the handler touches exist. The choices made
  // while building went unnoticed, hence the direct call at the end.
  connect(cmbReportType, &QComboBox::currentIndexChanged, this, [this] { UpdateTargetControls(); });
  connect(sbBrowse, &QToolButton::clicked, this, [this] { sbBrowseClick(); });
  connect(btEmailSettings, &QPushButton::clicked, this, [this] { btEmailSettingsClick(); });
  OrderTabs(this, {cmbReportType, leReportTarget, sbBrowse, cmbReportFormat, cmbReportFrequency, cbContent[0],
                   cbContent[1], cbContent[2], cbContent[3], cbContent[4], btEmailSettings});
  UpdateTargetControls();
  resize(DesignWidth, DesignHeight);
}

void TfmAutoReportsEdit::showEvent(QShowEvent* Event) {
  TfmBaseDialog::showEvent(Event);
  FocusFirst({cmbReportType, leReportTarget});
}

// A value outside a combo box's range leaves that box as it is instead of clearing it.
void TfmAutoReportsEdit::LoadFrom(const TAutoReport& Report) {
  if (Report.Output <= 2) cmbReportType->setCurrentIndex(Report.Output);
  leReportTarget->setText(QString::fromStdString(Report.Target));
  if (Report.Period <= 2) cmbReportFrequency->setCurrentIndex(Report.Period);
  if (uint8_t(Report.Format) < AutoReportFormatCount) cmbReportFormat->setCurrentIndex(int(Report.Format));
  for (int I = 0; I < ContentBoxes; ++I) cbContent[I]->setChecked((Report.Content >> I) & 1);
  // Needed even though a type change triggers the same update: setting the type already shown
  // sends no signal, and the file hint depends on the format, which is set after the type.
  UpdateTargetControls();
}

// Writes only the five fields edited here and leaves the rest of the report alone. A combo box
// without a valid choice keeps the report's old value.
void TfmAutoReportsEdit::SaveTo(TAutoReport& Report) const {
  const int Type = cmbReportType->currentIndex();
  if (Type >= 0 && Type <= 2) Report.Output = uint8_t(Type);
  Report.Target = leReportTarget->text().toStdString();
  const int Period = cmbReportFrequency->currentIndex();
  if (Period >= 0 && Period <= 2) Report.Period = uint8_t(Period);
  const int Format = cmbReportFormat->currentIndex();
  if (Format >= 0 && Format < AutoReportFormatCount) Report.Format = TAutoReportFormat(Format);
  // Built from zero, so bits that have no box do not survive saving.
  uint8_t Content = 0;
  for (int I = 0; I < ContentBoxes; ++I)
    if (cbContent[I]->isChecked()) Content |= uint8_t(1u << I);
  Report.Content = Content;
}

void TfmAutoReportsEdit::UpdateTargetControls() {
  const int Type = cmbReportType->currentIndex();
  sbBrowse->setVisible(Type == aoFile);
  btEmailSettings->setVisible(Type == aoEmail);
  // The label takes the name of the chosen type, and ValidateInput reads it back as the field name
  // in its messages.
  lbReportTarget->setText(cmbReportType->currentText());
  QString Hint;
  switch (Type) {
    case aoEmail: Hint = QStringLiteral("name@example.com"); break;
    case aoFile:
      // With CSV chosen, the hint is "example.csv" in the user's home directory.
      Hint = QDir::homePath() + QLatin1Char('/') + QStringLiteral("example.") + cmbReportFormat->currentText().toLower();
      break;
    case aoHttpPost: Hint = QStringLiteral("https://example.com/endpoint"); break;
    default: break;
  }
  leReportTarget->setPlaceholderText(Hint);
}

void TfmAutoReportsEdit::sbBrowseClick() {
  TLanguage& L = Language();
  std::string FileName;
  const std::string Filter = L.TranslateText("Plain text|*.txt|CSV|*.csv|HTML|*.htm|XML|*.xml|JSON|*.json", '|');
  // Cancelling returns here, so the target and the format stay as they were.
  if (!Platform::ExecuteFileDialog(FileName, Filter, ".txt", true)) return;
  leReportTarget->setText(QString::fromStdString(FileName));
  // The format follows the ending of the chosen file; an ending that is not known keeps the
  // current format.
  if (const int Format = ReportFormatOfFileName(FileName); Format >= 0) cmbReportFormat->setCurrentIndex(Format);
}

void TfmAutoReportsEdit::btEmailSettingsClick() {
  // A copy goes to the settings dialog, which may change it; the field takes it over only when the
  // dialog reports success.
  std::string Address = leReportTarget->text().toStdString();
  if (TfmEmailSettings::Execute(Address, this)) leReportTarget->setText(QString::fromStdString(Address));
}

// Checks in order and stops at the first failure, so the user sees one message at a time with the
// focus on the control to correct.
void TfmAutoReportsEdit::ValidateInput(bool& Valid) {
  TfmBaseDialog::ValidateInput(Valid);
  if (!Valid) return;
  // Comes before the check of the target's form, so a missing target is handled as a required
  // field and not as a malformed one.
  if (!CheckRequired({leReportTarget})) {
    Valid = false;
    return;
  }
  const std::string Field = TControlText::LabelCaption(leReportTarget).toStdString();
  if (const std::string Why = ReportTargetRefusal(cmbReportType->currentIndex(), leReportTarget->text().toStdString(), Field);
      !Why.empty()) {
    Platform::ShowInformation(Why);
    leReportTarget->setFocus(Qt::OtherFocusReason);
    Valid = false;
    return;
  }
  // A report needs at least one kind of content, so no ticked box is refused like an empty field.
  bool Any = false;
  for (QCheckBox* B : cbContent) Any = Any || B->isChecked();
  if (!Any) {
    Platform::ShowInformation(FormatText(Language().Translate("%s is required"), {cgContent->title().toStdString()}));
    cbContent[0]->setFocus(Qt::OtherFocusReason);
    Valid = false;
  }
}

}  // namespace Meterix
