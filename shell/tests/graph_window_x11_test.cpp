// The graph window on a real X server under openbox, with tint2 as the
// panel where docking needs one: the saved place against the frame the
// window manager draws, docking with a strut and the work area it takes,
// re-docking when the panel moves, the lock's motif hints and what openbox
// then allows, stay-on-top, opacity, click-through, and the taskbar and
// pager hints.  What the window says about itself is never the evidence:
// xprop, xwininfo and xdotool are.  Screenshots of the docked cases go to
// build/test-artifacts/.
//
// ctest runs this program under xvfb-run on an 800 x 600 screen.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/action_list.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/modal_stacking.h"
#include "shell/graph_window.h"
#include "shell/histogram.h"
#include "shell/pass_prompt.h"
#include "shell/process_properties.h"
#include "shell/processes.h"
#include "shell/tests/fed_processes.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "traffic/process_track.h"

namespace Meterix::Testing {
namespace {

constexpr std::chrono::seconds Slow(20);


std::vector<long long> Numbers(const std::string& Window, const std::string& Property) {
  return ParseXPropNumbers(ToolOutput({"/usr/bin/xprop", "-id", Window, Property}));
}

std::vector<long long> RootNumbers(const std::string& Property) {
  return ParseXPropNumbers(ToolOutput({"/usr/bin/xprop", "-root", Property}));
}

std::string PropertyText(uint32_t Window, const std::string& Property) {
  return ToolOutput({"/usr/bin/xprop", "-id", std::to_string(Window), Property});
}

// The client window's rectangle on the root window, as xwininfo reads it.
QRect ClientRect(uint32_t Window) {
  const TX11WindowFacts F = QueryX11Window(Window);
  return QRect(F.X, F.Y, F.Width, F.Height);
}

bool Viewable(uint32_t Window) { return QueryX11Window(Window).Viewable; }

// The outer frame: the client grown by the extents openbox announces.
QRect FrameRect(uint32_t Window) {
  const QRect C = ClientRect(Window);
  std::vector<long long> E = Numbers(std::to_string(Window), "_NET_FRAME_EXTENTS");
  E.resize(4, 0);
  return C.adjusted(-int(E[0]), -int(E[2]), int(E[1]), int(E[3]));
}

// A plain window that counts the presses it gets: the window below.
class TTarget : public QWidget {
 public:
  TTarget() : QWidget(nullptr, Qt::Window) {}
  int Presses = 0;
  int Releases = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++Presses; }
  void mouseDoubleClickEvent(QMouseEvent*) override { ++Presses; }
  void mouseReleaseEvent(QMouseEvent*) override { ++Releases; }
};

// Counts the mouse events that reach the graph window or its chart, ahead
// of the window's own filters: whether a press arrived, and whether the
// drag that followed stayed with the program or went to the window manager.
// A press soon after another at the same spot, even one on another window,
// comes as the second of a double click: it is a press all the same.
class TMouseCounter : public QObject {
 public:
  int Presses = 0, Moves = 0, Releases = 0;
  void Reset() { Presses = Moves = Releases = 0; }

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonDblClick) ++Presses;
    if (Event->type() == QEvent::MouseMove) ++Moves;
    if (Event->type() == QEvent::MouseButtonRelease) ++Releases;
    return false;
  }
};

