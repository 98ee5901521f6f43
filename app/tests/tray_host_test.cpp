// The notification-area icon and the StatusNotifierItem watcher, with a
// watcher and host of our own (tests/support/status_notifier_host.py) on a
// session bus of the test's own, the program counting a real adapter.
//
// On an X server with no tray at all the graph window stands in for the
// icon, and so it does on a desktop whose panel has no tray.  A watcher
// that comes after the program gets the icon: it registers, hands over
// pictures that follow the traffic, answers a click and offers its menu,
// whose Exit ends the program with every byte saved; a second watcher after
// the first one left gets the icon too.  Beside an XEmbed tray the icon is shown once, and falls back
// to the tray when the watcher goes.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/desktop_launch.h"
#include "core/storage/meterix_db.h"
#include "tests/support/desktop_program.h"
#include "tests/support/peer_process.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11_tools.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/netns_lab.h"

// The test programs' own list (tests/support/sanitizer_options.cpp).
extern "C" const char* __lsan_default_suppressions();

namespace Meterix {
namespace {

using Testing::TVethLab;

const std::string HostScript = METERIX_SOURCE_DIR "/tests/support/status_notifier_host.py";
const std::string CallScript = METERIX_SOURCE_DIR "/tests/support/status_notifier_call.py";

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Result;
  std::istringstream S(Text);
  for (std::string Line; std::getline(S, Line);) Result.push_back(Line);
  return Result;
}

std::vector<std::string> FileLines(const std::string& File) {
  return Testing::FileExists(File) ? Lines(Testing::ReadFile(File)) : std::vector<std::string>();
}

bool WaitFor(const std::function<bool()>& Done) {
  return Testing::WaitFor(Done, Testing::DefaultWaitLimit, std::chrono::milliseconds(100));
}

class TrayHost : public Testing::TempDataFolderTest {
 protected:
  // The program on Display, counting mtx0 of the lab, with the traffic
  // graph for its icon (GraphIconKind 3) and a click on it showing the
  // graph windows (TrayClick 6).  Ended with the test.
  pid_t Start(const std::string& Display, const std::string& Scale = "1") {
    Lab = std::make_unique<TVethLab>();
    Receiver = Testing::OpenUdpReceiver(Lab->B, TVethLab::AddrB, Port);
    Sender = Testing::OpenUdpSender(Lab->A, TVethLab::AddrB, Port);
    { auto Db = TMeterixDB::Open(DbFile); }
    Testing::Sqlite3(DbFile, "INSERT OR IGNORE INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1); "
                             "INSERT OR REPLACE INTO CONFIG VALUES ('GraphDataFile', '" + TrafficLog + "'); "
                             "INSERT OR REPLACE INTO CONFIG VALUES ('GraphIconKind', '3'); "
                             "INSERT OR REPLACE INTO CONFIG VALUES ('TrayClick', '6');");
    // Leaks inside Qt's D-Bus module are not ours; leaks in our code still
    // fail the exit status the tests check.
    const std::string Suppressions = DataFolder.File("lsan.supp");
    Testing::WriteFile(Suppressions, std::string(__lsan_default_suppressions()) + "leak:libQt6DBus.so\n");
    Pid = Testing::StartProgram(
        Lab->A, METERIX_PROGRAM,
        Testing::ProgramEnvironment({"DISPLAY=" + Display, Bus.Variable(), "QT_QPA_PLATFORM=xcb",
                                     "QT_SCALE_FACTOR=" + Scale, "XDG_CONFIG_HOME=" + DataFolder.File("config"),
                                     "LANG=en_US.UTF-8", "LSAN_OPTIONS=suppressions=" + Suppressions}),
        ErrorLog);
    return Pid;
  }
  void TearDown() override {
    if (Pid > 0 && kill(Pid, SIGKILL) == 0) waitpid(Pid, nullptr, 0);
    if (Sender >= 0) ::close(Sender);
    if (Receiver >= 0) ::close(Receiver);
  }
  // The exit status once the program ended, -1 when it did not.
  int WaitForEnd() {
    int Status = -1;
    if (!Testing::WaitFor([&] { return waitpid(Pid, &Status, WNOHANG) == Pid; }, Testing::DefaultWaitLimit))
      return -1;
    Pid = 0;
    return Status;
  }
  std::string Stderr() const { return Testing::FileExists(ErrorLog) ? Testing::ReadFile(ErrorLog) : std::string(); }
  size_t Ticks() const { return FileLines(TrafficLog).size(); }

