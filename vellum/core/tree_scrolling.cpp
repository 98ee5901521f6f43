// Scroll offsets, ranges and bars, and bringing rows and columns into view.
//
// One convention holds everywhere: the client area includes the header's
// strip at its top, and rows live in what is left below it.  The offset
// bounds, the vertical page, TopNode/BottomNode and ScrollIntoView all use
// that row area, so the last row's bottom pixel is reachable with the
// header shown (it lands on the client area's last pixel).
//
// DoSetOffsetXY is the only writer of the offsets.  The interval it clamps
// to is [min(0, area - range), 0]: content smaller than its area gives an
// empty interval and keeps offset 0 instead of scrolling by a negative
// amount of surplus.
#include <algorithm>
#include <climits>

#include "vellum/core/vellum_tree.h"

namespace Vellum {

namespace {

int32_t ClampToInt32(int64_t Value) { return static_cast<int32_t>(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX)); }

bool BarAllowed(TScrollStyle Style, TVellumScrollBar Bar) {
  switch (Style) {
    case ssBoth:
    case ssAutoBoth:
      return true;
    case ssHorizontal:
    case ssAutoHorizontal:
      return Bar == sbHorizontal;
    case ssVertical:
    case ssAutoVertical:
      return Bar == sbVertical;
    case ssNone:
      break;
  }
  return false;
}

}  // namespace

// --- client area -------------------------------------------------------------------

int32_t TBaseVellumTree::ClientWidth() const { return HandleAllocated() ? std::max(0, FHost->ClientSize().Width) : 0; }

int32_t TBaseVellumTree::ClientHeight() const {
  return HandleAllocated() ? std::max(0, FHost->ClientSize().Height) : 0;
}

int32_t TBaseVellumTree::HeaderStripHeight() const {
  return FHeader.Options.Contains(hoVisible) ? std::max(0, FHeader.Height.Value()) : 0;
}

int32_t TBaseVellumTree::RowAreaHeight() const { return std::max(0, ClientHeight() - HeaderStripHeight()); }

// --- columns and ranges ------------------------------------------------------------

bool TBaseVellumTree::GetColumnExtent(TColumnIndex Column, int32_t& Left, int32_t& Right, bool& Fixed) const {
  Left = Right = 0;
  Fixed = false;
  const TVellumTreeColumns& Columns = FHeader.Columns();
  if (!Columns.IsValidColumn(Column) || !Columns[Column].Visible()) return false;
  Left = Columns[Column].Left();
  Right = Left + Columns[Column].Width();
  Fixed = Columns[Column].Fixed();
  return true;
}

uint64_t TBaseVellumTree::RangeX() { return static_cast<uint64_t>(std::max(0, ContentWidth())); }

int32_t TBaseVellumTree::MinOffsetX() {
  return ClampToInt32(std::min<int64_t>(0, int64_t{ClientWidth()} - static_cast<int64_t>(RangeX())));
}

int32_t TBaseVellumTree::MinOffsetY() const {
  return ClampToInt32(std::min<int64_t>(0, int64_t{RowAreaHeight()} - static_cast<int64_t>(VerticalRange())));
}

// --- offsets -------------------------------------------------------------------------

