// The panel list and the widget's strip against real panels on an X server:
// tint2 under openbox (the window manager frames the panel) and trayer with
// no window manager at all.  Each program is started and stopped by its
// process id; tint2's configuration is written by the test.  The facts the
// list reports are checked against what the X server and the programs say
// (xprop, the configured size, the tray icon's own geometry).
//
// ctest runs this program under xvfb-run on an 800 x 600 screen.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/multimon_tray.h"
#include "shell/taskbar_element.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/temp_data_folder.h"

extern char** environ;

namespace Meterix::Testing {
namespace {

using Platform::TMonitorInfo;
using Platform::TMultimonTray;
using Platform::TMultimonTrayReadLock;
using Platform::TTaskbarLayoutItem;

bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > End) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// tint2 can take many seconds to map its panel on a busy machine (fonts,
// icon themes), so panels get a generous time to appear.
constexpr std::chrono::seconds PanelStart(20);

// A desktop program of the test, its output in a log file, ended by pid.
class TProgram {
 public:
  TProgram(const std::vector<std::string>& Args, const std::string& Log) {
    std::vector<char*> Argv;
    for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&Actions, 1, 2);
    if (posix_spawn(&FPid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&Actions);
  }
  ~TProgram() { Stop(); }
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;
  bool Started() const { return FPid > 0; }
  void Stop() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    int Status = 0;
    waitpid(FPid, &Status, 0);
    FPid = -1;
  }

 private:
  pid_t FPid = -1;
};

// tint2 along one edge: 30 pixels thick, with a task list, a system tray
// and a clock, the way a desktop session sets it up.
std::string Tint2Config(const std::string& Position) {
  return "panel_items = TSC\n"
         "panel_position = " + Position + "\n"
         "panel_size = 100% 30\n"
         "panel_layer = top\n"
         "panel_dock = 0\n"
         "strut_policy = follow_size\n"
         "wm_menu = 0\n"
         "panel_background_id = 0\n"
         "systray_padding = 0 4 2\n"
         "systray_icon_size = 22\n"
         "time1_format = %H:%M\n"
         "taskbar_mode = single_desktop\n";
}

bool RunTool(const std::vector<std::string>& Args, std::string& Output) { return RunProgram(Args, &Output) == 0; }

QRect ScreenRect() {
  const QScreen* S = QGuiApplication::primaryScreen();
  return QRect(S->geometry().topLeft(), S->geometry().size() * S->devicePixelRatio());
}

class TaskbarX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    for (const char* Program : {"/usr/bin/openbox", "/usr/bin/tint2", "/usr/bin/trayer", "/usr/bin/xprop", "/usr/bin/xdotool"})
      if (access(Program, X_OK) != 0)
        GTEST_SKIP() << Program << " is missing (packages openbox, tint2, trayer, x11-utils, xdotool)";
  }

  std::unique_ptr<TProgram> StartOpenbox() {
    // An earlier window manager leaves its mark on the root window; remove
    // it, or a panel started next may ask a manager still starting up to
    // map it, and stay unmapped.
    std::string Out;
    RunTool({"/usr/bin/xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"}, Out);
    auto P = std::make_unique<TProgram>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                        Folder.File("openbox.log"));
    // openbox announces itself on the root window once it manages the screen.
    WaitUntil([&] { return RunTool({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, Out) &&
                           Out.find("window id") != std::string::npos; },
              PanelStart);
    return P;
  }

  std::unique_ptr<TProgram> StartTint2(const std::string& Position) {
    WriteFile(Folder.File("tint2rc"), Tint2Config(Position));
    return std::make_unique<TProgram>(std::vector<std::string>{"/usr/bin/tint2", "-c", Folder.File("tint2rc")},
                                      Folder.File("tint2.log"));
  }

  // Refreshes until a panel is listed (with an embedded icon, when asked).
  bool WaitForPanel(TMultimonTray& Tray, bool WithIcon) {
    return WaitUntil(
        [&] {
          Tray.Refresh();
          TMultimonTrayReadLock Lock(Tray);
          return Tray.Count() > 0 && (!WithIcon || Tray.Items(0).HasTray);
        },
        PanelStart);
  }

  // What the X server holds, for a failure message.
  static std::string WindowTree() {
    std::string Tree;
    RunTool({"/usr/bin/xwininfo", "-root", "-tree"}, Tree);
    std::string Ids;
    RunTool({"/usr/bin/xdotool", "search", "--class", "tint2"}, Ids);
    std::istringstream In(Ids);
    for (std::string Id; In >> Id;) {
      std::string Facts;
      RunTool({"/usr/bin/xprop", "-id", Id, "_NET_WM_WINDOW_TYPE", "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT"}, Facts);
      Tree += Facts;
      RunTool({"/usr/bin/xwininfo", "-stats", "-id", Id}, Facts);
      Tree += Facts;
    }
    return Tree;
  }

  TTempDataFolder Folder;
};

