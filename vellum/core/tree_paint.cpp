// Painting the rows of a tree onto a canvas.
//
// Each row is drawn into a row buffer as wide as the area being painted and
// copied to the target when done, so a row never shows half drawn and the
// per-row cost does not depend on how many rows the tree holds: the first
// row comes from the position cache (or a bounded walk), the rest are the
// next visible nodes until the area's bottom.  Dotted lines set pixels by
// the parity of their coordinates relative to the canvas's brush origin;
// every row buffer gets the origin that makes those parities the ones of
// the tree's own coordinates, so lines run on unbroken from row to row.
#include <algorithm>
#include <cmath>

#include "vellum/core/vellum_alpha_blend.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum {

using Meterix::Platform::clGrayText;
using Meterix::Platform::clNone;

namespace {

// The area rows are painted into before being copied; grows only in
// height, as the widest row of one paint is the painted area's width.
class TRowBuffer {
 public:
  TRowBuffer(TVellumCanvas& Target, int32_t Width) : FTarget(Target), FWidth(Width) {}
  TVellumCanvas& Prepare(int32_t Height) {
    if (!FCanvas || Height > FCanvas->Height()) FCanvas = FTarget.CreateBuffer(FWidth, Height);
    FCanvas->ResetClip();
    FCanvas->ClipTo({0, 0, FWidth, Height});
    return *FCanvas;
  }

 private:
  TVellumCanvas& FTarget;
  int32_t FWidth;
  std::unique_ptr<TVellumCanvas> FCanvas;
};

int32_t RoundHalfEven(double Value) { return int32_t(std::nearbyint(Value)); }

}  // namespace

void TBaseVellumTree::EraseNodeBackground(TVellumPaintInfo& PaintInfo, const TRect& R) {
  TVellumCanvas& Canvas = *PaintInfo.Canvas;
  TColor ItemColor = FColor;
  TVellumItemEraseAction Action = eaDefault;
  PVellumNode TopLevel = PaintInfo.Node;
  while (TopLevel && TopLevel->Parent && !IsRoot(TopLevel->Parent)) TopLevel = TopLevel->Parent;
  if (OnBeforeItemErase) OnBeforeItemErase(this, &Canvas, PaintInfo.Node, R, ItemColor, Action);
  if (ItemColor == FColor && TopLevel) {
    // The first, third, fifth visible top-level row (index 0, 2, 4) with its
    // descendants takes the odd-row colour.
    const uint32_t Index = GetRootRowIndex(TopLevel);
    const TColor Stripe = (Index % 2 == 1) ? FColors.EvenRowColor() : FColors.OddRowColor();
    if (Stripe != clNone) ItemColor = Stripe;
  }
  TRect Fill = R;
  if (Action != eaNone) {
    Canvas.Brush = {ItemColor, bsSolidBrush};
    Canvas.FillRect(Fill);
  }
  if (Action == eaDefault && PaintInfo.PaintOptions.Contains(poDrawSelection) &&
      FOptions->SelectionOptions().Contains(toFullRowSelect) && GetSelected(PaintInfo.Node) &&
      !FOptions->PaintOptions().Contains(toUseBlendedSelection)) {
    if (FOptions->PaintOptions().Contains(toShowHorzGridLines)) {
      Canvas.Brush = {ItemColor, bsSolidBrush};
      Canvas.FillRect({Fill.Left, Fill.Bottom - 1, Fill.Right, Fill.Bottom});
      --Fill.Bottom;
    }
    const bool Active = (FHost && FHost->Focused()) || FOptions->PaintOptions().Contains(toPopupMode);
    Canvas.Brush = {Active ? FColors.FocusedSelectionColor() : FColors.UnfocusedSelectionColor(), bsSolidBrush};
    Canvas.Pen = {Active ? FColors.FocusedSelectionBorderColor() : FColors.UnfocusedSelectionBorderColor(), psSolid, 1};
    const int32_t Radius = int32_t(FSelectionCurveRadius);
    Canvas.RoundRect(Fill, Radius, Radius);
  }
  if (OnAfterItemErase) OnAfterItemErase(this, &Canvas, PaintInfo.Node, R);
}

void TBaseVellumTree::DrawLineImage(const TVellumPaintInfo& PaintInfo, int32_t X, int32_t Y, int32_t H,
                                    int32_t Anchor, TVellumLineType LineType, bool Reverse) {
  TVellumCanvas& C = *PaintInfo.Canvas;
  const TColor Color = FLineMode == lmBands ? FColors.Get(ciGridLineColor) : FColors.Get(ciTreeLineColor);
  const int32_t Indent = int32_t(FIndent);
  // Right to left, every pixel sits where the left-to-right one is seen in
  // a mirror: the level spans X .. X + Indent - 1 either way, so a column
  // c from its left edge becomes column Indent - 1 - c.
  const int32_t Half = Reverse ? X + Indent - 1 - RoundHalfEven(Indent * 0.5) : X + RoundHalfEven(Indent * 0.5);
  const int32_t Top = Y, Bottom = Y + H - 1, Mid = Y + Anchor;
  // The branch runs from the half-indent line to the level's far side.
  const int32_t Far = Reverse ? X - 1 : X + Indent;
  auto Branch = [&] { C.DottedHorzLine(Half, Far, Mid, Color); };
  switch (LineType) {
    case ltBottomRight:
      C.DottedVertLine(Half, Mid, Bottom, Color);
      Branch();
      break;
    case ltTopDown:
      C.DottedVertLine(Half, Top, Bottom, Color);
      break;
    case ltTopDownRight:
      C.DottedVertLine(Half, Top, Bottom, Color);
      Branch();
      break;
    case ltRight:
      Branch();
      break;
    case ltTopRight:
      C.DottedVertLine(Half, Top, Mid, Color);
      Branch();
      break;
    case ltLeft:
      C.DottedVertLine(Reverse ? X + Indent - 1 : X, Top, Bottom, Color);
      break;
    case ltLeftBottom:
      C.DottedVertLine(Reverse ? X + Indent - 1 : X, Top, Bottom, Color);
      if (Reverse) C.DottedHorzLine(X - 1, X + Indent - 1, Bottom, Color);
      else C.DottedHorzLine(X, X + Indent, Bottom, Color);
      break;
    case ltNone:
      break;
  }
}

