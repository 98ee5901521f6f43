// Turns a stream of bytes into tree operations - adding, inserting,
// deleting, hiding, filtering, expanding, sorting, selecting, brackets,
// adding, deleting, moving and sizing columns, header clicks - on a
// tree whose owner answers initialisation and comparison from the nodes' user
// data.  The seeded random test and the fuzz target share it, so a fuzz
// finding replays as a test.  It uses nothing but the tree's public
// operations and never includes <ranges> (the fuzz build's library lacks it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "vellum/core/vellum_tree.h"

namespace Vellum::Testing {

// Step takes three bytes: the first selects the operation, the other two form one number from
// which the node and the parameters are derived. No other source of chance is used. The
// constructor installs handlers that answer from a key kept in each node's data, so nodes created
// by the tree itself also get flags, children and an order. A caller passes the remaining bytes to
// Step, advances by its answer, and calls Finish at the end.
class TRandomTreeOps {
 public:
  // A soft limit, tested before an operation and not during it: with 599 nodes SetRootNodeCount
  // may still add five and reach 604.
  static constexpr uint32_t MaxNodes = 600;

  explicit TRandomTreeOps(TBaseVellumTree& Tree) : T(Tree) {
    T.SetNodeDataSize(8);
    // The handlers capture this object, so it has to live as long as the tree can still call them.
    T.OnInitNode = [this](TBaseVellumTree*, PVellumNode, PVellumNode Node, TVellumNodeInitStates& States) {
      uint64_t Key = KeyOf(Node);
      // Zero means that no key has been given yet, which is why Counter is raised before use. A
      // node that already holds a key keeps it, so initialising it again gives the same flags.
      if (Key == 0) {
        Key = ++Counter;
        std::memcpy(T.GetNodeData(Node), &Key, sizeof Key);
      }
      // The divisors are primes, so the flags also occur together: key 77 is filtered and has
      // children, key 91 is expanded and has children.
      if (Key % 7 == 0) States.Include(ivsHasChildren);
      if (Key % 11 == 0) States.Include(ivsFiltered);
      if (Key % 13 == 0) States.Include(ivsExpanded);
      if (Key % 17 == 0) States.Include(ivsSelected);
    };
    T.OnInitChildren = [this](TBaseVellumTree*, PVellumNode Node, uint32_t& Count) {
      // Between none and three children, and none once the limit is reached, so that
      // initialisation cannot grow the tree without end. Key 28 announces children through the
      // flag above and then gets none, as 28 % 4 is 0.
      Count = T.TotalCount() < MaxNodes ? static_cast<uint32_t>(KeyOf(Node) % 4) : 0;
    };
    T.OnCompareNodes = [this](TBaseVellumTree*, PVellumNode A, PVellumNode B, TColumnIndex Column, int32_t& Result) {
      const uint64_t Mod = Column < 0 ? 5 : 3;
      // The small moduli make many nodes compare equal: keys 7 and 12 both leave 2 for modulus 5.
      // The remainders become signed before the subtraction, so 1 against 4 gives -3.
      Result = static_cast<int32_t>(KeyOf(A) % Mod) - static_cast<int32_t>(KeyOf(B) % Mod);
    };
  }

  uint64_t KeyOf(PVellumNode Node) {
    uint64_t Key = 0;
    if (void* Data = T.GetNodeData(Node)) std::memcpy(&Key, Data, sizeof Key);
    return Key;
  }

  // The Number-th node in tree order (nil for none), without touching any.
  PVellumNode Pick(uint32_t Number) {
    const uint32_t Total = T.TotalCount();
    if (Total == 0) return nullptr;
    // One value more than there are nodes leaves room for nil. With three nodes, 6 becomes 2 and
    // picks the third, while 7 becomes 3 and picks none.
    uint32_t Wanted = Number % (Total + 1);
    if (Wanted == Total) return nullptr;  // now and then the root
    PVellumNode Run = T.GetFirstNoInit();
    while (Wanted-- > 0 && Run) Run = T.GetNextNoInit(Run);
    return Run;
  }