class GraphWindowX11 : public TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    if (const std::string Program = MissingProgram(
            {"/usr/bin/openbox", "/usr/bin/tint2", "/usr/bin/xprop", "/usr/bin/xdotool", "/usr/bin/xwininfo"});
        !Program.empty())
      GTEST_SKIP() << Program << " is missing (packages openbox, tint2, x11-utils, xdotool)";
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    Database();
    Sqlite3(File(), "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth9', 0, 'Uplink', 1)");
    TSettings& S = Settings();
    S.GraphTitleBar = true;
    S.EnableOpacity = false;
    S.ClickThrough = false;
    S.AlwaysOnTop = false;
    S.DisplayAnibars = false;
    S.GraphToolbar = true;
    S.TrackMode = 0;
    S.GraphOpacity = 50;
    // Click-through is the client window's empty input shape; openbox's
    // frame around it takes the click itself, so that case runs bare.  The
    // other cases share one openbox.
    Managed =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("Bare") == std::string::npos;
    ASSERT_TRUE(UseSharedOpenbox(Managed, Slow));
  }
  void TearDown() override {
    Close();
    Panel.reset();
    // The next case finds the screen whole again: no strut of a docked
    // window or of the panel left in the work area.
    if (Managed) {
      EXPECT_TRUE(WaitUntil([] { return WorkArea() == QRect(0, 0, 800, 600); }, Slow)) << WorkArea().height();
    }
    FreeDatabase();
    unsetenv("XDG_CONFIG_HOME");
  }

  void StartTint2(const std::string& Position) {
    WriteFile(DataFolder.File("tint2rc"), Tint2Config(Position, false));
    Panel = Testing::StartTint2(DataFolder.File("tint2rc"), DataFolder.File("tint2.log"));
    // The panel is up when the work area lost its 30 rows.
    ASSERT_TRUE(WaitUntil([] { return WorkArea().height() == 570; }, Slow)) << ReadFile(DataFolder.File("tint2.log"));
  }

  static QRect WorkArea() {
    const std::vector<long long> W = RootNumbers("_NET_WORKAREA");
    return W.size() >= 4 ? QRect(int(W[0]), int(W[1]), int(W[2]), int(W[3])) : QRect();
  }

  std::string File() const { return DataFolder.File("Meterix.db3"); }

  TfmGraph& Open() {
    Window = new TfmGraph("eth9");
    Window->show();
    EXPECT_TRUE(WaitUntil([this] { return Viewable(Id()); }, Slow));
    // openbox frames the window and announces its frame.
    if (Managed)
      WaitUntil([this] { return !Numbers(std::to_string(Id()), "_NET_FRAME_EXTENTS").empty(); });
    // A frame announced after the window was placed is settled by the
    // next delayed save: the frame then stands where the window wants it.
    EXPECT_TRUE(Settled());
    Window->Actions().UpdateAll();
    Mouse.Reset();
    Window->Histogram().installEventFilter(&Mouse);
    Window->installEventFilter(&Mouse);
    return *Window;
  }
  // With the button down at From: a step at a time, each once the pointer
  // has moved (a first move to where the pointer may stand already goes
  // without --sync, which would wait long for a move that never comes), at least five and on until Enough (a window manager that
  // takes the drag follows from its grab on), then the button goes up.
  void Drag(QPoint From, QPoint Step, const std::function<bool()>& Enough) {
    for (int I = 1; I <= 40; ++I) {
      const QPoint P = From + Step * I;
      ToolOutput({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(P.x()), std::to_string(P.y())});
      SyncWithX();
      if (I >= 5 && Enough()) break;
    }
    ToolOutput({"/usr/bin/xdotool", "mouseup", "1"});
    SyncWithX();
  }
  // The outer frame on screen where the window wants it, as far as both
  // the X server and the toolkit know.
  ::testing::AssertionResult Settled() {
    if (WaitUntil(
            [this] { return FrameRect(Id()) == Window->SavedBounds() && Window->OuterBounds() == Window->SavedBounds(); }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "frame on screen " << Describe(FrameRect(Id())) << ", the window's "
                                         << Describe(Window->OuterBounds()) << ", wanted "
                                         << Describe(Window->SavedBounds());
  }
  static std::string Describe(const QRect& R) {
    return std::to_string(R.x()) + "," + std::to_string(R.y()) + " " + std::to_string(R.width()) + "x" +
           std::to_string(R.height());
  }
  // Deleted, and gone from the X server.
  void Close() {
    if (!Window) return;
    if (!Window->windowHandle()) {
      delete Window.data();
      return;
    }
    const uint32_t Gone = Id();
    delete Window.data();
    EXPECT_TRUE(WaitUntil([Gone] { return !QueryX11Window(Gone).Found; }, Slow));
  }
  // The platform window's id: xcb may have replaced the native window
  // without the widget's cached id knowing.
  uint32_t Id() const { return static_cast<uint32_t>(Window->windowHandle()->winId()); }

  void Screenshot(const std::string& Name) {
    QDir().mkpath(METERIX_ARTIFACT_DIR);
    if (QScreen* S = QGuiApplication::primaryScreen())
      S->grabWindow(0).save(QString::fromStdString(std::string(METERIX_ARTIFACT_DIR) + "/" + Name));
  }

  bool Managed = false;
  TMouseCounter Mouse;
  std::unique_ptr<TDesktopProgram> Panel;
  QPointer<TfmGraph> Window;
};

TEST_F(GraphWindowX11, SavedPlaceIsTheOuterFrameAndRoundTripsToThePixel) {
  Sqlite3(File(), "UPDATE ADAPTER SET GRAPH_LEFT = 100, GRAPH_TOP = 120, GRAPH_WIDTH = 400, GRAPH_HEIGHT = 200");
  Open();
  const std::vector<long long> Extents = Numbers(std::to_string(Id()), "_NET_FRAME_EXTENTS");
  ASSERT_EQ(Extents.size(), 4u);
  ASSERT_GT(Extents[2], 0) << "openbox gives a titled window a title bar";
  EXPECT_TRUE(WaitUntil([this] { return FrameRect(Id()) == QRect(100, 120, 400, 200); }))
      << "frame on screen: " << FrameRect(Id()).x() << "," << FrameRect(Id()).y() << " " << FrameRect(Id()).width()
      << "x" << FrameRect(Id()).height();

  // Moved by the window manager (as a drag would), then written by the
  // delayed save and read back by the next window.
  ToolOutput({"/usr/bin/xdotool", "windowmove", std::to_string(Id()), "210", "160"});
  ASSERT_TRUE(WaitUntil([this] { return ClientRect(Id()).topLeft() == QPoint(210, 160); }));
  const QRect Moved = FrameRect(Id());
  EXPECT_TRUE(WaitUntil([&] { return Window->SavedBounds() == Moved; }, Slow)) << "the delayed save never came";
  EXPECT_EQ(Sqlite3(File(), "SELECT GRAPH_LEFT, GRAPH_TOP, GRAPH_WIDTH, GRAPH_HEIGHT FROM ADAPTER"),
            std::to_string(Moved.left()) + "|" + std::to_string(Moved.top()) + "|" + std::to_string(Moved.width()) +
                "|" + std::to_string(Moved.height()) + "\n");
  const uint32_t First = Id();
  Window->close();
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(First); }, Slow));
  Close();
  Open();
  EXPECT_TRUE(WaitUntil([&] { return FrameRect(Id()) == Moved; }));
}

