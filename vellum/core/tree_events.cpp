// The dispatchers: each raises its event when one is assigned and otherwise
// answers the default the owner would expect.  Subclasses override these
// instead of assigning events.
#include "vellum/core/vellum_tree.h"

namespace Vellum {

// Carries questions and notices from the tree to the owner's handlers and brings the answers back.
// A question starts from a default held in a local or in the caller's own variable, the handler
// may overwrite it, and what it leaves is the answer, so a handler that touches nothing answers
// like no handler. Nothing here changes a field of the tree; acting on an answer is the caller's
// part, as when DoFocusNode asks DoFocusChanging before it moves the focus. The popup menu and
// help context queries may raise their event several times, climbing from a node towards the root.
void TBaseVellumTree::DoInitNode(PVellumNode Parent, PVellumNode Node, TVellumNodeInitStates& InitStates) {
  if (OnInitNode) OnInitNode(this, Parent, Node, InitStates);
}

// The result tells whether a handler was asked, not whether it set a count; on false ChildCount
// still holds the caller's value.
bool TBaseVellumTree::DoInitChildren(PVellumNode Node, uint32_t& ChildCount) {
  if (!OnInitChildren) return false;
  OnInitChildren(this, Node, ChildCount);
  return true;
}

int32_t TBaseVellumTree::DoGetNodeDataSize() {
  int32_t Size = 8;  // room for one pointer
  if (OnGetNodeDataSize) OnGetNodeDataSize(this, Size);
  return Size;
}

// NodeHeight goes in and out: without a handler the height the caller passed stands.
void TBaseVellumTree::DoMeasureItem(TVellumCanvas* Canvas, PVellumNode Node, int32_t& NodeHeight) {
  if (OnMeasureItem) OnMeasureItem(this, Canvas, Node, NodeHeight);
}

void TBaseVellumTree::DoUpdating(TVellumUpdateState State) {
  if (OnUpdating) OnUpdating(this, State);
}

bool TBaseVellumTree::DoExpanding(PVellumNode Node) {
  bool Allowed = true;
  if (OnExpanding) OnExpanding(this, Node, Allowed);
  return Allowed;
}

bool TBaseVellumTree::DoCollapsing(PVellumNode Node) {
  bool Allowed = true;
  if (OnCollapsing) OnCollapsing(this, Node, Allowed);
  return Allowed;
}

void TBaseVellumTree::DoExpanded(PVellumNode Node) {
  if (OnExpanded) OnExpanded(this, Node);
}

void TBaseVellumTree::DoCollapsed(PVellumNode Node) {
  if (OnCollapsed) OnCollapsed(this, Node);
}

// NewState is a reference, so a handler can put another state in place of the proposed one as well
// as refuse it.
bool TBaseVellumTree::DoChecking(PVellumNode Node, TCheckState& NewState) {
  // A read-only tree refuses without asking.
  if (FOptions->MiscOptions().Contains(toReadOnly)) return false;
  bool Allowed = true;
  if (OnChecking) OnChecking(this, Node, NewState, Allowed);
  return Allowed;
}

void TBaseVellumTree::DoChecked(PVellumNode Node) {
  if (OnChecked) OnChecked(this, Node);
}

void TBaseVellumTree::DoAddToSelection(PVellumNode Node) {
  if (OnAddToSelection) OnAddToSelection(this, Node);
}

void TBaseVellumTree::DoRemoveFromSelection(PVellumNode Node) {
  if (OnRemoveFromSelection) OnRemoveFromSelection(this, Node);
}

// The validity test must come first, since it keeps an invalid index from reaching
// Columns[Column].
bool TBaseVellumTree::ColumnAllowsFocus(TColumnIndex Column) const {
  const TVellumTreeColumns& Columns = FHeader.Columns();
  return Columns.IsValidColumn(Column) && Columns[Column].Options().Contains(coAllowFocus);
}

bool TBaseVellumTree::DoFocusChanging(PVellumNode OldNode, PVellumNode NewNode, TColumnIndex OldColumn,
                                      TColumnIndex NewColumn) {
  // Staying in the same column passes even if that column lacks coAllowFocus; otherwise
  // DoFocusNode, which hands over the focused column twice, could not move between rows there.
  // From column 2 to 3 the default is yes only if 3 has coAllowFocus. The handler may overturn
  // either default.
  bool Allowed = NewColumn == OldColumn || ColumnAllowsFocus(NewColumn);
  if (OnFocusChanging) OnFocusChanging(this, OldNode, NewNode, OldColumn, NewColumn, Allowed);
  return Allowed;
}

// The setters raise this after writing the new node and column, so a handler that reads the focus
// sees the move completed.
void TBaseVellumTree::DoFocusChanged(PVellumNode Node, TColumnIndex Column) {
  if (OnFocusChanged) OnFocusChanged(this, Node, Column);
}

void TBaseVellumTree::DoStartOperation(TVellumOperationKind Kind) {
  if (OnStartOperation) OnStartOperation(this, Kind);
}

void TBaseVellumTree::DoEndOperation(TVellumOperationKind Kind) {
  if (OnEndOperation) OnEndOperation(this, Kind);
}

// Without a handler any two nodes compare as equal.
int32_t TBaseVellumTree::DoCompare(PVellumNode Node1, PVellumNode Node2, TColumnIndex Column) {
  int32_t Result = 0;
  if (OnCompareNodes) OnCompareNodes(this, Node1, Node2, Column, Result);
  return Result;
}

TVellumPopupMenu* TBaseVellumTree::DoGetPopupMenu(PVellumNode Node, TColumnIndex Column, TPoint Position) {
  if (!OnGetPopupMenu) return nullptr;
  TVellumPopupMenu* Menu = nullptr;
  bool AskParent = true;
  // Without a node there is nothing to climb: the event is raised once, with NoColumn whatever
  // Column was passed, and AskParent is not looked at afterwards.
  if (!Node) {
    OnGetPopupMenu(this, nullptr, NoColumn, Position, AskParent, Menu);
    return Menu;
  }
  // Asked for the node, then up its ancestors while the handler defers.
  for (PVellumNode Run = Node; Run && !IsRoot(Run); Run = Run->Parent) {
    // Cleared before each call, so the climb goes on only if the handler sets it anew for this
    // node.
    AskParent = false;
    OnGetPopupMenu(this, Run, Column, Position, AskParent, Menu);
    // A menu ends the climb even if the handler also set AskParent.
    if (Menu || !AskParent) break;
  }
  return Menu;
}

// Key and shift state are references: a handler can turn one key into another and still let the
// default handling run.
bool TBaseVellumTree::DoKeyAction(uint16_t& CharCode, TShiftState& Shift) {
  bool DoDefault = true;
  if (OnKeyAction) OnKeyAction(this, CharCode, Shift, DoDefault);
  return DoDefault;
}

int32_t TBaseVellumTree::DoIncrementalSearch(PVellumNode Node, const std::string& Text) {
  int32_t Result = 0;
  if (OnIncrementalSearch) OnIncrementalSearch(this, Node, Text, Result);
  return Result;
}

// Starts at false, unlike the expand and collapse questions: a handler has to consent to the drag.
bool TBaseVellumTree::DoDragAllowed(PVellumNode Node, TColumnIndex Column) {
  bool Allowed = false;
  if (OnDragAllowed) OnDragAllowed(this, Node, Column, Allowed);
  return Allowed;
}

// Without a handler each cell counts as empty; a handler has to clear the flag for cells with
// content.
bool TBaseVellumTree::ColumnIsEmpty(PVellumNode Node, TColumnIndex Column) {
  bool IsEmpty = true;
  if (OnGetCellIsEmpty) OnGetCellIsEmpty(this, Node, Column, IsEmpty);
  return IsEmpty;
}

int32_t TBaseVellumTree::DoGetHelpContext(PVellumNode Node, TColumnIndex Column) {
  int32_t Context = 0;
  if (!OnGetHelpContext) return 0;
  // Here 0 itself means "ask the parent", with no separate flag. If the node leaves 0 and its
  // parent sets 12, the loop stops and 12 is returned without asking the grandparent. A null node
  // gives 0 with no event.
  for (PVellumNode Run = Node; Run && !IsRoot(Run) && Context == 0; Run = Run->Parent)
    OnGetHelpContext(this, Run, Column, Context);
  return Context;
}

void TBaseVellumTree::DoHotChange(PVellumNode OldNode, PVellumNode NewNode) {
  if (OnHotChange) OnHotChange(this, OldNode, NewNode);
}

void TBaseVellumTree::DoScroll(int32_t DeltaX, int32_t DeltaY) {
  if (OnScroll) OnScroll(this, DeltaX, DeltaY);
}

void TBaseVellumTree::DoShowScrollBar(int32_t Bar, bool Show) {
  if (OnShowScrollBar) OnShowScrollBar(this, Bar, Show);
}

void TBaseVellumTree::DoMouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TBaseVellumTree::DoMouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TBaseVellumTree::DoNodeDblClick(const THitInfo& HitInfo) {
  if (OnNodeDblClick) OnNodeDblClick(this, HitInfo);
}

}  // namespace Vellum
