// The keyboard: navigation keys, the key commands, the space bar's check
// box, incremental search and focus changes.
//
// The space bar acts like a mouse press on a check box: the box shows its
// pressed form on key-down and the new state is applied on key-up, so any
// other key in between cancels the change.
//
// Incremental search walks from the node after the start node, except when
// the search text was extended or shortened: then the start node is tested
// first, because it may already match the longer text ("b" found
// "banana"; "a" must stay there instead of jumping on to "bar").  A new
// search and the repeated-letter step still start after it, so "b", "b"
// steps through the nodes beginning with "b".
//
// Home and End move the focused column only where Left and Right do (with
// toExtendedFocus and toGridExtensions); otherwise they move to the first or
// last row, so a list with columns can always reach both ends.
#include <algorithm>

#include "vellum/core/vellum_tree.h"

namespace Vellum {

namespace {

std::function<void(int32_t)>& HelpHook() {
  static std::function<void(int32_t)> Hook;
  return Hook;
}

// Removes the last code point of UTF-8 text.
void PopCodePoint(std::string& Text) {
  while (!Text.empty()) {
    const auto Byte = static_cast<unsigned char>(Text.back());
    Text.pop_back();
    if ((Byte & 0xC0) != 0x80) break;
  }
}

// Whether UTF-8 text is exactly one code point.
bool SingleCodePoint(const std::string& Text) {
  if (Text.empty()) return false;
  size_t Starts = 0;
  for (char C : Text)
    if ((static_cast<unsigned char>(C) & 0xC0) != 0x80) ++Starts;
  return Starts == 1;
}

}  // namespace

void TBaseVellumTree::SetApplicationHelpHook(std::function<void(int32_t)> Hook) { HelpHook() = std::move(Hook); }

// --- focus --------------------------------------------------------------------------------

void TBaseVellumTree::FocusIn() {
  if (!FFocusedNode) {
    if (PVellumNode First = GetFirstVisible(nullptr, true)) DoFocusNode(First, false);
  }
  EnsureNodeSelected();
  if (FSelectionCount > 0 || !FOptions->PaintOptions().Contains(toGhostedIfUnfocused)) Invalidate();
}

void TBaseVellumTree::FocusOut() {
  CancelHint();
  StopTimer(ExpandTimer);
  StopTimer(ScrollTimer);
  StopTimer(SearchTimer);
  ClearSearch();
  EndMousePending();
  if (FSelectionCount > 0 || !FOptions->PaintOptions().Contains(toGhostedIfUnfocused)) Invalidate();
  else if (FFocusedNode) InvalidateNode(FFocusedNode);
}

void TBaseVellumTree::ClearSearch() {
  FSearchBuffer.clear();
  FRemembered.LastSearchHit = nullptr;
  DoStateChange({}, {tsIncrementalSearching, tsIncrementalSearchPending});
}

// --- key down ---------------------------------------------------------------------------------

bool TBaseVellumTree::KeyDown(uint16_t Key, TShiftState Shift) {
  uint16_t Code = Key;
  if (!DoKeyAction(Code, Shift)) return true;
  if (TreeStates().Contains(tsKeyCheckPending) && Code != VK_SPACE) EndKeyCheck(false);
  if (Code == VK_TAB && !FWantTabs) return false;

  switch (Code) {
    case VK_BACK:
    case VK_TAB:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      if (FVisibleCount > 0) {
        NavigateKey(Code, Shift);
        return true;
      }
      break;
    default:
      break;
  }

  const bool Ctrl = Shift.Contains(ssCtrl);
  const bool Searching = TreeStates().Contains(tsIncrementalSearching);
  const TVellumMiscOptions Misc = FOptions->MiscOptions();
  switch (Code) {
    case VK_ESCAPE:
      if (TreeStates().Intersects({tsDrawSelPending, tsDrawSelecting})) {
        DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
        Invalidate();
        return true;
      }
      return false;
    case VK_SPACE: {
      PVellumNode Node = FFocusedNode;
      if (Misc.Contains(toCheckSupport) && Node && Node->CheckType != ctNone &&
          !Node->States.Contains(vsDisabled) && !TreeStates().Intersects({tsKeyCheckPending, tsMouseCheckPending})) {
        TCheckState NewState = DetermineNextCheckState(Node->CheckType, Node->CheckState);
        if (DoChecking(Node, NewState)) {
          DoStateChange({tsKeyCheckPending});
          FRemembered.Check = Node;
          FPendingCheckState = NewState;
          switch (Node->CheckState) {
            case csUncheckedNormal:
              Node->CheckState = csUncheckedPressed;
              break;
            case csCheckedNormal:
              Node->CheckState = csCheckedPressed;
              break;
            case csMixedNormal:
              Node->CheckState = csMixedPressed;
              break;
            default:
              break;
          }
          InvalidateNode(Node);
        }
        return true;
      }
      break;
    }
    case VK_A:
      if (Ctrl && !Shift.Contains(ssAlt)) {
        SelectAll(true);
        return true;
      }
      break;
    case VK_APPS:
      // The mark that keeps a right release from opening a second menu
      // belongs to a mouse gesture; a key's menu starts without it and
      // leaves none behind for the next right click.
      DoStateChange({}, {tsPopupMenuShown});
      ContextMenu({-1, -1});
      DoStateChange({}, {tsPopupMenuShown});
      return true;
    case VK_MULTIPLY:
    case VK_ADD:
    case VK_SUBTRACT:
    case VK_DIVIDE:
      if (Searching) {
        DoStateChange({tsIncrementalSearchPending});
        return true;
      }
      {
        const bool Reverse = Misc.Contains(toReverseFullExpandHotKey);
        // The whole-tree combination: Ctrl+Shift, or Ctrl alone when reversed.
        const bool WholeTree = Ctrl && (Shift.Contains(ssShift) != Reverse);
        PVellumNode Node = FFocusedNode;
        if (Code == VK_MULTIPLY) {
          if (Node) FullExpand(Node);
        } else if (Code == VK_DIVIDE) {
          if (Node) FullCollapse(Node);
        } else if (Code == VK_ADD) {
          if (WholeTree) FullExpand(nullptr);
          else if (Ctrl) FHeader.AutoFitColumns();
          else if (Node && !Node->States.Contains(vsExpanded) && Node->States.Contains(vsHasChildren))
            ToggleNode(Node);
        } else {
          if (WholeTree) FullCollapse(nullptr);
          else if (Ctrl) FHeader.RestoreColumns();
          else if (Node && Node->States.Contains(vsExpanded)) ToggleNode(Node);
        }
      }
      return true;
    case VK_F1: {
      int32_t Context = DoGetHelpContext(FFocusedNode, FFocusedColumn);
      if (Context == 0) Context = FHelpContext;
      if (Context != 0 && HelpHook()) HelpHook()(Context);
      return Context != 0;
    }
    default:
      break;
  }
  // A character key: its text follows and is searched.  Ctrl or Alt alone
  // make a command, both together an AltGr character.
  if (Code >= 32 && FIncrementalSearch != isNone && Shift.Contains(ssCtrl) == Shift.Contains(ssAlt)) {
    DoStateChange({tsIncrementalSearchPending});
    return true;
  }
  return false;
}

void TBaseVellumTree::NavigateKey(uint16_t Key, TShiftState Shift) {
  const TVellumSelectionOptions Selection = FOptions->SelectionOptions();
  const TVellumMiscOptions Misc = FOptions->MiscOptions();
  const bool MultiSelect = Selection.Contains(toMultiSelect);
  const bool Ctrl = Shift.Contains(ssCtrl);
  const bool ShiftKey = Shift.Contains(ssShift);
  const bool Modifier = Ctrl || ShiftKey;
  const bool GridColumns = Selection.Contains(toExtendedFocus) && Misc.Contains(toGridExtensions) &&
                           FHeader.ColumnCount() > 0;
  const bool RangeSelection = ShiftKey && MultiSelect;
  bool ClearNeeded = !((Modifier && (!Misc.Contains(toGridExtensions) || ShiftKey) && MultiSelect) ||
                       Key == VK_BACK || Key == VK_TAB);
  const TVellumTreeColumns& Columns = FHeader.Columns();

  PVellumNode Start = FFocusedNode;
  if (!Start && Modifier) Start = GetFirstVisible(nullptr, true);
  if (!FRangeAnchor) {
    FRangeAnchor = GetFirstSelected();
    if (!FRangeAnchor) FRangeAnchor = GetFirst();
  }
  const PVellumNode OldFocus = FFocusedNode;
  PVellumNode NewFocus = Start;
  TColumnIndex NewColumn = FFocusedColumn;
  bool Scrolled = false;
  bool ColumnPaged = false;

  auto ScrollBy = [this, &Scrolled](int64_t DX, int64_t DY) {
    auto C = [](int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); };
    DoSetOffsetXY({C(FOffsetX + DX), C(FOffsetY + DY)});
    Scrolled = true;
  };
  auto Step = [this](PVellumNode From, bool Forward) -> PVellumNode {
    if (!From) return Forward ? GetFirstVisible(nullptr, true) : GetLastVisible(nullptr, true);
    PVellumNode Next = Forward ? GetNextVisible(From, true) : GetPreviousVisible(From, true);
    return Next ? Next : From;
  };

