// The tree's side of the header: the header's events, raised through the
// tree like every other event, with their documented defaults.
#include "vellum/core/vellum_pixel_canvas.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum {

// Passes what happens in the header on to the owner's handlers, and ends with the measurements
// that the layout code builds on. Permission questions start at true, so a handler is needed only
// to refuse; arguments taken by reference let it adjust a value as well. GetMaxColumnWidth and
// GetDisplayRect add up the node, image and margin widths from the last methods, so a change to
// one of these moves both the text position and the auto-fit width. DoGetCellContentMargin in turn
// calls back into GetDisplayRect.
void TBaseVellumTree::DoColumnResize(TColumnIndex Column) {
  if (OnColumnResize) OnColumnResize(this, Column);
}

void TBaseVellumTree::DoHeaderMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnHeaderMouseDown) OnHeaderMouseDown(this, Button, Shift, X, Y);
}

void TBaseVellumTree::DoHeaderMouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (OnHeaderMouseMove) OnHeaderMouseMove(this, Shift, X, Y);
}

void TBaseVellumTree::DoHeaderMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnHeaderMouseUp) OnHeaderMouseUp(this, Button, Shift, X, Y);
}

void TBaseVellumTree::DoHeaderClick(const TVellumHeaderHitInfo& HitInfo) {
  if (OnHeaderClick) OnHeaderClick(this, HitInfo);
}

void TBaseVellumTree::DoHeaderDblClick(const TVellumHeaderHitInfo& HitInfo) {
  if (OnHeaderDblClick) OnHeaderDblClick(this, HitInfo);
}

bool TBaseVellumTree::DoHeaderDragging(TColumnIndex Column) {
  bool Allowed = true;
  if (OnHeaderDragging) OnHeaderDragging(this, Column, Allowed);
  return Allowed;
}

void TBaseVellumTree::DoHeaderDragged(TColumnIndex Column, int32_t OldPosition) {
  if (OnHeaderDragged) OnHeaderDragged(this, Column, OldPosition);
}

void TBaseVellumTree::DoHeaderDraggedOut(TColumnIndex Column, TPoint DropPosition) {
  if (OnHeaderDraggedOut) OnHeaderDraggedOut(this, Column, DropPosition);
}

// TrackPoint is the caller's own variable, so a handler can shift it and still allow the tracking;
// P is a copy, and changes to it do not reach the caller.
bool TBaseVellumTree::DoColumnWidthTracking(TColumnIndex Column, TShiftState Shift, TPoint& TrackPoint, TPoint P) {
  bool Allowed = true;
  if (OnColumnWidthTracking) OnColumnWidthTracking(this, Column, Shift, TrackPoint, P, Allowed);
  return Allowed;
}

void TBaseVellumTree::DoBeforeColumnWidthTracking(TColumnIndex Column, TShiftState Shift) {
  if (OnBeforeColumnWidthTracking) OnBeforeColumnWidthTracking(this, Column, Shift);
}

void TBaseVellumTree::DoAfterColumnWidthTracking(TColumnIndex Column) {
  if (OnAfterColumnWidthTracking) OnAfterColumnWidthTracking(this, Column);
}

// Here P itself is a reference, so a handler can correct the point while allowing the step.
bool TBaseVellumTree::DoHeaderHeightTracking(TPoint& P, TShiftState Shift) {
  bool Allowed = true;
  if (OnHeaderHeightTracking) OnHeaderHeightTracking(this, P, Shift, Allowed);
  return Allowed;
}

void TBaseVellumTree::DoBeforeHeaderHeightTracking(TShiftState Shift) {
  if (OnBeforeHeaderHeightTracking) OnBeforeHeaderHeightTracking(this, Shift);
}

void TBaseVellumTree::DoAfterHeaderHeightTracking() {
  if (OnAfterHeaderHeightTracking) OnAfterHeaderHeightTracking(this);
}

// The default is a plain yes; the column's own options are not consulted here.
bool TBaseVellumTree::DoCanSplitterResizeColumn(TPoint P, TColumnIndex Column) {
  bool Allowed = true;
  if (OnCanSplitterResizeColumn) OnCanSplitterResizeColumn(this, P, Column, Allowed);
  return Allowed;
}

bool TBaseVellumTree::DoCanSplitterResizeHeader(TPoint P) {
  bool Allowed = true;
  if (OnCanSplitterResizeHeader) OnCanSplitterResizeHeader(this, P, Allowed);
  return Allowed;
}

bool TBaseVellumTree::DoColumnWidthDblClickResize(TColumnIndex Column, TShiftState Shift, TPoint P) {
  bool Allowed = true;
  if (OnColumnWidthDblClickResize) OnColumnWidthDblClickResize(this, Column, Shift, P, Allowed);
  return Allowed;
}

bool TBaseVellumTree::DoHeaderHeightDblClickResize(TPoint& P, TShiftState Shift) {
  bool Allowed = true;
  if (OnHeaderHeightDblClickResize) OnHeaderHeightDblClickResize(this, P, Shift, Allowed);
  return Allowed;
}

void TBaseVellumTree::DoBeforeAutoFitColumns(TSmartAutoFitType& SmartAutoFitType) {
  if (OnBeforeAutoFitColumns) OnBeforeAutoFitColumns(this, SmartAutoFitType);
}

