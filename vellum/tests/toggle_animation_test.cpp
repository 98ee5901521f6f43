// The toggle animation on a pinned tick: the rows below a node that opens
// or closes slide by its children's height in steps through the window,
// each step's uncovered strip painted at once, the last step on time.
#include <gtest/gtest.h>

#include "core/system/tick_count.h"
#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/test_tree.h"

namespace Vellum::Testing {
namespace {

// A window 200 x 200 that can shift its rows, a tree of five top-level
// rows of 20 pixels, the second with Children children (collapsed).
struct TAnimatedTree {
  TFakeVellumHost Host;
  TTestTree Tree{&Host};
  uint64_t Clock = 1000;
  uint64_t Step;
  std::vector<uint64_t> ShiftTimes;

  TAnimatedTree(uint32_t Children, uint64_t TickStep) : Step(TickStep) {
    Host.Client = {200, 200};
    Host.Tree = &Tree;
    Host.CanShift = true;
    Tree.SetAutoSort(false);
    Tree.SetDefaultNodeHeight(20);
    Tree.SetRootNodeCount(5);
    for (uint32_t I = 0; I < Children; ++I) Tree.AddChild(Second());
    TVellumAnimationOptions A = Tree.TreeOptions().AnimationOptions();
    A.Include(toAnimatedToggle);
    Tree.TreeOptions().SetAnimationOptions(A);
    // Every reading of the tick moves it on by one step.
    Meterix::SetTickCountForTests([this] { return Clock += Step; });
  }
  ~TAnimatedTree() {
    Meterix::SetTickCountForTests({});
    Host.Tree = nullptr;
  }
  PVellumNode Second() { return Tree.GetFirst()->NextSibling; }
};

TEST(ToggleAnimation, RowsBelowSlideByTheChildrenInStepsEndingOnTime) {
  struct TCase {
    const char* Name;
    bool Expand;
    uint32_t Children;
    uint64_t TickStep;
    int32_t Distance;  // what the rows below move in all
  };
  // The second row ends at 40; 160 pixels are below it.
  const TCase Cases[] = {
      {"open three", true, 3, 15, 60},
      {"close three", false, 3, 15, 60},
      {"open more than the area shows", true, 20, 15, 160},
      {"slow steps", true, 3, 70, 60},
  };
  for (const TCase& C : Cases) {
    TAnimatedTree A(C.Children, C.TickStep);
    if (!C.Expand) {
      A.Tree.BeginUpdate();  // opened without a slide
      A.Tree.SetExpanded(A.Second(), true);
      A.Tree.EndUpdate();
    }
    const uint32_t UpdatesBefore = A.Host.UpdatesNow;
    A.Host.InvalidatedRects.clear();
    A.Tree.ToggleNode(A.Second());
    ASSERT_EQ(A.Tree.GetExpanded(A.Second()), C.Expand) << C.Name;
    ASSERT_FALSE(A.Host.Shifts.empty()) << C.Name;
    int32_t Moved = 0;
    for (const auto& S : A.Host.Shifts) {
      EXPECT_EQ(S.DeltaX, 0) << C.Name;
      EXPECT_TRUE(C.Expand ? S.DeltaY > 0 : S.DeltaY < 0) << C.Name << " " << S.DeltaY;
      EXPECT_EQ(S.Area, (TRect{0, 40, 200, 200})) << C.Name;
      Moved += S.DeltaY;
    }
    EXPECT_EQ(C.Expand ? Moved : -Moved, C.Distance) << C.Name;
    // The window was brought up to date first, then once per step.
    EXPECT_EQ(A.Host.UpdatesNow - UpdatesBefore, A.Host.Shifts.size() + 1) << C.Name;
    // Each step's strip: right under the node when opening, at the
    // bottom when closing.
    size_t Strips = 0;
    for (const TRect& R : A.Host.InvalidatedRects) {
      const bool Top = R.Top == 40, Bottom = R.Bottom == 200 && R.Top > 40;
      if (R.Height() < 160 && (C.Expand ? Top : Bottom)) ++Strips;
    }
    EXPECT_GE(Strips, A.Host.Shifts.size()) << C.Name;
    // On time: with a reading every TickStep ms, the slide takes as many
    // readings as the 200 ms need, never more.
    const uint64_t Readings = (A.Clock - 1000) / C.TickStep;
    EXPECT_LE(Readings, 200 / C.TickStep + 3) << C.Name;
    EXPECT_GE(Readings, 200 / C.TickStep) << C.Name;
  }
}

TEST(ToggleAnimation, NoSlideWhereThereIsNothingToSee) {
  struct TCase {
    const char* Name;
    void (*Arrange)(TAnimatedTree&);
  };
  const TCase Cases[] = {
      {"option off",
       [](TAnimatedTree& A) { A.Tree.TreeOptions().SetAnimationOptions({}); }},
      {"inside an update bracket", [](TAnimatedTree& A) { A.Tree.BeginUpdate(); }},
      {"duration 0", [](TAnimatedTree& A) { A.Tree.SetAnimationDuration(0); }},
      {"node below the window", [](TAnimatedTree& A) { A.Host.Client = {200, 30}; }},
      {"no window", [](TAnimatedTree& A) { A.Host.Exists = false; }},
  };
  for (const TCase& C : Cases) {
    TAnimatedTree A(3, 15);
    C.Arrange(A);
    A.Tree.ToggleNode(A.Second());
    EXPECT_TRUE(A.Host.Shifts.empty()) << C.Name;
    EXPECT_TRUE(A.Tree.GetExpanded(A.Second())) << C.Name;
    if (A.Tree.UpdateCount() > 0) A.Tree.EndUpdate();
  }
}

TEST(ToggleAnimation, AWindowThatCannotShiftJustRepaints) {
  TAnimatedTree A(3, 15);
  A.Host.CanShift = false;
  const uint32_t Before = A.Host.FullInvalidations + uint32_t(A.Host.InvalidatedRects.size());
  A.Tree.ToggleNode(A.Second());
  EXPECT_TRUE(A.Tree.GetExpanded(A.Second()));
  EXPECT_GT(A.Host.FullInvalidations + uint32_t(A.Host.InvalidatedRects.size()), Before);
}

}  // namespace
}  // namespace Vellum::Testing