  switch (Key) {
    case VK_BACK:
      if (TreeStates().Contains(tsIncrementalSearching)) {
        DoStateChange({tsIncrementalSearchPending});
        return;
      }
      if (NewFocus && NewFocus->Parent && !IsRoot(NewFocus->Parent)) NewFocus = NewFocus->Parent;
      break;
    case VK_TAB:
      if (Selection.Contains(toExtendedFocus) && Columns.Count() > 0 && NewFocus) {
        TColumnIndex Next = ShiftKey ? Columns.GetPreviousVisibleColumn(NewColumn, true)
                                     : Columns.GetNextVisibleColumn(NewColumn, true);
        if (Next < 0) {
          // The row ends: continue on the next (previous) row.
          PVellumNode Row = ShiftKey ? GetPreviousVisible(NewFocus, true) : GetNextVisible(NewFocus, true);
          if (Row) {
            NewFocus = Row;
            Next = ShiftKey ? Columns.GetLastVisibleColumn(true) : Columns.GetFirstVisibleColumn(true);
          }
        }
        if (Next >= 0) NewColumn = Next;
      }
      break;
    case VK_PRIOR:
    case VK_NEXT: {
      const bool Forward = Key == VK_NEXT;
      if (Ctrl && ShiftKey) {
        ScrollBy(Forward ? -ClientWidth() : ClientWidth(), 0);
      } else if (ShiftKey && Shift.Contains(ssAlt) && Columns.Count() > 0) {
        // A page of columns: the focus walks as many columns as fit beside
        // each other in the client area, and stays on its side of the
        // fixed columns.
        TColumnIndex Run = Columns.IsValidColumn(NewColumn) ? NewColumn : FHeader.GetMainColumn();
        if (!Columns.IsValidColumn(Run)) break;
        const bool Fixed = Columns[Run].Fixed();
        const int64_t Room = std::max<int64_t>(
            0, static_cast<int64_t>(ClientWidth()) - (Fixed ? 0 : Columns.GetVisibleFixedWidth()));
        int64_t Passed = 0;
        for (;;) {
          const TColumnIndex Next =
              Forward ? Columns.GetNextVisibleColumn(Run, true) : Columns.GetPreviousVisibleColumn(Run, true);
          if (Next < 0 || Columns[Next].Fixed() != Fixed) break;
          Passed += Columns[Next].Width();
          if (Passed > Room) break;
          Run = Next;
        }
        ColumnPaged = true;
        NewColumn = Run;
      } else if (Ctrl) {
        ScrollBy(0, Forward ? -RowAreaHeight() : RowAreaHeight());
      } else {
        // As many rows as the area shows, at least one.
        if (!NewFocus) {
          NewFocus = Step(nullptr, true);
          break;
        }
        const int64_t Room = RowAreaHeight();
        int64_t Passed = 0;
        PVellumNode Run = NewFocus;
        for (;;) {
          PVellumNode Next = Forward ? GetNextVisible(Run, true) : GetPreviousVisible(Run, true);
          if (!Next) break;
          Passed += Next->NodeHeight;
          if (Run != NewFocus && Passed > Room) break;
          Run = Next;
        }
        NewFocus = Run;
      }
      break;
    }
    case VK_HOME:
    case VK_END: {
      const bool Home = Key == VK_HOME;
      if (Ctrl) {
        ScrollBy(-FOffsetX, Home ? -FOffsetY : -static_cast<int64_t>(RangeY()) - FOffsetY);
      } else if (GridColumns) {
        const TColumnIndex C = Home ? Columns.GetFirstVisibleColumn(true) : Columns.GetLastVisibleColumn(true);
        if (C >= 0) NewColumn = C;
      } else {
        NewFocus = Home ? GetFirstVisible(nullptr, true) : GetLastVisible(nullptr, true);
      }
      break;
    }
    case VK_LEFT:
    case VK_RIGHT: {
      const bool Right = Key == VK_RIGHT;
      if (Ctrl) {
        const int32_t Width = Columns.Count() > 0 ? Columns.AverageVisibleWidth() : static_cast<int32_t>(FIndent);
        ScrollBy(Right ? -Width : Width, 0);
        break;
      }
      if (GridColumns) {
        const TColumnIndex C = Right ? Columns.GetNextVisibleColumn(NewColumn, true)
                                     : Columns.GetPreviousVisibleColumn(NewColumn, true);
        if (C >= 0) {
          NewColumn = C;
          break;
        }
      }
      if (!NewFocus) {
        NewFocus = GetFirstVisible(nullptr, true);
        break;
      }
      const bool HasChildren = NewFocus->States.Contains(vsHasChildren);
      const bool Expanded = NewFocus->States.Contains(vsExpanded);
      if (!Right) {
        if (HasChildren && Expanded && !Modifier) ToggleNode(NewFocus);
        else if (NewFocus->Parent && !IsRoot(NewFocus->Parent) && IsShownRow(NewFocus->Parent, false))
          NewFocus = NewFocus->Parent;
      } else {
        if (HasChildren && !Expanded && !Modifier) ToggleNode(NewFocus);
        else if (PVellumNode Child = GetFirstVisibleChild(NewFocus)) NewFocus = Child;
      }
      break;
    }
    case VK_UP:
    case VK_DOWN:
      if (Ctrl && !ShiftKey) {
        ScrollBy(0, Key == VK_DOWN ? -static_cast<int64_t>(FDefaultNodeHeight) : FDefaultNodeHeight);
        break;
      }
      NewFocus = NewFocus ? Step(NewFocus, Key == VK_DOWN) : Step(nullptr, Key == VK_DOWN);
      break;
    default:
      break;
  }

