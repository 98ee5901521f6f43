/*
 * Builds the Advanced page and moves its values between the controls and TSettings. Build makes
 * the controls and has the hour grid load itself from the database; Fill, Validate and Save use
 * those controls, so Build has to run first, and once. The grid's cells travel apart from the
 * rest, through LoadFromDB and SaveGrid, while its three colours go with Fill and Save. A new
 * synchronisation key goes only from the fields to its secret file, and Save counts on Validate
 * having compared the two entries.
 */
#include "windows/settings_advanced_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/settings/secret_file.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "services/peer_sync_key.h"
#include "services/peer_wire.h"
#include "windows/hour_display.h"
#include "windows/settings_conversions.h"
#include "windows/fit_to_text.h"
#include "windows/settings_page_tools.h"

namespace Meterix {

TSettingsAdvancedPage::TSettingsAdvancedPage(QWidget* Parent) : QWidget(Parent) { Build(); }

TSettingsAdvancedPage::TSettingsAdvancedPage(const TBuildLater&) : QWidget(nullptr) {}

void TSettingsAdvancedPage::Build() {
  auto* Grid = new QGridLayout(this);
  gbHours = new QGroupBox(TrText("Peak/Off-peak schedule (24-hour)"), this);
  Hours = new THourDisplay(gbHours);
  (new QVBoxLayout(gbHours))->addWidget(Hours);
  Hours->LoadFromDB();
  Grid->addWidget(gbHours, 0, 0, 1, 2);
  Grid->setRowStretch(0, 1);

  cmbWeekStarts = new QComboBox(this);
  AddTranslatedItems(*cmbWeekStarts, {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"});
  lbWeekStarts = new QLabel(TrText("Week starts on"), this);
  lbWeekStarts->setBuddy(cmbWeekStarts);
  cmbMonthStarts = new QComboBox(this);
  const bool English = Language().IsEnglish();
  // Items run in day order from 1, so an item's index is its day less one, which Fill and Save
  // rely on.
  for (int Day = 1; Day <= 31; ++Day) cmbMonthStarts->addItem(QString::fromStdString(MonthDayItem(Day, English)));
  lbMonthStarts = new QLabel(TrText("Month starts on"), this);
  lbMonthStarts->setBuddy(cmbMonthStarts);
  Grid->addWidget(lbWeekStarts, 1, 0);
  Grid->addWidget(cmbWeekStarts, 2, 0);
  Grid->addWidget(lbMonthStarts, 1, 1);
  Grid->addWidget(cmbMonthStarts, 2, 1);

  auto* gbSync = new QGroupBox(TrText("Synchronisation"), this);
  auto* Sync = new QGridLayout(gbSync);
  cbEnablePeerSync = new QCheckBox(TrText("Synchronise usage data with other Meterix instances on the network"), gbSync);
  edPeerKey = new QLineEdit(gbSync);
  edPeerKeyAgain = new QLineEdit(gbSync);
  for (QLineEdit* Key : {edPeerKey, edPeerKeyAgain}) Key->setEchoMode(QLineEdit::Password);
  lbPeerKey = new QLabel(TrText("Synchronisation key"), gbSync);
  lbPeerKey->setBuddy(edPeerKey);
  lbPeerKeyAgain = new QLabel(TrText("Repeat the synchronisation key"), gbSync);
  lbPeerKeyAgain->setBuddy(edPeerKeyAgain);
  Sync->addWidget(cbEnablePeerSync, 0, 0, 1, 2);
  Sync->addWidget(lbPeerKey, 1, 0);
  Sync->addWidget(edPeerKey, 1, 1);
  Sync->addWidget(lbPeerKeyAgain, 2, 0);
  Sync->addWidget(edPeerKeyAgain, 2, 1);
  Grid->addWidget(gbSync, 3, 0, 1, 2);

  QWidget* Order[] = {Hours, cmbWeekStarts, cmbMonthStarts, cbEnablePeerSync, edPeerKey, edPeerKeyAgain};
  for (size_t I = 1; I < std::size(Order); ++I) setTabOrder(Order[I - 1], Order[I]);
  KeepListsWideEnough(*this);
}

void TSettingsAdvancedPage::Fill(const TSettings& S) {
  // The grid's status numbers are 0 for on-peak, 1 for off-peak and 2 for ignored; Save reads the
  // colours back by the same numbers.
  Hours->SetStatusColor(2, S.IgnoreColor);
  Hours->SetStatusColor(0, S.OnPeakColor);
  Hours->SetStatusColor(1, S.OffPeakColor);
  // The options count from 1 and the lists from 0: a stored 7 selects index 6, Sunday.
  SelectIndex(*cmbWeekStarts, S.WeekStartsOn - 1);
  SelectIndex(*cmbMonthStarts, S.MonthStartsOn - 1);
  cbEnablePeerSync->setChecked(S.EnablePeerSync);
}

QString TSettingsAdvancedPage::Validate(QWidget** Field) const {
  const QString Key = edPeerKey->text();
  // Two empty fields mean no change of key; a filled repeat beside an empty first field goes on to
  // the checks below and is refused.
  if (Key.isEmpty() && edPeerKeyAgain->text().isEmpty()) return {};
  if (Key.toStdString().size() < PeerMinKeyLength) {
    *Field = edPeerKey;
    return QString::fromStdString(
        FormatText(Language().Translate("The synchronisation key needs at least %d characters"), {int64_t(PeerMinKeyLength)}));
  }
  if (Key != edPeerKeyAgain->text()) {
    *Field = edPeerKeyAgain;
    return TrText("The two synchronisation keys differ");
  }
  return {};
}

void TSettingsAdvancedPage::SaveGrid() { Hours->SaveToDB(); }

void TSettingsAdvancedPage::Save(TSettings& S) {
  S.IgnoreColor = Hours->StatusColor(2);
  S.OnPeakColor = Hours->StatusColor(0);
  S.OffPeakColor = Hours->StatusColor(1);
  // With nothing selected the index is -1, and the stored day stays.
  if (cmbWeekStarts->currentIndex() >= 0) S.WeekStartsOn = cmbWeekStarts->currentIndex() + 1;
  if (cmbMonthStarts->currentIndex() >= 0) S.MonthStartsOn = cmbMonthStarts->currentIndex() + 1;
  S.EnablePeerSync = cbEnablePeerSync->isChecked();
  // Returning here leaves the stored key file as it is.
  if (edPeerKey->text().isEmpty()) return;
  std::string Key = edPeerKey->text().toStdString();
  WriteSecretFile(PeerSyncKeyFileName(), Key);
  // Nothing typed stays behind in the fields or this copy.
  std::fill(Key.begin(), Key.end(), '\0');
  // Both fields have to go empty together: a second Apply then finds no key to write, where one
  // left filled would make Validate refuse.
  edPeerKey->clear();
  edPeerKeyAgain->clear();
}

}  // namespace Meterix