int32_t TBaseVellumTree::ExpandButtonLeft(int32_t Levels) const {
  const int32_t Indent = static_cast<int32_t>(FIndent);
  return RoundHalfEven((Indent - FButtonSize) * 0.5) + 1 + Indent * std::max(Levels - 1, 0);
}

void TBaseVellumTree::AdjustByIndent(TVellumPaintInfo& PaintInfo, int32_t Levels) {
  const int32_t Shift = Levels * int32_t(FIndent);
  const int32_t Step = PaintInfo.RightToLeft ? -Shift : Shift;
  if (PaintInfo.RightToLeft) PaintInfo.ContentRect.Right -= Shift;
  else PaintInfo.ContentRect.Left += Shift;
  for (TVellumImageInfoIndex I : {iiCheck, iiState, iiNormal}) PaintInfo.ImageInfo[I].XPos += Step;
}

int32_t TBaseVellumTree::DetermineLineImageAndSelectLevel(PVellumNode Node, std::vector<TVellumLineType>& LineImage) {
  const TVellumPaintOptions Paint = FOptions->PaintOptions();
  const bool ShowRoot = Paint.Contains(toShowRoot);
  const int32_t Levels = int32_t(GetNodeLevel(Node)) + (ShowRoot ? 1 : 0);
  int32_t Selected = 0;
  for (PVellumNode Run = Node->Parent; Run && !IsRoot(Run); Run = Run->Parent)
    if (Run->States.Contains(vsSelected)) ++Selected;
  LineImage.assign(size_t(std::max(Levels, 0)), ltNone);
  if (Levels == 0 || !Paint.Contains(toShowTreeLines)) return Selected;
  // Each level from the node's own (the last) back to the first.
  PVellumNode Run = Node;
  for (int32_t Level = Levels - 1; Level >= 0 && Run && !IsRoot(Run); --Level, Run = Run->Parent) {
    const bool Next = HasVisibleNextSibling(Run);
    if (Run == Node) LineImage[size_t(Level)] = Next ? ltTopDownRight : ltTopRight;
    else LineImage[size_t(Level)] = Next ? ltTopDown : ltNone;
  }
  if (ShowRoot && Paint.Contains(toShowRootTreeLines) && GetNodeLevel(Node) == 0) {
    const bool Previous = HasVisiblePreviousSibling(Node), Next = HasVisibleNextSibling(Node);
    LineImage[0] = !Previous && !Next ? ltRight : !Previous ? ltBottomRight : !Next ? ltTopRight : ltTopDownRight;
  } else if (ShowRoot && !Paint.Contains(toShowRootTreeLines)) {
    // Without root lines the first level stays empty for every row.
    LineImage[0] = ltNone;
  }
  if (Paint.Contains(toChildrenAbove))
    for (TVellumLineType& T : LineImage) {
      if (T == ltBottomRight) T = ltTopRight;
      else if (T == ltTopRight) T = ltBottomRight;
    }
  return Selected;
}

void TBaseVellumTree::PaintTreeLines(const TVellumPaintInfo& PaintInfo, int32_t VAlignment, int32_t IndentSize,
                                     const std::vector<TVellumLineType>& LineImage) {
  const TRect& Cell = PaintInfo.CellRect;
  const int32_t Indent = int32_t(FIndent);
  const int32_t Levels = std::min<int32_t>(IndentSize, int32_t(LineImage.size()));
  if (FLineMode == lmBands) {
    if (!GetExpanded(PaintInfo.Node)) return;
    for (int32_t I = 0; I < Levels; ++I) {
      int32_t X = PaintInfo.RightToLeft ? Cell.Right - (I + 1) * Indent : Cell.Left + I * Indent;
      if (OnBeforeDrawTreeLine) OnBeforeDrawTreeLine(this, PaintInfo.Node, I, X);
      const TVellumLineType T = I + 1 == Levels ? ltLeftBottom : ltLeft;
      DrawLineImage(PaintInfo, X, Cell.Top, int32_t(Cell.Height()) - 1, VAlignment, T, PaintInfo.RightToLeft);
    }
    return;
  }
  for (int32_t I = 0; I < Levels; ++I) {
    int32_t X = PaintInfo.RightToLeft ? Cell.Right - (I + 1) * Indent : Cell.Left + I * Indent;
    if (OnBeforeDrawTreeLine) OnBeforeDrawTreeLine(this, PaintInfo.Node, I, X);
    DrawLineImage(PaintInfo, X, Cell.Top, int32_t(Cell.Height()), VAlignment, LineImage[size_t(I)],
                  PaintInfo.RightToLeft);
  }
}

