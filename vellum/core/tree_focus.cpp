// The focused node and column, and the selection of ranges that keyboard
// and mouse build on.
//
// DoFocusNode is the one place where the focused node changes on request;
// it asks OnFocusChanging only when told to, so a caller that already asked
// (for a node and a column at once) is not asked twice.  OnFocusChanged is
// raised by the writers around it, once per real move.
//
// Range operations keep the range anchor: clearing the selection on the
// way resets the anchor to the focused node, which would lose the start of
// a Shift-extended range, so they put it back.
#include <algorithm>

#include "vellum/core/vellum_tree.h"

namespace Vellum {

bool TBaseVellumTree::DoFocusNode(PVellumNode Node, bool Ask) {
  if (Node && IsRoot(Node)) Node = nullptr;
  if (Node == FFocusedNode) return true;
  if (Ask && !DoFocusChanging(FFocusedNode, Node, FFocusedColumn, FFocusedColumn)) return false;
  const bool AutoExpand = FOptions->AutoOptions().Contains(toAutoExpand);
  if (PVellumNode Old = FFocusedNode) {
    if (AutoExpand && Node && Old->Parent == Node->Parent && Old->States.Contains(vsExpanded))
      ToggleNode(Old);
    else
      InvalidateNode(Old);
  }
  FFocusedNode = Node;
  int32_t Left = 0, Right = 0;
  bool Fixed = false;
  if (FFocusedColumn != FHeader.MainColumn && !GetColumnExtent(FFocusedColumn, Left, Right, Fixed))
    FFocusedColumn = FHeader.MainColumn;
  if (Node) {
    if (AutoExpand && !Node->States.Contains(vsExpanded) && Node->States.Contains(vsHasChildren)) ToggleNode(Node);
    InvalidateNode(Node);
    if (FUpdateCount == 0) {
      const bool ButtonDown = TreeStates().Intersects({tsLeftButtonDown, tsMiddleButtonDown, tsRightButtonDown});
      const auto Selection = FOptions->SelectionOptions();
      ScrollIntoView(Node, Selection.Contains(toCenterScrollIntoView) && !ButtonDown,
                     !Selection.Contains(toFullRowSelect));
    }
  }
  if (FSelectionCount == 0) FRangeAnchor = FFocusedNode;
  return FFocusedNode == Node;
}

void TBaseVellumTree::SetFocusedNode(PVellumNode Value) {
  if (Value && IsRoot(Value)) Value = nullptr;
  if (Value == FFocusedNode) return;
  if (DoFocusNode(Value, true)) DoFocusChanged(FFocusedNode, FFocusedColumn);
}

void TBaseVellumTree::SetFocusedColumn(TColumnIndex Value) {
  if (Value == FFocusedColumn) return;
  if (!DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, Value)) return;
  // Both columns' cells change their look.
  if (FFocusedNode) InvalidateNode(FFocusedNode);
  FFocusedColumn = Value;
  if (FFocusedNode &&
      ScrollIntoView(FFocusedNode, FOptions->SelectionOptions().Contains(toCenterScrollIntoView), true))
    InvalidateNode(FFocusedNode);
  if (FRemembered.DropTarget) InvalidateNode(FRemembered.DropTarget);
  DoFocusChanged(FFocusedNode, FFocusedColumn);
}

void TBaseVellumTree::SetFocusedNodeAndColumn(PVellumNode Node, TColumnIndex Column) {
  if (Node && IsRoot(Node)) Node = nullptr;
  const bool ValidColumn = FHeader.ColumnCount() == 0 ? Column == NoColumn : ColumnAllowsFocus(Column);
  if (!ValidColumn) Column = FFocusedColumn;
  const PVellumNode OldNode = FFocusedNode;
  const TColumnIndex OldColumn = FFocusedColumn;
  if (Node == OldNode && Column == OldColumn) return;
  // One question for both moves, so a refusal leaves node and column as
  // they were.
  if (!DoFocusChanging(OldNode, Node, OldColumn, Column)) return;
  FFocusedColumn = Column;
  DoFocusNode(Node, false);
  if (FFocusedNode != OldNode || FFocusedColumn != OldColumn) DoFocusChanged(FFocusedNode, FFocusedColumn);
}

