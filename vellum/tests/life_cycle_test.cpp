// The tree as a window: loading ending with the stored root count, the
// layout following a new resolution, window creation, and components the
// tree refers to going away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/tests/input_fixture.h"

namespace Vellum::Testing {
namespace {

struct TLifeCycleTest : ::testing::Test, TInputFixture {};

TEST_F(TLifeCycleTest, RootCountStoredWhileLoadingArrivesEvenReadOnly) {
  // Each pass builds its own host and tree, since one tree is loaded only once here.
  for (const bool ReadOnly : {false, true}) {
    TFakeVellumHost H;
    TInputTree T(&H);
    H.Tree = &T;
    T.BeginLoading();
    T.SetRootNodeCount(5);
    // The option is set before loading ends, so EndLoading has to create the five rows in a tree
    // that is already read-only.
    T.SetMiscOption(toReadOnly, ReadOnly);
    EXPECT_EQ(T.RootNodeCount(), 0u);
    T.EndLoading();
    EXPECT_EQ(T.RootNodeCount(), 5u) << "toReadOnly " << ReadOnly;
    EXPECT_EQ(T.TreeOptions().MiscOptions().Contains(toReadOnly), ReadOnly) << "the option is restored";
    EXPECT_FALSE(T.TreeStates().Contains(tsNeedRootCountUpdate));
    EXPECT_EQ(TTreeInvariants(T).Check(), "");
  }
}

TEST_F(TLifeCycleTest, LayoutFollowsANewResolution) {
  // Made at 96 dpi; its font moves to 144 (1.5).
  Tree.SetIndent(30);
  Tree.SetMargin(7);
  PVellumNode A = Tree.Add("a");
  PVellumNode B = Tree.Add("b");
  // Only B gets a height of its own: it scales from 40 to 60, while A follows the default from 25
  // to 38.
  Tree.SetNodeHeight(B, 40);
  ASSERT_EQ(Tree.DefaultNodeHeight(), 25u);
  // The new resolution is only announced by the host here; ApplyResolution is what brings the
  // tree's measures to it.
  Host.Ppi = 144;
  Tree.ApplyResolution();
  struct TCase {
    const char* Name;
    // A 64-bit signed type takes the signed and the unsigned getters into one table.
    int64_t Value, Expected;
  };
  const std::vector<TCase> Cases = {
      {"DefaultNodeHeight", Tree.DefaultNodeHeight(), 38},  // 37.5 to even
      {"Indent", Tree.Indent(), 45},
      {"Margin", Tree.Margin(), 10},  // 10.5 to even
      {"TextMargin", Tree.TextMargin(), 6},  // the default: 4 scaled to 144
      {"SelectionCurveRadius", Tree.SelectionCurveRadius(), 0},
      {"row a", Tree.GetNodeHeight(A), 38},
      {"row b", Tree.GetNodeHeight(B), 60},
      {"DragHeight", Tree.DragHeight(), 525},
      {"ButtonSize", Tree.ButtonSize(), 19},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(Case.Value, Case.Expected) << Case.Name;
  EXPECT_EQ(Tree.AppliedPixelsPerInch(), 144);
  EXPECT_EQ(Invariants(), "");
  // The same resolution again changes nothing.
  Tree.ApplyResolution();
  // Scaling twice would make 67.5 of the indent of 45, so a repeated call has to notice that 144
  // is already applied.
  EXPECT_EQ(Tree.Indent(), 45u);
  EXPECT_EQ(Tree.DefaultNodeHeight(), 38u);
}

TEST_F(TLifeCycleTest, ValuesAtTheirScaledDefaultStay) {
  TFakeVellumHost H;
  H.Ppi = 96;
  TInputTree T(&H);
  H.Tree = &T;
  // Already what the defaults are at 144: a re-layout for 144 leaves them.
  T.SetDefaultNodeHeight(38);
  T.SetIndent(27);
  T.SetSelectionCurveRadius(0);
  T.SetMargin(6);
  H.Ppi = 144;
  T.ApplyResolution();
  EXPECT_EQ(T.DefaultNodeHeight(), 38u);
  EXPECT_EQ(T.Indent(), 27u);
  EXPECT_EQ(T.SelectionCurveRadius(), 0u);
  EXPECT_EQ(T.Margin(), 6);
}

TEST_F(TLifeCycleTest, WindowCreationRaisesTheRowHeightToTheText) {
  Tree.SetAutoOption(toAutoChangeScale, true);
  // A text line of 30 no longer fits the default row of 25, so creating the window raises the row
  // to 30.
  Host.LineHeight = 30;
  Tree.WindowCreated();
  EXPECT_EQ(Tree.DefaultNodeHeight(), 30u);
  EXPECT_FALSE(Tree.TreeStates().Contains(tsWindowCreating));
  EXPECT_EQ(Tree.TreeStates().Contains(tsUseThemes), Tree.TreeOptions().PaintOptions().Contains(toThemeAware));
}

TEST_F(TLifeCycleTest, AFreedImageListIsForgottenAndTheTreeRepaints) {
  // The addresses are made up and serve only to tell the lists apart; the test never reads through
  // them.
  auto* Images = reinterpret_cast<TVellumImageList*>(0x100);
  auto* States = reinterpret_cast<TVellumImageList*>(0x200);
  Tree.SetImages(Images);
  Tree.SetStateImages(States);
  const uint32_t Before = Host.FullInvalidations;
  Tree.ComponentFreed(Images);
  EXPECT_EQ(Tree.Images(), nullptr);
  EXPECT_EQ(Tree.StateImages(), States);
  EXPECT_GT(Host.FullInvalidations, Before);
  // An object the tree does not refer to changes nothing when it goes away.
  Tree.ComponentFreed(reinterpret_cast<void*>(0x300));
  EXPECT_EQ(Tree.StateImages(), States);
}

TEST_F(TLifeCycleTest, ChangeScaleOnlyWithAutoChangeScale) {
  Tree.SetAutoOption(toAutoChangeScale, false);
  // The factor is 2 / 1. Without the option the row stays at 25, with it the same call gives 50.
  Tree.ChangeScale(2, 1);
  EXPECT_EQ(Tree.DefaultNodeHeight(), 25u);
  Tree.SetAutoOption(toAutoChangeScale, true);
  Tree.ChangeScale(2, 1);
  EXPECT_EQ(Tree.DefaultNodeHeight(), 50u);
}

}  // namespace
}  // namespace Vellum::Testing