bool TBaseVellumTree::DoSetOffsetXY(TPoint Value, TScrollUpdateOptions Options) {
  const int32_t X = std::clamp(Value.X, MinOffsetX(), 0);
  const int32_t Y = std::clamp(Value.Y, MinOffsetY(), 0);
  if (X == FOffsetX && Y == FOffsetY) return false;
  const int32_t DeltaX = X - FOffsetX, DeltaY = Y - FOffsetY;
  FOffsetX = X;
  FOffsetY = Y;
  // A hint would now stand over another cell.
  CancelHint();
  if (FUpdateCount == 0 && HandleAllocated()) {
    if (Options.Contains(suoScrollClientArea) && !TreeStates().Contains(tsToggling)) {
      // Rows keep their pixels when they move: the window shifts the row
      // area and paints only what that uncovers.  Fixed columns stay where
      // they are horizontally, so a horizontal move with them is a repaint.
      const TRect RowArea{0, HeaderStripHeight(), ClientWidth(), ClientHeight()};
      const bool CanShift = DeltaX == 0 || FHeader.Columns().GetVisibleFixedWidth() == 0;
      // Mirrored columns move the other way on the screen.
      const int32_t ScreenDeltaX = FHeader.Columns().Count() > 0 && FHeader.Columns().Mirrored() ? -DeltaX : DeltaX;
      if (!CanShift || !FHost->ScrollClientArea(ScreenDeltaX, DeltaY, RowArea)) Invalidate();
    }
    if (Options.Contains(suoUpdateNCArea)) {
      if (DeltaX != 0 && Options.Contains(suoRepaintHeader) && HeaderStripHeight() > 0 && !FLoading)
        FHost->InvalidateRect({0, 0, ClientWidth(), HeaderStripHeight()});
      if (!TreeStates().Contains(tsSizing)) {
        const bool Repaint = Options.Contains(suoRepaintScrollBars);
        if (DeltaY != 0 && !TreeStates().Contains(tsThumbTracking)) UpdateVerticalScrollBar(Repaint);
        // Without columns the widest row depends on which rows are shown.
        if (DeltaX != 0 || FHeader.ColumnCount() == 0) UpdateHorizontalScrollBar(Repaint);
      }
    }
  }
  // The row under a resting mouse changed.
  if (HandleAllocated() && !TreeStates().Contains(tsWheelScrolling)) {
    const TPoint P = FHost->CursorPosition();
    if (P.X >= 0 && P.Y >= 0 && P.X < ClientWidth() && P.Y < ClientHeight()) HandleHotTrack(P.X, P.Y);
  }
  DoScroll(DeltaX, DeltaY);
  return true;
}

void TBaseVellumTree::SetOffsetX(int32_t Value) { ScrollAnimated({Value, FOffsetY}); }

bool TBaseVellumTree::UseRightToLeftAlignment() const { return FHost && FHost->RightToLeft(); }

void TBaseVellumTree::ReadingDirectionChanged() {
  DoSetOffsetXY({FOffsetX, FOffsetY});
  if (FOptions->AutoOptions().Contains(toAutoBidiColumnOrdering))
    FHeader.Columns().ReorderColumns();
  FHeader.Invalidate(NoColumn);
  Invalidate();
}

void TBaseVellumTree::HandleScrollBarCode(TVellumScrollBar Bar, TVellumScrollCode Code, int64_t TrackPosition) {
  if (Bar == sbHorizontal) {
    const int64_t Sign = UseRightToLeftAlignment() ? -1 : 1;
    const int64_t Page = int64_t{ClientWidth()} - FHeader.Columns().GetVisibleFixedWidth();
    const int64_t Line = FScrollBarOptions.HorizontalIncrement();
    int64_t X = FOffsetX;
    switch (Code) {
      case scLineUp: X += Sign * Line; break;
      case scLineDown: X -= Sign * Line; break;
      case scPageUp: X += Sign * Page; break;
      case scPageDown: X -= Sign * Page; break;
      case scThumbPosition:
      case scThumbTrack:
        DoStateChange({tsThumbTracking});
        X = UseRightToLeftAlignment() ? TrackPosition + ClientWidth() - static_cast<int64_t>(RangeX()) : -TrackPosition;
        break;
      case scTop: X = 0; break;
      case scBottom: X = -static_cast<int64_t>(RangeX()); break;
      case scEndScroll:
        DoStateChange({}, {tsThumbTracking});
        UpdateHorizontalScrollBar(true);
        return;
    }
    DoSetOffsetXY({ClampToInt32(X), FOffsetY});
    return;
  }
  const int64_t Line = FScrollBarOptions.VerticalIncrement();
  // The page is the row area: the header's strip does not scroll.
  const int64_t Page = RowAreaHeight();
  int64_t Y = FOffsetY;
  switch (Code) {
    case scLineUp: Y += Line; break;
    case scLineDown: Y -= Line; break;
    case scPageUp: Y += Page; break;
    case scPageDown: Y -= Page; break;
    case scThumbPosition:
    case scThumbTrack:
      DoStateChange({tsThumbTracking});
      Y = -TrackPosition;
      break;
    case scTop: Y = 0; break;
    case scBottom: Y = -static_cast<int64_t>(FRoot->TotalHeight); break;
    case scEndScroll:
      DoStateChange({}, {tsThumbTracking});
      UpdateScrollBars(true);
      if (HandleAllocated()) FHost->InvalidateFrame();
      return;
  }
  DoSetOffsetXY({FOffsetX, ClampToInt32(Y)});
}