// --- ranges ----------------------------------------------------------------------------

std::vector<PVellumNode> TBaseVellumTree::VisibleRange(PVellumNode A, PVellumNode B) {
  // A node that is no row stands for its nearest shown ancestor, or the
  // first row when it has none.
  auto Normalise = [this](PVellumNode N) -> PVellumNode {
    if (N && !IsRoot(N) && IsShownRow(N, false)) return N;
    PVellumNode Parent = N ? GetVisibleParent(N) : nullptr;
    return Parent && !IsRoot(Parent) ? Parent : GetFirstVisible(nullptr, true);
  };
  A = Normalise(A);
  B = Normalise(B);
  std::vector<PVellumNode> Nodes;
  if (!A || !B) return Nodes;
  if (CompareNodePositions(A, B, true) > 0) std::swap(A, B);
  for (PVellumNode Run = A; Run; Run = GetNextVisible(Run, true)) {
    Nodes.push_back(Run);
    if (Run == B) break;
  }
  return Nodes;
}

void TBaseVellumTree::SelectNodes(PVellumNode StartNode, PVellumNode EndNode, bool AddOnly) {
  if (FSelectionLocked) return;
  const std::vector<PVellumNode> Nodes = VisibleRange(StartNode, EndNode);
  const PVellumNode Anchor = FRangeAnchor;
  if (!AddOnly) ClearSelection();
  FRangeAnchor = Anchor;
  std::vector<PVellumNode> Unselected;
  Unselected.reserve(Nodes.size() + 1);
  for (PVellumNode Node : Nodes)
    if (!Node->States.Contains(vsSelected)) Unselected.push_back(Node);
  if (Anchor && !IsRoot(Anchor) && !Anchor->States.Contains(vsSelected) &&
      std::find(Unselected.begin(), Unselected.end(), Anchor) == Unselected.end())
    Unselected.push_back(Anchor);
  AddToSelection(Unselected.data(), static_cast<uint32_t>(Unselected.size()));
  if (!FRangeAnchor && FSelectionCount > 0) FRangeAnchor = Nodes.empty() ? nullptr : Nodes.front();
}

void TBaseVellumTree::ToggleSelection(PVellumNode StartNode, PVellumNode EndNode) {
  if (FSelectionLocked) return;
  const std::vector<PVellumNode> Nodes = VisibleRange(StartNode, EndNode);
  const PVellumNode Anchor = FRangeAnchor;
  std::vector<PVellumNode> ToAdd;
  for (PVellumNode Node : Nodes) {
    if (Node->States.Contains(vsSelected)) {
      if (Node != Anchor) RemoveFromSelection(Node);
    } else {
      ToAdd.push_back(Node);
    }
  }
  // Removing every node resets the anchor; the range still starts there.
  FRangeAnchor = Anchor;
  if (Anchor && !IsRoot(Anchor) && !Anchor->States.Contains(vsSelected) &&
      std::find(ToAdd.begin(), ToAdd.end(), Anchor) == ToAdd.end())
    ToAdd.push_back(Anchor);
  AddToSelection(ToAdd.data(), static_cast<uint32_t>(ToAdd.size()));
  Invalidate();
}

void TBaseVellumTree::SelectAll(bool VisibleOnly) {
  if (!FOptions->SelectionOptions().Contains(toMultiSelect) || FSelectionLocked) return;
  std::vector<PVellumNode> Nodes;
  if (VisibleOnly) {
    for (PVellumNode Run = GetFirstVisible(nullptr, true); Run; Run = GetNextVisible(Run, true))
      if (!Run->States.Contains(vsSelected)) Nodes.push_back(Run);
  } else {
    for (PVellumNode Run = GetFirst(); Run; Run = GetNext(Run))
      if (!Run->States.Contains(vsSelected)) Nodes.push_back(Run);
  }
  AddToSelection(Nodes.data(), static_cast<uint32_t>(Nodes.size()));
  Invalidate();
}

}  // namespace Vellum
