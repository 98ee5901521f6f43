// The header's painting: the caption layout of one cell and the strip with
// its background, group band, button cells, glyphs (a column's check box or
// image) and sort glyphs.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/readable_color.h"
#include "vellum/core/vellum_header.h"
#include "vellum/core/vellum_header_layout.h"
#include "vellum/core/vellum_text_utils.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum {

using Meterix::Platform::clBtnFace;
using Meterix::Platform::clBtnHighlight;
using Meterix::Platform::clBtnShadow;
using Meterix::Platform::clDefault;

THeaderLayout ComputeHeaderLayout(const THeaderLayoutInput& In) {
  THeaderLayout Out;
  const int32_t W = int32_t(In.Cell.Width()), H = int32_t(In.Cell.Height());
  const int32_t M = In.Margin, S = In.Spacing;
  const bool HasGlyph = In.Glyph.Width > 0 && In.Glyph.Height > 0;
  const TSize G = HasGlyph ? In.Glyph : TSize{};
  const TSize T = In.Caption;
  const int32_t s = T.Width > 0 ? S : 0;
  const bool Vertical = HasGlyph && (In.Layout == blGlyphTop || In.Layout == blGlyphBottom);
  const bool SortShown = In.SortGlyph;
  constexpr int32_t SW = SortGlyphAreaWidth;

  // Vertical placement.
  int32_t GlyphY = (H - G.Height) / 2, CaptionY = std::max((H - T.Height) / 2, -5);
  if (Vertical && In.Layout == blGlyphTop) {
    GlyphY = (H - G.Height - T.Height - s) / 2;
    CaptionY = GlyphY + G.Height + s;
  } else if (Vertical) {
    CaptionY = (H - G.Height - T.Height - s) / 2;
    GlyphY = CaptionY + T.Height + s;
  }
  const int32_t SortY = (H - SortGlyphAreaHeight) / 2;

  int32_t GlyphX = 0, CaptionX = 0, SortX = 0;
  switch (In.Alignment) {
    case taLeftJustify: {
      int32_t X = M;
      if (In.RightToLeft && SortShown) {
        SortX = X;
        X += S + SW;
      }
      if (Vertical) {
        CaptionX = X;
        X += s + T.Width;
        GlyphX = (W - G.Width) / 2;
      } else if (In.Layout == blGlyphRight) {
        CaptionX = X;
        X += s + T.Width;
        GlyphX = X;
        if (HasGlyph) X += S + G.Width;
      } else {
        GlyphX = X;
        if (HasGlyph) X += S + G.Width;
        CaptionX = X;
        X += s + T.Width;
      }
      if (!In.RightToLeft && SortShown) SortX = X;
      break;
    }
    case taCenter: {
      if (Vertical) {
        const int32_t Shift = SortShown ? SW / 2 : 0;
        GlyphX = (W - G.Width) / 2 - Shift;
        CaptionX = (W - T.Width) / 2 - Shift;
      } else {
        const int32_t X = (W - G.Width - s - T.Width) / 2;
        if (HasGlyph && In.Layout == blGlyphRight) {
          CaptionX = X;
          GlyphX = X + T.Width + s;
        } else {
          GlyphX = X;
          CaptionX = HasGlyph ? X + G.Width + s : X;
        }
      }
      const int32_t GroupLeft = HasGlyph ? std::min(GlyphX, CaptionX) : CaptionX;
      const int32_t GroupRight = HasGlyph ? std::max(GlyphX + G.Width, CaptionX + T.Width) : CaptionX + T.Width;
      SortX = In.RightToLeft ? GroupLeft - S - SW : GroupRight + S;
      break;
    }
    case taRightJustify: {
      int32_t X = W - M;
      if (!In.RightToLeft && SortShown) {
        SortX = X - SW;
        X -= SW + S;
      }
      if (Vertical) {
        CaptionX = X - T.Width;
        GlyphX = std::min((W - G.Width) / 2, X - S - G.Width);
      } else if (HasGlyph && In.Layout == blGlyphRight) {
        GlyphX = X - G.Width;
        X -= G.Width + S;
        CaptionX = X - T.Width;
      } else {
        CaptionX = X - T.Width;
        GlyphX = X - T.Width - s - G.Width;
      }
      if (In.RightToLeft && SortShown) {
        const bool Empty = T.Width == 0 && !HasGlyph;
        const int32_t GroupLeft = HasGlyph ? std::min(GlyphX, CaptionX) : CaptionX;
        SortX = Empty ? GroupLeft - SW : GroupLeft - S - SW;
      }
      break;
    }
  }

  // Clamping to the cell's margins.
  int32_t L = M, R = W - M;
  if (SortShown) {
    if (!In.RightToLeft) {
      SortX = R - SW;
      R = R - SW - S;
    }
    SortX = std::max(SortX, L);
    if (In.RightToLeft) L = SortX + SW + S;
  }
  if (HasGlyph) {
    if (GlyphX + G.Width > R) GlyphX = R - G.Width;
    if (In.Layout == blGlyphRight) R = GlyphX - S;
    GlyphX = std::max(GlyphX, L);
    if (In.Layout == blGlyphLeft) L = GlyphX + G.Width + S;
    // Right to left the nudge goes the other way: the cell is a mirror.
    if (!In.KeepGlyph) GlyphX += In.RightToLeft ? 2 : -2;
  }
  const int32_t CaptionLeft = std::max(CaptionX, L);
  const int32_t CaptionRight = std::min(CaptionX + T.Width, R);
  const int32_t X0 = In.Cell.Left, Y0 = In.Cell.Top;
  Out.GlyphPos = {X0 + GlyphX, Y0 + GlyphY};
  Out.SortGlyphPos = {X0 + SortX, Y0 + SortY};
  Out.CaptionRect = {X0 + CaptionLeft, Y0 + CaptionY, X0 + std::max(CaptionLeft, CaptionRight), Y0 + CaptionY + T.Height};
  return Out;
}

