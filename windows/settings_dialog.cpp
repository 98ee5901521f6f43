#include "windows/settings_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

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

namespace {

// Makes a page's controls before it shows the page, so that the page
// shows, and takes the focus from the page before it, as one made with
// the window does.
class TBuildingTabs : public QTabWidget {
 public:
  explicit TBuildingTabs(QWidget* Parent) : QTabWidget(Parent) {
    auto* Bar = new QTabBar(this);
    Bar->setObjectName(QStringLiteral("qt_tabwidget_tabbar"));
    Bar->setDrawBase(false);
    // Connected before setTabBar connects the switch of the pages, so it
    // runs first.
    connect(Bar, &QTabBar::currentChanged, this, [this](int Index) {
      if (BeforeShow && widget(Index)) BeforeShow(widget(Index));
    });
    setTabBar(Bar);
  }
  // Cleared when the window goes: its pages are freed after it.
  std::function<void(QWidget*)> BeforeShow;
};

}  // namespace

template <class TPageClass>
void TfmSettings::AddLazyPage(const char* Caption, TSettingsLazyPage<TPageClass>& Slot, TPage Page) {
  Slot.FOwner = this;
  Slot.FPage = new TPageClass(TBuildLater{});
  Page.Widget = Slot.FPage;
  AddPage(Caption, std::move(Page));
}

TfmSettings::TfmSettings(QWidget* Owner) : TfmBaseDialog(Owner) {
  setWindowTitle(TrText("Settings"));
  setModal(false);
  resize(FormWidth, FormHeight);
  auto* Tabs = new TBuildingTabs(ClientArea());
  Tabs->BeforeShow = [this](QWidget* Page) { BuildPage(Page); };
  pcMain = Tabs;
  auto* Layout = new QVBoxLayout(ClientArea());
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(pcMain);

  const TSettings& S = Settings();
  // The page every opening shows.
  tsMain = new TSettingsMainPage;
  tsMain->Fill(S);
  AddPage("Main", {tsMain, [this](QWidget** F) { return tsMain->Validate(F); }, [this] { tsMain->UpdateControlStates(); }});
  AddLazyPage("Advanced", tsAdvanced,
              {nullptr, [this](QWidget** F) { return tsAdvanced->Validate(F); }, {},
               [this] {
                 tsAdvanced.Page()->Build();
                 tsAdvanced.Page()->Fill(Settings());
               },
               [] { return TSettingsAdvancedPage::AcceptsStored(Settings()); }});
  AddLazyPage("Graph", tsGraph,
              {nullptr, [this](QWidget** F) { return tsGraph->Validate(F); }, [this] { tsGraph->UpdateControlStates(); },
               [this] { BuildGraphPages(); }, [] { return TSettingsGraphPage::AcceptsStored(Settings()); }});
  AddLazyPage("Graph Colours", tsGraphColours,
              {nullptr, [this](QWidget** F) { return tsGraphColours->Validate(F); }, {}, [this] { BuildGraphPages(); },
               [] { return TSettingsColoursPage::AcceptsStored(Settings()); }});
  AddLazyPage("Notifications", tsNotifications,
              {nullptr, [this](QWidget** F) { return tsNotifications->Validate(F); },
               [this] { tsNotifications->UpdateControlStates(); },
               [this] {
                 tsNotifications.Page()->Build();
                 tsNotifications.Page()->Fill(Settings());
               },
               [this] { return tsNotifications.Page()->AcceptsStored(Settings()); }});
  AddLazyPage("Reports", tsReports, {nullptr, {}, {}, [this] {
                                       tsReports.Page()->Build();
                                       tsReports.Page()->Fill();
                                     }});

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

  UpdateControlStates();

  // The pages' signals come only once their controls are made.
  connect(tsMain, &TSettingsMainPage::Changed, this, &TfmSettings::UpdateControlStates);
  connect(tsGraph.Page(), &TSettingsGraphPage::Changed, this, &TfmSettings::UpdateControlStates);
  connect(tsNotifications.Page(), &TSettingsNotificationsPage::Changed, this, &TfmSettings::UpdateControlStates);
  connect(tsMain->cmbDisplayFormat, &QComboBox::currentIndexChanged, this, &TfmSettings::RefreshPreviews);
  connect(tsGraph.Page(), &TSettingsGraphPage::GraphChanged, this, &TfmSettings::RefreshPreviews);
  connect(tsGraphColours.Page(), &TSettingsColoursPage::GraphChanged, this, &TfmSettings::RefreshPreviews);

  if (MainViewLink().ReleaseHotKeys) MainViewLink().ReleaseHotKeys(true);
}