  if (Scrolled) return;  // scrolling keys leave focus and selection alone
  if (NewFocus != OldFocus || NewColumn != FFocusedColumn) SetFocusedNodeAndColumn(NewFocus, NewColumn);
  // A page of columns moves within the focused row: the selection stays.
  if (ColumnPaged) return;
  const bool FocusMoved = FFocusedNode != OldFocus;
  bool Cleared = false;
  if (ClearNeeded && !(FSelectionCount == 1 && !FocusMoved && GetSelected(FFocusedNode))) {
    if (FSelectionCount > 0) {
      const PVellumNode Anchor = FRangeAnchor;
      ClearSelection();
      FRangeAnchor = Anchor;
    }
    Cleared = true;
  }
  if (!Modifier && FFocusedNode) {
    FRangeAnchor = FFocusedNode;
    FLastSelectionLevel = static_cast<int32_t>(GetNodeLevel(FFocusedNode));
  }
  if (RangeSelection && FFocusedNode && FRangeAnchor) {
    SelectNodes(FRangeAnchor, FFocusedNode, false);
  } else if ((FocusMoved || Cleared) && FFocusedNode && !GetSelected(FFocusedNode) &&
             !(Ctrl && MultiSelect)) {
    AddToSelection(FFocusedNode);
  }
  if (FSelectionCount > 1 || (RangeSelection && (Key == VK_PRIOR || Key == VK_NEXT || Key == VK_HOME ||
                                                 Key == VK_END)))
    Invalidate();
}

