#include "shell/main_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/date_format.h"
#include "core/language.h"
#include "core/hot_key_grabber.h"
#include "core/legacy_data.h"
#include "core/meterix_db.h"
#include "core/os_util.h"
#include "core/quota.h"
#include "core/settings.h"
#include "core/text_format.h"
#include "core/version.h"
#include "platform/os/locale_info.h"
#include "platform/ui/action_list.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/gui_dispatcher_qt.h"
#include "shell/pass_prompt.h"
#include "platform/os/power_actions.h"
#include "shell/timed_message.h"
#include "shell/tray_click_popup.h"
#include "shell/tray_icon.h"
#include "traffic/adapter_list.h"
#include "traffic/multi_sync.h"
#include "traffic/custom_ranges.h"
#include "traffic/net_selection.h"
#include "traffic/notify_handler.h"
#include "traffic/uptime.h"

namespace Meterix {

bool TfmMainView::TrayClickSupported = false;

namespace {
std::string Tr(const std::string& Text) { return Language().Translate(Text); }
}  // namespace

TfmMainView::TfmMainView() {
  ShowMessage = [](const std::string& Text) { Platform::ShowError(Text); };
  BuildActions();

  FTrayIcon = std::make_unique<TTrayIcon>(this);
  FTrayIcon->SetPopupMenu(FMenu.get());
  TrayClickSupported = FTrayIcon->SupportsClickEvent();
  if (TrayClickSupported) FTrayIcon->OnClick = [this] { TrayIconClick(); };
  FTrayIcon->OnPopupOpen = [this] { TrayIconPopupOpen(); };
  FTrayIcon->OnPopupClose = [] {
    if (auto* P = FindTrayClickPopup()) P->close();
  };
  FCollecting = MultiSync().Active();

  FRead.setInterval(1000);
  connect(&FRead, &QTimer::timeout, this, [this] { Tick(); });

  TMeterixDB& Db = Database();
  if (Db.IsFallback()) {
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
  KnownNetworks().Load();
  Uptime().Options.IsCollecting = [] { return MultiSync().Active(); };
  Uptime().SetOnError([this](TUptimeMonitor&, const std::string& Message) { ReportError(Message); });
  AdapterList().Load(Db);
  Settings().Load();
  TLegacyDeskBand().HideLegacyDeskBand();
  BuildLanguageMenu();
  CheckFirstRun();
}

TfmMainView::~TfmMainView() {
  FRead.stop();
  FGraphHotKey.reset();
  FUsageHotKey.reset();
  // The traffic counted since the last minute boundary is written now.
  Platform::RunGuarded([] { AdapterList().Save(Database()); });
  AdapterList().Clear();
  NotifyHandler().OnShowMessage = nullptr;
  NotifyHandler().OnEmailError = nullptr;
  NotifyHandler().OnShutdown = nullptr;
  NotifyHandler().OnBeep = nullptr;
  FreeUptime();
  FreeKnownNetworks();
}

void TfmMainView::CheckFirstRun() {
  if (AdapterList().HasKind(akAdapter)) {
    StartMonitoring();
    return;
  }
  AdapterList().UpdateCounters(Database());
  AdapterList().Save(Database());
  Settings().Save();
  // The welcome window does not exist yet: the first run goes on as when
  // that window is closed without a choice, after creation has finished.
  QTimer::singleShot(0, this, [this] { Platform::RunGuarded([this] { RunWelcome(); }); });
}

void TfmMainView::RunWelcome() {
  if (Settings().TrackMode == 1) Settings().TrayHover = 6;
  Settings().Save();
  if (Settings().TrackMode == 1) {
    TAdapterList& L = AdapterList();
    for (int I = 0; I < L.Count(); ++I) L[I].SetActive(L[I].Kind == akApplications);
    L.Save(Database());
  }
  ImportLegacyData();
  StartMonitoring();
}

void TfmMainView::ImportLegacyData() {
  TLegacyData Legacy(Database());
  const std::string OldFile =
      OSUtilities().GetDataFolder(CompanyName, ProductName) + "/" + TLegacyData::FileBaseName;
  if (Legacy.Import(OldFile)) Settings().Load();
}

void TfmMainView::StartMonitoring() {
  FTrayIcon->SetVisible(true);
  ApplySettings();
  RefreshTrayIcon();
  AdapterList().UpdateCounters(Database());
  HookNotifications();
  FRead.start();
  FStarted = true;
}

void TfmMainView::ApplySettings() {
  RegisterHotKeys();
  BuildAdapterMenu();
  Database().ResetHourStatus();
  FTrayIcon->SetCustomPopup(Settings().TrayHover != 0);
  FLogFailedFor.clear();  // a corrected traffic-log option is tried again
  LoadCustomIPRanges();
  Uptime().SetEnabled(Settings().EnableUptime && IsMonitoringActive());
  NotifyHandler().Restart();
  RefreshTrayIcon();
}

TTrayIconState TfmMainView::TrayState() const {
  TTrayIconState S;
  S.Paused = FPaused;
  S.DeviceError = FDeviceError;
  S.Collecting = FCollecting;
  return S;
}

void TfmMainView::RefreshTrayIcon() { Meterix::RefreshTrayIcon(*FTrayIcon, TrayState()); }

bool TfmMainView::IsMonitoringActive() const { return Meterix::IsMonitoringActive(MultiSync().Active()); }

void TfmMainView::ReportError(const std::string& Message) {
  if (ShowMessage) ShowMessage(Message);
}

void TfmMainView::Tick() {
  if (FInTick) return;
  FInTick = true;
  struct TLeave {
    bool& Flag;
    ~TLeave() { Flag = false; }
  } Leave{FInTick};
  try {
    ++FTicks;
    TAdapterList& L = AdapterList();
    if (IsMonitoringActive()) {
      ResumeMonitoring();
      L.UpdateCounters(Database());
      NotifyHandler().Check(static_cast<uint32_t>(L.TotalIn.GetSample(0)),
                            static_cast<uint32_t>(L.TotalOut.GetSample(0)));
      const int32_t Period = Settings().Hidden().GraphDataPeriod;
      if (Period > 0 && FTicks % static_cast<uint32_t>(Period) == 0) WriteTrafficLog();
      if (FTicks % 60 == 0) {
        L.Save(Database());
        CheckQuotaReminder();
      }
      UpdateTrayGraph(*FTrayIcon, FTrayGraph, L.TotalIn, L.TotalOut);
    } else {
      PauseMonitoring();
    }
    const bool Collecting = MultiSync().Active();
    if (FDeviceError != L.DeviceError || FCollecting != Collecting) {
      FDeviceError = L.DeviceError;
      FCollecting = Collecting;
      RefreshTrayIcon();
    }
    // Open popups keep repainting, also while paused (graph windows and the
    // taskbar widget will join them here).
    for (auto* P : OpenTrayClickPopups()) P->Tick();
  } catch (const std::exception& E) {
    ReportError(E.what());
  }
}

void TfmMainView::PauseMonitoring() {
  if (FPaused) return;
  FPaused = true;
  RefreshTrayIcon();
  Uptime().SetEnabled(false);
  TAdapterList& L = AdapterList();
  for (int I = 0; I < L.Count(); ++I)
    if (L[I].Active()) L[I].Reset();
}

void TfmMainView::ResumeMonitoring() {
  if (!FPaused) return;
  FPaused = false;
  RefreshTrayIcon();
  Uptime().SetEnabled(Settings().EnableUptime);
}

namespace {

uint64_t SumNewest(const TRateHistory& H, int32_t N) {
  uint64_t Sum = 0;
  const int32_t Count = std::min(N, H.Count);
  for (int32_t I = 0; I < Count; ++I) Sum += H.GetSample(I);
  return Sum;
}

}  // namespace

void TfmMainView::WriteTrafficLog() {
  const std::string Option = Settings().Hidden().GraphDataFile;
  if (Option.empty()) return;
  const std::string Path = OSUtilities().ExpandEnvironment(Option);
  const int32_t Period = Settings().Hidden().GraphDataPeriod;
  if (Period <= 0 || Path == FLogFailedFor) return;
  const TAdapterList& L = AdapterList();
  const TDateTime Current = Now();
  const TTimeParts T = DecodeTime(Current);
  const std::string Sep = Platform::ListSeparator();
  const std::string Line = FormatShortDate(Current) + Sep + Platform::FormatLocaleTime(T.Hour, T.Minute, T.Second, true) +
                           Sep + std::to_string(SumNewest(L.TotalIn, Period)) + Sep +
                           std::to_string(SumNewest(L.TotalOut, Period)) + "\r\n";
  // Appended to a regular file only, never through a link; a failure is
  // reported once and the log stays off until the option changes.
  const int Fd = open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat St;
  bool Ok = Fd >= 0 && fstat(Fd, &St) == 0 && S_ISREG(St.st_mode);
  int Error = Ok ? 0 : (Fd < 0 ? errno : EINVAL);
  if (Ok) {
    const ssize_t N = write(Fd, Line.data(), Line.size());
    Ok = N == static_cast<ssize_t>(Line.size());
    if (!Ok) Error = N < 0 ? errno : EIO;
  }
  if (Fd >= 0) close(Fd);
  if (!Ok) {
    FLogFailedFor = Path;
    ReportError(FormatText(Tr("The traffic log %s cannot be written: %s"), {Path, std::string(std::strerror(Error))}));
  }
}

void TfmMainView::CheckQuotaReminder() {
  if (!Settings().QuotaNotifyEnabled || Now() <= Settings().QuotaNextNotify) return;
  std::string Percent;
  if (!Quota().Check(Percent)) return;
  // The reminder window stores the user's choice of the next reminder.
  TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(
      60, FormatText(Tr("Your quota has reached %s. Choose 'Quota' from the pop-up menu for details."), {Percent}));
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
  // The graph windows are not built yet: the show-graphs action has nothing
  // to open.
}

void TfmMainView::ShutdownComputer(bool Cancelled) {
  const auto Action = Platform::PowerActionFromOption(Settings().NotifyShutdown);
  if (!Action) return;
  // Usage is written before the machine goes down; nothing is forced closed.
  const auto Result =
      Platform::RunPowerAction(*Action, Cancelled, [] { AdapterList().Save(Database()); });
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
    case 10:
      if (Settings().TrackMode == 1) ShowTrayClickPopup(5, Tr("Applications"));
      break;
    default:
      // 5 to 9 open windows that are not built yet (usage report, graph
      // windows, quota, netstat, connection monitor).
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

void TfmMainView::Exit() {
  if (!CheckPassword()) return;
  emit ExitRequested();
}

}  // namespace Meterix