namespace {

class TCanvasMeasurer : public TTextMeasurer {
 public:
  explicit TCanvasMeasurer(TVellumCanvas& Canvas) : FCanvas(Canvas) {}
  TSize TextExtent(std::string_view Text) const override { return FCanvas.TextExtent(Text); }

 private:
  TVellumCanvas& FCanvas;
};

struct TEdgeStyle {
  uint32_t Edge, Flags;
};

// The button edge of a cell by header style and state.
TEdgeStyle CellEdge(TVellumHeaderStyle Style, bool Pressed, bool Hot) {
  switch (Style) {
    case hsThickButtons:
      if (Pressed)
        return {BDR_RAISEDINNER | BDR_RAISEDOUTER, BF_RECT | BF_MIDDLE | BF_SOFT | BF_ADJUST | BF_FLAT};
      return {BDR_RAISEDINNER | BDR_RAISEDOUTER, BF_LEFT | BF_TOP | BF_BOTTOM | BF_MIDDLE | BF_SOFT | BF_ADJUST};
    case hsFlatButtons:
      if (Pressed) return {BDR_SUNKENOUTER, BF_RECT | BF_MIDDLE | BF_ADJUST};
      return {BDR_RAISEDINNER, BF_LEFT | BF_TOP | BF_BOTTOM | BF_MIDDLE | BF_ADJUST};
    case hsPlates:
      if (Pressed) return {BDR_SUNKENOUTER, BF_RECT | BF_MIDDLE | BF_ADJUST};
      if (Hot) return {BDR_RAISEDINNER, BF_LEFT | BF_TOP | BF_BOTTOM | BF_MIDDLE | BF_ADJUST};
      return {BDR_RAISEDINNER, BF_RECT | BF_MIDDLE | BF_SOFT | BF_ADJUST};
  }
  return {BDR_RAISEDINNER, BF_RECT | BF_ADJUST};
}

// The pressed look of a check state (a press on the box shows it pushed).
TCheckState PressedCheckState(TCheckState State) {
  switch (State) {
    case csUncheckedNormal: return csUncheckedPressed;
    case csCheckedNormal: return csCheckedPressed;
    case csMixedNormal: return csMixedPressed;
    default: return State;
  }
}

}  // namespace

TSize TVellumHeader::GlyphSize(const TVellumTreeColumn& Column) const {
  if (!FOptions.Contains(hoShowImages)) return {};
  if (Column.CheckBox() && Column.CheckType() != ctNone) {
    // The size the tree gives its nodes' check boxes, so that both look
    // alike.
    const int32_t Size = FTree.CheckImageWidth();
    return {Size, Size};
  }
  if (Column.ImageIndex() < 0 || !FImages) return {};
  const TSize List = FTree.ListImageSize(FImages);
  if (FImagesWidth <= 0 || List.Width <= 0) return List;
  // A width of its own keeps the pictures' proportions.
  return {FImagesWidth, int32_t(int64_t(FImagesWidth) * List.Height / List.Width)};
}

