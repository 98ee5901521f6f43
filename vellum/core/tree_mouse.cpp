// The mouse: hit testing, presses, releases, double clicks and moves, hot
// tracking, the rubber band, edge scrolling and the context menu.
//
// A gesture spans several events (a check box pressed and released, a row
// height dragged, a rubber band drawn), so the tree remembers its node
// between them.  Those references live in the remembered-node record and
// are dropped when their node is freed; EndGesturesOn then ends the gesture
// without effect, so a release never acts on a node that is gone.
//
// Points arrive in client coordinates: the header's strip at the top of the
// client area, rows below it, both shifted by the scroll offsets except in
// the fixed columns.  The hit test lays a row out exactly as the painter
// and GetDisplayRect do (margin, indentation, check box, state image,
// normal image, text), so what the mouse hits is what the user sees.
#include <algorithm>
#include <cstdlib>

#include "vellum/core/vellum_drag_manager.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum {

namespace {

// Maps a button to the state that marks it as held. MouseDown sets that state and MouseUp removes
// it through the same mapping, so the two cannot disagree. The left button leaves the switch by
// break and shares the final return, which also serves a value outside the enumeration.
TVellumTreeState ButtonState(TMouseButton Button) {
  switch (Button) {
    case mbRight:
      return tsRightButtonDown;
    case mbMiddle:
      return tsMiddleButtonDown;
    case mbLeft:
      break;
  }
  return tsLeftButtonDown;
}

// The double click counterpart of ButtonState. MouseDblClick sets this state before its handlers
// run and takes it off again at its end, so it spans just that one call, while the button state
// set beside it stays until the release.
TVellumTreeState DblClickState(TMouseButton Button) {
  switch (Button) {
    case mbRight:
      return tsRightDblClick;
    case mbMiddle:
      return tsMiddleDblClick;
    case mbLeft:
      break;
  }
  return tsLeftDblClick;
}

// Undoes PressedState. A state without a pressed form comes back unchanged, so the release and
// cancel paths can apply it without first testing whether the node still shows a pressed box.
TCheckState UnpressedState(TCheckState State) {
  switch (State) {
    case csUncheckedPressed:
      return csUncheckedNormal;
    case csCheckedPressed:
      return csCheckedNormal;
    case csMixedPressed:
      return csMixedNormal;
    default:
      return State;
  }
}

// Gives the look of a box held down while keeping its value readable: csCheckedNormal becomes
// csCheckedPressed and UnpressedState can bring it back. States other than the three normal ones
// pass through unchanged.
TCheckState PressedState(TCheckState State) {
  switch (State) {
    case csUncheckedNormal:
      return csUncheckedPressed;
    case csCheckedNormal:
      return csCheckedPressed;
    case csMixedNormal:
      return csMixedPressed;
    default:
      return State;
  }
}

// The states EndMousePending drops in one step. Button-down states are not among them, since a
// button can still be held when a gesture is cancelled. A new state that lets a press wait for a
// move or a release belongs here too, or it would survive a cancel.
constexpr TVellumTreeStates MousePendingStates{tsMouseCheckPending,      tsDrawSelPending,  tsDrawSelecting,
                                               tsNodeHeightTrackPending, tsNodeHeightTracking, tsClearPending,
                                               tsToggleFocusedSelection, tsDragPending,     tsScrollPending,
                                               tsScrolling};

}  // namespace

// --- hit testing ------------------------------------------------------------------

