// Recomputes from the links alone everything a tree keeps incrementally -
// counts, heights, the visible count, indexes, links, the hidden-children
// flags, the row indexes of the top level, the address-sorted selection and
// the columns' positions, offsets and the column indexes kept elsewhere -
// and says what differs.  Used after every step of the random runs and by
// the fuzz target, so it touches no node state and raises no event.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "vellum/core/vellum_tree.h"

namespace Vellum::Testing {

// Check walks the parent, child and sibling links once, recursively, and gathers the row count,
// the rows' heights and the selected nodes in members. The totals are then compared with the
// tree's counters and the gathered nodes with its selection array, so the walk has to come first.
// The visible walk, the top-level row indexes and the columns are tested separately against the
// tree's own answers. A mismatch becomes a line of text and checking mostly goes on, so one call
// can report several differences.
class TTreeInvariants {
 public:
  explicit TTreeInvariants(const TBaseVellumTree& Tree) : T(Tree) {}

  // Empty when every invariant holds.
  std::string Check() {
    // One object can check many steps: without this reset an old failure would be reported again
    // and the totals would add up across calls.
    Out.str("");
    PVellumNode Root = T.RootNode();
    Rows = 0;
    RowHeights = 0;
    Selected.clear();
    if (Root->Parent) Fail("root has a parent");
    // The root starts as shown but is never counted as a row, because Visit counts a node in its
    // parent's loop. Its children are rows only while it has vsExpanded.
    Visit(Root, true);
    if (Rows != T.VisibleCount()) Fail("VisibleCount " + std::to_string(T.VisibleCount()) + ", rows " + std::to_string(Rows));
    const uint64_t Range = RowHeights + T.BottomSpace();
    if (T.VerticalRange() != Range)
      Fail("vertical range " + std::to_string(T.VerticalRange()) + ", rows' heights " + std::to_string(Range));
    CheckVisibleWalk();
    CheckSelection();
    CheckRowIndexes(Root);
    CheckColumns();
    return Out.str();
  }

 private:
  void Fail(const std::string& Text) { Out << Text << "\n"; }

  // The position array is a permutation, every column knows its place, the
  // offsets are the visible widths before it, and no index kept elsewhere
  // names a column that does not exist.
  void CheckColumns() {
    const TVellumHeader& H = T.Header();
    const TVellumTreeColumns& C = H.Columns();
    const int32_t Count = C.Count();
    const std::vector<TColumnIndex>& Order = C.PositionToIndex();
    // The sizes are compared first because the loop below relies on them: Count entries, all in
    // range and none repeated, must name every column once, so no final look at Seen is needed.
    if (static_cast<int32_t>(Order.size()) != Count) {
      Fail("position array of " + std::to_string(Order.size()) + " for " + std::to_string(Count) + " columns");
      return;
    }
    std::vector<bool> Seen(static_cast<size_t>(Count), false);
    int64_t Left = 0;
    for (size_t P = 0; P < Order.size(); ++P) {
      const TColumnIndex I = Order[P];
      // The range is tested before Seen is indexed. A bad entry ends the check, since there is no
      // column to look up and the offsets after it would mean nothing.
      if (I < 0 || I >= Count || Seen[static_cast<size_t>(I)]) {
        Fail("position " + std::to_string(P) + " holds column " + std::to_string(I));
        return;
      }
      Seen[static_cast<size_t>(I)] = true;
      const TVellumTreeColumn& Column = C[I];
      if (Column.Index() != I) Fail("column " + std::to_string(I) + " has index " + std::to_string(Column.Index()));
      if (Column.Position() != P) Fail("column " + std::to_string(I) + " at position " + std::to_string(P) +
                                       " says " + std::to_string(Column.Position()));
      // Hidden columns are held to this as well and add nothing for the next one. With widths 50,
      // 30 (hidden) and 40 the expected offsets are 0, 50 and 50.
      if (Column.Left() != Left) Fail("column " + std::to_string(I) + " left " + std::to_string(Column.Left()) +
                                      ", widths before it " + std::to_string(Left));
      if (Column.Width() < 0) Fail("column " + std::to_string(I) + " width " + std::to_string(Column.Width()));
      if (Column.Visible()) Left += Column.Width();
    }
    // The kept indexes may be -1, with or without columns. The main column is held more strictly:
    // as soon as there are columns it must name one of them.
    auto InRange = [Count](TColumnIndex I) { return I >= -1 && I < Count; };
    const TColumnIndex Main = H.MainColumn;
    if (Count > 0 ? !(Main >= 0 && Main < Count) : Main != NoColumn) Fail("main column " + std::to_string(Main));
    const TColumnIndex Kept[] = {H.SortColumn,  H.AutoSizeIndex(), T.FocusedColumn(), C.HoverIndex(),
                                 C.DownIndex(), C.TrackIndex(),    C.ClickIndex(),    C.DragIndex()};
    for (TColumnIndex I : Kept)
      if (!InRange(I)) Fail("a kept column index " + std::to_string(I) + " of " + std::to_string(Count) + " columns");
  }

