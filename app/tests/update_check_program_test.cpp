// The update check inside the real program on an X server with a window
// manager and a panel: meterix runs in a private network namespace whose
// loopback carries its https feed (nginx with the test PKI, trusted through
// TlsCaFile).  A due automatic check of a newer feed shows "Update Found",
// whose button hands the download page to the desktop's opener and closes;
// the same version stays silent, and a check that is not due yet makes no
// request at all.  The day of the check is stored either way.  The dialog
// opens above the graph window that stays on top.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "core/storage/meterix_db.h"
#include "services/tests/update_feed_nginx.h"
#include "tests/support/desktop_program.h"
#include "tests/support/stop_child.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11_tools.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/netns_lab.h"

extern char** environ;

namespace Meterix {
namespace {

using Testing::TVethLab;
// Between looks for what the program shows: a look runs a program.
constexpr std::chrono::milliseconds Slow{100};

bool WaitLong(const std::function<bool()>& Done) { return Testing::WaitFor(Done, std::chrono::seconds(60), Slow); }

class UpdateCheckProgram : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    if (const std::string Tool = Testing::MissingProgram({"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/trayer",
                                                          "/usr/bin/xdotool", "/usr/bin/import", "/usr/sbin/nginx"});
        !Tool.empty())
      GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
    DbFile = DataFolder.File("Meterix.db3");
    TrafficLog = DataFolder.File("traffic.log");
    OpenedLog = DataFolder.File("opened.log");
    // The desktop's opener, as the program finds it on its PATH.
    const std::string Bin = DataFolder.File("bin");
    ASSERT_EQ(mkdir(Bin.c_str(), 0755), 0);
    Testing::WriteFile(Bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + OpenedLog + "'\n");
    ASSERT_EQ(chmod((Bin + "/xdg-open").c_str(), 0755), 0);
    OldPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (Bin + ":" + OldPath).c_str(), 1);
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    ASSERT_TRUE(Server.Up());
    setenv("DISPLAY", Server.Display().c_str(), 1);
    Testing::ForgetWindowManager();
    Manager = std::make_unique<Testing::TDesktopProgram>(std::vector<std::string>{"/usr/bin/openbox"},
                                                         DataFolder.File("openbox.log"));
    ASSERT_TRUE(WaitLong([] { return Testing::WindowManagerAnnounced(); }) &&
                Testing::WindowManagerFramesWindows(Testing::DefaultWaitLimit))
        << Testing::ReadFile(DataFolder.File("openbox.log"));
    Panel = std::make_unique<Testing::TDesktopProgram>(
        std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
                                 "--width", "160", "--height", "24", "--transparent", "false", "--SetDockType",
                                 "true"},
        DataFolder.File("trayer.log"));
    ASSERT_TRUE(Panel->Started());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  void TearDown() override {
    if (Pid > 0) Testing::StopChild(Pid, 20000);
    Panel.reset();
    Manager.reset();
    unsetenv("DISPLAY");
    unsetenv("XDG_CONFIG_HOME");
    if (!OldPath.empty()) setenv("PATH", OldPath.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  // The feed in the program's namespace, the options as the user's
  // database holds them, then the program.
  void Start(TVethLab& Lab, const std::string& Feed, int DaysBack) {
    Nginx = std::make_unique<Testing::TUpdateFeedNginx>();
    ASSERT_TRUE(Lab.A.Run([&] { return Nginx->Start(); }));
    // The feed's folder took the data folder's variable.
    setenv("METERIX_DATA_DIR", DataFolder.Path().c_str(), 1);
    { auto Db = TMeterixDB::Open(DbFile); }
    LastCheck = static_cast<int32_t>(Today()) - DaysBack;
    Testing::Sqlite3(DbFile,
                     "INSERT OR IGNORE INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1); "
                     "INSERT OR REPLACE INTO CONFIG VALUES ('GraphDataFile', '" + TrafficLog + "'), "
                     "('EnableUpdateAutoCheck', '1'), ('UpdateLastAutoCheck', '" + std::to_string(LastCheck) + "'), "
                     "('UpdateVersionUrl', '" + Nginx->Https(Feed) + "'), "
                     "('UpdateDownloadUrl', 'https://downloads.example.org/meterix/'), "
                     "('TlsCaFile', '" + Testing::TestPkiFile("root.pem") + "')");
    Pid = Lab.A.Run([] {
      pid_t P = 0;
      char* Argv[] = {const_cast<char*>(METERIX_PROGRAM), nullptr};
      return posix_spawn(&P, METERIX_PROGRAM, nullptr, nullptr, Argv, environ) == 0 ? P : pid_t(0);
    });
    ASSERT_GT(Pid, 0);
  }
  std::string StoredDay() {
    return Testing::Sqlite3(DbFile, "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'UpdateLastAutoCheck'");
  }
  std::string Today_() const { return std::to_string(static_cast<int32_t>(Today())) + "\n"; }
  long Ticks() const {
    const std::string Log = Testing::FileExists(TrafficLog) ? Testing::ReadFile(TrafficLog) : "";
    return static_cast<long>(std::count(Log.begin(), Log.end(), '\n'));
  }
  // A few more ticks of the program's loop: what a check would show is
  // on the screen by then.
  bool MoreTicks(long Count) {
    const long Now = Ticks();
    return WaitLong([&] { return Ticks() >= Now + Count; });
  }
  int Requests() const {
    const std::string Log = Nginx->Logged();
    return static_cast<int>(std::count(Log.begin(), Log.end(), '\n'));
  }

  Testing::TXvfbServer Server{"1024x768x24"};
  std::unique_ptr<Testing::TDesktopProgram> Manager, Panel;
  std::unique_ptr<Testing::TUpdateFeedNginx> Nginx;
  std::string DbFile, TrafficLog, OpenedLog, OldPath;
  int32_t LastCheck = 0;
  pid_t Pid = 0;
};

TEST_F(UpdateCheckProgram, ADueCheckOfANewerFeedShowsUpdateFoundAndItsButtonOpensTheDownloadPage) {
  TVethLab Lab;
  Start(Lab, "/new/version.txt", 8);
  std::string Dialog;
  ASSERT_TRUE(WaitLong([&] { return !(Dialog = Testing::FindVisibleWindow("^Update Found$")).empty(); }))
      << "no update dialog; feed log:\n" << Nginx->Logged();
  EXPECT_EQ(StoredDay(), Today_());
  const std::string Log = Nginx->Logged();
  EXPECT_NE(Log.find("GET /new/version.txt?ver=" + std::string(VersionText) + "&random="), std::string::npos) << Log;

  // The dialog as drawn: its design size, the icon and texts on it.
  const std::string Picture = std::string(METERIX_ARTIFACT_DIR) + "/update_found.png";
  mkdir(METERIX_ARTIFACT_DIR, 0755);
  Testing::ToolOutput({"/usr/bin/import", "-window", Dialog, Picture});
  const std::string Facts = Testing::ToolOutput({"/usr/bin/identify", "-format", "%w %h %k", Picture});
  std::istringstream F(Facts);
  int Width = 0, Height = 0, Colours = 0;
  F >> Width >> Height >> Colours;
  EXPECT_EQ(Width, 300) << Facts;
  EXPECT_EQ(Height, 220) << Facts;
  // A blank window has one or two colours; the logo and the text many.
  EXPECT_GT(Colours, 20) << Facts;

  // The button is the dialog's default: Return presses it.
  Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Dialog, "key", "--clearmodifiers", "Return"});
  EXPECT_TRUE(WaitLong([&] { return Testing::FileExists(OpenedLog); })) << "the download page was not opened";
  EXPECT_EQ(Testing::FileExists(OpenedLog) ? Testing::ReadFile(OpenedLog) : "",
            "https://downloads.example.org/meterix/\n");
  EXPECT_TRUE(WaitLong([] { return Testing::FindVisibleWindow("^Update Found$").empty(); }))
      << "the dialog stayed open";
}

