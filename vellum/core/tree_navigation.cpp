// Single steps through a tree.  Each step exists twice: the initialising
// form asks the owner about every node it returns (OnInitNode) and creates
// children that were only announced (OnInitChildren); the no-init form
// touches nothing, for painting and counting.  One core per step takes the
// switch, so the two forms cannot drift apart.
//
// Orders.  Tree order is depth first, a parent before its children.  With
// toChildrenAbove and a step told to consider it, an expanded node's
// children come before the node; a collapsed node still comes before its
// (hidden) children, so an all-nodes walk still meets every node once.
//
// Rows.  A row is a node with vsVisible, not filtered away, whose ancestors
// are all visible and expanded.  A filtered node gives up only its own row:
// the visible steps still enter its children, which is what the counts
// (VisibleCount, heights) say too.
#include "vellum/core/vellum_tree.h"

namespace Vellum {

bool TBaseVellumTree::ChildrenAboveOn(bool Consider) const {
  return Consider && FOptions->PaintOptions().Contains(toChildrenAbove);
}

PVellumNode TBaseVellumTree::InitIfNeeded(PVellumNode Node, bool Init) {
  if (Init && Node && !IsRoot(Node) && !Node->States.Contains(vsInitialized)) InitNode(Node);
  return Node;
}

// Announced children show as vsHasChildren with a ChildCount of 0. They are made before FirstChild
// is read, and a link that is still null afterwards simply means no child. Just the returned child
// is initialised, not its siblings.
PVellumNode TBaseVellumTree::FirstChildCore(PVellumNode Node, bool Init) {
  if (Init && !IsRoot(Node) && Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
  return InitIfNeeded(Node->FirstChild, Init);
}

PVellumNode TBaseVellumTree::LastChildCore(PVellumNode Node, bool Init) {
  if (Init && !IsRoot(Node) && Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
  return InitIfNeeded(Node->LastChild, Init);
}

// Climbs until a node has a next sibling, which gives the first node after Node's whole subtree in
// tree order. The root test comes first because the root's sibling links point to itself, so the
// climb would otherwise end with the root as its answer instead of null.
PVellumNode TBaseVellumTree::SkipSubtree(PVellumNode Node) const {
  while (!IsRoot(Node) && !Node->NextSibling) Node = Node->Parent;
  return IsRoot(Node) ? nullptr : Node->NextSibling;
}

// --- children above: the block of a node is its children's blocks then the
// node when it is expanded, else the node then its children's blocks --------

PVellumNode TBaseVellumTree::DescendAbove(PVellumNode Node, bool Init) {
  InitIfNeeded(Node, Init);
  // The first node of a block lies at the bottom of a chain of expanded first children. With A
  // expanded over B and B expanded over the leaf C, the answer is C; a collapsed B would be the
  // answer itself, as it comes before its children.
  while (Node->States.Contains(vsExpanded)) {
    PVellumNode Child = FirstChildCore(Node, Init);
    if (!Child) break;
    Node = Child;
  }
  return Node;
}

// Finds what follows once Node and its whole block have been passed. If P is expanded over X and
// Y, then Y is followed by P, and P by the first node of its next sibling's block.
PVellumNode TBaseVellumTree::AfterBlockAbove(PVellumNode Node, bool Init) {
  for (;;) {
    if (Node->NextSibling) return DescendAbove(Node->NextSibling, Init);
    PVellumNode Parent = Node->Parent;
    if (IsRoot(Parent)) return nullptr;
    // An expanded parent closes its own block and is due now. A collapsed one was passed before
    // its children, so returning it would visit it twice; the climb goes on from it instead.
    if (Parent->States.Contains(vsExpanded)) return Parent;
    Node = Parent;
  }
}

// Mirror of DescendAbove with the test turned round: an expanded node is the last of its own
// block, while a collapsed one is followed by its children, so the search goes on in its last
// child.
PVellumNode TBaseVellumTree::LastOfBlockAbove(PVellumNode Node, bool Init) {
  InitIfNeeded(Node, Init);
  while (!Node->States.Contains(vsExpanded)) {
    PVellumNode Child = LastChildCore(Node, Init);
    if (!Child) break;
    Node = Child;
  }
  return Node;
}

// --- all nodes ---------------------------------------------------------------------

PVellumNode TBaseVellumTree::NextCore(PVellumNode Node, bool ChildrenAbove, bool Init) {
  if (!Node || IsRoot(Node)) return nullptr;
  if (ChildrenAbove) {
    if (!Node->States.Contains(vsExpanded)) {
      if (PVellumNode Child = FirstChildCore(Node, Init)) return DescendAbove(Child, Init);
    }
    return AfterBlockAbove(Node, Init);
  }
  // With Init, asking for the first child can make announced children, so a full walk in the
  // initialising form builds the tree as it goes.
  if (PVellumNode Child = FirstChildCore(Node, Init)) return Child;
  return InitIfNeeded(SkipSubtree(Node), Init);
}

PVellumNode TBaseVellumTree::PreviousCore(PVellumNode Node, bool ChildrenAbove, bool Init) {
  if (!Node || IsRoot(Node)) return nullptr;
  if (ChildrenAbove) {
    // Stepping back from an expanded node leads into its children, whose blocks end right before
    // it. A collapsed node has nothing of its own before it, so the search starts with its
    // previous sibling.
    if (Node->States.Contains(vsExpanded)) {
      if (PVellumNode Child = LastChildCore(Node, Init)) return LastOfBlockAbove(Child, Init);
    }
    for (;;) {
      if (Node->PrevSibling) return LastOfBlockAbove(Node->PrevSibling, Init);
      PVellumNode Parent = Node->Parent;
      if (IsRoot(Parent)) return nullptr;
      if (!Parent->States.Contains(vsExpanded)) return Parent;
      Node = Parent;
    }
  }
  if (!Node->PrevSibling) return IsRoot(Node->Parent) ? nullptr : Node->Parent;
  PVellumNode Result = InitIfNeeded(Node->PrevSibling, Init);
  while (PVellumNode Child = LastChildCore(Result, Init)) Result = Child;
  return Result;
}

PVellumNode TBaseVellumTree::GetFirst(bool ConsiderChildrenAbove) {
  PVellumNode First = FirstChildCore(FRoot, true);
  if (First && ChildrenAboveOn(ConsiderChildrenAbove)) First = DescendAbove(First, true);
  return First;
}

PVellumNode TBaseVellumTree::GetFirstNoInit(bool ConsiderChildrenAbove) const {
  // The cores are not const because their initialising form changes nodes. With Init false they do
  // not reach InitNode or InitChildren, so the cast lets a const method share them without
  // altering the tree.
  auto* Self = const_cast<TBaseVellumTree*>(this);
  PVellumNode First = FRoot->FirstChild;
  if (First && ChildrenAboveOn(ConsiderChildrenAbove)) First = Self->DescendAbove(First, false);
  return First;
}

PVellumNode TBaseVellumTree::GetNext(PVellumNode Node, bool ConsiderChildrenAbove) {
  return NextCore(Node, ChildrenAboveOn(ConsiderChildrenAbove), true);
}

PVellumNode TBaseVellumTree::GetNextNoInit(PVellumNode Node, bool ConsiderChildrenAbove) const {
  return const_cast<TBaseVellumTree*>(this)->NextCore(Node, ChildrenAboveOn(ConsiderChildrenAbove), false);
}

PVellumNode TBaseVellumTree::GetPrevious(PVellumNode Node, bool ConsiderChildrenAbove) {
  return PreviousCore(Node, ChildrenAboveOn(ConsiderChildrenAbove), true);
}

PVellumNode TBaseVellumTree::GetPreviousNoInit(PVellumNode Node, bool ConsiderChildrenAbove) const {
  return const_cast<TBaseVellumTree*>(this)->PreviousCore(Node, ChildrenAboveOn(ConsiderChildrenAbove), false);
}

// A null Node stands for the whole tree. Otherwise the search stays below Node and cannot return
// Node itself, so a node without children gives null.
PVellumNode TBaseVellumTree::GetLast(PVellumNode Node, bool ConsiderChildrenAbove) {
  PVellumNode Result = LastChildCore(Node ? Node : FRoot, true);
  if (!ChildrenAboveOn(ConsiderChildrenAbove)) {
    while (Result) {
      PVellumNode Next = LastChildCore(Result, true);
      if (!Next) break;
      Result = Next;
    }
  }
  return Result;
}

PVellumNode TBaseVellumTree::GetLastNoInit(PVellumNode Node, bool ConsiderChildrenAbove) const {
  PVellumNode Result = (Node ? Node : FRoot)->LastChild;
  if (!ChildrenAboveOn(ConsiderChildrenAbove))
    while (Result && Result->LastChild) Result = Result->LastChild;
  return Result;
}

PVellumNode TBaseVellumTree::GetFirstChild(PVellumNode Node) { return FirstChildCore(Node ? Node : FRoot, true); }

// Children that were announced but not made yet look like no children here, so null does not prove
// that vsHasChildren is off.
PVellumNode TBaseVellumTree::GetFirstChildNoInit(PVellumNode Node) const { return (Node ? Node : FRoot)->FirstChild; }

PVellumNode TBaseVellumTree::GetLastChild(PVellumNode Node) { return LastChildCore(Node ? Node : FRoot, true); }

PVellumNode TBaseVellumTree::GetLastChildNoInit(PVellumNode Node) const { return (Node ? Node : FRoot)->LastChild; }

PVellumNode TBaseVellumTree::GetNextSibling(PVellumNode Node) {
  // The root is refused because its sibling links lead back to itself, which would make it appear
  // as its own neighbour.
  return Node && !IsRoot(Node) ? InitIfNeeded(Node->NextSibling, true) : nullptr;
}

PVellumNode TBaseVellumTree::GetPreviousSibling(PVellumNode Node) {
  return Node && !IsRoot(Node) ? InitIfNeeded(Node->PrevSibling, true) : nullptr;
}

// --- rows ---------------------------------------------------------------------------

bool TBaseVellumTree::IsShownRow(PVellumNode Node, bool IncludeFiltered) const {
  return Node && !IsRoot(Node) && GetFullyVisible(Node) && (IncludeFiltered || !IsEffectivelyFiltered(Node));
}

// The highest node on Node's chain that keeps Node from being shown: a node
// without vsVisible (Node itself included) or a collapsed ancestor.
PVellumNode TBaseVellumTree::HighestBlocker(PVellumNode Node) const {
  // Later hits on the way up replace earlier ones, so the highest blocker wins. With A collapsed,
  // B under it hidden and C below B, asking about C gives A. Node's own vsExpanded is not looked
  // at, since it decides about Node's children and not about Node.
  PVellumNode Blocker = Node->States.Contains(vsVisible) ? nullptr : Node;
  for (PVellumNode Run = Node->Parent; !IsRoot(Run); Run = Run->Parent)
    if (!Run->States.Contains(vsVisible) || !Run->States.Contains(vsExpanded)) Blocker = Run;
  return Blocker;
}

// The first row at or after Candidate in tree order; Candidate's ancestors
// are all shown.
PVellumNode TBaseVellumTree::NextRowFrom(PVellumNode Candidate, bool IncludeFiltered, bool Init) {
  while (Candidate) {
    InitIfNeeded(Candidate, Init);
    // A hidden node takes its whole subtree with it. SkipSubtree lands on a sibling of this node
    // or of one of its ancestors, so the ancestors of the new candidate are shown as well.
    if (!Candidate->States.Contains(vsVisible)) {
      Candidate = SkipSubtree(Candidate);
      continue;
    }
    if (IncludeFiltered || !IsEffectivelyFiltered(Candidate)) return Candidate;
    // A filtered node may still have rows below it, provided it is expanded; otherwise the search
    // moves past its subtree.
    PVellumNode Child = Candidate->States.Contains(vsExpanded) ? FirstChildCore(Candidate, Init) : nullptr;
    Candidate = Child ? Child : SkipSubtree(Candidate);
  }
  return nullptr;
}

// The last row inside Node's subtree (Node included); Node's ancestors are
// all shown.
PVellumNode TBaseVellumTree::LastRowIn(PVellumNode Node, bool IncludeFiltered, bool Init) {
  InitIfNeeded(Node, Init);
  if (!Node->States.Contains(vsVisible)) return nullptr;
  // Children follow their parent in tree order, so they are asked first, from the last one
  // backwards. The node itself is the answer only when nothing below it is a row, and null tells
  // the caller to try further back.
  if (Node->States.Contains(vsExpanded))
    for (PVellumNode Child = LastChildCore(Node, Init); Child; Child = InitIfNeeded(Child->PrevSibling, Init))
      if (PVellumNode Row = LastRowIn(Child, IncludeFiltered, Init)) return Row;
  return IncludeFiltered || !IsEffectivelyFiltered(Node) ? Node : nullptr;
}

// As LastRowIn, in the children-above order.
PVellumNode TBaseVellumTree::LastRowInAbove(PVellumNode Node, bool IncludeFiltered, bool Init) {
  InitIfNeeded(Node, Init);
  if (!Node->States.Contains(vsVisible)) return nullptr;
  // In this order an expanded node follows its children and a collapsed one shows none, so an
  // unfiltered node is itself the last row. Only a filtered one needs the search below.
  if (IncludeFiltered || !IsEffectivelyFiltered(Node)) return Node;
  if (Node->States.Contains(vsExpanded))
    for (PVellumNode Child = LastChildCore(Node, Init); Child; Child = InitIfNeeded(Child->PrevSibling, Init))
      if (PVellumNode Row = LastRowInAbove(Child, IncludeFiltered, Init)) return Row;
  return nullptr;
}

PVellumNode TBaseVellumTree::GetNextVisibleCore(PVellumNode Node, bool ConsiderChildrenAbove, bool IncludeFiltered,
                                                bool Init) {
  if (!Node || IsRoot(Node)) return nullptr;
  if (ChildrenAboveOn(ConsiderChildrenAbove)) {
    // Plain steps are taken until one lands on a row, so collapsed and hidden subtrees are walked
    // node by node too, and with Init their nodes are initialised on the way.
    PVellumNode Run = Node;
    do Run = NextCore(Run, true, Init);
    while (Run && !IsShownRow(Run, IncludeFiltered));
    return Run;
  }
  PVellumNode Candidate;
  // When Node lies inside something hidden or collapsed, no row can follow before that whole
  // subtree ends. With A collapsed and B its next sibling, any node below A leads to B. Using the
  // highest blocker also gives NextRowFrom a candidate whose ancestors are all shown.
  if (PVellumNode Blocker = HighestBlocker(Node))
    Candidate = SkipSubtree(Blocker);
  else if (PVellumNode Child = Node->States.Contains(vsExpanded) ? FirstChildCore(Node, Init) : nullptr)
    Candidate = Child;
  else
    Candidate = SkipSubtree(Node);
  return NextRowFrom(Candidate, IncludeFiltered, Init);
}

PVellumNode TBaseVellumTree::GetPreviousVisibleCore(PVellumNode Node, bool ConsiderChildrenAbove,
                                                    bool IncludeFiltered, bool Init) {
  if (!Node || IsRoot(Node)) return nullptr;
  if (ChildrenAboveOn(ConsiderChildrenAbove)) {
    PVellumNode Run = Node;
    do Run = PreviousCore(Run, true, Init);
    while (Run && !IsShownRow(Run, IncludeFiltered));
    return Run;
  }
  PVellumNode Current = Node;
  if (PVellumNode Blocker = HighestBlocker(Node)) {
    // A collapsed ancestor is itself a row before Node.
    if (Blocker != Node && Blocker->States.Contains(vsVisible) && (IncludeFiltered || !IsEffectivelyFiltered(Blocker)))
      return Blocker;
    Current = Blocker;
  }
  // Throughout the loop Current's ancestors are all visible and expanded, which LastRowIn relies
  // on. That is why a parent needs just the filter test before it is returned.
  for (;;) {
    if (PVellumNode Sibling = InitIfNeeded(Current->PrevSibling, Init)) {
      if (PVellumNode Row = LastRowIn(Sibling, IncludeFiltered, Init)) return Row;
      Current = Sibling;
      continue;
    }
    PVellumNode Parent = Current->Parent;
    if (IsRoot(Parent)) return nullptr;
    if (IncludeFiltered || !IsEffectivelyFiltered(Parent)) return Parent;
    Current = Parent;
  }
}

PVellumNode TBaseVellumTree::FirstVisibleCore(PVellumNode Node, bool ConsiderChildrenAbove, bool IncludeFiltered,
                                              bool Init) {
  // With null the answer is the first row of the tree. With a real node it is the first row after
  // that node, which may lie past its subtree: a leaf gives the row of its next sibling, if that
  // is shown.
  if (!Node) Node = FRoot;
  if (ChildrenAboveOn(ConsiderChildrenAbove)) {
    PVellumNode Run;
    if (PVellumNode Child = FirstChildCore(Node, Init))
      Run = DescendAbove(Child, Init);
    else
      Run = IsRoot(Node) ? nullptr : AfterBlockAbove(Node, Init);
    while (Run && !IsShownRow(Run, IncludeFiltered)) Run = NextCore(Run, true, Init);
    return Run;
  }
  if (IsRoot(Node)) return NextRowFrom(FirstChildCore(FRoot, Init), IncludeFiltered, Init);
  return GetNextVisibleCore(Node, false, IncludeFiltered, Init);
}

PVellumNode TBaseVellumTree::LastVisibleCore(PVellumNode Node, bool ConsiderChildrenAbove, bool IncludeFiltered,
                                             bool Init) {
  if (!Node) Node = FRoot;
  const bool Above = ChildrenAboveOn(ConsiderChildrenAbove);
  // Unlike FirstVisibleCore, this stays within Node's subtree and can return Node itself.
  if (!IsRoot(Node)) {
    // Node and its ancestors are initialised before GetFullyVisible reads their flags. That check
    // in turn guarantees the shown ancestors that LastRowIn and LastRowInAbove expect.
    if (Init)
      for (PVellumNode Up = Node; !IsRoot(Up); Up = Up->Parent) InitIfNeeded(Up, true);
    if (!GetFullyVisible(Node)) return nullptr;
    if (Above) return LastRowInAbove(Node, IncludeFiltered, Init);
    return LastRowIn(Node, IncludeFiltered, Init);
  }
  for (PVellumNode Child = LastChildCore(FRoot, Init); Child; Child = InitIfNeeded(Child->PrevSibling, Init))
    if (PVellumNode Row = Above ? LastRowInAbove(Child, IncludeFiltered, Init) : LastRowIn(Child, IncludeFiltered, Init))
      return Row;
  return nullptr;
}

PVellumNode TBaseVellumTree::GetFirstVisible(PVellumNode Node, bool ConsiderChildrenAbove, bool IncludeFiltered) {
  return FirstVisibleCore(Node, ConsiderChildrenAbove, IncludeFiltered, true);
}

PVellumNode TBaseVellumTree::GetFirstVisibleNoInit(PVellumNode Node, bool ConsiderChildrenAbove,
                                                   bool IncludeFiltered) const {
  return const_cast<TBaseVellumTree*>(this)->FirstVisibleCore(Node, ConsiderChildrenAbove, IncludeFiltered, false);
}

PVellumNode TBaseVellumTree::GetNextVisible(PVellumNode Node, bool ConsiderChildrenAbove) {
  return GetNextVisibleCore(Node, ConsiderChildrenAbove, false, true);
}

PVellumNode TBaseVellumTree::GetNextVisibleNoInit(PVellumNode Node, bool ConsiderChildrenAbove) const {
  return const_cast<TBaseVellumTree*>(this)->GetNextVisibleCore(Node, ConsiderChildrenAbove, false, false);
}

PVellumNode TBaseVellumTree::GetPreviousVisible(PVellumNode Node, bool ConsiderChildrenAbove) {
  return GetPreviousVisibleCore(Node, ConsiderChildrenAbove, false, true);
}

PVellumNode TBaseVellumTree::GetPreviousVisibleNoInit(PVellumNode Node, bool ConsiderChildrenAbove) const {
  return const_cast<TBaseVellumTree*>(this)->GetPreviousVisibleCore(Node, ConsiderChildrenAbove, false, false);
}

PVellumNode TBaseVellumTree::GetLastVisible(PVellumNode Node, bool ConsiderChildrenAbove, bool IncludeFiltered) {
  return LastVisibleCore(Node, ConsiderChildrenAbove, IncludeFiltered, true);
}

PVellumNode TBaseVellumTree::GetLastVisibleNoInit(PVellumNode Node, bool ConsiderChildrenAbove,
                                                  bool IncludeFiltered) const {
  return const_cast<TBaseVellumTree*>(this)->LastVisibleCore(Node, ConsiderChildrenAbove, IncludeFiltered, false);
}

// --- siblings and parents -----------------------------------------------------------

PVellumNode TBaseVellumTree::VisibleSiblingCore(PVellumNode Node, bool Forward, bool IncludeFiltered, bool Init) {
  // The start node is tested as well, so callers that want a neighbour pass its sibling link
  // rather than the node. Ancestors are not looked at: a child of a collapsed parent can be the
  // answer although it has no row.
  while (Node) {
    InitIfNeeded(Node, Init);
    if (Node->States.Contains(vsVisible) && (IncludeFiltered || !IsEffectivelyFiltered(Node))) return Node;
    Node = Forward ? Node->NextSibling : Node->PrevSibling;
  }
  return nullptr;
}

PVellumNode TBaseVellumTree::GetFirstVisibleChild(PVellumNode Node, bool IncludeFiltered) {
  return VisibleSiblingCore(FirstChildCore(Node ? Node : FRoot, true), true, IncludeFiltered, true);
}

PVellumNode TBaseVellumTree::GetFirstVisibleChildNoInit(PVellumNode Node, bool IncludeFiltered) const {
  return const_cast<TBaseVellumTree*>(this)->VisibleSiblingCore((Node ? Node : FRoot)->FirstChild, true,
                                                                IncludeFiltered, false);
}

PVellumNode TBaseVellumTree::GetLastVisibleChild(PVellumNode Node, bool IncludeFiltered) {
  return VisibleSiblingCore(LastChildCore(Node ? Node : FRoot, true), false, IncludeFiltered, true);
}

PVellumNode TBaseVellumTree::GetNextVisibleSibling(PVellumNode Node, bool IncludeFiltered) {
  if (!Node || IsRoot(Node)) return nullptr;
  return VisibleSiblingCore(Node->NextSibling, true, IncludeFiltered, true);
}

PVellumNode TBaseVellumTree::GetNextVisibleSiblingNoInit(PVellumNode Node, bool IncludeFiltered) const {
  if (!Node || IsRoot(Node)) return nullptr;
  return const_cast<TBaseVellumTree*>(this)->VisibleSiblingCore(Node->NextSibling, true, IncludeFiltered, false);
}

PVellumNode TBaseVellumTree::GetPreviousVisibleSibling(PVellumNode Node, bool IncludeFiltered) {
  if (!Node || IsRoot(Node)) return nullptr;
  return VisibleSiblingCore(Node->PrevSibling, false, IncludeFiltered, true);
}

PVellumNode TBaseVellumTree::GetPreviousVisibleSiblingNoInit(PVellumNode Node, bool IncludeFiltered) const {
  if (!Node || IsRoot(Node)) return nullptr;
  return const_cast<TBaseVellumTree*>(this)->VisibleSiblingCore(Node->PrevSibling, false, IncludeFiltered, false);
}

// The climb stops at the hidden root at the latest, so a node without a shown ancestor gives the
// root and not null, as opposed to GetNodeParent. Callers have to test for it with IsRoot.
PVellumNode TBaseVellumTree::GetVisibleParent(PVellumNode Node, bool IncludeFiltered) const {
  if (!Node || IsRoot(Node)) return nullptr;
  PVellumNode Run = Node->Parent;
  while (!IsRoot(Run) && !(GetFullyVisible(Run) && (IncludeFiltered || !IsEffectivelyFiltered(Run))))
    Run = Run->Parent;
  return Run;
}

// --- filtered walks -----------------------------------------------------------------

PVellumNode TBaseVellumTree::GetFirstLevel(uint32_t Level) {
  // Top-level nodes have level 0. The search uses initialising steps from the first node on, so
  // asking for a level that does not exist initialises the whole tree before null comes back.
  PVellumNode Run = GetFirst();
  while (Run && GetNodeLevel(Run) != Level) Run = GetNext(Run);
  return Run;
}

PVellumNode TBaseVellumTree::GetNextLevel(PVellumNode Node, uint32_t Level) {
  PVellumNode Run = GetNext(Node);
  while (Run && GetNodeLevel(Run) != Level) Run = GetNext(Run);
  return Run;
}

PVellumNode TBaseVellumTree::GetFirstChecked(TCheckState State, bool ConsiderChildrenAbove) {
  PVellumNode Run = GetFirst(ConsiderChildrenAbove);
  while (Run && Run->CheckState != State) Run = GetNext(Run, ConsiderChildrenAbove);
  return Run;
}

PVellumNode TBaseVellumTree::GetNextChecked(PVellumNode Node, TCheckState State, bool ConsiderChildrenAbove) {
  PVellumNode Run = GetNext(Node, ConsiderChildrenAbove);
  while (Run && Run->CheckState != State) Run = GetNext(Run, ConsiderChildrenAbove);
  return Run;
}

PVellumNode TBaseVellumTree::GetFirstInitialized(bool ConsiderChildrenAbove) {
  // The no-init steps are essential: the initialising ones would initialise each node they reach,
  // and the first node would match every time.
  PVellumNode Run = GetFirstNoInit(ConsiderChildrenAbove);
  while (Run && !Run->States.Contains(vsInitialized)) Run = GetNextNoInit(Run, ConsiderChildrenAbove);
  return Run;
}

PVellumNode TBaseVellumTree::GetNextInitialized(PVellumNode Node, bool ConsiderChildrenAbove) {
  PVellumNode Run = GetNextNoInit(Node, ConsiderChildrenAbove);
  while (Run && !Run->States.Contains(vsInitialized)) Run = GetNextNoInit(Run, ConsiderChildrenAbove);
  return Run;
}

// A leaf is judged by vsHasChildren, not by ChildCount, so a node that still carries the flag with
// no children made is passed over.
PVellumNode TBaseVellumTree::GetFirstLeaf() {
  PVellumNode Run = GetFirst();
  while (Run && Run->States.Contains(vsHasChildren)) Run = GetNext(Run);
  return Run;
}

PVellumNode TBaseVellumTree::GetNextLeaf(PVellumNode Node) {
  PVellumNode Run = GetNext(Node);
  while (Run && Run->States.Contains(vsHasChildren)) Run = GetNext(Run);
  return Run;
}

PVellumNode TBaseVellumTree::GetFirstSelected(bool ConsiderChildrenAbove) {
  // With nothing selected the walk would initialise the whole tree just to end with null, so the
  // count answers first.
  if (FSelectionCount == 0) return nullptr;
  PVellumNode Run = GetFirst(ConsiderChildrenAbove);
  while (Run && !Run->States.Contains(vsSelected)) Run = GetNext(Run, ConsiderChildrenAbove);
  return Run;
}

PVellumNode TBaseVellumTree::GetNextSelected(PVellumNode Node, bool ConsiderChildrenAbove) {
  if (FSelectionCount == 0) return nullptr;
  PVellumNode Run = GetNext(Node, ConsiderChildrenAbove);
  while (Run && !Run->States.Contains(vsSelected)) Run = GetNext(Run, ConsiderChildrenAbove);
  return Run;
}

}  // namespace Vellum