bool TBaseVellumTree::MouseWheel(int32_t Delta, TShiftState Shift) {
  if (Delta == 0 || !HandleAllocated()) return false;
  DoStateChange({tsWheelScrolling});
  const int32_t OldX = FOffsetX, OldY = FOffsetY;
  const double Factor = Delta / 120.0;
  // A desktop set to scroll a page per notch reports no line count.
  const int32_t Lines = FHost->WheelScrollLines();
  const bool PageAtATime = Lines <= 0;
  // Rows that all fit leave the wheel to the horizontal direction.
  if (static_cast<uint64_t>(RowAreaHeight()) >= RangeY() || Shift.Contains(ssShift)) {
    const int64_t Sign = UseRightToLeftAlignment() ? -1 : 1;
    const double Amount = Shift.Contains(ssCtrl)
                              ? (ClientWidth() - FHeader.Columns().GetVisibleFixedWidth()) * Factor
                              : double(PageAtATime ? 1 : Lines) * Factor * std::max(1, FHeader.Columns().AverageVisibleWidth());
    // Amounts are whole pixels, cut towards zero before they are added.
    DoSetOffsetXY({ClampToInt32(FOffsetX + Sign * static_cast<int64_t>(Amount)), FOffsetY});
  } else {
    const double Amount = (Shift.Contains(ssCtrl) || PageAtATime) ? RowAreaHeight() * Factor
                                                                   : double(FDefaultNodeHeight) * Lines * Factor;
    DoSetOffsetXY({FOffsetX, ClampToInt32(FOffsetY + static_cast<int64_t>(Amount))});
  }
  DoStateChange({}, {tsWheelScrolling});
  return FOffsetX != OldX || FOffsetY != OldY;
}

void TBaseVellumTree::SetOffsetY(int32_t Value) { ScrollAnimated({FOffsetX, Value}); }

// --- scroll bars -----------------------------------------------------------------------

void TBaseVellumTree::UpdateScrollBars(bool DoRepaint) {
  if (FUpdateCount > 0 || !HandleAllocated()) return;
  // A range that shrank (rows deleted, collapsed, filtered, the window
  // grown) may leave the offsets past the content: bring them back first.
  if (FOffsetX < MinOffsetX() || FOffsetY < MinOffsetY()) DoSetOffsetXY({FOffsetX, FOffsetY});
  UpdateVerticalScrollBar(DoRepaint);
  UpdateHorizontalScrollBar(DoRepaint);
}

void TBaseVellumTree::UpdateVerticalScrollBar(bool DoRepaint) {
  (void)DoRepaint;
  if (!HandleAllocated()) return;
  TVellumScrollInfo Info;
  Info.Max = static_cast<int64_t>(VerticalRange());
  Info.Page = RowAreaHeight();
  Info.Position = -static_cast<int64_t>(FOffsetY);
  FHost->SetScrollInfo(sbVertical, Info);
  const bool Show = BarAllowed(FScrollBarOptions.ScrollBars(), sbVertical) &&
                    (FScrollBarOptions.AlwaysVisible() || Info.Max > Info.Page);
  if (Show != FVerticalBarShown) {
    FVerticalBarShown = Show;
    DoShowScrollBar(sbVertical, Show);
  }
}

void TBaseVellumTree::UpdateHorizontalScrollBar(bool DoRepaint) {
  (void)DoRepaint;
  if (!HandleAllocated()) return;
  TVellumScrollInfo Info;
  Info.Max = static_cast<int64_t>(std::min<uint64_t>(RangeX(), INT64_MAX));
  Info.Page = ClientWidth();
  Info.Position = -static_cast<int64_t>(FOffsetX);
  FHost->SetScrollInfo(sbHorizontal, Info);
  const bool Show = BarAllowed(FScrollBarOptions.ScrollBars(), sbHorizontal) &&
                    (FScrollBarOptions.AlwaysVisible() || Info.Max > Info.Page);
  if (Show != FHorizontalBarShown) {
    FHorizontalBarShown = Show;
    DoShowScrollBar(sbHorizontal, Show);
  }
}