TEST_F(GraphWindowX11, DockedBandTakesTheWorkAreaSitsOnThePanelAndFollowsIt) {
  StartTint2("bottom center horizontal");
  Sqlite3(File(), "UPDATE ADAPTER SET GRAPH_LEFT = 100, GRAPH_TOP = 120, GRAPH_WIDTH = 400, GRAPH_HEIGHT = 200");
  TfmGraph& W = Open();
  W.acDockBelow->Execute();
  int H = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::vector<long long> S = Numbers(std::to_string(Id()), "_NET_WM_STRUT_PARTIAL");
        H = ClientRect(Id()).height();
        return S.size() == 12 && S[3] == 30 + H;
      },
      Slow))
      << PropertyText(Id(), "_NET_WM_STRUT_PARTIAL");
  EXPECT_NE(PropertyText(Id(), "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DOCK"), std::string::npos);
  const std::vector<long long> S = Numbers(std::to_string(Id()), "_NET_WM_STRUT_PARTIAL");
  EXPECT_EQ(S[10], 0);
  EXPECT_EQ(S[11], 799);
  EXPECT_TRUE(WaitUntil([&] { return ClientRect(Id()) == QRect(0, 570 - H, 800, H); }))
      << "sits on the panel's top edge: " << ClientRect(Id()).y() << " + " << H;
  EXPECT_TRUE(WaitUntil([&] { return WorkArea() == QRect(0, 0, 800, 570 - H); }))
      << WorkArea().height();
  EXPECT_EQ(Sqlite3(File(), "SELECT GRAPH_DOCK FROM ADAPTER"), "2\n");
  Screenshot("graph_docked_above_panel.png");

  // The panel moves to the top: the band goes down to the screen's edge.
  WriteFile(DataFolder.File("tint2rc"), Tint2Config("top center horizontal", false));
  kill(Panel->Pid(), SIGUSR1);
  EXPECT_TRUE(WaitUntil([&] { return ClientRect(Id()) == QRect(0, 600 - H, 800, H); }, Slow))
      << ClientRect(Id()).y() << " " << ReadFile(DataFolder.File("tint2.log"));
  EXPECT_TRUE(WaitUntil([&] { return WorkArea() == QRect(0, 30, 800, 570 - H); }))
      << WorkArea().y() << " " << WorkArea().height();
  EXPECT_EQ(Numbers(std::to_string(Id()), "_NET_WM_STRUT_PARTIAL")[3], H);
  Screenshot("graph_docked_panel_on_top.png");

  // Floating again: strut and dock type gone, title bar and bounds back.
  W.acDockFloat->Execute();
  EXPECT_TRUE(WaitUntil([&] { return WorkArea() == QRect(0, 30, 800, 570); }, Slow)) << WorkArea().height();
  EXPECT_TRUE(Numbers(std::to_string(Id()), "_NET_WM_STRUT_PARTIAL").empty());
  EXPECT_EQ(PropertyText(Id(), "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DOCK"), std::string::npos);
  EXPECT_TRUE(WaitUntil([&] { return FrameRect(Id()) == QRect(100, 120, 400, 200); }, Slow))
      << FrameRect(Id()).x() << "," << FrameRect(Id()).y() << " " << FrameRect(Id()).width() << "x"
      << FrameRect(Id()).height();
  EXPECT_GT(Numbers(std::to_string(Id()), "_NET_FRAME_EXTENTS")[2], 0) << "the title bar is back";
}