void TBaseVellumTree::GetHitTestInfoAt(int32_t X, int32_t Y, bool Relative, THitInfo& HitInfo) {
  // Several paths below return early and fill in just what they have found, so the record is reset
  // before anything else; otherwise results of an earlier test could remain in it.
  HitInfo = {};
  // With Relative the point is a client point and the header strip is taken off. Without it the
  // point is already in tree coordinates, where row 0 starts at y 0, so there is no strip to
  // subtract.
  const int32_t Header = Relative ? HeaderStripHeight() : 0;
  // Measured once: without columns it measures every row on screen.
  const int32_t Content = ContentWidth();
  // The limits are the larger of the client area and the content, in 64 bits because a large
  // vertical range plus the header could overflow 32. With a client width of 300 and content of
  // 500, x = 400 does not count as to the right.
  const int64_t RightEdge = std::max<int64_t>(ClientWidth(), std::max(0, Content));
  const int64_t BottomEdge = std::max<int64_t>(ClientHeight(), static_cast<int64_t>(RangeY()) + Header);
  // The two axes are tested separately, so a point beyond a corner gets two positions, for example
  // hiToLeft and hiAbove. A client point within the header strip counts as above the rows.
  if (X < 0) HitInfo.HitPositions.Include(hiToLeft);
  else if (X > RightEdge) HitInfo.HitPositions.Include(hiToRight);
  if (Y < Header) HitInfo.HitPositions.Include(hiAbove);
  else if (Y > BottomEdge) HitInfo.HitPositions.Include(hiBelow);
  if (!HitInfo.HitPositions.Empty()) return;

  // Client x (columns are laid out in client coordinates) and the row.
  const TVellumTreeColumns& Columns = FHeader.Columns();
  const int32_t FixedWidth = Columns.GetVisibleFixedWidth();
  int64_t ClientX = X;
  // Turns a tree x into a client x. Scroll offsets are zero or negative, so with FOffsetX = -50
  // and fixed columns 100 wide, x = 200 becomes 150, while x = 80 lies in the fixed area and stays
  // as it is.
  if (!Relative && X >= FixedWidth) ClientX = static_cast<int64_t>(X) + FOffsetX;
  // The opposite conversion for y: from the client to the rows. With y = 120, a header of 20 and
  // FOffsetY = -300 the point lies at 120 - 20 + 300 = 400.
  const int64_t ContentY = Relative ? static_cast<int64_t>(Y) - Header - FOffsetY : Y;
  int32_t RowTop = 0;
  // The clamp keeps the value within what GetNodeAt accepts, but it also turns a negative y into
  // 0, which would find the first row. That is why ContentY is tested again after the lookup.
  // RowTop receives the row's top edge in tree coordinates.
  PVellumNode Node = GetNodeAt(0, static_cast<int32_t>(std::clamp<int64_t>(ContentY, 0, INT32_MAX)), false, RowTop);
  if (!Node || ContentY < 0) {
    HitInfo.HitPositions.Include(hiNowhere);
    return;
  }
  // The layout below reads the row's states, check type and height, so a row that has not been
  // initialized yet is initialized before any of them is used.
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  HitInfo.HitNode = Node;

  const bool HasColumns = Columns.Count() > 0;
  // Without columns the row is a single cell that begins at the scroll offset and is at least as
  // wide as the client area, so a click to the right of a short text still lands on the row.
  int64_t Left = FOffsetX, Right = static_cast<int64_t>(FOffsetX) + std::max(ClientWidth(), Content);
  TColumnIndex Column = NoColumn;
  if (HasColumns) {
    // ClientX is a client point: the lookup takes the scroll offset off
    // (outside the fixed area) itself.
    Column = Columns.ColumnFromPosition({static_cast<int32_t>(std::clamp<int64_t>(ClientX, INT32_MIN, INT32_MAX)), 0},
                                        true);
    // Beside the columns the node stays in the result although the position is hiNowhere. Callers
    // that go by HitNode alone must therefore look at hiNowhere as well, as HandleHotTrack does
    // for full rows.
    if (Column < 0) {
      HitInfo.HitColumn = InvalidColumn;
      HitInfo.HitPositions.Include(hiNowhere);
      return;
    }
    // A click on an empty cell that a cell before it is painted over
    // belongs to that cell.
    int32_t L = 0, R = 0;
    Column = GetPaintedCell(Node, Column, L, R);
    Left = L;
    Right = R;
  }
  HitInfo.HitColumn = Column;
  HitInfo.HitPositions.Include(hiOnItem);
  // Right to left, a cell's content runs from its right edge (margin,
  // indentation, check box, images, text): the point is mirrored within
  // the cell and tested as if the row read left to right.
  if (UseRightToLeftAlignment()) ClientX = Left + Right - 1 - ClientX;

  const int64_t InRowY = ContentY - RowTop;
  // The splitter positions are added to whatever the rest of the test finds, they do not end it.
  // In a row 18 high, offsets 0 and 1 are the upper edge and 15 to 17 the lower one. The upper
  // edge is tested first and wins in rows too low for both.
  if (FOptions->MiscOptions().Contains(toNodeHeightResize)) {
    if (InRowY <= 1) HitInfo.HitPositions.Include(hiUpperSplitter);
    else if (InRowY >= static_cast<int64_t>(Node->NodeHeight) - 3) HitInfo.HitPositions.Include(hiLowerSplitter);
  }

  const TVellumPaintOptions Paint = FOptions->PaintOptions();
  // Indentation, button and check box exist in the main column alone. A tree without columns
  // treats its single cell as the main one.
  const bool MainColumn = !HasColumns || Column == FHeader.MainColumn;
  int64_t Pos = Left + FMargin;
  if (MainColumn) {
    // The number of indentation steps before the content. A node on level 2 with toShowRoot has 3;
    // with a margin of 4 and an indent of 18 its content then starts 4 + 3 * 18 = 58 pixels into
    // the cell. toFixedIndent gives each row one step whatever its level.
    const int32_t Levels =
        Paint.Contains(toFixedIndent) ? 1 : static_cast<int32_t>(GetNodeLevel(Node)) + (Paint.Contains(toShowRoot) ? 1 : 0);
    const int64_t IndentEnd = Pos + static_cast<int64_t>(Levels) * FIndent;
    if (ClientX < IndentEnd) {
      const bool ShowButton =
          Paint.Contains(toShowButtons) && Node->States.Contains(vsHasChildren) && Levels > 0 &&
          !(Node->States.Contains(vsAllChildrenHidden) && FOptions->AutoOptions().Contains(toAutoHideButtons));
      // The button's zone is the last step of the indentation, not just the drawn button, which
      // makes it easier to hit. With the numbers above it runs from 36 up to 58, and anything left
      // of it is plain indentation.
      const int64_t LastLevel = Left + static_cast<int64_t>(Levels - 1) * FIndent;
      if (ShowButton && ClientX >= LastLevel) {
        HitInfo.HitPositions.Include(hiOnItemButton);
        // The drawn square is reported in addition to the wide zone. Toggling is content with
        // hiOnItemButton, while the hot look of the button depends on hiOnItemButtonExact.
        const int64_t ButtonX = Left + ExpandButtonLeft(Levels);
        const int64_t ButtonY = ExpandButtonTop(RowGlyphAnchor(Node));
        if (ClientX >= ButtonX && ClientX < ButtonX + FButtonSize && InRowY >= ButtonY &&
            InRowY < ButtonY + FButtonSize)
          HitInfo.HitPositions.Include(hiOnItemButtonExact);
      } else {
        HitInfo.HitPositions.Include(hiOnItemIndent);
      }
      return;
    }
    Pos = IndentEnd;
    // From here on each part of the cell works alike: End is its right edge including a gap of 2
    // pixels, a point before End belongs to the part, and otherwise Pos moves on to End. The order
    // of these blocks is the order of the parts on screen, so it must not change by itself.
    if (FOptions->MiscOptions().Contains(toCheckSupport) && Node->CheckType != ctNone) {
      const int64_t End = Pos + CheckImageWidth() + 2;
      if (ClientX < End) {
        HitInfo.HitPositions.Include(hiOnItemCheckbox);
        return;
      }
      Pos = End;
    }
  }
  if (NodeHasImage(Node, Column, true)) {
    // Without a known width for state images a scaled 16 pixels are reserved. NodeContentExtent
    // uses the same fallback, and the two have to stay equal for clicks and the rubber band to
    // agree.
    const int64_t End = Pos + (FStateImagesWidth > 0 ? FStateImagesWidth : Scaled(16)) + 2;
    if (ClientX < End) {
      HitInfo.HitPositions.Include(hiOnStateIcon);
      return;
    }
    Pos = End;
  }
  if (NodeHasImage(Node, Column, false)) {
    const int64_t End = Pos + NodeImageWidth() + 2;
    if (ClientX < End) {
      HitInfo.HitPositions.Include(hiOnNormalIcon);
      return;
    }
    Pos = End;
  }
  // Places the text in the space left after the images. With Pos = 60, Right = 200 and a text 40
  // wide, the label covers 60 to 100 left aligned, 110 to 150 centred and 160 to 200 right
  // aligned. Text wider than the space starts at Pos in all three cases, so it does not reach back
  // over the images.
  const int64_t TextWidth = DoGetNodeWidth(Node, Column);
  const TAlignment Align = HasColumns ? Columns[Column].Alignment() : FAlignment;
  int64_t TextLeft = Pos, TextRight = Pos + TextWidth;
  if (Align == taRightJustify) {
    TextLeft = std::max(Pos, Right - TextWidth);
    TextRight = Right;
  } else if (Align == taCenter) {
    TextLeft = Pos + std::max<int64_t>(0, (Right - Pos - TextWidth) / 2);
    TextRight = TextLeft + TextWidth;
  }
  // The empty space on either side of the text is reported separately from the label, because a
  // press there selects the node only under options such as full-row selection, and may start a
  // rubber band instead.
  if (ClientX < TextLeft) HitInfo.HitPositions.Include(hiOnItemLeft);
  else if (ClientX < TextRight) HitInfo.HitPositions.Include(hiOnItemLabel);
  else HitInfo.HitPositions.Include(hiOnItemRight);
}

// --- entry points from the widget ----------------------------------------------------

void TBaseVellumTree::MouseDown(TMouseButton Button, TShiftState Shift, TPoint P) {
  // The header is asked first, and a press it takes does not reach the rows. The capture keeps
  // moves and the release coming to this window while the pointer is outside it, as happens when a
  // column is dragged wider.
  if (FHeader.MouseDown(Button, Shift, P)) {
    if (HandleAllocated()) FHost->SetMouseCapture(true);
    return;
  }
  // Recorded before the check for handled buttons: a right or middle press that selects nothing
  // still counts as held, and MouseUp takes the state off just as unconditionally.
  DoStateChange({ButtonState(Button)});
  const TVellumSelectionOptions Selection = FOptions->SelectionOptions();
  const bool Handle = Button == mbLeft || (Button == mbRight && Selection.Contains(toRightClickSelect)) ||
                      (Button == mbMiddle && Selection.Contains(toMiddleClickSelect));
  if (!Handle) return;
  THitInfo HitInfo;
  GetHitTestInfoAt(P.X, P.Y, true, HitInfo);
  HandleMouseDown(Button, Shift, P, HitInfo);
}

void TBaseVellumTree::MouseUp(TMouseButton Button, TShiftState Shift, TPoint P) {
  if (FHeader.MouseUp(Button, Shift, P)) {
    if (HandleAllocated()) FHost->SetMouseCapture(false);
    return;
  }
  const TVellumSelectionOptions Selection = FOptions->SelectionOptions();
  const bool Handle = Button == mbLeft || (Button == mbRight && Selection.Contains(toRightClickSelect)) ||
                      (Button == mbMiddle && Selection.Contains(toMiddleClickSelect));
  if (Handle) {
    THitInfo HitInfo;
    GetHitTestInfoAt(P.X, P.Y, true, HitInfo);
    // Runs while the button's state is still set; the state is dropped after it. The context menu
    // comes last of all, so it opens on the selection as the release left it.
    HandleMouseUp(Button, Shift, P, HitInfo);
  }
  DoStateChange({}, {ButtonState(Button)});
  if (Button == mbRight) {
    // The context menu follows the release unless a menu already showed.
    if (!TreeStates().Contains(tsPopupMenuShown)) ContextMenu(P);
    // The mark covers one press and release. Left in place, it would keep ContextMenu from opening
    // a menu the next time.
    DoStateChange({}, {tsPopupMenuShown});
  }
}