// --- into view -----------------------------------------------------------------------

void TBaseVellumTree::ExpandAncestors(PVellumNode Node) {
  std::vector<PVellumNode> Collapsed;
  for (PVellumNode Run = Node ? Node->Parent : nullptr; Run && !IsRoot(Run); Run = Run->Parent)
    if (!Run->States.Contains(vsExpanded)) Collapsed.push_back(Run);
  // Outermost first, so each expansion shows its rows at once.
  for (auto It = Collapsed.rbegin(); It != Collapsed.rend(); ++It) SetExpanded(*It, true);
}

bool TBaseVellumTree::ColumnScrollTarget(TColumnIndex Column, bool Center, int64_t& NewOffsetX) {
  NewOffsetX = FOffsetX;
  int32_t Left = 0, Right = 0;
  bool Fixed = false;
  if (!GetColumnExtent(Column, Left, Right, Fixed)) return false;
  if (Fixed) return true;
  const int64_t FixedWidth = FHeader.Columns().GetVisibleFixedWidth(), Width = ClientWidth();
  if (Center) {
    NewOffsetX = FixedWidth + (Width - FixedWidth - (int64_t{Right} - Left)) / 2 - Left;
  } else {
    if (Right + NewOffsetX > Width) NewOffsetX = Width - Right;
    // A column wider than the scrolling part shows its left edge.
    if (Left + NewOffsetX < FixedWidth) NewOffsetX = FixedWidth - Left;
  }
  return true;
}

bool TBaseVellumTree::ScrollIntoView(TColumnIndex Column, bool Center) {
  int64_t NewX = 0;
  if (!HandleAllocated() || !ColumnScrollTarget(Column, Center, NewX)) return false;
  ScrollAnimated({ClampToInt32(NewX), FOffsetY});
  return true;
}

bool TBaseVellumTree::ScrollIntoView(PVellumNode Node, bool Center, bool Horizontally) {
  if (!Node || IsRoot(Node) || !HandleAllocated()) return false;
  ExpandAncestors(Node);
  uint64_t Top = 0;
  if (!RowTop(Node, Top)) return false;
  const int64_t Area = RowAreaHeight(), Height = Node->NodeHeight;
  const int64_t RowTopInArea = static_cast<int64_t>(Top) + FOffsetY;
  int64_t NewY = FOffsetY;
  if (Center)
    NewY = (Area - Height) / 2 - static_cast<int64_t>(Top);
  else if (RowTopInArea < 0)
    NewY = -static_cast<int64_t>(Top);
  else if (RowTopInArea + Height > Area)
    NewY = Area - Height - static_cast<int64_t>(Top);
  int64_t NewX = FOffsetX;
  if (Horizontally) ColumnScrollTarget(FFocusedColumn, Center, NewX);
  return ScrollAnimated({ClampToInt32(NewX), ClampToInt32(NewY)});
}

// --- edge rows -----------------------------------------------------------------------

PVellumNode TBaseVellumTree::TopNode() {
  int32_t Top = 0;
  return GetNodeAt(0, 0, true, Top);
}

PVellumNode TBaseVellumTree::BottomNode() {
  const int32_t Area = RowAreaHeight();
  if (Area <= 0) return nullptr;
  int32_t Top = 0;
  return GetNodeAt(0, Area - 1, true, Top);
}

void TBaseVellumTree::SetTopNode(PVellumNode Node) {
  if (!Node || IsRoot(Node)) return;
  ExpandAncestors(Node);
  uint64_t Top = 0;
  if (RowTop(Node, Top)) DoSetOffsetXY({FOffsetX, ClampToInt32(-static_cast<int64_t>(Top))});
}

void TBaseVellumTree::SetBottomNode(PVellumNode Node) {
  if (!Node || IsRoot(Node)) return;
  ExpandAncestors(Node);
  uint64_t Top = 0;
  if (RowTop(Node, Top))
    DoSetOffsetXY(
        {FOffsetX, ClampToInt32(int64_t{RowAreaHeight()} - static_cast<int64_t>(Top) - Node->NodeHeight)});
}

}  // namespace Vellum
