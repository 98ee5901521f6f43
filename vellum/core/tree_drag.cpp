// Drag and drop between trees of this program, the tree's side of it: the
// drop target and drop mode while a drag passes over, expanding a target
// after a while, scrolling near the edges, the drop, and the end of the
// drag at its source.  No data leaves the process; the drag manager
// (vellum_drag_manager.h) carries the source tree itself.
//
// The drop target is a remembered node like the others: deleting it during
// a drag drops the reference, and the drag goes on over whatever row is
// under the pointer next.
#include <algorithm>

#include "vellum/core/vellum_drag_manager.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum {

TVellumDropMode TBaseVellumTree::DetermineDropMode(TPoint P, const THitInfo& HitInfo, const TRect& NodeRect) {
  if (!HitInfo.HitNode) return dmNowhere;
  if (HitInfo.HitPositions.Intersects({hiOnItemLabel, hiOnNormalIcon, hiOnStateIcon}) ||
      !FOptions->PaintOptions().Contains(toShowDropmark))
    return dmOnNode;
  return P.Y < (NodeRect.Top + NodeRect.Bottom) / 2 ? dmAbove : dmBelow;
}

bool TBaseVellumTree::DragOverStep(TVellumDragObject* Source, TShiftState Shift, TVellumDragState State, TPoint P) {
  // One step towards an edge at once; the timer keeps going while the
  // pointer rests there.
  if (State != dsDragLeave && CanAutoScroll()) {
    const TScrollDirections Directions = DetermineScrollDirections(P.X, P.Y);
    const int32_t StepX = FScrollBarOptions.HorizontalIncrement(), StepY = FScrollBarOptions.VerticalIncrement();
    int32_t DX = 0, DY = 0;
    if (Directions.Contains(sdUp)) DY = StepY;
    if (Directions.Contains(sdDown)) DY = -StepY;
    if (Directions.Contains(sdLeft)) DX = StepX;
    if (Directions.Contains(sdRight)) DX = -StepX;
    if (DX || DY) DoSetOffsetXY({FOffsetX + DX, FOffsetY + DY});
  }
  const TVellumTreeStates States = TreeStates();
  if (States.Contains(tsLeftButtonDown)) Shift.Include(ssLeft);
  if (States.Contains(tsMiddleButtonDown)) Shift.Include(ssMiddle);
  if (States.Contains(tsRightButtonDown)) Shift.Include(ssRight);

  THitInfo HitInfo;
  PVellumNode Node = nullptr;
  TVellumDropMode Mode = dmNowhere;
  if (State != dsDragLeave) {
    GetHitTestInfoAt(P.X, P.Y, true, HitInfo);
    Node = HitInfo.HitNode;
    Mode = DetermineDropMode(P, HitInfo, Node ? GetDisplayRect(Node, NoColumn, false) : TRect{});
  }
  PVellumNode& Target = FRemembered.DropTarget;
  if (Node != Target || Mode != FLastDropMode) {
    FLastDropMode = Mode;
    if (Node == Target) {
      if (Node) InvalidateNode(Node);
    } else {
      StopTimer(ExpandTimer);
      if (Target) InvalidateNode(Target);
      Target = Node;
      if (Node) InvalidateNode(Node);
      if (FFocusedColumn < 0 && FHeader.ColumnCount() > 0) FFocusedColumn = FHeader.MainColumn;
      if (Node && Node->States.Contains(vsHasChildren) && FOptions->AutoOptions().Contains(toAutoDropExpand) &&
          HandleAllocated())
        FHost->StartTimer(ExpandTimer, FAutoExpandDelay);
    }
  }
  bool Accept = false;
  if (OnDragOver) OnDragOver(this, Source, Shift, State, P, FLastDropMode, Accept);
  FRemembered.LastDragTarget = Target;
  if (State == dsDragLeave) {
    if (Target) InvalidateNode(Target);
    Target = nullptr;
  }
  return Accept;
}

bool TBaseVellumTree::DragEnter(TVellumDragObject* Source, TShiftState Shift, TPoint P) {
  DoStateChange({tsDragging}, {tsDragFinished});
  return DragOverStep(Source, Shift, dsDragEnter, P);
}

bool TBaseVellumTree::DragMove(TVellumDragObject* Source, TShiftState Shift, TPoint P) {
  DoAutoScroll(P.X, P.Y);
  return DragOverStep(Source, Shift, dsDragMove, P);
}

void TBaseVellumTree::DragLeave(TVellumDragObject* Source, TShiftState Shift, TPoint P) {
  DoStateChange({tsDragFinished}, {tsDragging});
  StopTimer(ExpandTimer);
  StopTimer(ScrollTimer);
  DoStateChange({}, {tsScrollPending, tsScrolling});
  DragOverStep(Source, Shift, dsDragLeave, P);
}

void TBaseVellumTree::DragDrop(TVellumDragObject* Source, TShiftState Shift, TPoint P) {
  StopTimer(ExpandTimer);
  StopTimer(ScrollTimer);
  DoStateChange({tsDragFinished}, {tsDragging, tsScrollPending, tsScrolling});
  if (FRemembered.DropTarget) InvalidateNode(FRemembered.DropTarget);
  FRemembered.DropTarget = FRemembered.LastDragTarget;
  if (OnDragDrop) OnDragDrop(this, Source, Shift, P, FLastDropMode);
  if (FRemembered.DropTarget) InvalidateNode(FRemembered.DropTarget);
  FRemembered.DropTarget = nullptr;
}

TVellumDragObject* TBaseVellumTree::DragStarted() {
  DoStateChange({tsDragging}, {tsDragPending, tsClearPending});
  TVellumDragObject* Object = nullptr;
  if (OnStartDrag) OnStartDrag(this, Object);
  if (!Object || Object == this) return this;
  DoStateChange({tsUserDragObject});
  return Object;
}

void TBaseVellumTree::DragEnded() {
  const TVellumTreeStates States = TreeStates();
  if (!States.Intersects({tsDragging, tsDragPending, tsDragFinished})) return;
  DoStateChange({}, {tsDragging, tsDragPending, tsDragFinished, tsUserDragObject});
  // The drag manager took the release; the mouse handling still needs it.
  const TMouseButton Button = States.Contains(tsRightButtonDown)    ? mbRight
                              : States.Contains(tsMiddleButtonDown) ? mbMiddle
                                                                    : mbLeft;
  // Through the window, so that whatever watches the window's input sees
  // the button go up too; a window that cannot leaves it to the tree.
  const TPoint P = HandleAllocated() ? FHost->CursorPosition() : TPoint{-1, -1};
  if (!HandleAllocated() || !FHost->SendMouseUp(Button, P)) MouseUp(Button, {}, P);
}

}  // namespace Vellum