// The graph window stays on top (the default) and covers the middle of the
// screen where the dialog opens: the dialog is stacked above it, at scale
// 1 and 2, and the graph window is on top again once the dialog has
// closed.  The pictures stay for a person to judge.
TEST_F(UpdateCheckProgram, UpdateFoundOpensAboveTheGraphWindowThatStaysOnTop) {
  for (const char* Scale : {"1", "2"}) {
    SCOPED_TRACE(std::string("scale ") + Scale);
    setenv("QT_SCALE_FACTOR", Scale, 1);
    TVethLab Lab;
    { auto Db = TMeterixDB::Open(DbFile); }
    // The same 800 x 500 of the screen at either scale.
    const int Ratio = std::stoi(Scale);
    Testing::Sqlite3(DbFile,
                     "INSERT OR IGNORE INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1); "
                     "UPDATE ADAPTER SET GRAPH_PINNED = 1, GRAPH_LEFT = " + std::to_string(112 / Ratio) +
                         ", GRAPH_TOP = " + std::to_string(134 / Ratio) + ", GRAPH_WIDTH = " +
                         std::to_string(800 / Ratio) + ", GRAPH_HEIGHT = " + std::to_string(500 / Ratio) +
                         " WHERE NAME = 'mtx0';");
    Start(Lab, "/new/version.txt", 8);
    unsetenv("QT_SCALE_FACTOR");
    std::string Dialog, Graph;
    ASSERT_TRUE(WaitLong([&] { return !(Dialog = Testing::FindVisibleWindow("^Update Found$")).empty(); }))
        << "no update dialog; feed log:\n" << Nginx->Logged();
    ASSERT_TRUE(WaitLong([&] { return !(Graph = Testing::FindVisibleWindow("^mtx0$")).empty(); }));
    auto OnTop = [](const std::string& Window) {
      return Testing::ToolOutput({"/usr/bin/xprop", "-id", Window, "_NET_WM_STATE"}).find("_NET_WM_STATE_ABOVE") !=
             std::string::npos;
    };
    // _NET_CLIENT_LIST_STACKING runs from bottom to top.
    long DialogAt = -1, GraphAt = -1;
    const bool Listed = WaitLong([&] {
      const std::vector<long long> Stack = Testing::ParseXPropNumbers(
          Testing::ToolOutput({"/usr/bin/xprop", "-root", "_NET_CLIENT_LIST_STACKING"}));
      const auto Where = [&](const std::string& Id) {
        const auto At = std::find(Stack.begin(), Stack.end(), std::stoll(Id));
        return At == Stack.end() ? -1L : long(At - Stack.begin());
      };
      DialogAt = Where(Dialog);
      GraphAt = Where(Graph);
      return DialogAt >= 0 && GraphAt >= 0;
    });
    ASSERT_TRUE(Listed) << "dialog " << DialogAt << ", graph " << GraphAt;
    EXPECT_GT(DialogAt, GraphAt) << "the dialog lies under the graph window";
    // The dialog in the layer above normal windows, the graph window out of
    // it while the dialog is up: raised by a click, it cannot cover it.
    EXPECT_TRUE(OnTop(Dialog));
    EXPECT_FALSE(OnTop(Graph));
    mkdir(METERIX_ARTIFACT_DIR, 0755);
    Testing::ToolOutput({"/usr/bin/import", "-window", "root",
                         std::string(METERIX_ARTIFACT_DIR) + "/update_found_over_graph_scale" + Scale + ".png"});
    // Closed, the graph window stays on top again.
    Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Dialog, "key", "--clearmodifiers", "Return"});
    EXPECT_TRUE(WaitLong([] { return Testing::FindVisibleWindow("^Update Found$").empty(); }));
    EXPECT_TRUE(WaitLong([&] { return OnTop(Graph); })) << "the graph window no longer stays on top";
    EXPECT_EQ(Testing::StopChild(Pid, 20000), 0);
    Pid = 0;
    Nginx.reset();
  }
}

