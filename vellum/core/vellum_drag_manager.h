// The in-process drag manager: carries a drag from one tree to another
// within this program.  No data-transfer object of the window system is
// involved; the source tree itself is what travels.
//
// It is the window-free half of the class library's drag manager.  The
// widget layer feeds it the pointer in one coordinate space of its choice
// (the screen) while a drag runs, and gives it the finder that names the
// tree under a point with the point in that tree's client coordinates.
// State: Idle -> Dragging (the source crossed its threshold and called
// Start) -> Idle (released: drop or not; Esc; Cancel).  Enter, move and
// leave reach the trees under the pointer in that order; a release over an
// accepting tree drops there; the source hears the end last, whatever
// happened.
#pragma once

#include <functional>

#include "vellum/core/vellum_geometry.h"
#include "vellum/core/vellum_shift_state.h"

namespace Vellum {

class TBaseVellumTree;
class TVellumDragObject;

class TVellumDragManager {
 public:
  // The tree under a point (nil for none) and the point in its client
  // coordinates.
  using TTargetFinder = std::function<TBaseVellumTree*(TPoint P, TPoint& ClientPoint)>;

  explicit TVellumDragManager(TTargetFinder Finder) : FFinder(std::move(Finder)) {}
  virtual ~TVellumDragManager() = default;
  TVellumDragManager(const TVellumDragManager&) = delete;
  TVellumDragManager& operator=(const TVellumDragManager&) = delete;

  bool Dragging() const { return FSource != nullptr; }
  TBaseVellumTree* Source() const { return FSource; }
  // What the targets hear as the drag's source: the source tree, or the
  // object its OnStartDrag handler gave.
  TVellumDragObject* DragObject() const { return FDragObject; }
  TBaseVellumTree* Target() const { return FTarget; }
  bool Accepted() const { return FAccepted; }

  // The source's press moved beyond the threshold.
  void Start(TBaseVellumTree* Source);
  void MouseMove(TPoint P, TShiftState Shift);
  // Drops on an accepting target, then ends the drag.
  void MouseUp(TPoint P, TShiftState Shift);
  // Esc, a lost capture: the target hears a leave, the source the end.
  void Cancel();
  // A tree goes away; a drag it takes part in forgets it.
  void TreeDestroyed(TBaseVellumTree* Tree);

 protected:
  // The window half: a drag began at Source (the pointer is to be held for
  // it), and the drag is over (let the pointer go before the source hears
  // the end, so that the release it is sent reaches it as any other).
  virtual void DoStarted(TBaseVellumTree* Source) { (void)Source; }
  virtual void DoFinished() {}

 private:
  void Finish();

  TTargetFinder FFinder;
  TBaseVellumTree* FSource = nullptr;
  TVellumDragObject* FDragObject = nullptr;
  TBaseVellumTree* FTarget = nullptr;
  TPoint FTargetPoint;
  bool FAccepted = false;
};

}  // namespace Vellum
