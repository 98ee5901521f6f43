/*
 * Shows the quota's six values as four lists and two text fields, and checks the allowances. The
 * owner fills the dialog through the setters and reads it back through the getters; the dialog
 * itself does not touch the quota model. Each list's index is the value handed over, so the order
 * of its items is part of the meaning of the stored settings. The choice of hours decides whether
 * the off-peak field is shown, and only shown fields are validated.
 */
#include "windows/quota_modify.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "core/settings/language.h"
#include "core/settings/quota.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "platform/ui/dialogs.h"

namespace Meterix {

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

QString TrQ(const std::string& Text) { return QString::fromStdString(Tr(Text)); }

// Items are added in the order given and translated on the way. New choices belong at the end,
// with the range checks of the matching getter and setter widened.
QComboBox* List(QWidget* Parent, std::initializer_list<const char*> Items) {
  auto* C = new QComboBox(Parent);
  for (const char* I : Items) C->addItem(TrQ(I));
  C->setMinimumWidth(225);
  C->setCurrentIndex(0);
  return C;
}

// A whole decimal number without sign, unit or point; no value otherwise.
std::optional<uint64_t> WholeNumber(const QString& Text) {
  const QString T = Text.trimmed();
  // Nineteen digits are at most 9999999999999999999, which still fits 64 bits, so the conversion
  // below cannot overflow. Leading zeros count towards the limit.
  if (T.isEmpty() || T.size() > 19) return std::nullopt;
  for (QChar C : T)
    if (C < QLatin1Char('0') || C > QLatin1Char('9')) return std::nullopt;
  return T.toULongLong();
}

// ValidateInput does not look at a hidden off-peak field, so its text can arrive here unchecked.
uint32_t ReadAllowance(const QLineEdit* Edit) {
  // Not an integer reads as 0, as does one beyond 32 bits.
  bool Ok = false;
  const uint32_t V = Edit->text().trimmed().toUInt(&Ok);
  return Ok ? V : 0;
}

}  // namespace

TfmQuotaModify::TfmQuotaModify(QWidget* Owner) : TfmBaseDialog(Owner) {
  setWindowTitle(TrQ("Set up Quota"));
  auto* Form = new QFormLayout(ClientArea());
  Form->setContentsMargins(0, 0, 0, 0);
  cmbQuotaKind = List(ClientArea(), {"Per Day", "Per Week", "Per Month", "Last %d hours"});
  // The list was filled with the raw "Last %d hours"; item 3 now gets the number, so a window of
  // 24 hours reads "Last 24 hours".
  cmbQuotaKind->setItemText(3, QString::fromStdString(
                                   FormatText(Tr("Last %d hours"), {int64_t{Settings().SlidingWindowHours.Get()}})));
  cmbQuotaHours = List(ClientArea(), {"Flat rate", "On/Off-peak"});
  cmbQuotaTraffic = List(ClientArea(), {"Total", "Downloads only", "Uploads only"});
  cmbAllowanceUnit = List(ClientArea(), {"MB", "GB", "TB"});
  leOnPeakAllowance = new QLineEdit(ClientArea());
  leOffPeakAllowance = new QLineEdit(ClientArea());
  lbOnPeakAllowance = new QLabel(TrQ("Peak allowance"), ClientArea());
  lbOffPeakAllowance = new QLabel(TrQ("Off-peak allowance"), ClientArea());
  lbOnPeakAllowance->setBuddy(leOnPeakAllowance);
  lbOffPeakAllowance->setBuddy(leOffPeakAllowance);
  auto Row = [&](const char* Caption, QWidget* Field) {
    auto* L = new QLabel(TrQ(Caption), ClientArea());
    L->setBuddy(Field);
    Form->addRow(L, Field);
  };
  Row("Quota type", cmbQuotaKind);
  Row("Hours", cmbQuotaHours);
  Row("Traffic", cmbQuotaTraffic);
  Row("Volume unit", cmbAllowanceUnit);
  Form->addRow(lbOnPeakAllowance, leOnPeakAllowance);
  Form->addRow(lbOffPeakAllowance, leOffPeakAllowance);
  // Top to bottom, then the button row.
  QWidget* Order[] = {cmbQuotaKind, cmbQuotaHours, cmbQuotaTraffic, cmbAllowanceUnit, leOnPeakAllowance,
                      leOffPeakAllowance};
  for (size_t I = 0; I + 1 < std::size(Order); ++I) setTabOrder(Order[I], Order[I + 1]);
  connect(cmbQuotaHours, &QComboBox::currentIndexChanged, this, [this] { UpdateAllowanceLabels(); });
  // The index was set before the signal was connected, so the first state has to be applied by
  // hand. It also comes before the resize, whose height then leaves out the hidden off-peak row.
  UpdateAllowanceLabels();
  resize(std::max(DesignWidth, sizeHint().width()), sizeHint().height());
}

