// The hint window; see vellum_tree_hint_window.h.
#include "vellum/qt/vellum_tree_hint_window.h"

#include <QPainter>

namespace Vellum {

TVellumTreeHintWindow::TVellumTreeHintWindow() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void TVellumTreeHintWindow::ShowText(const QRect& GlobalRect, const QString& Text, const QFont& Font,
                                     Qt::LayoutDirection Direction) {
  FText = Text;
  setFont(Font);
  setLayoutDirection(Direction);
  setGeometry(GlobalRect);
  update();
  show();
  raise();
}

void TVellumTreeHintWindow::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  const QPalette& P = palette();
  Painter.fillRect(rect(), P.color(QPalette::ToolTipBase));
  Painter.setPen(P.color(QPalette::ToolTipText));
  Painter.setFont(font());
  // The rectangle is the cell's text rectangle: the text starts where the
  // tree would have drawn it, on one line, centred vertically.
  const Qt::Alignment Horizontal = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
  Painter.drawText(rect(), int(Horizontal | Qt::AlignVCenter | Qt::TextSingleLine), FText);
}

}  // namespace Vellum
