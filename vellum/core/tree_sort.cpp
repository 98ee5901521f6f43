// Sorting child lists through the owner's comparison.  The order is the
// stable one: on equality the node that was first stays first, in both
// directions.  The children are sorted as an array of pointers by a natural
// merge sort (runs already in order are found first and merged pairwise),
// then relinked once: a list that is already sorted - the usual case when a
// refreshed list sorts itself at the end of its update bracket - costs one
// comparison per node, and a comparer that throws leaves the links as they
// were.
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

void TBaseVellumTree::SortChildren(PVellumNode Node, TColumnIndex Column, TSortDirection Direction) {
  const size_t Count = Node->ChildCount;
  std::vector<PVellumNode> Items;
  Items.reserve(Count);
  for (PVellumNode Run = Node->FirstChild; Run; Run = Run->NextSibling) Items.push_back(Run);
  const bool Ascending = Direction == sdAscending;
  // Whether B, from a later run, goes before A.
  auto Before = [&](PVellumNode A, PVellumNode B) {
    if (FOperationCanceled) return false;
    const int32_t Result = DoCompare(A, B, Column);
    return Ascending ? Result > 0 : Result < 0;
  };

  std::vector<size_t> Runs;  // start of each run; Count closes the last
  for (size_t I = 0; I < Count;) {
    Runs.push_back(I);
    ++I;
    while (I < Count && !Before(Items[I - 1], Items[I])) ++I;
  }
  Runs.push_back(Count);

  std::vector<PVellumNode> Buffer;
  if (Runs.size() > 2) Buffer.resize(Count);
  std::vector<size_t> Merged;
  while (Runs.size() > 2) {
    Merged.clear();
    size_t R = 0;
    for (; R + 2 < Runs.size(); R += 2) {
      const size_t Lo = Runs[R], Mid = Runs[R + 1], Hi = Runs[R + 2];
      size_t A = Lo, B = Mid, Out = Lo;
      while (A < Mid && B < Hi) Buffer[Out++] = Before(Items[A], Items[B]) ? Items[B++] : Items[A++];
      while (A < Mid) Buffer[Out++] = Items[A++];
      while (B < Hi) Buffer[Out++] = Items[B++];
      Merged.push_back(Lo);
    }
    if (R + 1 < Runs.size()) {  // an odd run out, copied along
      for (size_t I = Runs[R]; I < Count; ++I) Buffer[I] = Items[I];
      Merged.push_back(Runs[R]);
    }
    Merged.push_back(Count);
    Items.swap(Buffer);
    Runs.swap(Merged);
  }

  PVellumNode Previous = nullptr;
  uint32_t Index = 0;
  for (PVellumNode Item : Items) {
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
