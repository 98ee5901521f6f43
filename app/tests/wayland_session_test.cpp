// The whole program on a Wayland desktop: weston on its headless back end,
// once with the program as an X client of XWayland and three times on Qt's
// own wayland platform: with and without a notification-area host on the
// session bus, and without one while no adapter is active.  Every time the
// program counts a real adapter to the byte (nothing when it is not
// active), says once what the desktop leaves out, and ends on SIGTERM;
// without a host it opens a graph window instead of ending or waiting for
// a tray, the first adapter's when none is active.
// The windows are seen in weston's own screenshots, and under XWayland by
// the X tools as well.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/desktop_launch.h"
#include "core/storage/meterix_db.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
#include "tests/support/weston_session.h"
#include "tests/support/x11_tools.h"
#include "tests/support/netns_lab.h"

// The test programs' own list (tests/support/sanitizer_options.cpp).
extern "C" const char* __lsan_default_suppressions();

namespace Meterix {
namespace {

using Testing::TVethLab;

// The graph window's chart is painted in this colour (the BackColor option,
// no gradient): nothing else on weston's desktop has it.
constexpr int GraphColour = 0xFF00FF;
const char WaylandNote[] = "This is a Wayland session:";
const char NoTrayNote[] = "The desktop has no notification area";

size_t Occurrences(const std::string& Text, const std::string& Part) {
  size_t N = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++N;
  return N;
}

long Lines(const std::string& File) {
  const std::string Text = Testing::FileExists(File) ? Testing::ReadFile(File) : "";
  return static_cast<long>(std::count(Text.begin(), Text.end(), '\n'));
}

bool WaitFor(const std::function<bool()>& Done) {
  return Testing::WaitFor(Done, std::chrono::seconds(30), std::chrono::milliseconds(100));
}

// Pixels of the graph's colour in a screenshot.
long GraphPixels(const std::string& Png) {
  QImage Image;
  if (Png.empty() || !Image.load(QString::fromStdString(Png))) return -1;
  long N = 0;
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X)
      if ((Image.pixel(X, Y) & 0xFFFFFF) == QRgb(GraphColour)) ++N;
  return N;
}

// The exit status, or -1 when the program still runs after TimeoutMs.
int FinishWithin(pid_t Pid, int TimeoutMs) {
  int Status = -1;
  const bool Ended = Testing::WaitFor([&] { return waitpid(Pid, &Status, WNOHANG) == Pid; },
                                      std::chrono::milliseconds(TimeoutMs), std::chrono::milliseconds(20));
  return Ended ? Status : -1;
}

struct TCase {
  const char* Name;
  bool XWayland;     // the program as an X client of XWayland, else on Qt's wayland platform
  bool TrayHost;     // a StatusNotifierItem host on the session bus
  bool Active = true;  // the adapter counted; else no adapter is, and nothing is counted
};

class WaylandSession : public Testing::TempDataFolderTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(WaylandSession, CountsSaysOnceWhatIsLeftOutAndKeepsAWayToItsWindows) {
  METERIX_REQUIRE_NETNS();
  const TCase& C = GetParam();
  if (const std::string Tool =
          Testing::MissingProgram({"/usr/bin/weston", "/usr/bin/weston-screenshooter", "/usr/bin/Xwayland",
                                   "/usr/bin/dbus-daemon", "/usr/bin/xdotool", "/usr/bin/xprop"});
      !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";

  // The adapter is counted from a network namespace; its graph window was
  // docked at the top of the screen in an X session, and is painted in a
  // colour of its own.
  const std::string DbFile = DataFolder.File("Meterix.db3"), TrafficLog = DataFolder.File("traffic.log"),
                    ErrorLog = DataFolder.File("stderr.log"), Items = DataFolder.File("tray-items");
  { auto Db = TMeterixDB::Open(DbFile); }
  Testing::Sqlite3(DbFile, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE, GRAPH_DOCK) VALUES ('mtx0', 0, 'mtx0', " +
                               std::to_string(C.Active) + ", 1); "
                           "INSERT INTO CONFIG VALUES ('GraphDataFile', '" + TrafficLog + "'); "
                           "INSERT INTO CONFIG VALUES ('EnableGradient', 0); "
                           "INSERT INTO CONFIG VALUES ('BackColor', " + std::to_string(GraphColour) + ");");

  Testing::TWestonSession Desktop(C.XWayland);
  ASSERT_TRUE(Desktop.Up());
  // A session bus of the test's own, with the host on it when the case has
  // one.  It starts no services: the machine's desktop portal is no part of
  // this.
  Testing::TSessionBus Bus;
  ASSERT_TRUE(Bus.Start(DataFolder.Path()));
  Testing::TPeerProcess Host;
  if (C.TrayHost) {
    ASSERT_TRUE(Host.Start({.Args = {"/usr/bin/python3", "-u",
                                     METERIX_SOURCE_DIR "/tests/support/status_notifier_host.py", "--items", Items},
                            .ReadyPattern = "ready",
                            .Environment = {Bus.Variable()}}));
  }

  std::vector<std::string> Extra = Desktop.ClientEnvironment();
  Extra.push_back(Bus.Variable());
  Extra.push_back("QT_QPA_PLATFORM=" + std::string(C.XWayland ? "xcb" : "wayland"));
  Extra.push_back("XDG_CONFIG_HOME=" + DataFolder.File("config"));
  Extra.push_back("LANG=en_US.UTF-8");
  // The program is built with the sanitizers as well: leaks inside the
  // desktop's libraries (Qt's, its D-Bus module, the Wayland client library) are not
  // ours, leaks in our code still fail the exit status checked below.
  const std::string Suppressions = DataFolder.File("lsan.supp");
  Testing::WriteFile(Suppressions,
                     std::string(__lsan_default_suppressions()) + "leak:libwayland-client.so\nleak:libQt6DBus.so\n");
  Extra.push_back("LSAN_OPTIONS=suppressions=" + Suppressions);
  if (!C.XWayland) std::erase_if(Extra, [](const std::string& E) { return E.starts_with("DISPLAY="); });

  TVethLab Lab;
  constexpr uint16_t Port = 40431;
  const int Receiver = Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, Port);
  const int Sender = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port);
  const pid_t Pid = Testing::StartProgram(Lab.A, METERIX_PROGRAM, Testing::ProgramEnvironment(Extra), ErrorLog);
  ASSERT_GT(Pid, 0);
  struct TKill {
    pid_t Pid;
    ~TKill() {
      if (Pid > 0 && kill(Pid, SIGKILL) == 0) waitpid(Pid, nullptr, 0);
    }
  } Kill{Pid};
  auto Stderr = [&] { return Testing::FileExists(ErrorLog) ? Testing::ReadFile(ErrorLog) : std::string(); };