TEST_F(GraphWindowX11, ClosingADockedWindowGivesTheWorkAreaBack) {
  TfmGraph& W = Open();
  W.acDockAbove->Execute();
  ASSERT_TRUE(WaitUntil([] { return WorkArea().y() > 0; }, Slow)) << WorkArea().y();
  EXPECT_EQ(WorkArea().y(), ClientRect(Id()).height());
  EXPECT_EQ(ClientRect(Id()).topLeft(), QPoint(0, 0));
  W.close();
  EXPECT_TRUE(WaitUntil([] { return WorkArea() == QRect(0, 0, 800, 600); }, Slow)) << WorkArea().y();
}

TEST_F(GraphWindowX11, LockTakesMoveAndResizeFromTheWindowManager) {
  TfmGraph& W = Open();
  auto Allowed = [this] { return PropertyText(Id(), "_NET_WM_ALLOWED_ACTIONS"); };
  ASSERT_TRUE(WaitUntil([&] { return Allowed().find("_NET_WM_ACTION_MOVE") != std::string::npos; }, Slow)) << Allowed();
  struct TCase {
    bool Locked;
    bool CanMove;
  };
  for (const TCase C : {TCase{false, true}, TCase{true, false}, TCase{false, true}}) {
    if (W.Locked() != C.Locked) W.acLockMode->trigger();
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::string A = Allowed();
          return (A.find("_NET_WM_ACTION_MOVE") != std::string::npos) == C.CanMove &&
                 (A.find("_NET_WM_ACTION_RESIZE") != std::string::npos) == C.CanMove;
        }))
        << C.Locked << ": " << Allowed();
    // A drag on the chart moves the window only when it is not locked.
    // The frame loses or regains its handle: the window settles first.
    EXPECT_TRUE(Settled()) << "locked " << C.Locked;
    const QRect Before = ClientRect(Id());
    const QPoint Grip = W.Histogram().mapToGlobal(W.Histogram().rect().center());
    Mouse.Reset();
    ToolOutput({"/usr/bin/xdotool", "mousemove", std::to_string(Grip.x()), std::to_string(Grip.y()),
                "mousedown", "1"});
    // The press reached the chart, which hands the drag to openbox or,
    // locked, keeps it: then it sees the moves and the release itself.
    ASSERT_TRUE(WaitUntil([&] { return Mouse.Presses > 0; }, Slow));
    Drag(Grip, QPoint(12, 8),
         [&] { return C.CanMove ? ClientRect(Id()).topLeft() != Before.topLeft() : Mouse.Moves >= 5; });
    if (!C.CanMove) {
      EXPECT_TRUE(WaitUntil([&] { return Mouse.Releases > 0; }, Slow)) << "the chart kept the drag";
    }
    const QRect After = ClientRect(Id());
    EXPECT_EQ(After.size(), Before.size());
    EXPECT_EQ(After.topLeft() != Before.topLeft(), C.CanMove)
        << "locked " << C.Locked << ": " << Before.x() << "," << Before.y() << " -> " << After.x() << "," << After.y();
  }
}

