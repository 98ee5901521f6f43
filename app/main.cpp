// The meterix program: start-up, the driver switches, the hidden main form
// and the message loop.  Usage is saved when the main form goes: on exit,
// on SIGTERM, SIGINT or SIGHUP, at the end of the desktop session, and when
// the display connection breaks.
//
// The main form is made from inside the running loop.  Anything it shows
// while it is made (or the error box when making it fails) then runs in a
// nested loop that a quit ends as well; a quit asked for before the loop
// runs would be lost, and SIGTERM would do nothing while such a box is up.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/system/command_line.h"
#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "core/storage/meterix_db.h"
#include "core/system/version.h"
#include "transfer/email_sender.h"
#include "platform/os/background_mode.h"
#include "platform/os/heap_reuse.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/display_reachable.h"
#include "platform/ui/event_loop_choice.h"
#include "platform/ui/palette_colors.h"
#include "shell/desktop_theme_qt.h"
#include "shell/display_metrics_qt.h"
#include "shell/gui_dispatcher_qt.h"
#include "platform/ui/run_guarded.h"
#include "shell/platform_hot_key_grabber.h"
#include "shell/adapter_list_ex.h"
#include "shell/main_view.h"
#include "shell/program_options.h"
#include "traffic/platform_process_collector.h"
#include "traffic/process_device.h"
#include "traffic/adapter_list.h"
#include "traffic/multi_sync.h"
#include "traffic/traffic_monitor.h"
#include "services/auto_speed_test.h"
#include "services/services.h"
#include "services/snmp_device.h"
#include "services/upnp_device.h"
#include "services/upnp_discovery.h"
#include "windows/register_windows.h"

namespace {

int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char C = 1;
  // Only async-signal-safe work here: wake the event loop.
  [[maybe_unused]] ssize_t N = write(SignalPipe[1], &C, 1);
}

}  // namespace

int main(int Argc, char** Argv) {
  using namespace Meterix;
  // Before any thread: the bounds hold for every thread's heap.
  Platform::KeepFreedHeapForReuse();
  SetCommandLine(Argc, Argv);
  // The desktop's list, whose items own graph windows, before anything
  // asks for the list.
  InstallDesktopAdapterList();
  Language();
  std::string Message;
  int ExitCode = 0;
  if (!ProcessCommandLine(Message, ExitCode)) {
    std::fprintf(ExitCode == 0 ? stdout : stderr, "%s\n", Message.c_str());
    return ExitCode;
  }
  // A wrong word, and a missing display, are told in words before the
  // toolkit starts: it would end the process with an abort without one.
  const std::vector<std::string> Arguments(Argv + 1, Argv + Argc);
  if (!CheckArgumentsLeft(WithoutToolkitOptions(Arguments), Message)) {
    std::fprintf(stderr, "%s\n", Message.c_str());
    return 2;
  }
  if (std::string Tried; !Platform::DisplayReachable(Arguments, Tried)) {
    std::fprintf(stderr, "meterix: %s\n",
                 FormatText(Language().Translate("No display can be opened (%s): Meterix needs a desktop session."),
                            {Tried.empty() ? std::string("DISPLAY, WAYLAND_DISPLAY") : Tried})
                     .c_str());
    return 1;
  }
  TPlatformProcessCollector::Register();
  RegisterProcessDevice();
  RegisterSnmpDevice();
  RegisterUPnPDevice();

  Platform::TEventLoopChoice EventLoop;
  QApplication App(Argc, Argv);
  EventLoop.Made();
  // Qt has taken its own options out of the list: what is left must be ours.
  if (!CheckArgumentsLeft(std::vector<std::string>(Argv + 1, Argv + Argc), Message)) {
    std::fprintf(stderr, "%s\n", Message.c_str());
    return 2;
  }
  App.setApplicationName(ProductName);
  App.setQuitOnLastWindowClosed(false);
  TQtGuiDispatcher Dispatcher;
  // Colours named by their palette role resolve against the desktop's theme.
  Platform::InstallPaletteColorResolver();
  TQtDisplayMetrics Metrics;
  // The desktop's colour scheme (portal, palette) for IsDarkTheme, read
  // before the main form decides on dark mode.
  TDesktopThemeQt DesktopTheme;
  InstallHotKeyGrabberFactory();
  Platform::SetApplicationErrorHandler([](const std::string& Text) { Platform::ShowError(Text); });

  if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction Action {};
    Action.sa_handler = OnSignal;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGTERM, &Action, nullptr);
    sigaction(SIGINT, &Action, nullptr);
    // The session's terminal or connection went: like a log-out.
    sigaction(SIGHUP, &Action, nullptr);
  }

  QSocketNotifier SignalNotifier(SignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&SignalNotifier, &QSocketNotifier::activated, &App, [&App] {
    char Buf[16];
    while (read(SignalPipe[0], Buf, sizeof Buf) > 0) {
    }
    App.quit();
  });

  // The windows' openers, before the main form decides which of its menu
  // items to show.
  RegisterWindows();
  std::unique_ptr<TfmMainView> View;
  QTimer::singleShot(0, &App, [&App, &View] {
    const bool Auto = FindCmdLineSwitch("auto");
    if (Auto) Platform::EnterBackgroundMode();
    Platform::RunGuarded([&View] { View = std::make_unique<TfmMainView>(); });
    if (Auto) Platform::LeaveBackgroundMode();
    if (!View) {
      App.exit(1);
      return;
    }
    QObject::connect(View.get(), &TfmMainView::ExitRequested, &App, &QApplication::quit);
    // The network services join here, once the database, the settings and
    // the monitor they subscribe to exist.
    Platform::RunGuarded([] { StartServices(); });
  });
  // The session ends: write what was counted, the program may not get
  // another chance.
  QObject::connect(&App, &QGuiApplication::commitDataRequest, &App, [](QSessionManager&) {
    Platform::RunGuarded([] { TrafficMonitor().SaveNow(); });
  });

  const int Rc = App.exec();
  // A running speed test is stopped and its finish awaited (at most three
  // seconds: a stop wakes its transfer at once), so a complete result is
  // stored before the usage is saved.
  StopAutoSpeedTestAtExit([](int Ms) {
    QEventLoop Wait;
    QTimer::singleShot(Ms, &Wait, [] {});
    Wait.processEvents(QEventLoop::WaitForMoreEvents);
  });
  // The services may hold the monitor, the main form's windows and the
  // database: they go first.
  StopServices();
  // E-mails still on their way get a few seconds; their reports are not
  // shown any more, and the GUI queue they would use goes with this frame.
  EmailSender().Shutdown();
  View.reset();
  FreeTrafficMonitor();
  FreeAdapterList();
  // After the adapters: their UPnP devices read its table until they stop.
  FreeUPnPDiscovery();
  FreeMultiSync();
  FreeDatabase();
  return Rc;
}
