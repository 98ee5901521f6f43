// The settings window inside the real program on an X desktop (openbox and
// a trayer panel), opened from the tray menu (found by OCR) and driven by
// xdotool.  Options that act at once are seen on the live program; the one
// that waits for a restart (DarkMode) is seen only after the program was
// stopped and started again, when the window shows what was saved.  The counting mode's one click starts the
// real per-application collector and switches it off again.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/desktop_launch.h"
#include "core/storage/meterix_db.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11_tools.h"
#include "tests/support/netns_lab.h"

extern char** environ;

namespace Meterix {
namespace {

using Testing::TVethLab;
using Testing::HelperLinks;
constexpr std::chrono::milliseconds Slow{100};

bool WaitLong(const std::function<bool()>& Done) { return Testing::WaitFor(Done, std::chrono::seconds(60), Slow); }

// The program inside the namespace, with the test's environment (the
// desktop's DISPLAY among it).
pid_t StartProgram(Testing::TNetns& Ns) {
  return Ns.Run([] {
    pid_t Pid = 0;
    char* Argv[] = {const_cast<char*>(METERIX_PROGRAM), nullptr};
    if (posix_spawn(&Pid, METERIX_PROGRAM, nullptr, nullptr, Argv, environ) != 0) return pid_t(0);
    return Pid;
  });
}

// The exit status, or -1 while it still runs after the limit.
int StopProgram(pid_t Pid) {
  kill(Pid, SIGTERM);
  int Status = 0;
  const bool Ended = Testing::WaitFor([&] { return waitpid(Pid, &Status, WNOHANG) == Pid; }, std::chrono::seconds(30));
  return Ended ? Status : -1;
}

struct TReaper {
  std::vector<pid_t> Pids;
  ~TReaper() {
    for (pid_t P : Pids)
      if (P > 0 && kill(P, SIGKILL) == 0) waitpid(P, nullptr, 0);
  }
};

long Lines(const std::string& File) {
  const std::string Text = Testing::FileExists(File) ? Testing::ReadFile(File) : "";
  return static_cast<long>(std::count(Text.begin(), Text.end(), '\n'));
}


// A word tesseract read, in the window's own pixels.
struct TWord {
  int X = 0, Y = 0;  // its middle
  std::string Text;
};

std::vector<TWord> ReadWords(const std::string& Window, const std::string& Png) {
  std::vector<TWord> Words;
  for (const Testing::TOcrWord& W : Testing::ReadWindow(Window, Png))
    Words.push_back({(W.Left + W.Width / 2) / 3, (W.Top + W.Height / 2) / 3, W.Text});
  return Words;
}

std::string Letters(const std::string& Text) {
  std::string Key;
  for (const unsigned char C : Text)
    if (std::isalpha(C)) Key += char(std::tolower(C));
  return Key;
}

// Named after the test too: ctest runs the cases side by side.
std::string Artifact(const std::string& Name) {
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  return std::string(METERIX_ARTIFACT_DIR) + "/settings_program_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + Name;
}

// Clicks the first word of Window that reads Word (letters only, any
// case); false when OCR finds none.
bool ClickWord(const std::string& Window, const std::string& Word, const std::string& Png) {
  for (const TWord& W : ReadWords(Window, Artifact(Png)))
    if (Letters(W.Text) == Letters(Word)) {
      Testing::ToolOutput({"/usr/bin/xdotool", "mousemove", "--window", Window, "--sync", std::to_string(W.X),
                           std::to_string(W.Y), "click", "1"});
      return true;
    }
  return false;
}

// The pixels of a check box's square that stand out from the square's
// commonest shade: its edge, and its tick when checked.  Picture is the
// three times enlarged one ReadWindow reads; the square lies just left of
// the caption's first word (Left, Middle).
int SquareInk(const QImage& Picture, int Left, int Middle) {
  const QRect Square = QRect(Left - 3 * 24, Middle - 3 * 9, 3 * 21, 3 * 18).intersected(Picture.rect());
  std::map<int, int> Shades;
  for (int Y = Square.top(); Y <= Square.bottom(); ++Y)
    for (int X = Square.left(); X <= Square.right(); ++X) ++Shades[qGray(Picture.pixel(X, Y)) / 16];
  int Common = 0;
  for (const auto& [Shade, Count] : Shades)
    if (Count > Shades[Common]) Common = Shade;
  int Ink = 0;
  for (int Y = Square.top(); Y <= Square.bottom(); ++Y)
    for (int X = Square.left(); X <= Square.right(); ++X) Ink += std::abs(qGray(Picture.pixel(X, Y)) - (Common * 16 + 8)) > 48;
  return Ink;
}

// Where the squares of the check boxes whose captions start with Words
// are in one picture of Window (its three times enlarged one): the
// caption's first word's left edge and middle; empty until OCR finds every
// word (a window just mapped may not be painted yet).  The pointer is
// moved off the window first: a square under it is drawn lit.
std::vector<QPoint> FindBoxes(const std::string& Window, const std::vector<std::string>& Words, const std::string& Png) {
  Testing::ToolOutput({"/usr/bin/xdotool", "mousemove", "--sync", "1015", "760"});
  const std::vector<Testing::TOcrWord> Read = Testing::ReadWindow(Window, Png);
  std::vector<QPoint> Places;
  for (const std::string& Word : Words) {
    const auto Found = std::find_if(Read.begin(), Read.end(),
                                    [&](const Testing::TOcrWord& W) { return Letters(W.Text) == Letters(Word); });
    if (Found == Read.end()) return {};
    Places.emplace_back(Found->Left, Found->Top + Found->Height / 2);
  }
  return Places;
}

// The ink of the squares at Places in a new picture of Window.  Read by
// place, not by OCR: in the dark colours tesseract finds no words, and
// the window keeps its size and layout.
std::vector<int> InksAt(const std::string& Window, const std::vector<QPoint>& Places, const std::string& Png) {
  Testing::ToolOutput({"/usr/bin/xdotool", "mousemove", "--sync", "1015", "760"});
  EXPECT_EQ(Testing::RunProgram({"/usr/bin/import", "-window", Window, "-resize", "300%", Png}), 0);
  const QImage Picture(QString::fromStdString(Png));
  std::vector<int> Inks;
  for (const QPoint& P : Places) Inks.push_back(SquareInk(Picture, P.x(), P.y()));
  return Inks;
}

// A checked square holds its tick besides the edge an unchecked one has
// too: at least a few original pixels more ink (each is nine here).
constexpr int TickInk = 9 * 8;

// The settings window, opened through the tray menu's "Settings..." item.
std::string OpenSettings() {
  const std::string Menu = Testing::OpenTrayMenu(std::chrono::seconds(60));
  if (Menu.empty() || !ClickWord(Menu, "Settings...", "menu.png")) return {};
  std::string Id;
  WaitLong([&] { return !(Id = Testing::FindVisibleWindow("^Settings$")).empty(); });
  if (!Id.empty()) Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Id});
  return Id;
}

