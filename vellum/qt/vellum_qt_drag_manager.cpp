// The tree widgets' drag manager; see vellum_qt_drag_manager.h.
#include "vellum/qt/vellum_qt_drag_manager.h"

#include "platform/ui/run_guarded.h"
#include "vellum/qt/vellum_string_tree.h"

namespace Vellum {

using Meterix::Platform::DragManager;
using Meterix::Platform::RunGuarded;

TVellumQtDragManager::TVellumQtDragManager()
    : TVellumDragManager([](TPoint P, TPoint& Client) -> TBaseVellumTree* {
        QPoint Local;
        TVellumStringTree* Tree = TreeAt(QPoint(P.X, P.Y), Local);
        Client = {Local.x(), Local.y()};
        return Tree;
      }) {
  // Made first, so that it is still there when this one goes at exit.
  (void)DragManager();
}

TVellumQtDragManager::~TVellumQtDragManager() { DragManager().Abandon(this); }

TVellumStringTree* TVellumQtDragManager::TreeAt(QPoint Global, QPoint& ViewportPoint) {
  QWidget* Control = Meterix::Platform::TDragManager::ControlAt(
      Global, [](QWidget* W) { return qobject_cast<TVellumStringTree*>(W) != nullptr; });
  auto* Tree = qobject_cast<TVellumStringTree*>(Control);
  if (Tree) ViewportPoint = Tree->viewport()->mapFromGlobal(Global);
  return Tree;
}

void TVellumQtDragManager::DragMoved(QPoint Global, Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  RunGuarded([&] { MouseMove({Global.x(), Global.y()}, TVellumStringTree::ShiftStateOf(Modifiers, Buttons)); });
  // Ctrl asks for a copy, as the trees' drop handlers read it.
  using Meterix::Platform::TDragManager;
  DragManager().ShowFeedback(!Accepted()                          ? TDragManager::dfNone
                             : (Modifiers & Qt::ControlModifier) ? TDragManager::dfCopy
                                                                 : TDragManager::dfMove);
}

void TVellumQtDragManager::DragReleased(QPoint Global, Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  RunGuarded([&] { MouseUp({Global.x(), Global.y()}, TVellumStringTree::ShiftStateOf(Modifiers, Buttons)); });
}

void TVellumQtDragManager::DragCancelled() {
  RunGuarded([&] { Cancel(); });
}

void TVellumQtDragManager::DoStarted(TBaseVellumTree* Source) {
  // Only a tree widget has a viewport to hold the pointer; a drag the
  // window layer cannot carry ends at once.
  auto* Widget = dynamic_cast<TVellumStringTree*>(Source);
  if (!Widget || !DragManager().Begin(Widget->viewport(), this)) Cancel();
}

void TVellumQtDragManager::DoFinished() { DragManager().Abandon(this); }

TVellumQtDragManager& VellumDragManager() {
  static TVellumQtDragManager Manager;
  return Manager;
}

}  // namespace Vellum
