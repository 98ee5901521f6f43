// The selection: an array of node addresses kept sorted, so membership is a
// binary search and adding many nodes is one merge.  Inside an update bracket
// a removed entry is only marked (the low bit of its address, which node
// blocks never use) and packed out once at EndUpdate.
#include <algorithm>

#include "vellum/core/vellum_tree.h"

namespace Vellum {

namespace {

uintptr_t Address(PVellumNode Node) { return reinterpret_cast<uintptr_t>(Node); }

}  // namespace

// Returns the index of the live entry, or FSelection.size() when Node is missing or its entry is
// marked as removed. The search masks the low bit, so a marked entry still holds its place in the
// order. With 0x1000, 0x2001, 0x3000, a search for 0x2000 stops at index 1, finds it marked and
// returns 3.
size_t TBaseVellumTree::FindSelectionEntry(PVellumNode Node) const {
  const uintptr_t Key = Address(Node);
  auto It = std::lower_bound(FSelection.begin(), FSelection.end(), Key,
                             [](uintptr_t Entry, uintptr_t K) { return (Entry & ~uintptr_t{1}) < K; });
  if (It != FSelection.end() && (*It & ~uintptr_t{1}) == Key && !(*It & 1)) return It - FSelection.begin();
  return FSelection.size();
}

// FSelectionCount stays as it is: InternalRemoveFromSelection lowered it when it marked the entry.
// Erasing keeps the order, so no new sort is needed.
void TBaseVellumTree::PackSelection() {
  if (FSelectionMarked == 0) return;
  std::erase_if(FSelection, [](uintptr_t Entry) { return (Entry & 1) != 0; });
  FSelectionMarked = 0;
}

// A level of -1 means none is set yet: under toLevelSelectConstraint the next candidate node sets
// it.
void TBaseVellumTree::ResetRangeAnchor() {
  FRangeAnchor = FFocusedNode;
  FLastSelectionLevel = -1;
}

bool TBaseVellumTree::InternalAddToSelection(PVellumNode Node, bool ForceInsert) {
  FSingleSelection[0] = Node;
  return InternalAddToSelection(FSingleSelection, 1, ForceInsert);
}

// ForceInsert skips the disabled, level and sibling checks, but not the test for null, root or
// already selected nodes. Returns true if at least one node was added.
bool TBaseVellumTree::InternalAddToSelection(const PVellumNode* Nodes, uint32_t Count, bool ForceInsert) {
  const auto& Selection = FOptions->SelectionOptions();
  std::vector<uintptr_t> Accepted;
  Accepted.reserve(Count);
  for (uint32_t I = 0; I < Count; ++I) {
    PVellumNode Node = Nodes[I];
    // The flag is set as soon as a node is accepted, so a node listed twice in Nodes is taken
    // once.
    if (!Node || IsRoot(Node) || Node->States.Contains(vsSelected)) continue;
    if (!ForceInsert) {
      if (Node->States.Contains(vsDisabled)) continue;
      if (Selection.Contains(toLevelSelectConstraint)) {
        const int32_t Level = static_cast<int32_t>(GetNodeLevel(Node));
        // The first candidate fixes the level for those after it: with none set, nodes at levels
        // 2, 1, 2 give two accepted nodes and one skipped.
        if (FLastSelectionLevel < 0) FLastSelectionLevel = Level;
        if (Level != FLastSelectionLevel) continue;
      }
      if (Selection.Contains(toSiblingSelectConstraint)) {
        if (!FRangeAnchor) FRangeAnchor = Node;
        if (FRangeAnchor->Parent != Node->Parent) continue;
      }
    }
    Node->States.Include(vsSelected);
    Accepted.push_back(Address(Node));
    DoAddToSelection(Node);
  }
  if (Accepted.empty()) return false;
  std::sort(Accepted.begin(), Accepted.end());
  // Marked entries go before the merge, so a node removed and selected again in one update bracket
  // doesn't end up with two entries.
  PackSelection();
  const size_t Old = FSelection.size();
  FSelection.insert(FSelection.end(), Accepted.begin(), Accepted.end());
  // Both halves must be sorted here: old 0x10, 0x40 and new 0x20, 0x50 with Old = 2 become 0x10,
  // 0x20, 0x40, 0x50.
  std::inplace_merge(FSelection.begin(), FSelection.begin() + static_cast<ptrdiff_t>(Old), FSelection.end());
  FSelectionCount += static_cast<uint32_t>(Accepted.size());
  return true;
}

void TBaseVellumTree::AddToSelection(PVellumNode Node) {
  if (FSelectionLocked) return;
  if (InternalAddToSelection(Node, false)) {
    InvalidateNode(Node);
    Change(Node);
  }
}

void TBaseVellumTree::AddToSelection(const PVellumNode* Nodes, uint32_t Count, bool ForceInsert) {
  if (FSelectionLocked || Count == 0) return;
  const uint32_t Before = FSelectionCount;
  if (!InternalAddToSelection(Nodes, Count, ForceInsert)) return;
  if (FSelectionCount - Before == 1) {
    for (uint32_t I = 0; I < Count; ++I)
      if (Nodes[I] && Nodes[I]->States.Contains(vsSelected)) {
        InvalidateNode(Nodes[I]);
        Change(Nodes[I]);
        break;
      }
  } else {
    // Several new nodes cost one repaint and one Change(nullptr) instead of one call per node.
    Invalidate();
    Change(nullptr);
  }
}

// FSelectionCount drops at once even when the entry is only marked: removing one of three inside a
// bracket leaves size 3, one marked, count 2. So the count, not the size of the array, tells how
// many nodes are selected.
void TBaseVellumTree::InternalRemoveFromSelection(PVellumNode Node) {
  const size_t Entry = FindSelectionEntry(Node);
  Node->States.Exclude(vsSelected);
  if (Entry == FSelection.size()) return;
  if (FUpdateCount > 0) {
    FSelection[Entry] |= 1;
    ++FSelectionMarked;
  } else {
    FSelection.erase(FSelection.begin() + static_cast<ptrdiff_t>(Entry));
  }
  --FSelectionCount;
  if (FSelectionCount == 0) ResetRangeAnchor();
}

// Node must not be the root, as its parent is read. The result is null when the option is off, or
// for a lone top-level node without children.
PVellumNode TBaseVellumTree::ComputeNextNodeToSelect(PVellumNode Node) {
  if (!FOptions->SelectionOptions().Contains(toAlwaysSelectNode)) return nullptr;
  if (Node->NextSibling) return Node->NextSibling;
  if (Node->PrevSibling) return Node->PrevSibling;
  if (!IsRoot(Node->Parent)) return Node->Parent;
  return Node->FirstChild;
}

void TBaseVellumTree::RemoveFromSelection(PVellumNode Node) {
  if (FSelectionLocked || !Node || !Node->States.Contains(vsSelected)) return;
  InternalRemoveFromSelection(Node);
  // The count is already the lowered one, so a successor is stored when one node or none is left.
  // EnsureNodeSelected picks it up.
  if (FSelectionCount <= 1) FRemembered.NextToSelect = ComputeNextNodeToSelect(Node);
  DoRemoveFromSelection(Node);
  Change(Node);
}

void TBaseVellumTree::ClearSelection() {
  if (FSelectionLocked || FSelectionCount == 0 || FDestroying) return;
  if (FUpdateCount == 0 && HandleAllocated() && FVisibleCount > 0) Invalidate();
  // The list is taken out of the field first, so DoRemoveFromSelection sees an empty selection and
  // the loop walks a list that callbacks can't change.
  const std::vector<uintptr_t> Entries = std::move(FSelection);
  FSelection.clear();
  FSelectionMarked = 0;
  FSelectionCount = 0;
  for (uintptr_t Entry : Entries) {
    // A marked entry has already lost its flag and left the count.
    if (Entry & 1) continue;
    PVellumNode Node = reinterpret_cast<PVellumNode>(Entry);
    Node->States.Exclude(vsSelected);
    DoRemoveFromSelection(Node);
  }
  ResetRangeAnchor();
  DoStateChange({}, {tsClearPending});
  Change(nullptr);
}

void TBaseVellumTree::SetSelected(PVellumNode Node, bool Value) {
  if (FSelectionLocked || !Node || IsRoot(Node) || Node->States.Contains(vsSelected) == Value) return;
  if (Value) {
    // Set before AddToSelection, so that under toSiblingSelectConstraint the first node is
    // compared with itself and passes.
    if (FSelectionCount == 0)
      FRangeAnchor = Node;
    else if (!FOptions->SelectionOptions().Contains(toMultiSelect))
      ClearSelection();
    AddToSelection(Node);
    // A selection shows in the focused column: give it one that can be seen.
    const TVellumTreeColumns& Columns = FHeader.Columns();
    const TColumnIndex Main = FHeader.MainColumn;
    if ((!Columns.IsValidColumn(FFocusedColumn) || !Columns[FFocusedColumn].Visible()) && Main >= 0) {
      if (Columns[Main].Visible() && Columns[Main].Options().Contains(coAllowFocus))
        FFocusedColumn = Main;
      else if (const TColumnIndex First = Columns.GetFirstVisibleColumn(true); First >= 0)
        FFocusedColumn = First;
    }
    // ClearSelection may have set the anchor to a null focused node.
    if (!FRangeAnchor) FRangeAnchor = Node;
  } else {
    RemoveFromSelection(Node);
    if (FSelectionCount == 0) ResetRangeAnchor();
  }
  if (GetFullyVisible(Node) && !IsEffectivelyFiltered(Node)) InvalidateNode(Node);
}

void TBaseVellumTree::EnsureNodeSelected() {
  if (!FOptions->SelectionOptions().Contains(toAlwaysSelectNode) || FSelectionCount > 0 || FSelectionLocked) return;
  // The remembered successor goes first; the first visible node is a fallback used only while the
  // host has the focus.
  PVellumNode Node = FRemembered.NextToSelect;
  if (!Node && FHost && FHost->Focused()) Node = GetFirstVisible();
  if (Node) SetSelected(Node, true);
}

// The nodes come in address order, not tree order; GetSortedSelection gives the latter.
std::vector<PVellumNode> TBaseVellumTree::SelectionSnapshot() const {
  std::vector<PVellumNode> Result;
  for (uintptr_t Entry : FSelection)
    if (!(Entry & 1)) Result.push_back(reinterpret_cast<PVellumNode>(Entry));
  return Result;
}

std::vector<PVellumNode> TBaseVellumTree::GetSortedSelection(bool Resolve) {
  std::vector<PVellumNode> Result;
  Result.reserve(FSelectionCount);
  for (uintptr_t Entry : FSelection)
    if (!(Entry & 1)) Result.push_back(reinterpret_cast<PVellumNode>(Entry));
  std::sort(Result.begin(), Result.end(),
            [this](PVellumNode A, PVellumNode B) { return CompareNodePositions(A, B) < 0; });
  // Resolve keeps only the topmost selected nodes. The walk goes past unselected parents: if A and
  // its grandchild C are selected but B between them is not, C is still dropped.
  if (Resolve)
    std::erase_if(Result, [](PVellumNode Node) {
      for (PVellumNode Up = Node->Parent; Up && Up->Parent; Up = Up->Parent)
        if (Up->States.Contains(vsSelected)) return true;
      return false;
    });
  return Result;
}

}  // namespace Vellum
