// The tree widget; see vellum_string_tree.h.
#include "vellum/qt/vellum_string_tree.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "platform/ui/run_guarded.h"

namespace Vellum {

using Meterix::Platform::RunGuarded;

TShiftState TVellumStringTree::ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  TShiftState State;
  if (Modifiers & Qt::ShiftModifier) State.Include(ssShift);
  if (Modifiers & Qt::ControlModifier) State.Include(ssCtrl);
  if (Modifiers & Qt::AltModifier) State.Include(ssAlt);
  if (Buttons & Qt::LeftButton) State.Include(ssLeft);
  if (Buttons & Qt::RightButton) State.Include(ssRight);
  if (Buttons & Qt::MiddleButton) State.Include(ssMiddle);
  return State;
}

QFont TVellumStringTree::HintFont() const { return ToQFont(Font()); }

TVellumStringTree::TVellumStringTree(QWidget* Parent)
    : QAbstractScrollArea(Parent), TVellumQtHost(static_cast<QAbstractScrollArea&>(*this)),
      TCustomVellumStringTree(static_cast<TVellumQtHost*>(this), true) {
  setFocusPolicy(Qt::StrongFocus);
  // The tree paints every pixel of its area itself, the background
  // included: nothing is erased before a paint.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_NoSystemBackground);
  viewport()->setAutoFillBackground(false);
  // The tree reports when a bar is needed (DoShowScrollBar).
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int Action) { ScrollBarAction(sbVertical, Action); });
  connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int Action) { ScrollBarAction(sbHorizontal, Action); });
  connect(verticalScrollBar(), &QAbstractSlider::sliderReleased, this, [this] { ScrollBarReleased(sbVertical); });
  connect(horizontalScrollBar(), &QAbstractSlider::sliderReleased, this,
          [this] { ScrollBarReleased(sbHorizontal); });
  AdoptWidgetFont();
}

TVellumStringTree::~TVellumStringTree() {
  StopAllTimers();
  // The rest of the tree goes after this object's own parts: it must not
  // call back into a window that is half gone.
  disconnect(verticalScrollBar(), nullptr, this, nullptr);
  disconnect(horizontalScrollBar(), nullptr, this, nullptr);
  SetHost(nullptr);
}

QPainter* TVellumStringTree::PainterOf(TVellumCanvas* Canvas) {
  auto* Qt = dynamic_cast<TVellumQtCanvas*>(Canvas);
  return Qt ? &Qt->Painter() : nullptr;
}

void TVellumStringTree::DoShowScrollBar(int32_t Bar, bool Show) {
  TCustomVellumStringTree::DoShowScrollBar(Bar, Show);
  const Qt::ScrollBarPolicy Policy = Show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  if (Bar == sbVertical) setVerticalScrollBarPolicy(Policy);
  else setHorizontalScrollBarPolicy(Policy);
}

bool TVellumStringTree::viewportEvent(QEvent* Event) {
  // The viewport's own background is never erased (see the constructor).
  return QAbstractScrollArea::viewportEvent(Event);
}

void TVellumStringTree::paintEvent(QPaintEvent* Event) {
  const QRect Update = Event->rect();
  if (Update.isEmpty()) return;
  const QSize Size = viewport()->size();
  const double Scale = devicePixelRatioF();
  if (!FCanvas || FCanvas->Width() != Size.width() || FCanvas->Height() != Size.height() ||
      FCanvas->PixelScale() != Scale)
    FCanvas = std::make_unique<TVellumQtCanvas>(Size.width(), Size.height(), Scale);
  RunGuarded([&] {
    FCanvas->ResetClip();
    PaintWindow(*FCanvas, {Update.left(), Update.top(), Update.left() + Update.width(), Update.top() + Update.height()});
  });
  Painted(Event->region());
  QPainter Painter(viewport());
  Painter.setCompositionMode(QPainter::CompositionMode_Source);
  // The picture has the viewport's origin; the paint event's region clips
  // the blit to what was asked for.
  Painter.drawImage(QPointF(0, 0), FCanvas->Image());
}

void TVellumStringTree::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  RunGuarded([&] {
    if (TreeStates().Contains(tsSizing)) return;
    DoStateChange({tsSizing});
    if (ClientHeight() > 0) Header().ClientResized();
    UpdateScrollBars(true);
    DoStateChange({}, {tsSizing});
  });
}

void TVellumStringTree::timerEvent(QTimerEvent* Event) {
  const uint32_t Id = TreeTimerOf(Event->timerId());
  if (Id == 0) {
    QAbstractScrollArea::timerEvent(Event);
    return;
  }
  RunGuarded([&] { TimerExpired(Id); });
}

bool TVellumStringTree::Ghosted() const {
  return TreeOptions().PaintOptions().Contains(toGhostedIfUnfocused);
}

