// The in-process drag manager; see drag_manager.h.
#include "platform/ui/drag_manager.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>

namespace Meterix::Platform {

TDragManager::~TDragManager() { Stop(); }

bool TDragManager::Begin(QWidget* Grabber, TDragTracker* Tracker) {
  if (FTracker || !Grabber || !Tracker) return false;
  FTracker = Tracker;
  FGrabber = Grabber;
  // From here on the source holds the pointer, also over other windows of
  // the program and outside them.
  Grabber->grabMouse();
  qApp->installEventFilter(this);
  ShowFeedback(dfNone);
  FGrabberGone = connect(Grabber, &QObject::destroyed, this, [this] {
    if (TDragTracker* Tracker = Stop()) Tracker->DragCancelled();
  });
  return true;
}

TDragTracker* TDragManager::Stop() {
  TDragTracker* Tracker = FTracker;
  if (!Tracker) return nullptr;
  FTracker = nullptr;
  if (qApp) qApp->removeEventFilter(this);
  disconnect(FGrabberGone);
  if (FGrabber && QWidget::mouseGrabber() == FGrabber) FGrabber->releaseMouse();
  FGrabber = nullptr;
  if (FCursorSet && qApp) QGuiApplication::restoreOverrideCursor();
  FCursorSet = false;
  return Tracker;
}

void TDragManager::ShowFeedback(TDropFeedback Feedback) {
  if (!FTracker) return;
  const Qt::CursorShape Shape = Feedback == dfMove   ? Qt::DragMoveCursor
                                : Feedback == dfCopy ? Qt::DragCopyCursor
                                                     : Qt::ForbiddenCursor;
  if (!FCursorSet) QGuiApplication::setOverrideCursor(Shape);
  else if (QGuiApplication::overrideCursor()->shape() != Shape) QGuiApplication::changeOverrideCursor(Shape);
  FCursorSet = true;
}

void TDragManager::Cancel() {
  if (TDragTracker* Tracker = Stop()) Tracker->DragCancelled();
}

void TDragManager::Abandon(TDragTracker* Tracker) {
  if (Tracker && Tracker == FTracker) Stop();
}

QWidget* TDragManager::ControlAt(QPoint Global, const std::function<bool(QWidget*)>& Accept) {
  for (QWidget* W = QApplication::widgetAt(Global); W; W = W->parentWidget()) {
    if (Accept(W)) return W->isEnabled() ? W : nullptr;
    if (W->isWindow()) break;
  }
  return nullptr;
}

namespace {

bool IsModifierKey(int Key) {
  return Key == Qt::Key_Shift || Key == Qt::Key_Control || Key == Qt::Key_Alt || Key == Qt::Key_Meta;
}

}  // namespace

bool TDragManager::eventFilter(QObject* Watched, QEvent* Event) {
  if (!FTracker) return false;
  const QEvent::Type Type = Event->type();
  if (Type == QEvent::ApplicationDeactivate) {
    Cancel();
    return false;
  }
  // An event reaches a widget's window before the widget; taking it at
  // the widget sees it once, with the widget's own position in the tree of
  // events (the window may hand it on or drop it).
  if (!Watched->isWidgetType()) return false;
  switch (Type) {
    case QEvent::MouseMove: {
      const auto* Mouse = static_cast<QMouseEvent*>(Event);
      FTracker->DragMoved(Mouse->globalPosition().toPoint(), Mouse->modifiers(), Mouse->buttons());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      const auto* Mouse = static_cast<QMouseEvent*>(Event);
      const QPoint P = Mouse->globalPosition().toPoint();
      const Qt::KeyboardModifiers Modifiers = Mouse->modifiers();
      const Qt::MouseButtons Buttons = Mouse->buttons();
      if (TDragTracker* Tracker = Stop()) Tracker->DragReleased(P, Modifiers, Buttons);
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
      // Other buttons and the wheel do nothing while a drag runs.
      return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* Key = static_cast<QKeyEvent*>(Event);
      if (Type == QEvent::KeyPress && Key->key() == Qt::Key_Escape) {
        Cancel();
      } else if (IsModifierKey(Key->key())) {
        // Shift and Ctrl choose what a drop does: the target hears the
        // change where the pointer is.
        FTracker->DragMoved(QCursor::pos(), Key->modifiers(), QGuiApplication::mouseButtons());
      }
      return true;
    }
    default:
      return false;
  }
}

TDragManager& DragManager() {
  static TDragManager Manager;
  return Manager;
}

}  // namespace Meterix::Platform
