// Adding, inserting, deleting, clearing, expanding and initialising nodes.
// Each operation keeps the invariants of vellum_tree.h by moving counts and
// heights along the parent chain of the node it touches; inside an update
// bracket it leaves events, sorting and scroll bars to EndUpdate.
#include <thread>

#include "vellum/core/vellum_error.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum {

namespace {

// Raises a tree's update count without the bracket's events, for the span
// of one operation that must not report or sort half-way.
class TQuietUpdate {
 public:
  // The reference is to the tree's own counter, so brackets nest by plain counting, and the
  // destructor lowers it again even when a handler throws out of the scope.
  explicit TQuietUpdate(uint32_t& Count) : FCount(Count) { ++FCount; }
  ~TQuietUpdate() { --FCount; }
  // A copy would lower the count twice for a single raise.
  TQuietUpdate(const TQuietUpdate&) = delete;
  TQuietUpdate& operator=(const TQuietUpdate&) = delete;

 private:
  uint32_t& FCount;
};

}  // namespace

bool TBaseVellumTree::AutoSortEnabled() const { return FOptions->AutoOptions().Contains(toAutoSort); }

PVellumNode TBaseVellumTree::AddChild(PVellumNode Parent, void* UserData) {
  if (FOptions->MiscOptions().Contains(toReadOnly)) return nullptr;
  if (!Parent) Parent = FRoot;
  // The parent is initialised first, so whatever its handler sets up is in place before the child
  // is added. For the root this call does nothing, because InitNode returns at once.
  if (!Parent->States.Contains(vsInitialized)) InitNode(Parent);
  {
    TQuietUpdate Quiet(FUpdateCount);
    SetChildCount(Parent, Parent->ChildCount + 1);
    if (!IsRoot(Parent)) Parent->States.Exclude(vsAllChildrenHidden);
  }
  PVellumNode Result = Parent->LastChild;
  // The data is stored before the sort below, so a comparison that reads it finds it.
  if (UserData) SetUserDataPointer(Result, UserData);
  InvalidateCache();
  // The quiet bracket has closed by now, so a count above zero means a caller's own update is open
  // and the sorting and painting wait for its end.
  if (FUpdateCount == 0) {
    RequestCacheValidation();
    // The child count recorded the addition inside the quiet bracket; it
    // is delivered now, with the reason it recorded (a second crChildAdded
    // would turn one addition into an accumulated change).
    if (TreeStates().Contains(tsStructureChangePending)) StructureChange(IsRoot(Parent) ? nullptr : Parent, crIgnore);
    if (AutoSortEnabled() && FHeader.SortColumn > InvalidColumn)
      Sort(Parent, FHeader.SortColumn, FHeader.SortDirection, true);
    InvalidateToBottom(Parent);
    if (HandleAllocated()) UpdateVerticalScrollBar(true);
  }
  return Result;
}

PVellumNode TBaseVellumTree::InsertNode(PVellumNode Node, TVellumNodeAttachMode Mode, void* UserData) {
  if (Mode == amNoWhere || FOptions->MiscOptions().Contains(toReadOnly)) return nullptr;
  if (!Node) Node = FRoot;
  // The root has no siblings and no parent list to splice into, so the sibling modes become the
  // first and last place among its children.
  if (IsRoot(Node)) {
    if (Mode == amInsertBefore) Mode = amAddChildFirst;
    if (Mode == amInsertAfter) Mode = amAddChildLast;
  }
  // Only the child modes put the new node under Node; for the sibling modes Node is just a
  // position and need not be initialised.
  if ((Mode == amAddChildFirst || Mode == amAddChildLast) && !Node->States.Contains(vsInitialized)) InitNode(Node);
  InterruptValidation();
  PVellumNode Result = MakeNewNode();
  LinkNode(Result, Node, Mode);
  InvalidateCache();
  if (UserData) SetUserDataPointer(Result, UserData);
  if (FUpdateCount == 0) {
    if (AutoSortEnabled() && FHeader.SortColumn > InvalidColumn) {
      // The list to sort is the one that received the node: the siblings of Node for the sibling
      // modes, otherwise its children.
      PVellumNode Sorted = (Mode == amInsertBefore || Mode == amInsertAfter) ? Node->Parent : Node;
      Sort(Sorted, FHeader.SortColumn, FHeader.SortDirection, true);
    }
    RequestCacheValidation();
    UpdateScrollBars(true);
    // With amInsertBefore the new row stands above Node, so painting has to start there; in the
    // other modes nothing above Node changes.
    InvalidateToBottom(Mode == amInsertBefore ? Result : Node);
  }
  StructureChange(Result, crNodeAdded);
  return Result;
}

