// The panel list and the widget's strip against real panels on an X server:
// tint2 under openbox (the window manager frames the panel) and trayer with
// no window manager at all.  Each program is started and stopped by its
// process id; tint2's configuration is written by the test.  The facts the
// list reports are checked against what the X server and the programs say
// (xprop, the configured size, the tray icon's own geometry).
//
// ctest runs this program under xvfb-run on an 800 x 600 screen.
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/system/gui_dispatcher.h"
#include "platform/ui/multimon_tray.h"
#include "shell/panel_watcher.h"
#include "shell/session_lock.h"
#include "shell/taskbar_element.h"
#include "shell/taskbar_form.h"
#include "shell/tray_click_popup.h"
#include "shell/histogram.h"
#include "shell/main_view.h"
#include "platform/ui/action_list.h"
#include "traffic/adapter_list.h"
#include "traffic/multi_sync.h"
#include "traffic/tests/fake_uplink.h"
#include "traffic/traffic_monitor.h"
#include <QMenu>
#include "tests/support/temp_data_folder.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"

namespace Meterix::Testing {
namespace {

using Platform::TMonitorInfo;
using Platform::TMultimonTray;
using Platform::TMultimonTrayReadLock;
using Platform::TTaskbarLayoutItem;

// tint2 can take many seconds to map its panel on a busy machine (fonts,
// icon themes), and a tray icon to embed in it, so panels get a generous
// time to appear: with stress-ng keeping every processor busy, a panel once
// missed a limit of 20 s.  A panel that comes in time costs nothing of it.
constexpr std::chrono::seconds PanelStart(60);

bool RunTool(const std::vector<std::string>& Args, std::string& Output) { return RunProgram(Args, &Output) == 0; }

QRect ScreenRect() {
  const QScreen* S = QGuiApplication::primaryScreen();
  return QRect(S->geometry().topLeft(), S->geometry().size() * S->devicePixelRatio());
}

class TaskbarX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    if (const std::string Program = MissingProgram(
            {"/usr/bin/openbox", "/usr/bin/tint2", "/usr/bin/trayer", "/usr/bin/xprop", "/usr/bin/xdotool"});
        !Program.empty())
      GTEST_SKIP() << Program << " is missing (packages openbox, tint2, trayer, x11-utils, xdotool)";
  }

  // One openbox for the cases that want a window manager; the panels are
  // each case's own, as most cases move, stop or remake theirs.  The
  // panels that follow check for themselves that they came up.
  void StartOpenbox() { static_cast<void>(UseSharedOpenbox(true, PanelStart)); }
  // For the cases about a screen that no window manager runs.
  void StopOpenbox() { ASSERT_TRUE(UseSharedOpenbox(false, PanelStart)); }

