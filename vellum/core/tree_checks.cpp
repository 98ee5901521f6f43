// Check boxes: the three-state model, radio groups, and the propagation of a
// change down to the children and up to the parent.  Every change goes
// through OnChecking, so an owner can refuse it for any one node; the
// propagation counts what the children really became.
#include "vellum/core/vellum_tree.h"

namespace Vellum {

namespace {

bool IsCheckBox(TCheckType Type) { return Type == ctCheckBox || Type == ctTriStateCheckBox; }
// The pressed variants count like the normal ones; a mixed state is neither checked nor unchecked.
bool IsChecked(TCheckState State) { return State == csCheckedNormal || State == csCheckedPressed; }
bool IsUnchecked(TCheckState State) { return State == csUncheckedNormal || State == csUncheckedPressed; }

}  // namespace

void TBaseVellumTree::SetCheckState(PVellumNode Node, TCheckState Value) {
  if (!Node || IsRoot(Node) || Node->CheckState == Value || Node->States.Contains(vsDisabled)) return;
  TCheckState NewState = Value;
  if (DoChecking(Node, NewState)) DoCheckClick(Node, NewState);
}

// Stores a state that DoChecking has already accepted, first settling the children, then the
// parent. The result tells DoCheckClick whether to call DoChecked. vsChecking marks the node while
// this runs, so a nested call for the same node returns false instead of recursing.
bool TBaseVellumTree::ChangeCheckState(PVellumNode Node, TCheckState Value) {
  if (!Node || IsRoot(Node) || Node->States.Contains(vsChecking)) return false;
  Node->States.Include(vsChecking);
  struct TLeave {
    TBaseVellumTree* Tree;
    PVellumNode Node;
    bool Counted = false;
    // Runs on every way out. Counted is set only after the increment, so an early return does not
    // lower the count, and tsCheckPropagation goes away only when the outermost of the nested
    // calls ends.
    ~TLeave() {
      Node->States.Exclude(vsChecking);
      if (Counted && --Tree->FCheckPropagationCount == 0) Tree->DoStateChange({}, {tsCheckPropagation});
    }
  } Leave{this, Node};

  if (!Node->States.Contains(vsInitialized))
    InitNode(Node);
  else if (Node->CheckState == Value)
    return false;
  if (FCheckPropagationCount++ == 0) DoStateChange({tsCheckPropagation});
  Leave.Counted = true;

  const bool Tracking = FOptions->AutoOptions().Contains(toAutoTristateTracking);
  // Only a plain checked or unchecked value is pushed down; a mixed one leaves the children as
  // they are.
  if (Tracking && Node->CheckType == ctTriStateCheckBox && (Value == csUncheckedNormal || Value == csCheckedNormal)) {
    if (Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
    if (Node->ChildCount > 0) {
      for (PVellumNode Child = Node->FirstChild; Child; Child = Child->NextSibling)
        if (IsCheckBox(Child->CheckType)) SetCheckState(Child, Value);
      // Counted afresh because a child may be disabled or its change refused. Checking a node with
      // three boxes, one of which stays unchecked, gives Checked 2 and Unchecked 1, so the node
      // becomes mixed. With no check boxes among the children the requested value stands.
      uint32_t Checked = 0, Unchecked = 0;
      bool Mixed = false;
      for (PVellumNode Child = Node->FirstChild; Child; Child = Child->NextSibling) {
        if (!IsCheckBox(Child->CheckType)) continue;
        if (Child->CheckState == csMixedNormal) Mixed = true;
        if (IsChecked(Child->CheckState)) ++Checked;
        if (IsUnchecked(Child->CheckState)) ++Unchecked;
      }
      if (Mixed)
        Value = csMixedNormal;
      else if (Checked > 0)
        Value = Unchecked > 0 ? csMixedNormal : csCheckedNormal;
    }
  }
  if (Node->CheckType == ctRadioButton && Value == csCheckedNormal) {
    // The loop can also reset Node itself, for instance from csCheckedPressed, so its own state
    // must be stored after it.
    for (PVellumNode Sibling = Node->Parent->FirstChild; Sibling; Sibling = Sibling->NextSibling)
      if (Sibling->CheckType == ctRadioButton && Sibling->CheckState != csUncheckedNormal) {
        Sibling->CheckState = csUncheckedNormal;
        InvalidateNode(Sibling);
      }
  }
  Node->CheckState = Value;
  PVellumNode Parent = Node->Parent;
  if (!IsRoot(Parent) && !Parent->States.Contains(vsInitialized)) InitNode(Parent);
  bool Result = true;
  // A parent marked vsChecking started this change and does its own count once its children are
  // done, so it is not called back from here.
  if (Tracking && !IsRoot(Parent) && !Parent->States.Intersects({vsChecking, vsDisabled}) &&
      IsCheckBox(Node->CheckType) && Parent->CheckType == ctTriStateCheckBox)
    Result = CheckParentCheckState(Node, Value);
  InvalidateNode(Node);
  return Result;
}

// Derives the parent's state from its check box children and applies it through DoCheckClick,
// which climbs on to the grandparent in the same way. If Node becomes checked beside one checked
// and one unchecked box, Count is 3 and Checked 2, so the parent turns mixed. A refusal returns
// false and ends the climb.
bool TBaseVellumTree::CheckParentCheckState(PVellumNode Node, TCheckState NewCheckState) {
  PVellumNode Parent = Node->Parent;
  uint32_t Count = 0, Checked = 0;
  bool Mixed = false;
  for (PVellumNode Sibling = Parent->FirstChild; Sibling; Sibling = Sibling->NextSibling) {
    if (!IsCheckBox(Sibling->CheckType)) continue;
    const TCheckState State = Sibling == Node ? NewCheckState : Sibling->CheckState;
    ++Count;
    if (IsChecked(State)) ++Checked;
    if (State == csMixedNormal) Mixed = true;
  }
  TCheckState ParentState = csUncheckedNormal;
  if (Mixed || (Checked > 0 && Checked < Count))
    ParentState = csMixedNormal;
  else if (Checked == Count && Count > 0)
    ParentState = csCheckedNormal;
  if (!DoChecking(Parent, ParentState)) return false;
  DoCheckClick(Parent, ParentState);
  return true;
}

// Only computes the successor and changes nothing. A three-state box cycles unchecked, checked,
// mixed, unchecked; a radio button can only become checked, as it is cleared by choosing a
// sibling.
TCheckState TBaseVellumTree::DetermineNextCheckState(TCheckType CheckType, TCheckState CheckState) const {
  switch (CheckType) {
    case ctTriStateCheckBox:
      if (IsUnchecked(CheckState)) return csCheckedNormal;
      if (IsChecked(CheckState)) return csMixedNormal;
      return csUncheckedNormal;
    case ctCheckBox:
      return IsChecked(CheckState) ? csUncheckedNormal : csCheckedNormal;
    case ctRadioButton:
      return csCheckedNormal;
    default:
      return CheckState;
  }
}

void TBaseVellumTree::SetCheckType(PVellumNode Node, TCheckType Value) {
  if (!Node || IsRoot(Node) || Node->CheckType == Value || FOptions->MiscOptions().Contains(toReadOnly)) return;
  Node->CheckType = Value;
  // Only a three-state box may be mixed, so other types fall back to unchecked.
  if (Value != ctTriStateCheckBox && (Node->CheckState == csMixedNormal || Node->CheckState == csMixedPressed))
    Node->CheckState = csUncheckedNormal;
  PVellumNode Parent = Node->Parent;
  if (FOptions->AutoOptions().Contains(toAutoTristateTracking) && IsCheckBox(Value) && !IsRoot(Parent)) {
    if (!Parent->States.Contains(vsInitialized)) InitNode(Parent);
    // A new box under a plainly checked or unchecked parent takes over that state, so the two
    // agree; a mixed parent imposes nothing.
    if (Parent->CheckType == ctTriStateCheckBox &&
        (Parent->CheckState == csUncheckedNormal || Parent->CheckState == csCheckedNormal))
      SetCheckState(Node, Parent->CheckState);
  }
  InvalidateNode(Node);
}

// Does not ask DoChecking, so callers must do that first. DoChecked runs after the propagation, so
// children and parents changed along the way report before Node does.
void TBaseVellumTree::DoCheckClick(PVellumNode Node, TCheckState NewState) {
  if (ChangeCheckState(Node, NewState)) DoChecked(Node);
}

}  // namespace Vellum
