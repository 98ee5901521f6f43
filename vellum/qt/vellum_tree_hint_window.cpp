// The hint window; see vellum_tree_hint_window.h.
#include "vellum/qt/vellum_tree_hint_window.h"

#include <QEvent>
#include <QPainter>

#include "vellum/qt/vellum_qt_canvas.h"

namespace Vellum {

// The hint opens right under the pointer.  Qt's own transparency for mouse
// events only steers events between widgets; the window system still gives
// the pointer to the window on top, so the tree would hear the pointer leave
// and take its hint away at once.  A window that is transparent for input
// on the window system's side leaves the pointer with the tree.
TVellumTreeHintWindow::TVellumTreeHintWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void TVellumTreeHintWindow::ShowText(const QRect& GlobalRect, const QString& Text, const QFont& Font,
                                     Qt::LayoutDirection Direction) {
  FText = Text;
  FPaint = nullptr;
  setFont(Font);
  setLayoutDirection(Direction);
  Place(GlobalRect);
}

void TVellumTreeHintWindow::ShowDrawn(const QRect& GlobalRect, std::function<void(TVellumCanvas&)> Paint) {
  FText.clear();
  FPaint = std::move(Paint);
  Place(GlobalRect);
}

void TVellumTreeHintWindow::Place(const QRect& GlobalRect) {
  setGeometry(GlobalRect);
  update();
  show();
  raise();
}

bool TVellumTreeHintWindow::event(QEvent* Event) {
  if (Event->type() == QEvent::Leave && OnPointerLeft) OnPointerLeft();
  return QWidget::event(Event);
}

void TVellumTreeHintWindow::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  const QPalette& P = palette();
  Painter.fillRect(rect(), P.color(QPalette::ToolTipBase));
  if (FPaint) {
    // The owner draws on the hint's background; what it leaves untouched
    // stays the tooltip colour.
    TVellumQtCanvas Canvas(width(), height(), devicePixelRatioF());
    FPaint(Canvas);
    Painter.drawImage(QPointF(0, 0), Canvas.Image());
    return;
  }
  Painter.setPen(P.color(QPalette::ToolTipText));
  Painter.setFont(font());
  // The rectangle is the cell's text rectangle: the text starts where the
  // tree would have drawn it, on one line, centred vertically.
  const Qt::Alignment Horizontal = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
  Painter.drawText(rect(), int(Horizontal | Qt::AlignVCenter | Qt::TextSingleLine), FText);
}

}  // namespace Vellum
