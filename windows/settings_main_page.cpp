/*
 * Lets the user choose startup, units, hot keys, tray actions and what is counted, and carries the
 * values between the controls and the settings. Fill loads the controls, Validate compares the hot
 * keys, and Save writes into the object it is given. Some actions do not wait for Save: a click on
 * a mode goes through ModeChange to ApplyMode, and autostart and the networks choice are stored at
 * once too. Save and ApplyMode both pass the names in lbMonIfs to ActivateAdapters, so that list
 * decides what is counted in adapter mode.
 */
#include "windows/settings_main_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "core/settings/settings.h"
#include "core/system/auto_start.h"
#include "core/system/hot_key_grabber.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/hot_key.h"
#include "shell/dark_mode.h"
#include "shell/main_view.h"
#include "shell/main_view_link.h"
#include "traffic/adapter_list.h"
#include "traffic/net_selection.h"
#include "traffic/process_track.h"
#include "traffic/traffic_monitor.h"
#include "windows/adapters_dialog.h"
#include "windows/net_selection_dialog.h"
#include "windows/settings_conversions.h"
#include "windows/fit_to_text.h"
#include "windows/settings_page_tools.h"

namespace Meterix {

namespace {

// The speed items are put together from words translated one by one, so
// that "KB" or "bits" reads the same here as everywhere else.
QString SpeedItem(int Index) {
  // Indexes 0 to 3 are the byte units and 4 to 7 the bit units, each four led by its automatic
  // entry. Index 6 gives (6 / 4) * 3 + 6 % 4 - 1 = 4, so "Mbit"; the automatic entries have no
  // place in this table, hence the - 1.
  static const char* const Units[] = {"KB", "MB", "GB", "Kbit", "Mbit", "Gbit"};
  if (Index % 4 == 0) return TrText("Automatic") + " (" + TrText(Index == 0 ? "bytes" : "bits") + ")";
  return TrText(Units[(Index / 4) * 3 + Index % 4 - 1]) + "/" + TrText("s");
}

}  // namespace

// Brings every adapter's active state in line with the mode: with TrackMode 1 those of kind
// akApplications are on and the rest off, otherwise exactly those whose Name is in Monitored. An
// empty list in adapter mode therefore switches everything off.
void ActivateAdapters(int TrackMode, const std::vector<std::string>& Monitored) {
  TAdapterList& L = AdapterList();
  // What the adapters about to go off have counted since the last save is
  // saved first: switching one off stops its device, and with it what it
  // would still have handed over (the applications' counts among it).
  bool Changes = false;
  // This pass only compares and switches nothing, so the save below still finds every adapter as
  // it was. Its condition must stay the same as the one in the second loop.
  for (int I = 0; I < L.Count(); ++I) {
    const bool Listed = std::find(Monitored.begin(), Monitored.end(), L[I].Name) != Monitored.end();
    Changes |= L[I].Active() != (TrackMode == 1 ? L[I].Kind == akApplications : Listed);
  }
  // Skipped when no adapter would change, so saving the options without touching the mode causes
  // no extra save of the counts.
  if (Changes) TrafficMonitor().SaveNow();
  for (int I = 0; I < L.Count(); ++I) {
    const bool Listed = std::find(Monitored.begin(), Monitored.end(), L[I].Name) != Monitored.end();
    L[I].SetActive(TrackMode == 1 ? L[I].Kind == akApplications : Listed);
  }
}

TSettingsMainPage::TSettingsMainPage(QWidget* Parent) : QWidget(Parent) {
  auto* Grid = new QGridLayout(this);
  cbAutoStart = new QCheckBox(TrText("Start automatically"), this);
  cbAutoCheck = new QCheckBox(TrText("Check for updates automatically"), this);
  cbDarkMode = new QCheckBox(TrText("Dark mode"), this);
  Grid->addWidget(cbAutoStart, 0, 0, 1, 2);
  Grid->addWidget(cbAutoCheck, 1, 0, 1, 2);
  Grid->addWidget(cbDarkMode, 2, 0, 1, 2);

  // The label sits in Row and its control in Row + 1, so each call uses two rows: the calls take
  // rows 3, 5 and 7, and the mode box follows at 9.
  auto Labelled = [this, Grid](QLabel*& Label, const char* Caption, QWidget* Control, int Row, int Column) {
    Label = new QLabel(TrText(Caption), this);
    Label->setBuddy(Control);
    Grid->addWidget(Label, Row, Column);
    Grid->addWidget(Control, Row + 1, Column);
  };
  cmbVolumeUnit = new QComboBox(this);
  // VolumeUnitIndex and VolumeUnitOption translate between this order and the stored value, so a
  // change to the items needs a matching change there. The tray click list depends on its own pair
  // of functions in the same way.
  AddTranslatedItems(*cmbVolumeUnit, {"Automatic", "Terabyte", "Gigabyte", "Megabyte", "Kilobyte", "Byte"});
  Labelled(lbVolumeUnit, "Volume unit", cmbVolumeUnit, 3, 0);
  cmbDisplayFormat = new QComboBox(this);
  for (int I = 0; I < 8; ++I) cmbDisplayFormat->addItem(SpeedItem(I));
  Labelled(lbDisplayFormat, "Speed", cmbDisplayFormat, 3, 1);
  hkGraph = new Platform::THotKey(this);
  Labelled(lbGraphHotkey, "Graph hotkey", hkGraph, 5, 0);
  hkUsage = new Platform::THotKey(this);
  Labelled(lbUsageHotkey, "Usage hotkey", hkUsage, 5, 1);
  for (auto* Key : {hkGraph, hkUsage}) Key->setMinimumHeight(cmbVolumeUnit->sizeHint().height());
  cmbTrayClick = new QComboBox(this);
  AddTranslatedItems(*cmbTrayClick, {"Current transfer rate", "Current session", "Today's usage", "This week's usage",
                                     "This month's usage", "Applications", "Usage Report", "Usage graph", "Quota",
                                     "Netstat", "Connection Monitor"});
  Labelled(lbTrayClick, "On tray icon click, display", cmbTrayClick, 7, 0);
  cmbTrayHover = new QComboBox(this);
  // Unlike the tray click list, this one is stored by plain position, "Applications" being 6, so
  // its items cannot be reordered without changing what stored settings mean.
  AddTranslatedItems(*cmbTrayHover, {"Nothing", "Current transfer rate", "Current session", "Today's usage",
                                     "This week's usage", "This month's usage", "Applications"});
  Labelled(lbTrayHover, "On tray icon hover, display", cmbTrayHover, 7, 1);

  auto* gbMode = new QGroupBox(TrText("Mode"), this);
  auto* ModeLayout = new QGridLayout(gbMode);
  rbModeAdapter = new QRadioButton(TrText("Monitor a network adapter on this computer or a remote router."), gbMode);
  rbModeProcess =
      new QRadioButton(TrText("Monitor application Internet usage while excluding local network traffic."), gbMode);
  lbMonIfs = new QListWidget(gbMode);
  btManageAdapters = new QPushButton(TrText("Settings..."), gbMode);
  btManageNetworks = new QPushButton(TrText("Networks"), gbMode);
  ModeLayout->addWidget(rbModeAdapter, 0, 0, 1, 2);
  ModeLayout->addWidget(lbMonIfs, 1, 0, 3, 1);
  ModeLayout->addWidget(btManageAdapters, 1, 1);
  ModeLayout->addWidget(btManageNetworks, 2, 1);
  ModeLayout->addWidget(rbModeProcess, 4, 0, 1, 2);
  // Under the choice it cannot take, in a word: what is missing.
  lbModeProcessWhy = new QLabel(gbMode);
  lbModeProcessWhy->setWordWrap(true);
  // Indented by the width of the radio button's mark plus its gap, so the reason lines up with the
  // caption above it under any style.
  lbModeProcessWhy->setContentsMargins(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                                           style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing),
                                       0, 0, 0);
  lbModeProcessWhy->hide();
  ModeLayout->addWidget(lbModeProcessWhy, 5, 0, 1, 2);
  Grid->addWidget(gbMode, 9, 0, 1, 2);
  Grid->setRowStretch(9, 1);

