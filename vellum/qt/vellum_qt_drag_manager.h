// The drag manager every tree widget of the program shares: the tree's own
// drag state machine (vellum_drag_manager.h) on the class library's drag
// manager of platform/ui.  A tree's press that leaves the drag threshold
// starts a drag here; the source's viewport then holds the pointer, the
// tree widget under the pointer (found with the widget under a screen
// point) is the target and hears enter, move, leave and drop in its
// viewport's coordinates, and the source hears the end last, with its
// button-up delivered to its viewport as a Qt event.
#pragma once

#include "platform/ui/drag_manager.h"
#include "vellum/core/vellum_drag_manager.h"

namespace Vellum {

class TVellumStringTree;

class TVellumQtDragManager : public TVellumDragManager, public Meterix::Platform::TDragTracker {
 public:
  TVellumQtDragManager();
  ~TVellumQtDragManager() override;

  // The tree widget under a screen point and the point in its viewport.
  static TVellumStringTree* TreeAt(QPoint Global, QPoint& ViewportPoint);

  void DragMoved(QPoint Global, Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) override;
  void DragReleased(QPoint Global, Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) override;
  void DragCancelled() override;

 protected:
  void DoStarted(TBaseVellumTree* Source) override;
  void DoFinished() override;
};

// The program's one tree drag manager, made on first use.
TVellumQtDragManager& VellumDragManager();

}  // namespace Vellum