TEST_F(TaskbarX11, Tint2UnderOpenboxIsListedWithItsTrayAndTheStripEndsAtTheIcon) {
  auto Wm = StartOpenbox();
  auto Panel = StartTint2("bottom center horizontal");
  ASSERT_TRUE(Panel->Started());
  QSystemTrayIcon Icon;
  QPixmap Pixels(22, 22);
  Pixels.fill(Qt::red);
  Icon.setIcon(QIcon(Pixels));
  ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, PanelStart))
      << ReadFile(Folder.File("tint2.log"));
  Icon.show();

  TMultimonTray Tray;
  ASSERT_TRUE(WaitForPanel(Tray, true)) << ReadFile(Folder.File("tint2.log"));
  QRect IconRect;
  ASSERT_TRUE(WaitUntil([&] { IconRect = Icon.geometry(); return IconRect.isValid() && IconRect.y() > 0; },
                        std::chrono::seconds(5)));

  TMultimonTrayReadLock Lock(Tray);
  ASSERT_EQ(Tray.Count(), 1);
  const TTaskbarLayoutItem& Item = Tray.Items(0);
  const QRect Screen = ScreenRect();
  EXPECT_EQ(Item.Rect, QRect(Screen.x(), Screen.bottom() - 29, Screen.width(), 30));
  EXPECT_TRUE(Item.Primary);
  EXPECT_EQ(Item.DeviceName, QGuiApplication::primaryScreen()->name().toStdString());

  std::string Type;
  ASSERT_TRUE(RunTool({"/usr/bin/xprop", "-id", std::to_string(Item.Wnd), "_NET_WM_WINDOW_TYPE"}, Type));
  EXPECT_NE(Type.find("_NET_WM_WINDOW_TYPE_DOCK"), std::string::npos) << Type;

  // One icon: the tray box is that icon along the panel, the panel across.
  EXPECT_EQ(Item.TrayRect.x(), IconRect.x());
  EXPECT_EQ(Item.TrayRect.width(), IconRect.width());
  EXPECT_EQ(Item.TrayRect.y(), Item.Rect.y());
  EXPECT_EQ(Item.TrayRect.height(), Item.Rect.height());

  TTaskbarElement Element(Tray);
  Element.UseTaskbar(Item);
  const QRect Widget = Element.ClassicBounds(120, 0);
  EXPECT_EQ(Widget.x() + Widget.width(), IconRect.x()) << "the widget ends where the tray begins";
  EXPECT_TRUE(Item.Rect.contains(Widget));
  EXPECT_THROW(Element.ClassicBounds(Screen.width(), 0), ETaskbarException);
}

