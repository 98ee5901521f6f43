// Sorting child lists through the owner's comparison.  The order is the
// stable one: on equality the node that was first stays first, in both
// directions.  The children are sorted as an array of pointers and relinked
// once at the end: a list that is already sorted - the usual case when a
// refreshed list sorts itself at the end of its update bracket - costs one
// comparison per node, and a comparer that throws leaves the links as they
// were.
#include <algorithm>
#include <utility>
#include <vector>

#include "vellum/core/vellum_tree.h"

namespace Vellum {

void TBaseVellumTree::BeginOperation(TVellumOperationKind Kind) {
  ++FOperationCount;
  DoStartOperation(Kind);
  if (FOperationCount == 1) FOperationCanceled = false;
}

void TBaseVellumTree::EndOperation(TVellumOperationKind Kind) {
  --FOperationCount;
  DoEndOperation(Kind);
}

namespace {

// A stable top-down merge sort of node pointers.  Depth first, so the nodes
// of a small range are still in the cache while its levels are merged (a
// bottom-up sort walks all million nodes once per level), and two halves
// already in order are not merged at all, so a sorted list costs one
// comparison per node.  Before(A, B) says that B, which comes later, must
// go first; equal nodes never move past each other.
//
// A big list is far larger than the processor's caches and its nodes lie
// anywhere in memory, so most comparisons of the upper levels wait for a
// node to arrive.  The merge knows which nodes it compares next: it asks
// for them a few steps ahead (the node's first line, which holds its
// states, and the line of the owner's data), so those waits overlap.
// Prefetching only hints; the comparisons and the order are the same.
template <typename TBefore>
class TStableNodeSort {
 public:
  TStableNodeSort(std::vector<PVellumNode>& Items, TBefore& Before, size_t DataOffset)
      : FItems(Items), FBuffer(Items.size()), FBefore(Before), FDataOffset(DataOffset) {}

  void Run() { SortRange(0, FItems.size()); }
  // Whether any node changed its place.
  bool Moved() const { return FMoved; }

 private:
  static constexpr size_t SmallRange = 12;
  static constexpr size_t Ahead = 8;

  void Prefetch(PVellumNode Node) const {
    __builtin_prefetch(Node);
    __builtin_prefetch(reinterpret_cast<const char*>(Node) + FDataOffset);
  }

  void SortRange(size_t Lo, size_t Hi) {
    if (Hi - Lo <= SmallRange) {
      for (size_t I = Lo; I < Hi; ++I) Prefetch(FItems[I]);
      for (size_t I = Lo + 1; I < Hi; ++I) {
        PVellumNode Item = FItems[I];
        size_t J = I;
        while (J > Lo && FBefore(FItems[J - 1], Item)) {
          FItems[J] = FItems[J - 1];
          --J;
        }
        if (J != I) FMoved = true;
        FItems[J] = Item;
      }
      return;
    }
    const size_t Mid = Lo + (Hi - Lo) / 2;
    SortRange(Lo, Mid);
    SortRange(Mid, Hi);
    if (!FBefore(FItems[Mid - 1], FItems[Mid])) return;
    FMoved = true;
    std::copy(FItems.begin() + static_cast<ptrdiff_t>(Lo), FItems.begin() + static_cast<ptrdiff_t>(Mid),
              FBuffer.begin() + static_cast<ptrdiff_t>(Lo));
    size_t A = Lo, B = Mid, Out = Lo;
    for (size_t K = 0; K < Ahead; ++K) {
      if (A + K < Mid) Prefetch(FBuffer[A + K]);
      if (B + K < Hi) Prefetch(FItems[B + K]);
    }
    while (A < Mid && B < Hi) {
      if (FBefore(FBuffer[A], FItems[B])) {
        if (B + Ahead < Hi) Prefetch(FItems[B + Ahead]);
        FItems[Out++] = FItems[B++];
      } else {
        if (A + Ahead < Mid) Prefetch(FBuffer[A + Ahead]);
        FItems[Out++] = FBuffer[A++];
      }
    }
    while (A < Mid) FItems[Out++] = FBuffer[A++];
  }