TEST_F(UpdateCheckProgram, TheSameVersionIsSilentAndACheckNotDueMakesNoRequest) {
  struct TCase {
    const char* Feed;
    int DaysBack;
    bool Due;
  };
  const TCase Cases[] = {{"/same/version.txt", 8, true}, {"/new/version.txt", 7, false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Feed) + " " + std::to_string(C.DaysBack) + " days back");
    TVethLab Lab;
    Start(Lab, C.Feed, C.DaysBack);
    if (C.Due) {
      ASSERT_TRUE(WaitLong([&] { return StoredDay() == Today_(); })) << "the check's day was not stored";
      // nginx logs a request after its answer has gone out.
      EXPECT_TRUE(WaitLong([&] { return Requests() == 1; })) << Nginx->Logged();
    } else {
      ASSERT_TRUE(WaitLong([&] { return Ticks() >= 1; })) << "the program never counted";
    }
    ASSERT_TRUE(MoreTicks(3));
    EXPECT_EQ(Testing::FindVisibleWindow("^Update Found$"), "");
    EXPECT_EQ(Testing::FindVisibleWindow("^Meterix$"), "");
    if (!C.Due) {
      EXPECT_EQ(Requests(), 0) << Nginx->Logged();
      EXPECT_EQ(StoredDay(), std::to_string(LastCheck) + "\n");
    }
    EXPECT_EQ(Testing::StopChild(Pid, 20000), 0);
    Pid = 0;
    Nginx.reset();
  }
}

}  // namespace
}  // namespace Meterix
