// The in-process drag manager's state machine; see the header.
#include "vellum/core/vellum_drag_manager.h"

#include "vellum/core/vellum_tree.h"

namespace Vellum {

// Carries one drag at a time from start to release, with FSource as the running flag: while it is
// null, MouseMove, MouseUp and Cancel do nothing. MouseMove keeps FTarget, FAccepted and
// FTargetPoint current, and MouseUp or Cancel settles matters with that target before Finish
// clears the state.
void TVellumDragManager::Start(TBaseVellumTree* Source) {
  if (FSource || !Source) return;
  FSource = Source;
  FTarget = nullptr;
  FAccepted = false;
  FDragObject = Source->DragStarted();
  DoStarted(Source);
}

void TVellumDragManager::MouseMove(TPoint P, TShiftState Shift) {
  if (!FSource) return;
  TPoint Client;
  TBaseVellumTree* Under = FFinder ? FFinder(P, Client) : nullptr;
  if (Under != FTarget) {
    // The leave carries the old target's last point, because Client already belongs to whatever
    // lies under the pointer now.
    if (FTarget) FTarget->DragLeave(FDragObject, Shift, FTargetPoint);
    FTarget = Under;
    FAccepted = Under && Under->DragEnter(FDragObject, Shift, Client);
  } else if (Under) {
    FAccepted = Under->DragMove(FDragObject, Shift, Client);
  }
  FTargetPoint = Client;
}

void TVellumDragManager::MouseUp(TPoint P, TShiftState Shift) {
  if (!FSource) return;
  MouseMove(P, Shift);
  if (FTarget) {
    if (FAccepted) FTarget->DragDrop(FDragObject, Shift, FTargetPoint);
    else FTarget->DragLeave(FDragObject, Shift, FTargetPoint);
  }
  Finish();
}

void TVellumDragManager::Cancel() {
  if (!FSource) return;
  if (FTarget) FTarget->DragLeave(FDragObject, {}, FTargetPoint);
  Finish();
}

void TVellumDragManager::TreeDestroyed(TBaseVellumTree* Tree) {
  if (Tree == FTarget) FTarget = nullptr;
  if (Tree == FSource) {
    // The source may itself be the drag object, so a surviving target gets null here instead of a
    // dying tree.
    if (FTarget) FTarget->DragLeave(nullptr, {}, FTargetPoint);
    FSource = nullptr;
    FDragObject = nullptr;
    FTarget = nullptr;
    FAccepted = false;
    DoFinished();
  }
}

void TVellumDragManager::Finish() {
  TBaseVellumTree* Source = FSource;
  // State is cleared before the calls below, so code they reach finds no drag running and can
  // start another.
  FSource = nullptr;
  FDragObject = nullptr;
  FTarget = nullptr;
  FAccepted = false;
  DoFinished();
  Source->DragEnded();
}

}  // namespace Vellum