  std::unique_ptr<TDesktopProgram> StartTint2(const std::string& Position) {
    WriteFile(Folder.File("tint2rc"), Tint2Config(Position, true));
    return Testing::StartTint2(Folder.File("tint2rc"), Folder.File("tint2.log"));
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
  StartOpenbox();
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
  ASSERT_TRUE(WaitUntil([&] { IconRect = Icon.geometry(); return IconRect.isValid() && IconRect.y() > 0; }));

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
  ASSERT_NO_FATAL_FAILURE(StopOpenbox());
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDesktopProgram Panel({"/usr/bin/trayer", "--edge", "top", "--widthtype", "percent", "--width", "100",
                           "--height", "24", "--SetDockType", C.DockType, "--SetPartialStrut", C.Strut,
                           "--transparent", "false"},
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

// Every program's hidden windows (a toolkit's client leader, say) are
// created and destroyed without ever being shown; each search of the
// panels costs dozens of round trips, so those wake none.  A window shown
// does.
TEST_F(TaskbarX11, WindowsNeverShownWakeNoPanelSearch) {
  TPanelWatcher Watcher;
  ASSERT_TRUE(Watcher.Connected());
  int Changes = 0;
  Watcher.OnChange = [&] { ++Changes; };
  int Screen = 0;
  xcb_connection_t* C = xcb_connect(nullptr, &Screen);
  ASSERT_FALSE(xcb_connection_has_error(C));
  xcb_screen_iterator_t It = xcb_setup_roots_iterator(xcb_get_setup(C));
  for (int I = 0; It.rem && I < Screen; ++I) xcb_screen_next(&It);
  const xcb_window_t Root = It.data->root;
  // Override-redirect: shown without a window manager's frame.
  auto Make = [&] {
    const xcb_window_t W = xcb_generate_id(C);
    const uint32_t Values[] = {1};
    xcb_create_window(C, XCB_COPY_FROM_PARENT, W, Root, 10, 10, 30, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, Values);
    return W;
  };
  const uint64_t Before = Watcher.EventsRead();
  xcb_destroy_window(C, Make());
  xcb_flush(C);
  ASSERT_TRUE(WaitUntil([&] { return Watcher.EventsRead() >= Before + 2; }, PanelStart));
  EXPECT_FALSE(Watcher.Settling()) << "a hidden window's life is waking a panel search";
  EXPECT_EQ(Changes, 0);

  const xcb_window_t Shown = Make();
  xcb_map_window(C, Shown);
  xcb_flush(C);
  EXPECT_TRUE(WaitUntil([&] { return Changes == 1; }, PanelStart)) << "a window shown went unseen";
  xcb_destroy_window(C, Shown);
  xcb_flush(C);
  xcb_disconnect(C);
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
  ASSERT_NO_FATAL_FAILURE(StopOpenbox());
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
  StartOpenbox();
  auto Big = StartTint2("bottom center horizontal");
  TMultimonTray Tray;
  ASSERT_TRUE(WaitForPanel(Tray, false)) << ReadFile(Folder.File("tint2.log")) << WindowTree();
  // A second, smaller tint2 with only a clock.
  WriteFile(Folder.File("small"), "panel_items = C\npanel_position = top left horizontal\npanel_size = 200 24\n"
                                  "strut_policy = follow_size\npanel_dock = 0\n");
  TDesktopProgram Small({"/usr/bin/tint2", "-c", Folder.File("small")}, Folder.File("small.log"));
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
  TDesktopProgram Big2({"/usr/bin/tint2", "-c", Folder.File("tint2rc")}, Folder.File("tint2.log"));
  TDesktopProgram Small2({"/usr/bin/tint2", "-c", Folder.File("small")}, Folder.File("small.log"));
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

// The widget on a real panel: tint2 under openbox with the test's own tray
// icon.  The element is the program's; only the session lock is a plain
// one, and the GUI queue is drained by hand.
class TaskbarWidgetX11 : public TaskbarX11 {
 protected:
  void SetUp() override {
    TaskbarX11::SetUp();
    if (IsSkipped()) return;
    SetGuiDispatcher(&Dispatcher);
    TSettings& S = Settings();
    S.TaskMonitor = "";
    S.TaskWidth = 120;
    S.TaskHeight = 60;
    S.TaskAnchor = 2;
    S.TaskShowRates = true;
    S.TaskShowGraph = true;
    S.TrayHover = 0;
    S.EnableGradient = false;
    S.BackColor = 0x00000000;
    S.RecvColor = 0x000000FF;  // pure red
    S.SendColor = 0x0000FF00;  // pure green
    S.Transparent = false;
  }
  void TearDown() override {
    Element.reset();
    SetGuiDispatcher(nullptr);
    FreeDatabase();
  }

  // openbox, tint2 along Position, and our icon in its tray.
  void StartDesktop(const std::string& Position = "bottom center horizontal", const std::string& Config = {}) {
    StartOpenbox();
    if (Config.empty()) {
      Panel = StartTint2(Position);
    } else {
      WriteFile(Folder.File("tint2rc"), Config);
      Panel = Testing::StartTint2(Folder.File("tint2rc"), Folder.File("tint2.log"));
    }
    ASSERT_TRUE(Panel->Started());
    ShowIcon();
    ASSERT_TRUE(WaitForPanel(Tray, true)) << ReadFile(Folder.File("tint2.log")) << WindowTree();
    ASSERT_TRUE(WaitUntil([&] { return Icon.geometry().isValid() && Icon.geometry().y() > 0; }, PanelStart));
  }
  void ShowIcon() {
    QPixmap Pixels(22, 22);
    Pixels.fill(Qt::red);
    Icon.setIcon(QIcon(Pixels));
    ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, PanelStart));
    Icon.show();
  }
  void StartElement(bool MayBeTranslucent = false) {
    TTaskbarElementHost Host;
    Host.OnFailed = [this](TTaskbarElement*) { ++Failures; };
    Host.OnStarted = [this](TTaskbarElement&) { ++Starts; };
    if (!MayBeTranslucent) Host.Translucent = [] { return false; };
    Host.Widget.Click = [this] { ++Clicks; };
    Host.Widget.PopupOpen = [] { ShowTrayClickPopup(0, "Current transfer rate"); };
    Host.Widget.PopupClose = [] {
      if (auto* P = FindTrayClickPopup()) P->close();
    };
    Host.Widget.Menu = &Menu;
    auto Lock = std::make_unique<TSessionLock>();
    LockSeam = Lock.get();
    Element = std::make_unique<TTaskbarElement>(Tray, Host, std::move(Lock));
    ASSERT_TRUE(Dispatcher.WaitForCall(5000));
    Dispatcher.Drain();
    ASSERT_TRUE(Element->Started());
  }
  // The X server's word on a window's place: xwininfo's absolute corner
  // and size.
  static QRect ServerRect(uint32_t Window) {
    const TX11WindowFacts F = QueryX11Window(Window);
    return F.Found ? QRect(F.X, F.Y, F.Width, F.Height) : QRect();
  }
  static std::string Describe(const QRect& R) {
    return std::to_string(R.x()) + "," + std::to_string(R.y()) + " " + std::to_string(R.width()) + "x" +
           std::to_string(R.height());
  }
  // The element whose widget the test looks at.
  virtual TTaskbarElement* Current() { return Element.get(); }
  bool WidgetAt(const QRect& Wanted) {
    return WaitUntil(
        [&] { return Current() && Current()->Widget() && ServerRect(Current()->Widget()->NativeId()) == Wanted; },
        PanelStart);
  }
  const TTaskbarLayoutItem PanelItem() {
    Tray.Refresh();
    TMultimonTrayReadLock Lock(Tray);
    return Tray.Count() ? Tray.Items(0) : TTaskbarLayoutItem{};
  }
  void Rewrite(const std::string& Position) {
    WriteFile(Folder.File("tint2rc"), Tint2Config(Position, true));
    Panel->Signal(SIGUSR1);
  }

  TManualDispatcher Dispatcher;
  TMultimonTray Tray;
  std::unique_ptr<TDesktopProgram> Panel;
  QSystemTrayIcon Icon;
  QMenu Menu;
  std::unique_ptr<TTaskbarElement> Element;
  // The element's session lock, owned by the element.
  TSessionLock* LockSeam = nullptr;
  int Failures = 0, Starts = 0, Clicks = 0;
};

// The input is through the X server and handled here on return.
void Xdo(std::vector<std::string> Args) {
  Args.insert(Args.begin(), "/usr/bin/xdotool");
  std::string Ignored;
  RunTool(Args, Ignored);
  SyncWithX();
}

TEST_F(TaskbarWidgetX11, ADockInsideThePanelEndingAtTheTrayAboveThePanelWithItsTexts) {
  ASSERT_NO_FATAL_FAILURE(StartDesktop());
  ASSERT_NO_FATAL_FAILURE(StartElement());
  ASSERT_NE(Element->Widget(), nullptr);
  EXPECT_EQ(Failures, 0);
  EXPECT_EQ(Starts, 1);
  const TTaskbarLayoutItem Item = PanelItem();
  const QRect Wanted(Item.TrayRect.x() - 120, Item.Rect.y() + 2, 120, Item.Rect.height() - 4);
  ASSERT_TRUE(WidgetAt(Wanted)) << "at " << ServerRect(Element->Widget()->NativeId()).x() << WindowTree();
  EXPECT_TRUE(Item.Rect.contains(Wanted));
  EXPECT_EQ(Wanted.x() + Wanted.width(), Icon.geometry().x()) << "ends where our own icon is embedded";

  const std::string Id = std::to_string(Element->Widget()->NativeId());
  std::string Props;
  ASSERT_TRUE(RunTool({"/usr/bin/xprop", "-id", Id, "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_DESKTOP",
                       "WM_NORMAL_HINTS", "WM_HINTS", "_NET_WM_STRUT", "_NET_WM_STRUT_PARTIAL"},
                      Props));
  for (const char* Fact : {"_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                           "_NET_WM_DESKTOP(CARDINAL) = 4294967295", "user specified location",
                           "user specified size", "Client accepts input or input focus: False",
                           "_NET_WM_STRUT:  not found", "_NET_WM_STRUT_PARTIAL:  not found"})
    EXPECT_NE(Props.find(Fact), std::string::npos) << Fact << "\n" << Props;

  ASSERT_TRUE(WaitUntil([&] { return Element->Watcher()->IsBelow(Item.Wnd, Element->Widget()->NativeId()); }))
      << "the widget is stacked above the panel";

  // The rates in their colours on the screen itself; the last picture is
  // kept for a person to look at.
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  const std::string Picture = std::string(METERIX_ARTIFACT_DIR) + "/taskbar_widget_on_tint2.png";
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::string Ignored;
        if (!RunTool({"/usr/bin/import", "-window", "root", Picture}, Ignored)) return false;
        const QImage Screen(QString::fromStdString(Picture));
        int Red = 0, Green = 0;
        for (int Y = Wanted.top(); Y <= Wanted.bottom(); ++Y)
          for (int X = Wanted.left(); X < Wanted.left() + 60; ++X) {
            const QColor C = Screen.pixelColor(X, Y);
            Red += C.red() > 200 && C.green() < 80 && C.blue() < 80;
            Green += C.green() > 200 && C.red() < 80 && C.blue() < 80;
          }
        return Red > 5 && Green > 5;
      }))
      << "see " << Picture << " " << Describe(Wanted)
      << "no red and green text in the widget's rates area";

  // The panel raised over the widget: the widget comes back on top.
  std::string Ignored;
  RunTool({"/usr/bin/xdotool", "windowraise", std::to_string(Item.Wnd)}, Ignored);
  EXPECT_TRUE(WaitUntil([&] { return Element->Watcher()->IsBelow(Item.Wnd, Element->Widget()->NativeId()); }))
      << "widget below the panel: " << Element->Watcher()->IsBelow(Element->Widget()->NativeId(), Item.Wnd)
      << WindowTree();
}