void TBaseVellumTree::MouseDblClick(TMouseButton Button, TShiftState Shift, TPoint P) {
  if (FHeader.DoubleClick(Shift, P)) return;
  const TVellumSelectionOptions Selection = FOptions->SelectionOptions();
  const bool Handle = Button == mbLeft || (Button == mbRight && Selection.Contains(toRightClickSelect)) ||
                      (Button == mbMiddle && Selection.Contains(toMiddleClickSelect));
  // The button state is set here as well, since a double click arrives through this method rather
  // than MouseDown. The release that follows removes it.
  DoStateChange({ButtonState(Button), DblClickState(Button)});
  if (Handle) {
    THitInfo HitInfo;
    GetHitTestInfoAt(P.X, P.Y, true, HitInfo);
    HandleMouseDblClick(Button, Shift, P, HitInfo);
  }
  DoStateChange({}, {DblClickState(Button)});
}

// --- press -------------------------------------------------------------------------------

void TBaseVellumTree::HandleMouseDown(TMouseButton Button, TShiftState Shift, TPoint P, THitInfo& HitInfo) {
  // Kept for the events that follow: a release or double click reports a column click only if it
  // lands in the column of the press, and MouseMove measures the drag threshold from
  // FLastClickPos.
  FClickColumn = HitInfo.HitColumn;
  FLastClickPos = P;
  const TVellumSelectionOptions Selection = FOptions->SelectionOptions();
  const TVellumMiscOptions Misc = FOptions->MiscOptions();
  const bool MultiSelect = Selection.Contains(toMultiSelect);
  const bool FullRowSelect = Selection.Contains(toFullRowSelect);
  PVellumNode Node = HitInfo.HitNode;
  const THitPositions& Hit = HitInfo.HitPositions;

  // Which column takes the focus.
  TColumnIndex NewColumn = FFocusedColumn;
  if (FHeader.ColumnCount() > 0 &&
      (Hit.Contains(hiOnItemLabel) || FullRowSelect || Misc.Contains(toGridExtensions))) {
    // Without toExtendedFocus the focus goes to the main column wherever the row was hit. A
    // negative column, or one that does not allow the focus, leaves the focused column as it was.
    const TColumnIndex Wanted = Selection.Contains(toExtendedFocus) ? HitInfo.HitColumn : FHeader.MainColumn.Value();
    if (Wanted >= 0 && ColumnAllowsFocus(Wanted)) NewColumn = Wanted;
  }

  // Alt turns off both the label hit and the cell hit, so a rubber band can start on top of a
  // text. It is then removed from Shift, which leaves just Shift and Ctrl to decide about the
  // selection.
  const bool AltPressed = Shift.Contains(ssAlt);
  if (AltPressed) Shift.Exclude(ssAlt);
  const bool Modifier = Shift.Intersects({ssShift, ssCtrl});
  const bool LabelHit = !AltPressed && !Selection.Contains(toSimpleDrawSelection) &&
                        Hit.Intersects({hiOnItemLabel, hiOnNormalIcon});
  const bool RealColumn = FHeader.Columns().IsValidColumn(HitInfo.HitColumn);
  // With simple draw selection a label is no label hit (a rubber band may
  // start on it), but the press still focuses and selects its node.
  const bool NodeCellHit = Node && !LabelHit && !AltPressed &&
                           !Hit.Intersects({hiOnItemButton, hiOnItemCheckbox}) &&
                           (FullRowSelect || (Misc.Contains(toGridExtensions) && RealColumn) ||
                            (Selection.Contains(toSimpleDrawSelection) &&
                             Hit.Intersects({hiOnItemLabel, hiOnNormalIcon})));

  // A row's height, dragged by its lower edge (the upper edge belongs to
  // the row above).
  if (Button == mbLeft && Node && Misc.Contains(toNodeHeightResize) &&
      Hit.Intersects({hiUpperSplitter, hiLowerSplitter})) {
    // The upper edge of a row resizes the row above it. If there is no such row, or the
    // application refuses, the press goes on as an ordinary one.
    PVellumNode Target = Hit.Contains(hiUpperSplitter) ? GetPreviousVisible(Node, true) : Node;
    if (Target && DoCanSplitterResizeNode(P, Target, HitInfo.HitColumn)) {
      FRemembered.HeightTracking = Target;
      FHeightTrackColumn = HitInfo.HitColumn;
      FHeightTrackPoint = P;
      // Nothing is resized yet. The first MouseMove turns the pending state into tracking, and a
      // release before that drops it again, so a plain click on an edge leaves the height alone.
      DoStateChange({tsNodeHeightTrackPending});
      if (HandleAllocated()) FHost->SetMouseCapture(true);
      return;
    }
  }

  // The button toggles on the press, not on the release, and the return keeps focus and selection
  // as they were.
  if (Node && Hit.Contains(hiOnItemButton) && Node->States.Contains(vsHasChildren)) {
    ToggleNode(Node);
    return;
  }

  if (Node && Hit.Contains(hiOnItemCheckbox)) {
    // One check at a time: FRemembered.Check and FPendingCheckState hold a single node and state,
    // so a second press must not overwrite them while a mouse or keyboard check is still waiting.
    if (!TreeStates().Intersects({tsMouseCheckPending, tsKeyCheckPending}) && !Node->States.Contains(vsDisabled)) {
      TCheckState NewState = DetermineNextCheckState(Node->CheckType, Node->CheckState);
      if (Button == mbLeft && DoChecking(Node, NewState)) {
        DoStateChange({tsMouseCheckPending});
        FRemembered.Check = Node;
        // The new state is worked out now but applied on release. Until then the node shows the
        // pressed form of its old state: an unchecked box becomes csUncheckedPressed, returns to
        // csUncheckedNormal on release, and only then is the pending state handed to DoCheckClick.
        FPendingCheckState = NewState;
        Node->CheckState = PressedState(Node->CheckState);
        InvalidateNode(Node);
        if (HandleAllocated()) FHost->SetMouseCapture(true);
      }
    }
    // Taken for refused, disabled and non-left presses too, so a press on a check box does not
    // move the focus or change the selection.
    return;
  }

  // The level is noted when a selection starts afresh, that is without a modifier or with nothing
  // selected. A press below the rows takes the level of the last visible node, and -1 stands for
  // no node at all.
  if (FRoot->TotalCount > 1 && (!Modifier || FSelectionCount == 0)) {
    PVellumNode LevelNode = Node ? Node : GetLastVisible(nullptr, true);
    FLastSelectionLevel = LevelNode ? static_cast<int32_t>(GetNodeLevel(LevelNode)) : -1;
  }

  // Whether a drag may start from this press.
  const bool FullRowDrag =
      Misc.Contains(toFullRowDrag) &&
      (!MultiSelect || Selection.Contains(toDisableDrawSelection) ||
       (NodeCellHit && !Hit.Contains(hiNowhere) &&
        (GetSelected(Node) || Hit.Intersects({hiOnItemLabel, hiOnNormalIcon}))));
  bool DragAllowed = false;
  if (Node && (LabelHit || NodeCellHit)) {
    // In automatic mode a label may be dragged without asking, and the rest of the row needs
    // FullRowDrag. In the other mode the same places merely qualify for the question, and
    // DoDragAllowed gives the answer.
    if (FDragMode == dmAutomatic)
      DragAllowed = !NodeCellHit || FullRowDrag;
    else if (LabelHit || FullRowDrag)
      DragAllowed = DoDragAllowed(Node, HitInfo.HitColumn);
    // A right press that can open a menu must not wait for a drag as well, so the menu takes
    // precedence.
    if (Button == mbRight && HasPopupMenu(Node, HitInfo.HitColumn, P)) DragAllowed = false;
  }

  // A press starts either a band or a drag. The band gives way on a label, with full-row drag, and
  // on a cell from which a drag is allowed.
  const bool StartRubberBand = MultiSelect && !Selection.Contains(toDisableDrawSelection) && !FullRowDrag &&
                               !LabelHit && !(Node && NodeCellHit && DragAllowed);
  if (StartRubberBand) {
    if (HandleAllocated()) FHost->SetMouseCapture(true);
    DoStateChange({tsDrawSelPending});
    // The corners are kept in tree coordinates, so scrolling during the gesture does not move the
    // start point over the rows. With P.Y = 150, a header of 20 and FOffsetY = -100 the band
    // starts at y = 230.
    FDrawSelStart = {P.X - FOffsetX, P.Y - HeaderStripHeight() - FOffsetY};
    FDrawSelEnd = FDrawSelStart;
  }

  // Read before the focus moves. The comparison at the end needs the old node to tell whether the
  // focus changed at all.
  const PVellumNode LastFocused = FFocusedNode;
  // The application is asked before the selection is touched, so a refused focus change also
  // leaves the selection as it was.
  if (!FSelectionLocked && DoFocusChanging(FFocusedNode, Node, FFocusedColumn, NewColumn)) {
    if (!Modifier && MultiSelect && Node && GetSelected(Node) && DragAllowed) {
      // The press may start a drag of the whole selection; only a release
      // without a drag narrows it to this node.
      DoStateChange({tsClearPending});
    } else if ((!Node && MultiSelect && !Modifier && !FullRowDrag) ||
               (Node && (!GetSelected(Node) || !DragAllowed) && (!Modifier || !MultiSelect))) {
      if (Node && (GetSelected(Node) || (AltPressed && HitInfo.HitColumn == FHeader.MainColumn))) {
        // The node is already part of the selection and no drag can follow, so a larger selection
        // narrows to it at once. With a single selected node there is nothing to do, and no change
        // is reported.
        if (FSelectionCount > 1) {
          ClearSelection();
          AddToSelection(Node);
          Invalidate();
          DoChange(nullptr);
        }
      } else if (Node || !Selection.Contains(toAlwaysSelectNode)) {
        // Clears for a press on an unselected node, which is added further down, and for a press
        // on empty space. With toAlwaysSelectNode the latter keeps the selection, as the tree
        // would otherwise show none.
        ClearSelection();
      }
    }
  }

  // A press on empty space, indentation or an Alt press ends here: it may have cleared the
  // selection or begun a band, but it does not move the focus.
  if (!Node || !(LabelHit || NodeCellHit)) return;

  if (DoFocusChanging(FFocusedNode, Node, FFocusedColumn, NewColumn)) {
    const TColumnIndex OldColumn = FFocusedColumn;
    if (NewColumn != FFocusedColumn) {
      InvalidateNode(Node);
      FFocusedColumn = NewColumn;
    }
    DoFocusNode(Node, false);
    // With a modifier the selection depends on the range anchor and is left to
    // HandleClickSelection. A plain press sets the anchor itself, so that a later Shift click
    // extends from this node. A node that is already selected is not added again, which covers the
    // case of tsClearPending.
    if (MultiSelect && Modifier) {
      HandleClickSelection(LastFocused, Node, Shift, DragAllowed);
    } else if (!Modifier) {
      FRangeAnchor = Node;
      if (!GetSelected(Node)) AddToSelection(Node);
    } else if (!GetSelected(Node)) {
      // A single-select tree ignores the modifier.
      ClearSelection();
      AddToSelection(Node);
      FRangeAnchor = Node;
    }
    // Scrolling and the focus event are kept for a real change of node or column, so repeated
    // clicks on the focused cell do not shift the view.
    if (LastFocused != FFocusedNode || OldColumn != FFocusedColumn) {
      ScrollIntoView(FFocusedNode, Selection.Contains(toCenterScrollIntoView), !FullRowSelect);
      DoFocusChanged(FFocusedNode, FFocusedColumn);
    }
  }
  // Waits for MouseMove to pass the drag threshold; a release before that drops the state in
  // HandleMouseUp.
  if (DragAllowed) DoStateChange({tsDragPending});
}