void TBaseVellumTree::KeyUp(uint16_t Key, TShiftState Shift) {
  (void)Shift;
  if (Key == VK_SPACE && TreeStates().Contains(tsKeyCheckPending)) EndKeyCheck(true);
}

void TBaseVellumTree::EndKeyCheck(bool Apply) {
  PVellumNode Node = FRemembered.Check;
  DoStateChange({}, {tsKeyCheckPending});
  FRemembered.Check = nullptr;
  if (!Node) return;
  switch (Node->CheckState) {
    case csUncheckedPressed:
      Node->CheckState = csUncheckedNormal;
      break;
    case csCheckedPressed:
      Node->CheckState = csCheckedNormal;
      break;
    case csMixedPressed:
      Node->CheckState = csMixedNormal;
      break;
    default:
      break;
  }
  // The focus may have moved away meanwhile (a mouse click): then nothing.
  if (Apply && Node == FFocusedNode) DoCheckClick(Node, FPendingCheckState);
  InvalidateNode(Node);
}

void TBaseVellumTree::CharInput(const std::string& Text) {
  if (Text.empty() || !TreeStates().Contains(tsIncrementalSearchPending)) return;
  DoStateChange({}, {tsIncrementalSearchPending});
  HandleIncrementalSearch(Text);
}