  // Runs one operation from the bytes at Data; answers how many it used.
  size_t Step(const uint8_t* Data, size_t Size, std::string* Description = nullptr) {
    // A remainder too short for an operation is used up whole, so a loop over the bytes ends.
    // Description is left as it was.
    if (Size < 3) return Size;
    const uint8_t Op = Data[0] % 52;
    // Low byte first. Flag is the top bit of this same number, so bytes 5 and 0x80 give 32773 with
    // Flag set.
    const uint32_t Arg = static_cast<uint32_t>(Data[1]) | static_cast<uint32_t>(Data[2]) << 8;
    PVellumNode Node = Pick(Arg);
    const bool Flag = (Data[2] & 0x80) != 0;
    const bool Room = T.TotalCount() < MaxNodes;
    std::string What;
    switch (Op) {
      case 0:
      case 1:
        What = "AddChild";
        if (Room) T.AddChild(Node);
        break;
      case 2: {
        What = "InsertNode";
        static constexpr TVellumNodeAttachMode Modes[] = {amNoWhere, amInsertBefore, amInsertAfter, amAddChildFirst,
                                                          amAddChildLast};
        if (Room) T.InsertNode(Node, Modes[Arg % 5]);
        break;
      }
      case 3:
        What = "DeleteNode";
        T.DeleteNode(Node);
        break;
      case 4:
        What = "DeleteChildren";
        // Without a node this runs only when Arg is a multiple of 8, as Clear does, to keep large
        // deletions rare.
        if (Node || Arg % 8 == 0) T.DeleteChildren(Node, Flag);
        break;
      case 5:
      case 6:
        What = "ToggleNode";
        T.ToggleNode(Node);
        break;
      case 7:
        What = "SetIsFiltered";
        T.SetIsFiltered(Node, Flag);
        break;
      case 8:
        What = "SetVisible";
        T.SetVisible(Node, Flag);
        break;
      case 9:
        What = "SetNodeHeight";
        T.SetNodeHeight(Node, Arg % 60);
        break;
      case 10:
        What = "SetChildCount";
        // Without room the count becomes 0, so a full tree shrinks here instead of skipping the
        // operation.
        if (Node) T.SetChildCount(Node, Room ? Arg % 6 : 0);
        break;
      case 11:
        What = "BeginUpdate";
        // Brackets nest at most three deep, and EndUpdate runs only while one is open, so the
        // calls stay balanced.
        if (T.UpdateCount() < 3) T.BeginUpdate();
        break;
      case 12:
        What = "EndUpdate";
        if (T.UpdateCount() > 0) T.EndUpdate();
        break;
      case 13:
        What = "SetSelected";
        T.SetSelected(Node, Flag);
        break;
      case 14: {
        What = "ShowFilteredNodes";
        TVellumPaintOptions P = T.TreeOptions().PaintOptions();
        P.Set(toShowFilteredNodes, Flag);
        T.TreeOptions().SetPaintOptions(P);
        break;
      }
      case 15:
        What = "Sort";
        T.Sort(Node, Flag ? NoColumn : 0, Arg % 2 ? sdAscending : sdDescending, Arg % 3 == 0);
        break;
      case 16:
        What = Flag ? "FullExpand" : "FullCollapse";
        if (Flag) {
          // Expanding can create children on the way, so it starts only below half the limit.
          if (T.TotalCount() < MaxNodes / 2) T.FullExpand(Node);
        } else {
          T.FullCollapse(Node);
        }
        break;
      case 17:
        What = "Clear";
        if (Arg % 8 == 0) T.Clear();
        break;
      case 18:
        What = "SetRootNodeCount";
        // A multiple of 8 sets a small total, so 16 leaves one root node; any other value adds up
        // to five, so 9 adds three.
        if (Room) T.SetRootNodeCount(Arg % 8 == 0 ? Arg % 5 : T.RootNodeCount() + Arg % 6);
        break;
      case 19:
        What = "SetFocusedNode";
        T.SetFocusedNode(Node);
        break;
      case 20:
        What = "DeleteSelectedNodes";
        T.DeleteSelectedNodes();
        break;
      case 21: {
        What = "MultiSelect";
        TVellumSelectionOptions S = T.TreeOptions().SelectionOptions();
        S.Set(toMultiSelect, Flag);
        T.TreeOptions().SetSelectionOptions(S);
        break;
      }
      case 22:
        What = "SetDensity";
        T.SetDensity(static_cast<TVellumDensity>(Arg % 3));
        break;
      case 23: {
        What = "ChildrenAbove";
        TVellumPaintOptions P = T.TreeOptions().PaintOptions();
        P.Set(toChildrenAbove, Flag);
        T.TreeOptions().SetPaintOptions(P);
        break;
      }
      case 24:
        What = "Check";
        T.SetCheckType(Node, static_cast<TCheckType>(Arg % 4));
        // The next state is worked out from the type set just before, so the order of the two
        // calls matters.
        T.SetCheckState(Node, T.DetermineNextCheckState(T.GetCheckType(Node), T.GetCheckState(Node)));
        break;
      case 25:
        What = "ReinitNode";
        T.ReinitNode(Node, Flag);
        break;
      case 26:
        What = "SortTree";
        T.SortTree(Flag ? NoColumn : 0, Arg % 2 ? sdAscending : sdDescending, Arg % 3 == 0);
        break;
      case 27: {
        What = "AutoSort";
        TVellumAutoOptions A = T.TreeOptions().AutoOptions();
        A.Set(toAutoSort, Flag);
        T.TreeOptions().SetAutoOptions(A);
        break;
      }
      case 28:
        What = "VisibleWalk";
        for (PVellumNode Run : T.VisibleNodes(nullptr, Flag, Arg % 2 == 0)) (void)Run;
        break;
      case 29:
        What = "SetHasChildren";
        T.SetHasChildren(Node, Flag);
        break;
      case 30:
      case 31:
        What = "SetSelected";
        // Two operation numbers that always select, beside the one that follows Flag, so
        // selections build up more often than they are undone.
        T.SetSelected(Node, true);
        break;
      case 32: {
        What = "AddColumn";
        TVellumTreeColumns& C = T.Header().Columns();
        if (C.Count() < 8) {
          TVellumTreeColumn& Column = C.Add();
          Column.SetWidth(static_cast<int32_t>(Arg % 200));
          Column.SetFixed(Flag);
        }
        break;
      }
      case 33: {
        What = "DeleteColumn";
        TVellumTreeColumns& C = T.Header().Columns();
        if (C.Count() > 0) C.Delete(static_cast<TColumnIndex>(Arg % static_cast<uint32_t>(C.Count())));
        break;
      }
      case 34: {
        TVellumTreeColumns& C = T.Header().Columns();
        if (C.Count() == 0) break;
        TVellumTreeColumn& Column = C[static_cast<TColumnIndex>(Arg % static_cast<uint32_t>(C.Count()))];
        if (Flag) {
          What = "MoveColumn";
          // The result runs from 0 to 8, so with at most eight columns a place past the last one
          // is also asked for.
          Column.SetPosition((Arg >> 4) % 9);
        } else {
          What = "ColumnWidth";
          // Requested widths run from -20 to 279. The negative ones test that the column never
          // ends up with a width below zero, which the invariants demand.
          Column.SetWidth(static_cast<int32_t>((Arg >> 3) % 300) - 20);
          if (Arg % 5 == 0) Column.SetVisible(!Column.Visible());
        }
        break;
      }
      case 35: {
        TVellumHeader& H = T.Header();
        const auto Count = static_cast<uint32_t>(H.ColumnCount());
        // The two lowest bits choose the action and the bits above them the value, so the choice
        // does not restrict the value.
        switch (Arg % 4) {
          case 0:
            What = "SortColumn";
            H.SortColumn = static_cast<TColumnIndex>((Arg >> 2) % (Count + 2)) - 1;
            break;
          case 1:
            What = "MainColumn";
            H.MainColumn = static_cast<TColumnIndex>((Arg >> 2) % (Count + 1));
            break;
          case 2:
            What = "AutoSizeIndex";
            H.SetAutoSizeIndex(static_cast<TColumnIndex>((Arg >> 2) % (Count + 1)) - 1);
            H.Options.Set(hoAutoResize, Flag);
            break;
          default:
            What = "HeaderClick";
            H.Options.Include(hoVisible);
            H.Options.Set(hoHeaderClickAutoSort, Flag);
            // Press and release at the same point make a click. The header is made visible first
            // and stays so for later steps.
            H.MouseDown(mbLeft, {}, TPoint{static_cast<int32_t>((Arg >> 2) % 500), 5});
            H.MouseUp(mbLeft, {}, TPoint{static_cast<int32_t>((Arg >> 2) % 500), 5});
            break;
        }
        break;
      }
      case 36:
        What = "SelectNodes";
        // The second node comes from a different number, so the two usually differ: with 100
        // nodes, Arg 10 picks numbers 10 and 71. Either may be nil.
        T.SelectNodes(Node, Pick(Arg * 7 + 1), Flag);
        break;
      case 37:
        What = "ToggleSelection";
        T.ToggleSelection(Node, Pick(Arg * 3 + 2));
        break;
      case 38:
        What = "SelectAll";
        T.SelectAll(Flag);
        break;
      case 39:
        What = "ScrollIntoView";
        T.ScrollIntoView(Node, Flag, Arg % 2 == 0);
        break;
      case 40:
        What = "SetOffsetY";
        T.SetOffsetY(Flag ? -static_cast<int32_t>(Arg % 4096) : static_cast<int32_t>(Arg % 64));
        break;
      case 41:
        What = Flag ? "SetTopNode" : "SetBottomNode";
        if (Flag)
          T.SetTopNode(Node);
        else
          T.SetBottomNode(Node);
        break;
      case 42: {
        What = "AutoExpand";
        TVellumAutoOptions A = T.TreeOptions().AutoOptions();
        A.Set(toAutoExpand, Flag);
        T.TreeOptions().SetAutoOptions(A);
        break;
      }
      case 43:
        What = "SetFocusedNodeAndColumn";
        // The column is 0 to 2 whatever the header holds, so it may name one that does not exist.
        T.SetFocusedNodeAndColumn(Node, Flag ? NoColumn : static_cast<TColumnIndex>(Arg % 3));
        break;
      default:
        // Growth outweighs the many ways to delete, so the trees get big
        // enough to have depth, hidden branches and long sibling lists.
        What = "AddChild";
        // Odd numbers add below the node and deepen the tree, even ones add to its parent and
        // lengthen the sibling list.
        if (Room) T.AddChild(Op % 2 ? Node : (Node ? Node->Parent : nullptr));
        break;
    }
    if (Description) *Description = What;
    // Skipped operations use three bytes too, so what later bytes mean does not depend on the
    // state of the tree.
    return 3;
  }

  // Closes any bracket the bytes left open.
  void Finish() {
    while (T.UpdateCount() > 0) T.EndUpdate();
  }

 private:
  TBaseVellumTree& T;
  // The last key given out. It never goes back, so the key of a deleted node is not used again.
  uint64_t Counter = 0;
};

}  // namespace Vellum::Testing