// Splices a detached node into the tree at Destination and moves its counts,
// its height and its rows to the new ancestors.
void TBaseVellumTree::LinkNode(PVellumNode Node, PVellumNode Destination, TVellumNodeAttachMode Mode) {
  PVellumNode Parent;
  switch (Mode) {
    case amInsertBefore:
      Parent = Destination->Parent;
      Node->Parent = Parent;
      Node->NextSibling = Destination;
      Node->PrevSibling = Destination->PrevSibling;
      if (Destination->PrevSibling)
        Destination->PrevSibling->NextSibling = Node;
      else
        Parent->FirstChild = Node;
      Destination->PrevSibling = Node;
      // The new node takes over the index of Destination, and the run starts at Destination
      // itself. Inserting before index 1 of 0, 1, 2 gives the new node 1 and moves the old 1 and 2
      // to 2 and 3.
      Node->Index = Destination->Index;
      for (PVellumNode Run = Destination; Run; Run = Run->NextSibling) ++Run->Index;
      break;
    case amInsertAfter:
      Parent = Destination->Parent;
      Node->Parent = Parent;
      Node->PrevSibling = Destination;
      Node->NextSibling = Destination->NextSibling;
      if (Destination->NextSibling)
        Destination->NextSibling->PrevSibling = Node;
      else
        Parent->LastChild = Node;
      Destination->NextSibling = Node;
      // Here Destination keeps its index and only the nodes behind the new one move up. Inserting
      // after index 1 of 0, 1, 2 gives the new node 2 and turns the old 2 into 3.
      Node->Index = Destination->Index + 1;
      for (PVellumNode Run = Node->NextSibling; Run; Run = Run->NextSibling) ++Run->Index;
      break;
    case amAddChildFirst: {
      Parent = Destination;
      Node->Parent = Parent;
      Node->PrevSibling = nullptr;
      Node->NextSibling = Parent->FirstChild;
      if (Parent->FirstChild)
        Parent->FirstChild->PrevSibling = Node;
      else
        Parent->LastChild = Node;
      Parent->FirstChild = Node;
      // The whole list is numbered afresh from 0, since every sibling moves by one.
      uint32_t Index = 0;
      for (PVellumNode Run = Node; Run; Run = Run->NextSibling) Run->Index = Index++;
      break;
    }
    // Appending leaves the indices of the siblings alone, so it needs no walk through the list.
    // InsertNode has already turned amNoWhere away, which would otherwise end up here.
    default:
      Parent = Destination;
      Node->Parent = Parent;
      Node->NextSibling = nullptr;
      Node->PrevSibling = Parent->LastChild;
      if (Parent->LastChild)
        Parent->LastChild->NextSibling = Node;
      else
        Parent->FirstChild = Node;
      Parent->LastChild = Node;
      Node->Index = Node->PrevSibling ? Node->PrevSibling->Index + 1 : 0;
      break;
  }
  Parent->ChildCount++;
  Parent->States.Include(vsHasChildren);
  // TotalCount includes the node itself and its whole subtree, so linking a branch of five nodes
  // raises the ancestors by five, not by one.
  AdjustTotalCount(Parent, Node->TotalCount, true);
  // A collapsed parent does not carry the height of its children. ToggleNodeCore adds it up when
  // the parent is expanded, so adding it here as well would count it twice.
  if (Parent->States.Contains(vsExpanded) && Node->States.Contains(vsVisible)) {
    AdjustTotalHeight(Parent, Node->TotalHeight, true);
    // Rows count only when the whole chain above is open. An unfiltered node with three rows below
    // it adds 4; an effectively filtered one adds just the 3.
    if (IsRoot(Parent) || GetFullyVisible(Parent))
      FVisibleCount += (IsEffectivelyFiltered(Node) ? 0 : 1) + CountRowsBelow(Node);
  }
  // These states belong to an operation in progress. A leftover vsDeleting, for instance, would
  // make ToggleNode ignore the node.
  Node->States -= {vsChecking, vsDeleting, vsClearing};
  // One visible child is enough to clear the flag. A hidden child sets it only when it is the sole
  // child; with siblings present the flag is already right and stays as it is. For the root,
  // hidden children are noted separately.
  if (!IsRoot(Parent)) {
    if (IsEffectivelyVisible(Node))
      Parent->States.Exclude(vsAllChildrenHidden);
    else if (Parent->ChildCount == 1)
      Parent->States.Include(vsAllChildrenHidden);
  } else if (!Node->States.Contains(vsVisible)) {
    NoteRootVisibility(Node, true);
  }
}