TEST_F(GraphWindowX11, BorderlessBandResizesTheWindow) {
  Settings().GraphTitleBar = false;
  Sqlite3(File(), "UPDATE ADAPTER SET GRAPH_LEFT = 100, GRAPH_TOP = 100, GRAPH_WIDTH = 300, GRAPH_HEIGHT = 150");
  Open();
  const QRect Before = ClientRect(Id());
  ASSERT_EQ(Before, QRect(100, 100, 300, 150)) << "no frame: the outer bounds are the window";
  const QPoint Corner = Before.bottomRight() - QPoint(3, 3);
  ToolOutput({"/usr/bin/xdotool", "mousemove", std::to_string(Corner.x()), std::to_string(Corner.y()),
              "mousedown", "1"});
  ASSERT_TRUE(WaitUntil([&] { return Mouse.Presses > 0; }, Slow));
  Drag(Corner, QPoint(10, 8), [&] { return ClientRect(Id()).size() != Before.size(); });
  EXPECT_TRUE(WaitUntil([&] { return ClientRect(Id()).size() != Before.size(); }));
  const QRect After = ClientRect(Id());
  EXPECT_EQ(After.topLeft(), Before.topLeft());
  EXPECT_GT(After.width(), Before.width());
  EXPECT_GT(After.height(), Before.height());
}

TEST_F(GraphWindowX11, NoTaskbarButtonNoPagerEntryAlsoAfterAFlagChange) {
  TfmGraph& W = Open();
  auto States = [this] { return PropertyText(Id(), "_NET_WM_STATE"); };
  for (const bool OnTop : {false, true, false}) {
    Settings().AlwaysOnTop = OnTop;
    W.ApplySettings();
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::string S = States();
          return S.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos &&
                 S.find("_NET_WM_STATE_SKIP_PAGER") != std::string::npos &&
                 (S.find("_NET_WM_STATE_ABOVE") != std::string::npos) == OnTop;
        }))
        << OnTop << ": " << States();
  }
}

