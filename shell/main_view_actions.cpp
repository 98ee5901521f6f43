// The main form's actions, the tray menu with its generated adapter and
// language items, and the global hot keys.
//
// The actions that open a window of their own (speed test, usage report,
// quota, settings, netstat, connection monitor, about) show only once
// windows/ has registered that window's opener (shell/window_openers.h).
// The update check shows while a checker is registered
// (shell/update_checker.h); help opens the HelpUrl page (shell/help_page.h).
#include <QActionGroup>
#include <QMenu>
#include <QSystemTrayIcon>

#include "core/system/hot_key_grabber.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "core/system/version.h"
#include "platform/ui/action_list.h"
#include "platform/ui/display_session.h"
#include "platform/ui/run_guarded.h"
#include "platform/ui/short_cut_text.h"
#include "shell/main_view.h"
#include "shell/adapter_item_ex.h"
#include "shell/help_page.h"
#include "shell/open_window_texts.h"
#include "shell/timed_message.h"
#include "shell/tray_icon.h"
#include "shell/update_checker.h"
#include "shell/window_openers.h"
#include "traffic/adapter_list.h"

namespace Meterix {

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }


std::string ShortCutText(TShortCut S) {
  // A stored key without a name still has to be told apart in a message.
  const std::string T = Platform::ShortCutToText(S);
  // Appended: GCC 12 at -O3 mistakes the literal's copy in operator+ for an
  // overlapping memcpy and stops an optimised build.
  if (!T.empty()) return T;
  std::string Number = "#";
  return Number.append(std::to_string(S & 0xFF));
}

}  // namespace

void TfmMainView::BuildActions() {
  FActions = new Platform::TActionList(this);
  auto Add = [this](const char* Caption, std::function<void(Platform::TAction&)> Update) {
    Platform::TAction* A = FActions->Add(Caption);
    A->OnUpdate = std::move(Update);
    return A;
  };
  // Shown while its window is registered.
  auto Opens = [&Add](const char* Caption, TMainAction Window) {
    Platform::TAction* A = Add(Caption, [Window](Platform::TAction& Self) {
      Self.setEnabled(true);
      Self.setVisible(HasWindowOpener(Window));
    });
    A->OnExecute = [Window](Platform::TAction&) { ShowSingleForm(Window); };
    return A;
  };
  acSpeedTest = Opens("Speed Test", TMainAction::SpeedTest);
  acSettings = Opens("Settings...", TMainAction::Settings);
  acExit = Add("Exit", [](Platform::TAction& A) { A.setEnabled(true); });
  acExit->OnExecute = [this](Platform::TAction&) { Exit(); };
  acHelp = Add("Help", [](Platform::TAction& A) { A.setEnabled(true); });
  acHelp->OnExecute = [](Platform::TAction&) { OpenHelpPage(); };
  acUsageReport = Opens("Usage Report", TMainAction::UsageReport);
  acQuota = Opens("Quota...", TMainAction::Quota);
  acAbout = Opens("About Meterix", TMainAction::About);
  acNetstat = Opens("Netstat", TMainAction::Netstat);
  acConnectionMonitor = Opens("Connection Monitor", TMainAction::ConnectionMonitor);
  acCheckUpdates = Add("Check for Updates", [this](Platform::TAction& A) {
    A.setEnabled(true);
    A.setVisible(FUpdateChecker != nullptr);
  });
  acCheckUpdates->OnExecute = [this](Platform::TAction&) {
    if (FUpdateChecker) FUpdateChecker->Check();
  };
  acDisplayMenuBar = Add("Display Speed in Menu Bar", [](Platform::TAction& A) {
    A.setEnabled(false);
    A.setVisible(false);
  });
  // No panel of a Wayland desktop takes the widget (main_view_taskbar.cpp).
  acDisplayTaskBar = Add("Display Speed in Taskbar", [](Platform::TAction& A) {
    A.setEnabled(true);
    A.setVisible(Platform::X11DesktopPartsAvailable());
  });
  acClickThroughMode = Add("Click-Through Mode", [](Platform::TAction& A) {
    A.setEnabled(AdapterList().AnyGraphShown());
    A.setVisible(Settings().EnableOpacity);
  });
  acClickThroughMode->setCheckable(true);
  acClickThroughMode->OnExecute = [](Platform::TAction& A) {
    Settings().ClickThrough = A.isChecked();
    Settings().Save();
    TAdapterList& L = AdapterList();
    for (int I = 0; I < L.Count(); ++I)
      if (auto* Item = dynamic_cast<TAdapterItemEx*>(&L[I]); Item && Item->Graph()) Item->Graph()->ApplySettings();
  };

  FMenu = std::make_unique<QMenu>();
  // Its captions come from their keys (TranslateComponentTree), its
  // adapter and language items are names.
  FMenu->setProperty(OwnTextsProperty, true);
  FGraphSeparator = FMenu->addSeparator();
  for (auto* A : {acSpeedTest, acUsageReport, acQuota, acSettings}) FMenu->addAction(A);
  FMenu->addSeparator();
  for (auto* A : {acClickThroughMode, acDisplayMenuBar, acDisplayTaskBar}) FMenu->addAction(A);
  FMenu->addSeparator();
  FMenu->addAction(acConnectionMonitor);
  FMenu->addAction(acNetstat);
  FMenu->addSeparator();
  FMenu->addAction(acHelp);
  FProductMenu = FMenu->addMenu(QString::fromStdString(ProductName));
  FProductMenu->addAction(acAbout);
  FProductMenu->addAction(acCheckUpdates);
  FProductMenu->addSeparator();
  FLanguageMenu = FProductMenu->addMenu(QString::fromStdString(Tr("Language")));
  FMenu->addAction(acExit);
  FActions->Watch(FMenu.get());
  // The tray's and the widget's menus are the only places these show.
  FActions->ShownOnlyInWatchedMenus();
  FActions->UpdateAll();
}