// Takes a node out of its sibling list; its subtree stays attached to it.
// Each row leaves the visible count here and nowhere else.
void TBaseVellumTree::UnlinkNode(PVellumNode Node, bool KeepFocus, bool Reindex) {
  // The focus is cleared before the event, so a handler that asks for the focused node does not
  // get the one that is leaving.
  if (Node == FFocusedNode && !KeepFocus) {
    FFocusedNode = nullptr;
    DoFocusChanged(nullptr, FFocusedColumn);
  }
  if (Node == FRangeAnchor) ResetRangeAnchor();
  PVellumNode Parent = Node->Parent;
  // Taken while the node is still linked, because it is needed after the counts and links have
  // changed.
  const bool WasEffectivelyVisible = IsEffectivelyVisible(Node);
  // The same conditions as in LinkNode, so exactly what was added there is taken away here.
  if (Parent->States.Contains(vsExpanded) && Node->States.Contains(vsVisible)) {
    if (IsRoot(Parent) || GetFullyVisible(Parent))
      FVisibleCount -= (IsEffectivelyFiltered(Node) ? 0 : 1) + CountRowsBelow(Node);
    AdjustTotalHeight(Parent, -static_cast<int64_t>(Node->TotalHeight), true);
  }
  // The value is made signed before it is negated, so that the delta is really negative and does
  // not wrap around.
  AdjustTotalCount(Parent, -static_cast<int64_t>(Node->TotalCount), true);
  if (Node->PrevSibling)
    Node->PrevSibling->NextSibling = Node->NextSibling;
  else
    Parent->FirstChild = Node->NextSibling;
  if (Node->NextSibling)
    Node->NextSibling->PrevSibling = Node->PrevSibling;
  else
    Parent->LastChild = Node->PrevSibling;
  // Numbered on from the node's own index, which also repairs siblings that
  // earlier deletions without renumbering left behind.
  if (Reindex) {
    uint32_t Index = Node->Index;
    // Removing index 2 from 0 to 4 turns the followers 3 and 4 into 2 and 3.
    for (PVellumNode Run = Node->NextSibling; Run; Run = Run->NextSibling) Run->Index = Index++;
  }
  if (IsRoot(Parent) && !Node->States.Contains(vsVisible)) NoteRootVisibility(Node, false);
  // While the parent is being cleared its child count stays untouched; DeleteChildren sets it at
  // the end, or recounts the list if a handler fails.
  if (!Parent->States.Contains(vsClearing)) {
    Parent->ChildCount--;
    if (Parent->ChildCount == 0) {
      Parent->States -= {vsHasChildren, vsAllChildrenHidden};
      if (!IsRoot(Parent)) Parent->States.Exclude(vsExpanded);
    } else if (WasEffectivelyVisible) {
      // Only the loss of a shown child can make all the others hidden.
      ParentHiddenChildrenChanged(Node);
    }
  }
  // The parent link stays, so a handler of OnFreeNode can still ask for
  // the node's level or parent.
  Node->PrevSibling = Node->NextSibling = nullptr;
}