void TBaseVellumTree::HandleClickSelection(PVellumNode LastFocused, PVellumNode NewNode, TShiftState Shift,
                                           bool DragPending) {
  (void)LastFocused;
  const TVellumSelectionOptions Selection = FOptions->SelectionOptions();
  if (Shift.Contains(ssCtrl)) {
    if (Shift.Contains(ssShift)) {
      // The range runs from the anchor to the clicked node, or covers that node alone when no
      // anchor exists. The anchor stays put, so a further click stretches the range from the same
      // start.
      SelectNodes(FRangeAnchor ? FRangeAnchor : NewNode, NewNode, true);
    } else {
      // A Ctrl click becomes the start of the next range. Under toSiblingSelectConstraint the old
      // anchor is kept.
      if (!Selection.Contains(toSiblingSelectConstraint)) FRangeAnchor = NewNode;
      if (DragPending) {
        // Toggling now would deselect a node just as the user begins to drag it with Ctrl held.
        // The toggle waits for the release instead, and HandleMouseUp carries it out.
        DoStateChange({tsToggleFocusedSelection});
      } else if (GetSelected(NewNode)) {
        // The only selected node stays selected when the tree must always
        // show one.
        if (!(FSelectionCount == 1 && Selection.Contains(toAlwaysSelectNode))) RemoveFromSelection(NewNode);
      } else {
        AddToSelection(NewNode);
      }
    }
    Invalidate();
    return;
  }
  if (Shift.Contains(ssShift)) {
    // With no anchor yet the range starts at the first top-level node. If the tree has none, there
    // is nothing to select.
    if (!FRangeAnchor) FRangeAnchor = GetFirstChild(nullptr);
    if (!FRangeAnchor) return;
    SelectNodes(FRangeAnchor, NewNode, false);
    Invalidate();
    return;
  }
  if (!GetSelected(NewNode)) {
    AddToSelection(NewNode);
    InvalidateNode(NewNode);
  }
  FRangeAnchor = NewNode;
}

// --- release -----------------------------------------------------------------------------