  std::vector<PVellumNode>& FItems;
  std::vector<PVellumNode> FBuffer;
  TBefore& FBefore;
  const size_t FDataOffset;
  bool FMoved = false;
};

}  // namespace

void TBaseVellumTree::SortChildren(PVellumNode Node, TColumnIndex Column, TSortDirection Direction) {
  std::vector<PVellumNode> Items;
  Items.reserve(Node->ChildCount);
  for (PVellumNode Run = Node->FirstChild; Run; Run = Run->NextSibling) Items.push_back(Run);
  const bool Ascending = Direction == sdAscending;
  // Whether B, the later node, goes before A.
  auto Before = [&](PVellumNode A, PVellumNode B) {
    if (FOperationCanceled) return false;
    const int32_t Result = DoCompare(A, B, Column);
    return Ascending ? Result > 0 : Result < 0;
  };
  TStableNodeSort<decltype(Before)> Sorter(Items, Before, UserDataOffset());
  Sorter.Run();

  // Relinking touches every node; a list that was in order already is left
  // alone.
  if (!Sorter.Moved()) return;
  PVellumNode Previous = nullptr;
  uint32_t Index = 0;
  const size_t Count = Items.size();
  for (size_t I = 0; I < Count; ++I) {
    PVellumNode Item = Items[I];
    if (I + 8 < Count) __builtin_prefetch(Items[I + 8], 1);
    Item->PrevSibling = Previous;
    if (Previous) Previous->NextSibling = Item;
    Item->Index = Index++;
    Previous = Item;
  }
  Previous->NextSibling = nullptr;
  Node->FirstChild = Items.front();
  Node->LastChild = Previous;
}

void TBaseVellumTree::Sort(PVellumNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit) {
  InterruptValidation();
  if (!Node) Node = FRoot;
  if (!Node->States.Contains(vsHasChildren)) return;
  if (DoInit) {
    if (Node->ChildCount == 0) InitChildren(Node);
    for (PVellumNode Run = Node->FirstChild; Run; Run = Run->NextSibling)
      if (!Run->States.Contains(vsInitialized)) InitNode(Run);
  }
  if (Node->ChildCount > 1 && Column != InvalidColumn) {
    BeginOperation(okSortNode);
    try {
      SortChildren(Node, Column, Direction);
    } catch (...) {
      EndOperation(okSortNode);
      throw;
    }
    EndOperation(okSortNode);
    InvalidateCache();
  }
  if (FUpdateCount == 0) {
    RequestCacheValidation();
    Invalidate();
  }
}

void TBaseVellumTree::SortTree(TColumnIndex Column, TSortDirection Direction, bool DoInit) {
  if (FRoot->TotalCount < 3) return;
  ++FUpdateCount;
  try {
    if (Column != InvalidColumn) {
      BeginOperation(okSortTree);
      try {
        const bool OnlyExpanded = AutoSortEnabled();
        std::vector<PVellumNode> Pending{FRoot};
        while (!Pending.empty() && !FOperationCanceled) {
          PVellumNode Node = Pending.back();
          Pending.pop_back();
          Sort(Node, Column, Direction, false);
          // Only leaves below and nothing to initialise: no child to visit.
          if (!DoInit && Node->TotalCount == Node->ChildCount + 1) continue;
          for (PVellumNode Child = Node->FirstChild; Child && !FOperationCanceled; Child = Child->NextSibling) {
            if (DoInit && !Child->States.Contains(vsInitialized)) InitNode(Child);
            if (Child->States.Contains(vsInitialized) && Child->States.Contains(vsHasChildren) &&
                (!OnlyExpanded || Child->States.Contains(vsExpanded)))
              Pending.push_back(Child);
          }
        }
      } catch (...) {
        EndOperation(okSortTree);
        throw;
      }
      EndOperation(okSortTree);
    }
    InvalidateCache();
  } catch (...) {
    --FUpdateCount;
    throw;
  }
  if (--FUpdateCount == 0) {
    RequestCacheValidation();
    Invalidate();
  }
}

}  // namespace Vellum
