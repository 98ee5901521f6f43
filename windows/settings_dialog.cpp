#include "windows/settings_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/settings/settings.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/run_guarded.h"
#include "shell/adapter_item_ex.h"
#include "shell/graph_window.h"
#include "shell/help_page.h"
#include "shell/histogram.h"
#include "shell/main_view_link.h"
#include "shell/modal_buttons.h"
#include "shell/pass_prompt.h"
#include "traffic/adapter_list.h"
#include "traffic/traffic_monitor.h"
#include "windows/hidden_settings_dialog.h"
#include "windows/settings_advanced_page.h"
#include "windows/settings_colours_page.h"
#include "windows/settings_conversions.h"
#include "windows/settings_graph_page.h"
#include "windows/settings_main_page.h"
#include "windows/settings_notifications_page.h"
#include "windows/settings_reports_page.h"
#include "windows/settings_page_tools.h"

namespace Meterix {

TfmSettings::TfmSettings(QWidget* Owner) : TfmBaseDialog(Owner) {
  setWindowTitle(TrText("Settings"));
  setModal(false);
  resize(FormWidth, FormHeight);
  pcMain = new QTabWidget(ClientArea());
  auto* Layout = new QVBoxLayout(ClientArea());
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(pcMain);

  tsMain = new TSettingsMainPage;
  tsAdvanced = new TSettingsAdvancedPage;
  tsGraph = new TSettingsGraphPage;
  tsGraphColours = new TSettingsColoursPage;
  AddPage("Main", {tsMain, [this](QWidget** F) { return tsMain->Validate(F); }, [this] { tsMain->UpdateControlStates(); }});
  AddPage("Advanced", {tsAdvanced, [this](QWidget** F) { return tsAdvanced->Validate(F); }, {}});
  AddPage("Graph", {tsGraph, [this](QWidget** F) { return tsGraph->Validate(F); }, [this] { tsGraph->UpdateControlStates(); }});
  AddPage("Graph Colours", {tsGraphColours, [this](QWidget** F) { return tsGraphColours->Validate(F); }, {}});
  tsNotifications = new TSettingsNotificationsPage;
  tsReports = new TSettingsReportsPage;
  AddPage("Notifications", {tsNotifications, [this](QWidget** F) { return tsNotifications->Validate(F); },
                            [this] { tsNotifications->UpdateControlStates(); }});
  AddPage("Reports", {tsReports, {}, {}});

  // The dialog base closes on OK with a modal result; this window saves
  // first and stays open when a value is refused.
  TfmModalButtons& Row = *ModalControls();
  Row.btOK->disconnect(this);
  connect(Row.btOK, &QPushButton::clicked, this, [this] { Platform::RunGuarded([this] { btOKClick(); }); });
  btApply = Row.AddButton(Language().Translate("Apply"));
  btPassword = Row.AddButton(Language().Translate("Password..."));
  btHelp = Row.AddButton(Language().Translate("Help"));
  connect(btApply, &QPushButton::clicked, this, [this] { Platform::RunGuarded([this] { btApplyClick(); }); });
  connect(btPassword, &QPushButton::clicked, this, [this] { Platform::RunGuarded([this] { btPasswordClick(); }); });
  connect(btHelp, &QPushButton::clicked, this, [this] { Platform::RunGuarded([this] { btHelpClick(); }); });
  Row.installEventFilter(this);

  acHiddenSettings = new QAction(TrText("Hidden Settings"), this);
  acHiddenSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  acHiddenSettings->setShortcutContext(Qt::WindowShortcut);
  addAction(acHiddenSettings);
  connect(acHiddenSettings, &QAction::triggered, this, [this] { Platform::RunGuarded([this] { HiddenSettings(); }); });

  const TSettings& S = Settings();
  tsMain->Fill(S);
  tsGraph->Fill(S);
  tsAdvanced->Fill(S);
  tsGraphColours->Fill(S);
  FBuilt = true;
  RefreshPreviews();
  tsNotifications->Fill(S);
  tsReports->Fill();
  UpdateControlStates();

  connect(tsMain, &TSettingsMainPage::Changed, this, &TfmSettings::UpdateControlStates);
  connect(tsGraph, &TSettingsGraphPage::Changed, this, &TfmSettings::UpdateControlStates);
  connect(tsNotifications, &TSettingsNotificationsPage::Changed, this, &TfmSettings::UpdateControlStates);
  connect(tsMain->cmbDisplayFormat, &QComboBox::currentIndexChanged, this, &TfmSettings::RefreshPreviews);
  connect(tsGraph, &TSettingsGraphPage::GraphChanged, this, &TfmSettings::RefreshPreviews);
  connect(tsGraphColours, &TSettingsColoursPage::GraphChanged, this, &TfmSettings::RefreshPreviews);

  if (MainViewLink().ReleaseHotKeys) MainViewLink().ReleaseHotKeys(true);
}

TfmSettings::~TfmSettings() {
  if (MainViewLink().ReleaseHotKeys) Platform::RunGuarded([] { MainViewLink().ReleaseHotKeys(false); });
}

void TfmSettings::AddPage(const char* Caption, TPage Page) {
  pcMain->addTab(Page.Widget, TrText(Caption));
  FPages.push_back(std::move(Page));
}

void TfmSettings::showEvent(QShowEvent* Event) {
  TfmBaseDialog::showEvent(Event);
  if (FFocused) return;
  FFocused = true;
  pcMain->setCurrentIndex(0);
  tsMain->cbAutoStart->setFocus(Qt::OtherFocusReason);
}

void TfmSettings::UpdateControlStates() {
  for (const TPage& Page : FPages)
    if (Page.UpdateControlStates) Page.UpdateControlStates();
}

bool TfmSettings::ValidatePages() {
  for (const TPage& Page : FPages) {
    if (!Page.Validate) continue;
    QWidget* Field = nullptr;
    const QString Refusal = Page.Validate(&Field);
    if (Refusal.isEmpty()) continue;
    pcMain->setCurrentWidget(Page.Widget);
    if (Field) Field->setFocus(Qt::OtherFocusReason);
    Platform::ShowInformation(Refusal.toStdString());
    if (Field) Field->setFocus(Qt::OtherFocusReason);
    return false;
  }
  return true;
}

void TfmSettings::CopyGraphOptions(TSettings& Target) const {
  tsGraph->CopyGraphOptions(Target);
  if (const int Speed = tsMain->cmbDisplayFormat->currentIndex(); Speed >= 0) {
    uint8_t Unit = 0, Format = 0;
    SpeedOptions(Speed, Unit, Format);
    Target.DisplayUnit = Unit;
    Target.DisplayFormat = Format;
  }
  tsGraphColours->CopyGraphOptions(Target);
}

void TfmSettings::SaveSettings() {
  TSettings& S = Settings();
  tsAdvanced->SaveGrid();
  if (tsMain->cbDarkMode->isChecked() != S.DarkMode) {
    Platform::ShowInformation(Language().Translate("Please restart the app for changes to take effect"));
    S.DarkMode = tsMain->cbDarkMode->isChecked();
  }
  // Steps 3 to 6 (with the adapters) and 10 (the hot keys).
  tsMain->Save(S);
  tsAdvanced->Save(S);
  CopyGraphOptions(S);
  tsGraph->SaveWindowOptions(S);
  tsNotifications->Save(S);
  TAdapterList& L = AdapterList();
  for (int I = 0; I < L.Count(); ++I)
    if (auto* Item = dynamic_cast<TAdapterItemEx*>(&L[I]); Item && Item->Graph()) Item->Graph()->ApplySettings();
}

bool TfmSettings::Store() {
  if (!ValidatePages()) return false;
  SaveSettings();
  // The adapters' active flags go through the monitor's save, as every
  // other change of the list does.
  TrafficMonitor().SaveNow();
  Settings().Save();
  if (MainViewLink().ApplySettings) MainViewLink().ApplySettings();
  return true;
}

bool TfmSettings::btOKClick() {
  if (!Store()) return false;
  close();
  return true;
}

bool TfmSettings::btApplyClick() { return Store(); }

void TfmSettings::btHelpClick() { OpenHelpPage(); }

void TfmSettings::btPasswordClick() { TfmPassPrompt::SetPassword(this); }

void TfmSettings::HiddenSettings() {
  TfmHiddenSettings::Execute(this);
  // The rows are in the options now and act from here on, so they are
  // stored now too: kept in memory they would wait for some later save,
  // which an exit never makes.
  Settings().Save();
  RefreshPreviews();
}

void TfmSettings::RefreshPreviews() {
  if (!FBuilt) return;
  TSettings Preview;
  CopyGraphOptions(Preview);
  const THidden& Global = Settings().Hidden();
  Preview.Hidden().OriginAxis = Global.OriginAxis.Get();
  Preview.Hidden().SmoothGraph = Global.SmoothGraph.Get();
  Preview.Hidden().MeanSamples = Global.MeanSamples.Get();
  for (THistogram* Chart : {tsGraph->Preview, tsGraphColours->Preview}) {
    const int64_t Fixed = Preview.FixedScale ? Preview.GetGraphScale() : 0;
    const bool Refill = Chart->DisplayUnit != Preview.DisplayUnit || Chart->FixedScale != uint64_t(std::max<int64_t>(Fixed, 0));
    Chart->ApplySettings(Preview);
    if (Refill) Chart->FillWithSampleData();
  }
}

void TfmSettings::mouseDoubleClickEvent(QMouseEvent* Event) {
  TfmBaseDialog::mouseDoubleClickEvent(Event);
  Platform::RunGuarded([this] { HiddenSettings(); });
}

bool TfmSettings::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ModalControls() && Event->type() == QEvent::MouseButtonDblClick) {
    Platform::RunGuarded([this] { HiddenSettings(); });
    return true;
  }
  return TfmBaseDialog::eventFilter(Watched, Event);
}

}  // namespace Meterix