std::string Property(const std::string& Window, const char* Name) {
  return Testing::ToolOutput({"/usr/bin/xprop", "-id", Window, Name});
}

class SettingsProgram : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    if (const std::string Tool = Testing::MissingProgram({"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/trayer",
                                                          "/usr/bin/xdotool", "/usr/bin/xwininfo", "/usr/bin/xprop",
                                                          "/usr/bin/import", "/usr/bin/tesseract"});
        !Tool.empty())
      GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    DbFile = DataFolder.File("Meterix.db3");
    TrafficLog = DataFolder.File("traffic.log");
    { auto Db = TMeterixDB::Open(DbFile); }
    // A database that knows its adapter (no first run); a line in the
    // traffic log at every counted tick.
    Testing::Sqlite3(DbFile, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1); "
                             "INSERT INTO CONFIG VALUES ('GraphDataFile', '" + TrafficLog + "');");
    ASSERT_TRUE(Desktop.Up(DataFolder));
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  std::string Stored(const char* Name) {
    return Testing::Sqlite3(DbFile, std::string("SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = '") + Name + "'");
  }
  std::string ActiveRows() {
    return Testing::Sqlite3(DbFile, "SELECT KIND || ':' || ACTIVE FROM ADAPTER ORDER BY KIND");
  }
  pid_t Start(TVethLab& Lab) {
    const pid_t Pid = StartProgram(Lab.A);
    if (Pid > 0) Reaper.Pids.push_back(Pid);
    return Pid;
  }
  int Stop(pid_t Pid) {
    const int Status = StopProgram(Pid);
    if (Status != -1) std::erase(Reaper.Pids, Pid);
    return Status;
  }
  Testing::TTrayDesktop Desktop;
  std::string DbFile, TrafficLog;
  TReaper Reaper;
};

