// The rate bars: the meter's blocks and shading read back pixel by pixel,
// the glide stepped by hand, the mover threads queuing steps through a
// dispatcher the test drains, and panels destroyed while steps are in
// flight (also under ThreadSanitizer, see scripts/tsan).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "core/system/gui_dispatcher.h"
#include "shell/animated_bar.h"
#include "shell/bar_panel.h"
#include "shell/gui_dispatcher_qt.h"
#include "shell/progress_bar_mover.h"

namespace Meterix {
namespace {

using Platform::RGBToColor;
using Platform::TBitmap32;
using Platform::TColor;

constexpr TColor Back = RGBToColor(255, 255, 255);
constexpr TColor Bar = RGBToColor(200, 100, 50);

TBitmap32 PaintBar(int Width, int Height, uint64_t Max, uint64_t Position, TColor Background = Back) {
  TBitmap32 B(Width, Height);
  B.FillRect(0, 0, Width, Height, Background);
  TAnimatedBar A;
  A.Width = Width;
  A.Height = Height;
  A.SetColor(Bar);
  A.SetMax(Max);
  A.SetPosition(Position);
  A.Paint(B, Background);
  return B;
}

// The meter's rows as the block rule lays them out: n whole blocks 5
// pixels high on a pitch of 7 from a 5-pixel bottom margin, and the
// remainder above 2 as a cut block.
TEST(AnimatedBar, BlocksAndTheCutBlockInPixels) {
  struct TCase {
    const char* Name;
    int Height;
    uint64_t Max, Position;
    int Full, Cut;  // whole blocks, rows of the cut block
  } const Cases[] = {
      {"max_0_draws_nothing", 30, 0, 10, 0, 0},
      {"full_on_30_pixels", 30, 100, 100, 2, 4},       // 20 = 2 x 7 + 6
      {"nine_pixels", 30, 20, 9, 1, 0},                 // remainder 2 is no block
      {"ten_pixels", 30, 20, 10, 1, 1},
      {"beyond_max_is_full", 30, 100, 250, 2, 4},
      {"zero", 30, 100, 0, 0, 0},
      {"cut_only", 30, 20, 5, 0, 3},
      {"tall", 161, 1000, 640, 13, 4},                  // 151 x 0.64 = 96.64 -> 97 = 13 x 7 + 6
  };
  for (const TCase& C : Cases) {
    const TBitmap32 B = PaintBar(13, C.Height, C.Max, C.Position);
    std::set<int> Rows;
    for (int I = 0; I < C.Full; ++I)
      for (int Y = C.Height - 10 - 7 * I; Y < C.Height - 5 - 7 * I; ++Y) Rows.insert(Y);
    for (int Y = C.Height - 5 - 7 * C.Full - C.Cut; Y < C.Height - 5 - 7 * C.Full; ++Y) Rows.insert(Y);
    for (int Y = 0; Y < C.Height; ++Y) {
      EXPECT_EQ(B.PixelColor(6, Y) != Back, Rows.count(Y) == 1) << C.Name << " row " << Y;
      // One pixel of the panel shows on both sides.
      EXPECT_EQ(B.PixelColor(0, Y), Back) << C.Name;
      EXPECT_EQ(B.PixelColor(12, Y), Back) << C.Name;
    }
    if (!Rows.empty()) {
      EXPECT_NE(B.PixelColor(11, *Rows.begin()), Back) << C.Name;
    }
  }
}

TEST(AnimatedBar, ShadingRunsFromHalfToFullBrightnessByBackground) {
  // 60 pixels: 50 usable, 7 whole blocks when full.
  const TBitmap32 OnBlack = PaintBar(13, 60, 10, 10, RGBToColor(0, 0, 0));
  const TBitmap32 OnWhite = PaintBar(13, 60, 10, 10, Back);
  const int Lowest = 60 - 10, Highest = 60 - 10 - 7 * 6;
  const TColor Half = RGBToColor(100, 50, 25);
  EXPECT_EQ(OnBlack.PixelColor(5, Lowest), Half);
  EXPECT_EQ(OnBlack.PixelColor(5, Highest), Bar);
  EXPECT_EQ(OnWhite.PixelColor(5, Lowest), Bar);
  EXPECT_EQ(OnWhite.PixelColor(5, Highest), Half);
  // The cut block above a light background's meter is at half, on a dark
  // one at full: 30 pixels, 20 usable, 6 over two blocks.
  EXPECT_EQ(PaintBar(13, 30, 1, 1, Back).PixelColor(5, 30 - 5 - 14 - 1), Half);
  EXPECT_EQ(PaintBar(13, 30, 1, 1, RGBToColor(0, 0, 0)).PixelColor(5, 30 - 5 - 14 - 1), Bar);
}

struct TRecorder {
  std::vector<uint64_t> Values;
  void Attach(TProgressBarMover& M) {
    M.SetOnProgress([this](TProgressBarMover&, uint64_t V) { Values.push_back(V); });
  }
};

TEST(AnimatedBar, GlideSteppedByHandContinuesFromThePreviousTarget) {
  TProgressBarMover Mover;  // never started: the test is the worker
  TRecorder R;
  R.Attach(Mover);
  Mover.Step();  // nothing to do yet
  EXPECT_TRUE(R.Values.empty());
  Mover.SetTarget(100);
  for (int I = 0; I < 6; ++I) Mover.Step();
  EXPECT_EQ(R.Values, (std::vector<uint64_t>{20, 40, 60, 80, 100}));
  EXPECT_EQ(Mover.Current(), 100u);
  // A new target in the middle of a glide starts from the previous
  // target, with the fractions where the counter stands.
  R.Values.clear();
  Mover.SetTarget(200);
  Mover.Step();
  Mover.Step();
  Mover.SetTarget(500);
  Mover.Step();
  Mover.Step();
  Mover.Step();
  EXPECT_EQ(R.Values, (std::vector<uint64_t>{120, 140, 200 + 180, 200 + 240, 500}));
  // Downwards as well.
  R.Values.clear();
  Mover.SetTarget(0);
  for (int I = 0; I < 5; ++I) Mover.Step();
  EXPECT_EQ(R.Values, (std::vector<uint64_t>{400, 300, 200, 100, 0}));
  EXPECT_EQ(Mover.StepCounter(), 15);
}

// The worker paces the steps; the test drains them as the GUI thread.
TEST(AnimatedBar, MoverThreadQueuesOneStepAtATime) {
  TManualDispatcher Dispatcher;
  SetGuiDispatcher(&Dispatcher);
  {
    TProgressBarMover Mover;
    Mover.Period = 50;  // a step every 10 ms
    TRecorder R;
    R.Attach(Mover);
    Mover.SetTarget(1000);
    Mover.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Undrained, the worker still has only one step waiting.
    EXPECT_EQ(Dispatcher.Pending(), 1u);
    for (int I = 0; I < 5; ++I) {
      ASSERT_TRUE(Dispatcher.WaitForCall(2000));
      Dispatcher.Drain();
    }
    EXPECT_EQ(R.Values, (std::vector<uint64_t>{200, 400, 600, 800, 1000}));
    Mover.Stop();
    EXPECT_TRUE(Mover.Finished());
  }
  Dispatcher.Drain();
  SetGuiDispatcher(nullptr);
}

TEST(AnimatedBar, PanelPlacesTheBarsAndGlidesThemWhileShown) {
  TManualDispatcher Dispatcher;
  SetGuiDispatcher(&Dispatcher);
  {
    TBarPanel Panel;
    Panel.resize(30, 161);
    Panel.CreateBars();
    EXPECT_EQ(Panel.BarIn().Left, 0);
    EXPECT_EQ(Panel.BarIn().Width, 13);
    EXPECT_EQ(Panel.BarOut().Width, 13);
    EXPECT_EQ(Panel.BarOut().Left, 17);
    Panel.SetInColor(Bar);
    Panel.SetOutColor(RGBToColor(0, 128, 0));
    Panel.SetMaxIn(1000);
    Panel.SetMaxOut(1000);
    Panel.SetIn(1000);
    Panel.SetOut(500);
    // Hidden, the steps run but the bars stay where they are.
    Panel.MoverIn().Step();
    EXPECT_EQ(Panel.BarIn().Position(), 0u);
    Panel.show();
    Panel.MoverIn().Step();
    Panel.MoverOut().Step();
    EXPECT_EQ(Panel.BarIn().Position(), 400u);
    EXPECT_EQ(Panel.BarOut().Position(), 100u);
    Panel.Render();
    // Receive's meter at the left in its colour, send's at the right.
    const int Y = 161 - 10;
    EXPECT_EQ(Panel.Frame().PixelColor(6, Y), Bar);
    EXPECT_EQ(Panel.Frame().PixelColor(23, Y), RGBToColor(0, 128, 0));
    EXPECT_EQ(Panel.Frame().PixelColor(14, Y), Back);
  }
  Dispatcher.Drain();
  SetGuiDispatcher(nullptr);
}

// Panels destroyed while their movers have steps waiting in the GUI
// queue: the steps run after the panels are gone and must touch nothing
// (AddressSanitizer, ThreadSanitizer), and destruction must not wait on a
// worker that waits on the GUI thread.
TEST(BarPanelThreads, DestroyedMidGlideWithStepsInFlight) {
  TManualDispatcher Dispatcher;
  SetGuiDispatcher(&Dispatcher);
  for (int Round = 0; Round < 20; ++Round) {
    auto Panel = std::make_unique<TBarPanel>();
    Panel->resize(30, 100);
    Panel->CreateBars();
    Panel->MoverIn().Period = 25;
    Panel->MoverOut().Period = 25;
    Panel->SetMaxIn(100);
    Panel->SetMaxOut(100);
    Panel->show();
    Panel->SetIn(100);
    Panel->SetOut(50);
    ASSERT_TRUE(Dispatcher.WaitForCall(2000));
    if (Round % 2 == 0) Dispatcher.Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(Round % 5));
    Panel.reset();
    Dispatcher.Drain();
  }
  SetGuiDispatcher(nullptr);
}

// The same with Qt's own queue and event loop.
TEST(BarPanelThreads, DestroyedMidGlideOnTheQtEventLoop) {
  TQtGuiDispatcher Dispatcher;
  for (int Round = 0; Round < 5; ++Round) {
    auto Panel = std::make_unique<TBarPanel>();
    Panel->resize(30, 100);
    Panel->CreateBars();
    Panel->SetMaxIn(100);
    Panel->SetMaxOut(100);
    Panel->show();
    Panel->SetIn(100);
    Panel->SetOut(50);
    QElapsedTimer Clock;
    Clock.start();
    while (Clock.elapsed() < 450) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Let a step wait in the queue, then destroy the panel under it.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const uint64_t Shown = Panel->BarIn().Position();
    EXPECT_GT(Shown, 0u) << Round;
    Panel.reset();
    Clock.restart();
    while (Clock.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

}  // namespace
}  // namespace Meterix