void TfmMainView::BuildAdapterMenu() {
  for (QAction* A : FMenu->actions()) {
    if (A == FGraphSeparator) break;
    FMenu->removeAction(A);
    A->deleteLater();
  }
  TAdapterList& L = AdapterList();
  int Added = 0;
  for (int I = 0; I < L.Count(); ++I) {
    if (!L[I].Active()) continue;
    auto* Item = new QAction(QString::fromStdString(L[I].GetDisplayName()), FMenu.get());
    Item->setCheckable(true);
    Item->setChecked(L[I].HasGraph());
    Item->setEnabled(L.SupportsGraphs());
    connect(Item, &QAction::triggered, this, [this, Name = L[I].Name, Kind = L[I].Kind] {
      Platform::RunGuarded([&] { AdapterMenuClick(Name, Kind); });
    });
    QAction* First = FMenu->actions().isEmpty() ? nullptr : FMenu->actions().first();
    FMenu->insertAction(First, Item);
    ++Added;
  }
  if (Added == 0) {
    auto* Item = new QAction(QString::fromStdString(Tr("Not Configured")), FMenu.get());
    Item->setEnabled(false);
    FMenu->insertAction(FMenu->actions().first(), Item);
  }
}

void TfmMainView::BuildLanguageMenu() {
  FLanguageMenu->clear();
  auto* Group = new QActionGroup(FLanguageMenu);
  std::vector<std::string> Names;
  Language().GetLanguageList(Names);
  QAction* Current = nullptr;
  for (const auto& Name : Names) {
    QAction* Item = FLanguageMenu->addAction(QString::fromStdString(Name));
    Item->setCheckable(true);
    Group->addAction(Item);
    connect(Item, &QAction::triggered, this, [this, Name] { Platform::RunGuarded([&] { LanguageMenuClick(Name); }); });
    if (Name == Language().CurrentLanguage()) Current = Item;
  }
  if (Current) Current->trigger();
}

void TfmMainView::LanguageMenuClick(const std::string& Name) {
  Language().SetLanguage(Name);
  for (QAction* A : FLanguageMenu->actions())
    if (A->text().toStdString() == Language().CurrentLanguage()) A->setChecked(true);
  TranslateComponentTree();
  TranslateOpenWindows();
  if (FStarted) Settings().Save();
}

void TfmMainView::TranslateComponentTree() {
  FActions->Translate([](const std::string& Key) { return Tr(Key); });
  FLanguageMenu->setTitle(QString::fromStdString(Tr("Language")));
  if (FUpdateChecker) FUpdateChecker->SetLanguageName(Language().CurrentLanguage());
  TranslateTaskbarMenu();
  BuildAdapterMenu();
}

void TfmMainView::RegisterHotKeys() {
  if (!THotKeyGrabber::IsSupported()) return;
  if (!FGraphHotKey) {
    FGraphHotKey = THotKeyGrabber::CreateGrabber();
    FUsageHotKey = THotKeyGrabber::CreateGrabber();
    FGraphHotKey->OnAlreadyRegistered = [this](THotKeyGrabber& G) { ShowHotKeyError(G); };
    FGraphHotKey->OnHotKey = [this](THotKeyGrabber&) { Platform::RunGuarded([this] { ToggleGraphWindows(); }); };
    FUsageHotKey->OnAlreadyRegistered = [this](THotKeyGrabber& G) { ShowHotKeyError(G); };
    FUsageHotKey->OnHotKey = [](THotKeyGrabber&) {
      Platform::RunGuarded([] { ShowSingleForm(TMainAction::UsageReport); });
    };
  }
  // A key is taken from the whole desktop only when what it opens exists:
  // one that opens nothing would only keep the combination from other
  // programs.
  // A stored key this keyboard cannot make must not stop the program: it
  // stays unregistered and is told once.
  auto Take = [this](THotKeyGrabber& Grabber, TShortCut Key) {
    try {
      Grabber.SetShortCut(Key);
    } catch (const std::exception& E) {
      Grabber.SetShortCut(0);
      if (FUnusableHotKeys.insert(Key).second)
        TfmTimedMessage::ShowTimed(60, FormatText(Tr("The hotkey %s cannot be used: %s"), {ShortCutText(Key), E.what()}));
    }
  };
  // While the settings window records new keys, none is grabbed: a grab
  // would swallow the very combination the user presses into its field.
  const bool Grab = !FHotKeysReleased;
  Take(*FGraphHotKey, Grab && AdapterList().SupportsGraphs() ? Settings().GraphHotkey.Get() : TShortCut(0));
  Take(*FUsageHotKey, Grab && acUsageReport->isVisible() ? Settings().UsageHotkey.Get() : TShortCut(0));
}

void TfmMainView::ShowHotKeyError(THotKeyGrabber& Grabber) {
  TfmTimedMessage::ShowTimed(60, FormatText(Tr("This hotkey is already in use: %s"), {ShortCutText(Grabber.ShortCut())}));
}

}  // namespace Meterix