// Without a window manager nothing frames the panel and nothing keeps a
// client list: the panel must still be found among the root's children.
// A dock window that reserves no edge, or a panel that is no dock, is not
// a taskbar.
TEST_F(TaskbarX11, TrayerWithoutWindowManagerCountsOnlyAsDockWithStruts) {
  const struct {
    const char* Name;
    const char* DockType;
    const char* Strut;
    bool Listed;
  } Cases[] = {
      {"dock with struts", "true", "true", true},
      {"dock without struts", "true", "false", false},
      {"struts without dock type", "false", "true", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TProgram Panel({"/usr/bin/trayer", "--edge", "top", "--widthtype", "percent", "--width", "100", "--height", "24",
                    "--SetDockType", C.DockType, "--SetPartialStrut", C.Strut, "--transparent", "false"},
                   Folder.File("trayer.log"));
    ASSERT_TRUE(Panel.Started());
    // Mapped on screen first, so that "not listed" is about the window's
    // properties and not about a panel that has yet to appear.
    std::string Found;
    ASSERT_TRUE(WaitUntil([&] { return RunTool({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "trayer"},
                                               Found); },
                          PanelStart))
        << ReadFile(Folder.File("trayer.log"));
    TMultimonTray Tray;
    if (C.Listed) {
      ASSERT_TRUE(WaitForPanel(Tray, false));
      TMultimonTrayReadLock Lock(Tray);
      ASSERT_EQ(Tray.Count(), 1);
      EXPECT_EQ(Tray.Items(0).Rect, QRect(0, 0, ScreenRect().width(), 24));
      EXPECT_TRUE(Tray.Items(0).Primary);
    } else {
      Tray.Refresh();
      TMultimonTrayReadLock Lock(Tray);
      EXPECT_EQ(Tray.Count(), 0);
    }
    Panel.Stop();
  }
}

TEST_F(TaskbarX11, NoPanelMeansTaskbarNotFound) {
  TMultimonTray Tray;
  TTaskbarElement Element(Tray);
  try {
    Element.FindTaskbar("");
    ADD_FAILURE() << "a taskbar was found on an empty screen";
  } catch (const ETaskbarException& E) {
    EXPECT_STREQ(E.what(), "Taskbar not found");
  }
}

// Xvfb shows Qt one monitor, so the monitors are injected: the panel's
// centre decides its monitor, the name is cut to 31 bytes on a character
// boundary, and only a panel on the primary monitor can be primary.
TEST_F(TaskbarX11, InjectedMonitorsDecideDeviceNameAndPrimary) {
  auto Panel = StartTint2("bottom center horizontal");
  TMultimonTray Tray;
  ASSERT_TRUE(WaitForPanel(Tray, false)) << ReadFile(Folder.File("tint2.log"));
  const QRect Screen = ScreenRect();
  const int Half = Screen.width() / 2;
  // 30 bytes of ASCII, then a two-byte letter across the 31-byte limit.
  const std::string LongName = std::string(30, 'M') + "\xC3\xA9" + "tail";
  const struct {
    const char* Name;
    std::vector<TMonitorInfo> Monitors;
    std::string DeviceName;
    bool Primary;
    std::string FindFor;
    bool Found;
  } Cases[] = {
      // The panel spans both halves; its centre lies at the start of the right one.
      {"centre on the primary right monitor",
       {{"DP-1", QRect(0, 0, Half, Screen.height()), false}, {"HDMI-2", QRect(Half, 0, Half, Screen.height()), true}},
       "HDMI-2", true, "DP-1", true},
      {"centre on a secondary monitor",
       {{"DP-1", QRect(0, 0, Half, Screen.height()), true}, {"HDMI-2", QRect(Half, 0, Half, Screen.height()), false}},
       "HDMI-2", false, "DP-1", false},
      {"found by its own name on a secondary monitor",
       {{"DP-1", QRect(0, 0, Half, Screen.height()), true}, {"HDMI-2", QRect(Half, 0, Half, Screen.height()), false}},
       "HDMI-2", false, "HDMI-2", true},
      {"long name", {{LongName, Screen, true}}, std::string(30, 'M'), true, "", true},
      {"centre on no monitor", {{"DP-1", QRect(0, 0, Half, Half), true}}, "", false, "", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Tray.SetMonitors(C.Monitors);
    Tray.Refresh();
    TMultimonTrayReadLock Lock(Tray);
    if (C.DeviceName.empty()) {
      EXPECT_EQ(Tray.Count(), 0);
    } else {
      ASSERT_EQ(Tray.Count(), 1);
      EXPECT_EQ(Tray.Items(0).DeviceName, C.DeviceName);
      EXPECT_EQ(Tray.Items(0).Primary, C.Primary);
    }
    EXPECT_EQ(Tray.Find(C.FindFor) != nullptr, C.Found);
  }
  Tray.SetMonitors(std::nullopt);
}

// Two panels on one monitor: the one holding the tray is primary even when
// it is the smaller; without a tray the larger one is.
TEST_F(TaskbarX11, PrimaryIsThePanelWithTheTrayElseTheLargest) {
  auto Wm = StartOpenbox();
  auto Big = StartTint2("bottom center horizontal");
  TMultimonTray Tray;
  ASSERT_TRUE(WaitForPanel(Tray, false)) << ReadFile(Folder.File("tint2.log")) << WindowTree();
  // A second, smaller tint2 with only a clock.
  WriteFile(Folder.File("small"), "panel_items = C\npanel_position = top left horizontal\npanel_size = 200 24\n"
                                  "strut_policy = follow_size\npanel_dock = 0\n");
  TProgram Small({"/usr/bin/tint2", "-c", Folder.File("small")}, Folder.File("small.log"));
  ASSERT_TRUE(WaitUntil([&] { Tray.Refresh(); TMultimonTrayReadLock L(Tray); return Tray.Count() == 2; },
                        PanelStart)) << ReadFile(Folder.File("small.log"));
  {
    TMultimonTrayReadLock Lock(Tray);
    const TTaskbarLayoutItem* Primary = Tray.Find("no such monitor");
    ASSERT_NE(Primary, nullptr);
    EXPECT_EQ(Primary->Rect.height(), 30) << "the larger panel (neither has an icon yet)";
  }
  // Then the same two panels with the tray on the small one and an icon in it.
  Big->Stop();
  Small.Stop();
  WriteFile(Folder.File("tint2rc"), "panel_items = T\npanel_position = bottom center horizontal\npanel_size = 100% 30\n"
                                    "strut_policy = follow_size\npanel_dock = 0\n");
  WriteFile(Folder.File("small"), "panel_items = S\npanel_position = top left horizontal\npanel_size = 200 24\n"
                                  "strut_policy = follow_size\npanel_dock = 0\nsystray_icon_size = 20\n");
  TProgram Big2({"/usr/bin/tint2", "-c", Folder.File("tint2rc")}, Folder.File("tint2.log"));
  TProgram Small2({"/usr/bin/tint2", "-c", Folder.File("small")}, Folder.File("small.log"));
  QSystemTrayIcon Icon;
  QPixmap Pixels(20, 20);
  Pixels.fill(Qt::blue);
  Icon.setIcon(QIcon(Pixels));
  ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, PanelStart));
  Icon.show();
  ASSERT_TRUE(WaitUntil(
      [&] {
        Tray.Refresh();
        TMultimonTrayReadLock L(Tray);
        if (Tray.Count() != 2) return false;
        for (int I = 0; I < 2; ++I)
          if (Tray.Items(I).HasTray) return true;
        return false;
      },
      PanelStart))
      << ReadFile(Folder.File("small.log"));
  TMultimonTrayReadLock Lock(Tray);
  const TTaskbarLayoutItem* Primary = Tray.Find("no such monitor");
  ASSERT_NE(Primary, nullptr);
  EXPECT_TRUE(Primary->HasTray);
  EXPECT_EQ(Primary->Rect.height(), 24) << "the smaller panel, which holds the tray";
}

}  // namespace
}  // namespace Meterix::Testing
