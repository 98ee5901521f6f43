#include "shell/main_view.h"
#include "shell/adapter_item_ex.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <algorithm>
#include <atomic>
#include <memory>
#include <typeinfo>

#include "core/settings/database_messages.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "core/storage/legacy_data.h"
#include "core/storage/adapter_store.h"
#include "core/storage/meterix_db.h"
#include "core/system/hot_key_grabber.h"
#include "core/system/os_util.h"
#include "core/system/version.h"
#include "kinlet/net/tls/tls_policy.h"
#include "platform/os/power_actions.h"
#include "core/formats/system_report_locale.h"
#include "platform/ui/action_list.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/modal_stacking.h"
#include "platform/ui/run_guarded.h"
#include "shell/dark_mode.h"
#include "shell/main_view_link.h"
#include "shell/pass_prompt.h"
#include "shell/session_lock.h"
#include "shell/taskbar_element.h"
#include "shell/timed_message.h"
#include "shell/tray_click_popup.h"
#include "shell/tray_icon.h"
#include "shell/update_checker.h"
#include "shell/window_openers.h"
#include "traffic/adapter_list.h"
#include "traffic/multi_sync.h"
#include "traffic/net_selection.h"
#include "traffic/notify_handler.h"
#include "traffic/process_device.h"
#include "traffic/traffic_monitor.h"
#include "traffic/uptime.h"