void TBaseVellumTree::PaintNodeButton(TVellumCanvas& Canvas, PVellumNode Node, const TRect& CellRect, int32_t ButtonX,
                                      int32_t ButtonY, bool RightToLeft) {
  const int32_t Size = FButtonSize;
  const int32_t X = RightToLeft ? CellRect.Right - ButtonX - Size : CellRect.Left + ButtonX;
  const int32_t Y = CellRect.Top + ButtonY;
  const bool Expanded = GetExpanded(Node);
  const bool Hot = FOptions->PaintOptions().Contains(toHotTrack) && Node == FRemembered.Hot && FHotOnButton;
  if (FRenderer.DrawButton(Canvas, {X, Y, X + Size, Y + Size}, Expanded, Hot, RightToLeft)) return;
  // A canvas that cannot show the artwork gets a framed square with a
  // minus, plus a vertical bar while collapsed.
  Canvas.Pen = {FColors.Get(ciTreeLineColor), psSolid, 1};
  Canvas.Brush = {FColor, bsSolidBrush};
  Canvas.Rectangle({X, Y, X + Size, Y + Size});
  const int32_t Mid = Size / 2;
  Canvas.Pen.Color = FFontColor;
  Canvas.Line(X + 2, Y + Mid, X + Size - 2, Y + Mid);
  if (!Expanded) Canvas.Line(X + Mid, Y + 2, X + Mid, Y + Size - 2);
}

void TBaseVellumTree::DoPaintDropMark(TVellumCanvas& Canvas, PVellumNode Node, const TRect& R) {
  (void)Node;
  if (FLastDropMode != dmAbove && FLastDropMode != dmBelow) return;
  TTreeRenderer::DrawNodeDropMark(Canvas, R, FLastDropMode == dmAbove, FColors.Get(ciDropMarkColor));
}

TVellumImageList* TBaseVellumTree::DoGetImageIndex(PVellumNode Node, TVellumImageKind Kind, TColumnIndex Column,
                                                   bool& Ghosted, int32_t& Index) {
  Index = -1;
  TVellumImageList* List = nullptr;
  if (OnGetImageIndexEx) OnGetImageIndexEx(this, Node, Kind, Column, Ghosted, Index, List);
  else if (OnGetImageIndex) OnGetImageIndex(this, Node, Kind, Column, Ghosted, Index);
  return List;
}

void TBaseVellumTree::GetImageIndex(TVellumPaintInfo& PaintInfo, TVellumImageKind Kind,
                                    TVellumImageInfoIndex InfoIndex, TVellumImageList* DefaultImages) {
  TVellumImageInfo& Info = PaintInfo.ImageInfo[InfoIndex];
  bool Ghosted = false;
  int32_t Index = -1;
  TVellumImageList* List = DoGetImageIndex(PaintInfo.Node, Kind, PaintInfo.Column, Ghosted, Index);
  if (!List) List = DefaultImages;
  Info.Index = List ? Index : -1;
  Info.Ghosted = Ghosted;
  Info.Images = List;
}

bool TBaseVellumTree::NodeHasImage(PVellumNode Node, TColumnIndex Column, bool StateImage) {
  bool Ghosted = false;
  int32_t Index = -1;
  const TVellumImageKind Kind = StateImage ? ikState : GetSelected(Node) ? ikSelected : ikNormal;
  TVellumImageList* List = DoGetImageIndex(Node, Kind, Column, Ghosted, Index);
  if (!List) List = StateImage ? FStateImages : FImages;
  return List && Index >= 0;
}

int32_t TBaseVellumTree::RowGlyphAnchor(PVellumNode Node) {
  // The images of the main column (the row's only cell without columns)
  // are the ones the row's lines and button line up with.
  const TColumnIndex Main = FHeader.Columns().Count() > 0 ? FHeader.GetMainColumn() : NoColumn;
  const int32_t StateWidth = FStateImagesWidth > 0 ? FStateImagesWidth : Scaled(16);
  return GetGlyphAnchor(Node, NodeHasImage(Node, Main, false) ? NodeImageWidth() : 0,
                        NodeHasImage(Node, Main, true) ? StateWidth : 0);
}

void TBaseVellumTree::AdjustImageBorder(int32_t Width, int32_t Height, int32_t Anchor, TVellumPaintInfo& PaintInfo,
                                        TVellumImageInfoIndex InfoIndex) {
  TVellumImageInfo& Info = PaintInfo.ImageInfo[InfoIndex];
  Info.XPos = PaintInfo.RightToLeft ? PaintInfo.ContentRect.Right - Width : PaintInfo.ContentRect.Left;
  Info.YPos = PaintInfo.CellRect.Top + Anchor - Height / 2;
  if (PaintInfo.RightToLeft) PaintInfo.ContentRect.Right -= Width + 2;
  else PaintInfo.ContentRect.Left += Width + 2;
}

void TBaseVellumTree::PaintImage(TVellumPaintInfo& PaintInfo, TVellumImageInfoIndex InfoIndex, bool DoOverlay) {
  const TVellumImageInfo& Info = PaintInfo.ImageInfo[InfoIndex];
  if (Info.Index < 0 || !Info.Images) return;
  auto* List = static_cast<TVellumImageList*>(const_cast<void*>(Info.Images));
  const int32_t Width = InfoIndex == iiState ? (FStateImagesWidth > 0 ? FStateImagesWidth : Scaled(16))
                                             : NodeImageWidth();
  const bool Disabled = GetDisabled(PaintInfo.Node) || (FHost && !FHost->Enabled());
  // The overlay is asked for first and drawn over the image, from the
  // same list, at the same place.
  TVellumImageInfo Overlay;
  if (DoOverlay) {
    GetImageIndex(PaintInfo, ikOverlay, iiOverlay, List);
    Overlay = PaintInfo.ImageInfo[iiOverlay];
  }
  DrawListImage(*PaintInfo.Canvas, List, Info.Index, Info.XPos, Info.YPos, Width, Disabled, Info.Ghosted);
  if (DoOverlay && Overlay.Index >= 0 && Overlay.Images)
    DrawListImage(*PaintInfo.Canvas, static_cast<TVellumImageList*>(const_cast<void*>(Overlay.Images)), Overlay.Index,
                  Info.XPos, Info.YPos, Width, Disabled, Overlay.Ghosted);
}

