#include "platform/ui/modal_stacking.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace Meterix::Platform {

namespace {

bool OwnFlag(const QWidget* W) { return W->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

bool NativeFlag(const QWidget* W) {
  const QWindow* Native = W->windowHandle();
  return Native && Native->flags().testFlag(Qt::WindowStaysOnTopHint);
}

bool StaysOnTop(const QWidget* W) {
  // Menus, tooltips and the like are above everything anyway and close
  // when a modal window takes the input.
  const Qt::WindowType Type = W->windowType();
  if (Type == Qt::Popup || Type == Qt::ToolTip || Type == Qt::SplashScreen) return false;
  // A modal window lifted here says so only on its native window.
  return OwnFlag(W) || NativeFlag(W);
}

void SetNativeOnTop(QWidget* W, bool OnTop) {
  if (QWindow* Native = W->windowHandle(); Native && NativeFlag(W) != OnTop)
    Native->setFlag(Qt::WindowStaysOnTopHint, OnTop);
}

// Within one layer the window manager raises whatever the user clicks,
// also a window that a modal window blocks: sharing the layer with them
// would not keep the modal window on top.  So while a lifted modal window
// is shown, our other stay-on-top windows step down to the normal layer,
// and they go back up when the last lifted one is hidden.
class TModalStacking : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    const QEvent::Type Type = Event->type();
    if ((Type != QEvent::Show && Type != QEvent::Hide) || !Watched->isWidgetType()) return false;
    auto* W = static_cast<QWidget*>(Watched);
    if (!W->isWindow()) return false;
    if (Type == QEvent::Show) Shown(W);
    else Hidden(W);
    return false;
  }

 private:
  // The show event comes after the native window is made and before it is
  // mapped, where the window manager reads the layer.
  void Shown(QWidget* W) {
    if (!W->isModal() || !W->windowHandle()) return;
    const bool Lift = !OwnFlag(W) && OwnTopWindowShown(W);
    SetNativeOnTop(W, OwnFlag(W) || Lift);
    if (!Lift) return;
    FLifted.push_back(W);
    for (QWidget* Other : QApplication::topLevelWidgets())
      if (Other != W && Other->isVisible() && !Other->isModal() && StaysOnTop(Other)) {
        SetNativeOnTop(Other, false);
        FLowered.push_back(Other);
      }
  }
  void Hidden(QWidget* W) {
    const auto At = std::find(FLifted.begin(), FLifted.end(), W);
    if (At == FLifted.end()) return;
    FLifted.erase(At);
    std::erase_if(FLifted, [](const QPointer<QWidget>& P) { return P.isNull(); });
    if (!FLifted.empty()) return;
    for (const QPointer<QWidget>& Other : FLowered)
      if (Other) SetNativeOnTop(Other, OwnFlag(Other));
    FLowered.clear();
  }

  std::vector<QPointer<QWidget>> FLifted, FLowered;
};

QPointer<TModalStacking> Installed;  // GUI thread only

}  // namespace

bool OwnTopWindowShown(const QWidget* Except) {
  for (const QWidget* W : QApplication::topLevelWidgets())
    if (W != Except && W->isVisible() && StaysOnTop(W)) return true;
  return false;
}

void KeepModalWindowsAboveOwnTopWindows() {
  if (Installed || !qApp) return;
  Installed = new TModalStacking(qApp);
  qApp->installEventFilter(Installed);
}

}  // namespace Meterix::Platform
