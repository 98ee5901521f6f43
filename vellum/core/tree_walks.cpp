// The walk records behind range-based loops over a tree: each mode names the
// first and the following single step it uses.
#include "vellum/core/vellum_tree.h"
#include "vellum/core/vellum_walk.h"

namespace Vellum {

// The walk keeps no position of its own: each step is worked out from Current, the node the
// previous call returned, and null asks for the first node. Passing the null that ends a walk back
// in therefore starts it over. Current must still be a node of the tree when the following step is
// taken, so a loop must not delete it before stepping on.
PVellumNode TVellumNodeEnumeration::GetNext(PVellumNode Current) const {
  TBaseVellumTree& T = *Tree;
  const bool First = Current == nullptr;
  switch (Mode) {
    case emAll:
      return First ? T.GetFirst(ConsiderChildrenAbove) : T.GetNext(Current, ConsiderChildrenAbove);
    case emChecked:
      return First ? T.GetFirstChecked(State, ConsiderChildrenAbove)
                   : T.GetNextChecked(Current, State, ConsiderChildrenAbove);
    // Start matters to the first step only. The following steps go from sibling to sibling and
    // need no parent.
    case emChildren:
      return First ? T.GetFirstChild(Start) : T.GetNextSibling(Current);
    case emInitialized:
      return First ? T.GetFirstInitialized(ConsiderChildrenAbove)
                   : T.GetNextInitialized(Current, ConsiderChildrenAbove);
    // Leaf, level and child walks take no account of ConsiderChildrenAbove; setting it on such a
    // record changes nothing.
    case emLeaves:
      return First ? T.GetFirstLeaf() : T.GetNextLeaf(Current);
    case emLevel:
      return First ? T.GetFirstLevel(Level) : T.GetNextLevel(Current, Level);
    case emAllNoInit:
      return First ? T.GetFirstNoInit(ConsiderChildrenAbove) : T.GetNextNoInit(Current, ConsiderChildrenAbove);
    // Both selection modes take the same steps, so a record in either mode meets the same nodes.
    case emSelected:
    case emSelectedAgain:
      return First ? T.GetFirstSelected(ConsiderChildrenAbove) : T.GetNextSelected(Current, ConsiderChildrenAbove);
    case emVisible:
      // Following steps always consider children above, whatever the walk
      // says; the filter switch decides which rows are met.
      return First ? T.GetFirstVisible(Start, ConsiderChildrenAbove, IncludeFiltered)
                   : T.GetNextVisibleCore(Current, true, IncludeFiltered, true);
    case emVisibleChildren:
      return First ? T.GetFirstVisibleChild(Start, IncludeFiltered) : T.GetNextVisibleSibling(Current, IncludeFiltered);
    case emVisibleChildrenNoInit:
      return First ? T.GetFirstVisibleChildNoInit(Start, IncludeFiltered)
                   : T.GetNextVisibleSiblingNoInit(Current, IncludeFiltered);
    // Unlike emVisible, the following steps here keep the walk's own ConsiderChildrenAbove, and
    // the last argument to the shared GetNextVisibleCore is false instead of true. Start again
    // reaches only the first step, so it sets where the walk begins and not where it ends.
    case emVisibleNoInit:
      return First ? T.GetFirstVisibleNoInit(Start, ConsiderChildrenAbove, IncludeFiltered)
                   : T.GetNextVisibleCore(Current, ConsiderChildrenAbove, IncludeFiltered, false);
  }
  // Reached only when Mode holds a value without a case above; such a walk ends before its first
  // node.
  return nullptr;
}

namespace {

// Common start of the builders below. Each of them then sets just the fields that GetNext reads
// for its mode, and the others keep the record's defaults. Building a record visits no node; the
// tree is first asked when GetNext runs, so the tree must outlive the record.
TVellumNodeEnumeration Walk(TBaseVellumTree* Tree, TVellumEnumerationMode Mode) {
  TVellumNodeEnumeration E;
  E.Tree = Tree;
  E.Mode = Mode;
  return E;
}

}  // namespace

TVellumNodeEnumeration TBaseVellumTree::Nodes(bool ConsiderChildrenAbove) {
  auto E = Walk(this, emAll);
  E.ConsiderChildrenAbove = ConsiderChildrenAbove;
  return E;
}

TVellumNodeEnumeration TBaseVellumTree::ChildNodes(PVellumNode Node) {
  auto E = Walk(this, emChildren);
  E.Start = Node;
  return E;
}

TVellumNodeEnumeration TBaseVellumTree::SelectedNodes(bool ConsiderChildrenAbove) {
  auto E = Walk(this, emSelected);
  E.ConsiderChildrenAbove = ConsiderChildrenAbove;
  return E;
}

// ConsiderChildrenAbove decides only where this walk begins: with false, the first step gets false
// and each later one still gets true.
TVellumNodeEnumeration TBaseVellumTree::VisibleNodes(PVellumNode Node, bool ConsiderChildrenAbove,
                                                     bool IncludeFiltered) {
  auto E = Walk(this, emVisible);
  E.Start = Node;
  E.ConsiderChildrenAbove = ConsiderChildrenAbove;
  E.IncludeFiltered = IncludeFiltered;
  return E;
}

TVellumNodeEnumeration TBaseVellumTree::CheckedNodes(TCheckState State, bool ConsiderChildrenAbove) {
  auto E = Walk(this, emChecked);
  E.State = State;
  E.ConsiderChildrenAbove = ConsiderChildrenAbove;
  return E;
}

TVellumNodeEnumeration TBaseVellumTree::LevelNodes(uint32_t Level) {
  auto E = Walk(this, emLevel);
  E.Level = Level;
  return E;
}

TVellumNodeEnumeration TBaseVellumTree::NoInitNodes(bool ConsiderChildrenAbove) {
  auto E = Walk(this, emAllNoInit);
  E.ConsiderChildrenAbove = ConsiderChildrenAbove;
  return E;
}

TVellumNodeEnumeration TBaseVellumTree::InitializedNodes(bool ConsiderChildrenAbove) {
  auto E = Walk(this, emInitialized);
  E.ConsiderChildrenAbove = ConsiderChildrenAbove;
  return E;
}

TVellumNodeEnumeration TBaseVellumTree::LeafNodes() { return Walk(this, emLeaves); }

TVellumNodeEnumeration TBaseVellumTree::VisibleChildNodes(PVellumNode Node, bool IncludeFiltered) {
  auto E = Walk(this, emVisibleChildren);
  E.Start = Node;
  E.IncludeFiltered = IncludeFiltered;
  return E;
}

TVellumNodeEnumeration TBaseVellumTree::VisibleChildNoInitNodes(PVellumNode Node, bool IncludeFiltered) {
  auto E = Walk(this, emVisibleChildrenNoInit);
  E.Start = Node;
  E.IncludeFiltered = IncludeFiltered;
  return E;
}

// Here ConsiderChildrenAbove holds for the whole walk, first and following steps alike.
TVellumNodeEnumeration TBaseVellumTree::VisibleNoInitNodes(PVellumNode Node, bool ConsiderChildrenAbove,
                                                           bool IncludeFiltered) {
  auto E = Walk(this, emVisibleNoInit);
  E.Start = Node;
  E.ConsiderChildrenAbove = ConsiderChildrenAbove;
  E.IncludeFiltered = IncludeFiltered;
  return E;
}

}  // namespace Vellum