void TBaseVellumTree::DrawListImage(TVellumCanvas&, TVellumImageList*, int32_t, int32_t, int32_t, int32_t, bool,
                                    bool) {}

void TBaseVellumTree::DoPaintNode(TVellumPaintInfo& PaintInfo) { (void)PaintInfo; }

int32_t TBaseVellumTree::GetCheckImage(TCheckType Type, TCheckState State, bool Hot, bool Disabled) {
  if (Type == ctNone) return 0;
  const bool Pressed = State == csUncheckedPressed || State == csCheckedPressed || State == csMixedPressed;
  int32_t Base;
  if (State == csMixedNormal || State == csMixedPressed) Base = 17;
  else if (Type == ctRadioButton) Base = (State == csCheckedNormal || State == csCheckedPressed) ? 5 : 1;
  else Base = (State == csCheckedNormal || State == csCheckedPressed) ? 13 : 9;
  // Disabled wins over pressed, pressed over hot.
  if (Disabled) return Base + 3;
  if (Pressed) return Base + 2;
  if (Hot) return Base + 1;
  return Base;
}

int32_t TBaseVellumTree::GetCheckImage(PVellumNode Node) {
  if (!Node) return 0;
  // A disabled window disables every box in it, whatever its node says.
  const bool Disabled = GetDisabled(Node) || (FHost && !FHost->Enabled());
  return GetCheckImage(Node->CheckType, Node->CheckState, Node == FRemembered.Hot, Disabled);
}

void TBaseVellumTree::PaintCheckImage(TVellumCanvas& Canvas, const TVellumImageInfo& ImageInfo, bool Selected) {
  (void)Selected;
  // A flat box or circle of our own; the widget draws the themed artwork.
  const int32_t Index = ImageInfo.Index;
  if (Index <= 0) return;
  const int32_t A = Index - 1;
  const int32_t Size = CheckImageWidth();
  const int32_t X = ImageInfo.XPos, Y = ImageInfo.YPos;
  const bool Radio = A < 8, Mixed = A >= 16;
  const bool Checked = (A >= 4 && A < 8) || (A >= 12 && A < 16);
  const int32_t Variant = A % 4;  // normal, hot, pressed, disabled
  using namespace Meterix::Platform;
  const TColor Frame = Variant == 3 ? clGrayText : Variant == 1 ? clHighlight : clWindowText;
  Canvas.Pen = {Frame, psSolid, 1};
  Canvas.Brush = {Variant == 2 ? clBtnFace : clWindow, bsSolidBrush};
  const TRect Box{X + 1, Y + 1, X + Size - 1, Y + Size - 1};
  if (Radio) Canvas.RoundRect(Box, (Size - 2) / 2, (Size - 2) / 2);
  else Canvas.Rectangle(Box);
  if (!Checked && !Mixed) return;
  Canvas.Brush = {Frame, bsSolidBrush};
  const int32_t Inset = Size / 4;
  const TRect Mark{X + Inset + 1, Y + Inset + 1, X + Size - Inset - 1, Y + Size - Inset - 1};
  if (Radio) Canvas.RoundRect(Mark, int32_t(Mark.Width() / 2), int32_t(Mark.Height() / 2));
  else if (Mixed) Canvas.FillRect({Mark.Left, Mark.Top + int32_t(Mark.Height() / 3), Mark.Right,
                                   Mark.Bottom - int32_t(Mark.Height() / 3)});
  else Canvas.FillRect(Mark);
}

