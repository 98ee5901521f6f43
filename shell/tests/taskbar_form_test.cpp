// The taskbar widget's window on the offscreen platform: where its grip
// is, when it has room for the graph, what it paints behind the rates,
// when the hover popup opens and closes, and the grip's own drag.
#include "shell/taskbar_form.h"

#include <gtest/gtest.h>

#include "shell/histogram.h"
#include "traffic/traffic_snapshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "core/settings/color_util.h"
#include "core/settings/settings.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/adapter_list.h"

namespace Meterix {
namespace {

class TaskbarForm : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    S.TaskAnchor = 2;
    S.TaskShowRates = true;
    S.TaskShowGraph = true;
    S.LineType = 4;
    S.TrayHover = 1;
    S.Transparent = true;
    S.EnableGradient = false;
    S.BackColor = 0x00336699;
  }
  void TearDown() override {
    S.TaskAnchor = 2;
    S.LineType = 4;
    S.TrayHover = 0;
  }
  TTaskbarWidgetHost Host() {
    TTaskbarWidgetHost H;
    H.Click = [this] { ++Clicks; };
    H.PopupOpen = [this] { ++Opens; };
    H.PopupClose = [this] { ++Closes; };
    return H;
  }
  // The pointer's events as the window system hands them to the widget.
  static void Enter(TfmTaskbar& W, QPoint Local) {
    const QPointF At(Local);
    QEnterEvent E(At, At, W.mapToGlobal(At));
    QCoreApplication::sendEvent(&W, &E);
  }
  static void MoveTo(TfmTaskbar& W, QPoint Local) {
    QMouseEvent E(QEvent::MouseMove, QPointF(Local), W.mapToGlobal(QPointF(Local)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&W, &E);
  }
  static void Leave(TfmTaskbar& W) {
    QEvent E(QEvent::Leave);
    QCoreApplication::sendEvent(&W, &E);
  }
  // Runs the event loop until the popup has opened N times in all.
  bool OpenedTimes(int N) { return QTest::qWaitFor([&] { return Opens >= N; }, 60000) && Opens == N; }
  // Long enough for a rest to have ended: for the cases where nothing may
  // open.  A loaded machine only stretches it, never fails it.
  static void PastARest() { QTest::qWait(3 * TfmTaskbar::HoverRestMs); }
  TSettings& S = Settings();
  int Clicks = 0, Opens = 0, Closes = 0;
};

TEST_F(TaskbarForm, TheGripIsTheInnerTenPixels) {
  const struct {
    const char* Name;
    bool Vertical;
    uint8_t Anchor;
    QPoint Inside, Outside;
  } Cases[] = {
      {"anchor right: left edge", false, 2, {9, 20}, {10, 20}},
      {"anchor left: right edge", false, 1, {203, 20}, {202, 20}},
      {"vertical: top edge", true, 2, {20, 9}, {20, 10}},
      // On a vertical panel the anchor has no say: its side strips are body.
      {"vertical, anchor right: the left strip is body", true, 2, {20, 0}, {3, 30}},
      {"vertical, anchor left: the right strip is body", true, 1, {20, 0}, {205, 30}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    S.TaskAnchor = C.Anchor;
    TfmTaskbar W(C.Vertical, Host(), false);
    W.resize(212, 44);
    EXPECT_TRUE(W.InGrip(C.Inside));
    EXPECT_FALSE(W.InGrip(C.Outside));
  }
}

// A horizontal widget shows its graph only when more than 40 pixels are
// left after the rates area; the numeric line type never shows one.
TEST_F(TaskbarForm, TheGraphNeedsRoomAndAChartLineType) {
  TfmTaskbar Probe(false, Host(), false);
  Probe.resize(212, 44);
  S.TaskShowGraph = false;
  Probe.Render();
  ASSERT_TRUE(Probe.GraphShown());
  // The rates area is what the graph's left edge moved by; find it by
  // shrinking the widget until the graph no longer fits.
  int Narrowest = 212;
  for (int W = 212; W >= 20; --W) {
    Probe.resize(W, 44);
    Probe.Render();
    if (!Probe.GraphShown()) break;
    Narrowest = W;
  }
  const int RatesArea = Narrowest - 41;
  EXPECT_EQ(RatesArea % 10, 0) << "the rates area is rounded up to tens";
  EXPECT_GE(RatesArea, 20);
  S.TaskShowGraph = true;
  const struct {
    const char* Name;
    int Width;
    uint8_t LineType;
    bool Painted;
  } Cases[] = {
      {"room for the graph", Narrowest + 40, 4, true},
      {"no room", Narrowest - 1, 4, false},
      {"numeric never draws the graph", 212, 2, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    S.LineType = C.LineType;
    S.Transparent = true;
    TfmTaskbar W(false, Host(), true);
    W.resize(C.Width, 44);
    W.Render();
    // With a transparent background only the graph's grid can put pixels
    // right of the rates area.
    int Opaque = 0;
    for (int Y = 0; Y < W.Frame().Height(); ++Y)
      for (int X = RatesArea + 12; X < W.Frame().Width(); ++X) Opaque += W.Frame().PixelAlpha(X, Y) > 0;
    EXPECT_EQ(Opaque > 0, C.Painted) << Opaque;
  }
}

// Behind the rates: nothing when the window is translucent and the option
// asks for it, else the background colour.
TEST_F(TaskbarForm, BackgroundIsPaintedUnlessTranslucentAndTransparent) {
  const struct {
    const char* Name;
    bool Translucent, Transparent;
    bool Painted;
  } Cases[] = {
      {"compositor and transparent", true, true, false},
      {"no compositor", false, true, true},
      {"transparent switched off", true, false, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    S.Transparent = C.Transparent;
    TfmTaskbar W(false, Host(), C.Translucent);
    W.resize(212, 44);
    W.Render();
    // Below the rates, right of the grip: neither text nor graph.
    const int X = 12, Y = W.Frame().Height() - 1;
    if (C.Painted) {
      EXPECT_EQ(W.Frame().PixelAlpha(X, Y), 255);
      EXPECT_EQ(W.Frame().PixelColor(X, Y), Platform::TColor(0x00336699));
    } else {
      EXPECT_EQ(W.Frame().PixelAlpha(X, Y), 0);
    }
  }
}

// The frame's memory is kept from one paint to the next; whatever the
// last paint left (its background, the grip's mark, a wider graph) must
// not show through the next one, which comes out as a fresh widget's.
TEST_F(TaskbarForm, ARepaintShowsNothingOfThePaintBefore) {
  TAdapterList& L = AdapterList();
  for (uint64_t I = 0; I < 900; ++I) {
    L.TotalIn.Push((I * 104729) % 2000000);
    L.TotalOut.Push((I * 7919) % 1500000);
  }
  struct TState {
    bool Transparent;
    bool Gradient;
    QSize Size;
    bool OnGrip;
  };
  const struct {
    const char* Name;
    TState Before, After;
  } Cases[] = {
      {"painted background, then transparent", {false, false, {212, 44}, false}, {true, false, {212, 44}, false}},
      {"gradient, then transparent", {false, true, {212, 44}, false}, {true, false, {212, 44}, false}},
      {"grip mark on a transparent frame, then gone", {true, false, {212, 44}, true}, {true, false, {212, 44}, false}},
      {"transparent, then painted", {true, false, {212, 44}, false}, {false, true, {212, 44}, false}},
      {"wide strip, then narrower", {false, false, {900, 44}, false}, {false, false, {500, 40}, false}},
      {"wide transparent strip, then narrower", {true, false, {900, 44}, false}, {true, false, {500, 40}, false}},
  };
  auto Apply = [&](TfmTaskbar& W, const TState& State) {
    S.Transparent = State.Transparent;
    S.EnableGradient = State.Gradient;
    S.GradientColor = 0x0000AA00;
    W.ApplySettings();
    W.resize(State.Size);
    // The first paint decides whether the graph has room; the refresh
    // after it hands the graph its data (and takes the grip's mark away,
    // the pointer being elsewhere).
    W.Render();
    W.Refresh(*SnapshotOfList(AdapterList(), Settings().Hidden().MeanSamples));
    if (State.OnGrip) {
      QMouseEvent E(QEvent::MouseMove, QPointF(4, 20), W.mapToGlobal(QPointF(4, 20)), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
      QCoreApplication::sendEvent(&W, &E);
    } else {
      QEvent E(QEvent::Leave);
      QCoreApplication::sendEvent(&W, &E);
    }
    W.Render();
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TfmTaskbar Reused(false, Host(), true);
    Apply(Reused, C.Before);
    ASSERT_EQ(Reused.OverEdge(), C.Before.OnGrip);
    Apply(Reused, C.After);
    TfmTaskbar Fresh(false, Host(), true);
    Apply(Fresh, C.After);
    ASSERT_TRUE(Fresh.GraphShown());
    EXPECT_TRUE(Reused.Frame().SamePixels(Fresh.Frame()));
  }
  L.TotalIn.Clear();
  L.TotalOut.Clear();
}

// The rates area is as wide as the wider rate text; its width is kept
// while the texts and the font stay, and must follow a new rate or a new
// font size at once, as a fresh widget lays them out.
TEST_F(TaskbarForm, TheRatesAreaFollowsANewRateOrFontSize) {
  TAdapterList& L = AdapterList();
  auto Traffic = [&](uint64_t In, uint64_t Out) {
    L.TotalIn.Clear();
    L.TotalOut.Clear();
    for (int I = 0; I < 600; ++I) {
      L.TotalIn.Push(In + uint64_t(I % 7));
      L.TotalOut.Push(Out);
    }
  };
  const int32_t FontSize = S.FontSize;
  const struct {
    const char* Name;
    uint64_t In, Out;  // before the change
    std::function<void()> Change;
  } Cases[] = {
      {"a wider rate", 250'000, 40'000, [&] { Traffic(987'654'321, 5); }},
      {"a narrower rate", 987'654'321, 40'000, [&] { Traffic(0, 0); }},
      {"a larger font", 250'000, 40'000, [&] { S.FontSize = 15; }},
  };
  auto Paint = [](TfmTaskbar& W) {
    W.resize(600, 44);
    // The first paint decides whether the graph has room, the refresh
    // after it hands the graph its data.
    W.Render();
    W.Refresh(*SnapshotOfList(AdapterList(), Settings().Hidden().MeanSamples));
    W.Render();
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    S.Transparent = false;
    S.FontSize = 8;
    Traffic(C.In, C.Out);
    TfmTaskbar Reused(false, Host(), false);
    Paint(Reused);
    const Platform::TBitmap32 Before = Reused.Frame();
    C.Change();
    Paint(Reused);
    TfmTaskbar Fresh(false, Host(), false);
    Paint(Fresh);
    EXPECT_FALSE(Reused.Frame().SamePixels(Before)) << "the change does not show";
    EXPECT_TRUE(Reused.Frame().SamePixels(Fresh.Frame()));
  }
  S.FontSize = FontSize;
  L.TotalIn.Clear();
  L.TotalOut.Clear();
}

// The popup opens once the pointer has rested on the body, counted from
// its last move; not on the grip, not again after a click until the
// pointer left; leaving closes it.
TEST_F(TaskbarForm, HoverOpensAfterARestAndClosesOnLeaving) {
  TfmTaskbar W(false, Host(), false);
  W.setGeometry(300, 500, 200, 30);
  const QPoint Body(100, 15), Grip(3, 15);
  QElapsedTimer Since;
  Since.start();
  Enter(W, Body);
  ASSERT_TRUE(OpenedTimes(1));
  EXPECT_GE(Since.elapsed(), TfmTaskbar::HoverRestMs) << "opened before the pointer rested";
  MoveTo(W, Body + QPoint(7, 0));
  PastARest();
  EXPECT_EQ(Opens, 1) << "opened once";
  Leave(W);
  EXPECT_EQ(Closes, 1);

  // A move restarts the rest.
  Enter(W, Body);
  QTest::qWait(TfmTaskbar::HoverRestMs / 2);
  if (Opens == 1) {  // a machine slow enough to miss the half rest proves nothing here
    Since.restart();
    MoveTo(W, Body + QPoint(9, 0));
    ASSERT_TRUE(OpenedTimes(2));
    EXPECT_GE(Since.elapsed(), TfmTaskbar::HoverRestMs) << "the rest counts from the last move";
  }
  Leave(W);
  ASSERT_EQ(Opens, 2);
  EXPECT_EQ(Closes, 2);

  Enter(W, Grip);
  PastARest();
  EXPECT_EQ(Opens, 2) << "the grip is no place for the popup";
  MoveTo(W, Body);
  ASSERT_TRUE(OpenedTimes(3)) << "from the grip onto the body";
  Leave(W);

  // A click, then a rest: nothing until the pointer has left.
  Enter(W, Body);
  QMouseEvent Press(QEvent::MouseButtonPress, QPointF(Body), W.mapToGlobal(QPointF(Body)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent Release(QEvent::MouseButtonRelease, QPointF(Body), W.mapToGlobal(QPointF(Body)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&W, &Press);
  QCoreApplication::sendEvent(&W, &Release);
  EXPECT_EQ(Clicks, 1);
  MoveTo(W, Body + QPoint(3, 0));
  PastARest();
  EXPECT_EQ(Opens, 3) << "a click keeps the popup shut";
  Leave(W);
  Enter(W, Body);
  EXPECT_TRUE(OpenedTimes(4)) << "open again once the pointer left";

  S.TrayHover = 0;
  Leave(W);
  EXPECT_EQ(Closes, 3) << "no hover handling while the option is off";
  Enter(W, Body);
  PastARest();
  EXPECT_EQ(Opens, 4);
}

// The grip's drag: the inner edge follows the pointer, the outer edge
// stays; the sender comes with every step, and once without on release.
TEST_F(TaskbarForm, TheGripDragResizesAndEndsWithoutSender) {
  TfmTaskbar W(false, Host(), false);
  W.setGeometry(300, 500, 200, 30);
  W.SetMaxLength(260);
  std::vector<bool> Senders;
  W.OnResize = [&](TfmTaskbar* Sender) { Senders.push_back(Sender != nullptr); };
  const QRect Start = W.geometry();
  auto Send = [&](QEvent::Type Type, QPoint Global, Qt::MouseButtons Buttons) {
    const QPointF Local = W.mapFromGlobal(QPointF(Global));
    QMouseEvent E(Type, Local, QPointF(Global), Qt::LeftButton, Buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&W, &E);
  };
  Send(QEvent::MouseButtonPress, QPoint(303, 510), Qt::LeftButton);
  Send(QEvent::MouseMove, QPoint(283, 510), Qt::LeftButton);
  EXPECT_EQ(W.geometry().right(), Start.right());
  EXPECT_EQ(W.width(), 220);
  Send(QEvent::MouseMove, QPoint(100, 510), Qt::LeftButton);
  EXPECT_EQ(W.width(), 260) << "kept to the room the panel has";
  Send(QEvent::MouseButtonRelease, QPoint(400, 510), Qt::NoButton);
  EXPECT_EQ(W.width(), 103) << "the grip stays under the pointer";
  EXPECT_EQ(W.geometry().right(), Start.right());
  ASSERT_GE(Senders.size(), 2u);
  EXPECT_FALSE(Senders.back()) << "the release ends without a sender";
  for (size_t I = 0; I + 1 < Senders.size(); ++I) EXPECT_TRUE(Senders[I]);
  EXPECT_EQ(Clicks, 0) << "a drag is no click";
}

// The grip's drag where the inner edge is not the left one: the top edge of
// a vertical widget and the right edge with anchor 1.  The edge across
// from the grip stays put; the length grows with the pointer, stops at the
// room the panel has and never falls below 20.
TEST_F(TaskbarForm, TheGripDragMovesTheInnerEdgeOfEachOrientation) {
  const struct {
    const char* Name;
    bool Vertical;
    uint8_t Anchor;
    QRect Start;
    int Max;
    QPoint GripAt;  // in the widget
    QPoint Grow;    // a pointer step that makes the widget 20 longer
    QPoint Far;     // far past the room
    QPoint Back;    // far the other way
  } Cases[] = {
      {"vertical: the top edge", true, 2, QRect(300, 100, 40, 60), 150, {20, 3}, {0, -20}, {0, -900}, {0, 400}},
      {"vertical, anchor left: still the top edge", true, 1, QRect(300, 100, 40, 60), 150, {20, 3}, {0, -20},
       {0, -900}, {0, 400}},
      {"anchor left: the right edge", false, 1, QRect(300, 500, 200, 30), 260, {195, 15}, {20, 0}, {900, 0},
       {-400, 0}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    S.TaskAnchor = C.Anchor;
    TfmTaskbar W(C.Vertical, Host(), false);
    W.setGeometry(C.Start);
    W.SetMaxLength(C.Max);
    std::vector<bool> Senders;
    W.OnResize = [&](TfmTaskbar* Sender) { Senders.push_back(Sender != nullptr); };
    auto Send = [&](QEvent::Type Type, QPoint Global, Qt::MouseButtons Buttons) {
      const QPointF Local = W.mapFromGlobal(QPointF(Global));
      QMouseEvent E(Type, Local, QPointF(Global), Qt::LeftButton, Buttons, Qt::NoModifier);
      QCoreApplication::sendEvent(&W, &E);
    };
    // The edge that must not move, and the length along the panel.
    auto Fixed = [&] { return C.Vertical ? W.geometry().bottom() : W.geometry().left(); };
    auto Length = [&] { return C.Vertical ? W.height() : W.width(); };
    const int FixedEdge = Fixed();
    const int StartLength = Length();
    const QPoint From = W.mapToGlobal(C.GripAt);
    ASSERT_TRUE(W.InGrip(C.GripAt));
    Send(QEvent::MouseButtonPress, From, Qt::LeftButton);
    EXPECT_TRUE(W.Dragging());
    Send(QEvent::MouseMove, From + C.Grow, Qt::LeftButton);
    EXPECT_EQ(Length(), StartLength + 20);
    EXPECT_EQ(Fixed(), FixedEdge);
    EXPECT_EQ(C.Vertical ? W.width() : W.height(), C.Vertical ? C.Start.width() : C.Start.height())
        << "the thickness is the panel's";
    Send(QEvent::MouseMove, From + C.Far, Qt::LeftButton);
    EXPECT_EQ(Length(), C.Max) << "kept to the room the panel has";
    EXPECT_EQ(Fixed(), FixedEdge);
    Send(QEvent::MouseButtonRelease, From + C.Back, Qt::NoButton);
    EXPECT_FALSE(W.Dragging());
    EXPECT_EQ(Length(), 20) << "never below the smallest size";
    EXPECT_EQ(Fixed(), FixedEdge);
    ASSERT_GE(Senders.size(), 3u);
    EXPECT_FALSE(Senders.back()) << "the release ends without a sender";
    for (size_t I = 0; I + 1 < Senders.size(); ++I) EXPECT_TRUE(Senders[I]);
    EXPECT_EQ(Clicks, 0) << "a drag is no click";
  }
}

// On a vertical widget the top strip is the grip: the pointer over it marks
// the strip in the mix of the two rate colours, and resting there opens no
// popup, while resting on the body does.
TEST_F(TaskbarForm, TheGripOfAVerticalWidgetIsMarkedAndOpensNoPopup) {
  S.RecvColor = 0x000000FF;  // red
  S.SendColor = 0x0000FF00;  // green
  TfmTaskbar W(true, Host(), false);
  W.setGeometry(300, 100, 40, 100);
  auto Move = [&](QPoint Local) {
    QMouseEvent E(QEvent::MouseMove, QPointF(Local), W.mapToGlobal(QPointF(Local)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&W, &E);
  };
  // Inside the strip, off its 2-pixel inset, where no text can reach.
  const int X = 3, Y = 5;
  Move(QPoint(20, 5));
  EXPECT_TRUE(W.OverEdge());
  W.Render();
  const Platform::TColor Marked = W.Frame().PixelColor(X, Y);
  EXPECT_EQ(Marked, BlendColors(S.RecvColor, S.SendColor, 50)) << std::hex << Marked;
  // Half red, half green: whatever the mix rounds, both show and no blue.
  EXPECT_NEAR(int(Marked & 0xFF), 127, 2) << std::hex << Marked;
  EXPECT_NEAR(int((Marked >> 8) & 0xFF), 127, 2) << std::hex << Marked;
  EXPECT_EQ(int((Marked >> 16) & 0xFF), 0) << std::hex << Marked;
  Move(QPoint(20, 60));
  EXPECT_FALSE(W.OverEdge());
  W.Render();
  EXPECT_EQ(W.Frame().PixelColor(X, Y), Platform::TColor(0x00336699)) << "the background again";

  Enter(W, QPoint(20, 5));
  PastARest();
  EXPECT_EQ(Opens, 0) << "the grip is no place for the popup";
  MoveTo(W, QPoint(20, 60));
  EXPECT_TRUE(OpenedTimes(1));
}

// Counts the timer events the event loop hands out, to any object, while
// it lives: a program that sleeps until its next tick hands out none.
class TTimerEventCount : public QObject {
 public:
  TTimerEventCount() { QCoreApplication::instance()->installEventFilter(this); }
  ~TTimerEventCount() override { QCoreApplication::instance()->removeEventFilter(this); }
  int Count = 0;
  std::string Receivers;

 protected:
  bool eventFilter(QObject* Receiver, QEvent* Event) override {
    if (Event->type() == QEvent::Timer) {
      if (Count++ < 4) Receivers += std::string(Receiver->metaObject()->className()) + " ";
    }
    return false;
  }
};

// Hover comes from the pointer's own enter, move and leave events: a shown
// widget that nobody points at wakes the program not once between ticks.
// A timer that polls the pointer shows here as timer events within the
// window, however slow the machine (a slow machine only delays them).
TEST_F(TaskbarForm, AWidgetNobodyPointsAtWakesNobody) {
  TfmTaskbar W(false, Host(), false);
  W.setGeometry(300, 500, 200, 30);
  W.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
  TTimerEventCount Timers;
  QTest::qWait(1500);
  EXPECT_EQ(Timers.Count, 0) << "timer events for: " << Timers.Receivers;
  EXPECT_EQ(Opens, 0);
}

// A widget that goes while its hover popup is open closes the popup on its
// way out: nothing else would, since no leave follows.
TEST_F(TaskbarForm, AWidgetGoingWithItsPopupOpenClosesIt) {
  {
    TfmTaskbar W(false, Host(), false);
    W.setGeometry(300, 500, 200, 30);
    Enter(W, QPoint(100, 15));
    ASSERT_TRUE(OpenedTimes(1));
    EXPECT_EQ(Closes, 0);
  }
  EXPECT_EQ(Closes, 1);
  {
    TfmTaskbar W(false, Host(), false);
    W.setGeometry(300, 500, 200, 30);
  }
  EXPECT_EQ(Closes, 1) << "no popup of its own, nothing to close";
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

std::shared_ptr<const TRateHistory> Steady(uint64_t Base) {
  auto H = std::make_shared<TRateHistory>();
  for (int I = 0; I < 600; ++I) H->Push(Base + uint64_t(I % 7));
  return H;
}

// A busy link's snapshot: steady histories, their rates.
TTrafficSnapshot SteadyFeed() {
  TTrafficSnapshot Fed;
  Fed.TotalIn = Steady(250'000);
  Fed.TotalOut = Steady(40'000);
  Fed.RateIn = 250'000;
  Fed.RateOut = 40'000;
  return Fed;
}

// The widget shows the snapshot it was fed and nothing else: the adapter
// list changing under it leaves the next paint as it was, and only a new
// snapshot changes the chart and the rate texts.
TEST_F(TaskbarForm, PaintsOnlyTheSnapshotItWasFed) {
  S.Transparent = false;
  TTrafficSnapshot Fed = SteadyFeed();
  TAdapterList& L = AdapterList();
  L.TotalIn.Clear();
  L.TotalOut.Clear();
  TfmTaskbar W(false, Host(), false);
  W.resize(600, 44);
  W.Render();
  W.Refresh(Fed);
  W.Render();
  ASSERT_TRUE(W.GraphShown());
  const uint64_t Unit = S.DisplayUnit == 1 ? 8 : 1;
  EXPECT_EQ(W.Histogram().HistoryIn().GetSample(0), Fed.TotalIn->GetSample(0) * Unit);
  EXPECT_EQ(W.Histogram().HistoryIn().TotalPushes, Fed.TotalIn->TotalPushes);
  const Platform::TBitmap32 Before = W.Frame();

  for (int I = 0; I < 600; ++I) {
    L.TotalIn.Push(987'654'321);
    L.TotalOut.Push(5);
  }
  W.Render();
  EXPECT_TRUE(W.Frame().SamePixels(Before)) << "the paint read the adapter list";

  // A new rate alone changes the texts; the same chart stays.
  TTrafficSnapshot Faster = Fed;
  Faster.RateIn = 987'654'321;
  W.Refresh(Faster);
  W.Render();
  EXPECT_FALSE(W.Frame().SamePixels(Before)) << "the rate texts did not follow the snapshot";
  W.Refresh(Fed);
  W.Render();
  EXPECT_TRUE(W.Frame().SamePixels(Before));

  // Switched off, the graph is fed no more and forgets its hour, so that
  // switched on again it does not show an hour long gone.
  S.TaskShowGraph = false;
  EXPECT_FALSE(W.DrawsGraph());
  W.Refresh(Fed);
  EXPECT_EQ(W.Histogram().HistoryIn().Count, 0);
  S.TaskShowGraph = true;
  EXPECT_TRUE(W.DrawsGraph());
  L.TotalIn.Clear();
  L.TotalOut.Clear();
}

// Drawing the frame is most of an idle second's work: a refresh that
// brings nothing new (same rates, same samples within the graph's reach,
// same options, size and state) draws nothing, and one that brings
// anything new draws the frame a fresh widget fed the same would draw.
TEST_F(TaskbarForm, ARefreshWithNothingNewDrawsNothing) {
  S.Transparent = false;
  TTrafficSnapshot Fed = SteadyFeed();
  auto Fresh = [&](const TTrafficSnapshot& Snapshot, QSize Size) {
    auto F = std::make_unique<TfmTaskbar>(false, Host(), false);
    F->resize(Size);
    F->Render();
    F->Refresh(Snapshot);
    return F;
  };
  TfmTaskbar W(false, Host(), false);
  W.resize(600, 44);
  W.Render();
  W.Refresh(Fed);
  ASSERT_TRUE(W.GraphShown());
  uint64_t Drawn = W.Renders();
  for (int I = 0; I < 3; ++I) W.Refresh(Fed);
  EXPECT_EQ(W.Renders(), Drawn) << "the same second drawn again";
  EXPECT_TRUE(W.Frame().SamePixels(Fresh(Fed, {600, 44})->Frame()));

  // Each of these is a new picture.
  auto Changed = [](std::shared_ptr<const TRateHistory> H, int Index, uint64_t By) {
    auto C = std::make_shared<TRateHistory>(*H);
    C->SetSample(Index, C->GetSample(Index) + By);
    return std::shared_ptr<const TRateHistory>(C);
  };
  auto Pushed = [](std::shared_ptr<const TRateHistory> H) {
    auto C = std::make_shared<TRateHistory>(*H);
    C->Push(C->GetSample(6));
    return std::shared_ptr<const TRateHistory>(C);
  };
  TTrafficSnapshot NewRate = Fed, NewSample = Fed, NewSecond = Fed;
  NewRate.RateOut = 41'000;
  NewSample.TotalIn = Changed(Fed.TotalIn, 20, 200'000);
  NewSecond.TotalIn = Pushed(Fed.TotalIn);
  NewSecond.TotalOut = Pushed(Fed.TotalOut);
  const struct {
    const char* Name;
    const TTrafficSnapshot* Snapshot;
  } Feeds[] = {{"a new rate", &NewRate}, {"a sample within the graph", &NewSample}, {"a new second", &NewSecond}};
  for (const auto& F : Feeds) {
    SCOPED_TRACE(F.Name);
    W.Refresh(*F.Snapshot);
    EXPECT_EQ(W.Renders(), Drawn + 1);
    EXPECT_TRUE(W.Frame().SamePixels(Fresh(*F.Snapshot, {600, 44})->Frame()));
    W.Refresh(*F.Snapshot);
    EXPECT_EQ(W.Renders(), Drawn + 1);
    Drawn = W.Renders();
  }

  // An option read while drawing, and a new size, draw afresh too.
  W.Refresh(Fed);
  Drawn = W.Renders();
  // (The graph's own options come with ApplySettings; the rates' order is
  // read at each frame.)
  const uint8_t Order = S.DisplayOrder;
  S.DisplayOrder = Order == 0 ? 1 : 0;
  W.Refresh(Fed);
  EXPECT_EQ(W.Renders(), Drawn + 1) << "a new order of the rates not drawn";
  EXPECT_TRUE(W.Frame().SamePixels(Fresh(Fed, {600, 44})->Frame()));
  S.DisplayOrder = Order;
  W.Refresh(Fed);
  Drawn = W.Renders();
  W.resize(500, 40);
  W.Refresh(Fed);
  EXPECT_EQ(W.Renders(), Drawn + 1) << "a new size not drawn";
  EXPECT_TRUE(W.Frame().SamePixels(Fresh(Fed, {500, 40})->Frame()));

  // A second older than the graph reaches changes nothing shown; once
  // the widget is wider and reaches it, it is drawn.
  const int Reach = W.Histogram().SamplesRead();
  ASSERT_LT(Reach + 20, 400);
  TTrafficSnapshot Older = Fed;
  Older.TotalIn = Changed(Fed.TotalIn, Reach + 20, 900'000);
  Drawn = W.Renders();
  W.Refresh(Older);
  EXPECT_EQ(W.Renders(), Drawn) << "a second the graph does not reach drawn";
  W.resize(1000, 44);
  W.Refresh(Older);
  EXPECT_TRUE(W.Frame().SamePixels(Fresh(Older, {1000, 44})->Frame()));
  EXPECT_FALSE(W.Frame().SamePixels(Fresh(Fed, {1000, 44})->Frame())) << "the older second is not shown";
}

// Each picture handed to the window costs the X server a put and the
// toolkit a round trip: a second that draws what the window shows already
// hands nothing over, a changed picture does, and a change of state (the
// grip's mark) is painted afresh, not from the refresh's frame.
TEST_F(TaskbarForm, ARefreshHandsOverOnlyAChangedPicture) {
  S.Transparent = false;
  TTrafficSnapshot Idle;
  Idle.TotalIn = Steady(0);
  Idle.TotalOut = Steady(0);
  TfmTaskbar W(false, Host(), false);
  W.setGeometry(300, 500, 600, 44);
  W.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
  // Every update asked for has been painted on return.
  auto Settle = [] {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  };
  W.Refresh(Idle);
  ASSERT_TRUE(QTest::qWaitFor([&] { return W.Paints() > 0 && W.GraphShown(); }, 60000));
  W.Refresh(Idle);
  Settle();
  const uint64_t Shown = W.Paints();
  for (int I = 0; I < 3; ++I) {
    W.Refresh(Idle);
    Settle();
  }
  EXPECT_EQ(W.Paints(), Shown) << "the same picture handed over again";

  TTrafficSnapshot Busy = Idle;
  Busy.RateIn = 250'000;
  W.Refresh(Busy);
  ASSERT_TRUE(QTest::qWaitFor([&] { return W.Paints() == Shown + 1; }, 60000));
  const QImage Painted = W.grab().toImage();

  // The grip's mark, then a refresh of the same data: the mark is painted.
  MoveTo(W, QPoint(4, 20));
  ASSERT_TRUE(W.OverEdge());
  ASSERT_TRUE(QTest::qWaitFor([&] { return W.Paints() == Shown + 2; }, 60000));
  EXPECT_NE(W.grab().toImage(), Painted) << "the grip's mark not painted";
}

}  // namespace
}  // namespace Meterix