// tint2 reloads its configuration on SIGUSR1: moved to the top, the widget
// follows; made vertical, the widget is rebuilt with TaskHeight.
TEST_F(TaskbarWidgetX11, FollowsThePanelToTheTopAndIntoAVerticalPanel) {
  ASSERT_NO_FATAL_FAILURE(StartDesktop());
  ASSERT_NO_FATAL_FAILURE(StartElement());
  ASSERT_NE(Element->Widget(), nullptr);
  Rewrite("top center horizontal");
  const auto Moved = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const TTaskbarLayoutItem Item = PanelItem();
        return Item.Rect.y() == 0 && Item.HasTray && Element->Widget() &&
               ServerRect(Element->Widget()->NativeId()) ==
                   QRect(Item.TrayRect.x() - 120, 2, 120, Item.Rect.height() - 4);
      },
      PanelStart))
      << WindowTree();
  RecordProperty("FollowedTopMs", int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - Moved).count()));

  std::string Vertical = Tint2Config("center left vertical", true);
  Vertical.replace(Vertical.find("100% 30"), 7, "100% 40");
  WriteFile(Folder.File("tint2rc"), Vertical);
  Panel->Signal(SIGUSR1);
  ASSERT_TRUE(WaitUntil(
      [&] {
        const TTaskbarLayoutItem Item = PanelItem();
        return Item.Rect.height() > Item.Rect.width() && Element->Widget() && Element->Widget()->Vertical() &&
               ServerRect(Element->Widget()->NativeId()) ==
                   QRect(Item.Rect.x() + 2, Item.TrayRect.y() - 60, Item.Rect.width() - 4, 60);
      },
      PanelStart))
      << WindowTree();
}

// The panel killed: the widget goes; the panel back: so is the widget.
TEST_F(TaskbarWidgetX11, GoesWithThePanelAndComesBackWithIt) {
  ASSERT_NO_FATAL_FAILURE(StartDesktop());
  ASSERT_NO_FATAL_FAILURE(StartElement());
  ASSERT_NE(Element->Widget(), nullptr);
  Panel->Stop();
  ASSERT_TRUE(WaitUntil([&] { return Element->Widget() == nullptr; }, PanelStart));
  Panel = StartTint2("bottom center horizontal");
  ASSERT_TRUE(WaitUntil([&] { return Element->Widget() != nullptr && PanelItem().HasTray; }, PanelStart))
      << WindowTree();
  const TTaskbarLayoutItem Item = PanelItem();
  EXPECT_TRUE(WidgetAt(QRect(Item.TrayRect.x() - 120, Item.Rect.y() + 2, 120, Item.Rect.height() - 4)));
  EXPECT_EQ(Failures, 0);
}