void TBaseVellumTree::PrepareCell(TVellumPaintInfo& PaintInfo, int32_t WindowOrgX, int32_t MaxWidth) {
  (void)WindowOrgX;  // the row buffer already starts at the window's left
  TVellumCanvas& Canvas = *PaintInfo.Canvas;
  const TVellumPaintOptions Paint = FOptions->PaintOptions();
  const TVellumSelectionOptions Selection = FOptions->SelectionOptions();
  const bool Columns = FHeader.Columns().IsValidColumn(PaintInfo.Column);
  if (PaintInfo.PaintOptions.Contains(poColumnColor) && Columns) {
    Canvas.Brush = {TColor(FHeader.Columns()[PaintInfo.Column].Color()), bsSolidBrush};
    Canvas.FillRect(PaintInfo.CellRect);
  }
  if (OnBeforeCellPaint)
    OnBeforeCellPaint(this, &Canvas, PaintInfo.Node, PaintInfo.Column, cpmPaint, PaintInfo.CellRect,
                      PaintInfo.ContentRect);
  // The selection fits the content unless grid extensions widen it.
  TRect Inner = PaintInfo.ContentRect;
  const bool GridExtensions = FOptions->MiscOptions().Contains(toGridExtensions);
  if (!GridExtensions && PaintInfo.NodeWidth < Inner.Width()) {
    switch (PaintInfo.Alignment) {
      case taLeftJustify:
        Inner.Right = Inner.Left + PaintInfo.NodeWidth;
        break;
      case taRightJustify:
        Inner.Left = Inner.Right - PaintInfo.NodeWidth;
        break;
      case taCenter: {
        const int32_t Spare = int32_t(Inner.Width()) - PaintInfo.NodeWidth;
        Inner.Left += Spare / 2;
        Inner.Right = Inner.Left + PaintInfo.NodeWidth;
        break;
      }
    }
  }
  const bool FullRow = Selection.Contains(toFullRowSelect);
  const bool Active = (FHost && FHost->Focused()) || Paint.Contains(toPopupMode);
  if ((PaintInfo.Column == FFocusedColumn || FullRow) && PaintInfo.PaintOptions.Contains(poDrawSelection)) {
    PVellumNode Node = PaintInfo.Node;
    bool Draw = true;
    if (Node == FRemembered.DropTarget && (FLastDropMode == dmOnNode || GetSelected(Node))) {
      Canvas.Brush = {FColors.Get(ciDropTargetColor), bsSolidBrush};
      Canvas.Pen = {FColors.Get(ciDropTargetBorderColor), psSolid, 1};
    } else if (GetSelected(Node)) {
      Canvas.Brush = {Active ? FColors.FocusedSelectionColor() : FColors.UnfocusedSelectionColor(), bsSolidBrush};
      Canvas.Pen = {Active ? FColors.FocusedSelectionBorderColor() : FColors.UnfocusedSelectionBorderColor(), psSolid,
                    1};
    } else {
      Draw = false;
    }
    TRect R = (GridExtensions || FullRow) ? PaintInfo.CellRect : Inner;
    if (Draw && R.Width() > 0 && R.Height() > 0) {
      if (Paint.Contains(toUseBlendedSelection)) {
        // Buffer coordinates run from the window's left; blend only inside.
        TRect B = R;
        B.Left = std::max(B.Left, 0);
        B.Right = std::min(B.Right, MaxWidth);
        AlphaBlend(nullptr, &Canvas, B, {}, bmConstantColor, FSelectionBlendFactor, int32_t(Canvas.Brush.Color));
      } else {
        const int32_t Radius = int32_t(FSelectionCurveRadius);
        Canvas.RoundRect(R, Radius, Radius);
      }
    }
  }
  if (PaintInfo.PaintOptions.Contains(poDrawFocusRect) && Active && PaintInfo.Node == FFocusedNode &&
      PaintInfo.Column == FFocusedColumn) {
    Canvas.DrawFocusRect(GridExtensions ? PaintInfo.CellRect : Inner);
  }
}

void TBaseVellumTree::PaintSelectionRectangle(TVellumCanvas& Canvas, TPoint Origin, const TRect& SelectionRect) {
  const TRect R{SelectionRect.Left - Origin.X, SelectionRect.Top - Origin.Y, SelectionRect.Right - Origin.X,
                SelectionRect.Bottom - Origin.Y};
  if (R.Right <= 0 || R.Bottom <= 0 || R.Left >= Canvas.Width() || R.Top >= Canvas.Height()) return;
  if (FDrawSelectionMode == smBlendedRectangle || TreeStates().Contains(tsUseThemes)) {
    const TRect Inside{std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, Canvas.Width()),
                       std::min(R.Bottom, Canvas.Height())};
    AlphaBlend(nullptr, &Canvas, Inside, {}, bmConstantColor, FSelectionBlendFactor,
               int32_t(FColors.Get(ciSelectionRectangleBlendColor)));
    const TVellumBrush Saved = Canvas.Brush;
    Canvas.Brush = {FColors.Get(ciSelectionRectangleBorderColor), bsSolidBrush};
    // The frame's four sides; those of other buffers fall outside.
    Canvas.FillRect({R.Left, R.Top, R.Right, R.Top + 1});
    Canvas.FillRect({R.Left, R.Bottom - 1, R.Right, R.Bottom});
    Canvas.FillRect({R.Left, R.Top, R.Left + 1, R.Bottom});
    Canvas.FillRect({R.Right - 1, R.Top, R.Right, R.Bottom});
    Canvas.Brush = Saved;
  } else {
    Canvas.DrawFocusRect(R);
  }
}

void TBaseVellumTree::AdjustPaintCellRect(PVellumNode, TColumnIndex Column, TRect&, TColumnIndex& NextColumn) {
  NextColumn = FHeader.Columns().GetNextVisibleColumn(Column);
}