// --- incremental search --------------------------------------------------------------------

void TBaseVellumTree::HandleIncrementalSearch(const std::string& Char) {
  if (FIncrementalSearch == isNone || Char.empty()) return;
  StopTimer(SearchTimer);
  const bool Back = Char == "\b";
  if (Back && FSearchBuffer.empty()) return;
  DoStateChange({tsIncrementalSearching});

  PVellumNode StartNode = nullptr;
  switch (FSearchStart) {
    case ssAlwaysStartOver:
      break;
    case ssLastHit:
      StartNode = FRemembered.LastSearchHit;
      break;
    case ssFocusedNode:
      StartNode = FFocusedNode;
      break;
  }
  if (StartNode) {
    if (FIncrementalSearch == isInitializedOnly && !StartNode->States.Contains(vsInitialized)) StartNode = nullptr;
    else if (FIncrementalSearch == isVisibleOnly && !IsShownRow(StartNode, false)) StartNode = nullptr;
  }
  const bool Forward = (FSearchDirection == sdForward) != Back;
  auto Matches = [this](PVellumNode Node, const std::string& Text) { return DoIncrementalSearch(Node, Text) == 0; };

  const std::string OldText = FSearchBuffer;
  std::string NewText = OldText;
  if (Back) {
    PopCodePoint(NewText);
  } else if (SingleCodePoint(OldText) && OldText == Char && !(StartNode && Matches(StartNode, OldText + Char))) {
    // The same letter again steps to the next node that starts with it.
  } else {
    NewText += Char;
  }

  auto Next = [this, Forward](PVellumNode Node) -> PVellumNode {
    switch (FIncrementalSearch) {
      case isVisibleOnly:
        if (!Node) return Forward ? GetFirstVisible(nullptr, true) : GetLastVisible(nullptr, true);
        return Forward ? GetNextVisible(Node, true) : GetPreviousVisible(Node, true);
      case isInitializedOnly:
        do {
          Node = Node ? (Forward ? GetNextNoInit(Node) : GetPreviousNoInit(Node))
                      : (Forward ? GetFirstNoInit() : GetLastNoInit());
        } while (Node && !Node->States.Contains(vsInitialized));
        return Node;
      default:
        if (!Node) return Forward ? GetFirst() : GetLast();
        return Forward ? GetNext(Node) : GetPrevious(Node);
    }
  };

  PVellumNode Found = nullptr;
  const bool Changed = !OldText.empty() && NewText != OldText;
  if (Changed && StartNode && !NewText.empty() && Matches(StartNode, NewText)) Found = StartNode;
  if (!Found && !NewText.empty()) {
    PVellumNode Run = Next(StartNode);
    bool Wrapped = false;
    while (Run != StartNode) {
      if (!Run) {
        // Around the end once; without a start node the walk began there.
        if (Wrapped || !StartNode) break;
        Wrapped = true;
        Run = Next(nullptr);
        continue;
      }
      if (Matches(Run, NewText)) {
        Found = Run;
        break;
      }
      Run = Next(Run);
    }
  }

  if (Found) {
    ClearSelection();
    FSearchBuffer = NewText;
    FRemembered.LastSearchHit = Found;
    SetFocusedNode(Found);
    AddToSelection(Found);
    FRangeAnchor = Found;
  } else if (NewText.empty()) {
    FSearchBuffer.clear();
  } else if (!(StartNode && Matches(StartNode, NewText))) {
    if (HandleAllocated()) FHost->Beep();
  }
  if (HandleAllocated()) FHost->StartTimer(SearchTimer, FSearchTimeout);
}

}  // namespace Vellum
