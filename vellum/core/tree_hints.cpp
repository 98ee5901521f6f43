// Hints: which cell the mouse is over, which text it gets, and the
// rectangle that text covers.  The window that shows it belongs to the
// widget (the host's hint window); its timing is the window system's, which
// calls HintRequest when a tooltip is due.
//
// A hint is decided once per rectangle: while the mouse stays inside the
// rectangle of the hint that shows, a new request changes nothing and asks
// no handler again.  Leaving it, scrolling, or deleting the hint's node
// hides the hint.
//
// In tooltip mode a hint only shows for a text that is cut off, and it
// covers the text exactly: its rectangle is the text's unclipped one, so the
// full text lies over the part that was visible.
#include <algorithm>

#include "vellum/core/vellum_tree.h"

namespace Vellum {

namespace {

bool Contains(const TRect& R, TPoint P) { return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom; }

std::string ShortHint(const std::string& Hint) { return Hint.substr(0, Hint.find('|')); }

}  // namespace

void TBaseVellumTree::CancelHint() {
  const bool Showing = TreeStates().Contains(tsHint) || FRemembered.Hint;
  FRemembered.Hint = nullptr;
  FHintRect = {};
  if (Showing) {
    if (HandleAllocated()) FHost->HideHintWindow();
    DoStateChange({}, {tsHint});
  }
}

bool TBaseVellumTree::HintRequest(TPoint P) {
  if (TreeStates().Contains(tsHint) && Contains(FHintRect, P)) return true;
  CancelHint();
  if (!FShowHint || !HandleAllocated()) return false;
  if (TreeStates().Intersects({tsDrawSelPending, tsDrawSelecting, tsDragPending, tsPainting, tsScrolling,
                               tsScrollPending, tsNodeHeightTracking}) ||
      !FHeader.States().Empty())
    return false;

  TVellumHintData Data;
  Data.Tree = this;
  TRect Rect;
  if (FHeader.InHeader(P)) {
    if (!FHeader.GetOptions().Contains(hoShowHint)) return false;
    if (FHost->PhysicalMouseButtons().Contains(ssLeft)) return false;
    const TVellumTreeColumns& Columns = FHeader.Columns();
    const TColumnIndex Column = Columns.ColumnFromPosition(P, false);
    if (Column < 0) return false;
    int32_t L = 0, R = 0;
    Columns.GetColumnBounds(Column, L, R);
    Data.Column = Column;
    Data.Text = Columns[Column].Hint();
    Rect = {L, 0, R, HeaderStripHeight()};
  } else if (FHintMode == hmDefault) {
    Data.Text = ShortHint(FHint);
    Rect = {0, HeaderStripHeight(), ClientWidth(), ClientHeight()};
  } else {
    THitInfo HitInfo;
    GetHitTestInfoAt(P.X, P.Y, true, HitInfo);
    PVellumNode Node = HitInfo.HitNode;
    const TVellumTreeColumns& Columns = FHeader.Columns();
    const bool HasColumns = Columns.Count() > 0;
    if (!Node || HitInfo.HitColumn == InvalidColumn) {
      if (FHintMode != hmHintAndDefault) return false;
      Data.Text = ShortHint(FHint);
      Rect = {0, HeaderStripHeight(), ClientWidth(), ClientHeight()};
    } else {
      const TColumnIndex Column = HitInfo.HitColumn;
      Data.Node = Node;
      Data.Column = Column;
      Data.Kind = DoGetHintKind(Node, Column);
      if (Data.Kind == vhkOwnerDraw) {
        Data.HintRect = DoGetHintSize(Node, Column);
        if (Data.HintRect.Width() <= 0 || Data.HintRect.Height() <= 0) return false;
      }
      // The cell as painted: widened over the empty cells it runs into.
      int32_t ColumnLeft = 0, ColumnRight = ClientWidth();
      if (HasColumns) GetPaintedCell(Node, Column, ColumnLeft, ColumnRight);
      const TRect RowRect = GetDisplayRect(Node, NoColumn, false);
      if (FHintMode == hmTooltip) {
        Data.Tooltip = true;
        if (Node->States.Contains(vsMultiline)) {
          if (!HitInfo.HitPositions.Contains(hiOnItemLabel)) return false;
          Rect = GetDisplayRect(Node, Column, true, false, true);
        } else {
          const TRect Text = GetDisplayRect(Node, Column, true, true, true);
          if (!Contains(Text, P) || Text.Left < ColumnLeft) return false;
          // Visible part of the column: inside the client area, right of
          // the fixed columns for a scrolling column.
          int32_t VisibleLeft = std::max(ColumnLeft, 0);
          if (HasColumns && !Columns[Column].Fixed())
            VisibleLeft = std::max(VisibleLeft, Columns.GetVisibleFixedWidth());
          const int32_t VisibleRight = std::min(ColumnRight, ClientWidth());
          if (Text.Left >= VisibleLeft && Text.Right <= VisibleRight) return false;  // it fits: no tooltip
          Rect = Text;
        }
        Data.Text = DoGetNodeTooltip(Node, Column);
      } else {
        Rect = {ColumnLeft, RowRect.Top, ColumnRight, RowRect.Bottom};
        Data.Text = DoGetNodeHint(Node, Column);
      }
    }
  }
  if (Data.Kind == vhkText && Data.Text.empty()) return false;
  FHintData = Data;
  FHintRect = Rect;
  FRemembered.Hint = Data.Node;
  DoStateChange({tsHint});
  if (Data.Kind == vhkOwnerDraw) {
    // The owner's size at the cell's place; the owner paints it.
    const TRect Window{Rect.Left, Rect.Top, Rect.Left + int(Data.HintRect.Width()),
                       Rect.Top + int(Data.HintRect.Height())};
    if (!FHost->ShowDrawnHintWindow(Window)) {
      CancelHint();
      return false;
    }
  } else {
    FHost->ShowHintWindow(Rect, Data.Text);
  }
  return true;
}

void TBaseVellumTree::PaintHint(TVellumCanvas& Canvas) {
  // Only the hint that shows: a node deleted since took its hint away.
  if (!TreeStates().Contains(tsHint) || FHintData.Kind != vhkOwnerDraw || !FHintData.Node) return;
  DoDrawHint(Canvas, FHintData.Node, {0, 0, Canvas.Width(), Canvas.Height()}, FHintData.Column);
}

std::string TBaseVellumTree::DoGetNodeHint(PVellumNode, TColumnIndex) { return FHint; }

std::string TBaseVellumTree::DoGetNodeTooltip(PVellumNode, TColumnIndex) { return FHint; }

TVellumHintKind TBaseVellumTree::DoGetHintKind(PVellumNode Node, TColumnIndex Column) {
  TVellumHintKind Kind = vhkText;
  if (OnGetHintKind) OnGetHintKind(this, Node, Column, Kind);
  return Kind;
}

TRect TBaseVellumTree::DoGetHintSize(PVellumNode Node, TColumnIndex Column) {
  TRect R;
  if (OnGetHintSize) OnGetHintSize(this, Node, Column, R);
  return R;
}

void TBaseVellumTree::DoDrawHint(TVellumCanvas& Canvas, PVellumNode Node, const TRect& R, TColumnIndex Column) {
  if (OnDrawHint && Node) OnDrawHint(this, &Canvas, Node, {0, 0, R.Right - R.Left - 2, R.Bottom - R.Top - 2}, Column);
}

}  // namespace Vellum