  std::string Name(PVellumNode Node) const {
    std::ostringstream S;
    S << "node " << static_cast<const void*>(Node) << " (level " << T.GetNodeLevel(Node) << ", index " << Node->Index
      << ")";
    return S.str();
  }

  // A filtered node loses only its own height here; Visit still adds the heights of its visible
  // children.
  uint32_t Own(PVellumNode Node) const { return T.IsEffectivelyFiltered(Node) ? 0 : Node->NodeHeight; }

  // Answers the subtree's node count; Shown says whether Node's children
  // would be rows if Node is expanded (Node itself shown).
  uint32_t Visit(PVellumNode Node, bool Shown) {
    const bool IsRoot = Node == T.RootNode();
    uint32_t Count = 1;
    uint64_t Height = IsRoot ? Node->NodeHeight : Own(Node);
    const bool Expanded = Node->States.Contains(vsExpanded);
    // One hidden or collapsed ancestor makes this false for the whole branch below it. Filtering
    // does not: the recursive call leaves it out, so children of a filtered node can still be
    // rows.
    const bool ChildrenShown = Shown && Expanded;
    uint32_t Index = 0, Children = 0;
    bool AnyEffectivelyVisible = false;
    PVellumNode Previous = nullptr;
    for (PVellumNode Child = Node->FirstChild; Child; Child = Child->NextSibling) {
      if (Child->Parent != Node) Fail(Name(Child) + ": parent link");
      if (Child->PrevSibling != Previous) Fail(Name(Child) + ": previous sibling link");
      if (Child->Index != Index) Fail(Name(Child) + ": index, expected " + std::to_string(Index));
      const bool ChildVisible = Child->States.Contains(vsVisible);
      if (ChildrenShown && ChildVisible && !T.IsEffectivelyFiltered(Child)) {
        ++Rows;
        RowHeights += Child->NodeHeight;
      }
      Count += Visit(Child, ChildrenShown && ChildVisible);
      // This adds the child's stored TotalHeight, which the recursive call has just compared, so
      // one wrong height is not reported again by each ancestor. Only Node's own expansion counts,
      // not Shown. An expanded node of 20 with two visible, collapsed children of 20 must hold 60,
      // or 40 when it is filtered itself.
      if (Expanded && ChildVisible) Height += Child->TotalHeight;
      if (T.IsEffectivelyVisible(Child)) AnyEffectivelyVisible = true;
      Previous = Child;
      ++Index;
      ++Children;
    }
    // Without children Previous is still null, so LastChild has to be null too.
    if (Node->LastChild != Previous) Fail(Name(Node) + ": last child link");
    if (Node->ChildCount != Children)
      Fail(Name(Node) + ": ChildCount " + std::to_string(Node->ChildCount) + ", children " + std::to_string(Children));
    if (Node->TotalCount != Count)
      Fail(Name(Node) + ": TotalCount " + std::to_string(Node->TotalCount) + ", counted " + std::to_string(Count));
    if (Node->TotalHeight != Height)
      Fail(Name(Node) + ": TotalHeight " + std::to_string(Node->TotalHeight) + ", computed " + std::to_string(Height));
    // The rule runs one way only: a node may have vsHasChildren while it has no child nodes.
    if (Children > 0 && !Node->States.Contains(vsHasChildren)) Fail(Name(Node) + ": children without vsHasChildren");
    // The flag must be the opposite of AnyEffectivelyVisible, so equal values are the failure.
    // While the tree has tsUpdateHiddenChildrenNeeded set, the flags may be out of date and are
    // not compared.
    if (!IsRoot && Children > 0 && !T.TreeStates().Contains(tsUpdateHiddenChildrenNeeded) &&
        Node->States.Contains(vsAllChildrenHidden) == AnyEffectivelyVisible)
      Fail(Name(Node) + ": vsAllChildrenHidden disagrees with the children");
    if (Node->States.Contains(vsSelected)) Selected.push_back(Node);
    return Count;
  }