void TVellumHeader::PaintHeader(TVellumCanvas& Canvas, const TRect& R) {
  if (R.Width() <= 0 || R.Height() <= 0) return;
  TVellumTreeColumns& Cols = *FColumns;
  const TRect SavedClip = Canvas.ClipRect();
  Canvas.ClipTo(R);
  // An owner who asks for elements of the cells may also take the strip's
  // background.
  const bool OwnerDraw = FOptions.Contains(hoOwnerDraw);
  const bool Advanced = OwnerDraw && FTree.OnHeaderDrawQueryElements && FTree.OnAdvancedHeaderDraw;
  {
    THeaderPaintInfo Strip;
    Strip.TargetCanvas = &Canvas;
    Strip.PaintRectangle = R;
    THeaderPaintElements Elements;
    if (Advanced) FTree.DoHeaderDrawQueryElements(Strip, Elements);
    if (Elements.Contains(hpeBackground)) {
      FTree.DoAdvancedHeaderDraw(Strip, {hpeBackground});
    } else {
      Canvas.Brush = {FBackground, bsSolidBrush};
      Canvas.FillRect(R);
    }
  }
  Canvas.Font = FFont;
  const std::vector<TColumnIndex> Visible = Cols.GetVisibleColumns();
  TColumnIndex Highest = NoColumn;
  for (TColumnIndex C : Visible) Highest = std::max(Highest, C);
  const int32_t Top = R.Top, Bottom = R.Top + FHeight;

  // The group band: runs of adjacent columns with one non-empty group text.
  bool Grouped = false;
  for (TColumnIndex C : Visible) Grouped |= !Cols[C].GroupText().empty();
  const int32_t CellTop = Grouped ? Top + FHeight / 2 : Top;
  const TColor TextColor = FontColor == clDefault ? FTree.FontColor() : TColor(FontColor);
  TCanvasMeasurer Measurer(Canvas);
  // Right to left every cell stands at its mirrored place, its edges and
  // glyphs swap sides and its caption reads from the right.
  const bool Mirrored = Cols.Mirrored();
  auto MirrorFlags = [Mirrored](uint32_t Flags) {
    if (!Mirrored || (Flags & BF_LEFT) == (Flags & BF_RIGHT) >> 2) return Flags;
    return (Flags & ~uint32_t(BF_LEFT | BF_RIGHT)) | ((Flags & BF_LEFT) << 2) | ((Flags & BF_RIGHT) >> 2);
  };
  if (Grouped) {
    for (size_t I = 0; I < Visible.size();) {
      const std::string& Group = Cols[Visible[I]].GroupText();
      size_t J = I + 1;
      while (J < Visible.size() && Cols[Visible[J]].GroupText() == Group) ++J;
      if (!Group.empty()) {
        const TVellumTreeColumn& First = Cols[Visible[I]];
        const TVellumTreeColumn& Last = Cols[Visible[J - 1]];
        TRect Band{First.GetLeft(), Top, Last.GetLeft() + Last.Width(), CellTop};
        Cols.MirrorSpan(Band.Left, Band.Right);
        const TEdgeStyle E = CellEdge(FStyle, false, false);
        TRect Edge = Band;
        Canvas.DrawEdge(Edge, E.Edge, MirrorFlags(E.Flags | BF_RIGHT));
        TRect Text{Band.Left + 2, Band.Top + 2, Band.Right - 2, Band.Bottom - 2};
        const TVellumFont Saved = Canvas.Font;
        Canvas.Font.Bold = true;
        Canvas.FontColor = TextColor;
        Canvas.DrawText(Group, Text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        Canvas.Font = Saved;
      }
      I = J;
    }
  }

  // Scrolling columns first, then the fixed ones over them.
  for (int Pass = 0; Pass < 2; ++Pass)
    for (TColumnIndex Index : Visible) {
      TVellumTreeColumn& Column = Cols[Index];
      if (Column.Fixed() != (Pass == 1)) continue;
      TRect Cell{Column.GetLeft(), CellTop, Column.GetLeft() + Column.Width(), Bottom};
      Cols.MirrorSpan(Cell.Left, Cell.Right);
      if (Cell.Right <= R.Left || Cell.Left >= R.Right) continue;
      const bool Enabled = Column.Options().Contains(coEnabled);
      const bool Hot = FOptions.Contains(hoHotTrack) && Cols.HoverIndex() == Index && Enabled && Cols.DragIndex() == NoColumn;
      // A press on the check box presses the box, not the button.
      const bool BoxPressed = Cols.DownIndex() == Index && Cols.CheckBoxHit();
      const bool Pressed = Cols.DownIndex() == Index && !BoxPressed;
      // Where a dragged column would land: a mark on the drop target's
      // left or right side.
      TVellumDropMarkMode DropMark = dmmNone;
      if (Cols.DragIndex() != NoColumn && Cols.DragIndex() != Index && Cols.DropTarget() == Index &&
          Column.Options().Contains(coShowDropMark))
        DropMark = Cols.DropBefore() != Mirrored ? dmmLeft : dmmRight;

      const bool SortShown = FOptions.Contains(hoShowSortGlyphs) && FSortColumn == Index;
      THeaderLayoutInput In;
      In.Cell = Cell;
      In.Margin = Column.Margin();
      In.Spacing = Column.Spacing();
      In.SortGlyph = SortShown;
      In.Alignment = Column.GetCaptionAlignment();
      In.RightToLeft = Mirrored;
      if (Mirrored && In.Alignment != taCenter)
        In.Alignment = In.Alignment == taLeftJustify ? taRightJustify : taLeftJustify;
      In.Layout = Column.Layout();
      // The glyph swaps sides with the caption, so that the whole cell is
      // the mirror image of its left-to-right form.
      if (Mirrored && (In.Layout == blGlyphLeft || In.Layout == blGlyphRight))
        In.Layout = In.Layout == blGlyphLeft ? blGlyphRight : blGlyphLeft;
      const TSize Glyph = GlyphSize(Column);
      const bool ShowCheck = Glyph.Width > 0 && Column.CheckBox();
      In.Glyph = Glyph;
      In.KeepGlyph = Index == GetMainColumn() && !Column.CheckBox();
      std::string Caption = Column.Text();
      const TSize Extent = Canvas.TextExtent(Caption);
      In.Caption = Caption.empty() ? TSize{} : TSize{Extent.Width + 2, Extent.Height};
      const THeaderLayout L = ComputeHeaderLayout(In);
      // The glyph's place is where a click toggles the check box or hits
      // the image; a column without a glyph has none.
      const TRect GlyphRect{L.GlyphPos.X, L.GlyphPos.Y, L.GlyphPos.X + Glyph.Width, L.GlyphPos.Y + Glyph.Height};
      Column.SetImageRect(Glyph.Width > 0, Glyph.Width > 0 ? GlyphRect : TRect{});
      TRect Text = L.CaptionRect;
      if (Pressed) {
        ++Text.Left;
        ++Text.Right;
        ++Text.Top;
        ++Text.Bottom;
      }
      // The sort glyph's place: 11 × 9 from 29 to 18 pixels left of the
      // cell's right edge (right of its left edge when mirrored); the
      // artwork is centred on it.
      const int32_t SortX = Mirrored ? Cell.Left + 18 : Cell.Right - 29, SortY = Cell.Top + (int32_t(Cell.Height()) - 9) / 2;

      const TEdgeStyle E = CellEdge(FStyle, Pressed, Hot);
      uint32_t Flags = E.Flags;
      if (!Pressed && Index != Highest) Flags |= BF_RIGHT;
      Canvas.ResetClip();
      Canvas.ClipTo(SavedClip);
      Canvas.ClipTo(R);
      Canvas.ClipTo(Cell);
      if (OwnerDraw && FTree.OnHeaderDraw) {
        // The owner draws the whole cell.
        FTree.DoHeaderDraw(Canvas, Index, Cell, Hot, Pressed, DropMark);
        continue;
      }
      THeaderPaintInfo Info;
      Info.TargetCanvas = &Canvas;
      Info.Column = Index;
      Info.PaintRectangle = Cell;
      Info.TextRectangle = Text;
      Info.IsHoverIndex = Hot;
      Info.IsDownIndex = Pressed;
      Info.IsEnabled = Enabled;
      Info.ShowHeaderGlyph = Glyph.Width > 0;
      Info.ShowSortGlyph = SortShown;
      Info.ShowRightBorder = (Flags & BF_RIGHT) != 0;
      Info.DropMark = DropMark;
      Info.GlyphPos = L.GlyphPos;
      Info.SortGlyphPos = {SortX, SortY};
      THeaderPaintElements Elements;
      if (Advanced) FTree.DoHeaderDrawQueryElements(Info, Elements);

      if (Elements.Contains(hpeBackground)) {
        FTree.DoAdvancedHeaderDraw(Info, {hpeBackground});
      } else {
        Canvas.Brush = {clBtnFace, bsSolidBrush};
        TRect Inner = Cell;
        Canvas.DrawEdge(Inner, E.Edge, MirrorFlags(Flags));
      }
      if (!Caption.empty() && In.Caption.Width > Text.Width() && !Column.Options().Contains(coWrapCaption))
        Caption = ShortenString(Measurer, Caption, int(Text.Width()));
      uint32_t Format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (Mirrored ? uint32_t(DT_RTLREADING) : 0u);
      if (In.Alignment == taRightJustify) Format |= DT_RIGHT;
      else if (In.Alignment == taCenter) Format |= DT_CENTER;
      if (!Caption.empty() && !Elements.Contains(hpeText)) {
        if (Enabled) {
          // The hot colour is a grey by default, which on the cell's face
          // would hardly read; a shade of it that does is drawn instead.
          Canvas.FontColor =
              Hot ? Meterix::Platform::ReadableShade(FTree.Colors().Get(ciHeaderHotColor), clBtnFace) : TextColor;
          Canvas.DrawText(Caption, Text, Format);
        } else {
          // Embossed: the highlight one pixel down and right, the shadow over it.
          TRect Lower{Text.Left + 1, Text.Top + 1, Text.Right + 1, Text.Bottom + 1};
          Canvas.FontColor = clBtnHighlight;
          Canvas.DrawText(Caption, Lower, Format);
          Canvas.FontColor = clBtnShadow;
          Canvas.DrawText(Caption, Text, Format);
        }
      }
      if (Elements.Contains(hpeHeaderGlyph)) {
        // The owner's.
      } else if (ShowCheck) {
        // The same picture a node's check box of this type and state gets.
        const bool Disabled = !Enabled || (FTree.Host() && !FTree.Host()->Enabled());
        const bool BoxHot = Cols.HoverIndex() == Index && Cols.DragIndex() == NoColumn;
        TCheckState State = Column.CheckState();
        if (BoxPressed) State = PressedCheckState(State);
        TVellumImageInfo Check;
        Check.Index = TBaseVellumTree::GetCheckImage(Column.CheckType(), State, BoxHot, Disabled);
        Check.XPos = GlyphRect.Left;
        Check.YPos = GlyphRect.Top;
        FTree.PaintCheckImage(Canvas, Check, false);
      } else if (Glyph.Width > 0) {
        const bool Disabled = !Enabled || (FTree.Host() && !FTree.Host()->Enabled());
        FTree.DrawListImage(Canvas, FImages, Column.ImageIndex(), GlyphRect.Left, GlyphRect.Top, Glyph.Width, Disabled,
                            false);
      }
      if (SortShown && !Elements.Contains(hpeSortGlyph) &&
          !FTree.Renderer().DrawSortGlyph(Canvas, {SortX, SortY, SortX + 11, SortY + 9},
                                          FSortDirection == sdDescending, Mirrored)) {
        // Without the artwork: a triangle pointing up for ascending order.
        const int32_t X = SortX, Y = SortY;
        Canvas.Brush = {TextColor, bsSolidBrush};
        Canvas.Pen = {TextColor, psSolid, 1};
        if (FSortDirection == sdDescending) {
          const TPoint P[] = {{X, Y + 2}, {X + 10, Y + 2}, {X + 5, Y + 7}};
          Canvas.Polygon(P, 3);
        } else {
          const TPoint P[] = {{X, Y + 7}, {X + 10, Y + 7}, {X + 5, Y + 2}};
          Canvas.Polygon(P, 3);
        }
      }
      if (DropMark != dmmNone && !Elements.Contains(hpeDropMark)) {
        const int32_t MarkTop = Cell.Top + (int32_t(Cell.Height()) - 24) / 2;
        const bool Left = DropMark == dmmLeft;
        const int32_t MarkLeft = Left ? Cell.Left + 4 : Cell.Right - 28;
        FTree.Renderer().DrawDropMark(Canvas, {MarkLeft, MarkTop, MarkLeft + 24, MarkTop + 24}, Left);
      }
      const THeaderPaintElements Details = Elements * THeaderPaintElements{hpeDropMark, hpeHeaderGlyph, hpeSortGlyph, hpeText};
      if (!Details.Empty()) FTree.DoAdvancedHeaderDraw(Info, Details);
      if (Elements.Contains(hpeOverlay)) FTree.DoAdvancedHeaderDraw(Info, {hpeOverlay});
      Canvas.ResetClip();
      Canvas.ClipTo(SavedClip);
      Canvas.ClipTo(R);
    }
  Canvas.ResetClip();
  Canvas.ClipTo(SavedClip);
}

}  // namespace Vellum