// Asked for a single column: a refusal concerns this column, and the fit type can be changed
// through the reference.
bool TBaseVellumTree::DoBeforeAutoFitColumn(TColumnIndex Column, TSmartAutoFitType& SmartAutoFitType) {
  bool Allowed = true;
  if (OnBeforeAutoFitColumn) OnBeforeAutoFitColumn(this, Column, SmartAutoFitType, Allowed);
  return Allowed;
}

void TBaseVellumTree::DoAfterAutoFitColumn(TColumnIndex Column) {
  if (OnAfterAutoFitColumn) OnAfterAutoFitColumn(this, Column);
}

void TBaseVellumTree::DoAfterAutoFitColumns() {
  if (OnAfterAutoFitColumns) OnAfterAutoFitColumns(this);
}

// GetMaxColumnWidth calls this before it picks its rows, so a handler that flips the flag switches
// between measuring the rows in the client area and measuring all visible rows.
void TBaseVellumTree::DoBeforeGetMaxColumnWidth(TColumnIndex Column, bool& UseSmartColumnWidth) {
  if (OnBeforeGetMaxColumnWidth) OnBeforeGetMaxColumnWidth(this, Column, UseSmartColumnWidth);
}

// MaxWidth arrives with the grid line pixel included, and what the handler leaves is what
// GetMaxColumnWidth returns: rows measuring 120 with vertical grid lines arrive as 121, and a
// handler that sets 200 makes it 200. A measurement canceled midway still comes here, with the
// widest row so far.
void TBaseVellumTree::DoAfterGetMaxColumnWidth(TColumnIndex Column, int32_t& MaxWidth) {
  if (OnAfterGetMaxColumnWidth) OnAfterGetMaxColumnWidth(this, Column, MaxWidth);
}

void TBaseVellumTree::DoHeaderDraw(TVellumCanvas& Canvas, TColumnIndex Column, const TRect& R, bool Hover,
                                   bool Pressed, TVellumDropMarkMode DropMark) {
  if (OnHeaderDraw) OnHeaderDraw(this, &Canvas, Column, R, Hover, Pressed, DropMark);
}

// Elements is a reference: without a handler the caller's set stays as it was.
void TBaseVellumTree::DoHeaderDrawQueryElements(THeaderPaintInfo& PaintInfo, THeaderPaintElements& Elements) {
  if (OnHeaderDrawQueryElements) OnHeaderDrawQueryElements(this, PaintInfo, Elements);
}

void TBaseVellumTree::DoAdvancedHeaderDraw(THeaderPaintInfo& PaintInfo, THeaderPaintElements Elements) {
  if (OnAdvancedHeaderDraw) OnAdvancedHeaderDraw(this, PaintInfo, Elements);
}

void TBaseVellumTree::DoGetHeaderCursor(TCursor& Cursor) {
  if (OnGetHeaderCursor) OnGetHeaderCursor(this, Cursor);
}

void TBaseVellumTree::MainColumnChanged() {}

// With this zero width a left-aligned text rectangle shrinks to its left edge, and
// GetMaxColumnWidth counts just margins, indentation, images and extra width.
int32_t TBaseVellumTree::DoGetNodeWidth(PVellumNode, TColumnIndex, TVellumCanvas*) { return 0; }

// Counted by GetMaxColumnWidth and GetWidestRowExtent but not by GetDisplayRect, so it widens a
// column without moving the text.
int32_t TBaseVellumTree::DoGetNodeExtraWidth(PVellumNode, TColumnIndex, TVellumCanvas*) { return 0; }

// Callers add a gap of 2 themselves, so this must stay the bare image width.
int32_t TBaseVellumTree::NodeImageWidth() const { return FImagesWidth > 0 ? FImagesWidth : Scaled(16); }

int32_t TBaseVellumTree::CheckImageWidth() const { return Scaled(16); }

// The list is not looked at, so each one, null included, gets the same size.
TSize TBaseVellumTree::ListImageSize(TVellumImageList*) const { return {Scaled(16), Scaled(16)}; }

// Must ask GetDisplayRect for the whole cell, not the text part: the text part can call back here
// for the margins, and the two would recurse without end.
void TBaseVellumTree::DoGetCellContentMargin(PVellumNode Node, TColumnIndex Column, int32_t& Left, int32_t& Right) {
  // Zeroed before the early return, so callers get no margins rather than stale values.
  Left = Right = 0;
  if (!OnBeforeCellPaint || !Node) return;
  // The handler tells its margins by narrowing the content rectangle it is
  // handed.  It gets a scratch canvas in the tree's font: whatever it draws
  // while answering never reaches the window, so the window's drawing
  // need not be held meanwhile.
  const TRect Cell = GetDisplayRect(Node, Column, false);
  // Starts equal to the cell, so a handler that leaves it alone yields margins of 0.
  TRect Content = Cell;
  TVellumPixelCanvas Scratch(1, 1);
  Scratch.Font = FFont;
  Scratch.FontColor = FFontColor;
  OnBeforeCellPaint(this, &Scratch, Node, Column, cpmGetContentMargin, Cell, Content);
  // A cell from 100 to 300 narrowed to 104 to 290 gives margins of 4 and 10. Only the differences
  // count, not where the cell lies; changes to top and bottom are ignored, and a widened rectangle
  // gives negative margins.
  Left = Content.Left - Cell.Left;
  Right = Cell.Right - Content.Right;
}

}  // namespace Vellum