TfmSettings::~TfmSettings() {
  static_cast<TBuildingTabs*>(pcMain)->BeforeShow = nullptr;
  if (MainViewLink().ReleaseHotKeys) Platform::RunGuarded([] { MainViewLink().ReleaseHotKeys(false); });
}

void TfmSettings::AddPage(const char* Caption, TPage Page) {
  // Listed first: adding the first tab shows it.
  QWidget* Widget = Page.Widget;
  if (!Page.Build) Page.Built = true;
  FPages.push_back(std::move(Page));
  pcMain->addTab(Widget, TrText(Caption));
}

TfmSettings::TPage* TfmSettings::FindPage(const QWidget* Page) {
  for (TPage& P : FPages)
    if (P.Widget == Page) return &P;
  return nullptr;
}

bool TfmSettings::PageBuilt(const QWidget* Page) const {
  for (const TPage& P : FPages)
    if (P.Widget == Page) return P.Built;
  return false;
}

void TfmSettings::BuildPage(QWidget* Page) {
  TPage* P = FindPage(Page);
  if (!P || P->Built) return;
  P->Built = true;
  P->Build();
  UpdateControlStates();
  KeepButtonsLastInTabOrder();
}

void TfmSettings::BuildGraphPages() {
  for (QWidget* Page : std::initializer_list<QWidget*>{tsGraph.Page(), tsGraphColours.Page()})
    if (TPage* P = FindPage(Page)) P->Built = true;
  const TSettings& S = Settings();
  tsGraph.Page()->Build();
  tsGraphColours.Page()->Build();
  tsGraph.Page()->Fill(S);
  tsGraphColours.Page()->Fill(S);
  FPreviewsReady = true;
  RefreshPreviews();
}

void TfmSettings::KeepButtonsLastInTabOrder() {
  // A page's controls made after the window join the end of its focus
  // chain, behind the row's buttons; Tab would leave the page for the
  // tab bar.  The buttons go back behind every page, where a window made
  // at once has them.
  if (!btApply) return;
  const QWidget* Row[] = {btApply, btPassword, btHelp};
  QWidget* Last = previousInFocusChain();
  while (Last != this &&
         (Last->focusPolicy() == Qt::NoFocus || std::find(std::begin(Row), std::end(Row), Last) != std::end(Row)))
    Last = Last->previousInFocusChain();
  if (Last == this) return;
  setTabOrder(Last, btApply);
  setTabOrder(btApply, btPassword);
  setTabOrder(btPassword, btHelp);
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
    if (Page.Built && Page.UpdateControlStates) Page.UpdateControlStates();
}

bool TfmSettings::ValidatePages() {
  for (const TPage& Page : FPages) {
    if (!Page.Validate) continue;
    // A page never shown gives the save nothing, but what it would show
    // was stored before and may no longer pass (a picture deleted since,
    // say): it is made to show the refusal, as a shown page would.
    if (!Page.Built) {
      if (Page.AcceptsStored && Page.AcceptsStored()) continue;
      BuildPage(Page.Widget);
    }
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
  // A page without controls holds the stored values: nothing to take.
  if (tsAdvanced.Built()) tsAdvanced->SaveGrid();
  if (tsMain->cbDarkMode->isChecked() != S.DarkMode) {
    Platform::ShowInformation(Language().Translate("Please restart the app for changes to take effect"));
    S.DarkMode = tsMain->cbDarkMode->isChecked();
  }
  // Steps 3 to 6 (with the adapters) and 10 (the hot keys).
  tsMain->Save(S);
  if (tsAdvanced.Built()) tsAdvanced->Save(S);
  if (FPreviewsReady) {
    CopyGraphOptions(S);
    tsGraph->SaveWindowOptions(S);
  }
  if (tsNotifications.Built()) tsNotifications->Save(S);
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
  if (!FPreviewsReady) return;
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
