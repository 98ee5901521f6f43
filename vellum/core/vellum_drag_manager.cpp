// The in-process drag manager's state machine; see the header.
#include "vellum/core/vellum_drag_manager.h"

#include "vellum/core/vellum_tree.h"

namespace Vellum {

void TVellumDragManager::Start(TBaseVellumTree* Source) {
  if (FSource || !Source) return;
  FSource = Source;
  FTarget = nullptr;
  FAccepted = false;
  Source->DragStarted();
}

void TVellumDragManager::MouseMove(TPoint P, TShiftState Shift) {
  if (!FSource) return;
  TPoint Client;
  TBaseVellumTree* Under = FFinder ? FFinder(P, Client) : nullptr;
  if (Under != FTarget) {
    if (FTarget) FTarget->DragLeave(FSource, Shift, FTargetPoint);
    FTarget = Under;
    FAccepted = Under && Under->DragEnter(FSource, Shift, Client);
  } else if (Under) {
    FAccepted = Under->DragMove(FSource, Shift, Client);
  }
  FTargetPoint = Client;
}

void TVellumDragManager::MouseUp(TPoint P, TShiftState Shift) {
  if (!FSource) return;
  MouseMove(P, Shift);
  if (FTarget) {
    if (FAccepted) FTarget->DragDrop(FSource, Shift, FTargetPoint);
    else FTarget->DragLeave(FSource, Shift, FTargetPoint);
  }
  Finish();
}

void TVellumDragManager::Cancel() {
  if (!FSource) return;
  if (FTarget) FTarget->DragLeave(FSource, {}, FTargetPoint);
  Finish();
}

void TVellumDragManager::TreeDestroyed(TBaseVellumTree* Tree) {
  if (Tree == FTarget) FTarget = nullptr;
  if (Tree == FSource) {
    if (FTarget) FTarget->DragLeave(nullptr, {}, FTargetPoint);
    FSource = nullptr;
    FTarget = nullptr;
  }
}

void TVellumDragManager::Finish() {
  TBaseVellumTree* Source = FSource;
  FSource = nullptr;
  FTarget = nullptr;
  FAccepted = false;
  Source->DragEnded();
}

}  // namespace Vellum