  QWidget* Order[] = {cbAutoStart,  cbAutoCheck,   cbDarkMode,    cmbVolumeUnit, cmbDisplayFormat,
                      hkGraph,      hkUsage,       cmbTrayClick,  cmbTrayHover,  rbModeAdapter,
                      lbMonIfs,     btManageAdapters, btManageNetworks, rbModeProcess};
  for (size_t I = 1; I < std::size(Order); ++I) setTabOrder(Order[I - 1], Order[I]);

  connect(cbAutoStart, &QCheckBox::toggled, this, &TSettingsMainPage::AutoStartChange);
  for (QRadioButton* Mode : {rbModeAdapter, rbModeProcess})
    connect(Mode, &QRadioButton::toggled, this, [this](bool On) {
      // toggled comes from the button going off as well as from the one going on; acting only on
      // the latter makes one click one switch. ApplyMode is held back while Fill runs, otherwise
      // loading the page would store settings and save counts.
      if (!On) return;
      ModeChange();
      if (!FFilling) ApplyMode();
    });
  connect(btManageAdapters, &QPushButton::clicked, this, &TSettingsMainPage::ManageAdapters);
  connect(btManageNetworks, &QPushButton::clicked, this, &TSettingsMainPage::ManageNetworks);
  KeepListsWideEnough(*this);
}