void TBaseVellumTree::HandleMouseUp(TMouseButton Button, TShiftState Shift, TPoint P, const THitInfo& HitInfo) {
  (void)Button;
  (void)P;
  // A copy from the start of the release. The blocks below remove states one after another, and
  // each decides by what was pending when the button came up.
  const TVellumTreeStates States = TreeStates();
  if (HandleAllocated()) FHost->SetMouseCapture(false);
  if (States.Intersects({tsDrawSelPending, tsDrawSelecting})) {
    DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
    Invalidate();
  }
  // No drag came of the press, so the selection that was kept for it now narrows to the focused
  // node. Whether that node was selected has to be read before ClearSelection, which would make
  // the answer false.
  if (States.Contains(tsClearPending)) {
    DoStateChange({}, {tsClearPending});
    const PVellumNode Focused = FFocusedNode;
    const bool WasSelected = GetSelected(Focused);
    ClearSelection();
    if (Focused && WasSelected) AddToSelection(Focused);
    FRangeAnchor = Focused;
  }
  if (States.Contains(tsToggleFocusedSelection)) {
    DoStateChange({}, {tsToggleFocusedSelection});
    // The toggle put off by HandleClickSelection applies only if the pointer is still on the
    // focused node, so moving away before the release calls it off. The last selected node stays
    // selected under toAlwaysSelectNode.
    if (FFocusedNode && HitInfo.HitNode == FFocusedNode) {
      if (!GetSelected(FFocusedNode)) AddToSelection(FFocusedNode);
      else if (!(FSelectionCount == 1 && FOptions->SelectionOptions().Contains(toAlwaysSelectNode)))
        RemoveFromSelection(FFocusedNode);
      InvalidateNode(FFocusedNode);
    }
  }
  DoStateChange({}, {tsDragPending, tsNodeHeightTrackPending, tsNodeHeightTracking});
  FRemembered.HeightTracking = nullptr;
  // The timer is stopped along with its states, otherwise edge scrolling would go on after the
  // button is up.
  StopTimer(ScrollTimer);
  DoStateChange({}, {tsScrollPending, tsScrolling});
  FAutoScrollRequested = false;

  if (States.Contains(tsMouseCheckPending)) {
    DoStateChange({}, {tsMouseCheckPending});
    // The reference and the pending state are cleared before DoCheckClick, so code that runs from
    // there finds no check in progress. The reference may be null if the node went away between
    // press and release.
    PVellumNode Node = FRemembered.Check;
    FRemembered.Check = nullptr;
    if (Node) {
      Node->CheckState = UnpressedState(Node->CheckState);
      // The box returns to its old look in any case, and the new state is applied only if the
      // release lands on the same row. Anywhere on that row will do, not just the box; a release
      // on another row cancels the check.
      if (HitInfo.HitNode == Node && HitInfo.HitPositions.Contains(hiOnItem)) DoCheckClick(Node, FPendingCheckState);
      InvalidateNode(Node);
    }
  }
  if (HitInfo.HitColumn == FClickColumn && FClickColumn != InvalidColumn) DoColumnClick(FClickColumn, Shift);
  if (HitInfo.HitNode) DoNodeClick(HitInfo);
}

// --- double click ---------------------------------------------------------------------------

void TBaseVellumTree::HandleMouseDblClick(TMouseButton Button, TShiftState Shift, TPoint P, const THitInfo& HitInfo) {
  PVellumNode Node = HitInfo.HitNode;
  const THitPositions& Hit = HitInfo.HitPositions;
  if (HitInfo.HitColumn == FClickColumn) DoColumnDblClick(HitInfo.HitColumn, Shift);
  if (Node) DoNodeDblClick(HitInfo);
  const TVellumMiscOptions Misc = FOptions->MiscOptions();
  // A double click on a row's edge puts the row back to the default height. It works where the hit
  // column is no valid column, as in a tree without columns, or is a fixed one. As with dragging,
  // the upper edge means the row above.
  if (Node && Hit.Intersects({hiUpperSplitter, hiLowerSplitter}) && Misc.Contains(toNodeHeightDblClickResize) &&
      (!FHeader.Columns().IsValidColumn(HitInfo.HitColumn) || FHeader.Columns()[HitInfo.HitColumn].Fixed())) {
    PVellumNode Target = Hit.Contains(hiUpperSplitter) ? GetPreviousVisible(Node, true) : Node;
    if (Target && DoNodeHeightDblClickResize(Target, HitInfo.HitColumn, Shift, P))
      SetNodeHeight(Target, FDefaultNodeHeight);
    return;
  }
  if (Node && Hit.Contains(hiOnItemCheckbox)) {
    // The second press of a double click on a check box is handled as an ordinary press, so the
    // release after it completes another check and quick clicks are not lost. The copy is needed
    // because HandleMouseDown takes a reference it could change.
    THitInfo Copy = HitInfo;
    HandleMouseDown(Button, Shift, P, Copy);
    return;
  }
  if (!Node) return;
  // The button toggles on a double click too, so that two quick clicks on it toggle twice. Other
  // parts of the row need toToggleOnDblClick, and the area outside text and images needs full-row
  // selection as well.
  const bool ToggleHit =
      Hit.Contains(hiOnItemButton) ||
      (Misc.Contains(toToggleOnDblClick) &&
       (Hit.Intersects({hiOnItemLabel, hiOnNormalIcon, hiOnStateIcon}) ||
        (FOptions->SelectionOptions().Contains(toFullRowSelect) && Hit.Contains(hiOnItem))));
  if (ToggleHit && (Node->States.Contains(vsHasChildren) || Node->ChildCount > 0)) ToggleNode(Node);
}

// --- move -------------------------------------------------------------------------------------

void TBaseVellumTree::MouseMove(TShiftState Shift, TPoint P) {
  // A hint belongs to its rectangle; the next request decides anew.
  if (TreeStates().Contains(tsHint) && !(P.X >= HintRect().Left && P.X < HintRect().Right &&
                                         P.Y >= HintRect().Top && P.Y < HintRect().Bottom))
    CancelHint();
  if (FHeader.MouseMove(Shift, P)) {
    // Over a column's splitter, and while one is dragged, the pointer
    // shows that the column can be sized.
    if (HandleAllocated()) {
      const bool Sizing = FHeader.States().Contains(hsColumnWidthTracking) ||
                          (FHeader.Options.Contains(hoColumnResize) && FHeader.DetermineSplitterIndex(P) >= 0);
      TCursor Cursor = Sizing ? crHSplit : crDefault;
      DoGetHeaderCursor(Cursor);
      FHost->SetCursor(Cursor);
    }
    return;
  }
  // Taken once for the pending gestures. Where a step below may have changed a state, TreeStates
  // is read again: tsNodeHeightTracking, for one, is set a few lines before it is tested.
  const TVellumTreeStates States = TreeStates();
  const TVellumMiscOptions Misc = FOptions->MiscOptions();

  if (HandleAllocated()) {
    // Chosen in order: row edge, hot node, default. The hot cursor compares with the node
    // remembered from an earlier move, since HandleHotTrack runs at the end of this method.
    // DoGetCursor comes last and can replace any of these.
    TCursor Cursor = crDefault;
    THitInfo HitInfo;
    GetHitTestInfoAt(P.X, P.Y, true, HitInfo);
    if (States.Contains(tsNodeHeightTracking) ||
        (Misc.Contains(toNodeHeightResize) && HitInfo.HitPositions.Intersects({hiUpperSplitter, hiLowerSplitter})))
      Cursor = crVSplit;
    else if (FOptions->PaintOptions().Contains(toHotTrack) && HitInfo.HitNode && HitInfo.HitNode == FRemembered.Hot)
      Cursor = FHotCursor;
    DoGetCursor(Cursor);
    FHost->SetCursor(Cursor);
  }

  if (States.Contains(tsNodeHeightTrackPending)) {
    // The drag of a row's edge starts: nothing else may run alongside.
    DoStateChange({tsNodeHeightTracking}, {tsNodeHeightTrackPending, tsIncrementalSearching, tsScrollPending,
                                           tsScrolling, tsDragPending});
    StopTimer(ExpandTimer);
    StopTimer(ScrollTimer);
    StopTimer(SearchTimer);
    FSearchBuffer.clear();
  }
  if (TreeStates().Contains(tsNodeHeightTracking)) {
    PVellumNode Node = FRemembered.HeightTracking;
    if (!Node) return;
    // The handler gets its own copy of the point and may change it, for instance to snap the
    // height to steps, while P stays the true position. If it refuses, this move leaves the height
    // as it is and tracking goes on.
    TPoint TrackPoint = P;
    if (!DoNodeHeightTracking(Node, FHeightTrackColumn, Shift, TrackPoint, P)) return;
    const TRect R = GetDisplayRect(Node, NoColumn, false);
    if (R.Bottom <= R.Top) return;
    // The height is the distance from the row's top to the tracked point, at least 1. With the top
    // at 100, a point at 137 gives 37, and one at 60, above the row, gives 1 instead of a negative
    // number.
    const int64_t NewHeight = std::max<int64_t>(1, static_cast<int64_t>(TrackPoint.Y) - R.Top);
    SetNodeHeight(Node, static_cast<uint32_t>(std::min<int64_t>(NewHeight, INT32_MAX)));
    return;
  }

  if (States.Contains(tsDrawSelPending)) {
    const int32_t Threshold = HandleAllocated() ? FHost->DragThreshold() : 4;
    // Compared in tree coordinates like the start point, so scrolling under a resting pointer
    // counts as movement too. Up to the threshold the press remains a click.
    const TPoint Now{P.X - FOffsetX, P.Y - HeaderStripHeight() - FOffsetY};
    if (std::abs(Now.X - FDrawSelStart.X) > Threshold || std::abs(Now.Y - FDrawSelStart.Y) > Threshold) {
      if (TreeStates().Contains(tsClearPending)) {
        ClearSelection();
        DoStateChange({}, {tsClearPending});
      }
      DoStateChange({tsDrawSelecting}, {tsDrawSelPending});
      // A press without modifiers starts a new selection.
      if (!Shift.Intersects({ssShift, ssCtrl})) ClearSelection();
    }
  }
  if (TreeStates().Contains(tsDragPending)) {
    const int32_t Threshold = HandleAllocated() ? FHost->DragThreshold() : 4;
    if (std::abs(P.X - FLastClickPos.X) > Threshold || std::abs(P.Y - FLastClickPos.Y) > Threshold) {
      // The drag manager takes over from here; without one the press
      // just stops waiting for a drag.
      if (FDragManager) {
        // The return matters: from here the drag manager runs the gesture, and neither edge
        // scrolling nor hot tracking may follow in this move.
        FDragManager->Start(this);
        return;
      }
      // tsClearPending goes as well, so the release after such a move leaves the whole selection
      // standing.
      DoStateChange({}, {tsDragPending, tsClearPending});
    }
  }

  // Comes before the band is updated, because it decides from this position whether the scroll
  // timer runs. While a band is drawn, hot tracking rests.
  DoAutoScroll(P.X, P.Y);
  if (TreeStates().Contains(tsDrawSelecting)) {
    UpdateDrawSelection({P.X - FOffsetX, P.Y - HeaderStripHeight() - FOffsetY}, Shift);
  } else {
    HandleHotTrack(P.X, P.Y);
  }
}

