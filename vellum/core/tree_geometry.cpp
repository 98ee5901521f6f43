// Where a node's cell and text lie, and how wide a column's content is.
//
// Rows are laid out below the header strip and shifted by the scroll
// offsets; a cell is the row narrowed to its column's bounds (already
// scroll-adjusted unless the column is fixed).  The text part of the main
// column starts after the indentation, the check box and the images, so
// that a hit test, an editor and auto-fit agree on where the text is.
#include <algorithm>

#include "vellum/core/vellum_tree.h"

namespace Vellum {

namespace {

// Indentation of a node's content in the main column.
int64_t IndentOf(const TBaseVellumTree& Tree, uint32_t Level) {
  const TVellumPaintOptions Paint = Tree.TreeOptions().PaintOptions();
  if (Paint.Contains(toFixedIndent)) return Tree.Indent();
  return static_cast<int64_t>(Level + (Paint.Contains(toShowRoot) ? 1 : 0)) * Tree.Indent();
}

int32_t Clamp32(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

}  // namespace

int32_t TBaseVellumTree::ContentWidth() {
  if (FHeader.ColumnCount() > 0) return FHeader.Columns().TotalVisibleWidth();
  return GetWidestRowExtent();
}

TColumnIndex TBaseVellumTree::GetPaintedCell(PVellumNode Node, TColumnIndex Column, int32_t& Left, int32_t& Right) {
  const TVellumTreeColumns& Columns = FHeader.Columns();
  Left = Right = 0;
  if (!Columns.IsValidColumn(Column)) return InvalidColumn;
  // The cells of the row in painting order: the one whose run of columns
  // (itself up to the next painted one) holds Column is the one drawn
  // over Column's place.
  const TColumnPosition Position = Columns[Column].Position();
  for (TColumnIndex Run = Columns.GetFirstVisibleColumn(); Run >= 0;) {
    int32_t L = 0, R = 0;
    Columns.GetColumnBounds(Run, L, R);
    TRect Cell{L, 0, R, 0};
    TColumnIndex Next = InvalidColumn;
    AdjustPaintCellRect(Node, Run, Cell, Next);
    if (Next < 0 || Columns[Next].Position() > Position) {
      if (Columns[Run].Position() > Position) break;
      Left = Cell.Left;
      Right = Cell.Right;
      return Run;
    }
    Run = Next;
  }
  Columns.GetColumnBounds(Column, Left, Right);
  return Column;
}

TRect TBaseVellumTree::GetDisplayRect(PVellumNode Node, TColumnIndex Column, bool TextOnly, bool Unclipped,
                                      bool ApplyCellContentMargin) {
  if (!Node || IsRoot(Node)) return {};
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  if (!IsEffectivelyVisible(Node) || !GetFullyVisible(Node)) return {};
  uint64_t Top = 0;
  if (!FindRowTop(Node, Top)) return {};

  int64_t Y = static_cast<int64_t>(Top) + FOffsetY;
  if (FHeader.Options.Contains(hoVisible)) Y += FHeader.Height;
  const int32_t ClientWidth = HandleAllocated() ? FHost->ClientSize().Width : 0;
  const TVellumTreeColumns& Columns = FHeader.Columns();
  const bool RealColumn = Columns.IsValidColumn(Column);
  int64_t Left, Right;
  if (RealColumn) {
    int32_t L = 0, R = 0;
    Columns.GetColumnBounds(Column, L, R);
    Left = L;
    Right = R;
  } else {
    Left = FOffsetX;
    Right = static_cast<int64_t>(FOffsetX) + std::max(ClientWidth, ContentWidth());
  }
  TRect Result{Clamp32(Left), Clamp32(Y), Clamp32(Right), Clamp32(Y + Node->NodeHeight)};
  if (!TextOnly) return Result;

  const bool MainColumn = !RealColumn || Column == FHeader.MainColumn;
  int64_t TextLeft = static_cast<int64_t>(Left) + FMargin;
  if (MainColumn) {
    TextLeft += IndentOf(*this, GetNodeLevel(Node));
    if (FOptions->MiscOptions().Contains(toCheckSupport) && Node->CheckType != ctNone)
      TextLeft += CheckImageWidth() + 2;
  }
  if (NodeHasImage(Node, Column, true)) TextLeft += (FStateImagesWidth > 0 ? FStateImagesWidth : Scaled(16)) + 2;
  if (NodeHasImage(Node, Column, false)) TextLeft += NodeImageWidth() + 2;
  int64_t TextRight = Right;
  if (ApplyCellContentMargin) {
    int32_t MarginLeft = 0, MarginRight = 0;
    DoGetCellContentMargin(Node, Column, MarginLeft, MarginRight);
    TextLeft += MarginLeft;
    TextRight -= MarginRight;
  }
  const int64_t TextWidth = DoGetNodeWidth(Node, Column);
  const TAlignment Align = RealColumn ? Columns[Column].Alignment() : FAlignment;
  if (Unclipped || TextWidth < TextRight - TextLeft) {
    switch (Align) {
      case taLeftJustify:
        TextRight = TextLeft + TextWidth;
        break;
      case taRightJustify:
        TextLeft = TextRight - TextWidth;
        break;
      case taCenter: {
        const int64_t Start = TextLeft + (TextRight - TextLeft - TextWidth) / 2;
        TextLeft = Start;
        TextRight = Start + TextWidth;
        break;
      }
    }
  }
  Result.Left = Clamp32(TextLeft);
  Result.Right = Clamp32(TextRight);
  if (Unclipped && FHost) {
    const int64_t TextHeight = FHost->TextExtent("Ag", FFont).Height;
    const int64_t RowTop = Result.Top;
    Result.Top = Clamp32(RowTop + (Node->NodeHeight - TextHeight) / 2);
    Result.Bottom = Clamp32(Result.Top + TextHeight);
  }
  return Result;
}

int32_t TBaseVellumTree::GetMaxColumnWidth(TColumnIndex Column, bool UseSmartColumnWidth) {
  const TVellumTreeColumns& Columns = FHeader.Columns();
  if (OperationCanceled()) return Columns.IsValidColumn(Column) ? Columns[Column].Width() : 0;
  BeginOperation(okGetMaxColumnWidth);
  int64_t Result = 0;
  try {
    DoBeforeGetMaxColumnWidth(Column, UseSmartColumnWidth);
    const bool MainColumn = Column == FHeader.MainColumn || !Columns.IsValidColumn(Column);
    PVellumNode Run;
    int64_t Bottom = INT64_MAX;
    int32_t RowTop = 0;
    if (UseSmartColumnWidth) {
      // Only the rows the client area shows.
      Run = GetNodeAt(0, 0, true, RowTop);
      const int32_t HeaderHeight = FHeader.Options.Contains(hoVisible) ? FHeader.Height.Value() : 0;
      const int32_t ClientHeight = HandleAllocated() ? FHost->ClientSize().Height : 100;
      Bottom = ClientHeight - HeaderHeight;
    } else {
      Run = GetFirstVisible(nullptr, true);
    }
    // Once a row shows an image, rows without one are measured as if they
    // had it: the texts of a column start in one line.
    bool ImageSeen = false;
    int64_t Y = RowTop;
    while (Run && Y < Bottom) {
      if (OperationCanceled()) break;
      int64_t W = FMargin;
      if (MainColumn) {
        W += IndentOf(*this, GetNodeLevel(Run));
        if (FOptions->MiscOptions().Contains(toCheckSupport) && Run->CheckType != ctNone) W += CheckImageWidth() + 2;
      }
      if (NodeHasImage(Run, Column, false)) ImageSeen = true;
      if (ImageSeen) W += NodeImageWidth() + 2;
      if (NodeHasImage(Run, Column, true)) W += (FStateImagesWidth > 0 ? FStateImagesWidth : Scaled(16)) + 2;
      int32_t MarginLeft = 0, MarginRight = 0;
      DoGetCellContentMargin(Run, Column, MarginLeft, MarginRight);
      W += DoGetNodeWidth(Run, Column) + DoGetNodeExtraWidth(Run, Column) + MarginLeft + MarginRight;
      Result = std::max(Result, W);
      Y += Run->NodeHeight;
      Run = GetNextVisible(Run, true);
    }
    if (FOptions->PaintOptions().Contains(toShowVertGridLines)) ++Result;
    int32_t Width = Clamp32(Result);
    DoAfterGetMaxColumnWidth(Column, Width);
    Result = Width;
  } catch (...) {
    EndOperation(okGetMaxColumnWidth);
    throw;
  }
  EndOperation(okGetMaxColumnWidth);
  return Clamp32(Result);
}

int32_t TBaseVellumTree::GetWidestRowExtent() {
  int32_t RowTop = 0;
  PVellumNode Run = GetNodeAt(0, 0, true, RowTop);
  const int32_t HeaderHeight = FHeader.Options.Contains(hoVisible) ? FHeader.Height.Value() : 0;
  const int64_t Bottom = (HandleAllocated() ? FHost->ClientSize().Height : 100) - HeaderHeight;
  int64_t Widest = 0;
  for (int64_t Y = RowTop; Run && Y < Bottom; Run = GetNextVisibleNoInit(Run, true)) {
    int64_t W = static_cast<int64_t>(GetNodeLevel(Run) +
                                     (FOptions->PaintOptions().Contains(toShowRoot) ? 1 : 0)) * FIndent;
    if (NodeHasImage(Run, NoColumn, true)) W += (FStateImagesWidth > 0 ? FStateImagesWidth : Scaled(16)) + 2;
    if (NodeHasImage(Run, NoColumn, false)) W += NodeImageWidth() + 2;
    if (Run->CheckType != ctNone) W += CheckImageWidth() + 2;
    W += DoGetNodeWidth(Run, NoColumn) + DoGetNodeExtraWidth(Run, NoColumn);
    Widest = std::max(Widest, W);
    Y += Run->NodeHeight;
  }
  return Clamp32(Widest + FMargin);
}

}  // namespace Vellum