namespace Meterix {

bool TfmMainView::TrayClickSupported = false;

namespace {
std::string Tr(const std::string& Text) { return Language().Translate(Text); }
}  // namespace

TfmMainView::TfmMainView() {
  ShowMessage = [](const std::string& Text) { Platform::ShowError(Text); };
  FUpdateChecker = MakeUpdateChecker();
  BuildActions();

  FTrayIcon = std::make_unique<TTrayIcon>(this);
  FTrayIcon->SetPopupMenu(FMenu.get());
  TrayClickSupported = FTrayIcon->SupportsClickEvent();
  if (TrayClickSupported) FTrayIcon->OnClick = [this] { TrayIconClick(); };
  FTrayIcon->OnPopupOpen = [this] { TrayIconPopupOpen(); };
  FTrayIcon->OnPopupClose = [this] { TrayIconPopupClose(); };
  SetUpTaskbar();
  TTrafficMonitor& Monitor = TrafficMonitor();
  Monitor.OnStateChange = [this] {
    RefreshTrayIcon();
    TaskbarFollowsCollecting();
  };
  // The loop goes on while its failure is on screen: never a modal box here.
  Monitor.OnError = [](const std::string& Message) { TellInNotification(Message); };
  FSubscriptions.push_back(Monitor.SubscribeDatabaseOpened([this] {
    // What was put in the awaited file's place may have been no database.
    TellKeptDamaged();
    ApplySettings();
  }));
  MainViewLink().ApplySettings = [this] { ApplySettings(); };
  MainViewLink().ReleaseHotKeys = [this](bool Released) {
    FHotKeysReleased = Released;
    RegisterHotKeys();
  };
  Monitor.TotalHistoriesWanted = [this] {
    const TfmTaskbar* W = FTaskbarElement ? FTaskbarElement->Widget() : nullptr;
    return W && W->DrawsGraph();
  };
  Monitor.OnQuotaReminder = [](const std::string& Percent) {
    // The reminder window stores the user's choice of the next reminder.
    TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(
        60, FormatText(Tr("Your quota has reached %s. Choose 'Quota' from the pop-up menu for details."), {Percent}));
  };
  FSubscriptions.push_back(Monitor.SubscribeCounted([this](const TTrafficMonitor::TTick&) {
    const TAdapterList& L = AdapterList();
    UpdateTrayGraph(*FTrayIcon, FTrayGraph, L.TotalIn, L.TotalOut, TrayState());
    if (L.DeviceError || !FRoutersTold.empty()) TellRouterFailures();
  }));
  // Open popups are fed the tick's snapshot, also while paused.
  FSubscriptions.push_back(Monitor.SubscribeTick([](const TTrafficMonitor::TTick&) {
    // Asked for only when a view takes it: asking builds it.
    std::shared_ptr<const TTrafficSnapshot> Snapshot;
    const auto Taken = [&Snapshot] {
      if (!Snapshot) Snapshot = TrafficMonitor().Snapshot();
      return Snapshot;
    };
    for (auto* P : OpenTrayClickPopups()) P->Tick(Taken());
    // The graph windows too: a paused chart still scrolls with the clock.
    TAdapterList& L = AdapterList();
    for (int I = 0; I < L.Count(); ++I)
      if (auto* Item = dynamic_cast<TAdapterItemEx*>(&L[I]); Item && Item->Graph())
        Item->Graph()->UpdateData(*Taken());
  }));

  FRead.setInterval(1000);
  FTickRest = std::make_unique<TTickRest>(FRead, [this] { return SecondsShown(); });
  connect(&FRead, &QTimer::timeout, this, [this] { ReadTick(); });

  TMeterixDB& Db = Database();
  TellKeptDamaged();
  // The file's check runs on its own thread: a damaged file is told when
  // it has been dealt with, whenever that is.
  // The repair may be done by whichever thread writes first: what it tells
  // is taken up on this thread.
  Db.OnRepaired = [this] { QMetaObject::invokeMethod(this, [this] { TellRepaired(); }, Qt::QueuedConnection); };
  if (Db.WaitingForWriteAccess()) {
    // The file can be read but not written: counting goes on, and the loop
    // opens the file as soon as it can be written.
    // Said with what mends it, while the file is still as start-up found it.
    const std::string Text =
        UnwritableDatabaseMessage(Db.WaitingFileName(), Db.FallbackReason(), Db.FallbackDiskFull());
    QTimer::singleShot(0, this, [this, Text] { ReportError(Text); });
  } else if (Db.WaitingForRefusedFile()) {
    // The refusal stands until the user mends it: counting goes on, the
    // file is looked at every minute, and what no save could write by the
    // end is said then.
    const std::string Why = Db.FallbackReason();
    QTimer::singleShot(0, this, [this, Why] {
      ReportError(FormatText(Tr("The usage database cannot be used (%s). Counting goes on in memory, the database is "
                                "tried again every minute, and everything counted is saved as soon as it can be used."),
                             {Why}));
    });
  } else if (Db.WaitingForFile()) {
    // Another program holds the file's lock: counting goes on, and the
    // loop opens the file as soon as it is free.
    const std::string Why = Db.FallbackReason();
    QTimer::singleShot(0, this, [this, Why] {
      ReportError(FormatText(Tr("The usage database is in use by another program (%s). Counting goes on, and the "
                                "usage is saved as soon as the database is free."),
                             {Why}));
    });
  } else if (Db.IsFallback()) {
    // Told once, after creation: counting without a file would otherwise
    // lose the whole session in silence.
    const std::string Why = Db.FallbackReason();
    QTimer::singleShot(0, this, [this, Why] {
      ReportError(FormatText(
          Tr("The usage database cannot be used (%s). This session's usage is counted in memory only and will not be "
             "kept."),
          {Why}));
    });
  }
  if (const std::string Why = MultiSync().Failure(); !Why.empty()) {
    // Another instance may still count; this one shows what it saves.
    QTimer::singleShot(0, this, [this, Why] {
      ReportError(FormatText(Tr("This instance cannot take part in counting (%s). It shows what another instance "
                                "counts."),
                             {Why}));
    });
  }
  KnownNetworks().Load();
  // A failed write of the monitor's worker, like the minute's save: the
  // rounds go on, and so does counting.
  Uptime().SetOnError([](TUptimeMonitor&, const std::string& Message) { TellInNotification(Message); });
  TAdapterItemEx::MainActions = {acSpeedTest, acUsageReport, acQuota, acSettings, acConnectionMonitor, acNetstat,
                                  acExit};
  AdapterList().OnGraphChange = [this](TAdapterItem&) { BuildAdapterMenu(); };
  AdapterList().OnListChange = [this] { BuildAdapterMenu(); };
  AdapterList().Load(Db);
  // Stored values that cannot be used are told once, all together, after
  // the step that met them: never from inside the form's creation.
  Settings().OnProblems = [this, Queued = std::make_shared<std::atomic<bool>>(false)] {
    if (Queued->exchange(true)) return;
    QMetaObject::invokeMethod(this, [this, Queued] {
      *Queued = false;
      std::string Text;
      for (const std::string& Problem : Settings().TakeProblems()) Text += (Text.empty() ? "" : "\n\n") + Problem;
      if (!Text.empty()) ReportError(Text);
    }, Qt::QueuedConnection);
  };
  Settings().OnProblems();
  InstallReportDefaults();
  Platform::SetDialogTranslator([](const std::string& Text) { return Language().Translate(Text); });
  // The graph windows stay on top by default; a box or a dialog must not
  // open under them.
  Platform::KeepModalWindowsAboveOwnTopWindows();
  Settings().Load();
  // Dark mode is decided here, once: the tray menu and the taskbar menu
  // exist already but have never been shown, and every window that shows
  // later is made dark as its native window is created.
  FDarkMode = new TDarkMode(this);
  if (Settings().DarkMode) FDarkMode->Enable();
  TLegacyDeskBand().HideLegacyDeskBand();
  BuildLanguageMenu();
  CheckFirstRun();
}

TfmMainView::~TfmMainView() {
  // A check still in flight completes into nothing from here on.
  FUpdateChecker.reset();
  // The widget goes first: it reads the adapter list and the settings.
  FreeTaskbarElement();
  Settings().OnProblems = nullptr;
  Database().OnRepaired = nullptr;
  FRead.stop();
  TTrafficMonitor& Monitor = TrafficMonitor();
  for (int Id : FSubscriptions) Monitor.Unsubscribe(Id);
  Monitor.OnStateChange = nullptr;
  Monitor.OnError = nullptr;
  Monitor.TotalHistoriesWanted = nullptr;
  Monitor.OnQuotaReminder = nullptr;
  MainViewLink() = {};
  FGraphHotKey.reset();
  FUsageHotKey.reset();
  // The windows save their place and state while the database is open.
  AdapterList().OnGraphChange = nullptr;
  AdapterList().OnListChange = nullptr;
  TAdapterList& L = AdapterList();
  for (int I = 0; I < L.Count(); ++I) Platform::RunGuarded([&] { L[I].CloseGraph(); });
  Platform::RunGuarded([] { CloseSingleForms(); });
  TAdapterItemEx::MainActions = {};
  // The traffic counted since the last minute boundary is written now,
  // with a last reading; no box can hold the exit up.
  Monitor.SaveAtExit();
  AdapterList().Clear();
  NotifyHandler().OnShowMessage = nullptr;
  NotifyHandler().OnEmailError = nullptr;
  NotifyHandler().OnShutdown = nullptr;
  NotifyHandler().OnBeep = nullptr;
  FreeUptime();
  FreeKnownNetworks();
}

void TfmMainView::TellKeptDamaged() {
  // Told once, after creation, with the name the old file is kept under.
  const TMeterixDB::TKeptFile Kept = Database().TakeKeptDamaged();
  if (Kept.KeptAs.empty()) return;
  const std::string Text =
      FormatText(Tr("The usage database %s could not be read (%s). It is kept as %s, and a new database was started "
                    "in its place; counting goes on."),
                 {Kept.File, Kept.Why, Kept.KeptAs});
  QTimer::singleShot(0, this, [this, Text] { ReportError(Text); });
}

void TfmMainView::TellRepaired() {
  const TMeterixDB::TRepair Repair = Database().TakeRepair();
  if (Repair.File.empty()) return;
  // The totals shown come from the file now in use.
  TrafficMonitor().ReloadStoredTotals();
  const std::string Text =
      Repair.Failure.empty()
          ? FormatText(Tr("The usage database %s is damaged (%s). It is kept as %s, every row that could still be "
                          "read was carried into a new database in its place, and counting goes on."),
                       {Repair.File, Repair.Findings, Repair.KeptAs})
          : FormatText(Tr("The usage database %s is damaged (%s). Nothing more is written into it, and no new "
                          "database could be made in its place (%s). Counting goes on, but nothing counted is saved."),
                       {Repair.File, Repair.Findings, Repair.Failure});
  ReportError(Text);
}

void TfmMainView::CheckFirstRun() {
  // A stored adapter of any kind was the user's choice: a router or the
  // applications are counted as much as an adapter of this computer.
  // While the file is busy its adapters are not known yet: that is no
  // first run either.
  if (AdapterList().HasStoredRow() || Database().WaitingForFile()) {
    StartMonitoring();
    return;
  }
  TrafficMonitor().SaveNow();
  Settings().Save();
  // After creation has finished: the welcome window asks first, with no
  // tray icon and no timer running; without one the first run goes on as
  // when that window is closed without a choice.
  QTimer::singleShot(0, this, [this] { Platform::RunGuarded([this] { ShowWelcome(); }); });
}

void TfmMainView::ShowWelcome() {
  const TWelcomeMaker& Maker = WelcomeWindowMaker();
  std::unique_ptr<QWidget> Window =
      Maker ? Maker([this] { LanguageMenuClick(Language().CurrentLanguage()); }, !GraphsStandInForTray()) : nullptr;
  if (!Window) {
    RunWelcome();
    return;
  }
  QWidget* Welcome = Window.release();
  Welcome->setAttribute(Qt::WA_DeleteOnClose);
  FWelcome = Welcome;
  connect(Welcome, &QObject::destroyed, this, [this] {
    QTimer::singleShot(0, this, [this] { Platform::RunGuarded([this] { RunWelcome(); }); });
  });
  Welcome->show();
  Welcome->raise();
  Welcome->activateWindow();
}

void TfmMainView::RunWelcome() {
  // What crossed the links while the window waited is booked (an exit in
  // the meantime books it too), but drawn as a quiet second, not as one
  // second that carried the whole wait.
  TAdapterList& Adapters = AdapterList();
  for (int I = 0; I < Adapters.Count(); ++I) Adapters[I].CatchUpQuietly();
  if (Settings().TrackMode == 1) Settings().TrayHover = 6;
  Settings().Save();
  if (Settings().TrackMode == 1) {
    TAdapterList& L = AdapterList();
    for (int I = 0; I < L.Count(); ++I) L[I].SetActive(L[I].Kind == akApplications);
    TrafficMonitor().SaveNow();
  }
  ImportLegacyData();
  StartMonitoring();
}

void TfmMainView::ImportLegacyData() {
  // Without a data folder there is no previous version's file to look for.
  const std::string Folder = OSUtilities().GetDataFolder(CompanyName, ProductName);
  if (Folder.empty()) return;
  TLegacyData Legacy(Database());
  if (Legacy.Import(Folder + "/" + TLegacyData::FileBaseName)) Settings().Load();
}

void TfmMainView::StartMonitoring() {
  FTrayIcon->SetVisible(true);
  // The collecting role may not have come yet (it is asked for on a worker):
  // the services that run only while counting are then switched on by the
  // first tick that counts, whenever the role comes.
  ApplySettings();
  RefreshTrayIcon();
  OpenPinnedGraphs();
  TrafficMonitor().ReadNow();
  HookNotifications();
  FRead.start();
  FStarted = true;
  TellDesktopLimits();
}

void TfmMainView::ApplySettings() {
  // TLS connections (https, mail) trust the private authority the user
  // names and keep to the oldest version allowed, from the next connection
  // on; start-up comes through here too.
  auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>(*Kinlet::TKinletTlsPolicy::Current());
  Policy->ExtraCaFile = Settings().Hidden().TlsCaFile.Get();
  Policy->MinVersion = Kinlet::TKinletTlsPolicy::MinVersionFromSetting(Settings().Hidden().TlsMinVersion);
  Kinlet::TKinletTlsPolicy::Install(std::move(Policy));
  RegisterHotKeys();
  BuildAdapterMenu();
  ApplyTaskbarSettings();
  FTrayIcon->SetCustomPopup(Settings().TrayHover != 0);
  acClickThroughMode->setChecked(Settings().ClickThrough);
  acClickThroughMode->Update();
  TrafficMonitor().ApplySettings();
  RefreshTrayIcon();
  // After the TLS policy above: an automatic check may start here.
  if (FUpdateChecker) FUpdateChecker->ApplySettings();
}

void TfmMainView::ReadTick() {
  TrafficMonitor().Tick();
  FTickRest->AfterTick();
}

int32_t TfmMainView::SecondsShown() const {
  // Anything else on screen (a window, a popup, a menu, a notification, a
  // tooltip) may be fed by every tick.
  const TfmTaskbar* Widget = FTaskbarElement ? FTaskbarElement->Widget() : nullptr;
  const QWidget* Embed = FTrayIcon->EmbedWindow();
  for (const QWidget* W : QApplication::topLevelWidgets())
    if (W->isVisible() && W != Widget && W != Embed) return -1;
  int32_t Seconds = 0;
  if (const int Kind = Settings().GraphIconKind; Kind >= 3 && Kind <= 5) Seconds = FTrayGraph.SecondsKept();
  if (Widget && Widget->isVisible()) Seconds = std::max(Seconds, Widget->SecondsDrawn());
  return Seconds;
}

TTrayIconState TfmMainView::TrayState() const {
  TTrayIconState S;
  const TTrafficMonitor& M = TrafficMonitor();
  S.Paused = M.Paused();
  S.DeviceError = M.DeviceError();
  S.Collecting = M.Collecting();
  return S;
}

void TfmMainView::RefreshTrayIcon() {
  const TTrayIconState State = TrayState();
  Meterix::RefreshTrayIcon(*FTrayIcon, State);
  // A graph shows a new state at once, on the data it showed last.
  const TRateHistory In = FTrayGraph.InData, Out = FTrayGraph.OutData;
  UpdateTrayGraph(*FTrayIcon, FTrayGraph, In, Out, State);
  if (State.DeviceError) TellCollectorFailure();
}

void TfmMainView::TellCollectorFailure() {
  if (FCollectorFailureTold) return;
  std::string Why;
  const TAdapterList& L = AdapterList();
  for (int I = 0; I < L.Count() && Why.empty(); ++I)
    if (const auto* Device = dynamic_cast<const TProcessDevice*>(L[I].Device()); Device && L[I].Active())
      Why = Device->CollectorFailure();
  if (Why.empty()) return;
  FCollectorFailureTold = true;
  // Reached from the tick (its state change): a box would stop counting.
  TellInNotification(FormatText(
      Tr("Traffic per application cannot be counted (%s). Run \"meterix -install\" once as root to allow it."),
      {Why}));
}

void TfmMainView::TellRouterFailures() {
  const TAdapterList& L = AdapterList();
  std::set<std::string> Failed;
  std::string Text;
  for (int I = 0; I < L.Count(); ++I) {
    const TAdapterItem& A = L[I];
    if (!A.Active() || (A.Kind != akSNMPRouter && A.Kind != akUPnPRouter) || !A.IsDeviceFailed()) continue;
    Failed.insert(A.Name);
    if (FRoutersTold.count(A.Name) != 0) continue;
    Text += (Text.empty() ? "" : "\n\n") +
            FormatText(Tr("The router adapter %s is not counting: %s"), {A.GetDisplayName(), A.Device()->LastError()});
  }
  // A router that reads again is told again when it fails again.
  FRoutersTold = std::move(Failed);
  if (Text.empty()) return;
  // One notification per outage, closing itself: boxes that stay would
  // pile up, one for each outage, long after the router answers again.
  QMetaObject::invokeMethod(this, [Text] { TellInNotification(Text); }, Qt::QueuedConnection);
}

void TfmMainView::ReportError(const std::string& Message) {
  if (TrafficMonitor().InTick()) return TellInNotification(Message);
  if (ShowMessage) ShowMessage(Message);
}

void TfmMainView::TellInNotification(const std::string& Text) {
  constexpr int Seconds = 60;
  for (TfmTimedMessage* Open : TfmTimedMessage::OpenWindows())
    if (typeid(*Open) == typeid(TfmTimedMessage)) return Open->AddMessage(Text, Seconds);
  TfmTimedMessage::ShowTimed(Seconds, Text);
}

void TfmMainView::HookNotifications() {
  TNotifyHandler& N = NotifyHandler();
  N.OnShowMessage = [](TNotifyHandler& Sender) { TfmTimedMessage::ShowTimed(60, Sender.GetMessageText()); };
  N.OnEmailError = [](TNotifyHandler&, const std::string& Error) {
    TfmTimedMessage::ShowTimed(60, Tr("Email sending failed") + "\r\n\r\n" + Error);
  };
  N.OnShutdown = [this](TNotifyHandler&) {
    TfmTimedMessage::ShowTimed<TfmTimedMessageShutdown>(
        60, Tr("Warning: Your system will shut down shortly according to the configured settings."),
        [this](TfmTimedMessageShutdown& Window) {
          const bool Cancelled = Window.Cancelled();
          Platform::RunGuarded([this, Cancelled] { ShutdownComputer(Cancelled); });
        });
  };
  N.OnBeep = [] { QApplication::beep(); };
  N.OnShowGraphs = [this](TNotifyHandler&) { ShowAlertGraphs(); };
}

namespace {
// The desktop's items of the active adapters, in list order.
std::vector<TAdapterItemEx*> ActiveGraphItems() {
  std::vector<TAdapterItemEx*> Items;
  TAdapterList& L = AdapterList();
  for (int I = 0; I < L.Count(); ++I)
    if (auto* Item = dynamic_cast<TAdapterItemEx*>(&L[I]); Item && Item->Active()) Items.push_back(Item);
  return Items;
}
}  // namespace

void TfmMainView::ToggleGraphWindows() {
  const auto Items = ActiveGraphItems();
  const bool AnyOpen = AdapterList().AnyGraphShown();
  for (auto* Item : Items) {
    if (AnyOpen && Item->HasGraph()) Item->CloseGraph();
    else if (!AnyOpen) Item->ShowGraph();
  }
}

void TfmMainView::ShowAlertGraphs() {
  for (auto* Item : ActiveGraphItems())
    if (!Item->HasGraph()) Item->ShowGraph();
}

void TfmMainView::OpenPinnedGraphs() {
  for (auto* Item : ActiveGraphItems())
    if (IsGraphPinned(Database(), Item->Name) && !Item->HasGraph()) Item->ShowGraph();
}

void TfmMainView::AdapterMenuClick(const std::string& Name, uint8_t Kind) {
  for (auto* Item : ActiveGraphItems())
    if (Item->Name == Name && Item->Kind == Kind) {
      if (Item->HasGraph()) Item->CloseGraph();
      else Item->ShowGraph();
      return;
    }
}

void TfmMainView::ShutdownComputer(bool Cancelled) {
  const auto Action = Platform::PowerActionFromOption(Settings().NotifyShutdown);
  if (!Action) return;
  // Usage is written before the machine goes down; nothing is forced closed.
  const auto Result =
      Platform::RunPowerAction(*Action, Cancelled, [] { TrafficMonitor().SaveNow(); });
  if (Result == Platform::TPowerActionResult::Accepted && Platform::PowerActionEndsProgram(*Action))
    emit ExitRequested();
}

void TfmMainView::TrayIconClick() {
  if (auto* P = FindTrayClickPopup()) {
    P->close();
    return;
  }
  std::string Caption;
  TDateTime First, Last;
  auto Period = [&](int Kind) {
    Settings().GetPeriod(Kind, Today(), First, Last, Caption);
    return Caption;
  };
  switch (Settings().TrayClick.Get()) {
    case 0:
      ShowTrayClickPopup(0, Tr("Current transfer rate"));
      break;
    case 1:
      ShowTrayClickPopup(1, Tr("Session traffic"));
      break;
    case 2:
      ShowTrayClickPopup(2, Period(0));
      break;
    case 3:
      ShowTrayClickPopup(3, Period(2));
      break;
    case 4:
      ShowTrayClickPopup(4, Period(3));
      break;
    case 5:
      ShowSingleForm(TMainAction::UsageReport);
      break;
    case 6:
      ToggleGraphWindows();
      break;
    case 7:
      acQuota->Execute();
      break;
    case 8:
      ShowSingleForm(TMainAction::Netstat);
      break;
    case 9:
      ShowSingleForm(TMainAction::ConnectionMonitor);
      break;
    case 10:
      if (Settings().TrackMode == 1) ShowTrayClickPopup(5, Tr("Applications"));
      break;
    default:
      break;
  }
}

void TfmMainView::TrayIconPopupOpen() {
  std::string Caption;
  TDateTime First, Last;
  auto Period = [&](int Kind) {
    Settings().GetPeriod(Kind, Today(), First, Last, Caption);
    return Caption;
  };
  switch (Settings().TrayHover.Get()) {
    case 1:
      ShowTrayClickPopup(0, Tr("Current transfer rate"));
      break;
    case 2:
      ShowTrayClickPopup(1, Tr("Current session"));
      break;
    case 3:
      ShowTrayClickPopup(2, Period(0));
      break;
    case 4:
      ShowTrayClickPopup(3, Period(2));
      break;
    case 5:
      ShowTrayClickPopup(4, Period(3));
      break;
    case 6:
      if (Settings().TrackMode == 1) ShowTrayClickPopup(5, Tr("Applications"));
      break;
    default:
      break;
  }
}

void TfmMainView::TrayIconPopupClose() {
  if (auto* P = FindTrayClickPopup()) P->close();
}

void TfmMainView::Exit() {
  if (!CheckPassword()) return;
  emit ExitRequested();
}

}  // namespace Meterix