void TBaseVellumTree::HandleHotTrack(int32_t X, int32_t Y) {
  // Works out which node and column are hot and repaints only on a change, so moves within one
  // cell cost little more than the hit test.
  THitInfo HitInfo;
  GetHitTestInfoAt(X, Y, true, HitInfo);
  const bool FullRow = FOptions->SelectionOptions().Contains(toFullRowSelect);
  PVellumNode NewHot = nullptr;
  if (HitInfo.HitNode && (HitInfo.HitPositions.Intersects({hiOnItemLabel, hiOnItemCheckbox}) ||
                          (FullRow && !HitInfo.HitPositions.Contains(hiNowhere))))
    NewHot = HitInfo.HitNode;
  const TColumnIndex NewColumn = NewHot ? HitInfo.HitColumn : NoColumn;
  // Repainting pays off only where being hot can show: with hot tracking on, or with check boxes.
  const bool Repaint = FOptions->PaintOptions().Contains(toHotTrack) ||
                       FOptions->MiscOptions().Contains(toCheckSupport);
  if (NewHot != FRemembered.Hot || NewColumn != FHotColumn) {
    PVellumNode Old = FRemembered.Hot;
    // The change is announced while FRemembered.Hot still names the old node; the new one is
    // stored afterwards.
    DoHotChange(Old, NewHot);
    if (Repaint) {
      if (Old) InvalidateNode(Old);
      if (NewHot) InvalidateNode(NewHot);
    }
    FRemembered.Hot = NewHot;
    FHotColumn = NewColumn;
  }
  // Followed apart from the hot node, because the pointer can move on or off the button without
  // leaving the row, and because without full-row selection a button does not make its row hot.
  const bool OnButton = FOptions->PaintOptions().Contains(toHotTrack) &&
                        HitInfo.HitPositions.Contains(hiOnItemButtonExact);
  if (OnButton != FHotOnButton) {
    FHotOnButton = OnButton;
    if (HitInfo.HitNode) InvalidateNode(HitInfo.HitNode);
  }
}

// --- rubber band ----------------------------------------------------------------------------

TRect TBaseVellumTree::SelectionRectangle() const {
  // A band that is still pending has no rectangle, so nothing is drawn until the pointer has
  // passed the threshold. The corners are put in order, since the user may draw up or to the left.
  if (!TreeStates().Contains(tsDrawSelecting)) return {};
  return {std::min(FDrawSelStart.X, FDrawSelEnd.X), std::min(FDrawSelStart.Y, FDrawSelEnd.Y),
          std::max(FDrawSelStart.X, FDrawSelEnd.X), std::max(FDrawSelStart.Y, FDrawSelEnd.Y)};
}

// The part of a row the rubber band tests against, in tree coordinates:
// the main column's content (indent, check box, images, text), or the
// whole row with full-row selection or grid extensions.
// ContentRight is where the row's content may end at most: the content
// width, measured once per band move (without columns that measures every
// row on screen, so it is measured only when whole rows count).
TRect TBaseVellumTree::NodeContentExtent(PVellumNode Node, int64_t Top, int64_t ContentRight) {
  const TVellumTreeColumns& Columns = FHeader.Columns();
  const TColumnIndex Main = Columns.Count() > 0 ? FHeader.MainColumn.Value() : NoColumn;
  int64_t Left = 0, Right = ContentRight;
  // Rows selected whole are touched anywhere across their columns: a band
  // drawn in a list's second column must select the rows it crosses.
  if (!FOptions->SelectionOptions().Contains(toFullRowSelect) &&
      !FOptions->MiscOptions().Contains(toGridExtensions)) {
    if (Columns.IsValidColumn(Main)) {
      Left = Columns[Main].Left();
      Right = Left + Columns[Main].Width();
    }
    const TVellumPaintOptions Paint = FOptions->PaintOptions();
    const int64_t Levels =
        Paint.Contains(toFixedIndent) ? 1 : static_cast<int64_t>(GetNodeLevel(Node)) + (Paint.Contains(toShowRoot) ? 1 : 0);
    // Adds up the parts in the order of GetHitTestInfoAt. With a margin of 4, one level of 18, a
    // check box of 13 + 2 and a text 50 wide, the content runs from 22 to 37 + 50 = 87.
    int64_t Pos = Left + FMargin + Levels * FIndent;
    if (FOptions->MiscOptions().Contains(toCheckSupport) && Node->CheckType != ctNone) Pos += CheckImageWidth() + 2;
    if (NodeHasImage(Node, Main, true)) Pos += (FStateImagesWidth > 0 ? FStateImagesWidth : Scaled(16)) + 2;
    if (NodeHasImage(Node, Main, false)) Pos += NodeImageWidth() + 2;
    Right = std::min(Right, Pos + DoGetNodeWidth(Node, Main));
    // Starts behind the indentation but not beyond Right, so a column narrower than its
    // indentation yields an empty extent rather than an inverted one.
    Left = std::min(Left + FMargin + Levels * FIndent, Right);
  }
  auto C = [](int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); };
  return {C(Left), C(Top), C(Right), C(Top + Node->NodeHeight)};
}