// DarkMode and "Always on top" changed together in the real program's
// settings window: the window on top at once, the restart box shown, the
// graph window still light; after a stop and a start both are in effect,
// as CONFIG holds them, and the settings window opened again from the tray
// menu shows both boxes checked (their squares read from its picture).
TEST_F(SettingsProgram, DarkModeWaitsForTheRestartWhileAlwaysOnTopActsAtOnce) {
  // Two boxes stored off beside the two changed: "Check for updates
  // automatically" on the Main page and "Logarithmic scale" on the Graph
  // page are what an unchecked square looks like.
  Testing::Sqlite3(DbFile, "UPDATE ADAPTER SET GRAPH_PINNED = 1 WHERE NAME = 'mtx0'; "
                           "INSERT INTO CONFIG VALUES ('DarkMode', '0'); INSERT INTO CONFIG VALUES ('AlwaysOnTop', '0'); "
                           "INSERT INTO CONFIG VALUES ('EnableUpdateAutoCheck', '0'); "
                           "INSERT INTO CONFIG VALUES ('LogScale', '0');");
  TVethLab Lab;
  pid_t Pid = Start(Lab);
  ASSERT_GT(Pid, 0);
  auto Graph = [] { return Testing::FindVisibleWindow("^mtx0$"); };
  ASSERT_TRUE(WaitLong([&] { return !Graph().empty(); })) << "no graph window appeared";
  ASSERT_TRUE(WaitLong([] { return !Testing::EmbeddedTrayIcon().empty(); })) << "the tray icon was not taken in";
  const char* Dark = "_GTK_THEME_VARIANT(UTF8_STRING) = \"dark\"";
  const char* Above = "_NET_WM_STATE_ABOVE";
  ASSERT_EQ(Property(Graph(), "_GTK_THEME_VARIANT").find(Dark), std::string::npos);
  ASSERT_EQ(Property(Graph(), "_NET_WM_STATE").find(Above), std::string::npos);

  const std::vector<std::string> MainBoxes = {"Dark", "Check"}, GraphBoxes = {"Always", "Logarithmic"};
  std::string Settings = OpenSettings();
  ASSERT_FALSE(Settings.empty()) << "the settings window did not open";
  std::vector<QPoint> MainPlaces, GraphPlaces;
  ASSERT_TRUE(WaitLong([&] { return !(MainPlaces = FindBoxes(Settings, MainBoxes, Artifact("main_page.png"))).empty(); }))
      << "no \"Dark mode\" and \"Check for updates\" on the Main page";
  std::vector<int> Inks = InksAt(Settings, MainPlaces, Artifact("main_page_squares.png"));
  // Both unchecked: the measure tells them apart only by the tick.
  EXPECT_LT(std::abs(Inks[0] - Inks[1]), TickInk) << "Dark mode " << Inks[0] << ", unchecked " << Inks[1];
  // Focus starts on "Start automatically"; two tabs on is "Dark mode".
  // Tab on the Graph page leaves "Always on top" for the box after it.
  Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Settings, "key", "Tab", "Tab", "space", "ctrl+Tab",
                       "ctrl+Tab", "Tab"});
  ASSERT_TRUE(WaitLong([&] { return !(GraphPlaces = FindBoxes(Settings, GraphBoxes, Artifact("graph_page.png"))).empty(); }))
      << "no \"Always on top\" and \"Logarithmic scale\" on the Graph page";
  Inks = InksAt(Settings, GraphPlaces, Artifact("graph_page_squares.png"));
  EXPECT_LT(std::abs(Inks[0] - Inks[1]), TickInk) << "Always on top " << Inks[0] << ", unchecked " << Inks[1];
  ASSERT_TRUE(ClickWord(Settings, "Always", "graph_page_click.png")) << "no \"Always on top\" on the Graph page";
  Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Settings, "key", "Return"});
  // The restart box, then the window closes (OK).
  std::string Box;
  ASSERT_TRUE(WaitLong([&] { return !(Box = Testing::FindVisibleWindow("^Meterix$")).empty(); })) << "no restart box";
  bool Told = false;
  for (const TWord& W : ReadWords(Box, Artifact("restart_box.png"))) Told |= Letters(W.Text) == "restart";
  EXPECT_TRUE(Told) << "the box does not ask for a restart";
  Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Box, "key", "Return"});
  EXPECT_TRUE(WaitLong([] { return Testing::FindVisibleWindow("^Settings$").empty(); })) << "OK did not close";

  EXPECT_EQ(Stored("DarkMode"), "1\n");
  EXPECT_EQ(Stored("AlwaysOnTop"), "1\n");
  EXPECT_TRUE(WaitLong([&] { return Property(Graph(), "_NET_WM_STATE").find(Above) != std::string::npos; }))
      << "Always on top did not act without a restart";
  EXPECT_EQ(Property(Graph(), "_GTK_THEME_VARIANT").find(Dark), std::string::npos) << "dark mode waits for a restart";

  const int Status = Stop(Pid);
  ASSERT_NE(Status, -1) << "SIGTERM did not end the program";
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
  Pid = Start(Lab);
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(WaitLong([&] { return !Graph().empty(); })) << "no graph window after the restart";
  EXPECT_TRUE(WaitLong([&] { return Property(Graph(), "_NET_WM_STATE").find(Above) != std::string::npos; }));
  EXPECT_NE(Property(Graph(), "_GTK_THEME_VARIANT").find(Dark), std::string::npos) << "dark after the restart";

  // The window opened again shows what was saved: both squares ticked,
  // beside the two boxes still off (in the dark colours now).
  ASSERT_TRUE(WaitLong([] { return !Testing::EmbeddedTrayIcon().empty(); })) << "no tray icon after the restart";
  Settings = OpenSettings();
  ASSERT_FALSE(Settings.empty()) << "the settings window did not open after the restart";
  // Painted once the unchecked square's edge shows.
  ASSERT_TRUE(WaitLong([&] { return (Inks = InksAt(Settings, MainPlaces, Artifact("main_page_again.png")))[1] > 0; }))
      << "the Main page was never painted after the restart";
  EXPECT_GT(Inks[0], Inks[1] + TickInk) << "Dark mode not shown checked: " << Inks[0] << ", unchecked " << Inks[1];
  Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Settings, "key", "ctrl+Tab", "ctrl+Tab", "Tab"});
  ASSERT_TRUE(WaitLong([&] { return (Inks = InksAt(Settings, GraphPlaces, Artifact("graph_page_again.png")))[1] > 0; }))
      << "the Graph page was never painted after the restart";
  EXPECT_GT(Inks[0], Inks[1] + TickInk) << "Always on top not shown checked: " << Inks[0] << ", unchecked " << Inks[1];
  EXPECT_NE(Stop(Pid), -1);
}