  // What the visible walk shows must be what the counts say: as many rows,
  // with heights adding up to the scroll range.
  void CheckVisibleWalk() {
    auto& Tree = const_cast<TBaseVellumTree&>(T);
    uint32_t Walked = 0;
    uint64_t Heights = 0;
    for (PVellumNode Run = Tree.GetFirstVisibleNoInit(nullptr, false); Run; Run = Tree.GetNextVisibleNoInit(Run, false)) {
      ++Walked;
      Heights += Run->NodeHeight;
      // More rows than the tree has nodes means that the walk came back to one it had already
      // passed, so it is cut off here.
      if (Walked > T.TotalCount()) {
        Fail("the visible walk does not end");
        return;
      }
    }
    if (Walked != T.VisibleCount())
      Fail("the visible walk yields " + std::to_string(Walked) + " rows, VisibleCount is " +
           std::to_string(T.VisibleCount()));
    if (Heights + T.BottomSpace() != T.VerticalRange())
      Fail("the visible walk's rows are " + std::to_string(Heights) + " pixels high, the range is " +
           std::to_string(T.VerticalRange()));
  }

  void CheckSelection() {
    const std::vector<PVellumNode> Stored = T.SelectionSnapshot();
    // Addresses are compared as integers because C++ gives no fixed order to < on pointers to
    // unrelated objects.
    if (!std::is_sorted(Stored.begin(), Stored.end(), [](PVellumNode A, PVellumNode B) {
          return reinterpret_cast<uintptr_t>(A) < reinterpret_cast<uintptr_t>(B);
        }))
      Fail("selection array not sorted by address");
    // Visit collects in tree order, so the copy is sorted before the element by element
    // comparison. That comparison also catches a node stored twice.
    std::vector<PVellumNode> Expected = Selected;
    std::sort(Expected.begin(), Expected.end(), [](PVellumNode A, PVellumNode B) {
      return reinterpret_cast<uintptr_t>(A) < reinterpret_cast<uintptr_t>(B);
    });
    if (Stored != Expected)
      Fail("selection array holds " + std::to_string(Stored.size()) + " nodes, " + std::to_string(Expected.size()) +
           " have vsSelected");
    if (T.SelectedCount() != Expected.size())
      Fail("SelectedCount " + std::to_string(T.SelectedCount()) + ", selected " + std::to_string(Expected.size()));
  }

  void CheckRowIndexes(PVellumNode Root) {
    auto& Tree = const_cast<TBaseVellumTree&>(T);
    uint32_t Row = 0;
    for (PVellumNode Top = Root->FirstChild; Top; Top = Top->NextSibling) {
      // Only vsVisible decides here, so a filtered top-level node still uses up a number. Of three
      // nodes with the middle one hidden, the expected indexes are 0, 0 and 1.
      if (!Top->States.Contains(vsVisible)) {
        if (Tree.GetRootRowIndex(Top) != 0) Fail(Name(Top) + ": hidden top-level node has a row index");
        continue;
      }
      if (Tree.GetRootRowIndex(Top) != Row)
        Fail(Name(Top) + ": row index " + std::to_string(Tree.GetRootRowIndex(Top)) + ", expected " + std::to_string(Row));
      ++Row;
    }
  }

  const TBaseVellumTree& T;
  std::ostringstream Out;
  uint32_t Rows = 0;
  uint64_t RowHeights = 0;
  std::vector<PVellumNode> Selected;
};

}  // namespace Vellum::Testing