void TBaseVellumTree::DeleteNode(PVellumNode Node, bool Reindex) {
  if (!Node || IsRoot(Node) || FOptions->MiscOptions().Contains(toReadOnly)) return;
  PVellumNode Parent = Node->Parent;
  // When the parent is being cleared, DeleteChildren reports the change, refreshes the cache and
  // updates the scroll bars once for all children, so this method leaves those steps out.
  const bool ParentClearing = Parent->States.Contains(vsClearing);
  // Reported before anything is removed, with the root shown to the handler as a null parent.
  if (!ParentClearing) StructureChange(IsRoot(Parent) ? nullptr : Parent, crChildDeleted);
  if (Node->States.Contains(vsSelected)) {
    if (FUpdateCount == 0) {
      // Remembered so that the state is taken back only if this call set it; an outer operation
      // that already relies on tsSynchMode keeps it.
      const bool WasSynch = TreeStates().Contains(tsSynchMode);
      DoStateChange({tsSynchMode});
      try {
        RemoveFromSelection(Node);
      } catch (...) {
        if (!WasSynch) DoStateChange({}, {tsSynchMode});
        throw;
      }
      if (!WasSynch) DoStateChange({}, {tsSynchMode});
      InvalidateToBottom(Parent);
    } else {
      InternalRemoveFromSelection(Node);
    }
  } else {
    InvalidateToBottom(Parent);
  }
  // Any deletion may take the hint's cell away or move it.
  CancelHint();
  if (!ParentClearing) InterruptValidation();
  // Order matters: the subtree goes first, through DeleteNode for each child, then the node leaves
  // its list, and its memory is freed last. After DoFreeNode the pointer is dead, so the code
  // below uses only ParentClearing.
  DeleteChildren(Node);
  UnlinkNode(Node, false, Reindex);
  DoFreeNode(Node);
  if (!ParentClearing) {
    InvalidateCache();
    if (FUpdateCount == 0) {
      RequestCacheValidation();
      UpdateScrollBars(true);
    }
  }
}

// Drops every reference the tree keeps to a node that is going away.  All
// of them are here, so a new one cannot be forgotten in one of the paths
// that free nodes.
void TBaseVellumTree::ForgetNode(PVellumNode Node) {
  EndGesturesOn(Node);
  if (FFocusedNode == Node) FFocusedNode = nullptr;
  if (FRangeAnchor == Node) FRangeAnchor = nullptr;
  // The table holds the addresses of the fields, so the loop clears the fields themselves. A
  // remembered node missing from it would point to freed memory.
  PVellumNode* const All[] = {&FRemembered.LastChanged,   &FRemembered.PendingStructure, &FRemembered.NextToSelect,
                              &FRemembered.Hot,           &FRemembered.DropTarget,       &FRemembered.LastSearchHit,
                              &FRemembered.Check,         &FRemembered.HeightTracking,   &FRemembered.Hint,
                              &FRemembered.LastHit,       &FRemembered.LastStructureChanged,
                              &FRemembered.LastDragTarget};
  for (PVellumNode* Reference : All)
    if (*Reference == Node) *Reference = nullptr;
}

