// The adapter's graph window on the offscreen platform against a real
// database file: where a saved place is accepted, the geometry and the
// per-window state written and read back (checked with the sqlite3 shell),
// the opacity and font steps, which actions the window's state allows, the
// window hints its settings ask for, and the borderless resize band.
#include "shell/graph_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QToolBar>
#include <climits>

#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "shell/bar_panel.h"
#include "shell/histogram.h"
#include "platform/ui/action_list.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/adapter_list.h"
#include "traffic/rate_history.h"
#include "traffic/traffic_snapshot.h"

namespace Meterix {
namespace {

using Testing::Sqlite3;

// Keeps turning for the full time even when no event waits, so timers that fall due within Ms fire
// as well. The delayed save is reached this way.
void Pump(int Ms) {
  QElapsedTimer T;
  T.start();
  while (T.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct TBoundsCase {
  const char* Name;
  // Kept as plain numbers because a QRect built from four INT_MAX values would overflow when it
  // works out its right and bottom edges.
  int64_t Left, Top, Width, Height;
  std::vector<QRect> Monitors;
  QRect Expected;
};

TEST(GraphWindowBounds, SavedPlaceIsUsedOnlyWhenItIsOnScreen) {
  const QRect Full(0, 0, 1920, 1080);
  // The default place: half the monitor's width and a quarter of its height, so 1920 / 2 = 960 and
  // 1080 / 4 = 270, with the left edge at (1920 - 960) / 2 = 480 and the top at (1080 - 270) / 2 =
  // 405.
  const QRect Centred(480, 405, 960, 270);
  // A 1920 x 1080 monitor beside a 1280 x 1024 one, tops aligned: the
  // bounding box has a dead corner below the smaller one.
  const std::vector<QRect> Pair = {Full, QRect(1920, 0, 1280, 1024)};
  // The rows set the limits from both sides: 40 px past an edge is accepted and 60 px is not,
  // while a window with only 40 of its 90 px on the monitor is refused. A 30 x 30 window passes
  // because all of it shows. The dead corner row starts at y = 1030, below the second monitor's
  // end at 1024 but still inside the bounding box of the pair.
  const TBoundsCase Cases[] = {
      {"nothing saved", INT_MAX, INT_MAX, INT_MAX, INT_MAX, {Full}, Centred},
      {"fits", 100, 200, 455, 161, {Full}, QRect(100, 200, 455, 161)},
      {"40 px off the left edge", -40, 100, 500, 200, {Full}, QRect(-40, 100, 500, 200)},
      {"60 px off the left edge", -60, 100, 500, 200, {Full}, Centred},
      {"zero width", 100, 100, 0, 200, {Full}, Centred},
      {"wider than the desktop", 0, 0, 2100, 200, {Full}, Centred},
      {"bottom past the margin", 100, 1000, 300, 200, {Full}, Centred},
      {"only 40 px on the monitor", 1880, 100, 90, 100, {Full}, Centred},
      {"in the dead corner", 1950, 1030, 200, 100, Pair, QRect(480, 405, 960, 270)},
      {"on the second monitor", 2000, 500, 300, 200, Pair, QRect(2000, 500, 300, 200)},
      {"a small window wholly visible", 10, 10, 30, 30, {Full}, QRect(10, 10, 30, 30)},
      {"far away", -100000, -100000, 455, 161, {Full}, Centred},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(ChooseGraphBounds(C.Left, C.Top, C.Width, C.Height, C.Monitors, Full), C.Expected) << C.Name;
  // The default follows the primary monitor, odd sizes divided towards zero.
  EXPECT_EQ(ChooseGraphBounds(INT_MAX, 0, 0, 0, {QRect(100, 50, 1025, 767)}, QRect(100, 50, 1025, 767)),
            QRect(100 + (1025 - 512) / 2, 50 + (767 - 191) / 2, 512, 191));
}

// Each test gets its own folder and database with one adapter row. The tests change the row
// through the sqlite3 shell or the window's actions and read it back with Column().
class GraphWindow : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    // Comes before the insert, which needs the ADAPTER table to exist.
    Database();
    // A quote in the name: every statement binds it.
    Sqlite3(File(), "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth''9', 0, 'Uplink', 1)");
    // Tests change several of these and leave them changed, so each test starts by putting them
    // back.
    TSettings& S = Settings();
    S.GraphTitleBar = true;
    S.EnableOpacity = false;
    S.ClickThrough = false;
    S.AlwaysOnTop = false;
    S.DisplayAnibars = false;
    S.GraphToolbar = true;
    S.TrackMode = 0;
    S.GraphOpacity = 50;
  }
  void TearDown() override {
    // The pointer is null once a closed window has freed itself, and deleting null does nothing.
    // The window goes before the database, since it writes its state there.
    delete Window.data();
    FreeDatabase();
    unsetenv("XDG_CONFIG_HOME");
  }
  std::string File() const { return DataFolder.File("Meterix.db3"); }
  // Reads the file from outside the program, so it sees only what has really been written. The
  // shell joins columns with "|" and ends the row with a newline, hence the form of the expected
  // strings.
  std::string Column(const std::string& Names) {
    return Sqlite3(File(), "SELECT " + Names + " FROM ADAPTER WHERE NAME = 'eth''9'");
  }
  // Window keeps track of one window only, so close or delete the last one before calling this
  // again. UpdateAll() brings the actions' enabled and visible states up to date at once for the
  // checks that follow.
  TfmGraph& Open() {
    Window = new TfmGraph("eth'9");
    Window->show();
    Pump(20);
    Window->Actions().UpdateAll();
    return *Window;
  }
  QPointer<TfmGraph> Window;
};

TEST_F(GraphWindow, SavedGeometryRoundTripsAndMovesAreWrittenOnce) {
  // Written before Open(), as the window takes up its saved place when it opens.
  Sqlite3(File(), "UPDATE ADAPTER SET GRAPH_LEFT = 30, GRAPH_TOP = 40, GRAPH_WIDTH = 300, GRAPH_HEIGHT = 150");
  TfmGraph& W = Open();
  EXPECT_EQ(W.OuterBounds(), QRect(30, 40, 300, 150));
  W.SetOuterBounds(QRect(60, 70, 320, 140));
  // No events have run since the move, so the row must still hold the old place.
  EXPECT_EQ(Column("GRAPH_LEFT, GRAPH_TOP, GRAPH_WIDTH, GRAPH_HEIGHT"), "30|40|300|150\n");
  Pump(1300);  // the delayed save runs once a second
  EXPECT_EQ(Column("GRAPH_LEFT, GRAPH_TOP, GRAPH_WIDTH, GRAPH_HEIGHT"), "60|70|320|140\n");
  W.close();
  Pump(20);
  EXPECT_TRUE(Window.isNull()) << "a closed window frees itself";
  // W refers to a freed window from here on, so the reopened one gets a name of its own.
  auto& Again = Open();
  EXPECT_EQ(Again.OuterBounds(), QRect(60, 70, 320, 140));
}

TEST_F(GraphWindow, NoSavedGeometryOpensCentredOnThePrimaryMonitor) {
  TfmGraph& W = Open();
  const QRect P = QGuiApplication::primaryScreen()->geometry();
  // Four INT_MAX values stand for nothing saved, as in the bounds table above.
  EXPECT_EQ(W.OuterBounds(), ChooseGraphBounds(INT_MAX, INT_MAX, INT_MAX, INT_MAX, {P}, P));
  // Copied now, because the window is gone after close() and the pump.
  const QRect Where = W.OuterBounds();
  W.close();
  Pump(20);
  // Closing writes where it stood.
  EXPECT_EQ(Column("GRAPH_LEFT, GRAPH_WIDTH"), std::to_string(Where.left()) + "|" + std::to_string(Where.width()) + "\n");
}

TEST_F(GraphWindow, FontStepsStopAtTheLimitsAndAreWrittenAtOnce) {
  TfmGraph& W = Open();
  struct TStep {
    Platform::TAction* TfmGraph::*Action;
    int Times;
    const char* Stored;
  };
  // The rows run in order on one window, each starting where the last one ended. A step is 0.2:
  // 1.0 becomes 1.2, then 30 more steps would give 7.2 but stop at 5.4. One step down gives 5.2,
  // and 40 more would fall below zero but stop at 0.4.
  const TStep Steps[] = {{&TfmGraph::acFontPlus, 1, "1.2"},  {&TfmGraph::acFontPlus, 30, "5.4"},
                         {&TfmGraph::acFontMinus, 1, "5.2"}, {&TfmGraph::acFontMinus, 40, "0.4"},
                         {&TfmGraph::acFontReset, 1, "1.0"}};
  for (const auto& S : Steps) {
    for (int I = 0; I < S.Times; ++I) (W.*S.Action)->Execute();
    // Read without pumping, so a delayed write would fail here.
    EXPECT_EQ(Column("GRAPH_FONT"), std::string(S.Stored) + "\n") << S.Stored;
  }
}

TEST_F(GraphWindow, StateIsReadBackByTheNextWindow) {
  TfmGraph& W = Open();
  W.acAutoOpen->trigger();
  // Stepped before the lock is set, since a locked window disables the font actions.
  W.acFontPlus->Execute();
  W.acLockMode->trigger();
  EXPECT_EQ(Column("GRAPH_PINNED, GRAPH_LOCKED, GRAPH_FONT, GRAPH_DOCK"), "1|1|1.2|0\n");
  W.close();
  Pump(20);
  TfmGraph& Again = Open();
  EXPECT_TRUE(Again.Pinned());
  EXPECT_TRUE(Again.Locked());
  EXPECT_DOUBLE_EQ(Again.FontScale(), 1.2);
}

TEST_F(GraphWindow, OpacityStepsClampBetween25And255) {
  Settings().EnableOpacity = true;
  struct TCase {
    int Percent;
    bool Up;
    int Expected;
  };
  // Opacity runs to 255 and a step is 25. 94 % is about 240, and 265 is cut to 255; 16 % is about
  // 41, and 16 is raised to 25; 100 % gives 255 - 25 = 230; 50 % is rounded to 128 and gives 153.
  const TCase Cases[] = {{94, true, 255}, {16, false, 25}, {100, false, 230}, {50, true, 153}};
  for (const auto& C : Cases) {
    Settings().GraphOpacity = C.Percent;
    TfmGraph& W = Open();
    (C.Up ? W.acAlphaPlus : W.acAlphaMinus)->Execute();
    EXPECT_EQ(W.Opacity(), C.Expected) << C.Percent;
    // One part in 255 is about 0.004, so the tolerance lets rounding through but not a missed step
    // of 25, which is about 0.098.
    EXPECT_NEAR(W.windowOpacity(), C.Expected / 255.0, 0.01) << C.Percent;
    // The next case needs a new window that starts from its own GraphOpacity.
    delete Window.data();
  }
  Settings().EnableOpacity = false;
  TfmGraph& W = Open();
  W.Actions().UpdateAll();
  EXPECT_FALSE(W.acAlphaPlus->isEnabled());
  EXPECT_DOUBLE_EQ(W.windowOpacity(), 1.0);
}

TEST_F(GraphWindow, SettingsChooseTheWindowHints) {
  struct TCase {
    bool TitleBar, OnTop, Opacity, ClickThrough;
    bool Frameless, StaysOnTop, Transparent;
  };
  // All rows are applied to the same window, so a hint must also go away again: the second row
  // makes the window frameless and topmost, and the third takes both back.
  const TCase Cases[] = {
      {true, false, false, false, false, false, false},
      {false, true, false, false, true, true, false},
      {true, false, false, true, false, false, false},  // click-through needs a see-through window
      {true, false, true, true, false, false, true},
  };
  TfmGraph& W = Open();
  for (const auto& C : Cases) {
    Settings().GraphTitleBar = C.TitleBar;
    Settings().AlwaysOnTop = C.OnTop;
    Settings().EnableOpacity = C.Opacity;
    Settings().ClickThrough = C.ClickThrough;
    // Qt hides a widget when its window flags change, so the window has to be shown again, and at
    // the same size.
    const QRect Before = W.geometry();
    W.ApplySettings();
    W.Actions().UpdateAll();
    const Qt::WindowFlags F = W.windowFlags();
    EXPECT_EQ(bool(F & Qt::FramelessWindowHint), C.Frameless);
    EXPECT_EQ(bool(F & Qt::WindowStaysOnTopHint), C.StaysOnTop);
    EXPECT_EQ(bool(F & Qt::WindowTransparentForInput), C.Transparent);
    EXPECT_TRUE(W.isVisible()) << "a flag change must show the window again";
    EXPECT_EQ(W.geometry().size(), Before.size());
    EXPECT_EQ(W.acClose->isVisible(), !C.TitleBar) << "Close is offered only without a title bar";
  }
}

TEST_F(GraphWindow, ActionsFollowLockTrackModeAndToolbar) {
  TfmGraph& W = Open();
  // SetUp turned TrackMode off, so there is no application view to switch to.
  EXPECT_FALSE(W.acModeGraph->isVisible());
  EXPECT_FALSE(W.acModeProcess->isVisible());
  EXPECT_TRUE(W.acFontPlus->isEnabled());
  EXPECT_TRUE(W.acDockAbove->isEnabled());
  W.acLockMode->trigger();
  W.Actions().UpdateAll();
  for (auto* A : {W.acFontPlus, W.acFontMinus, W.acFontReset, W.acDockAbove, W.acDockBelow, W.acDockFloat})
    EXPECT_FALSE(A->isEnabled()) << A->CaptionKey();
  // The lock holds the font and docking actions only; moving through the history still works.
  EXPECT_TRUE(W.acBackward->isEnabled());

  EXPECT_TRUE(W.ToolBar().isVisible());
  W.acToolbar->Execute();
  EXPECT_FALSE(W.ToolBar().isVisible());
  EXPECT_FALSE(Settings().GraphToolbar);
  W.acToolbar->Execute();
  EXPECT_TRUE(W.ToolBar().isVisible());

  Settings().TrackMode = 1;
  // The old window goes first, so that the next one is made with tracking on.
  delete Window.data();
  TfmGraph& Tracking = Open();
  EXPECT_TRUE(Tracking.acModeGraph->isVisible());
  EXPECT_TRUE(Tracking.acModeGraph->isChecked()) << "every window starts in the chart view";
}

TEST_F(GraphWindow, BorderlessBandResizesUnlessLocked) {
  Settings().GraphTitleBar = false;
  TfmGraph& W = Open();
  W.resize(200, 100);
  struct TCase {
    QPoint P;
    Qt::Edges Edges;
  };
  // In a window of 200 x 100 a point 5 px from an edge lies in the band and (10, 10) is already
  // inside it. Near a corner two edges are given together, while (5, 50) gives the left edge
  // alone.
  const TCase Cases[] = {{{5, 5}, Qt::TopEdge | Qt::LeftEdge},     {{195, 5}, Qt::TopEdge | Qt::RightEdge},
                         {{5, 95}, Qt::BottomEdge | Qt::LeftEdge}, {{195, 95}, Qt::BottomEdge | Qt::RightEdge},
                         {{5, 50}, Qt::LeftEdge},                  {{100, 95}, Qt::BottomEdge},
                         {{100, 50}, {}},                          {{10, 10}, {}}};
  for (const auto& C : Cases) EXPECT_EQ(W.BandEdges(C.P), C.Edges) << C.P.x() << "," << C.P.y();
  W.acLockMode->trigger();
  EXPECT_EQ(W.BandEdges({5, 5}), Qt::Edges());
  // Unlocked again, so that the last check fails or passes by the title bar and not by the lock.
  W.acLockMode->trigger();
  Settings().GraphTitleBar = true;
  W.ApplySettings();
  EXPECT_EQ(W.BandEdges({5, 5}), Qt::Edges()) << "a framed window is sized by its frame";
}

TEST_F(GraphWindow, RateBarsComeAndGoWithTheSettingAndFollowTheChart) {
  TfmGraph& W = Open();
  EXPECT_EQ(W.BarPanel(), nullptr);
  Settings().DisplayAnibars = true;
  W.ApplySettings();
  ASSERT_NE(W.BarPanel(), nullptr);
  EXPECT_EQ(W.BarPanel()->width(), 30);
  TRateHistory In, Out;
  for (int I = 0; I < 60; ++I) In.Push(5000), Out.Push(700);
  TTrafficSnapshot Snapshot;
  Snapshot.Adapters.push_back({});
  // The window finds its adapter in a snapshot by name, so the two must match.
  Snapshot.Adapters.back().Name = W.AdapterName();
  Snapshot.Adapters.back().InHistory = std::make_shared<const TRateHistory>(In);
  Snapshot.Adapters.back().OutHistory = std::make_shared<const TRateHistory>(Out);
  W.UpdateData(Snapshot);
  // The bar must use the chart's scale as its full height, or the two would show the same rate
  // differently.
  EXPECT_EQ(W.BarPanel()->BarIn().Max(), W.Histogram().GetScaleMax());
  EXPECT_GT(W.Histogram().GetScaleMax(), 0u);
  Settings().DisplayAnibars = false;
  W.ApplySettings();
  EXPECT_EQ(W.BarPanel(), nullptr);
}

TEST_F(GraphWindow, DockingAndFloatingAgainRestoresTheFloatingBounds) {
  Sqlite3(File(), "UPDATE ADAPTER SET GRAPH_LEFT = 30, GRAPH_TOP = 40, GRAPH_WIDTH = 300, GRAPH_HEIGHT = 150");
  TfmGraph& W = Open();
  const QRect M = W.screen()->geometry();
  W.acDockBelow->Execute();
  Pump(20);
  EXPECT_EQ(Column("GRAPH_DOCK"), "2\n");
  EXPECT_EQ(W.geometry().bottom(), M.bottom());
  EXPECT_EQ(W.geometry().width(), M.width());
  // Goes straight from one dock to the other. The floating bounds must survive this too, and not
  // be replaced by those of the lower dock.
  W.acDockAbove->Execute();
  Pump(20);
  EXPECT_EQ(W.geometry().top(), M.top());
  // Longer than the one-second save, so docked bounds would have reached the file by now if they
  // were saved at all.
  Pump(1300);
  EXPECT_EQ(Column("GRAPH_LEFT, GRAPH_TOP, GRAPH_WIDTH, GRAPH_HEIGHT"), "30|40|300|150\n")
      << "docked bounds are never saved";
  W.acDockFloat->Execute();
  Pump(300);  // the frame returns with the next native window
  EXPECT_EQ(W.OuterBounds(), QRect(30, 40, 300, 150));
  EXPECT_FALSE(W.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(Column("GRAPH_DOCK"), "0\n");
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

// The window shows its adapter's histories from the snapshot it is fed and
// reads no adapter list: an item of the same name with other histories
// does not show.  Fed again a second later, the area chart sees that the
// points only moved along and draws afresh only a few columns.
TEST_F(GraphWindow, TheChartShowsTheFedSnapshotAndKeepsItsLayerFromSecondToSecond) {
  // Kept to be put back at the end, since SetUp does not reset it.
  const uint8_t Unit = Settings().DisplayUnit;
  Settings().LineType = 4;  // area
  Settings().DisplayUnit = 0;
  TfmGraph& W = Open();
  W.ApplySettings();
  // The decoy: it has the window's adapter name but a flat 999'999 history, so a chart that read
  // the adapter list would differ from the fed data.
  TAdapterItem& Item = AdapterList().Add(std::make_unique<TAdapterItem>("eth'9", "Uplink", 0));
  Item.SetActive(true);
  for (int I = 0; I < 300; ++I) Item.InHistory.Push(999'999), Item.OutHistory.Push(999'999);
  TRateHistory In, Out;
  // Uneven values, so that points shifted by one place differ from the old ones. In runs from 1000
  // up and wraps below 6000: I = 136 gives 5032 % 5000 = 32, so 1032. Out stays between 200 and
  // 899.
  for (int I = 0; I < 300; ++I) In.Push(1000 + uint64_t(I * 37 % 5000)), Out.Push(200 + uint64_t(I * 11 % 700));
  // Copies both histories into a new snapshot at each call, so a later Push reaches the window
  // only with the next Feed().
  auto Feed = [&] {
    TTrafficSnapshot S;
    S.Adapters.push_back({});
    S.Adapters.back().Name = "eth'9";
    S.Adapters.back().InHistory = std::make_shared<const TRateHistory>(In);
    S.Adapters.back().OutHistory = std::make_shared<const TRateHistory>(Out);
    W.UpdateData(S);
  };
  Feed();
  EXPECT_EQ(W.Histogram().HistoryIn(), In);
  EXPECT_EQ(W.Histogram().HistoryOut(), Out);
  W.Histogram().Render();
  // The first draw is the yardstick for the second. It must be above zero, or the comparison below
  // could not hold.
  const int Whole = W.Histogram().RedrawnColumns();
  ASSERT_GT(Whole, 0);
  // Both new values lie within the ranges already pushed, so neither brings a new peak that could
  // change the scale.
  In.Push(1234);
  Out.Push(321);
  Feed();
  W.Histogram().Render();
  EXPECT_LT(W.Histogram().RedrawnColumns(), Whole) << "the chart could not tell the points only moved";
  // A snapshot without the adapter leaves the chart as it is.
  W.UpdateData(TTrafficSnapshot{});
  EXPECT_EQ(W.Histogram().HistoryIn(), In);
  // Removes the decoy here, since TearDown does not free the adapter list and a later test would
  // find it.
  FreeAdapterList();
  Settings().DisplayUnit = Unit;
}

}  // namespace
}  // namespace Meterix
