// The Qt forms of the window calls; see vellum_qt_host.h.
#include "vellum/qt/vellum_qt_host.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>

#include "vellum/core/vellum_header_events.h"
#include "vellum/qt/vellum_popup_menu.h"
#include "vellum/qt/vellum_qt_canvas.h"

namespace Vellum {

namespace {

int ToInt(int64_t Value) { return int(std::clamp<int64_t>(Value, INT_MIN, INT_MAX)); }

}  // namespace

TVellumQtHost::~TVellumQtHost() {
  StopAllTimers();
  if (FCaptured) FArea.viewport()->releaseMouse();
}

TSize TVellumQtHost::ClientSize() const {
  const QSize S = FArea.viewport()->size();
  return {S.width(), S.height()};
}

bool TVellumQtHost::Focused() const { return FArea.hasFocus(); }

void TVellumQtHost::InvalidateRect(const TRect& R) {
  if (R.Width() <= 0 || R.Height() <= 0) return;
  const QRect Q(R.Left, R.Top, int(R.Width()), int(R.Height()));
  FPending += Q;
  FArea.viewport()->update(Q);
}

void TVellumQtHost::InvalidateAll() {
  FPending = FArea.viewport()->rect();
  FArea.viewport()->update();
}

void TVellumQtHost::InvalidateFrame() { FArea.update(); }

void TVellumQtHost::UpdateNow() {
  if (FPending.isEmpty()) return;
  const QRegion Region = FPending;
  FArea.viewport()->repaint(Region);
}

void TVellumQtHost::SetRedraw(bool On) { FArea.viewport()->setUpdatesEnabled(On); }

// Every setting a new window would take is read live here: a full repaint
// and fresh scroll bars do what re-creating the window did.
void TVellumQtHost::RecreateWindow() {
  FArea.update();
  FArea.viewport()->update();
}

void TVellumQtHost::SetScrollInfo(TVellumScrollBar Bar, const TVellumScrollInfo& Info) {
  QScrollBar* ScrollBar = Bar == sbVertical ? FArea.verticalScrollBar() : FArea.horizontalScrollBar();
  FSettingScrollBars = true;
  // A Qt scroll bar's range is that of the thumb's top: the extent less
  // one page.
  ScrollBar->setRange(ToInt(Info.Min), std::max(ToInt(Info.Min), ToInt(Info.Max - Info.Page)));
  ScrollBar->setPageStep(std::max(1, ToInt(Info.Page)));
  ScrollBar->setValue(ToInt(Info.Position));
  FSettingScrollBars = false;
}

void TVellumQtHost::StartTimer(TVellumTimerId Id, uint32_t IntervalMs) {
  StopTimer(Id);
  // Precise: a coarse timer may fire up to 5 % early, and a deferred
  // change must never arrive before its delay.
  const int QtId = FArea.startTimer(int(std::min<uint32_t>(IntervalMs, INT_MAX)), Qt::PreciseTimer);
  if (QtId != 0) FTimers[Id] = QtId;
}

void TVellumQtHost::StopTimer(TVellumTimerId Id) {
  const auto It = FTimers.find(Id);
  if (It == FTimers.end()) return;
  FArea.killTimer(It->second);
  FTimers.erase(It);
}

void TVellumQtHost::StopAllTimers() {
  for (const auto& [Id, QtId] : FTimers) FArea.killTimer(QtId);
  FTimers.clear();
}

uint32_t TVellumQtHost::TreeTimerOf(int QtTimerId) const {
  for (const auto& [Id, QtId] : FTimers)
    if (QtId == QtTimerId) return Id;
  return 0;
}

int32_t TVellumQtHost::FontPixelsPerInch() const { return FArea.logicalDpiY(); }

double TVellumQtHost::CanvasScale() const { return FArea.devicePixelRatioF(); }

TSize TVellumQtHost::TextExtent(std::string_view Utf8, const TVellumFont& Font) const {
  if (!FMetrics || !(Font.Name == FMetricsFont.Name && Font.Height == FMetricsFont.Height &&
                     Font.Bold == FMetricsFont.Bold && Font.Italic == FMetricsFont.Italic)) {
    FMetrics = std::make_unique<QFontMetricsF>(ToQFont(Font));
    FMetricsFont = Font;
  }
  const QString S = QString::fromUtf8(Utf8.data(), qsizetype(Utf8.size()));
  return {int(std::ceil(FMetrics->horizontalAdvance(S))), int(std::ceil(FMetrics->height()))};
}

bool TVellumQtHost::ScrollClientArea(int32_t DeltaX, int32_t DeltaY, const TRect& Area) {
  QWidget* Viewport = FArea.viewport();
  // With redrawing off nothing on screen is current enough to move.
  if (!Viewport->updatesEnabled() || Area.Width() <= 0 || Area.Height() <= 0) return false;
  const QRect Moved(Area.Left, Area.Top, int(Area.Width()), int(Area.Height()));
  Viewport->scroll(DeltaX, DeltaY, Moved);
  // What waited for paint moves along; what the move uncovers waits too.
  const QRegion Inside = FPending & Moved;
  FPending = (FPending - Moved) + (Inside.translated(DeltaX, DeltaY) & Moved) +
             (QRegion(Moved) - Moved.translated(DeltaX, DeltaY));
  return true;
}

bool TVellumQtHost::Enabled() const { return FArea.isEnabled(); }

bool TVellumQtHost::RightToLeft() const { return FArea.layoutDirection() == Qt::RightToLeft; }

// The scroll area drops mouse events sent to itself: the viewport, which
// receives them, is what grabs the mouse.
void TVellumQtHost::SetMouseCapture(bool On) {
  if (On == FCaptured) return;
  FCaptured = On;
  if (On) FArea.viewport()->grabMouse();
  else FArea.viewport()->releaseMouse();
}

// A Qt event to the viewport, as the window system's own release would
// arrive: the widget's event handling and anyone watching the viewport see
// it.
bool TVellumQtHost::SendMouseUp(TMouseButton Button, TPoint ClientPoint) {
  QWidget* Viewport = FArea.viewport();
  const Qt::MouseButton QtButton = Button == mbRight    ? Qt::RightButton
                                   : Button == mbMiddle ? Qt::MiddleButton
                                                        : Qt::LeftButton;
  const QPointF Local(ClientPoint.X, ClientPoint.Y);
  QMouseEvent Up(QEvent::MouseButtonRelease, Local, Viewport->mapToGlobal(Local), QtButton,
                 QGuiApplication::mouseButtons() & ~QtButton, QGuiApplication::keyboardModifiers());
  QCoreApplication::sendEvent(Viewport, &Up);
  return true;
}

void TVellumQtHost::SetCursor(TCursor Cursor) {
  QWidget* Viewport = FArea.viewport();
  // The tree's own sizing cursors, then the classic cursor numbers an
  // application may give as the hot cursor; anything else is the arrow.
  struct TShape {
    TCursor Cursor;
    Qt::CursorShape Shape;
  };
  static constexpr TShape Shapes[] = {
      {crVSplit, Qt::SplitVCursor}, {crHSplit, Qt::SplitHCursor}, {-2, Qt::ArrowCursor},
      {-3, Qt::CrossCursor},        {-4, Qt::IBeamCursor},        {-7, Qt::SizeVerCursor},
      {-9, Qt::SizeHorCursor},      {-11, Qt::WaitCursor},        {-18, Qt::ForbiddenCursor},
      {-21, Qt::PointingHandCursor}, {-22, Qt::SizeAllCursor},
  };
  for (const TShape& S : Shapes)
    if (S.Cursor == Cursor) {
      Viewport->setCursor(S.Shape);
      return;
    }
  Viewport->unsetCursor();
}

TShiftState TVellumQtHost::PhysicalMouseButtons() const {
  const Qt::MouseButtons Buttons = QGuiApplication::mouseButtons();
  TShiftState State;
  if (Buttons & Qt::LeftButton) State.Include(ssLeft);
  if (Buttons & Qt::RightButton) State.Include(ssRight);
  if (Buttons & Qt::MiddleButton) State.Include(ssMiddle);
  return State;
}

// Client coordinates are the viewport's: the header is its top strip.
TPoint TVellumQtHost::CursorPosition() const {
  const QPoint P = FArea.viewport()->mapFromGlobal(QCursor::pos());
  return {P.x(), P.y()};
}

int32_t TVellumQtHost::DragThreshold() const { return QApplication::startDragDistance(); }

int32_t TVellumQtHost::WheelScrollLines() const { return QApplication::wheelScrollLines(); }

void TVellumQtHost::Beep() { QApplication::beep(); }

void TVellumQtHost::PopupMenu(TVellumPopupMenu* Menu, TPoint ClientPoint) {
  if (!Menu || !Menu->Menu) return;
  // Not modal: the menu closes itself, and the event loop keeps running
  // for the tree meanwhile.
  Menu->Menu->popup(FArea.viewport()->mapToGlobal(QPoint(ClientPoint.X, ClientPoint.Y)));
}

TVellumTreeHintWindow& TVellumQtHost::EnsureHintWindow() {
  if (!FHintWindow) {
    FHintWindow = std::make_unique<TVellumTreeHintWindow>();
    FHintWindow->OnPointerLeft = [this] { HintPointerLeft(); };
  }
  return *FHintWindow;
}

QRect TVellumQtHost::GlobalRect(const TRect& R) const {
  return QRect(FArea.viewport()->mapToGlobal(QPoint(R.Left, R.Top)), QSize(int(R.Width()), int(R.Height())));
}

void TVellumQtHost::ShowHintWindow(const TRect& R, const std::string& Text) {
  if (R.Width() <= 0 || R.Height() <= 0) return;
  EnsureHintWindow().ShowText(GlobalRect(R), QString::fromUtf8(Text.data(), qsizetype(Text.size())), HintFont(),
                              FArea.layoutDirection());
}

bool TVellumQtHost::ShowDrawnHintWindow(const TRect& R) {
  if (R.Width() <= 0 || R.Height() <= 0) return false;
  EnsureHintWindow().ShowDrawn(GlobalRect(R), [this](TVellumCanvas& Canvas) { PaintDrawnHint(Canvas); });
  return true;
}

void TVellumQtHost::HideHintWindow() {
  if (FHintWindow) FHintWindow->hide();
}

}  // namespace Vellum