void TBaseVellumTree::PaintTree(TVellumCanvas& TargetCanvas, const TRect& Window, TPoint Target,
                                TVellumInternalPaintOptions PaintOptions) {
  if (Window.Width() <= 0 || Window.Height() <= 0) return;
  const bool WasPainting = TreeStates().Contains(tsPainting);
  if (!WasPainting) {
    DoStateChange({tsPainting});
    if (OnBeforePaint) OnBeforePaint(this, &TargetCanvas);
  }
  const TVellumPaintOptions Paint = FOptions->PaintOptions();
  if (Paint.Contains(toAlwaysHideSelection) || (Paint.Contains(toHideSelection) && !(FHost && FHost->Focused())))
    PaintOptions.Exclude(poDrawSelection);
  if (Paint.Contains(toHideFocusRect)) PaintOptions.Exclude(poDrawFocusRect);

  const int32_t MaxWidth = int32_t(Window.Width());
  TRowBuffer Buffer(TargetCanvas, MaxWidth);
  TVellumTreeColumns& Cols = FHeader.Columns();
  const std::vector<TColumnIndex> Visible = Cols.GetVisibleColumns();
  const bool HasColumns = !Visible.empty();
  const TColumnIndex Main = HasColumns ? FHeader.GetMainColumn() : NoColumn;
  const bool Fixed = Paint.Contains(toFixedIndent);
  // Without image lists in the core, check boxes are drawn by
  // PaintCheckImage for every kind.
  const bool ShowChecks = FOptions->MiscOptions().Contains(toCheckSupport);
  const bool RightToLeft = UseRightToLeftAlignment();
  const int32_t ImageWidth = NodeImageWidth();
  const int32_t StateWidth = FStateImagesWidth > 0 ? FStateImagesWidth : Scaled(16);
  // The width a right-to-left picture is mirrored within: the client area's.
  const int32_t MirrorWidth = std::max(ClientWidth(), int32_t(Window.Right));
  // Right to left with columns, a window's x runs in mirrored tree
  // coordinates (client x plus the offset): a column stands at its
  // left-to-right span mirrored within the client width.
  const bool MirroredColumns = RightToLeft && HasColumns;
  auto ColumnSpan = [&](const TVellumTreeColumn& C, int32_t& L, int32_t& R) {
    L = C.Left();
    R = L + C.Width();
    if (MirroredColumns) Cols.MirrorSpan(L, R);
    L -= Window.Left;
    R -= Window.Left;
  };

  // The rubber band shows only while the left button is really held: a
  // release the tree never heard must not leave it on the screen.
  const TRect Band = SelectionRectangle();
  const bool DrawBand = Band.Width() > 0 && Band.Height() > 0 && FHost &&
                        FHost->PhysicalMouseButtons().Contains(ssLeft);

  int32_t NodeTop = 0;
  PVellumNode Node = GetNodeAt(0, Window.Top, false, NodeTop);
  int32_t Y = NodeTop;  // tree coordinates
  std::vector<TVellumLineType> LineImage;
  while (Node && Y < Window.Bottom) {
    if (!Node->States.Contains(vsInitialized)) InitNode(Node);
    if (FOptions->MiscOptions().Contains(toVariableNodeHeight))
      MeasureItemHeight(nullptr, Node);
    const int32_t Height = int32_t(Node->NodeHeight);
    if (Height <= 0) {
      Node = GetNextVisible(Node, true);
      continue;
    }
    TVellumCanvas& Row = Buffer.Prepare(Height);
    Row.Font = FFont;
    Row.FontColor = FFontColor;
    // Dots at even (x + y) of the tree's coordinates, whatever row this is;
    // right to left, of the mirrored x, so the dots mirror too.
    Row.SetBrushOrigin(RightToLeft ? Window.Left + MirrorWidth - 1 : Window.Left, Y & 1);
    DetermineLineImageAndSelectLevel(Node, LineImage);
    const int32_t Levels = Fixed ? 1 : int32_t(GetNodeLevel(Node)) + (Paint.Contains(toShowRoot) ? 1 : 0);
    const int32_t ButtonX = ExpandButtonLeft(Levels);
    // The hit tests place buttons and check boxes on the same anchor.
    const int32_t Anchor = RowGlyphAnchor(Node);
    const int32_t ButtonY = ExpandButtonTop(Anchor);
    const TRect ItemRect{0, 0, MaxWidth, Height};
    TVellumPaintInfo Info;
    Info.Canvas = &Row;
    Info.Node = Node;
    Info.PaintOptions = PaintOptions;
    Info.BrushOrigin = Row.BrushOrigin();
    Info.RightToLeft = RightToLeft;
    bool CustomDraw = false;
    if (OnBeforeItemPaint) OnBeforeItemPaint(this, &Row, Node, ItemRect, CustomDraw);
    if (!CustomDraw) {
      EraseNodeBackground(Info, ItemRect);
      // One cell over the whole row without columns.  With columns each
      // cell names the next one: a cell may take in the empty cells after
      // it (AdjustPaintCellRect), and those are then not painted on their own.
      TColumnIndex Next = InvalidColumn;
      for (TColumnIndex Column = HasColumns ? Visible.front() : NoColumn;; Column = Next) {
        TRect Cell = ItemRect;
        Next = InvalidColumn;
        if (HasColumns) {
          ColumnSpan(Cols[Column], Cell.Left, Cell.Right);
          AdjustPaintCellRect(Node, Column, Cell, Next);
        } else {
          Cell.Left = -Window.Left;
          Cell.Right = MaxWidth;
        }
        const bool LastCell = !HasColumns || Next < 0;
        // Cells run leftwards when mirrored.
        if (MirroredColumns ? Cell.Right <= 0 : Cell.Left >= MaxWidth) break;
        if (MirroredColumns ? Cell.Left >= MaxWidth : Cell.Right <= 0) {
          if (LastCell) break;
          continue;
        }
        Info.Column = Column;
        Info.CellRect = Cell;
        Info.Alignment = HasColumns ? Cols[Column].Alignment() : FAlignment;
        // A mirrored column keeps its text at the same side of its
        // reading order: left-justified reads from the right edge.
        if (MirroredColumns && Info.Alignment != taCenter)
          Info.Alignment = Info.Alignment == taLeftJustify ? taRightJustify : taLeftJustify;
        Info.PaintOptions = PaintOptions;
        if (!HasColumns || (GetSelected(Node) && FOptions->SelectionOptions().Contains(toFullRowSelect) &&
                            PaintOptions.Contains(poDrawSelection)) ||
            Cols[Column].Options().Contains(coParentColor))
          Info.PaintOptions.Exclude(poColumnColor);
        Info.NodeWidth = DoGetNodeWidth(Node, Column, &Row);
        Info.ContentRect = Cell;
        if (Info.RightToLeft) Info.ContentRect.Right -= FMargin;
        else Info.ContentRect.Left += FMargin;
        for (TVellumImageInfo& Image : Info.ImageInfo) Image = {};
        const bool IsMain = Column == Main || !HasColumns;
        // The check box comes first, then the state image, then the normal
        // one, each centred on the glyph anchor; the content moves past
        // them and the indentation moves them all.
        if (IsMain && ShowChecks && Node->CheckType != ctNone) {
          const int32_t Size = CheckImageWidth();
          Info.ImageInfo[iiCheck].Index = GetCheckImage(Node);
          AdjustImageBorder(Size, Size, Anchor, Info, iiCheck);
        }
        GetImageIndex(Info, ikState, iiState, FStateImages);
        if (Info.ImageInfo[iiState].Index >= 0) AdjustImageBorder(StateWidth, StateWidth, Anchor, Info, iiState);
        GetImageIndex(Info, GetSelected(Node) ? ikSelected : ikNormal, iiNormal, FImages);
        if (Info.ImageInfo[iiNormal].Index >= 0) AdjustImageBorder(ImageWidth, ImageWidth, Anchor, Info, iiNormal);
        if (IsMain) AdjustByIndent(Info, Levels);
        Row.ResetClip();
        Row.ClipTo(ItemRect);
        if (HasColumns) Row.ClipTo(Cell);
        if (PaintOptions.Contains(poGridLines) && Paint.Contains(toShowHorzGridLines)) {
          const bool Bands = IsMain && FLineMode == lmBands;
          const int32_t From = (Bands && !Info.RightToLeft) ? Info.ContentRect.Left : Cell.Left;
          const int32_t To = (Bands && Info.RightToLeft) ? Info.ContentRect.Right - 1 : Cell.Right - 1;
          Row.DottedHorzLine(From, To, Cell.Bottom - 1, FColors.Get(ciGridLineColor));
          --Info.CellRect.Bottom;
          --Info.ContentRect.Bottom;
        }
        if (HasColumns && PaintOptions.Contains(poGridLines) && Paint.Contains(toShowVertGridLines)) {
          const bool AutoResizeLast = LastCell && FHeader.GetOptions().Contains(hoAutoResize);
          // The line stands at the cell's trailing side: its left one
          // when mirrored.
          const bool ReachesEdge = (MirroredColumns ? Cell.Left <= 0 : Cell.Right >= MaxWidth) && !Cols[Column].Fixed();
          if (!AutoResizeLast && !ReachesEdge) {
            if (MirroredColumns) {
              Row.DottedVertLine(Cell.Left, Cell.Top, Info.CellRect.Bottom - 1, FColors.Get(ciGridLineColor));
              ++Info.CellRect.Left;
              ++Info.ContentRect.Left;
            } else {
              Row.DottedVertLine(Cell.Right - 1, Cell.Top, Info.CellRect.Bottom - 1, FColors.Get(ciGridLineColor));
              --Info.CellRect.Right;
              --Info.ContentRect.Right;
            }
          }
        }
        PrepareCell(Info, Window.Left, MaxWidth);
        if (IsMain || !HasColumns) {
          if (Paint.Contains(toShowTreeLines) || FLineMode == lmBands)
            PaintTreeLines(Info, Anchor, Levels, LineImage);
          const bool ShowButton =
              Paint.Contains(toShowButtons) && Node->States.Contains(vsHasChildren) &&
              !(Node->States.Contains(vsAllChildrenHidden) && FOptions->AutoOptions().Contains(toAutoHideButtons));
          if (ShowButton && Levels > 0) PaintNodeButton(Row, Node, Info.CellRect, ButtonX, ButtonY, Info.RightToLeft);
          if (Info.ImageInfo[iiCheck].Index > 0) PaintCheckImage(Row, Info.ImageInfo[iiCheck], GetSelected(Node));
        }
        PaintImage(Info, iiState, false);
        PaintImage(Info, iiNormal, true);
        DoPaintNode(Info);
        if (OnAfterCellPaint) OnAfterCellPaint(this, &Row, Node, Column, Info.CellRect);
        if (LastCell) break;
      }
      Row.ResetClip();
      Row.ClipTo(ItemRect);
    }
    if (OnAfterItemPaint) OnAfterItemPaint(this, &Row, Node, ItemRect);
    if (PaintOptions.Contains(poDrawDropMark) && Node == FRemembered.DropTarget && Paint.Contains(toShowDropmark))
      DoPaintDropMark(Row, Node, ItemRect);
    if (DrawBand) PaintSelectionRectangle(Row, {Window.Left, Y}, Band);
    // Only the row's own height: the buffer may be taller.
    TargetCanvas.CopyFrom(Target.X, Target.Y + (Y - Window.Top), Row, ItemRect);
    Y += Height;
    Node = GetNextVisible(Node, true);
  }

  // Below the last row.
  if (Y < Window.Bottom) {
    const int32_t Height = Window.Bottom - std::max(Y, Window.Top);
    std::unique_ptr<TVellumCanvas> RestBuffer = TargetCanvas.CreateBuffer(MaxWidth, Height);
    TVellumCanvas& Rest = *RestBuffer;
    Rest.SetBrushOrigin(Window.Left, std::max(Y, Window.Top) & 1);
    const TRect R{0, 0, MaxWidth, Height};
    bool Handled = false;
    if (OnPaintBackground) OnPaintBackground(this, &Rest, R, Handled);
    if (!Handled) {
      Rest.Brush = {FColor, bsSolidBrush};
      Rest.FillRect(R);
      if (HasColumns) {
        for (TColumnIndex Column : Visible) {
          const TVellumTreeColumn& C = Cols[Column];
          TRect Stretch{0, 0, 0, Height};
          ColumnSpan(C, Stretch.Left, Stretch.Right);
          Rest.Brush.Color = C.Options().Contains(coParentColor) ? FColor : TColor(C.Color());
          Rest.FillRect(Stretch);
          if (Paint.Contains(toFullVertGridLines) && Paint.Contains(toShowVertGridLines))
            Rest.DottedVertLine(MirroredColumns ? Stretch.Left : Stretch.Right - 1, 0, Height - 1,
                                FColors.Get(ciGridLineColor));
        }
      }
    }
    if (DrawBand) PaintSelectionRectangle(Rest, {Window.Left, std::max(Y, Window.Top)}, Band);
    TargetCanvas.CopyFrom(Target.X, Target.Y + std::max(Y, Window.Top) - Window.Top, Rest, R);
  }

  if (FRoot->ChildCount == 0 && !FEmptyListMessage.empty()) {
    const TColor Saved = TargetCanvas.FontColor;
    const TVellumFont SavedFont = TargetCanvas.Font;
    TargetCanvas.Font = FFont;
    TargetCanvas.FontColor = clGrayText;
    const TSize S = TargetCanvas.TextExtent(FEmptyListMessage);
    const int32_t X = Target.X + int32_t(Window.Width() - S.Width) / 2;
    const int32_t Top = Target.Y + int32_t(Window.Height() - S.Height) / 2;
    TRect R{X, Top, X + S.Width, Top + S.Height};
    TargetCanvas.DrawText(FEmptyListMessage, R, DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
    TargetCanvas.FontColor = Saved;
    TargetCanvas.Font = SavedFont;
  }

  if (!WasPainting) {
    if (OnAfterPaint) OnAfterPaint(this, &TargetCanvas);
    DoStateChange({}, {tsPainting});
  }
}

void TBaseVellumTree::PaintWindow(TVellumCanvas& Canvas, const TRect& UpdateRect) {
  // Glyphs follow the canvas's device pixels and the window colour's
  // darkness as they are now.
  FRenderer.SetScale(std::max(1.0, Canvas.PixelScale()));
  FRenderer.SetTheme(IsDarkTheme() ? tmDark : tmLight);
  FRenderer.SetButtonStyle(FButtonStyle);
  if (UpdateRect.Width() <= 0 || UpdateRect.Height() <= 0) return;
  const int32_t HeaderHeight = FHeader.GetOptions().Contains(hoVisible) ? FHeader.GetHeight() : 0;
  if (HeaderHeight > 0 && UpdateRect.Top < HeaderHeight) {
    const int32_t Width = FHost ? FHost->ClientSize().Width : int32_t(UpdateRect.Right);
    FHeader.PaintHeader(Canvas, {0, 0, std::max<int32_t>(Width, UpdateRect.Right), HeaderHeight});
  }
  TRect Client = UpdateRect;
  Client.Top = std::max(Client.Top, HeaderHeight);
  if (Client.Height() <= 0) return;
  // Client coordinates to the tree's: rows start below the header.  With
  // mirrored columns the offset moves the content the other way.
  const bool Mirrored = UseRightToLeftAlignment() && FHeader.Columns().Count() > 0;
  const int32_t Shift = Mirrored ? -FOffsetX : FOffsetX;
  auto ToTree = [&](const TRect& R, bool Scrolled) {
    return TRect{R.Left - (Scrolled ? Shift : 0), R.Top - HeaderHeight - FOffsetY, R.Right - (Scrolled ? Shift : 0),
                 R.Bottom - HeaderHeight - FOffsetY};
  };
  const int32_t FixedWidth = FHeader.Columns().GetVisibleFixedWidth();
  const TRect SavedClip = Canvas.ClipRect();
  if (FixedWidth > 0) {
    // The fixed columns stand at the reading start: the left edge, or the
    // right one when mirrored.  They are painted first, and the scrolling
    // part keeps the rest of the client area.
    const int32_t FixedLeft = Mirrored ? ClientWidth() - FixedWidth : 0;
    TRect Fixed = Client;
    Fixed.Left = std::max(Fixed.Left, FixedLeft);
    Fixed.Right = std::min(Fixed.Right, FixedLeft + FixedWidth);
    if (Fixed.Width() > 0) {
      Canvas.ClipTo(Fixed);
      PaintTree(Canvas, ToTree(Fixed, false), {Fixed.Left, Fixed.Top}, AllInternalPaintOptions);
      Canvas.ResetClip();
      Canvas.ClipTo(SavedClip);
      if (Mirrored)
        Client.Right = FixedLeft;
      else
        Client.Left = FixedWidth;
    }
  }
  if (Client.Width() <= 0) return;
  Canvas.ClipTo(Client);
  PaintTree(Canvas, ToTree(Client, true), {Client.Left, Client.Top}, AllInternalPaintOptions);
  Canvas.ResetClip();
  Canvas.ClipTo(SavedClip);
}

}  // namespace Vellum
