// Steps and walks against a brute-force recursion over the links, on a fixed
// tree with filtered, hidden, collapsed and uninitialised nodes and on random
// trees, in both orders (children above or below) and with filtered nodes
// included or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "vellum/tests/test_tree.h"
#include "vellum/tests/tree_invariants.h"
#include "vellum/tests/tree_random_ops.h"

namespace Vellum::Testing {
namespace {

using TNodes = std::vector<PVellumNode>;

// --- the brute force --------------------------------------------------------------

void Order(PVellumNode Node, bool Above, TNodes& Out) {
  // A node moves behind its children only when the order is children-above and the node is
  // expanded; a collapsed one stays ahead of its children in both orders. With T1 expanded over
  // C10 and C11, the order is C10, C11, T1, while collapsed C02 still precedes C020.
  const bool Expanded = Node->States.Contains(vsExpanded);
  if (!(Above && Expanded)) Out.push_back(Node);
  for (PVellumNode Child = Node->FirstChild; Child; Child = Child->NextSibling) Order(Child, Above, Out);
  if (Above && Expanded) Out.push_back(Node);
}

// Starts at the root's children, so the root is never listed, but hidden, filtered and
// collapsed-away nodes are. That makes the list the full reference order, and a node's position in
// it is what the comparisons rely on.
TNodes AllNodes(TBaseVellumTree& Tree, bool Above) {
  TNodes Out;
  for (PVellumNode Top = Tree.RootNode()->FirstChild; Top; Top = Top->NextSibling) Order(Top, Above, Out);
  return Out;
}

// The filter is asked about the node alone, while visibility and expansion are asked of its
// ancestors too. A filtered parent therefore leaves its children as rows, but a hidden or
// collapsed one removes its whole branch. The climb ends at the root, which is not tested.
bool IsRowBrute(TBaseVellumTree& Tree, PVellumNode Node, bool IncludeFiltered) {
  if (!Node->States.Contains(vsVisible)) return false;
  if (!IncludeFiltered && Tree.IsEffectivelyFiltered(Node)) return false;
  for (PVellumNode Up = Node->Parent; Up != Tree.RootNode(); Up = Up->Parent)
    if (!Up->States.Contains(vsVisible) || !Up->States.Contains(vsExpanded)) return false;
  return true;
}

// Keeps the order of AllNodes and only drops nodes, so a row list is always a subsequence of the
// full list.
TNodes Rows(TBaseVellumTree& Tree, bool Above, bool IncludeFiltered) {
  TNodes Out;
  for (PVellumNode Node : AllNodes(Tree, Above))
    if (IsRowBrute(Tree, Node, IncludeFiltered)) Out.push_back(Node);
  return Out;
}

// Limit keeps a walk that runs in a circle from hanging the test. Collecting stops at Limit + 1
// nodes, which is longer than the expected list, so such a walk ends as a failed comparison.
template <typename TFirst, typename TNext>
TNodes Collect(TFirst First, TNext Next, size_t Limit) {
  TNodes Out;
  for (PVellumNode Run = First(); Run && Out.size() <= Limit; Run = Next(Run)) Out.push_back(Run);
  return Out;
}

// Writes each node as level.index, so C0210 of the fixed tree becomes "3.0". Different nodes can
// share a label; this is for reading failures, and the comparisons themselves use pointers.
std::string Describe(TBaseVellumTree& Tree, const TNodes& Nodes) {
  std::string S;
  for (PVellumNode N : Nodes) S += std::to_string(Tree.GetNodeLevel(N)) + "." + std::to_string(N->Index) + " ";
  return S;
}

// Compares every walk and step with the brute force in one tree state.
void CompareAll(TBaseVellumTree& Tree, const std::string& Where) {
  // A copy of the paint options; the tree sees a change only through SetPaintOptions. Only
  // toChildrenAbove is altered here, so whatever else the caller set, such as toShowFilteredNodes,
  // holds for all comparisons.
  auto Options = Tree.TreeOptions().PaintOptions();
  for (int Above = 0; Above < 2; ++Above) {
    Options.Set(toChildrenAbove, Above);
    Tree.TreeOptions().SetPaintOptions(Options);
    const std::string At = Where + (Above ? ", children above" : "");
    const TNodes All = AllNodes(Tree, Above);
    const size_t Limit = All.size() + 1;
    EXPECT_EQ(Collect([&] { return Tree.GetFirstNoInit(true); }, [&](PVellumNode N) { return Tree.GetNextNoInit(N, true); },
                      Limit),
              All)
        << At;
    // Starts from the brute force's last node, not from the tree's own idea of the last one, so
    // this checks the backward step alone. An empty tree gives null and an empty list.
    TNodes Backwards = Collect([&] { return All.empty() ? nullptr : All.back(); },
                               [&](PVellumNode N) { return Tree.GetPreviousNoInit(N, true); }, Limit);
    std::reverse(Backwards.begin(), Backwards.end());
    EXPECT_EQ(Backwards, All) << At;
    for (int Include = 0; Include < 2; ++Include) {
      const TNodes Expected = Rows(Tree, Above, Include);
      const std::string AtI = At + (Include ? ", filtered included" : "");
      EXPECT_EQ(Collect([&] { return Tree.GetFirstVisibleNoInit(nullptr, true, Include); },
                        [&](PVellumNode N) { return Tree.GetNextVisibleCore(N, true, Include, false); }, Limit),
                Expected)
          << AtI << "\n got " << Describe(Tree, Collect([&] { return Tree.GetFirstVisibleNoInit(nullptr, true, Include); },
                                                      [&](PVellumNode N) { return Tree.GetNextVisibleCore(N, true, Include, false); }, Limit))
          << "\n want " << Describe(Tree, Expected);
      TNodes Walked;
      // The range-based walk has its own begin and advance, so it is held against the same list as
      // the single steps.
      for (PVellumNode N : Tree.VisibleNoInitNodes(nullptr, true, Include)) Walked.push_back(N);
      EXPECT_EQ(Walked, Expected) << AtI << " (walk record)";
      // Here the starting point comes from the tree as well, so a wrong last row fails even when
      // each backward step is right.
      TNodes Back = Collect([&] { return Tree.GetLastVisibleNoInit(nullptr, true, Include); },
                            [&](PVellumNode N) { return Tree.GetPreviousVisibleCore(N, true, Include, false); }, Limit);
      std::reverse(Back.begin(), Back.end());
      EXPECT_EQ(Back, Expected) << AtI << " backwards";
      // From any node, shown or not: the next and previous row in the order.
      for (size_t I = 0; I < All.size(); ++I) {
        PVellumNode Next = nullptr, Previous = nullptr;
        // The nearest row after position I, found by scanning the list; it stays null when no row
        // follows, and the tree's step must then return null too.
        for (size_t J = I + 1; J < All.size() && !Next; ++J)
          if (IsRowBrute(Tree, All[J], Include)) Next = All[J];
        // The test decrements J, so the body first sees I - 1 and the unsigned index never wraps
        // inside it. For I = 0 the body does not run and Previous stays null.
        for (size_t J = I; J-- > 0 && !Previous;)
          if (IsRowBrute(Tree, All[J], Include)) Previous = All[J];
        EXPECT_EQ(Tree.GetNextVisibleCore(All[I], true, Include, false), Next) << AtI << " after " << I;
        EXPECT_EQ(Tree.GetPreviousVisibleCore(All[I], true, Include, false), Previous) << AtI << " before " << I;
      }
    }
  }
  // Leaves the tree in parent-first order whatever it had on entry, which the position comparisons
  // below need, as they use a list made with Above false.
  Options.Exclude(toChildrenAbove);
  Tree.TreeOptions().SetPaintOptions(Options);
  // Siblings, parents and positions do not depend on the order.
  const TNodes All = AllNodes(Tree, false);
  for (size_t I = 0; I < All.size(); ++I) {
    PVellumNode N = All[I];
    for (int Include = 0; Include < 2; ++Include) {
      PVellumNode Sibling = N->NextSibling;
      // Unlike IsRowBrute, this looks only at the sibling's own state. Siblings inside a collapsed
      // or hidden branch still count as visible siblings, and the same holds for the first child
      // below, even if N is collapsed.
      while (Sibling && !(Sibling->States.Contains(vsVisible) && (Include || !Tree.IsEffectivelyFiltered(Sibling))))
        Sibling = Sibling->NextSibling;
      EXPECT_EQ(Tree.GetNextVisibleSiblingNoInit(N, Include), Sibling) << Where;
      PVellumNode Child = N->FirstChild;
      while (Child && !(Child->States.Contains(vsVisible) && (Include || !Tree.IsEffectivelyFiltered(Child))))
        Child = Child->NextSibling;
      EXPECT_EQ(Tree.GetFirstVisibleChildNoInit(N, Include), Child) << Where;
    }
    PVellumNode Parent = N->Parent;
    // The climb ends at the root at the latest, and the root is then the expected answer. While T1
    // counts as filtered, C10 has no better visible parent than the root.
    while (Parent != Tree.RootNode() && !(Tree.GetFullyVisible(Parent) && !Tree.IsEffectivelyFiltered(Parent)))
      Parent = Parent->Parent;
    EXPECT_EQ(Tree.GetVisibleParent(N), Parent) << Where;
    // All nodes are compared with each third one, which thins out the quadratic number of pairs.
    // Only the sign of the result is checked against the list positions, not its size.
    for (size_t J = 0; J < All.size(); J += 3) {
      const int32_t C = Tree.CompareNodePositions(N, All[J]);
      EXPECT_EQ(C < 0, I < J) << Where;
      EXPECT_EQ(C == 0, I == J) << Where;
    }
  }
}

// --- the fixed tree ----------------------------------------------------------------

struct TFixture {
  TTestTree Tree;
  // Under T0 lie C00 (filtered), C01 (hidden, expanded, holding C010), C02 (collapsed, holding
  // C020 and the expanded C021 with C0210) and C03. T1 is filtered and expanded over C10 and C11,
  // T2 is hidden over C20, and T3 and T4 hold no nodes.
  PVellumNode T0, T1, T2, T3, T4, C00, C01, C010, C02, C020, C021, C0210, C03, C10, C11, C20;
  TFixture() {
    Tree.SetAutoSort(false);
    T0 = Tree.AddChild(nullptr);
    C00 = Tree.AddChild(T0);
    C01 = Tree.AddChild(T0);
    C010 = Tree.AddChild(C01);
    C02 = Tree.AddChild(T0);
    C020 = Tree.AddChild(C02);
    C021 = Tree.AddChild(C02);
    C0210 = Tree.AddChild(C021);
    C03 = Tree.AddChild(T0);
    T1 = Tree.AddChild(nullptr);
    C10 = Tree.AddChild(T1);
    C11 = Tree.AddChild(T1);
    T2 = Tree.AddChild(nullptr);
    C20 = Tree.AddChild(T2);
    T3 = Tree.AddChild(nullptr);
    T4 = Tree.AddChild(nullptr);
    // C02 is left out on purpose of the list: C021 is expanded inside a collapsed parent, so a
    // step that looks only at the direct parent would wrongly take C0210 for a row.
    for (PVellumNode N : {T0, C01, C021, T1, T2}) Tree.SetExpanded(N, true);
    Tree.SetIsFiltered(C00, true);
    Tree.SetIsFiltered(T1, true);
    Tree.SetVisible(C01, false);
    Tree.SetVisible(T2, false);
    Tree.SetHasChildren(T3, true);  // announced, not made
  }
};

TEST(Navigation, TheFixedTreeAgreesWithTheBruteForce) {
  TFixture F;
  EXPECT_FALSE(F.C03->States.Contains(vsInitialized));
  EXPECT_EQ(TTreeInvariants(F.Tree).Check(), "");
  CompareAll(F.Tree, "fixture");
  // The second pass repeats everything with toShowFilteredNodes on. The brute force asks the tree
  // through IsEffectivelyFiltered, so its expected lists follow that answer.
  auto P = F.Tree.TreeOptions().PaintOptions();
  P.Include(toShowFilteredNodes);
  F.Tree.TreeOptions().SetPaintOptions(P);
  CompareAll(F.Tree, "fixture, filtered shown");
  EXPECT_FALSE(F.C03->States.Contains(vsInitialized)) << "no-init steps initialise nothing";
}

TEST(Navigation, NamedCasesOfTheFixedTree) {
  TFixture F;
  TTestTree& T = F.Tree;
  EXPECT_EQ(T.GetFirstVisibleChild(F.T0), F.C02) << "filtered first, hidden second";
  EXPECT_EQ(T.GetFirstVisibleChild(F.T0, true), F.C00);
  EXPECT_EQ(T.GetNextVisible(F.C0210, false), F.C03) << "inside a collapsed branch: after the collapsed ancestor";
  // C020 and C021 precede C0210 but lie inside the collapsed C02, so the nearest earlier row is
  // C02 itself.
  EXPECT_EQ(T.GetPreviousVisible(F.C0210, false), F.C02);
  EXPECT_EQ(T.GetNextVisible(F.C010, false), F.C02) << "inside a hidden branch";
  EXPECT_EQ(T.GetNextVisible(F.C03, false), F.C10) << "a filtered top-level node's children stay rows";
  TNodes Visible, All;
  for (PVellumNode N : T.VisibleNodes(nullptr, false)) Visible.push_back(N);
  for (PVellumNode N : T.Nodes()) All.push_back(N);
  EXPECT_EQ(std::count(Visible.begin(), Visible.end(), F.T1), 0);
  EXPECT_EQ(std::count(All.begin(), All.end(), F.T1), 1);
  TNodes WithFiltered;
  for (PVellumNode N : T.VisibleNodes(nullptr, false, true)) WithFiltered.push_back(N);
  EXPECT_EQ(std::count(WithFiltered.begin(), WithFiltered.end(), F.T1), 1);
  // The rows are T0, C02, C03, C10, C11, T3 and T4, seven in all.
  EXPECT_EQ(Visible.size(), T.VisibleCount());
  EXPECT_EQ(T.GetNodeLevel(F.T4), 0u);
  EXPECT_EQ(T.GetNodeLevel(F.C0210), 3u);
  EXPECT_TRUE(T.HasAsParent(F.C0210, F.T0));
  EXPECT_FALSE(T.HasAsParent(F.T0, F.T0));
  EXPECT_EQ(T.GetLastNoInit(), F.T4);
  EXPECT_EQ(T.GetLastNoInit(F.T0), F.C03);
}

TEST(Navigation, ChildrenAboveComesBeforeTheParentInComparisons) {
  TFixture F;
  auto P = F.Tree.TreeOptions().PaintOptions();
  P.Include(toChildrenAbove);
  F.Tree.TreeOptions().SetPaintOptions(P);
  // The option is on for both calls, yet the result flips with the last argument, so that argument
  // picks the order.
  EXPECT_EQ(F.Tree.CompareNodePositions(F.C10, F.T1, true), -1);
  EXPECT_EQ(F.Tree.CompareNodePositions(F.C10, F.T1, false), 1);
  EXPECT_EQ(F.Tree.GetFirstNoInit(true), F.C00) << "the first child of the expanded first node";
  EXPECT_EQ(F.Tree.GetLastNoInit(nullptr, true), F.T4);
}

TEST(Navigation, EmptyTreesAndEmptySelectionsYieldNothing) {
  TTestTree Tree;
  int Count = 0;
  for (PVellumNode N : Tree.Nodes()) Count += N != nullptr;
  for (PVellumNode N : Tree.VisibleNodes()) Count += N != nullptr;
  for (PVellumNode N : Tree.SelectedNodes()) Count += N != nullptr;
  for (PVellumNode N : Tree.LeafNodes()) Count += N != nullptr;
  // A null parent stands for the top level, which is empty here.
  for (PVellumNode N : Tree.ChildNodes(nullptr)) Count += N != nullptr;
  EXPECT_EQ(Count, 0);
  PVellumNode Leaf = Tree.AddChild(nullptr);
  for (PVellumNode N : Tree.ChildNodes(Leaf)) Count += N != nullptr;
  for (PVellumNode N : Tree.SelectedNodes()) Count += N != nullptr;
  EXPECT_EQ(Count, 0);
  EXPECT_EQ(Tree.GetFirstSelected(), nullptr);
}

TEST(Navigation, FilteredWalksMatchTheirDefinitions) {
  TFixture F;
  TTestTree& T = F.Tree;
  T.SetCheckType(F.C10, ctCheckBox);
  T.SetCheckState(F.C10, csCheckedNormal);
  T.SetCheckType(F.T4, ctCheckBox);
  T.SetCheckState(F.T4, csCheckedNormal);
  TNodes Checked, Level1, Leaves, Children;
  for (PVellumNode N : T.CheckedNodes()) Checked.push_back(N);
  for (PVellumNode N : T.LevelNodes(1)) Level1.push_back(N);
  for (PVellumNode N : T.ChildNodes(F.T1)) Children.push_back(N);
  // C10 is found although its parent T1 is filtered, and the nodes come in tree order.
  EXPECT_EQ(Checked, (TNodes{F.C10, F.T4}));
  // The level walk ignores visibility: filtered C00, hidden C01 and C20 under hidden T2 are all in
  // it.
  EXPECT_EQ(Level1, (TNodes{F.C00, F.C01, F.C02, F.C03, F.C10, F.C11, F.C20}));
  EXPECT_EQ(Children, (TNodes{F.C10, F.C11}));
  for (PVellumNode N : T.LeafNodes()) Leaves.push_back(N);
  for (PVellumNode N : Leaves) EXPECT_FALSE(N->States.Contains(vsHasChildren));
  // The nine are C00, C010, C020, C0210, C03, C10, C11, C20 and T4; T3 is not among them.
  EXPECT_EQ(Leaves.size(), 9u);  // T3 was announced with children but its owner gives none
  auto S = T.TreeOptions().SelectionOptions();
  S.Include(toMultiSelect);
  T.TreeOptions().SetSelectionOptions(S);
  // Selected out of tree order, so that the ordered result below cannot simply be the order of
  // selection.
  for (PVellumNode N : {F.T4, F.C021, F.T0, F.C0210}) T.SetSelected(N, true);
  TNodes Selected;
  for (PVellumNode N : T.SelectedNodes()) Selected.push_back(N);
  EXPECT_EQ(Selected, (TNodes{F.T0, F.C021, F.C0210, F.T4}));
  EXPECT_EQ(T.GetSortedSelection(false), Selected);
  // With true, nodes below another selected node drop out: C021 and C0210 lie under T0, so only T0
  // and T4 remain.
  EXPECT_EQ(T.GetSortedSelection(true), (TNodes{F.T0, F.T4}));
}

TEST(Navigation, InitialisingWalksMeetTheNodesTheyCreate) {
  TTestTree Tree;
  Tree.SetAutoSort(false);
  Tree.OnInitNode = [](TBaseVellumTree* T, PVellumNode, PVellumNode Node, TVellumNodeInitStates& States) {
    // Even indexes on levels 0 and 1 become parents, and the level test ends the growth at level
    // 2. Only the top-level node 2 starts expanded, and index 1 is filtered on every level.
    if (T->GetNodeLevel(Node) < 2 && Node->Index % 2 == 0) States.Include(ivsHasChildren);
    if (T->GetNodeLevel(Node) == 0 && Node->Index == 2) States.Include(ivsExpanded);
    if (Node->Index == 1) States.Include(ivsFiltered);
  };
  Tree.OnInitChildren = [](TBaseVellumTree*, PVellumNode, uint32_t& Count) { Count = 3; };
  Tree.SetRootNodeCount(4);
  TNodes Visited;
  for (PVellumNode N : Tree.VisibleNodes(nullptr, false)) Visited.push_back(N);
  // Rows runs after the walk, over the nodes that the walk left behind. The rows are top-level 0,
  // 2 and 3 plus children 0 and 2 of node 2.
  EXPECT_EQ(Visited, Rows(Tree, false, false));
  TNodes All;
  for (PVellumNode N : Tree.Nodes()) All.push_back(N);
  // This walk also goes into collapsed parents and makes their children, hence 4 + 6 + 12 = 22
  // nodes.
  EXPECT_EQ(All, AllNodes(Tree, false));
  EXPECT_EQ(All.size(), 4u + 2 * 3 + 4 * 3);  // two top-level parents, each with two parents below
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
}

TEST(Navigation, RandomTreesAgreeWithTheBruteForce) {
  for (uint32_t Seed = 1; Seed <= 6; ++Seed) {
    TTestTree Tree;
    TRandomTreeOps Ops(Tree);
    // A fixed seed per round makes a failing tree reproducible from the seed in the message.
    std::mt19937 Random(Seed * 7919);
    uint8_t Bytes[3];
    for (int I = 0; I < 400; ++I) {
      for (uint8_t& B : Bytes) B = static_cast<uint8_t>(Random());
      // The bytes are drawn before this test, so a skipped step still uses up its three numbers.
      // First bytes such as 23, 63 and 223 are skipped; CompareAll sets both orders itself.
      if (Bytes[0] % 40 == 23) continue;  // the order switch is the comparison's own business
      Ops.Step(Bytes, 3);
    }
    Ops.Finish();
    CompareAll(Tree, "seed " + std::to_string(Seed));
    // Stops at the first failing seed, so the output describes one tree only.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace Vellum::Testing