void TBaseVellumTree::UpdateDrawSelection(TPoint NewEnd, TShiftState Shift) {
  // Compares the band before and after the move and touches only rows that entered or left it.
  // Rows outside both keep their selection, which is how a band drawn with Ctrl or Shift adds to
  // what was there.
  auto Order = [](TPoint A, TPoint B) {
    return TRect{std::min(A.X, B.X), std::min(A.Y, B.Y), std::max(A.X, B.X), std::max(A.Y, B.Y)};
  };
  const TRect OldRect = Order(FDrawSelStart, FDrawSelEnd);
  FDrawSelEnd = NewEnd;
  const TRect NewRect = Order(FDrawSelStart, FDrawSelEnd);
  const bool Toggle = Shift.Contains(ssCtrl);
  auto Overlaps = [](const TRect& A, const TRect& B) {
    return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
  };
  // Rows are walked from the upper end of both bands to the lower end. If the band grows from
  // 100-140 to 100-200 over rows 20 high, the rows at 100 and 120 lie in both and stay unchanged,
  // while those at 140, 160 and 180 are new.
  const int64_t From = std::max(0, std::min(OldRect.Top, NewRect.Top));
  const int64_t To = std::max(OldRect.Bottom, NewRect.Bottom);
  int32_t RowTop = 0;
  PVellumNode Run = GetNodeAt(0, static_cast<int32_t>(From), false, RowTop);
  int64_t Top = RowTop;
  // New rows are gathered and added in one call after the walk, while rows that left the band are
  // removed as they are met.
  std::vector<PVellumNode> ToAdd;
  bool Changed = false;
  // Without columns a row's own content ends where its text does; the
  // widest row on screen would bound only rows scrolled out of view.
  const bool WholeRows = FOptions->SelectionOptions().Contains(toFullRowSelect) ||
                         FOptions->MiscOptions().Contains(toGridExtensions);
  const int64_t ContentRight = !Run ? 0 : WholeRows || FHeader.Columns().Count() > 0 ? ContentWidth() : INT64_MAX;
  while (Run && Top < To) {
    const TRect Extent = NodeContentExtent(Run, Top, ContentRight);
    // On the first update the old band is just the start point. Counted as a band, it would make
    // the row under it look covered already, and that row would not be selected; the width test
    // prevents this.
    const bool InOld = Overlaps(Extent, OldRect) && OldRect.Right > OldRect.Left;
    const bool InNew = Overlaps(Extent, NewRect);
    if (InOld != InNew) {
      // With Ctrl a row flips when it enters the band and flips back when it leaves, so shrinking
      // the band restores it. Otherwise a row is selected exactly while the band covers it.
      const bool Select = Toggle ? !GetSelected(Run) : InNew;
      if (Select && !GetSelected(Run)) ToAdd.push_back(Run);
      else if (!Select && GetSelected(Run)) {
        RemoveFromSelection(Run);
        Changed = true;
      }
    }
    Top += Run->NodeHeight;
    Run = GetNextVisible(Run, true);
  }
  if (!ToAdd.empty()) {
    AddToSelection(ToAdd.data(), static_cast<uint32_t>(ToAdd.size()));
    Changed = true;
  }
  if (Changed) Invalidate();
}

// --- edge scrolling -------------------------------------------------------------------------

bool TBaseVellumTree::CanAutoScroll() const {
  // Needs the option, an idle header, and a band or a drag in progress. Moving the pointer to the
  // edge without such a gesture does not scroll.
  if (!FOptions->AutoOptions().Contains(toAutoScroll)) return false;
  if (!FHeader.States().Empty()) return false;
  return TreeStates().Intersects({tsDrawSelPending, tsDrawSelecting, tsDragging});
}

TScrollDirections TBaseVellumTree::DetermineScrollDirections(int32_t X, int32_t Y) {
  TScrollDirections Result;
  // The sensitive strip along each edge is one default row deep. A direction counts only if there
  // is more to show that way: with a width of 300, FOffsetX = -100 and a range of 500, 300 + 100
  // is less than 500, so the tree can still move right.
  const int32_t Zone = static_cast<int32_t>(FDefaultNodeHeight);
  const int32_t Top = HeaderStripHeight();
  const int32_t Width = ClientWidth(), Height = ClientHeight();
  if (X < Zone && FOffsetX < 0) Result.Include(sdLeft);
  if (X >= Width - Zone && static_cast<int64_t>(Width) - FOffsetX < static_cast<int64_t>(RangeX()))
    Result.Include(sdRight);
  if (Y < Top + Zone && FOffsetY < 0) Result.Include(sdUp);
  if (Y >= Height - Zone &&
      static_cast<int64_t>(RowAreaHeight()) - FOffsetY < static_cast<int64_t>(RangeY()))
    Result.Include(sdDown);
  return Result;
}

void TBaseVellumTree::DoAutoScroll(int32_t X, int32_t Y) {
  FScrollDirections = CanAutoScroll() ? DetermineScrollDirections(X, Y) : TScrollDirections{};
  // The pointer left the strip or the gesture ended, so a waiting or running scroll stops at once.
  if (FScrollDirections.Empty()) {
    FAutoScrollRequested = false;
    if (TreeStates().Intersects({tsScrollPending, tsScrolling})) {
      StopTimer(ScrollTimer);
      DoStateChange({}, {tsScrollPending, tsScrolling});
    }
    return;
  }
  // Started once per stay at the edge. Starting the timer again on each move would keep pushing
  // the delay back while the mouse trembles there.
  if (!TreeStates().Intersects({tsScrollPending, tsScrolling}) && HandleAllocated()) {
    DoStateChange({tsScrollPending});
    FHost->StartTimer(ScrollTimer, FAutoScrollDelay);
  }
}

bool TBaseVellumTree::DoTimerScroll() {
  if (!HandleAllocated()) return false;
  // The pointer may rest while the timer runs, so no move event brings its position; the host is
  // asked on each tick.
  const TPoint P = FHost->CursorPosition();
  FScrollDirections = DetermineScrollDirections(P.X, P.Y);
  const int32_t Width = ClientWidth(), Height = ClientHeight(), Top = HeaderStripHeight();
  int64_t DeltaX = 0, DeltaY = 0;
  // One step is at most the visible width or height, so a large increment does not skip over rows
  // unseen.
  const int64_t StepX = std::min<int64_t>(FScrollBarOptions.HorizontalIncrement(), Width);
  const int64_t StepY = std::min<int64_t>(FScrollBarOptions.VerticalIncrement(), RowAreaHeight());
  // Outside the window the step grows with the distance.
  if (FScrollDirections.Contains(sdUp)) DeltaY = StepY * (P.Y < Top ? Top - P.Y : 1);
  if (FScrollDirections.Contains(sdDown)) DeltaY = -StepY * (P.Y >= Height ? P.Y - Height + 1 : 1);
  if (FScrollDirections.Contains(sdLeft)) DeltaX = StepX * (P.X < 0 ? -P.X : 1);
  if (FScrollDirections.Contains(sdRight)) DeltaX = -StepX * (P.X >= Width ? P.X - Width + 1 : 1);
  auto C = [](int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); };
  const bool Moved = !FScrollDirections.Empty() && DoSetOffsetXY({C(FOffsetX + DeltaX), C(FOffsetY + DeltaY)});
  // The rows moved under a pointer that may be still, so the band's end has a new place in tree
  // coordinates and rows scrolled in must join the band.
  if (Moved && TreeStates().Contains(tsDrawSelecting))
    UpdateDrawSelection({P.X - FOffsetX, P.Y - Top - FOffsetY}, {});
  // Reached when the pointer has left the edge or the offsets are at their limit. Ending the timer
  // here keeps it from ticking without effect; the next move at the edge can start it anew.
  if (!Moved) {
    StopTimer(ScrollTimer);
    DoStateChange({}, {tsScrollPending, tsScrolling});
  }
  return Moved;
}