// Can be run again on a page already filled. The mode is set under FFilling, so it only updates
// the controls and applies nothing.
void TSettingsMainPage::Fill(const TSettings& S) {
  FFilling = true;
  cbDarkMode->setChecked(S.DarkMode);
  cbAutoCheck->setChecked(S.EnableUpdateAutoCheck);
  SelectIndex(*cmbVolumeUnit, VolumeUnitIndex(S.VolumeUnit));
  SelectIndex(*cmbDisplayFormat, SpeedIndex(S.DisplayUnit, S.DisplayFormat));
  (S.TrackMode == 1 ? rbModeProcess : rbModeAdapter)->setChecked(true);
  // Called directly because setChecked on a button that is already checked emits nothing, and the
  // enabled states must be right in that case too.
  ModeChange();
  LoadMonitoredAdapters();
  SelectIndex(*cmbTrayClick, TrayClickIndex(S.TrayClick));
  SelectIndex(*cmbTrayHover, S.TrayHover);
  // ShortCut is assigned as a plain member, so the fields are told to repaint below; otherwise
  // they could go on showing the former keys.
  hkGraph->ShortCut = S.GraphHotkey;
  hkUsage->ShortCut = S.UsageHotkey;
  hkGraph->update();
  hkUsage->update();
  {
    // The box shows what the system reports rather than a stored option. Without the blocker,
    // setting it would run AutoStartChange and write the autostart entry again.
    const QSignalBlocker Quiet(cbAutoStart);
    cbAutoStart->setChecked(TAutoStart().Enabled());
  }
  const bool HotKeys = THotKeyGrabber::IsSupported();
  for (QWidget* W : std::initializer_list<QWidget*>{hkGraph, hkUsage, lbGraphHotkey, lbUsageHotkey})
    W->setEnabled(HotKeys);
  FFilling = false;
}

void TSettingsMainPage::UpdateControlStates() {
  // An empty reason means that applications can be counted. Otherwise the choice is disabled and
  // the reason appears beneath it, itself looked up as a text to translate.
  const std::string Why = TProcessCollector::UnavailableReason();
  rbModeProcess->setEnabled(Why.empty());
  lbModeProcessWhy->setText(Why.empty() ? QString() : TrText(Why));
  lbModeProcessWhy->setVisible(!Why.empty());
  cbDarkMode->setEnabled(TDarkMode::IsDarkModeSupported());
  lbTrayClick->setEnabled(TfmMainView::TrayClickSupported);
  cmbTrayClick->setEnabled(TfmMainView::TrayClickSupported);
  btManageAdapters->setEnabled(rbModeAdapter->isChecked());
}

// A shortcut of 0 means that no key is set, so two empty fields do not clash. Testing hkUsage
// alone is enough, since Fill enables or disables both fields together.
QString TSettingsMainPage::Validate(QWidget** Field) const {
  // Without global hot keys the fields are disabled: keys the user cannot
  // change must not block every save.
  if (hkUsage->isEnabled() && hkGraph->ShortCut != 0 && hkGraph->ShortCut == hkUsage->ShortCut) {
    *Field = hkUsage;
    return QString::fromStdString(
        Language().Translate("The graph hotkey and the usage hotkey must differ"));
  }
  return {};
}

// Reads the adapter's Name from the item's data, not the caption: ActivateAdapters compares
// against Name, and the display name shown to the user may differ.
std::vector<std::string> TSettingsMainPage::MonitoredNames() const {
  std::vector<std::string> Names;
  for (int I = 0; I < lbMonIfs->count(); ++I) Names.push_back(lbMonIfs->item(I)->data(Qt::UserRole).toString().toStdString());
  return Names;
}

