// Options, colours and scroll-bar settings: the defaults every list window
// runs on, and the writers that must move counts or repaint.
#include <gtest/gtest.h>

#include "platform/os/system_color.h"
#include "vellum/core/vellum_scale.h"
#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/test_tree.h"
#include "vellum/tests/tree_invariants.h"

namespace Vellum::Testing {
namespace {

using namespace Meterix::Platform;

// Pins the values a fresh tree starts with and the side effects of writing them. An option set is
// read into a copy, changed there and written back whole through its setter, because the setter is
// where the tree adjusts counts, selection or related flags. Tests that count repaints or window
// recreations attach a fake host and read its running totals. The last tests cover measures scaled
// by the host's resolution and the rounding rule behind them.
TEST(Options, DefaultSetsAreTheDocumentedOnes) {
  TTestTree Tree;
  const TCustomVellumTreeOptions& O = Tree.TreeOptions();
  EXPECT_EQ(O.PaintOptions(), TVellumPaintOptions({toHideFocusRect, toShowButtons, toShowDropmark, toShowRoot,
                                                  toShowTreeLines, toThemeAware, toUseBlendedImages}));
  EXPECT_TRUE(O.AnimationOptions().Empty());
  EXPECT_EQ(O.AutoOptions(), TVellumAutoOptions({toAutoDropExpand, toAutoScrollOnExpand, toAutoSort,
                                                toAutoTristateTracking, toAutoDeleteMovedNodes, toAutoChangeScale}));
  EXPECT_EQ(O.SelectionOptions(), TVellumSelectionOptions({toFullRowSelect, toRightClickSelect, toSimpleDrawSelection}));
  EXPECT_EQ(O.MiscOptions(), TVellumMiscOptions({toFullRepaintOnResize, toToggleOnDblClick}));
  // The string set is read from an options object built here around the tree, not through the
  // tree's own TreeOptions().
  TCustomStringTreeOptions Strings(&Tree);
  EXPECT_EQ(Strings.StringOptions(), TVellumStringOptions({toAutoAcceptEditChange}));
}

TEST(Options, FixedIndentBringsShowRoot) {
  TTestTree Tree;
  // P is a copy, so Exclude and Include change nothing in the tree until SetPaintOptions.
  TVellumPaintOptions P = Tree.TreeOptions().PaintOptions();
  P.Exclude(toShowRoot);
  Tree.TreeOptions().SetPaintOptions(P);
  EXPECT_FALSE(Tree.TreeOptions().PaintOptions().Contains(toShowRoot));
  // P still lacks toShowRoot when it is written, so the flag found afterwards can only come from
  // the setter.
  P.Include(toFixedIndent);
  Tree.TreeOptions().SetPaintOptions(P);
  EXPECT_TRUE(Tree.TreeOptions().PaintOptions().Contains(toShowRoot));
  EXPECT_TRUE(Tree.TreeOptions().PaintOptions().Contains(toFixedIndent));
}

TEST(Options, ShowingFilteredNodesGivesBackExactlyTheirRows) {
  TFakeVellumHost Host;
  TTestTree Tree(&Host);
  Tree.SetRootNodeCount(4);
  PVellumNode A = Tree.GetFirst();
  PVellumNode B = Tree.GetNext(A);
  Tree.SetNodeHeight(B, 40);
  Tree.AddChild(A);
  Tree.SetIsFiltered(A, true);
  Tree.SetIsFiltered(B, true);
  // The baseline is taken after filtering, so it already lacks both rows.
  const uint32_t Count = Tree.VisibleCount();
  const uint64_t Range = Tree.VerticalRange();
  auto P = Tree.TreeOptions().PaintOptions();
  P.Include(toShowFilteredNodes);
  Tree.TreeOptions().SetPaintOptions(P);
  EXPECT_EQ(Tree.VisibleCount(), Count + 2);
  // A returns with its unchanged height of 25 and B with 40, so the range grows by 65. A's child
  // adds nothing, because A was never expanded.
  EXPECT_EQ(Tree.VerticalRange(), Range + 25 + 40);
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
  P.Exclude(toShowFilteredNodes);
  Tree.TreeOptions().SetPaintOptions(P);
  EXPECT_EQ(Tree.VisibleCount(), Count);
  EXPECT_EQ(Tree.VerticalRange(), Range);
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
}

TEST(Options, ZeroAnimationDurationSwitchesTheAnimationOff) {
  TTestTree Tree;
  // The animation set is empty by default, so the flag seen next was added by this write.
  Tree.SetAnimationDuration(150);
  EXPECT_TRUE(Tree.TreeOptions().AnimationOptions().Contains(toAnimatedToggle));
  Tree.SetAnimationDuration(0);
  EXPECT_FALSE(Tree.TreeOptions().AnimationOptions().Contains(toAnimatedToggle));
}

TEST(Options, MultiSelectChangeClearsTheSelection) {
  TTestTree Tree;
  Tree.SetRootNodeCount(2);
  Tree.SetSelected(Tree.GetFirst(), true);
  auto S = Tree.TreeOptions().SelectionOptions();
  S.Include(toMultiSelect);
  // One selected node would be valid in either mode, yet the change of mode alone must drop it.
  Tree.TreeOptions().SetSelectionOptions(S);
  EXPECT_EQ(Tree.SelectedCount(), 0u);
}

TEST(Colors, DefaultsAreThePaletteRoles) {
  TTestTree Tree;
  // The position in this list is the TVellumColorIndex, so the order must match the enumeration.
  // If VellumColorCount grows, the tail is filled with zeros without a compile error and the loop
  // below compares against those.
  const TColor Expected[VellumColorCount] = {
      clGrayText,  clHighlight,  clHighlight, clHighlight, clGrayText,      clGrayText, clBtnFace,
      clBtnFace,   clWindowText, clHighlight, clBtnFace,   clHighlight,     clHighlight, clHighlight,
      clGrayText,  clHighlightText, clBtnFace, clNone,     clNone};
  for (size_t I = 0; I < VellumColorCount; ++I)
    EXPECT_EQ(Tree.Colors().Get(static_cast<TVellumColorIndex>(I)), Expected[I]) << I;
  EXPECT_EQ(clNone, 0x1FFFFFFFu);
  EXPECT_EQ(clNone & SystemColorFlag, 0u) << "no resolver may ever see 'no colour'";
  EXPECT_EQ(Tree.Colors().BackgroundColor(), clWindow);
}

TEST(Colors, BorderRedrawsTheFrameOnlyAndOtherColoursTheRows) {
  TFakeVellumHost Host;
  TTestTree Tree(&Host);
  Tree.Colors().Set(ciBorderColor, RGBToColor(1, 2, 3));
  // The host's counters add up over the whole test, so each later check names a total, not a step.
  EXPECT_EQ(Host.FrameInvalidations, 1u);
  EXPECT_EQ(Host.FullInvalidations, 0u);
  Tree.Colors().Set(ciOddRowColor, RGBToColor(1, 2, 3));
  EXPECT_EQ(Host.FrameInvalidations, 1u);
  EXPECT_EQ(Host.FullInvalidations, 1u);
  Tree.Colors().Set(ciOddRowColor, RGBToColor(1, 2, 3));
  EXPECT_EQ(Host.FullInvalidations, 1u) << "an unchanged colour repaints nothing";
  Tree.BeginLoading();
  Tree.Colors().Set(ciEvenRowColor, RGBToColor(4, 5, 6));
  Tree.SetIndent(30);
  Tree.SetMargin(9);
  // Colour, indent and margin were all written since BeginLoading. The check comes before
  // EndLoading so that it measures only the bracket itself.
  EXPECT_EQ(Host.FullInvalidations, 1u) << "nothing repaints while loading";
  Tree.EndLoading();
}

TEST(ScrollBarOptions, DefaultsAndWritersThatNeedANewWindow) {
  TFakeVellumHost Host;
  TTestTree Tree(&Host);
  TScrollBarOptions& S = Tree.ScrollBarOptions();
  EXPECT_EQ(S.ScrollBars(), ssBoth);
  EXPECT_EQ(S.HorizontalIncrement(), 20);
  EXPECT_EQ(S.VerticalIncrement(), 20);
  EXPECT_FALSE(S.AlwaysVisible());
  EXPECT_EQ(S.ScrollBarStyle(), sbmRegular);
  S.SetAlwaysVisible(true);
  S.SetScrollBars(ssVertical);
  S.SetVerticalIncrement(5);
  // Three values were written but the total must stop at two, so a writer that starts to recreate
  // the window needlessly shows up here.
  EXPECT_EQ(Host.Recreations, 2u);
  TTestTree Other;
  Other.ScrollBarOptions().Assign(S);
  EXPECT_TRUE(Other.ScrollBarOptions().AlwaysVisible());
  EXPECT_EQ(Other.ScrollBarOptions().VerticalIncrement(), 5);
}

TEST(Properties, ScaledDefaultsFollowTheFont) {
  TFakeVellumHost Host;
  // 120 against the base of 96 scales by 1.25: 25 gives 31.25, 18 gives 22.5 and 4 gives 5. It is
  // set before the tree is built.
  Host.Ppi = 120;
  TTestTree Tree(&Host);
  EXPECT_EQ(Tree.DefaultNodeHeight(), 31u);  // 31.25
  EXPECT_EQ(Tree.Indent(), 23u);             // 22.5, half away from zero
  EXPECT_EQ(Tree.Margin(), 5);
  EXPECT_EQ(Tree.DragHeight(), 438);  // 437.5
  EXPECT_EQ(Tree.DragWidth(), 250);
  // Zero is not kept as a height; the scaled 31 is still read back.
  Tree.SetDefaultNodeHeight(0);
  EXPECT_EQ(Tree.DefaultNodeHeight(), 31u);
}

// Expected is Number * Numerator / Denominator rounded to the nearest integer, or -1 for a zero
// denominator or a result beyond 32 bits.
struct TMulDivCase {
  int32_t Number, Numerator, Denominator, Expected;
};

TEST(Scaling, MulDivRoundsHalvesAwayFromZero) {
  // 25 * 144 / 96 is 37.5 and gives 38, and its negative gives -38. 2^30 * 4 / 2 is 2^31, which
  // does not fit, so -1. 2^30 * 2 / 4 overflows 32 bits only in the product and must still give
  // 2^29, so the product needs a wider type.
  const TMulDivCase Cases[] = {
      {25, 144, 96, 38},  {18, 120, 96, 23},    {-25, 144, 96, -38}, {3, 1, 2, 2},   {-3, 1, 2, -2},
      {5, -1, 2, -3},     {7, 1, 3, 2},         {8, 1, 3, 3},        {5, 7, 0, -1},  {1 << 30, 4, 2, -1},
      {1 << 30, 2, 4, 1 << 29}, {0, 96, 96, 0},
  };
  for (const TMulDivCase& C : Cases)
    EXPECT_EQ(MulDiv(C.Number, C.Numerator, C.Denominator), C.Expected)
        << C.Number << " * " << C.Numerator << " / " << C.Denominator;
}

}  // namespace
}  // namespace Vellum::Testing