// The element's end stops the panel and session notices before the widget
// goes, so that nothing can build a widget again on an element half
// destroyed; the widget goes with the element.  The unlock is delivered
// while the widget is being destroyed, with a panel notice counted.
TEST_F(TaskbarWidgetX11, TheEndStopsTheNoticesBeforeTheWidgetGoes) {
  ASSERT_NO_FATAL_FAILURE(StartDesktop());
  ASSERT_NO_FATAL_FAILURE(StartElement());
  ASSERT_NE(Element->Widget(), nullptr);
  ASSERT_NE(Element->Watcher(), nullptr);
  LockSeam->SetLocked(true);
  Element->TaskbarCreated();
  ASSERT_EQ(Element->PendingRebuilds(), 1) << "an unlock now would rebuild";
  TTaskbarElement* Ending = Element.get();
  TSessionLock* Seam = LockSeam;
  const int Before = Ending->RebuildCount();
  bool WidgetGone = false, Watching = true;
  int RebuildsAtEnd = -1;
  QObject::connect(Ending->Widget(), &QObject::destroyed, [&] {
    WidgetGone = true;
    Watching = Ending->Watcher() != nullptr;
    Seam->SetLocked(false);
    RebuildsAtEnd = Ending->RebuildCount();
  });
  Element.reset();
  ASSERT_TRUE(WidgetGone) << "the widget outlived its element";
  EXPECT_FALSE(Watching) << "the panels were still followed when the widget went";
  EXPECT_EQ(RebuildsAtEnd, Before) << "the unlock rebuilt the widget during the end";
}

// A session that starts its panel after us: the element waits, and the
// widget appears with the panel.
TEST_F(TaskbarWidgetX11, WaitsForAPanelStartedLater) {
  StartOpenbox();
  ASSERT_NO_FATAL_FAILURE(StartElement());
  EXPECT_TRUE(Element->WaitingForPanel());
  EXPECT_EQ(Element->Widget(), nullptr);
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  WaitUntil([&] { return std::chrono::steady_clock::now() > Until; }, std::chrono::seconds(4));
  Panel = StartTint2("bottom center horizontal");
  ShowIcon();
  ASSERT_TRUE(WaitUntil([&] { return Element->Widget() != nullptr; }, PanelStart)) << WindowTree();
  EXPECT_EQ(Failures, 0);
  EXPECT_EQ(Starts, 1);
}

// A width the panel has no room for: no widget window at all, the main
// form is told, and the stored width is left alone.
TEST_F(TaskbarWidgetX11, AWidthLargerThanThePanelKeepsTheWidgetAway) {
  ASSERT_NO_FATAL_FAILURE(StartDesktop());
  Settings().TaskWidth = 5000;
  ASSERT_NO_FATAL_FAILURE(StartElement());
  EXPECT_EQ(Element->Widget(), nullptr);
  EXPECT_EQ(Failures, 1);
  EXPECT_EQ(Settings().TaskWidth, 5000);
}