// Lists without a selection leave their option untouched, and so does a mode with neither button
// checked. TrackMode has to be written before ActivateAdapters, which is given the value from S.
void TSettingsMainPage::Save(TSettings& S) const {
  S.EnableUpdateAutoCheck = cbAutoCheck->isChecked();
  if (cmbVolumeUnit->currentIndex() >= 0) S.VolumeUnit = VolumeUnitOption(cmbVolumeUnit->currentIndex());
  if (cmbDisplayFormat->currentIndex() >= 0) {
    uint8_t Unit = 0, Format = 0;
    SpeedOptions(cmbDisplayFormat->currentIndex(), Unit, Format);
    S.DisplayUnit = Unit;
    S.DisplayFormat = Format;
  }
  if (rbModeAdapter->isChecked()) S.TrackMode = 0;
  else if (rbModeProcess->isChecked()) S.TrackMode = 1;
  if (cmbTrayClick->currentIndex() >= 0) S.TrayClick = TrayClickOption(cmbTrayClick->currentIndex());
  if (cmbTrayHover->currentIndex() >= 0) S.TrayHover = uint8_t(cmbTrayHover->currentIndex());
  // This reaches beyond S: adapters go on or off at once and counts may be saved. Save is
  // therefore not for filling a temporary settings object.
  ActivateAdapters(S.TrackMode, MonitoredNames());
  S.GraphHotkey = hkGraph->ShortCut;
  S.UsageHotkey = hkUsage->ShortCut;
}

void TSettingsMainPage::LoadMonitoredAdapters() {
  lbMonIfs->clear();
  TAdapterList& L = AdapterList();
  for (int I = 0; I < L.Count(); ++I) {
    // The applications' item is left out because this list holds only what adapter mode may switch
    // on; its name here would make ActivateAdapters keep it running beside the adapters.
    if (!L[I].Active() || L[I].Kind == akApplications) continue;
    auto* Entry = new QListWidgetItem(QString::fromStdString(L[I].GetDisplayName()), lbMonIfs);
    Entry->setData(Qt::UserRole, QString::fromStdString(L[I].Name));
  }
}

// Adjusts the controls and announces the change but stores nothing, which is why Fill may call it.
// The list keeps its items in either mode, so its names are still there on switching back.
void TSettingsMainPage::ModeChange() {
  lbMonIfs->setEnabled(rbModeAdapter->isChecked());
  btManageAdapters->setEnabled(rbModeAdapter->isChecked());
  emit Changed();
}

void TSettingsMainPage::ApplyMode() {
  // One click switches counting: the mode and the adapters it makes active
  // are stored through the monitor's own save, so the collector starts (or
  // stops) now and a restart finds the same mode.
  TSettings& S = Settings();
  S.TrackMode = rbModeProcess->isChecked() ? 1 : 0;
  ActivateAdapters(S.TrackMode, MonitoredNames());
  TrafficMonitor().SaveNow();
  S.Save();
  // The link may be empty when no main form has set it, and calling an empty function would throw.
  if (MainViewLink().ApplySettings) MainViewLink().ApplySettings();
}

void TSettingsMainPage::AutoStartChange(bool Checked) {
  try {
    TAutoStart().SetEnabled(Checked);
  } catch (const std::exception& E) {
    // SetEnabled failed, so the box goes back to its former state. The blocker keeps that from
    // calling this method again with the opposite value and possibly showing a second error.
    const QSignalBlocker Quiet(cbAutoStart);
    cbAutoStart->setChecked(!Checked);
    Platform::ShowError(E.what());
  }
}

void TSettingsMainPage::ManageAdapters() {
  TfmAdapters Dialog(window());
  // The list is read again from the adapters' active states only after the dialog was accepted; a
  // cancelled one leaves the names as they were.
  if (Dialog.exec() == QDialog::Accepted) LoadMonitoredAdapters();
}

void TSettingsMainPage::ManageNetworks() {
  TfmNetSelection Dialog(window());
  Dialog.SetSelection(Settings().NetSelection);
  // Cancel leaves before anything is assigned, so neither the selection nor the known networks are
  // stored from here.
  if (Dialog.exec() != QDialog::Accepted) return;
  Settings().NetSelection = uint8_t(Dialog.Selection());
  KnownNetworks().Save();
  // The choice counts from now on, so it is stored now: kept in memory it
  // would wait for some later save, and an exit makes none.
  Settings().Save();
}

}  // namespace Meterix
