// Focus moves and range selection, against selections worked out here from
// the rows a recursive walk lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/reference_rows.h"
#include "vellum/tests/test_tree.h"
#include "vellum/tests/tree_invariants.h"

namespace Vellum::Testing {
namespace {

using TNodes = std::vector<PVellumNode>;

// Host and tree point at each other, so the destructor clears Host.Tree: its body runs before the
// members go, and Host, declared first, outlives Tree. Auto sort is off so that rows keep the
// order in which they were created and can be addressed by index.
struct TFocusFixture : ::testing::Test {
  TFakeVellumHost Host;
  TTestTree Tree{&Host};
  TNodes FocusChanges;
  TFocusFixture() {
    Host.Tree = &Tree;
    Tree.SetAutoSort(false);
    // Takes one entry per reported change, in order; a null entry means that the focus went away.
    // The column is not recorded.
    Tree.OnFocusChanged = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex) { FocusChanges.push_back(Node); };
  }
  ~TFocusFixture() override { Host.Tree = nullptr; }
  // Changes a copy of the whole option set and hands it back through the setter, so the other
  // options keep their values.
  void SetSelectionOption(TVellumSelectionOption Option, bool On) {
    auto S = Tree.TreeOptions().SelectionOptions();
    S.Set(Option, On);
    Tree.TreeOptions().SetSelectionOptions(S);
  }
  void SetAutoOption(TVellumAutoOption Option, bool On) {
    auto A = Tree.TreeOptions().AutoOptions();
    A.Set(Option, On);
    Tree.TreeOptions().SetAutoOptions(A);
  }
  // A set, because the tests compare which nodes are selected and not the order in which the
  // snapshot lists them.
  std::set<PVellumNode> Selected() {
    TNodes S = Tree.SelectionSnapshot();
    return {S.begin(), S.end()};
  }
  // Rows from index A to B of the reference rows, both included.
  static std::set<PVellumNode> RowSpan(const std::vector<TRow>& Rows, size_t A, size_t B) {
    // Lets callers name the ends in either order. Both must be valid indexes into Rows; nothing
    // here checks them.
    if (A > B) std::swap(A, B);
    std::set<PVellumNode> Out;
    for (size_t I = A; I <= B; ++I) Out.insert(Rows[I].Node);
    return Out;
  }
};

TEST_F(TFocusFixture, TheFocusWriterAsksMovesAndReportsOnce) {
  Tree.SetRootNodeCount(3);
  TNodes Top = ChildrenOf(Tree, Tree.RootNode());
  bool Allow = true;
  int Asked = 0;
  Tree.OnFocusChanging = [&](TBaseVellumTree*, PVellumNode, PVellumNode, TColumnIndex, TColumnIndex, bool& Allowed) {
    ++Asked;
    Allowed = Allow;
  };
  Tree.SetFocusedNode(Top[1]);
  EXPECT_EQ(Tree.FocusedNode(), Top[1]);
  EXPECT_EQ(Tree.RangeAnchor(), Top[1]) << "with nothing selected the focus is the anchor";
  Tree.SetFocusedNode(Top[1]);
  // The count is still 1 from the first move: setting the same node again does not reach the
  // handler.
  EXPECT_EQ(Asked, 1) << "no question when nothing moves";
  Allow = false;
  // The handler answers no, so the focus stays on Top[1] and no change is reported.
  Tree.SetFocusedNode(Top[2]);
  EXPECT_EQ(Tree.FocusedNode(), Top[1]);
  Allow = true;
  Tree.SetFocusedNode(Tree.RootNode());  // the root is no node: the focus goes
  EXPECT_EQ(Tree.FocusedNode(), nullptr);
  // Four calls after the handler was set leave two entries: the repeated node and the refused move
  // report nothing.
  EXPECT_EQ(FocusChanges, (TNodes{Top[1], nullptr}));
}

TEST_F(TFocusFixture, AutoExpandCollapsesTheOldSiblingAndExpandsTheNew) {
  SetAutoOption(toAutoExpand, true);
  Tree.SetRootNodeCount(3);
  TNodes Top = ChildrenOf(Tree, Tree.RootNode());
  for (PVellumNode N : Top) Tree.SetChildCount(N, 2);
  Tree.SetFocusedNode(Top[0]);
  EXPECT_TRUE(Tree.GetExpanded(Top[0]));
  Tree.SetFocusedNode(Top[1]);
  // Top[0] and Top[1] share a parent, so moving between them closes the one left behind.
  EXPECT_FALSE(Tree.GetExpanded(Top[0]));
  EXPECT_TRUE(Tree.GetExpanded(Top[1]));
  // Into its own child: not a sibling, so the parent stays open.
  PVellumNode Child = Tree.GetFirstChild(Top[1]);
  Tree.SetFocusedNode(Child);
  EXPECT_TRUE(Tree.GetExpanded(Top[1]));
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
}

TEST_F(TFocusFixture, FocusScrollsIntoViewOutsideBracketsCentredUnlessAButtonIsDown) {
  Host.Client = {200, 100};
  Tree.Header().Options.Include(hoVisible);  // 75 pixels of rows
  Tree.SetRootNodeCount(40);
  TNodes Top = ChildrenOf(Tree, Tree.RootNode());

  Tree.BeginUpdate();
  Tree.SetFocusedNode(Top[20]);
  // Row 20 starts 500 pixels down, far outside the 75 visible ones, so an offset of 0 also shows
  // that closing the bracket does not catch up on the scroll.
  Tree.EndUpdate();
  EXPECT_EQ(Tree.OffsetY(), 0) << "inside a bracket the focus does not scroll";

  Tree.SetFocusedNode(Top[30]);
  // The row comes from below and stops at the lower edge of the client area, which is 100 high.
  EXPECT_EQ(Tree.GetDisplayRect(Top[30]).Bottom, 100);

  SetSelectionOption(toCenterScrollIntoView, true);
  Tree.SetFocusedNode(Top[10]);
  const TRect Centred = Tree.GetDisplayRect(Top[10]);
  // The 25-pixel header plus half of the 50 pixels the row leaves free puts its top at 50. Row 10
  // starts at 250 in the list, so the tree is scrolled by -225 here.
  EXPECT_EQ(Centred.Top, 25 + (75 - 25) / 2);

  // Under a pressed button the view keeps still below the pointer: the row
  // comes in at the edge, not to the middle.
  Tree.DoStateChange({tsLeftButtonDown});
  // At that offset row 2 lies above the view, so it enters at the upper edge, right under the
  // header.
  Tree.SetFocusedNode(Top[2]);
  EXPECT_EQ(Tree.GetDisplayRect(Top[2]).Top, 25);
  Tree.DoStateChange({}, {tsLeftButtonDown});
}

TEST_F(TFocusFixture, NodeAndColumnMoveTogetherOrNotAtAll) {
  Tree.SetRootNodeCount(3);
  TNodes Top = ChildrenOf(Tree, Tree.RootNode());
  // Without columns any column but "none" is invalid and keeps the current.
  Tree.SetFocusedNodeAndColumn(Top[2], 4);
  EXPECT_EQ(Tree.FocusedNode(), Top[2]);
  EXPECT_EQ(Tree.FocusedColumn(), NoColumn);
  // One call that names both node and column gives one report, even though the column was not
  // accepted.
  EXPECT_EQ(FocusChanges, TNodes{Top[2]});

  Tree.OnFocusChanging = [](TBaseVellumTree*, PVellumNode, PVellumNode, TColumnIndex, TColumnIndex, bool& Allowed) {
    Allowed = false;
  };
  Tree.SetFocusedNodeAndColumn(Top[0], NoColumn);
  EXPECT_EQ(Tree.FocusedNode(), Top[2]);
  // The refused call adds no second entry.
  EXPECT_EQ(FocusChanges.size(), 1u);
}

// A tree with filtered, hidden and collapsed parts, where ranges must skip
// what is no row.
struct TRangeFixture : TFocusFixture {
  TNodes Top;
  // Leaves nine rows: 0 is Top[0], 1 is Top[1], 2 to 4 are its children, 5 is Top[2], 6 is Top[3],
  // 7 is Top[5] and 8 is Top[7]. The tests below use these indexes directly.
  TRangeFixture() {
    SetSelectionOption(toMultiSelect, true);
    Tree.SetRootNodeCount(8);
    Top = ChildrenOf(Tree, Tree.RootNode());
    Tree.SetChildCount(Top[1], 3);
    Tree.SetExpanded(Top[1], true);
    Tree.SetChildCount(Top[3], 2);  // collapsed: its children are no rows
    Tree.SetIsFiltered(Top[4], true);
    Tree.SetVisible(Top[6], false);
  }
  size_t RowIndex(const std::vector<TRow>& Rows, PVellumNode Node) {
    for (size_t I = 0; I < Rows.size(); ++I)
      if (Rows[I].Node == Node) return I;
    // Marks the test as failed but does not stop it; the caller goes on with row 0. The fatal
    // ASSERT macros cannot be used in a function that returns a value.
    ADD_FAILURE() << "not a row";
    return 0;
  }
};

TEST_F(TRangeFixture, SelectNodesTakesTheRowsBetweenInEitherOrder) {
  const std::vector<TRow> Rows = ReferenceRows(Tree);
  struct TCase {
    size_t From, To;
  };
  // The whole list, a range given backwards, a single row, and one from inside the children of
  // Top[1] to the collapsed Top[3].
  for (TCase C : {TCase{0, Rows.size() - 1}, TCase{5, 1}, TCase{2, 2}, TCase{3, 6}}) {
    // An anchor stays selected even outside a later range, so each case has to start from an empty
    // selection.
    Tree.ClearSelection();
    Tree.SelectNodes(Rows[C.From].Node, Rows[C.To].Node, false);
    EXPECT_EQ(Selected(), RowSpan(Rows, C.From, C.To)) << C.From << ".." << C.To;
    EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
  }
}

TEST_F(TRangeFixture, ANodeThatIsNoRowStandsForItsShownAncestor) {
  const std::vector<TRow> Rows = ReferenceRows(Tree);
  PVellumNode HiddenChild = Tree.GetLastChild(Top[3]);
  Tree.SelectNodes(HiddenChild, Top[7], false);
  // Rows 6 to 8, that is Top[3], Top[5] and Top[7]; the filtered Top[4] and the invisible Top[6]
  // in between are left out.
  EXPECT_EQ(Selected(), RowSpan(Rows, RowIndex(Rows, Top[3]), RowIndex(Rows, Top[7])));
  ASSERT_EQ(Tree.RangeAnchor(), Top[3]) << "the range's start became the anchor";
  // A filtered top-level node has only the root above it: the first row;
  // the anchor stays selected.
  Tree.SelectNodes(Top[4], Top[0], false);
  // Both ends come out as row 0, so the range is one row, and Top[3] is there only as the anchor.
  EXPECT_EQ(Selected(), (std::set<PVellumNode>{Rows[0].Node, Top[3]}));
}

TEST_F(TRangeFixture, AddOnlyKeepsTheSelectionAndTheAnchorStays) {
  const std::vector<TRow> Rows = ReferenceRows(Tree);
  Tree.SetFocusedNode(Rows[2].Node);
  Tree.AddToSelection(Rows[2].Node);
  ASSERT_EQ(Tree.RangeAnchor(), Rows[2].Node);
  // With true as the last argument the range is added, so row 2 stays selected beside rows 6 and
  // 7.
  Tree.SelectNodes(Rows[6].Node, Rows[7].Node, true);
  std::set<PVellumNode> Expected = RowSpan(Rows, 6, 7);
  Expected.insert(Rows[2].Node);
  EXPECT_EQ(Selected(), Expected);

  // Extending from the anchor twice, as Shift+Down does: each range starts
  // at the same anchor, which stays selected even outside the range.
  Tree.SelectNodes(Rows[2].Node, Rows[4].Node, false);
  EXPECT_EQ(Selected(), RowSpan(Rows, 2, 4));
  // Rows 3 and 4 drop out because this range replaces the last one; row 2 survives as the anchor.
  Tree.SelectNodes(Rows[5].Node, Rows[6].Node, false);
  Expected = RowSpan(Rows, 5, 6);
  Expected.insert(Rows[2].Node);
  EXPECT_EQ(Selected(), Expected);
  EXPECT_EQ(Tree.RangeAnchor(), Rows[2].Node);

  Tree.SetSelectionLocked(true);
  Tree.SelectNodes(Rows[0].Node, Rows[1].Node, false);
  // Expected still holds rows 2, 5 and 6 from the step before.
  EXPECT_EQ(Selected(), Expected) << "a locked selection does not change";
}

TEST_F(TRangeFixture, ToggleSelectionFlipsEveryRowButTheAnchor) {
  const std::vector<TRow> Rows = ReferenceRows(Tree);
  Tree.SetFocusedNode(Rows[1].Node);
  Tree.SelectNodes(Rows[1].Node, Rows[3].Node, false);
  ASSERT_EQ(Tree.RangeAnchor(), Rows[1].Node);
  // Rows 1 to 3 are selected. Over 0 to 5 the rows 0, 4 and 5 turn on, 2 and 3 turn off, and row 1
  // is spared as the anchor.
  Tree.ToggleSelection(Rows[0].Node, Rows[5].Node);
  std::set<PVellumNode> Expected{Rows[0].Node, Rows[1].Node, Rows[4].Node, Rows[5].Node};
  EXPECT_EQ(Selected(), Expected);
  // The same span with its ends swapped flips the same rows back, which restores 1 to 3.
  Tree.ToggleSelection(Rows[5].Node, Rows[0].Node);
  EXPECT_EQ(Selected(), RowSpan(Rows, 1, 3));
  EXPECT_EQ(Tree.RangeAnchor(), Rows[1].Node);
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
}

TEST_F(TRangeFixture, SelectAllTakesRowsOrEveryNodeAndNeedsMultiSelect) {
  const std::vector<TRow> Rows = ReferenceRows(Tree);
  int Changes = 0;
  Tree.OnChange = [&](TBaseVellumTree*, PVellumNode) { ++Changes; };
  Tree.SelectAll(true);
  EXPECT_EQ(Selected(), RowSpan(Rows, 0, Rows.size() - 1));
  // Nine rows are selected but the handler runs once. This is checked before ClearSelection, which
  // may report a change too.
  EXPECT_EQ(Changes, 1) << "added in one call";

  Tree.ClearSelection();
  Tree.SelectAll(false);
  // With false the expected set comes from the tree's own node walk and not from the reference
  // rows.
  std::set<PVellumNode> All;
  for (PVellumNode N : Tree.Nodes()) All.insert(N);
  EXPECT_EQ(Selected(), All);
  EXPECT_TRUE(Selected().count(Tree.GetFirstChild(Top[3]))) << "children of a collapsed node too";

  // Emptied first, so that an empty result can only mean that SelectAll added nothing without
  // multi-selection.
  Tree.ClearSelection();
  SetSelectionOption(toMultiSelect, false);
  Tree.SelectAll(true);
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
}

}  // namespace
}  // namespace Vellum::Testing