// --- enter, leave, context menu, cancel ----------------------------------------------------------

void TBaseVellumTree::MouseEnter() { DoMouseEnter(); }

void TBaseVellumTree::MouseLeave() {
  CancelHint();
  StopTimer(ScrollTimer);
  DoStateChange({}, {tsScrollPending, tsScrolling});
  // The old node gets its change event and a repaint before the reference is dropped, so it does
  // not stay highlighted once the pointer is outside.
  if (PVellumNode Old = FRemembered.Hot) {
    DoHotChange(Old, nullptr);
    if (FOptions->PaintOptions().Contains(toHotTrack) || FOptions->MiscOptions().Contains(toCheckSupport))
      InvalidateNode(Old);
    FRemembered.Hot = nullptr;
  }
  FHotColumn = NoColumn;
  FHotOnButton = false;
  FHeader.MouseLeave();
  DoMouseLeave();
}

bool TBaseVellumTree::HasPopupMenu(PVellumNode Node, TColumnIndex Column, TPoint P) {
  // Tells whether a right press could open a menu, without showing one. HandleMouseDown uses the
  // answer to rule out a drag.
  return FPopupMenu || DoGetPopupMenu(Node, Column, P);
}

bool TBaseVellumTree::DoPopupMenu(PVellumNode Node, TColumnIndex Column, TPoint P) {
  // A menu supplied for the cell goes before the tree's general one, which serves as the fallback.
  TVellumPopupMenu* Menu = DoGetPopupMenu(Node, Column, P);
  if (!Menu) Menu = FPopupMenu;
  if (!Menu || !HandleAllocated()) return false;
  // Set before the menu opens, so that a request arriving meanwhile makes ContextMenu return and
  // the release in MouseUp does not open a second one.
  DoStateChange({tsPopupMenuShown});
  FHost->PopupMenu(Menu, P);
  return true;
}

void TBaseVellumTree::ContextMenu(TPoint P) {
  DoStateChange({}, {tsRightButtonDown, tsRightDblClick});
  if (TreeStates().Contains(tsPopupMenuShown)) return;
  if (P.X == -1 && P.Y == -1) {
    // The keyboard's menu key: the focused cell's visible text, or nowhere.
    if (FFocusedNode) {
      // The cell is cut to the visible area below the header before its centre is taken. A text
      // from x = 250 to 400 in a client area 300 wide gives 275, where the uncut centre of 325
      // would lie outside the window.
      TRect R = GetDisplayRect(FFocusedNode, FFocusedColumn, true);
      R.Left = std::max(R.Left, 0);
      R.Right = std::min(R.Right, ClientWidth());
      R.Top = std::max(R.Top, HeaderStripHeight());
      R.Bottom = std::min(R.Bottom, ClientHeight());
      DoPopupMenu(FFocusedNode, FFocusedColumn, {(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2});
    } else {
      DoPopupMenu(nullptr, NoColumn, P);
    }
    return;
  }
  if (FHeader.InHeader(P)) return;
  THitInfo HitInfo;
  GetHitTestInfoAt(P.X, P.Y, true, HitInfo);
  DoPopupMenu(HitInfo.HitNode, HitInfo.HitColumn, P);
}

void TBaseVellumTree::EndMousePending() {
  // Gives the box its old look back without calling DoCheckClick, so the check is abandoned and
  // the pending state has no effect.
  if (PVellumNode Node = FRemembered.Check) {
    Node->CheckState = UnpressedState(Node->CheckState);
    InvalidateNode(Node);
  }
  FRemembered.Check = nullptr;
  FRemembered.HeightTracking = nullptr;
  // Tests the states, so it must stand before they are removed; afterwards nothing would tell that
  // a band needs erasing.
  if (TreeStates().Intersects({tsDrawSelPending, tsDrawSelecting})) Invalidate();
  DoStateChange({}, MousePendingStates + TVellumTreeStates{tsKeyCheckPending});
  if (HandleAllocated()) FHost->SetMouseCapture(false);
}

void TBaseVellumTree::CancelMode() {
  // The timers stop before the states go, since EndMousePending clears states such as tsScrolling
  // but leaves the timers alone.
  StopTimer(ExpandTimer);
  StopTimer(ScrollTimer);
  StopTimer(SearchTimer);
  ClearSearch();
  EndMousePending();
  FHeader.CancelMouseActions();
}

void TBaseVellumTree::EndGesturesOn(PVellumNode Node) {
  // The reference itself is dropped by ForgetNode; here the gesture that
  // held it ends as if it had been cancelled.
  if (Node == FRemembered.Check) {
    // Unlike EndMousePending, this neither resets the node's check state nor repaints it, because
    // the node is about to go. Clearing the states is what keeps a later release from completing
    // the check.
    FRemembered.Check = nullptr;
    DoStateChange({}, {tsMouseCheckPending, tsKeyCheckPending});
    if (HandleAllocated()) FHost->SetMouseCapture(false);
  }
  if (Node == FRemembered.HeightTracking) {
    FRemembered.HeightTracking = nullptr;
    DoStateChange({}, {tsNodeHeightTrackPending, tsNodeHeightTracking});
    if (HandleAllocated()) FHost->SetMouseCapture(false);
  }
  if (Node == FRemembered.Hint) CancelHint();
  // Resets just the details kept beside the hot node. Left as they were, they would describe a
  // cell whose node no longer exists.
  if (Node == FRemembered.Hot) {
    FHotColumn = NoColumn;
    FHotOnButton = false;
  }
}

// --- dispatchers -------------------------------------------------------------------------------

void TBaseVellumTree::DoNodeClick(const THitInfo& HitInfo) {
  if (OnNodeClick) OnNodeClick(this, HitInfo);
}

void TBaseVellumTree::DoColumnClick(TColumnIndex Column, TShiftState Shift) {
  if (OnColumnClick) OnColumnClick(this, Column, Shift);
}

void TBaseVellumTree::DoColumnDblClick(TColumnIndex Column, TShiftState Shift) {
  if (OnColumnDblClick) OnColumnDblClick(this, Column, Shift);
}

bool TBaseVellumTree::DoCanSplitterResizeNode(TPoint P, PVellumNode Node, TColumnIndex Column) {
  // Consent is the default: without a handler the row may be resized, and a handler has to set
  // Allowed to false to prevent it. The other two height events work the same way.
  bool Allowed = true;
  if (OnCanSplitterResizeNode) OnCanSplitterResizeNode(this, P, Node, Column, Allowed);
  return Allowed;
}

bool TBaseVellumTree::DoNodeHeightTracking(PVellumNode Node, TColumnIndex Column, TShiftState Shift,
                                           TPoint& TrackPoint, TPoint P) {
  bool Allowed = true;
  // TrackPoint is passed by reference, and MouseMove computes the height from what the handler
  // leaves in it.
  if (OnNodeHeightTracking) OnNodeHeightTracking(this, Node, Column, Shift, TrackPoint, P, Allowed);
  return Allowed;
}

bool TBaseVellumTree::DoNodeHeightDblClickResize(PVellumNode Node, TColumnIndex Column, TShiftState Shift, TPoint P) {
  bool Allowed = true;
  if (OnNodeHeightDblClickResize) OnNodeHeightDblClickResize(this, Node, Column, Shift, P, Allowed);
  return Allowed;
}

void TBaseVellumTree::DoGetCursor(TCursor& Cursor) {
  // The handler receives the cursor the tree has chosen and can replace it; without a handler that
  // choice stands.
  if (OnGetCursor) OnGetCursor(this, Cursor);
}

}  // namespace Vellum