  // What a host asks of the item (status_notifier_call.py): the output,
  // and a test failure when the call failed.
  std::string HostCall(const std::vector<std::string>& Args) {
    Testing::TPeerProcess Call;
    std::vector<std::string> Command = {"/usr/bin/python3", "-u", CallScript};
    Command.insert(Command.end(), Args.begin(), Args.end());
    if (!Call.Start({.Args = Command, .RunsToCompletion = true, .Environment = {Bus.Variable()}})) return {};
    const int Status = Call.Wait(30000);
    EXPECT_EQ(Status, 0) << Call.Log();
    return Call.Log();
  }
  bool StartHost(Testing::TPeerProcess& Host, const std::string& Items, const std::string& Icons) {
    return Host.Start({.Args = {"/usr/bin/python3", "-u", HostScript, "--items", Items, "--icons", Icons},
                       .ReadyPattern = "ready",
                       .Environment = {Bus.Variable()}});
  }

  const std::string DbFile = DataFolder.File("Meterix.db3"), TrafficLog = DataFolder.File("traffic.log"),
                    ErrorLog = DataFolder.File("stderr.log");
  Testing::TSessionBus Bus;
  static constexpr uint16_t Port = 40437;
  std::unique_ptr<TVethLab> Lab;
  int Receiver = -1, Sender = -1;
  pid_t Pid = 0;
};

TEST_F(TrayHost, AWatcherAfterTheProgramGetsTheIconItsPicturesItsClickAndItsMenu) {
  METERIX_REQUIRE_NETNS();
  if (const std::string Tool = Testing::MissingProgram(
          {"/usr/bin/Xvfb", "/usr/bin/dbus-daemon", "/usr/bin/python3", "/usr/bin/xdotool"});
      !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  Testing::TXvfbServer Xvfb;
  ASSERT_TRUE(Xvfb.Up());
  ASSERT_TRUE(Bus.Start(DataFolder.Path()));
  ASSERT_GT(Start(Xvfb.Display()), 0);

  // Counting, and its icon made, before any watcher exists.
  ASSERT_TRUE(WaitFor([&] { return Ticks() >= 2; })) << "the program does not count; it said:\n" << Stderr();

  const std::string Items = DataFolder.File("items"), Icons = DataFolder.File("icons");
  {
    Testing::TPeerProcess Host;
    ASSERT_TRUE(StartHost(Host, Items, Icons));
    ASSERT_TRUE(WaitFor([&] { return FileLines(Items).size() == 1; }))
        << "the icon never registered with a watcher that came after it; it said:\n" << Stderr();
    ASSERT_TRUE(WaitFor([&] { return !FileLines(Icons).empty(); })) << "the host could not read the icon";
    const std::string Idle = FileLines(Icons).front();
    EXPECT_TRUE(std::regex_match(Idle, std::regex("[1-9][0-9]*x[1-9][0-9]* [0-9a-f]{40}"))) << Idle;

    // Traffic changes the picture: the host hears NewIcon and reads another.
    const std::string Bytes(1400, 't');
    EXPECT_TRUE(Testing::WaitFor(
        [&] {
          for (int I = 0; I < 20; ++I) ::send(Sender, Bytes.data(), Bytes.size(), 0);
          const std::vector<std::string> Seen = FileLines(Icons);
          return std::any_of(Seen.begin(), Seen.end(), [&](const std::string& L) { return L != Idle; });
        },
        Testing::DefaultWaitLimit, std::chrono::milliseconds(50)))
        << "the picture stayed as it was under traffic:\n" << Testing::ReadFile(Icons);

    // A left click does what the click option says: the graph windows
    // open, or close when open.  With no tray at the start the graph
    // window stood in for the icon and is open.
    setenv("DISPLAY", Xvfb.Display().c_str(), 1);
    const std::string Item = FileLines(Items).front();
    ASSERT_TRUE(WaitFor([] { return !Testing::FindVisibleWindow("^mtx0$").empty(); }))
        << "no graph window stood in for the icon; it said:\n" << Stderr();
    HostCall({Item, "activate"});
    EXPECT_TRUE(WaitFor([] { return Testing::FindVisibleWindow("^mtx0$").empty(); }))
        << "Activate did not reach the program; it said:\n" << Stderr();
    HostCall({Item, "activate"});
    EXPECT_TRUE(WaitFor([] { return !Testing::FindVisibleWindow("^mtx0$").empty(); }))
        << "the second Activate did not reach the program; it said:\n" << Stderr();
    unsetenv("DISPLAY");

    // The menu as the host gets it: the adapter's entry, the separators and
    // the product's submenu with its own entries, Exit last.
    const std::string Menu = HostCall({Item, "menu"});
    const std::vector<std::string> Entries = Lines(Menu);
    auto Has = [&](const char* Pattern) {
      return std::any_of(Entries.begin(), Entries.end(),
                         [&](const std::string& L) { return std::regex_match(L, std::regex(Pattern)); });
    };
    EXPECT_TRUE(Has("1 [0-9]+ standard mtx0")) << Menu;
    EXPECT_TRUE(Has("1 [0-9]+ separator ")) << Menu;
    EXPECT_TRUE(Has("2 [0-9]+ standard .+")) << "no submenu entry:\n" << Menu;
    ASSERT_FALSE(Entries.empty());
    EXPECT_TRUE(std::regex_match(Entries.back(), std::regex("1 [0-9]+ standard E_?x_?i_?t"))) << Menu;
  }

  // The panel restarts: the next watcher gets the icon as well.
  const std::string Items2 = DataFolder.File("items2"), Icons2 = DataFolder.File("icons2");
  Testing::TPeerProcess Host;
  ASSERT_TRUE(StartHost(Host, Items2, Icons2));
  ASSERT_TRUE(WaitFor([&] { return FileLines(Items2).size() == 1; }))
      << "the icon did not register with the second watcher; it said:\n" << Stderr();

  // Exit from the host's menu ends the program, which saves every byte.
  HostCall({FileLines(Items2).front(), "click", "Exit"});
  const int Status = WaitForEnd();
  ASSERT_NE(Status, -1) << "the menu's Exit did not end the program; it said:\n" << Stderr();
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status << "; it said:\n" << Stderr();
  const Testing::TProcNetDev Kernel = Lab->A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
  EXPECT_EQ(Testing::Sqlite3(DbFile, "SELECT SUM(DATA_OUT) || ' ' || SUM(DATA_IN) FROM USAGE JOIN ADAPTER A ON "
                                     "A.ID = ADAPTER_ID WHERE A.NAME = 'mtx0'"),
            std::to_string(Kernel.TxBytes) + " " + std::to_string(Kernel.RxBytes) + "\n");
}

// A panel with both: a watcher at the start and an XEmbed tray.  The icon is
// shown once, as the item; when the watcher goes the embedded icon takes its
// place, and a watcher coming back takes it again.
TEST_F(TrayHost, WithAWatcherAndAnXEmbedTrayTheIconIsShownOnceAndFallsBackWhenTheWatcherGoes) {
  METERIX_REQUIRE_NETNS();
  if (const std::string Tool =
          Testing::MissingProgram({"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/trayer", "/usr/bin/dbus-daemon",
                                   "/usr/bin/python3", "/usr/bin/xdotool", "/usr/bin/xwininfo"});
      !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  Testing::TTrayDesktop Desktop;
  ASSERT_TRUE(Desktop.Up(DataFolder));
  ASSERT_TRUE(Bus.Start(DataFolder.Path()));
  const std::string Items = DataFolder.File("items"), Icons = DataFolder.File("icons");
  auto Host = std::make_unique<Testing::TPeerProcess>();
  ASSERT_TRUE(StartHost(*Host, Items, Icons));
  ASSERT_GT(Start(Desktop.Server.Display()), 0);

  ASSERT_TRUE(WaitFor([&] { return FileLines(Items).size() == 1 && !FileLines(Icons).empty(); }))
      << "the icon did not reach the watcher; it said:\n" << Stderr();
  // Two ticks after the item got its picture, the tray has had time to
  // take in an embedded icon, and has none.
  const size_t Seen = Ticks();
  ASSERT_TRUE(WaitFor([&] { return Ticks() >= Seen + 2; })) << "counting stopped; it said:\n" << Stderr();
  EXPECT_EQ(Testing::EmbeddedTrayIcon(), "") << "the icon is shown twice";
  EXPECT_EQ(Testing::FindVisibleWindow("^mtx0$"), "") << "a graph window stood in for an icon that has a host";

  Host.reset();
  EXPECT_TRUE(WaitFor([] { return !Testing::EmbeddedTrayIcon().empty(); }))
      << "the XEmbed tray did not get the icon when the watcher went; it said:\n" << Stderr();

  const std::string Items2 = DataFolder.File("items2"), Icons2 = DataFolder.File("icons2");
  Host = std::make_unique<Testing::TPeerProcess>();
  ASSERT_TRUE(StartHost(*Host, Items2, Icons2));
  EXPECT_TRUE(WaitFor([&] { return FileLines(Items2).size() == 1; }))
      << "the icon did not go back to the watcher; it said:\n" << Stderr();
  EXPECT_TRUE(WaitFor([] { return Testing::EmbeddedTrayIcon().empty(); })) << "the embedded icon stayed";

  ASSERT_EQ(kill(Pid, SIGTERM), 0);
  const int Status = WaitForEnd();
  ASSERT_NE(Status, -1) << "SIGTERM did not end the program; it said:\n" << Stderr();
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status << "; it said:\n" << Stderr();
}


// An X desktop with a window manager and a panel that has no tray, and no
// watcher on the session bus: no host can take the icon, so the graph
// window stands in for it, at scale 1 and 2, and the program says why.
// The pictures stay for a person to judge.
TEST_F(TrayHost, WithoutATrayOrAWatcherTheGraphWindowStandsInForTheIcon) {
  METERIX_REQUIRE_NETNS();
  if (const std::string Tool =
          Testing::MissingProgram({"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/tint2", "/usr/bin/dbus-daemon",
                                   "/usr/bin/xdotool", "/usr/bin/xwininfo", "/usr/bin/import"});
      !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  Testing::TXvfbServer Xvfb{"1024x768x24"};
  ASSERT_TRUE(Xvfb.Up());
  setenv("DISPLAY", Xvfb.Display().c_str(), 1);
  Testing::ForgetWindowManager();
  Testing::TDesktopProgram Manager({"/usr/bin/openbox"}, DataFolder.File("openbox.log"));
  ASSERT_TRUE(WaitFor([] { return Testing::WindowManagerAnnounced(); }) &&
              Testing::WindowManagerFramesWindows(Testing::DefaultWaitLimit))
      << Testing::ReadFile(DataFolder.File("openbox.log"));
  Testing::WriteFile(DataFolder.File("tint2rc"), Testing::Tint2Config("bottom center horizontal", false));
  auto Panel = Testing::StartTint2(DataFolder.File("tint2rc"), DataFolder.File("tint2.log"));
  ASSERT_TRUE(WaitFor([] {
    return !Testing::ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "tint2"}).empty();
  })) << Testing::ReadFile(DataFolder.File("tint2.log"));
  ASSERT_TRUE(Bus.Start(DataFolder.Path()));
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  for (const std::string Scale : {"1", "2"}) {
    SCOPED_TRACE("scale " + Scale);
    ASSERT_GT(Start(Xvfb.Display(), Scale), 0);
    ASSERT_TRUE(WaitFor([&] { return Ticks() >= 1; })) << "the program does not count; it said:\n" << Stderr();
    std::string Graph;
    EXPECT_TRUE(WaitFor([&] { return !(Graph = Testing::FindVisibleWindow("^mtx0$")).empty(); }))
        << "nothing stands in for the icon; it said:\n" << Stderr();
    EXPECT_EQ(Testing::EmbeddedTrayIcon(), "");
    EXPECT_TRUE(WaitFor([&] { return Stderr().find("The desktop has no notification area") != std::string::npos; }))
        << Stderr();
    EXPECT_EQ(Stderr().find("Wayland"), std::string::npos) << Stderr();
    Testing::RunProgram({"/usr/bin/import", "-window", "root",
                         std::string(METERIX_ARTIFACT_DIR) + "/no_tray_graph_stands_in_scale" + Scale + ".png"});
    ASSERT_EQ(kill(Pid, SIGTERM), 0);
    const int Status = WaitForEnd();
    ASSERT_NE(Status, -1) << "SIGTERM did not end the program; it said:\n" << Stderr();
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
    std::remove(TrafficLog.c_str());
    if (Sender >= 0) ::close(Sender);
    if (Receiver >= 0) ::close(Receiver);
    Sender = Receiver = -1;
    Lab.reset();
  }
  unsetenv("DISPLAY");
}

}  // namespace
}  // namespace Meterix