void TBaseVellumTree::DoFreeNode(PVellumNode Node) {
  ForgetNode(Node);
  // The references are already gone when the handler runs, so the tree cannot hand the node out
  // again through them. A node that was neither initialised nor marked as needing the call is
  // freed without an event.
  if (Node->States.Intersects({vsInitialized, vsOnFreeNodeCallRequired}) && OnFreeNode) OnFreeNode(this, Node);
  FreeNodeMemory(Node);
  // Runs after the node is gone, and not at all inside an update or while DeleteChildren holds its
  // quiet bracket.
  if (FUpdateCount == 0) EnsureNodeSelected();
}

void TBaseVellumTree::DeleteChildren(PVellumNode Node, bool ResetHasChildren) {
  if (!Node) Node = FRoot;
  if (Node->ChildCount == 0 || FOptions->MiscOptions().Contains(toReadOnly)) {
    // A node can claim children that were never created, so the flag may need clearing even though
    // there is nothing to delete.
    if (ResetHasChildren && !FOptions->MiscOptions().Contains(toReadOnly)) Node->States.Exclude(vsHasChildren);
    return;
  }
  // Kept to find out later whether updating the scroll bars moved the content; if it did, every
  // row has shifted and the whole window must be painted.
  const int32_t OldX = FOffsetX, OldY = FOffsetY;
  {
    TQuietUpdate Quiet(FUpdateCount);
    InterruptValidation();
    // This mark tells DeleteNode and UnlinkNode to leave the child count, the events and the
    // refresh to this method.
    Node->States.Include(vsClearing);
    // From the last child backwards: nothing behind a deleted child needs a
    // new index.
    try {
      for (PVellumNode Run = Node->LastChild; Run;) {
        // Read first, because DeleteNode frees Run.
        PVellumNode Previous = Run->PrevSibling;
        Run->States.Include(vsDeleting);
        DeleteNode(Run, false);
        Run = Previous;
      }
    } catch (...) {
      // A handler failed half-way: the children left keep a usable list.
      Node->States.Exclude(vsClearing);
      // If two of five children are already unlinked when a handler throws, the walk finds three,
      // numbers them 0 to 2 and stores 3 as the count.
      uint32_t Count = 0;
      for (PVellumNode Run = Node->FirstChild; Run; Run = Run->NextSibling) Run->Index = Count++;
      Node->ChildCount = Count;
      if (Count == 0) Node->FirstChild = Node->LastChild = nullptr;
      throw;
    }
    Node->States.Exclude(vsClearing);
    // Otherwise the flag survives, so the node still counts as having children and InitChildren
    // can create them again on the next expansion.
    if (ResetHasChildren) Node->States.Exclude(vsHasChildren);
    if (!IsRoot(Node)) Node->States.Exclude(vsExpanded);
    Node->ChildCount = 0;
    if (IsRoot(Node) || Node->States.Contains(vsDeleting)) {
      // Its own height only: an empty tree has no rows to scroll.
      Node->TotalHeight = OwnHeight(Node);
      Node->TotalCount = 1;
    }
    Node->FirstChild = Node->LastChild = nullptr;
  }
  InvalidateCache();
  if (FUpdateCount == 0) {
    PackSelection();
    RequestCacheValidation();
    UpdateScrollBars(true);
    if (OldX != FOffsetX || OldY != FOffsetY)
      Invalidate();
    else
      InvalidateToBottom(Node);
  }
  // One event stands for all the direct children, since each DeleteNode call above kept silent.
  StructureChange(IsRoot(Node) ? nullptr : Node, crChildDeleted);
}

