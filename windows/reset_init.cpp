/*
 * Builds the reset confirmation and turns its two typed amounts into bytes. Validation and the
 * getters both go through Amount, so what is accepted on OK is parsed by the same rules as what
 * the caller reads. Amount in turn takes the size of a unit from UnitMultiplier, which follows the
 * VolumeMult setting at the time of the call. Disabled fields are left out of validation and count
 * as 0.
 */
#include "windows/reset_init.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <charconv>
#include <cstdint>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "platform/ui/dialogs.h"

namespace Meterix {

namespace {

QString Tr(const char* Text) { return QString::fromStdString(Language().Translate(Text)); }

// Doubles a quote inside the text, so O'Neil becomes 'O''Neil'.
std::string Quoted(const std::string& Text) {
  std::string Q = "'";
  for (char C : Text) Q += C == '\'' ? std::string("''") : std::string(1, C);
  return Q + "'";
}

QComboBox* UnitList(QWidget* Parent, const char* Name) {
  auto* List = new QComboBox(Parent);
  List->setObjectName(QString::fromLatin1(Name));
  for (const char* Unit : {"KB", "MB", "GB"}) List->addItem(Tr(Unit));
  // Index 1 is MB. The order of the list must match the tables in UnitMultiplier, which are
  // indexed by the current index.
  List->setCurrentIndex(1);
  return List;
}

}  // namespace

TfmResetInit::TfmResetInit(const std::string& UserCaption, bool AnyActiveAdapter, QWidget* Owner)
    : TfmBaseDialog(Owner) {
  setObjectName(QStringLiteral("fmResetInit"));
  auto* Layout = new QVBoxLayout(ClientArea());
  Layout->setContentsMargins(0, 0, 0, 0);
  lbWarning = new QLabel(ClientArea());
  lbWarning->setObjectName(QStringLiteral("lbWarning"));
  lbWarning->setWordWrap(true);
  QFont Bold = lbWarning->font();
  Bold.setBold(true);
  lbWarning->setFont(Bold);
  lbWarning->setText(QString::fromStdString(
      FormatText(Language().Translate("Are you sure you want to reset all statistics for %s?"), {Quoted(UserCaption)})));
  Layout->addWidget(lbWarning);
  Layout->addSpacing(30);
  gbResetTo = new QGroupBox(Tr("Reset usage data"), ClientArea());
  gbResetTo->setObjectName(QStringLiteral("gbResetTo"));
  auto* Grid = new QGridLayout(gbResetTo);
  // Label, Edit and Unit are references to the members, so the row both creates the widgets and
  // stores them for the getters and ValidateInput.
  const auto Row = [&](int R, const char* Caption, QLabel*& Label, QLineEdit*& Edit, QComboBox*& Unit,
                       const char* EditName, const char* UnitName) {
    Label = new QLabel(Tr(Caption), gbResetTo);
    Edit = new QLineEdit(QStringLiteral("0"), gbResetTo);
    Edit->setObjectName(QString::fromLatin1(EditName));
    Label->setBuddy(Edit);
    Unit = UnitList(gbResetTo, UnitName);
    Grid->addWidget(Label, R, 0);
    Grid->addWidget(Edit, R, 1);
    Grid->addWidget(Unit, R, 2);
    Edit->setEnabled(AnyActiveAdapter);
    Unit->setEnabled(AnyActiveAdapter);
  };
  Row(0, "Received", lbBytesIn, leBytesIn, cmbBytesUnitIn, "leBytesIn", "cmbBytesUnitIn");
  Row(1, "Sent", lbBytesOut, leBytesOut, cmbBytesUnitOut, "leBytesOut", "cmbBytesUnitOut");
  Grid->setColumnStretch(1, 1);
  Layout->addWidget(gbResetTo);
  Layout->addStretch(1);
  setFixedSize(DesignWidth, DesignHeight);
}

// Gives 0 for a unit outside 0 to 2, such as the -1 of a list without a selection, and for an
// unknown VolumeMult. Amount then yields 0 bytes.
uint64_t TfmResetInit::UnitMultiplier(int Unit) {
  static const uint64_t Binary[] = {1024ull, 1048576ull, 1073741824ull};
  static const uint64_t Decimal[] = {1000ull, 1000000ull, 1000000000ull};
  if (Unit < 0 || Unit > 2) return 0;
  switch (Settings().Hidden().VolumeMult.Get()) {
    case 0: return Binary[Unit];
    case 1: return Decimal[Unit];
    default: return 0;
  }
  return 0;
}

TfmResetInit::TAmount TfmResetInit::Amount(const QLineEdit* Edit, const QComboBox* Unit) {
  const std::string Text = Edit->text().trimmed().toStdString();
  uint64_t Count = 0;
  // from_chars takes neither a plus sign nor leading blanks, and it stops at the first character
  // that is not a digit, so the end position shows whether the whole text was a number.
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Count);
  // Only a whole, unsigned count is an amount: "1.5", "-5" or "" read as 0.
  if (Text.empty() || End != Text.data() + Text.size()) return {};
  // All digits, but past 2^64: certainly too large.
  if (Error == std::errc::result_out_of_range) return {0, false};
  if (Error != std::errc()) return {};
  const uint64_t Mult = UnitMultiplier(Unit->currentIndex());
  // Dividing the limit avoids an overflowing product. With binary GB the limit is 8,589,934,591:
  // one more would be 2^63 bytes. The test for 0 also guards the division.
  if (Mult != 0 && Count > static_cast<uint64_t>(INT64_MAX) / Mult) return {0, false};
  return {Count * Mult, true};
}

// Drops the Fits flag, so an amount that is too large reads as 0 here; ValidateInput is what
// reports it.
uint64_t TfmResetInit::GetInitialReceived() const {
  if (!leBytesIn->isEnabled()) return 0;
  return Amount(leBytesIn, cmbBytesUnitIn).Bytes;
}

uint64_t TfmResetInit::GetInitialSent() const {
  if (!leBytesOut->isEnabled()) return 0;
  return Amount(leBytesOut, cmbBytesUnitOut).Bytes;
}

void TfmResetInit::ValidateInput(bool& Valid) {
  // Stops at the first field that fails, so one message is shown and the focus stays on the field
  // it names.
  for (auto [Edit, Unit, Label] :
       {std::tuple{leBytesIn, cmbBytesUnitIn, lbBytesIn}, std::tuple{leBytesOut, cmbBytesUnitOut, lbBytesOut}}) {
    if (!Edit->isEnabled() || Amount(Edit, Unit).Fits) continue;
    Platform::ShowError(
        FormatText(Language().Translate("%s: the amount is too large to be stored"), {Label->text().toStdString()}));
    Edit->setFocus();
    Valid = false;
    return;
  }
  Valid = true;
}

}  // namespace Meterix