void TfmQuotaModify::showEvent(QShowEvent* Event) {
  TfmBaseDialog::showEvent(Event);
  // The first list, not the default button, takes the keys.
  cmbQuotaKind->setFocus(Qt::OtherFocusReason);
}

// The captions set here also name the field in ValidateInput's message. Hiding the off-peak field
// keeps its text, so its value survives a switch to flat rate and back.
void TfmQuotaModify::UpdateAllowanceLabels() {
  switch (cmbQuotaHours->currentIndex()) {
    case 0:
      lbOffPeakAllowance->setVisible(false);
      leOffPeakAllowance->setVisible(false);
      lbOnPeakAllowance->setText(TrQ("Allowance"));
      break;
    case 1:
      lbOffPeakAllowance->setVisible(true);
      leOffPeakAllowance->setVisible(true);
      lbOnPeakAllowance->setText(TrQ("Peak allowance"));
      break;
    default:
      break;
  }
}

int TfmQuotaModify::GetQuotaKind() const {
  const int I = cmbQuotaKind->currentIndex();
  // An empty selection has index -1 and answers 0, the first item. The setters ignore a value
  // outside the list and keep the current choice.
  return I >= 0 && I <= 3 ? I : 0;
}
void TfmQuotaModify::SetQuotaKind(int Value) {
  if (Value >= 0 && Value <= 3) cmbQuotaKind->setCurrentIndex(Value);
}
int TfmQuotaModify::GetQuotaHours() const { return cmbQuotaHours->currentIndex() == 1 ? 1 : 0; }
void TfmQuotaModify::SetQuotaHours(int Value) {
  if (Value == 0 || Value == 1) cmbQuotaHours->setCurrentIndex(Value);
  // Called directly because currentIndexChanged is not emitted when the index stays the same, as
  // when 0 is set on a new dialog.
  UpdateAllowanceLabels();
}
int TfmQuotaModify::GetQuotaTraffic() const {
  const int I = cmbQuotaTraffic->currentIndex();
  return I >= 0 && I <= 2 ? I : 0;
}
void TfmQuotaModify::SetQuotaTraffic(int Value) {
  if (Value >= 0 && Value <= 2) cmbQuotaTraffic->setCurrentIndex(Value);
}
int TfmQuotaModify::GetAllowanceUnit() const {
  const int I = cmbAllowanceUnit->currentIndex();
  return I >= 0 && I <= 2 ? I : 0;
}
void TfmQuotaModify::SetAllowanceUnit(int Value) {
  if (Value >= 0 && Value <= 2) cmbAllowanceUnit->setCurrentIndex(Value);
}
uint32_t TfmQuotaModify::GetOnPeakAllowance() const { return ReadAllowance(leOnPeakAllowance); }
void TfmQuotaModify::SetOnPeakAllowance(uint32_t Value) { leOnPeakAllowance->setText(QString::number(Value)); }
uint32_t TfmQuotaModify::GetOffPeakAllowance() const { return ReadAllowance(leOffPeakAllowance); }
void TfmQuotaModify::SetOffPeakAllowance(uint32_t Value) { leOffPeakAllowance->setText(QString::number(Value)); }

void TfmQuotaModify::ValidateInput(bool& Valid) {
  Valid = true;
  // The limit depends on the unit chosen at this moment, so the same number may pass with one unit
  // and fail with another.
  const uint32_t Max = TQuota::MaxAllowance(uint8_t(GetAllowanceUnit()));
  const std::pair<QLabel*, QLineEdit*> Fields[] = {{lbOnPeakAllowance, leOnPeakAllowance},
                                                   {lbOffPeakAllowance, leOffPeakAllowance}};
  for (const auto& [Label, Edit] : Fields) {
    // A hidden field is not counted.
    if (!Edit->isVisibleTo(this)) continue;
    const std::optional<uint64_t> V = WholeNumber(Edit->text());
    // Compared in 64 bits: 4294967296 is seen as too large here, whereas ReadAllowance would turn
    // it into 0.
    if (V && *V <= Max) continue;
    Platform::ShowInformation(FormatText(Tr("%s must be a whole number from 0 to %s."),
                                         {Label->text().toStdString(), std::to_string(Max)}));
    // Only the first bad field is reported; it gets the focus and the loop ends, so one attempt
    // shows one message.
    Edit->setFocus(Qt::OtherFocusReason);
    Valid = false;
    return;
  }
}

}  // namespace Meterix
