/*
 * Works out a popup's position with integer arithmetic and no stored state. FindPanel derives up
 * to four bands from the gaps around the work area and picks one by the pointer, PanelAt builds a
 * TPanel from a known rectangle, and PopupPosition turns either into a top-left corner. The
 * rectangles and the pointer must share one coordinate system.
 */
#include "shell/panel_placement.h"

#include <algorithm>
#include <climits>

namespace Meterix {

namespace {

int RightOf(const QRect& R) { return R.x() + R.width(); }
int BottomOf(const QRect& R) { return R.y() + R.height(); }

// Lo wins when the range is empty (a window wider than the panel starts at
// the panel's start).
int Keep(int Value, int Lo, int Hi) { return std::max(std::min(Value, Hi), Lo); }

// Squared distance from the point to the rectangle; 0 inside.
long long Distance(const QRect& R, const QPoint& P) {
  // The first column outside counts as 1 on both sides: with x 100 and width 50, columns 100 to
  // 149 give 0, while 99 and 150 give 1.
  const long long Dx = P.x() < R.x() ? R.x() - P.x() : P.x() >= RightOf(R) ? P.x() - RightOf(R) + 1 : 0;
  const long long Dy = P.y() < R.y() ? R.y() - P.y() : P.y() >= BottomOf(R) ? P.y() - BottomOf(R) + 1 : 0;
  return Dx * Dx + Dy * Dy;
}

}  // namespace

TPanel FindPanel(const QRect& Screen, const QRect& WorkArea, const QPoint& Pointer) {
  TPanel Bands[4];
  int Count = 0;
  // The usual places first, so that they win a tie.
  if (BottomOf(WorkArea) < BottomOf(Screen))
    Bands[Count++] = {TPanelEdge::Bottom,
                      QRect(Screen.x(), BottomOf(WorkArea), Screen.width(), BottomOf(Screen) - BottomOf(WorkArea))};
  if (WorkArea.y() > Screen.y())
    Bands[Count++] = {TPanelEdge::Top, QRect(Screen.x(), Screen.y(), Screen.width(), WorkArea.y() - Screen.y())};
  if (WorkArea.x() > Screen.x())
    Bands[Count++] = {TPanelEdge::Left, QRect(Screen.x(), Screen.y(), WorkArea.x() - Screen.x(), Screen.height())};
  if (RightOf(WorkArea) < RightOf(Screen))
    Bands[Count++] = {TPanelEdge::Right,
                      QRect(RightOf(WorkArea), Screen.y(), RightOf(Screen) - RightOf(WorkArea), Screen.height())};
  TPanel Nearest;
  long long Best = LLONG_MAX;
  for (int I = 0; I < Count; ++I) {
    const long long D = Distance(Bands[I].Rect, Pointer);
    // Bands span the full side of the screen, so two can overlap in a corner and both give 0
    // there; the strict comparison keeps the earlier one.
    if (D < Best) {
      Best = D;
      Nearest = Bands[I];
    }
  }
  return Nearest;
}

QPoint PopupPosition(const TPanel& Panel, const QPoint& Pointer, const QSize& Size, const QRect& WorkArea) {
  const QRect& T = Panel.Rect;
  const int W = Size.width(), H = Size.height();
  switch (Panel.Edge) {
    case TPanelEdge::Bottom:
      // Panel at (0, 1040) sized 1920x40, pointer x 1900, popup 300x200: 1900 - 150 = 1750 is held
      // to 1920 - 300 = 1620, and y is 1040 - 200 = 840.
      return QPoint(Keep(Pointer.x() - W / 2, T.x(), RightOf(T) - W), T.y() - H);
    case TPanelEdge::Top:
      return QPoint(Keep(Pointer.x() - W / 2, T.x(), RightOf(T) - W), BottomOf(T));
    case TPanelEdge::Left:
      return QPoint(RightOf(T), Keep(Pointer.y() - H / 2, T.y(), BottomOf(T) - H));
    case TPanelEdge::Right:
      return QPoint(T.x() - W, Keep(Pointer.y() - H / 2, T.y(), BottomOf(T) - H));
    case TPanelEdge::None:
      break;
  }
  return QPoint(Keep(Pointer.x(), WorkArea.x(), RightOf(WorkArea) - W),
                Keep(Pointer.y(), WorkArea.y(), BottomOf(WorkArea) - H));
}

TPanel PanelAt(const QRect& Panel, const QRect& Screen) {
  TPanel P;
  if (Panel.isEmpty()) return P;
  P.Rect = Panel;
  const QPoint Centre = Panel.center();
  // A square counts as horizontal, and a centre level with the screen's own gives Bottom, or Right
  // for a tall panel.
  if (Panel.width() >= Panel.height())
    P.Edge = Centre.y() < Screen.center().y() ? TPanelEdge::Top : TPanelEdge::Bottom;
  else
    P.Edge = Centre.x() < Screen.center().x() ? TPanelEdge::Left : TPanelEdge::Right;
  return P;
}

}  // namespace Meterix
