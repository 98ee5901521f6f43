// The class library's drag manager for drags inside this program.  No data
// leaves the process and the window system's drag protocol is never used:
// once a press has moved beyond the drag threshold, the source's widget
// holds the pointer, and every move, the release and Esc come here first
// and go to the drag's tracker instead of to the widgets under the pointer.
// The tracker finds what lies under the pointer (ControlAt), talks to it as
// the drag passes (find target, enter, move, leave, drop) and answers the
// source at the end.
//
// One drag at a time, on the GUI thread.  The pointer is let go and this
// object stops looking at events before the tracker hears the release or
// the cancel: whatever the tracker sends to widgets then (a source's own
// button-up, say) reaches them as any other event does.  While the drag
// runs the pointer shows whether the place under it would take a drop.  A drag ends
// without a drop on Esc, when the grabbing widget goes away, or when the
// application stops being the active one.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace Meterix::Platform {

// The owner of a running drag: it hears the pointer while the drag runs.
class TDragTracker {
 public:
  virtual ~TDragTracker() = default;
  // The pointer moved, or a modifier key changed, at a screen point.
  virtual void DragMoved(QPoint Global, Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) = 0;
  // A button went up at a screen point: the drop, if the target takes it.
  virtual void DragReleased(QPoint Global, Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) = 0;
  // Esc, or the drag lost the pointer: no drop.
  virtual void DragCancelled() = 0;
};

class TDragManager : public QObject {
 public:
  TDragManager() = default;
  ~TDragManager() override;

  // Grabber (the source's widget) takes the pointer for Tracker.  False
  // while another drag runs.
  bool Begin(QWidget* Grabber, TDragTracker* Tracker);
  // Ends the running drag without a drop; its tracker hears the cancel.
  void Cancel();
  // Ends the running drag of Tracker without telling it: the tracker ended
  // it itself.
  void Abandon(TDragTracker* Tracker);
  // The pointer's picture while the drag runs: no drop here, or a drop
  // that moves or copies.  A drag starts as "no drop".
  enum TDropFeedback { dfNone, dfMove, dfCopy };
  void ShowFeedback(TDropFeedback Feedback);
  bool Dragging() const { return FTracker != nullptr; }
  QWidget* Grabber() const { return FGrabber; }

  // The widget under a screen point, or the nearest of its parents that
  // Accept takes; null when there is none.  Disabled widgets take no drop.
  static QWidget* ControlAt(QPoint Global, const std::function<bool(QWidget*)>& Accept);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // Lets the pointer go and stops watching; the tracker that was running.
  TDragTracker* Stop();

  QPointer<QWidget> FGrabber;
  TDragTracker* FTracker = nullptr;
  QMetaObject::Connection FGrabberGone;
  bool FCursorSet = false;
};

// The program's one drag manager, made on first use.
TDragManager& DragManager();

}  // namespace Meterix::Platform
