// Sorting against std::stable_sort of the same keys: duplicates, both
// directions, the no-column -1, a comparer that throws half-way, and the
// automatic sorting at the end of an update bracket, once per bracket.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/test_tree.h"
#include "vellum/tests/tree_invariants.h"

namespace Vellum::Testing {
namespace {

// A tree whose nodes carry an 8-byte unsigned key in their node data, with handlers that log what
// a sort does. The handlers capture this, so the object must stay where it was built. Host stands
// before Tree because Tree is constructed with its address.
struct TKeyedTree {
  TFakeVellumHost Host;
  TTestTree Tree{&Host};
  // Repeats in a row are dropped, so a sort that passes one column throughout leaves one entry,
  // whatever its number of comparisons.
  std::vector<TColumnIndex> ColumnsSeen;
  // NodeSorts counts the okSortNode starts, which Started counts too; Started - NodeSorts is
  // therefore the number of the other operations.
  int Started = 0, Ended = 0, NodeSorts = 0;
  TKeyedTree() {
    Host.Tree = &Tree;
    Tree.SetNodeDataSize(8);
    Tree.OnCompareNodes = [this](TBaseVellumTree*, PVellumNode A, PVellumNode B, TColumnIndex Column, int32_t& R) {
      if (ColumnsSeen.empty() || ColumnsSeen.back() != Column) ColumnsSeen.push_back(Column);
      // Compared instead of subtracted: the difference of two 64-bit unsigned keys need not fit
      // the int32_t result. Keys 3 and 5 give -1.
      const uint64_t KA = Tree.Key(A), KB = Tree.Key(B);
      R = KA < KB ? -1 : KA > KB ? 1 : 0;
    };
    Tree.OnStartOperation = [this](TBaseVellumTree*, TVellumOperationKind K) {
      ++Started;
      NodeSorts += K == okSortNode;
    };
    Tree.OnEndOperation = [this](TBaseVellumTree*, TVellumOperationKind) { ++Ended; };
  }
  // Returns the nodes in the order they were added, which is not the tree's order once a sort has
  // run. The same Seed gives the same keys. Range must not be 0, and a Range of 1 makes every key
  // 0.
  std::vector<PVellumNode> Fill(PVellumNode Parent, size_t Count, uint32_t Seed, uint64_t Range) {
    std::mt19937 Random(Seed);
    std::vector<PVellumNode> Nodes;
    Tree.BeginUpdate();
    for (size_t I = 0; I < Count; ++I) {
      PVellumNode N = Tree.AddChild(Parent);
      Tree.SetKey(N, Random() % Range);
      Nodes.push_back(N);
    }
    // With automatic sorting on, the list is sorted here, when every key is already set.
    Tree.EndUpdate();
    return Nodes;
  }
};

// One sort to hold against std::stable_sort. Range bounds the keys: 1000 nodes over 10 keys leave
// about 100 nodes on each key, so an unstable sort would show.
struct TSortCase {
  size_t Count;
  uint64_t Range;  // small ranges give many duplicates
  TSortDirection Direction;
  TColumnIndex Column;
};

TEST(Sort, MatchesStableSortOfTheSameKeys) {
  const TSortCase Cases[] = {
      {1000, 10, sdAscending, 0},  {1000, 10, sdDescending, 0}, {1000, 1000000, sdAscending, NoColumn},
      {777, 3, sdNone, 2},         {2, 1, sdAscending, 0},      {5000, 50, sdDescending, NoColumn},
  };
  uint32_t Seed = 1;
  for (const TSortCase& C : Cases) {
    TKeyedTree K;
    // Off, so the list is still in the order of addition when Sort is called and ColumnsSeen holds
    // nothing from the closing bracket.
    K.Tree.SetAutoSort(false);
    K.Fill(nullptr, C.Count, Seed++, C.Range);
    // sdNone counts as not ascending: the 777 nodes with keys 0 to 2 are expected as the 2s, then
    // the 1s, then the 0s.
    const bool Ascending = C.Direction == sdAscending;
    std::vector<PVellumNode> Current = ChildrenOf(K.Tree, nullptr);
    // Descending uses its own strict comparison; reversing an ascending result would also reverse
    // the nodes with equal keys.
    std::stable_sort(Current.begin(), Current.end(), [&](PVellumNode A, PVellumNode B) {
      return Ascending ? K.Tree.Key(A) < K.Tree.Key(B) : K.Tree.Key(A) > K.Tree.Key(B);
    });
    K.Tree.Sort(nullptr, C.Column, C.Direction, false);
    EXPECT_EQ(ChildrenOf(K.Tree, nullptr), Current) << C.Count << " nodes, range " << C.Range;
    EXPECT_EQ(K.ColumnsSeen, std::vector<TColumnIndex>{C.Column});
    EXPECT_EQ(TTreeInvariants(K.Tree).Check(), "");
    // Sorting a sorted list keeps it, both ways.
    K.Tree.Sort(nullptr, C.Column, C.Direction, false);
    EXPECT_EQ(ChildrenOf(K.Tree, nullptr), Current);
  }
}

// With six equal keys the only stable result is the order of addition, so a descending sort made
// by reversing would fail.
TEST(Sort, EqualKeysKeepTheirOrderInBothDirections) {
  for (TSortDirection Direction : {sdAscending, sdDescending}) {
    TKeyedTree K;
    K.Tree.SetAutoSort(false);
    std::vector<PVellumNode> Nodes = K.Fill(nullptr, 6, 1, 1);  // all keys equal
    K.Tree.Sort(nullptr, 0, Direction);
    EXPECT_EQ(ChildrenOf(K.Tree, nullptr), Nodes);
  }
}

// A list of 300 random keys takes far more than 500 comparisons, so the exception comes out of the
// middle of the first list, before the ten children of Nodes[7] get their turn.
TEST(Sort, AComparerThatThrowsLeavesTheTreeWhole) {
  TKeyedTree K;
  K.Tree.SetAutoSort(false);
  std::vector<PVellumNode> Nodes = K.Fill(nullptr, 300, 5, 1000);
  PVellumNode Parent = Nodes[7];
  K.Fill(Parent, 10, 6, 5);
  int Calls = 0;
  // The fixture's comparer is copied because the throwing one forwards to it and it is put back
  // for the second sort.
  auto Compare = K.Tree.OnCompareNodes;
  K.Tree.OnCompareNodes = [&](TBaseVellumTree* T, PVellumNode A, PVellumNode B, TColumnIndex C, int32_t& R) {
    if (++Calls == 500) throw std::runtime_error("comparer failed");
    Compare(T, A, B, C, R);
  };
  const std::vector<PVellumNode> Before = ChildrenOf(K.Tree, nullptr);
  K.Started = K.Ended = 0;
  EXPECT_THROW(K.Tree.SortTree(0, sdAscending), std::runtime_error);
  // Ended must match Started although the exception passes through both operations; an operation
  // left open would outlive the failed sort.
  EXPECT_EQ(K.Started, 2);  // the tree and its first list
  EXPECT_EQ(K.Ended, 2);
  EXPECT_FALSE(K.Tree.OperationCanceled());
  EXPECT_EQ(ChildrenOf(K.Tree, nullptr), Before) << "the links stay as they were";
  EXPECT_EQ(K.Tree.UpdateCount(), 0u);
  EXPECT_EQ(TTreeInvariants(K.Tree).Check(), "");
  K.Tree.OnCompareNodes = Compare;
  K.Tree.SortTree(0, sdAscending);
  EXPECT_EQ(TTreeInvariants(K.Tree).Check(), "");
}

TEST(Sort, InvalidColumnSortsNothingButStillInvalidates) {
  TKeyedTree K;
  K.Tree.SetAutoSort(false);
  std::vector<PVellumNode> Nodes = K.Fill(nullptr, 20, 3, 100);
  const uint32_t Repaints = K.Host.FullInvalidations;
  // Both states are first put opposite to what is expected below, so the expectations hold only if
  // SortTree itself changes them.
  K.Tree.DoStateChange({tsUseCache}, {tsValidationNeeded});
  K.Started = 0;
  K.Tree.SortTree(InvalidColumn, sdAscending);
  EXPECT_EQ(ChildrenOf(K.Tree, nullptr), Nodes);
  EXPECT_EQ(K.Started, 0);
  EXPECT_TRUE(K.Tree.TreeStates().Contains(tsValidationNeeded));
  EXPECT_FALSE(K.Tree.TreeStates().Contains(tsUseCache));
  EXPECT_GT(K.Host.FullInvalidations, Repaints);
}

TEST(Sort, ASingleNodeTreeStartsNoOperation) {
  TKeyedTree K;
  K.Tree.AddChild(nullptr);
  // Reset after the addition, because automatic sorting is still on in this fixture.
  K.Started = 0;
  K.Tree.SortTree(0, sdAscending);
  EXPECT_EQ(K.Started, 0);
}

TEST(Sort, ACancelledSortStopsComparingAndKeepsAPermutation) {
  TKeyedTree K;
  K.Tree.SetAutoSort(false);
  std::vector<PVellumNode> Nodes = K.Fill(nullptr, 500, 8, 1000);
  int Calls = 0, AfterCancel = 0;
  auto Compare = K.Tree.OnCompareNodes;
  K.Tree.OnCompareNodes = [&](TBaseVellumTree* T, PVellumNode A, PVellumNode B, TColumnIndex C, int32_t& R) {
    // Tested before the cancelling line, so the 100th call does not count itself, while a 101st
    // would.
    if (K.Tree.OperationCanceled()) ++AfterCancel;
    if (++Calls == 100) K.Tree.CancelOperation();
    Compare(T, A, B, C, R);
  };
  K.Tree.SortTree(0, sdAscending);
  EXPECT_EQ(AfterCancel, 0) << "comparisons stop once the operation is cancelled";
  EXPECT_FALSE(K.Tree.OperationCanceled()) << "only while an operation runs";
  std::vector<PVellumNode> After = ChildrenOf(K.Tree, nullptr);
  // How far the order got is left open. Sorting both vectors by address compares them as sets: no
  // node lost, none twice.
  std::sort(After.begin(), After.end());
  std::sort(Nodes.begin(), Nodes.end());
  EXPECT_EQ(After, Nodes);
  EXPECT_EQ(TTreeInvariants(K.Tree).Check(), "");
  Calls = 0;
  K.Tree.OnCompareNodes = Compare;
  K.Tree.SortTree(0, sdAscending);  // the next operation starts uncancelled
  std::vector<PVellumNode> Sorted = ChildrenOf(K.Tree, nullptr);
  EXPECT_TRUE(std::is_sorted(Sorted.begin(), Sorted.end(),
                             [&](PVellumNode A, PVellumNode B) { return K.Tree.Key(A) < K.Tree.Key(B); }));
}

TEST(AutoSort, AddingSortsTheSiblingsWithColumnMinusOne) {
  TKeyedTree K;
  for (uint64_t Key : {5, 3, 9, 1}) {
    K.Tree.BeginUpdate();  // the key goes in before the sort of the next addition
    PVellumNode N = K.Tree.AddChild(nullptr);
    K.Tree.SetKey(N, Key);
    // Off while the bracket closes, so that EndUpdate sorts nothing and the sort is left to a
    // later addition.
    K.Tree.SetAutoSort(false);
    K.Tree.EndUpdate();
    K.Tree.SetAutoSort(true);
  }
  K.Tree.AddChild(nullptr);  // key 0, sorts the list
  std::vector<uint64_t> Keys;
  for (PVellumNode N : ChildrenOf(K.Tree, nullptr)) Keys.push_back(K.Tree.Key(N));
  EXPECT_EQ(Keys, (std::vector<uint64_t>{0, 1, 3, 5, 9}));
  EXPECT_EQ(K.ColumnsSeen, std::vector<TColumnIndex>{NoColumn});
}

TEST(AutoSort, ABracketSortsOnceAtItsEndNotPerNode) {
  TKeyedTree K;
  K.Started = K.NodeSorts = 0;
  std::vector<PVellumNode> Nodes = K.Fill(nullptr, 2000, 9, 100000);
  // A sort per added node would show up here as counts near 2000.
  EXPECT_EQ(K.Started - K.NodeSorts, 1) << "one tree sort";
  EXPECT_EQ(K.NodeSorts, 1) << "one list sorted";
  std::vector<PVellumNode> Children = ChildrenOf(K.Tree, nullptr);
  EXPECT_TRUE(std::is_sorted(Children.begin(), Children.end(),
                             [&](PVellumNode A, PVellumNode B) { return K.Tree.Key(A) < K.Tree.Key(B); }));
  for (PVellumNode N : Children) EXPECT_TRUE(N->States.Contains(vsInitialized));
  EXPECT_EQ(TTreeInvariants(K.Tree).Check(), "");
}

TEST(AutoSort, CollapsedChildrenAreSortedWhenExpanded) {
  TKeyedTree K;
  PVellumNode Parent = K.Tree.AddChild(nullptr);
  K.Tree.AddChild(nullptr);
  K.Fill(Parent, 50, 4, 1000);  // the bracket's tree sort skips the collapsed parent
  std::vector<PVellumNode> Children = ChildrenOf(K.Tree, Parent);
  auto ByKey = [&](PVellumNode A, PVellumNode B) { return K.Tree.Key(A) < K.Tree.Key(B); };
  // Makes sure the check after expanding means something: keys already in order would pass without
  // any sort.
  EXPECT_FALSE(std::is_sorted(Children.begin(), Children.end(), ByKey));
  K.Tree.ToggleNode(Parent);
  Children = ChildrenOf(K.Tree, Parent);
  EXPECT_TRUE(std::is_sorted(Children.begin(), Children.end(), ByKey));
  EXPECT_EQ(TTreeInvariants(K.Tree).Check(), "");
}

}  // namespace
}  // namespace Vellum::Testing
