// Animated scrolling on a pinned tick: with animation on, setting the
// offsets or bringing a node or column into view moves the window's
// pixels in steps, paints each uncovered strip before the next step, keeps
// the horizontal part at its ratio to the vertical one, and lands exactly
// on the target when the duration is over.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/system/tick_count.h"
#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/test_tree.h"

namespace Vellum::Testing {
namespace {

constexpr uint64_t StartTick = 5000;

// A window 200 x 200 that can shift its rows over 100 top-level rows of
// 20 pixels (2000 in all); every reading of the tick moves it on by Step.
struct TScrollingTree {
  TFakeVellumHost Host;
  TTestTree Tree{&Host};
  uint64_t Clock = StartTick;
  uint64_t Step;
  struct TMove {
    int32_t DeltaX, DeltaY;
    uint64_t Tick;
    uint32_t UpdatesBefore;  // the host's paints before this move
  };
  std::vector<TMove> Moves;

  explicit TScrollingTree(uint64_t TickStep, int Columns = 0) : Step(TickStep) {
    Host.Client = {200, 200};
    Host.Tree = &Tree;
    Host.CanShift = true;
    Tree.SetAutoSort(false);
    Tree.SetDefaultNodeHeight(20);
    for (int I = 0; I < Columns; ++I) Tree.Header().Columns().Add().SetWidth(100);
    Tree.SetRootNodeCount(100);
    Tree.SetAnimationDuration(200);
    TVellumAnimationOptions A = Tree.TreeOptions().AnimationOptions();
    A.Include(toAnimatedToggle);
    Tree.TreeOptions().SetAnimationOptions(A);
    Tree.OnScroll = [this](TBaseVellumTree*, int32_t DX, int32_t DY) {
      Moves.push_back({DX, DY, Clock, Host.UpdatesNow});
    };
    Meterix::SetTickCountForTests([this] { return Clock += Step; });
  }
  ~TScrollingTree() {
    Meterix::SetTickCountForTests({});
    Host.Tree = nullptr;
  }
  PVellumNode Row(uint32_t Index) {
    PVellumNode N = Tree.GetFirst();
    while (N && Index--) N = N->NextSibling;
    return N;
  }
};

TEST(ScrollAnimation, GlidesToTheTargetInStepsEndingOnTime) {
  struct TCase {
    const char* Name;
    int Columns;
    TPoint From;
    void (*Act)(TScrollingTree&);
    TPoint Target;  // from the geometry of the request
    uint64_t TickStep;
  };
  const TCase Cases[] = {
      {"offset down", 0, {0, 0}, [](TScrollingTree& S) { S.Tree.SetOffsetY(-400); }, {0, -400}, 15},
      {"offset up", 0, {0, -1000}, [](TScrollingTree& S) { S.Tree.SetOffsetY(-600); }, {0, -600}, 15},
      // Row 50 spans 1000..1020: below the area, so its bottom goes to the
      // area's bottom.
      {"node below into view", 0, {0, 0}, [](TScrollingTree& S) { S.Tree.ScrollIntoView(S.Row(50), false); },
       {0, 200 - 20 - 1000}, 15},
      // Row 10 spans 200..220: above, so its top goes to the top.
      {"node above into view", 0, {0, -1500}, [](TScrollingTree& S) { S.Tree.ScrollIntoView(S.Row(10), false); },
       {0, -200}, 15},
      // Centred: (200 - 20) / 2 above its top.
      {"node centred", 0, {0, 0}, [](TScrollingTree& S) { S.Tree.ScrollIntoView(S.Row(30), true); },
       {0, 90 - 600}, 15},
      // Column 3 spans 300..400 of 500: aligned to the right edge.
      {"column into view", 5, {0, 0}, [](TScrollingTree& S) { S.Tree.ScrollIntoView(TColumnIndex(3), false); },
       {200 - 400, 0}, 15},
      {"both ways", 5, {0, -100}, [](TScrollingTree& S) { S.Tree.SetOffsetXY(-300, -1300); }, {-300, -1300}, 15},
      {"slow steps", 0, {0, 0}, [](TScrollingTree& S) { S.Tree.SetOffsetY(-400); }, {0, -400}, 70},
      {"a step per millisecond", 5, {-37, 0}, [](TScrollingTree& S) { S.Tree.SetOffsetXY(0, -1111); }, {0, -1111},
       1},
  };
  for (const TCase& C : Cases) {
    TScrollingTree S(C.TickStep, C.Columns);
    // Placed without a glide.
    S.Tree.BeginUpdate();
    S.Tree.SetOffsetXY(C.From.X, C.From.Y);
    S.Tree.EndUpdate();
    ASSERT_EQ(S.Tree.OffsetX(), C.From.X) << C.Name;
    ASSERT_EQ(S.Tree.OffsetY(), C.From.Y) << C.Name;
    S.Moves.clear();
    S.Host.Shifts.clear();
    const uint32_t UpdatesBefore = S.Host.UpdatesNow;
    const uint64_t Begin = S.Clock;
    C.Act(S);
    EXPECT_EQ(S.Tree.OffsetX(), C.Target.X) << C.Name;
    EXPECT_EQ(S.Tree.OffsetY(), C.Target.Y) << C.Name;
    ASSERT_GE(S.Moves.size(), 2u) << C.Name;
    // Each step moved the window's pixels the same way as its offsets,
    // and in one direction all along.
    ASSERT_EQ(S.Host.Shifts.size(), S.Moves.size()) << C.Name;
    const int64_t TotalX = C.Target.X - C.From.X, TotalY = C.Target.Y - C.From.Y;
    int64_t SumX = 0, SumY = 0;
    for (size_t I = 0; I < S.Moves.size(); ++I) {
      const auto& M = S.Moves[I];
      EXPECT_EQ(S.Host.Shifts[I].DeltaX, M.DeltaX) << C.Name << " step " << I;
      EXPECT_EQ(S.Host.Shifts[I].DeltaY, M.DeltaY) << C.Name << " step " << I;
      EXPECT_GE(int64_t(M.DeltaX) * TotalX, 0) << C.Name << " step " << I;
      EXPECT_GE(int64_t(M.DeltaY) * TotalY, 0) << C.Name << " step " << I;
      EXPECT_EQ(S.Host.Shifts[I].Area, (TRect{0, 0, 200, 200})) << C.Name;
      SumX += M.DeltaX;
      SumY += M.DeltaY;
      // The horizontal part keeps to its share of the vertical one: after
      // every step both have gone the same fraction of their way, within
      // the pixel each may still owe.
      EXPECT_LT(std::llabs(SumX * TotalY - SumY * TotalX), std::llabs(TotalX) + std::llabs(TotalY) + 1)
          << C.Name << " step " << I;
      // The previous step's strip was painted before this step moved.
      if (I > 0) {
        EXPECT_GT(M.UpdatesBefore, S.Moves[I - 1].UpdatesBefore) << C.Name << " step " << I;
      }
    }
    EXPECT_EQ(SumX, TotalX) << C.Name;
    EXPECT_EQ(SumY, TotalY) << C.Name;
    // The last step's strip painted too.
    EXPECT_GT(S.Host.UpdatesNow, S.Moves.back().UpdatesBefore) << C.Name;
    EXPECT_GE(S.Host.UpdatesNow - UpdatesBefore, S.Moves.size()) << C.Name;
    // On time: every step but the last came before the duration was over,
    // the last one at the first reading after it.
    for (size_t I = 0; I + 1 < S.Moves.size(); ++I)
      EXPECT_LT(S.Moves[I].Tick - Begin, 200u + C.TickStep) << C.Name << " step " << I;
    EXPECT_GE(S.Moves.back().Tick - Begin, 200u) << C.Name;
    EXPECT_LE(S.Moves.back().Tick - Begin, 200u + 2 * C.TickStep) << C.Name;
  }
}

TEST(ScrollAnimation, JumpsWhereNothingShouldGlide) {
  struct TCase {
    const char* Name;
    void (*Arrange)(TScrollingTree&);
    void (*Act)(TScrollingTree&);
    int32_t Target;
  };
  const int32_t WheelLines = TFakeVellumHost().WheelLines;
  const TCase Cases[] = {
      {"option off", [](TScrollingTree& S) { S.Tree.TreeOptions().SetAnimationOptions({}); },
       [](TScrollingTree& S) { S.Tree.SetOffsetY(-400); }, -400},
      {"duration 0", [](TScrollingTree& S) { S.Tree.SetAnimationDuration(0); },
       [](TScrollingTree& S) { S.Tree.SetOffsetY(-400); }, -400},
      {"inside an update bracket", [](TScrollingTree& S) { S.Tree.BeginUpdate(); },
       [](TScrollingTree& S) { S.Tree.SetOffsetY(-400); }, -400},
      {"thumb dragged", [](TScrollingTree&) {},
       [](TScrollingTree& S) { S.Tree.HandleScrollBarCode(sbVertical, scThumbTrack, 400); }, -400},
      {"scroll bar page", [](TScrollingTree&) {},
       [](TScrollingTree& S) { S.Tree.HandleScrollBarCode(sbVertical, scPageDown); }, -200},
      {"wheel", [](TScrollingTree&) {}, [](TScrollingTree& S) { S.Tree.MouseWheel(-120, {}); }, -20 * WheelLines},
      {"target past the content is clamped and reached at once when already there",
       [](TScrollingTree& S) {
         S.Tree.BeginUpdate();
         S.Tree.SetOffsetY(-1800);
         S.Tree.EndUpdate();
       },
       [](TScrollingTree& S) { S.Tree.SetOffsetY(-5000); }, -1800},
  };
  for (const TCase& C : Cases) {
    TScrollingTree S(15);
    C.Arrange(S);
    const int32_t Before = S.Tree.OffsetY();
    S.Moves.clear();
    C.Act(S);
    EXPECT_EQ(S.Tree.OffsetY(), C.Target) << C.Name;
    EXPECT_EQ(S.Moves.size(), Before == C.Target ? 0u : 1u) << C.Name;
    if (S.Tree.UpdateCount() > 0) S.Tree.EndUpdate();
  }
}

TEST(ScrollAnimation, WithoutAWindowTheOffsetIsOnlyStored) {
  TScrollingTree S(15);
  S.Host.Exists = false;
  S.Tree.SetOffsetY(-400);
  EXPECT_TRUE(S.Host.Shifts.empty());
  EXPECT_EQ(S.Clock, StartTick);  // the tick was never read
}

}  // namespace
}  // namespace Vellum::Testing
