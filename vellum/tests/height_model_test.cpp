// One model of rows and heights for every operation: a filtered node gives
// up its own row only, each deleted row leaves the count once, an empty tree
// has nothing to scroll, hiding a node takes its whole branch away, and the
// striped-row index of the top level is kept without asking any node.
#include <gtest/gtest.h>

#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/test_tree.h"
#include "vellum/tests/tree_invariants.h"

namespace Vellum::Testing {
namespace {

// Three top-level rows; the first has two children, expanded.
struct TSmallTree {
  // Host stands before Tree because Tree's initialiser takes its address; members die in reverse
  // order, so the host also outlives the tree.
  TFakeVellumHost Host;
  TTestTree Tree{&Host};
  PVellumNode A, B, C, A1, A2;
  TSmallTree() {
    Host.Tree = &Tree;
    A = Tree.AddChild(nullptr);
    B = Tree.AddChild(nullptr);
    C = Tree.AddChild(nullptr);
    A1 = Tree.AddChild(A);
    A2 = Tree.AddChild(A);
    // Five rows show from here on, in the order A, A1, A2, B, C; the counts in the tests start
    // from that 5.
    Tree.SetExpanded(A, true);
  }
};

TEST(HeightModel, FilteringANodeHidesItsOwnRowAndKeepsItsChildren) {
  TSmallTree S;
  ASSERT_EQ(S.Tree.VisibleCount(), 5u);
  // A filtered parent gives up one row of 25 while its expanded children stay: 5 - 1 = 4 rows, 100
  // pixels.
  S.Tree.SetIsFiltered(S.A, true);
  EXPECT_EQ(S.Tree.VisibleCount(), 4u);
  EXPECT_EQ(S.Tree.VerticalRange(), 4u * 25);
  std::vector<PVellumNode> Walked;
  for (PVellumNode Run : S.Tree.VisibleNodes(nullptr, false)) Walked.push_back(Run);
  EXPECT_EQ(Walked, (std::vector<PVellumNode>{S.A1, S.A2, S.B, S.C}));
  EXPECT_EQ(TTreeInvariants(S.Tree).Check(), "");
  S.Tree.SetIsFiltered(S.A, false);
  EXPECT_EQ(S.Tree.VisibleCount(), 5u);
  EXPECT_EQ(TTreeInvariants(S.Tree).Check(), "");
}

TEST(HeightModel, FilteringInsideACollapsedParentChangesNoCount) {
  TSmallTree S;
  S.Tree.SetExpanded(S.A, false);
  const uint64_t Range = S.Tree.VerticalRange();
  // A1 lies under the collapsed A and has no row to give up, so the count stays 3. The filter
  // shows only on expanding, when A brings back A2 alone: 3 + 1 = 4.
  S.Tree.SetIsFiltered(S.A1, true);
  EXPECT_EQ(S.Tree.VisibleCount(), 3u);
  EXPECT_EQ(S.Tree.VerticalRange(), Range);
  S.Tree.SetExpanded(S.A, true);
  EXPECT_EQ(S.Tree.VisibleCount(), 4u);
  EXPECT_EQ(TTreeInvariants(S.Tree).Check(), "");
}

TEST(HeightModel, InitialisationThatFiltersKeepsTheSameModel) {
  TFakeVellumHost Host;
  TTestTree Tree(&Host);
  Tree.SetAutoSort(false);
  Tree.OnInitNode = [](TBaseVellumTree* T, PVellumNode, PVellumNode Node, TVellumNodeInitStates& States) {
    // The level test matters because a first child also has Index 0 and would otherwise be given
    // children of its own, as would its first child in turn.
    if (T->GetNodeLevel(Node) == 0 && Node->Index == 0) States += {ivsFiltered, ivsHasChildren, ivsExpanded};
  };
  Tree.OnInitChildren = [](TBaseVellumTree*, PVellumNode, uint32_t& Count) { Count = 3; };
  Tree.SetRootNodeCount(2);
  for (PVellumNode Run : Tree.Nodes()) (void)Run;  // initialises everything
  EXPECT_EQ(Tree.VisibleCount(), 4u);  // three children and the second top-level row
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
}

// Deleting the two children leaves 5 - 2 = 3 rows, deleting A with them 5 - 3 = 2. The second tree
// lets both deletions start from five rows.
TEST(HeightModel, DeletingABranchCountsEachRowOnce) {
  TSmallTree S;
  S.Tree.DeleteChildren(S.A);
  EXPECT_EQ(S.Tree.VisibleCount(), 3u);
  EXPECT_EQ(TTreeInvariants(S.Tree).Check(), "");
  TSmallTree T;
  T.Tree.DeleteNode(T.A);
  EXPECT_EQ(T.Tree.VisibleCount(), 2u);
  EXPECT_EQ(TTreeInvariants(T.Tree).Check(), "");
}

TEST(HeightModel, AClearedTreeHasNothingToScroll) {
  TSmallTree S;
  S.Tree.Clear();
  EXPECT_EQ(S.Tree.VisibleCount(), 0u);
  EXPECT_EQ(S.Tree.VerticalRange(), 0u);
  ASSERT_FALSE(S.Host.VerticalScrollInfos.empty());
  EXPECT_EQ(S.Host.VerticalScrollInfos.back().Max, 0);
  // The root still counts its own NodeHeight in TotalHeight when no node is left, yet the scroll
  // range is 0, and one new row makes it 25.
  EXPECT_EQ(S.Tree.RootNode()->TotalHeight, S.Tree.RootNode()->NodeHeight);
  S.Tree.AddChild(nullptr);
  EXPECT_EQ(S.Tree.VerticalRange(), 25u);
}

TEST(HeightModel, HidingANodeTakesItsBranchAndShowingGivesItBack) {
  TSmallTree S;
  S.Tree.SetVisible(S.A, false);
  EXPECT_EQ(S.Tree.VisibleCount(), 2u);
  EXPECT_EQ(S.Tree.VerticalRange(), 50u);
  EXPECT_EQ(TTreeInvariants(S.Tree).Check(), "");
  // A1 is hidden while its parent is hidden too, so showing A returns only A and A2: 2 + 2 = 4.
  S.Tree.SetVisible(S.A1, false);
  S.Tree.SetVisible(S.A, true);
  EXPECT_EQ(S.Tree.VisibleCount(), 4u);
  EXPECT_EQ(TTreeInvariants(S.Tree).Check(), "");
  S.Tree.SetVisible(S.A2, false);
  EXPECT_TRUE(S.A->States.Contains(vsAllChildrenHidden));
  S.Tree.SetVisible(S.A2, true);
  EXPECT_FALSE(S.A->States.Contains(vsAllChildrenHidden));
}

TEST(RowMap, AHiddenTopLevelRowShiftsTheStripesBelowIt) {
  TTestTree Tree;
  Tree.SetRootNodeCount(4);
  std::vector<PVellumNode> Top = ChildrenOf(Tree, nullptr);
  for (uint32_t I = 0; I < 4; ++I) EXPECT_EQ(Tree.GetRootRowIndex(Top[I]), I);
  PVellumNode Child = Tree.AddChild(Top[0]);
  EXPECT_EQ(Tree.GetRootRowIndex(Child), 0u) << "only top-level nodes have an index";
  // A hidden row answers 0, just as a child does, so an index of 0 alone does not mean the first
  // row.
  Tree.SetVisible(Top[1], false);
  EXPECT_EQ(Tree.GetRootRowIndex(Top[1]), 0u);
  EXPECT_EQ(Tree.GetRootRowIndex(Top[2]), 1u);
  EXPECT_EQ(Tree.GetRootRowIndex(Top[3]), 2u);
  Tree.SetIsFiltered(Top[2], true);
  EXPECT_EQ(Tree.GetRootRowIndex(Top[3]), 2u) << "a filtered row keeps its index";
  Tree.InsertNode(Top[0], amInsertBefore);
  EXPECT_EQ(Tree.GetRootRowIndex(Top[3]), 3u);
  // Top[1] is hidden and holds no index, so deleting it moves nothing and Top[3] stays at 3.
  Tree.DeleteNode(Top[1]);
  EXPECT_EQ(Tree.GetRootRowIndex(Top[3]), 3u);
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
}

TEST(RowMap, AnIndexAfterAnInvalidationAsksNoNode) {
  TTestTree Tree;
  Tree.SetAutoSort(false);
  uint32_t Initialised = 0;
  Tree.OnInitNode = [&](TBaseVellumTree*, PVellumNode, PVellumNode, TVellumNodeInitStates&) { ++Initialised; };
  Tree.SetRootNodeCount(5000);
  PVellumNode Last = Tree.GetLastChildNoInit(nullptr);
  // The last of 5000 rows would have index 4999; hiding the first makes it 4998. Only NoInit calls
  // fetch the nodes, so the counter can stay at 0.
  Tree.SetVisible(Tree.GetFirstNoInit(), false);
  Tree.InvalidateCache();
  EXPECT_EQ(Tree.GetRootRowIndex(Last), 4998u);
  EXPECT_EQ(Initialised, 0u);
}

}  // namespace
}  // namespace Vellum::Testing