  if (C.Active) {
    ASSERT_TRUE(WaitFor([&] { return Lines(TrafficLog) >= 1; })) << "the program does not count; it said:\n"
                                                                 << Stderr();
  }
  EXPECT_TRUE(WaitFor([&] { return Stderr().find(WaylandNote) != std::string::npos; }))
      << "the program did not say what a Wayland desktop leaves out; it said:\n" << Stderr();
  if (C.TrayHost) {
    EXPECT_TRUE(WaitFor([&] { return Lines(Items) >= 1; })) << "the icon never reached the host";
  }

  // Known traffic while it runs, and a few seconds of ticks after the note:
  // a note said every tick would show by then.
  const std::string Bytes(900, 'w');
  for (int I = 0; I < 40; ++I) ASSERT_EQ(send(Sender, Bytes.data(), Bytes.size(), 0), ssize_t(Bytes.size()));
  if (C.Active) {
    const long Seen = Lines(TrafficLog);
    ASSERT_TRUE(WaitFor([&] { return Lines(TrafficLog) >= Seen + 3; })) << "counting stopped; it said:\n" << Stderr();
  }
  const std::string Said = Stderr();
  EXPECT_EQ(Occurrences(Said, WaylandNote), 1u) << Said;
  EXPECT_EQ(Occurrences(Said, NoTrayNote), C.TrayHost ? 0u : 1u) << Said;
  // Qt's own tray exists on X only: asked on the wayland platform it
  // complains of a signal that platform lacks.  And the menu's types are
  // known to D-Bus, so every signal of it is exported.
  for (const char* Complaint : {"No such signal", "Skipped method", "Marshalling failed"})
    EXPECT_EQ(Said.find(Complaint), std::string::npos) << Said;

  // Without a tray the graph window is the way in; with one, the program
  // opens nothing by itself.
  if (!C.TrayHost) {
    EXPECT_TRUE(WaitFor([&] { return GraphPixels(Desktop.Screenshot()) > 5000; }))
        << "no graph window on weston's screen";
  } else {
    EXPECT_EQ(GraphPixels(Desktop.Screenshot()), 0) << "a graph window opened although the icon has a host";
  }
  if (C.XWayland) {
    // The stored dock is not taken up: the window floats as an ordinary one
    // and reserves no screen edge.
    setenv("DISPLAY", Desktop.XDisplay().c_str(), 1);
    std::string Graph;
    EXPECT_TRUE(WaitFor([&] { return !(Graph = Testing::FindVisibleWindow("^mtx0$")).empty(); }));
    if (!Graph.empty()) {
      const std::string Props =
          Testing::ToolOutput({"/usr/bin/xprop", "-id", Graph, "_NET_WM_WINDOW_TYPE", "_NET_WM_STRUT_PARTIAL"});
      EXPECT_EQ(Props.find("_NET_WM_WINDOW_TYPE_DOCK"), std::string::npos) << Props;
      EXPECT_EQ(Props.find("_NET_WM_STRUT_PARTIAL(CARDINAL)"), std::string::npos) << Props;
    }
    unsetenv("DISPLAY");
  }

  ASSERT_EQ(kill(Pid, SIGTERM), 0);
  const int Status = FinishWithin(Pid, 20000);
  ASSERT_NE(Status, -1) << "SIGTERM did not end the program; it said:\n" << Stderr();
  Kill.Pid = 0;
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status << "; it said:\n" << Stderr();
  const Testing::TProcNetDev Kernel = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
  // An adapter that is not active counts nothing.
  EXPECT_EQ(Testing::Sqlite3(DbFile, "SELECT COALESCE(SUM(DATA_OUT), 0) || ' ' || COALESCE(SUM(DATA_IN), 0) FROM USAGE "
                                     "JOIN ADAPTER A ON A.ID = ADAPTER_ID WHERE A.NAME = 'mtx0'"),
            C.Active ? std::to_string(Kernel.TxBytes) + " " + std::to_string(Kernel.RxBytes) + "\n" : "0 0\n");
  EXPECT_GT(Kernel.TxBytes, 40u * 900);
  EXPECT_EQ(Testing::Sqlite3(DbFile, "SELECT GRAPH_DOCK FROM ADAPTER WHERE NAME = 'mtx0'"), "1\n")
      << "the dock of the X session was forgotten";
  ::close(Sender);
  ::close(Receiver);
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandSession,
                         ::testing::Values(TCase{"XWayland", true, false}, TCase{"WaylandWithoutTray", false, false},
                                           TCase{"WaylandWithTray", false, true},
                                           TCase{"WaylandWithoutTrayOrActiveAdapter", false, false, false}),
                         [](const ::testing::TestParamInfo<TCase>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace Meterix