void TBaseVellumTree::DeleteSelectedNodes() {
  if (FSelectionCount == 0 || FOptions->MiscOptions().Contains(toReadOnly)) return;
  BeginUpdate();
  try {
    const std::vector<PVellumNode> Nodes = GetSortedSelection(true);
    // The list is walked from its end, and only the last deletion in a run with the same parent
    // renumbers. For A and B under P and C under Q, C renumbers, B does not, and A then does so
    // for both. The loop stops before element 0, which has no predecessor to compare with.
    for (size_t I = Nodes.size(); I-- > 1;) DeleteNode(Nodes[I], Nodes[I]->Parent != Nodes[I - 1]->Parent);
    if (!Nodes.empty()) DeleteNode(Nodes[0]);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TBaseVellumTree::Clear() {
  if (FOptions->MiscOptions().Contains(toReadOnly) && !FDestroying) return;
  BeginUpdate();
  try {
    InterruptValidation();
    ClearSelection();
    // Dropped before the nodes are freed, so UnlinkNode meets no focused node and raises no focus
    // event on the way.
    FFocusedNode = nullptr;
    FRangeAnchor = nullptr;
    FLastSelectionLevel = -1;
    FRemembered = TRememberedNodes{};
    FSearchBuffer.clear();
    DeleteChildren(FRoot, true);
    FOffsetX = FOffsetY = 0;
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// --- expanding and collapsing ------------------------------------------------------

void TBaseVellumTree::ToggleNode(PVellumNode Node) {
  // A handler that toggles the same node again during its own toggle is ignored, which prevents
  // endless recursion.
  if (!Node || IsRoot(Node) || Node->States.Intersects({vsToggling, vsDeleting})) return;
  // Toggles can nest, for example when InitNode expands a node, so only the outermost call clears
  // the tree state.
  const bool WasToggling = TreeStates().Contains(tsToggling);
  DoStateChange({tsToggling});
  Node->States.Include(vsToggling);
  try {
    ToggleNodeCore(Node);
  } catch (...) {
    Node->States.Exclude(vsToggling);
    if (!WasToggling) DoStateChange({}, {tsToggling});
    throw;
  }
  Node->States.Exclude(vsToggling);
  if (!WasToggling) DoStateChange({}, {tsToggling});
}

void TBaseVellumTree::ToggleNodeCore(PVellumNode Node) {
  // A slide starts from what the window shows now.
  bool Animate = false;
  uint64_t Band = 0;
  if (Node->States.Contains(vsExpanded)) {
    if (!DoCollapsing(Node)) return;
    Animate = ToggleAnimationWanted(Node);
    if (Animate) FHost->UpdateNow();
    // What is left without the node's own row is the height that slides away: a total of 100 with
    // an own height of 20 gives 80.
    Band = Node->TotalHeight - OwnHeight(Node);
    InterruptValidation();
    // The rows are counted while vsExpanded is still set; the expanding branch counts them after
    // setting it, so both see the same open node.
    if (GetFullyVisible(Node)) FVisibleCount -= CountRowsBelow(Node);
    // False sets the height as an absolute value, here the node's own row, where true elsewhere
    // passes a difference.
    AdjustTotalHeight(Node, OwnHeight(Node), false);
    Node->States.Exclude(vsExpanded);
    DoCollapsed(Node);
    if (FOptions->SelectionOptions().Contains(toAlwaysSelectNode)) {
      // A selected node that disappeared hands its selection up.
      bool Moved = false;
      for (PVellumNode Selected : GetSortedSelection(false))
        if (HasAsParent(Selected, Node)) {
          RemoveFromSelection(Selected);
          Moved = true;
        }
      if (Moved) AddToSelection(Node);
      EnsureNodeSelected();
    }
    if (FOptions->AutoOptions().Contains(toAutoFreeOnCollapse) && Node->ChildCount > 0) {
      DeleteChildren(Node);
      // The children are gone but the node must stay expandable, so that the next expansion asks
      // for them again through InitChildren.
      Node->States.Include(vsHasChildren);
    }
  } else {
    if (!DoExpanding(Node)) return;
    if (!Node->States.Contains(vsInitialized)) InitNode(Node);
    if (Node->States.Contains(vsExpanded)) return;  // initialising expanded it
    // Children are created only now, when a node that claims to have some is first opened.
    if (Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
    InterruptValidation();
    if (AutoSortEnabled()) Sort(Node, FHeader.SortColumn, FHeader.SortDirection, true);
    Animate = ToggleAnimationWanted(Node);
    if (Animate) FHost->UpdateNow();
    // Changes made while the node was collapsed never reached its height, so the sum is built from
    // the children's present totals. Visible children of 20 and 60 and a hidden one of 20 give 80.
    uint64_t Sum = 0;
    for (PVellumNode Run = Node->FirstChild; Run; Run = Run->NextSibling)
      if (Run->States.Contains(vsVisible)) Sum += Run->TotalHeight;
    Node->States.Include(vsExpanded);
    AdjustTotalHeight(Node, static_cast<int64_t>(Sum), true);
    Band = Sum;
    if (GetFullyVisible(Node)) FVisibleCount += CountRowsBelow(Node);
    DoExpanded(Node);
  }
  InvalidateCache();
  if (FUpdateCount == 0) {
    RequestCacheValidation();
    if (Node->ChildCount > 0) {
      UpdateScrollBars(true);
      if (Animate) AnimateToggle(Node, Node->States.Contains(vsExpanded), Band);
      InvalidateToBottom(Node);
    } else {
      InvalidateNode(Node);
    }
  }
}

void TBaseVellumTree::FullExpand(PVellumNode Node) {
  // The root counts itself, so a total below 2 means an empty tree.
  if (FRoot->TotalCount < 2) return;
  PVellumNode Stop = nullptr;
  PVellumNode Run = Node;
  if (Node) {
    // Finds the first node behind the subtree: the next sibling of Node or of the nearest ancestor
    // that has one. If Node is the last child of A and B follows A, the walk stops at B; if
    // nothing follows, Stop stays null and the walk runs to the end.
    for (PVellumNode Up = Node; !IsRoot(Up) && !Stop; Up = Up->Parent) Stop = Up->NextSibling;
  } else {
    Run = GetFirst();
  }
  DoStateChange({tsExpanding});
  BeginUpdate();
  try {
    while (Run && Run != Stop) {
      if (!Run->States.Contains(vsExpanded)) ToggleNode(Run);
      // Asked after the toggle, so children that the expansion has just created are visited too.
      Run = GetNext(Run);
    }
  } catch (...) {
    EndUpdate();
    DoStateChange({}, {tsExpanding});
    throw;
  }
  EndUpdate();
  DoStateChange({}, {tsExpanding});
}

void TBaseVellumTree::FullCollapse(PVellumNode Node) {
  if (FRoot->TotalCount < 2) return;
  DoStateChange({tsCollapsing});
  BeginUpdate();
  try {
    // Going from the bottom up collapses inner nodes before the ones around them. Closing an outer
    // node first would hide its descendants from this walk and leave them expanded inside.
    PVellumNode Run = GetLastVisible(Node, true, true);
    while (Run && Run != Node) {
      if (Run->States.Contains(vsHasChildren) && Run->States.Contains(vsExpanded)) ToggleNode(Run);
      Run = GetPreviousVisibleCore(Run, true, true, true);
    }
    if (Node && Node->States.Contains(vsHasChildren) && Node->States.Contains(vsExpanded)) ToggleNode(Node);
  } catch (...) {
    EndUpdate();
    DoStateChange({}, {tsCollapsing});
    throw;
  }
  EndUpdate();
  DoStateChange({}, {tsCollapsing});
}

// --- initialisation -------------------------------------------------------------

bool TBaseVellumTree::InitNode(PVellumNode Node) {
  if (!Node || IsRoot(Node)) return false;
  TVellumNodeInitStates InitStates;
  if (Node->States.Contains(vsInitialized)) InitStates.Include(ivsReInit);
  // Set before the event, so a handler that adds a child to this node does not start its
  // initialisation again.
  Node->States.Include(vsInitialized);
  DoInitNode(IsRoot(Node->Parent) ? nullptr : Node->Parent, Node, InitStates);
  // The answers only add flags; a repeated initialisation that leaves one out does not remove it
  // from the node.
  if (InitStates.Contains(ivsDisabled)) Node->States.Include(vsDisabled);
  if (InitStates.Contains(ivsHasChildren)) Node->States.Include(vsHasChildren);
  if (InitStates.Contains(ivsSelected)) {
    FSingleSelection[0] = Node;
    InternalAddToSelection(FSingleSelection, 1, false);
  }
  if (InitStates.Contains(ivsMultiline)) Node->States.Include(vsMultiline);
  // A node that is already filtered is skipped, since its rows would otherwise leave the counts
  // twice.
  if (InitStates.Contains(ivsFiltered) && !Node->States.Contains(vsFiltered)) {
    InterruptValidation();
    Node->States.Include(vsFiltered);
    if (!FOptions->PaintOptions().Contains(toShowFilteredNodes)) {
      SetEffectiveFilterCounts(Node, true);
      ParentHiddenChildrenChanged(Node);
      InvalidateCache();
      UpdateScrollBars(true);
    }
  }
  // If the handler wants the node open and it is closed, it is toggled. In the opposite case the
  // node stays open and is only asked for its children again. The result says whether the two
  // differed, not whether anything changed.
  const bool Disagree = Node->States.Contains(vsExpanded) != InitStates.Contains(ivsExpanded);
  if (Disagree) {
    if (InitStates.Contains(ivsExpanded))
      ToggleNode(Node);
    else if (Node->States.Contains(vsExpanded) && Node->States.Contains(vsHasChildren))
      InitChildren(Node);
  }
  return Disagree;
}

void TBaseVellumTree::InitChildren(PVellumNode Node) {
  if (!Node || IsRoot(Node) || !Node->States.Contains(vsHasChildren)) return;
  // The handler receives the present count and may change it; if it declines, children and flag
  // stay as they are.
  uint32_t Count = Node->ChildCount;
  if (DoInitChildren(Node, Count)) {
    SetChildCount(Node, Count);
    if (Count == 0) Node->States.Exclude(vsHasChildren);
  }
}

void TBaseVellumTree::ReinitNode(PVellumNode Node, bool Recursive) {
  if (!Node || IsRoot(Node)) {
    if (Recursive) ReinitChildren(nullptr, true);
    return;
  }
  // Clearing vsHeightMeasured lets the height be asked for again. vsInitialized stays, which is
  // how InitNode knows to pass ivsReInit.
  Node->States -= {vsChecking, vsDeleting, vsHeightMeasured};
  InitNode(Node);
  if (Recursive) ReinitChildren(Node, true);
}

void TBaseVellumTree::ReinitChildren(PVellumNode Node, bool Recursive) {
  if (!Node) Node = FRoot;
  InitChildren(Node);
  for (PVellumNode Run = Node->FirstChild; Run;) {
    // Read first, because a handler may delete Run while it is being initialised.
    PVellumNode Next = Run->NextSibling;
    ReinitNode(Run, Recursive);
    Run = Next;
  }
}

void TBaseVellumTree::MeasureItemHeight(TVellumCanvas* Canvas, PVellumNode Node) {
  if (!Node || IsRoot(Node) || Node->States.Contains(vsHeightMeasured)) return;
  // Another thread leaves before the mark is set, so the owner thread can still measure the node
  // later.
  if (std::this_thread::get_id() != FOwnerThread) return;
  // Marked before the event, so a handler that causes another measurement of this node does not
  // come back here.
  Node->States.Include(vsHeightMeasured);
  if (!FOptions->MiscOptions().Contains(toVariableNodeHeight)) return;
  int32_t Height = Node->NodeHeight;
  DoMeasureItem(Canvas, Node, Height);
  // A negative answer is ignored and the old height stays.
  if (Height >= 0 && static_cast<uint32_t>(Height) != Node->NodeHeight) SetNodeHeight(Node, static_cast<uint32_t>(Height));
}

}  // namespace Vellum
