/*
 * Draws a row of text segments and lets a left click select one. Painting computes the segments'
 * rectangles and stores them in FItemRects, which the mouse handler searches, so clicks find
 * nothing before the first paint. A linked action and the switch drive each other: toggling the
 * action sets the index, and a click triggers the action.
 */
#include "platform/ui/state_switch.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>

namespace Meterix::Platform {

TStateSwitch::TStateSwitch(QWidget* Parent) : QWidget(Parent) {
  FBorderColor = palette().color(QPalette::WindowText);
}

void TStateSwitch::SetItemIndex(int Value) {
  if (Value == FItemIndex) return;
  // With no items the upper bound is -1, so any index that gets here is refused.
  if (Value < 0 || Value > FItems.size() - 1) throw std::out_of_range("Invalid item index");
  FItemIndex = Value;
  update();
}

void TStateSwitch::SetItems(const QStringList& Items) {
  FItems = Items;
  update();
}

void TStateSwitch::SetBorderColor(const QColor& Value) {
  if (Value == FBorderColor) return;
  FBorderColor = Value;
  update();
}

void TStateSwitch::SetBorderWidth(int Value) {
  if (Value == FBorderWidth) return;
  FBorderWidth = Value;
  update();
}

std::vector<QRect> TStateSwitch::SegmentRects(int Width, int Height, int BorderWidth, int Count) {
  std::vector<QRect> Rects;
  if (Count <= 0) return Rects;
  // The frame is drawn from (1, 1); the segments sit inside its pen.
  const int Left = 1 + BorderWidth, Top = 1 + BorderWidth;
  const int Right = Width - BorderWidth, Bottom = Height - BorderWidth;
  // Width 201, border 2 and three segments: Left is 3, Right 199, and 196 / 3 gives 65. The
  // segments start at 3, 68 and 133, and the last is 66 wide.
  const int Segment = (Right - Left) / Count;
  if (Segment <= 0) return Rects;
  for (int I = 0; I < Count; ++I) {
    const int From = Left + Segment * I;
    const int To = I == Count - 1 ? Right : Left + Segment * (I + 1);
    Rects.emplace_back(From, Top, To - From, Bottom - Top);
  }
  return Rects;
}

void TStateSwitch::SetAction(QAction* Action) {
  // Without this the previous action would go on moving the switch.
  if (FAction) disconnect(FAction, nullptr, this, nullptr);
  FAction = Action;
  if (!Action) return;
  // A checked action asks for segment 1, so the items should be set before the action is linked:
  // with fewer than two, SetItemIndex throws unless the index is already 1.
  auto Follow = [this](bool Checked) { SetItemIndex(Checked ? 1 : 0); };
  connect(Action, &QAction::toggled, this, Follow);
  if (Action->isCheckable()) Follow(Action->isChecked());
}

void TStateSwitch::paintEvent(QPaintEvent*) {
  QPainter P(this);
  const QPalette& Pal = palette();
  const bool Enabled = isEnabled();
  QPen Pen(Enabled ? FBorderColor : Pal.color(QPalette::Disabled, QPalette::WindowText));
  Pen.setWidth(FBorderWidth);
  P.setPen(Pen);
  P.setBrush(Qt::NoBrush);
  P.drawRect(QRect(QPoint(1, 1), QPoint(width() - 1, height() - 1)));
  FItemRects = SegmentRects(width(), height(), FBorderWidth, int(FItems.size()));
  for (int I = 0; I < int(FItemRects.size()); ++I) {
    const bool Selected = I == FItemIndex;
    QColor Fill, Text;
    if (Enabled) {
      Fill = Selected ? Pal.color(QPalette::Highlight) : Pal.color(QPalette::Window);
      Text = Selected ? Pal.color(QPalette::HighlightedText) : Pal.color(QPalette::WindowText);
    } else {
      Fill = Selected ? Pal.color(QPalette::Dark) : Pal.color(QPalette::Button);
      Text = Selected ? Pal.color(QPalette::Light) : Pal.color(QPalette::Disabled, QPalette::Text);
    }
    const QRect& R = FItemRects[I];
    P.fillRect(R, Fill);
    P.setPen(Text);
    const QString Elided = P.fontMetrics().elidedText(FItems[I], Qt::ElideRight, R.width());
    P.drawText(R, Qt::AlignCenter | Qt::TextSingleLine, Elided);
  }
}

void TStateSwitch::mousePressEvent(QMouseEvent* Event) {
  if (!isEnabled()) return;
  QWidget::mousePressEvent(Event);
  if (Event->button() != Qt::LeftButton) return;
  const QPoint At = Event->position().toPoint();
  for (int I = 0; I < int(FItemRects.size()); ++I) {
    // A click on the selected segment does nothing: neither OnClick nor the action runs.
    if (I == FItemIndex || !FItemRects[I].contains(At)) continue;
    // Set before the calls below, so that OnClick and the action's handlers already read the new
    // index.
    FItemIndex = I;
    if (OnClick) OnClick();
    if (FAction) FAction->trigger();
    update();
    return;
  }
}

}  // namespace Meterix::Platform