void TVellumStringTree::focusInEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusInEvent(Event);
  // Selection colours follow the focus.
  if (SelectedCount() > 0 || !Ghosted()) Invalidate();
}

void TVellumStringTree::focusOutEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusOutEvent(Event);
  RunGuarded([&] {
    TVellumQtHost::StopTimer(ExpandTimer);
    TVellumQtHost::StopTimer(ScrollTimer);
    TVellumQtHost::StopTimer(SearchTimer);
    if (SelectedCount() > 0 || !Ghosted()) Invalidate();
    else if (FocusedNode()) InvalidateNode(FocusedNode());
  });
}

void TVellumStringTree::AdoptWidgetFont() {
  const QFont F = font();
  TVellumFont Tree;
  Tree.Name = F.family().toStdString();
  Tree.Height = F.pixelSize() > 0 ? F.pixelSize() : int32_t(std::lround(F.pointSizeF() * logicalDpiY() / 72.0));
  Tree.Bold = F.bold();
  Tree.Italic = F.italic();
  SetFont(Tree);
}

void TVellumStringTree::changeEvent(QEvent* Event) {
  QAbstractScrollArea::changeEvent(Event);
  RunGuarded([&] {
    switch (Event->type()) {
      case QEvent::PaletteChange:
      case QEvent::StyleChange:
        // System colours resolve at drawing time: repainting shows the new ones.
        if (!IsLoading()) Invalidate();
        break;
      case QEvent::FontChange:
        if (!IsLoading()) AdoptWidgetFont();
        break;
      case QEvent::EnabledChange:
        InvalidateFrame();
        Invalidate();
        break;
      case QEvent::LayoutDirectionChange:
        // The offset is re-clamped for the new reading order and
        // everything, the header included, drawn the other way round.
        SetOffsetXY(OffsetX(), OffsetY());
        Invalidate();
        break;
      default:
        break;
    }
  });
}

void TVellumStringTree::wheelEvent(QWheelEvent* Event) {
  const QPoint Angle = Event->angleDelta();
  // A sideways wheel (or a desktop that turns Shift+wheel into one)
  // scrolls horizontally, as Shift with the wheel does.
  const bool Sideways = Angle.y() == 0 && Angle.x() != 0;
  TShiftState Shift = ShiftStateOf(Event->modifiers(), Event->buttons());
  if (Sideways) Shift.Include(ssShift);
  RunGuarded([&] { MouseWheel(Sideways ? Angle.x() : Angle.y(), Shift); });
  Event->accept();
}

void TVellumStringTree::scrollContentsBy(int, int) {
  // The tree moves its content itself (DoSetOffsetXY); a bar moved by any
  // other means than its actions still moves the tree along.
  if (SettingScrollBars()) return;
  RunGuarded([&] {
    const int X = horizontalScrollBar()->value();
    const int Y = verticalScrollBar()->value();
    const int32_t NewX = UseRightToLeftAlignment() ? int32_t(X + ClientWidth() - int64_t(RangeX())) : -X;
    if (NewX != OffsetX() || -Y != OffsetY()) SetOffsetXY(NewX, -Y);
  });
}

void TVellumStringTree::ScrollBarAction(TVellumScrollBar Bar, int Action) {
  QScrollBar* ScrollBar = Bar == sbVertical ? verticalScrollBar() : horizontalScrollBar();
  TVellumScrollCode Code;
  switch (Action) {
    case QAbstractSlider::SliderSingleStepAdd: Code = scLineDown; break;
    case QAbstractSlider::SliderSingleStepSub: Code = scLineUp; break;
    case QAbstractSlider::SliderPageStepAdd: Code = scPageDown; break;
    case QAbstractSlider::SliderPageStepSub: Code = scPageUp; break;
    case QAbstractSlider::SliderToMinimum: Code = scTop; break;
    case QAbstractSlider::SliderToMaximum: Code = scBottom; break;
    case QAbstractSlider::SliderMove: Code = scThumbTrack; break;
    default: return;
  }
  RunGuarded([&] { HandleScrollBarCode(Bar, Code, ScrollBar->sliderPosition()); });
  // The bar applies its own step after this signal: it must land where
  // the tree went, not one more step along.
  const int Position = Bar == sbVertical ? -OffsetY()
                       : UseRightToLeftAlignment() ? int(OffsetX() - ClientWidth() + int64_t(RangeX()))
                                                   : -OffsetX();
  ScrollBar->setSliderPosition(Position);
}

void TVellumStringTree::ScrollBarReleased(TVellumScrollBar Bar) {
  QScrollBar* ScrollBar = Bar == sbVertical ? verticalScrollBar() : horizontalScrollBar();
  RunGuarded([&] {
    HandleScrollBarCode(Bar, scThumbPosition, ScrollBar->sliderPosition());
    HandleScrollBarCode(Bar, scEndScroll);
  });
}

}  // namespace Vellum
