// The string tree's cell painting: the text properties of a cell (font,
// hot and selection colours), normal text on one line or wrapped, its
// shortening with "...", and the static text after it.
#include <algorithm>

#include "vellum/core/vellum_string_tree.h"
#include "vellum/core/vellum_text_utils.h"

namespace Vellum {

using Meterix::Platform::clDefault;

namespace {

// Holds only a reference, so it must not outlive the canvas. Widths come out in whatever font the
// canvas has at the time of the call, so the cell's font has to be set before anything is
// shortened.
class TCanvasMeasurer : public TTextMeasurer {
 public:
  explicit TCanvasMeasurer(TVellumCanvas& Canvas) : FCanvas(Canvas) {}
  TSize TextExtent(std::string_view Text) const override { return FCanvas.TextExtent(Text); }

 private:
  TVellumCanvas& FCanvas;
};

uint32_t AlignmentFlag(TAlignment A) { return A == taRightJustify ? DT_RIGHT : A == taCenter ? DT_CENTER : DT_LEFT; }

}  // namespace

// The handler gets the first say, and Done alone decides: a Result filled in while Done stays
// false is dropped, and Done with an empty Result paints an empty text.
std::string TCustomVellumStringTree::DoShortenString(TVellumCanvas& Canvas, PVellumNode Node, TColumnIndex Column,
                                                     const std::string& S, int32_t Width, int32_t EllipsisWidth) {
  std::string Result;
  bool Done = false;
  if (OnShortenString) OnShortenString(this, &Canvas, Node, Column, S, Width, Result, Done);
  if (Done) return Result;
  return ShortenString(TCanvasMeasurer(Canvas), S, Width, EllipsisWidth);
}

// Both normal and static text end here. The handler receives the text as it would be drawn,
// already shortened where that applied, but not the format flags.
void TCustomVellumStringTree::DoTextDrawing(TVellumPaintInfo& PaintInfo, const std::string& Text, TRect CellRect,
                                            uint32_t DrawFormat) {
  bool DefaultDraw = true;
  if (OnDrawText) OnDrawText(this, PaintInfo.Canvas, PaintInfo.Node, PaintInfo.Column, Text, CellRect, DefaultDraw);
  if (DefaultDraw) PaintInfo.Canvas->DrawText(Text, CellRect, DrawFormat);
}

// Colours are laid down from weakest to strongest, each overwriting the last: the tree's own, then
// hot, then selection.
void TCustomVellumStringTree::PrepareTextProperties(TVellumPaintInfo& PaintInfo) {
  TVellumCanvas& Canvas = *PaintInfo.Canvas;
  Canvas.Font = Font();
  Canvas.FontColor = FontColor();
  const TVellumPaintOptions Paint = TreeOptions().PaintOptions();
  if (Paint.Contains(toHotTrack) && PaintInfo.Node == Remembered().Hot) Canvas.FontColor = Colors().Get(ciHotColor);
  const bool InCell = PaintInfo.Column == FocusedColumn() ||
                      TreeOptions().SelectionOptions().Contains(toFullRowSelect);
  // Popup mode counts as having the focus, so selected text keeps its selection colour there.
  const bool Active = (Host() && Host()->Focused()) || Paint.Contains(toPopupMode);
  // A drop target takes the selection colour even in an unfocused tree, provided the drop goes
  // onto the node or the node is selected.
  const bool DropTarget = PaintInfo.Node == DropTargetNode() &&
                          (LastDropMode() == dmOnNode || GetSelected(PaintInfo.Node));
  if (PaintInfo.PaintOptions.Contains(poDrawSelection) && InCell &&
      (DropTarget || (GetSelected(PaintInfo.Node) && Active)))
    Canvas.FontColor = Colors().Get(ciSelectionTextColor);
  // Resolved last because any of the colours chosen above may itself be clDefault.
  if (Canvas.FontColor == clDefault) Canvas.FontColor = Meterix::Platform::clWindowText;
}

void TCustomVellumStringTree::PaintNormalText(TVellumPaintInfo& PaintInfo, const std::string& Text) {
  TVellumCanvas& Canvas = *PaintInfo.Canvas;
  TRect R = PaintInfo.ContentRect;
  R.Left += TextMargin();
  R.Right -= TextMargin();
  TVellumFont CellFont = Canvas.Font;
  const uint32_t Reading = PaintInfo.RightToLeft ? uint32_t(DT_RTLREADING) : 0u;
  std::string Shown = Text;
  uint32_t Format;
  if (PaintInfo.Node->States.Contains(vsMultiline)) {
    DoPaintText(PaintInfo.Node, &Canvas, PaintInfo.Column, ttNormal, CellFont);
    // The font must be on the canvas before the height is computed below, or the text would be
    // centred by the wrong measure.
    Canvas.Font = CellFont;
    Format = AlignmentFlag(PaintInfo.Alignment) | DT_NOPREFIX | DT_WORDBREAK | DT_END_ELLIPSIS | Reading;
    const int32_t TextHeight = ComputeNodeHeight(&Canvas, PaintInfo.Node, PaintInfo.Column, Text);
    // Centres the block vertically: a text 40 high in a rectangle 60 high moves the top down by 10
    // and sets the bottom 40 below it. Taller text keeps the full rectangle and starts at its top.
    if (TextHeight < R.Height()) {
      R.Top += int32_t(R.Height() - TextHeight) / 2;
      R.Bottom = R.Top + TextHeight;
    }
  } else {
    DoPaintText(PaintInfo.Node, &Canvas, PaintInfo.Column, ttNormal, CellFont);
    Canvas.Font = CellFont;
    Format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | Reading;
    // Without a valid column the text is never shortened here, only aligned.
    if (!Header().Columns().IsValidColumn(PaintInfo.Column)) {
      Format |= AlignmentFlag(PaintInfo.Alignment);
    } else if (Canvas.TextExtent(Text).Width > R.Width()) {
      // Shortened by our own rule and placed by the column's side.
      Shown = DoShortenString(Canvas, PaintInfo.Node, PaintInfo.Column, Text, int32_t(R.Width()));
      // Centred text that had to be shortened gets no flag and so starts at the left.
      if (PaintInfo.Alignment == taRightJustify) Format |= DT_RIGHT;
    } else {
      Format |= AlignmentFlag(PaintInfo.Alignment);
    }
  }
  DoTextDrawing(PaintInfo, Shown, R, Format);
}

void TCustomVellumStringTree::PaintStaticText(TVellumPaintInfo& PaintInfo, const std::string& Text) {
  TVellumCanvas& Canvas = *PaintInfo.Canvas;
  // Drops any font the normal text was given, so static text starts again from the tree's font.
  Canvas.Font = Font();
  // With full row selection the colour left by the normal text stays, so static text in a selected
  // row remains readable on the highlight.
  if (!TreeOptions().SelectionOptions().Contains(toFullRowSelect)) Canvas.FontColor = FontColor();
  TVellumFont StaticFont = Canvas.Font;
  DoPaintText(PaintInfo.Node, &Canvas, PaintInfo.Column, ttStatic, StaticFont);
  Canvas.Font = StaticFont;
  // Set after DoPaintText, so the disabled colour wins over one chosen there.
  if (GetDisabled(PaintInfo.Node)) Canvas.FontColor = Colors().DisabledColor();
  TRect R = PaintInfo.ContentRect;
  // Skips the space of the normal text: with a margin of 4 and a NodeWidth of 80, the rectangle
  // loses 84 on the side the text is aligned to.
  const int32_t Shift = TextMargin() + PaintInfo.NodeWidth;
  if (PaintInfo.Alignment == taRightJustify) R.Right -= Shift;
  else R.Left += Shift;
  DoTextDrawing(PaintInfo, Text, R, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void TCustomVellumStringTree::DoPaintNode(TVellumPaintInfo& PaintInfo) {
  TVellumCanvas& Canvas = *PaintInfo.Canvas;
  const TVellumFont SavedFont = Canvas.Font;
  const TColor SavedColor = Canvas.FontColor;
  PrepareTextProperties(PaintInfo);
  const std::string Text = GetText(PaintInfo.Node, PaintInfo.Column);
  if (!Text.empty()) PaintNormalText(PaintInfo, Text);
  // Static text is placed beside a single line that starts at one edge, which centred or wrapped
  // text does not offer. An empty normal text does not prevent it.
  if (Alignment() != taCenter && !PaintInfo.Node->States.Contains(vsMultiline) &&
      StringTreeOptions().StringOptions().Contains(toShowStaticText)) {
    const std::string Static = GetStaticText(PaintInfo.Node, PaintInfo.Column);
    if (!Static.empty()) PaintStaticText(PaintInfo, Static);
  }
  // Puts back what the caller had, so one cell's font and colour do not leak into the next.
  Canvas.Font = SavedFont;
  Canvas.FontColor = SavedColor;
}

}  // namespace Vellum