TEST_F(GraphWindowX11, StayOnTopIsNotCoveredByARaisedWindow) {
  for (const bool OnTop : {true, false}) {
    Settings().AlwaysOnTop = OnTop;
    Sqlite3(File(), "UPDATE ADAPTER SET GRAPH_LEFT = 100, GRAPH_TOP = 100, GRAPH_WIDTH = 300, GRAPH_HEIGHT = 150");
    Open();
    QWidget Other;
    Other.setGeometry(50, 50, 500, 300);
    Other.show();
    ASSERT_TRUE(WaitUntil([&] { return Viewable(static_cast<uint32_t>(Other.windowHandle()->winId())); }, Slow));
    // Raised, then activated: openbox takes its requests in order, so once
    // the activation shows, the raise has been dealt with.
    ToolOutput({"/usr/bin/xdotool", "windowraise", std::to_string(Other.winId()), "windowactivate", "--sync",
                std::to_string(Other.winId())});
    // _NET_CLIENT_LIST_STACKING runs from bottom to top.
    const std::vector<long long> Stack = RootNumbers("_NET_CLIENT_LIST_STACKING");
    const auto Where = [&](uint32_t Id) { return std::find(Stack.begin(), Stack.end(), Id) - Stack.begin(); };
    ASSERT_LT(Where(Id()), static_cast<long>(Stack.size()));
    ASSERT_LT(Where(static_cast<uint32_t>(Other.winId())), static_cast<long>(Stack.size()));
    EXPECT_EQ(Where(Id()) > Where(static_cast<uint32_t>(Other.winId())), OnTop) << "on top " << OnTop;
    EXPECT_EQ(PropertyText(Id(), "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos, OnTop);
    Close();
  }
}

TEST_F(GraphWindowX11, OpacityIsTheWindowProperty) {
  struct TCase {
    bool Enabled;
    int Percent;
    double Expected;  // as a fraction of 0xffffffff; negative: no property
  };
  const TCase Cases[] = {{true, 50, 128 / 255.0}, {true, 100, -1}, {true, 10, 26 / 255.0}, {false, 50, -1}};
  for (const auto& C : Cases) {
    Settings().EnableOpacity = C.Enabled;
    Settings().GraphOpacity = C.Percent;
    Open();
    const std::vector<long long> V = Numbers(std::to_string(Id()), "_NET_WM_WINDOW_OPACITY");
    if (C.Expected < 0) {
      EXPECT_TRUE(V.empty() || V[0] == 0xffffffffLL) << C.Percent;
    } else {
      ASSERT_EQ(V.size(), 1u) << C.Percent;
      EXPECT_NEAR(V[0] / double(0xffffffffLL), C.Expected, 0.002) << C.Percent;
    }
    Close();
  }
}

TEST_F(GraphWindowX11, ClickThroughLandsOnTheWindowBelowBare) {
  Settings().EnableOpacity = true;
  Settings().AlwaysOnTop = true;
  Settings().GraphTitleBar = false;
  for (const bool Through : {true, false}) {
    Settings().ClickThrough = Through;
    Sqlite3(File(), "UPDATE ADAPTER SET GRAPH_LEFT = 100, GRAPH_TOP = 100, GRAPH_WIDTH = 300, GRAPH_HEIGHT = 150");
    TTarget Below;
    Below.setGeometry(20, 20, 600, 400);
    Below.show();
    ASSERT_TRUE(WaitUntil([&] { return Viewable(static_cast<uint32_t>(Below.windowHandle()->winId())); }, Slow));
    TfmGraph& W = Open();
    // No drag starts should the click land on the chart.  The lock is
    // stored, so the second round's window opens locked already.
    if (!W.acLockMode->isChecked()) W.acLockMode->trigger();
    const QPoint P = W.Histogram().mapToGlobal(W.Histogram().rect().center());
    ToolOutput({"/usr/bin/xdotool", "mousemove", std::to_string(P.x()), std::to_string(P.y()), "click", "1"});
    // The whole click lands on one of the two windows.
    EXPECT_TRUE(WaitUntil([&] { return Below.Releases + Mouse.Releases > 0; }, Slow));
    SyncWithX();
    EXPECT_EQ(Below.Presses, Through ? 1 : 0) << "click-through " << Through;
    EXPECT_EQ(Mouse.Presses > 0, !Through) << "click-through " << Through;
    Close();
  }
}

// Properties open from the list of a window that stays on top: they belong
// to that window and stand above it, also once it is activated again.
TEST_F(GraphWindowX11, PropertiesStandAboveTheWindowThatStaysOnTop) {
  Settings().AlwaysOnTop = true;
  Settings().TrackMode = 1;
  Sqlite3(File(), "UPDATE ADAPTER SET GRAPH_LEFT = 100, GRAPH_TOP = 100, GRAPH_WIDTH = 500, GRAPH_HEIGHT = 300");
  Feed(ProcessTracker(), {{4242, "/usr/bin/mover", "Mover", 5000, 100}});
  TfmGraph& W = Open();
  W.acModeProcess->Execute();
  TProcesses& List = *W.Processes();
  ASSERT_EQ(List.RootNodeCount(), 1u);
  List.SetSelected(List.GetFirst(), true);
  W.LookupActions().UpdateAll();
  W.acProperties->Execute();
  const auto Windows = W.findChildren<TfmProcessProperties*>();
  ASSERT_EQ(Windows.size(), 1u);
  TfmProcessProperties& Properties = *Windows[0];
  const auto PropertiesId = [&] { return static_cast<uint32_t>(Properties.windowHandle()->winId()); };
  ASSERT_TRUE(WaitUntil([&] { return Viewable(PropertiesId()); }, Slow));

  EXPECT_EQ(Numbers(std::to_string(PropertiesId()), "WM_TRANSIENT_FOR"), std::vector<long long>{Id()})
      << PropertyText(PropertiesId(), "WM_TRANSIENT_FOR");

  // _NET_CLIENT_LIST_STACKING runs from bottom to top.
  const auto Above = [&] {
    const std::vector<long long> Stack = RootNumbers("_NET_CLIENT_LIST_STACKING");
    const auto Where = [&](uint32_t Window) { return std::find(Stack.begin(), Stack.end(), Window) - Stack.begin(); };
    const long Graph = Where(Id()), Shown = Where(PropertiesId());
    return Graph < long(Stack.size()) && Shown < long(Stack.size()) && Shown > Graph;
  };
  EXPECT_TRUE(WaitUntil(Above)) << "opened";
  ToolOutput({"/usr/bin/xdotool", "windowactivate", std::to_string(Id())});
  ToolOutput({"/usr/bin/xdotool", "windowraise", std::to_string(Id())});
  EXPECT_TRUE(WaitUntil([&] { return QGuiApplication::focusWindow() == W.windowHandle(); }));
  EXPECT_TRUE(Above()) << "after the window is activated";
  Screenshot("graph_properties_above.png");
  ProcessTracker().Clear();
  Settings().TrackMode = 0;
}


// A message box, the password prompt and a question for a line of text,
// opened while the graph window stays on top and over the place where they
// appear: each is stacked above it, in the layer above normal windows,
// while the graph window steps down to the normal one, so that raising it
// (a click on it) cannot cover the modal window; closed, the graph window
// is back on top.  With the window not on top each opens as an ordinary
// window.  The watch is the one the main form installs.
TEST_F(GraphWindowX11, ModalWindowsOpenAboveTheWindowThatStaysOnTop) {
  Platform::KeepModalWindowsAboveOwnTopWindows();
  struct TCase {
    const char* Name;
    std::function<void()> Open;  // returns once the window has closed
  };
  const TCase Cases[] = {
      {"error", [] { Platform::ShowError("The update check failed: no answer from the server."); }},
      {"password", [] {
         std::string Typed;
         TfmPassPrompt::Prompt("Please enter the password", Typed, nullptr);
       }},
      {"question", [] {
         std::string Value = "x";
         Platform::InputQuery("Meterix", "A name", Value);
       }},
  };
  for (const bool OnTop : {true, false})
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (OnTop ? " over a window on top" : " over an ordinary window"));
      Settings().AlwaysOnTop = OnTop;
      // The whole screen's middle, where a box without an owner opens.
      Sqlite3(File(), "UPDATE ADAPTER SET GRAPH_LEFT = 100, GRAPH_TOP = 100, GRAPH_WIDTH = 600, GRAPH_HEIGHT = 400");
      Open();
      bool Seen = false, AboveAfterRaise = true;
      long Graph = -1, Shown = -1;
      std::string State, GraphState;
      // Looked at from inside the modal loop, then closed.
      QTimer::singleShot(0, [&] {
        QWidget* Modal = nullptr;
        const auto ModalId = [&] { return static_cast<uint32_t>(Modal->windowHandle()->winId()); };
        Seen = WaitUntil([&] {
          Modal = QApplication::activeModalWidget();
          return Modal && Modal->windowHandle() && Viewable(ModalId());
        }, Slow);
        if (Seen) {
          // _NET_CLIENT_LIST_STACKING runs from bottom to top; openbox
          // lists a new window once it has stacked it.
          WaitUntil([&] {
            const std::vector<long long> Stack = RootNumbers("_NET_CLIENT_LIST_STACKING");
            const auto Where = [&](uint32_t W) {
              const auto At = std::find(Stack.begin(), Stack.end(), W);
              return At == Stack.end() ? -1L : long(At - Stack.begin());
            };
            Graph = Where(Id());
            Shown = Where(ModalId());
            return Graph >= 0 && Shown >= 0;
          }, Slow);
          State = PropertyText(ModalId(), "_NET_WM_STATE");
          GraphState = PropertyText(Id(), "_NET_WM_STATE");
          // The window below raised, as a click on it would: the modal
          // window stays above it.
          if (OnTop) {
            // The raise would show within a few seconds.
            ToolOutput({"/usr/bin/xdotool", "windowraise", std::to_string(Id())});
            AboveAfterRaise = !WaitUntil([&] {
              const std::vector<long long> Stack = RootNumbers("_NET_CLIENT_LIST_STACKING");
              const auto At = [&](uint32_t W) { return std::find(Stack.begin(), Stack.end(), W) - Stack.begin(); };
              return At(ModalId()) < At(Id());
            }, std::chrono::seconds(3));
          }
          SyncWithX();
          Screenshot(std::string("modal_over_graph_") + C.Name + (OnTop ? "_on_top" : "_plain") + ".png");
        }
        // Every modal window here is a dialog.
        if (auto* D = qobject_cast<QDialog*>(QApplication::activeModalWidget())) D->reject();
      });
      C.Open();
      ASSERT_TRUE(Seen) << "the modal window never showed";
      ASSERT_GE(Graph, 0);
      ASSERT_GE(Shown, 0);
      if (OnTop) {
        EXPECT_GT(Shown, Graph) << "the modal window lies under the graph window";
      }
      EXPECT_TRUE(AboveAfterRaise) << "the raised graph window covers the modal window";
      EXPECT_EQ(State.find("_NET_WM_STATE_ABOVE") != std::string::npos, OnTop) << State;
      EXPECT_EQ(GraphState.find("_NET_WM_STATE_ABOVE"), std::string::npos)
          << "the graph window stayed in the modal window's layer: " << GraphState;
      // Closed, the graph window is back in its own layer.
      EXPECT_TRUE(WaitUntil([&] {
        return (PropertyText(Id(), "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos) == OnTop;
      }, Slow)) << PropertyText(Id(), "_NET_WM_STATE");
      Close();
    }
}

}  // namespace
}  // namespace Meterix::Testing