// On a database without the "Applications" adapter, one click on the
// application mode starts per-application counting in the running
// program: the kind-3 row alone active, the collector helper attached,
// python's datagrams in PROCESS_USAGE; one click back and the computer's
// adapter counts again and the helper is gone.  Root: the helper needs
// its capabilities.
TEST_F(SettingsProgram, OneClickCountsApplicationsWithTheRealCollectorAndOneClickStops) {
  if (::geteuid() != 0) GTEST_SKIP() << "the collector helper needs root or its capabilities";
  ASSERT_EQ(ActiveRows(), "0:1\n");
  TVethLab Lab;
  const std::string Script = std::string(METERIX_SOURCE_DIR) + "/traffic/tests/collector_traffic.py";
  const pid_t Peer = Lab.B.Run([&] {
    pid_t P = 0;
    const char* Argv[] = {"/usr/bin/python3", Script.c_str(), "udp-server", "9410", "100", "400", nullptr};
    posix_spawn(&P, Argv[0], nullptr, nullptr, const_cast<char**>(Argv), environ);
    return P;
  });
  Reaper.Pids.push_back(Peer);
  const pid_t Pid = Start(Lab);
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(WaitLong([&] { return Lines(TrafficLog) >= 1; })) << "the program never started counting";
  ASSERT_TRUE(WaitLong([] { return !Testing::EmbeddedTrayIcon().empty(); })) << "the tray icon was not taken in";
  EXPECT_EQ(HelperLinks(Pid), 0) << "no collector in adapter mode";

  const std::string Settings = OpenSettings();
  ASSERT_FALSE(Settings.empty()) << "the settings window did not open";
  // "Monitor application Internet usage while excluding local network
  // traffic." is the application mode's radio button.
  // A window just mapped may not be painted yet: read until it is.
  ASSERT_TRUE(WaitLong([&] { return ClickWord(Settings, "Internet", "main_page.png"); }))
      << "no application mode on the Main page";
  EXPECT_TRUE(WaitLong([&] { return ActiveRows() == "0:0\n3:1\n"; })) << ActiveRows();
  EXPECT_EQ(Stored("TrackMode"), "1\n");
  ASSERT_TRUE(WaitLong([&] { return HelperLinks(Pid) >= 3; })) << "the collector helper never attached";

  std::string Output;
  const int Rc = Lab.A.Run([&] {
    return Testing::RunProgram({"/usr/bin/python3", Script, "udp-client", TVethLab::AddrB, "9410", "100", "1200", "400"},
                               &Output);
  });
  ASSERT_EQ(Rc, 0) << Output;
  // The last datagrams are in the helper's counters; a few ticks take
  // them in.
  const long Now = Lines(TrafficLog);
  ASSERT_TRUE(WaitLong([&] { return Lines(TrafficLog) >= Now + 3; })) << "the program stopped counting";

  // "Monitor a network adapter on this computer or a remote router.": the
  // switch back saves what was counted through the loop at once.
  ASSERT_TRUE(WaitLong([&] { return ClickWord(Settings, "router", "main_page_back.png"); }))
      << "no adapter mode on the Main page";
  EXPECT_TRUE(WaitLong([&] { return ActiveRows() == "0:1\n3:0\n"; })) << ActiveRows();
  EXPECT_EQ(Stored("TrackMode"), "0\n");
  const std::string Python = std::filesystem::canonical("/usr/bin/python3").string();
  EXPECT_EQ(Testing::Sqlite3(DbFile, "SELECT P.FILE_NAME || ' ' || SUM(PU.DATA_IN) || ' ' || SUM(PU.DATA_OUT) "
                                     "FROM PROCESS_USAGE PU JOIN PROCESS P ON P.ID = PU.PROCESS_ID GROUP BY P.ID"),
            Python + " 40000 120000\n");
  EXPECT_TRUE(WaitLong([&] { return HelperLinks(Pid) == 0; })) << "the collector still runs in adapter mode";
  EXPECT_TRUE(Testing::FindVisibleWindow("^Settings$") == Settings) << "the window stays open: no OK was needed";
  const int Status = Stop(Pid);
  EXPECT_TRUE(Status != -1 && WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
}

}  // namespace
}  // namespace Meterix