// The grip dragged with the real pointer: the width follows, and the
// width is stored once, when the button is released.
TEST_F(TaskbarWidgetX11, TheGripDragStoresTheWidthOnceOnRelease) {
  ASSERT_NO_FATAL_FAILURE(StartDesktop());
  ASSERT_NO_FATAL_FAILURE(StartElement());
  ASSERT_NE(Element->Widget(), nullptr);
  const TTaskbarLayoutItem Item = PanelItem();
  const QRect Start(Item.TrayRect.x() - 120, Item.Rect.y() + 2, 120, Item.Rect.height() - 4);
  ASSERT_TRUE(WidgetAt(Start));
  TfmTaskbar* W = Element->Widget();
  int Moves = 0, Ends = 0;
  auto Forward = W->OnResize;
  W->OnResize = [&, Forward](TfmTaskbar* Sender) {
    (Sender ? Moves : Ends)++;
    if (Ends == 0) {
      EXPECT_EQ(Settings().TaskWidth, 120) << "stored before the release";
    }
    Forward(Sender);
  };
  const int Y = Start.y() + Start.height() / 2;
  Xdo({"mousemove", "--sync", std::to_string(Start.x() + 3), std::to_string(Y)});
  Xdo({"mousedown", "1"});
  for (int Step = 1; Step <= 5; ++Step)
    Xdo({"mousemove", "--sync", std::to_string(Start.x() + 3 - Step * 10), std::to_string(Y)});
  Xdo({"mouseup", "1"});
  ASSERT_TRUE(WaitUntil([&] { return Ends > 0; }));
  SyncWithX();
  EXPECT_EQ(Ends, 1);
  EXPECT_GT(Moves, 0);
  EXPECT_EQ(Settings().TaskWidth, 170) << Describe(ServerRect(W->NativeId())) << " tray " << Describe(PanelItem().TrayRect)
                                       << " start " << Describe(Start);
  EXPECT_TRUE(WidgetAt(QRect(Start.right() + 1 - 170, Start.y(), 170, Start.height())));
  EXPECT_EQ(Sqlite3(Folder.File("Meterix.db3"), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'TaskWidth'"), "170\n");
}

// On a vertical panel the grip is the widget's top edge: dragged up, the
// height follows and TaskHeight (not TaskWidth) is stored once, on release.
TEST_F(TaskbarWidgetX11, TheGripOnAVerticalPanelStoresTheHeightOnceOnRelease) {
  std::string Vertical = Tint2Config("center left vertical", true);
  Vertical.replace(Vertical.find("100% 30"), 7, "100% 40");
  ASSERT_NO_FATAL_FAILURE(StartDesktop("", Vertical));
  ASSERT_NO_FATAL_FAILURE(StartElement());
  ASSERT_NE(Element->Widget(), nullptr);
  const TTaskbarLayoutItem Item = PanelItem();
  ASSERT_GT(Item.Rect.height(), Item.Rect.width());
  const QRect Start(Item.Rect.x() + 2, Item.TrayRect.y() - 60, Item.Rect.width() - 4, 60);
  ASSERT_TRUE(WidgetAt(Start)) << WindowTree();
  TfmTaskbar* W = Element->Widget();
  ASSERT_TRUE(W->Vertical());
  int Moves = 0, Ends = 0;
  auto Forward = W->OnResize;
  W->OnResize = [&, Forward](TfmTaskbar* Sender) {
    (Sender ? Moves : Ends)++;
    if (Ends == 0) {
      EXPECT_EQ(Settings().TaskHeight, 60) << "stored before the release";
    }
    Forward(Sender);
  };
  const int X = Start.x() + Start.width() / 2;
  Xdo({"mousemove", "--sync", std::to_string(X), std::to_string(Start.y() + 3)});
  Xdo({"mousedown", "1"});
  for (int Step = 1; Step <= 5; ++Step)
    Xdo({"mousemove", "--sync", std::to_string(X), std::to_string(Start.y() + 3 - Step * 10)});
  Xdo({"mouseup", "1"});
  ASSERT_TRUE(WaitUntil([&] { return Ends > 0; }));
  SyncWithX();
  EXPECT_EQ(Ends, 1);
  EXPECT_GT(Moves, 0);
  EXPECT_EQ(Settings().TaskHeight, 110) << Describe(ServerRect(W->NativeId()));
  EXPECT_EQ(Settings().TaskWidth, 120) << "the width is the horizontal panels' option";
  EXPECT_TRUE(WidgetAt(QRect(Start.x(), Start.bottom() + 1 - 110, Start.width(), 110)));
  EXPECT_EQ(Sqlite3(Folder.File("Meterix.db3"), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'TaskHeight'"),
            "110\n");
}

// A pointer resting on the widget opens the tray popup against the panel,
// leaving closes it; a click and a right click reach the main form's
// handlers, and keep the popup shut until the pointer has left.
TEST_F(TaskbarWidgetX11, HoverOpensThePopupAgainstThePanelAndClicksReachTheMainForm) {
  Settings().TrayHover = 1;
  ASSERT_NO_FATAL_FAILURE(StartDesktop());
  ASSERT_NO_FATAL_FAILURE(StartElement());
  ASSERT_NE(Element->Widget(), nullptr);
  const TTaskbarLayoutItem Item = PanelItem();
  const QRect Bounds(Item.TrayRect.x() - 120, Item.Rect.y() + 2, 120, Item.Rect.height() - 4);
  ASSERT_TRUE(WidgetAt(Bounds));
  const QPoint Body = Bounds.center() + QPoint(20, 0);
  Xdo({"mousemove", "--sync", std::to_string(Body.x()), std::to_string(Body.y())});
  ASSERT_TRUE(WaitUntil([] { return FindTrayClickPopup() != nullptr; }, PanelStart));
  TfmTrayClickPopup* Popup = FindTrayClickPopup();
  ASSERT_TRUE(WaitUntil([&] { return Popup->isVisible(); }));
  EXPECT_EQ(Popup->geometry().bottom() + 1, Item.Rect.y()) << "sits on the panel's top edge";
  EXPECT_GE(Popup->geometry().left(), Item.Rect.left());
  EXPECT_LE(Popup->geometry().right(), Item.Rect.right());

  Xdo({"mousemove", "--sync", "400", "200"});
  EXPECT_TRUE(WaitUntil([] { return FindTrayClickPopup() == nullptr; }));

  Xdo({"mousemove", "--sync", std::to_string(Body.x()), std::to_string(Body.y())});
  ASSERT_TRUE(WaitUntil([] { return FindTrayClickPopup() != nullptr; }));
  Xdo({"click", "1"});
  EXPECT_TRUE(WaitUntil([&] { return Clicks == 1; }));
  Xdo({"click", "3"});
  EXPECT_TRUE(WaitUntil([&] { return Menu.isVisible(); }));
  Menu.hide();
  if (auto* P = FindTrayClickPopup()) P->close();
  SyncWithX();

  // After the clicks, and the menu that held the pointer, a rest on the
  // widget opens nothing until the pointer has left it.
  Xdo({"mousemove", "--sync", std::to_string(Body.x() + 3), std::to_string(Body.y())});
  Pump(3 * TfmTaskbar::HoverRestMs);
  EXPECT_EQ(FindTrayClickPopup(), nullptr) << "a click keeps the popup shut";
  Xdo({"mousemove", "--sync", "400", "200"});
  Xdo({"mousemove", "--sync", std::to_string(Body.x()), std::to_string(Body.y())});
  EXPECT_TRUE(WaitUntil([] { return FindTrayClickPopup() != nullptr; })) << "open again once the pointer left";
  if (auto* P = FindTrayClickPopup()) P->close();

  // A right click whose menu the pointer leaves the widget under: once the
  // menu is gone, the pointer has left, and coming back opens the popup.
  Xdo({"click", "3"});
  ASSERT_TRUE(WaitUntil([&] { return Menu.isVisible(); }));
  Xdo({"mousemove", "--sync", "400", "200"});
  Menu.hide();
  SyncWithX();
  EXPECT_EQ(FindTrayClickPopup(), nullptr);
  Xdo({"mousemove", "--sync", std::to_string(Body.x()), std::to_string(Body.y())});
  EXPECT_TRUE(WaitUntil([] { return FindTrayClickPopup() != nullptr; })) << "open again after the menu";
  if (auto* P = FindTrayClickPopup()) P->close();

  // The grip opens nothing; from there onto the body it opens.
  Xdo({"mousemove", "--sync", "400", "200"});
  Xdo({"mousemove", "--sync", std::to_string(Bounds.x() + 3), std::to_string(Body.y())});
  Pump(3 * TfmTaskbar::HoverRestMs);
  EXPECT_EQ(FindTrayClickPopup(), nullptr) << "the grip is no place for the popup";
  Xdo({"mousemove", "--sync", std::to_string(Body.x()), std::to_string(Body.y())});
  EXPECT_TRUE(WaitUntil([] { return FindTrayClickPopup() != nullptr; }));
  Xdo({"mousemove", "--sync", "400", "200"});
  EXPECT_TRUE(WaitUntil([] { return FindTrayClickPopup() == nullptr; }));
}

// Without a compositing manager the widget paints its background colour;
// with one (xcompmgr) it is translucent and the panel shows through where
// it paints nothing, and a click there still reaches it.
TEST_F(TaskbarWidgetX11, ThePanelShowsThroughOnlyWithACompositor) {
  if (access("/usr/bin/xcompmgr", X_OK) != 0) GTEST_SKIP() << "xcompmgr is missing (package xcompmgr)";
  Settings().BackColor = 0x00404040;
  Settings().Transparent = true;
  Settings().TaskShowGraph = false;
  std::string Config = Tint2Config("bottom center horizontal", true);
  Config.replace(Config.find("panel_background_id = 0"), 23,
                 "rounded = 0\nborder_width = 0\nbackground_color = #3366cc 100\nborder_color = #000000 0\n"
                 "panel_background_id = 1");
  const struct {
    const char* Name;
    bool Compositor;
    QColor Expected;
  } Cases[] = {
      {"no compositor: background colour", false, QColor(0x40, 0x40, 0x40)},
      {"compositor: the panel's colour", true, QColor(0x33, 0x66, 0xcc)},
  };
  std::unique_ptr<TDesktopProgram> Compositor;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A panel remakes its window when a compositor comes: the desktop is
    // started afresh, the compositor first.
    Element.reset();
    Panel.reset();
    StopOpenbox();
    if (C.Compositor) {
      Compositor = std::make_unique<TDesktopProgram>(std::vector<std::string>{"/usr/bin/xcompmgr"},
                                              Folder.File("xcompmgr.log"));
      ASSERT_TRUE(WaitUntil([] { return CompositorActive(); }, PanelStart)) << ReadFile(Folder.File("xcompmgr.log"));
    }
    ASSERT_NO_FATAL_FAILURE(StartDesktop("", Config));
    ASSERT_NO_FATAL_FAILURE(StartElement(true));
    ASSERT_NE(Element->Widget(), nullptr);
    EXPECT_EQ(Element->Widget()->Translucent(), C.Compositor);
    const TTaskbarLayoutItem Item = PanelItem();
    const QRect Bounds(Item.TrayRect.x() - 120, Item.Rect.y() + 2, 120, Item.Rect.height() - 4);
    ASSERT_TRUE(WidgetAt(Bounds));
    // Right of the rates, where nothing is drawn without a graph.
    const QPoint Empty(Bounds.right() - 5, Bounds.top() + 3);
    const std::string Picture = Folder.File("screen.png");
    QColor Seen;
    EXPECT_TRUE(WaitUntil(
        [&] {
          std::string Ignored;
          if (!RunTool({"/usr/bin/import", "-window", "root", Picture}, Ignored)) return false;
          Seen = QImage(QString::fromStdString(Picture)).pixelColor(Empty);
          return Seen.rgb() == C.Expected.rgb();
        }))
        << Seen.name().toStdString();
    const int Before = Clicks;
    Xdo({"mousemove", "--sync", std::to_string(Empty.x()), std::to_string(Empty.y())});
    Xdo({"click", "1"});
    EXPECT_TRUE(WaitUntil([&] { return Clicks == Before + 1; }));
    Xdo({"mousemove", "--sync", "400", "200"});
  }
}

// The main form on a real panel: it creates the element, shows the widget's
// settings once the widget is in place, refreshes the widget every tick,
// takes its clicks; and a widget that cannot start leaves TaskBar stored on.
class MainFormTaskbarX11 : public TaskbarWidgetX11 {
 protected:
  void SetUp() override {
    TaskbarWidgetX11::SetUp();
    if (IsSkipped()) return;
    AdapterList().CreateIfList = [this] { return std::make_unique<TFakeUplinkList>(System); };
    System.StepIn = 40000;
    System.StepOut = 9000;
    ASSERT_TRUE(WaitUntil([] { return MultiSync().Active(); }));
    // An adapter seen before: no first run.
    Database();
    Sqlite3(Folder.File("Meterix.db3"),
            "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth9', 0, 'Test uplink', 1);"
            "INSERT INTO CONFIG VALUES ('TaskWidth', 120), ('TrayClick', 0), ('TrayHover', 0)");
  }
  void TearDown() override {
    View.reset();
    FreeTrafficMonitor();
    FreeAdapterList();
    FreeMultiSync();
    TaskbarWidgetX11::TearDown();
  }
  // Runs the GUI queue, ours and Qt's, until Done.
  bool Settle(const std::function<bool()>& Done, std::chrono::milliseconds Limit) {
    return WaitUntil([&] { Dispatcher.Drain(); return Done(); }, Limit);
  }
  std::string StoredTaskBar() {
    return Sqlite3(Folder.File("Meterix.db3"), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'TaskBar'");
  }
  TTaskbarElement* Current() override { return View ? View->TaskbarElement() : nullptr; }
  // The monitor items of the widget's settings menu.
  std::vector<QAction*> DisplayItems() {
    std::vector<QAction*> Items;
    for (QAction* A : View->TaskbarWidgetMenu().actions())
      if (A->text().startsWith("Display ") && A->text().back().isDigit()) Items.push_back(A);
    return Items;
  }
  TFakeUplink System;
  std::unique_ptr<TfmMainView> View;
};

TEST_F(MainFormTaskbarX11, TheMainFormBuildsRefreshesAndListensToTheWidget) {
  // Wide enough for the graph beside the rates.
  Sqlite3(Folder.File("Meterix.db3"), "UPDATE CONFIG SET PARAM_VALUE = 240 WHERE PARAM_NAME = 'TaskWidth'");
  ASSERT_NO_FATAL_FAILURE(StartDesktop());
  View = std::make_unique<TfmMainView>();
  ASSERT_TRUE(Settle([&] { return View->TaskbarElement() && View->TaskbarElement()->Widget(); }, PanelStart))
      << WindowTree();
  TfmTaskbar* W = View->TaskbarElement()->Widget();
  const TTaskbarLayoutItem Item = PanelItem();
  EXPECT_TRUE(WidgetAt(QRect(Item.TrayRect.x() - 240, Item.Rect.y() + 2, 240, Item.Rect.height() - 4)));
  EXPECT_TRUE(View->TaskbarWidgetMenu().menuAction()->isVisible()) << "shown once the widget is in place";
  EXPECT_TRUE(View->DisplayTaskBarAction().isChecked());
  EXPECT_TRUE(DisplayItems().empty()) << "one panel: no monitor to choose";

  // Each tick reaches the widget's graph.
  ASSERT_TRUE(Settle([&] { return W->GraphShown(); }, DefaultWaitLimit));
  for (int I = 0; I < 3; ++I) TrafficMonitor().Tick();
  EXPECT_GT(AdapterList().TotalIn.Average(1), 0);
  // The chart keeps bits when the rates are shown in bits.
  const int64_t Unit = Settings().DisplayUnit == 1 ? 8 : 1;
  EXPECT_EQ(W->Histogram().HistoryIn().Average(1), AdapterList().TotalIn.Average(1) * Unit);

  // A click on the widget is the tray icon's click: the rates popup.
  const QRect Bounds = ServerRect(W->NativeId());
  Xdo({"mousemove", "--sync", std::to_string(Bounds.center().x() + 20), std::to_string(Bounds.center().y())});
  Xdo({"click", "1"});
  EXPECT_TRUE(Settle([] { return FindTrayClickPopup() != nullptr; }, DefaultWaitLimit));
  if (auto* P = FindTrayClickPopup()) P->close();
  Xdo({"mousemove", "--sync", "400", "200"});

  // Switched off from the menu: the widget goes and the option is stored off.
  View->DisplayTaskBarAction().trigger();
  EXPECT_TRUE(Settle([&] { return View->TaskbarElement() == nullptr; }, DefaultWaitLimit));
  EXPECT_EQ(StoredTaskBar(), "0\n");
}

// No room for the stored width, or no panel until later: neither switches
// the stored option off.  The first keeps the widget off for this run; the
// second waits and shows it when the panel comes.
TEST_F(MainFormTaskbarX11, AWidgetThatCannotStartLeavesTheStoredOptionOn) {
  Sqlite3(Folder.File("Meterix.db3"), "UPDATE CONFIG SET PARAM_VALUE = 5000 WHERE PARAM_NAME = 'TaskWidth'");
  ASSERT_NO_FATAL_FAILURE(StartDesktop());
  View = std::make_unique<TfmMainView>();
  ASSERT_TRUE(Settle([&] { return !View->DisplayTaskBarAction().isChecked(); }, PanelStart));
  EXPECT_EQ(View->TaskbarElement(), nullptr);
  EXPECT_EQ(Settings().TaskWidth, 5000);
  Settings().Save();
  EXPECT_EQ(StoredTaskBar(), "1\n");
}

TEST_F(MainFormTaskbarX11, APanelStartedLaterGetsTheWidgetAndTheOptionStaysOn) {
  StartOpenbox();
  View = std::make_unique<TfmMainView>();
  ASSERT_TRUE(Settle([&] { return View->TaskbarElement() && View->TaskbarElement()->WaitingForPanel(); }, DefaultWaitLimit));
  // Everything the server had to say has been heard and nothing came of
  // it: the form waits on.
  SyncWithX();
  Dispatcher.Drain();
  ASSERT_TRUE(View->TaskbarElement()->WaitingForPanel());
  Panel = StartTint2("bottom center horizontal");
  ShowIcon();
  ASSERT_TRUE(Settle([&] { return View->TaskbarElement() && View->TaskbarElement()->Widget(); }, PanelStart))
      << WindowTree();
  EXPECT_TRUE(View->DisplayTaskBarAction().isChecked());
  Settings().Save();
  EXPECT_EQ(StoredTaskBar(), "1\n");
}

// The form's destruction frees the widget before anything it reads goes:
// when the widget is destroyed the adapter list still holds the adapter.
TEST_F(MainFormTaskbarX11, DestructionFreesTheWidgetFirst) {
  ASSERT_NO_FATAL_FAILURE(StartDesktop());
  View = std::make_unique<TfmMainView>();
  ASSERT_TRUE(Settle([&] { return View->TaskbarElement() && View->TaskbarElement()->Widget(); }, PanelStart))
      << WindowTree();
  ASSERT_GT(AdapterList().Count(), 0);
  int AdaptersAtWidgetEnd = -1;
  QObject::connect(View->TaskbarElement()->Widget(), &QObject::destroyed,
                   [&] { AdaptersAtWidgetEnd = AdapterList().Count(); });
  View.reset();
  EXPECT_GT(AdaptersAtWidgetEnd, 0) << "-1: never destroyed; 0: destroyed after the adapter list was cleared";
}

// Two panels on two monitors (injected: Qt sees one under Xvfb): the
// widget's settings menu gets one "Display %u" item per panel with the
// chosen panel checked, and choosing the other one stores its monitor and
// moves the widget into that panel.
TEST_F(MainFormTaskbarX11, TheDisplayItemsListThePanelsAndAClickMovesTheWidget) {
  ASSERT_NO_FATAL_FAILURE(StartDesktop());
  // A second, short panel at the top left with only a clock.
  WriteFile(Folder.File("small"), "panel_items = C\npanel_position = top left horizontal\npanel_size = 200 24\n"
                                  "strut_policy = follow_size\npanel_dock = 0\n");
  TDesktopProgram Small({"/usr/bin/tint2", "-c", Folder.File("small")}, Folder.File("small.log"));
  ASSERT_TRUE(WaitUntil([&] { Tray.Refresh(); TMultimonTrayReadLock L(Tray); return Tray.Count() == 2; },
                        PanelStart)) << ReadFile(Folder.File("small.log"));
  // The left half holds the short panel's centre, the primary right half
  // the long panel's (its centre lies at the start of the right half).
  const QRect Screen = ScreenRect();
  const int Half = Screen.width() / 2;
  TMultimonTray& Shared = Platform::MultimonTray();
  struct TRestore {
    TMultimonTray& Tray;
    ~TRestore() { Tray.SetMonitors(std::nullopt); }
  } Restore{Shared};
  Shared.SetMonitors(std::vector<TMonitorInfo>{{"DP-1", QRect(0, 0, Half, Screen.height()), false},
                                               {"HDMI-2", QRect(Half, 0, Half, Screen.height()), true}});
  Shared.Refresh();

  View = std::make_unique<TfmMainView>();
  ASSERT_TRUE(Settle([&] { return View->TaskbarElement() && View->TaskbarElement()->Widget(); }, PanelStart))
      << WindowTree();
  std::vector<QAction*> Items;
  for (QAction* A : View->TaskbarWidgetMenu().actions())
    if (A->text().startsWith("Display ") && A->text().back().isDigit()) Items.push_back(A);
  ASSERT_EQ(Items.size(), 2u);
  std::vector<TTaskbarLayoutItem> Panels;
  {
    TMultimonTrayReadLock Lock(Shared);
    ASSERT_EQ(Shared.Count(), 2);
    for (int I = 0; I < 2; ++I) Panels.push_back(Shared.Items(I));
  }
  int Long = -1;
  for (int I = 0; I < 2; ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(Items[size_t(I)]->text().toStdString(), "Display " + std::to_string(I + 1));
    EXPECT_TRUE(Items[size_t(I)]->isCheckable());
    // No monitor stored yet: the primary panel, the long one holding the tray, is the chosen one.
    EXPECT_EQ(Items[size_t(I)]->isChecked(), Panels[size_t(I)].Primary);
    if (Panels[size_t(I)].DeviceName == "HDMI-2") Long = I;
  }
  ASSERT_NE(Long, -1);
  const int Short = 1 - Long;
  EXPECT_EQ(Panels[size_t(Short)].DeviceName, "DP-1");
  // The widget exists before the X server has it in its place: waited for,
  // as the move below is.
  const auto OnPanel = [&](const QRect& Panel) {
    return [this, Panel] {
      TTaskbarElement* E = View->TaskbarElement();
      if (!E || !E->Widget()) return false;
      const QRect At = ServerRect(E->Widget()->NativeId());
      return At.isValid() && Panel.contains(At);
    };
  };
  EXPECT_TRUE(Settle(OnPanel(Panels[size_t(Long)].Rect), PanelStart))
      << "long panel " << Describe(Panels[size_t(Long)].Rect) << ", widget "
      << Describe(ServerRect(View->TaskbarElement()->Widget()->NativeId()));

  // Any window coming or going on the root also makes the element look at
  // the panel list again, and would move the widget on its own: with those
  // notices silenced, only the click's rebuild request can move it.
  ASSERT_NE(View->TaskbarElement()->Watcher(), nullptr);
  View->TaskbarElement()->Watcher()->OnChange = nullptr;
  Items[size_t(Short)]->trigger();
  EXPECT_EQ(Settings().TaskMonitor.Get(), "DP-1");
  EXPECT_EQ(Sqlite3(Folder.File("Meterix.db3"), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'TaskMonitor'"),
            "DP-1\n");
  const QRect Target = Panels[size_t(Short)].Rect;
  // The widget on the chosen monitor's panel, as the X server has it.
  const auto OnTarget = OnPanel(Target);
  EXPECT_TRUE(Settle(OnTarget, PanelStart))
      << "short panel " << Describe(Target) << ", widget "
      << (View->TaskbarElement() && View->TaskbarElement()->Widget()
              ? Describe(ServerRect(View->TaskbarElement()->Widget()->NativeId()))
              : std::string("none"));
  EXPECT_TRUE(Items[size_t(Short)]->isChecked());
  EXPECT_FALSE(Items[size_t(Long)]->isChecked());

  // Switched off and on again: a new element starts and asks for the menu
  // again, but the items are added once per run; its widget goes to the
  // chosen monitor's panel.
  View->DisplayTaskBarAction().trigger();
  ASSERT_TRUE(Settle([&] { return View->TaskbarElement() == nullptr; }, DefaultWaitLimit));
  View->DisplayTaskBarAction().trigger();
  EXPECT_TRUE(Settle(OnTarget, PanelStart)) << WindowTree();
  EXPECT_EQ(DisplayItems().size(), 2u);
  EXPECT_TRUE(Items[size_t(Short)]->isChecked());
}

}  // namespace
}  // namespace Meterix::Testing
