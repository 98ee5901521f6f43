// The header's caption layout as a table of cells, and the painted strip:
// button edges by style, the last column without a right edge, the group
// band over a run of columns, the sort glyph's place, a column's glyph (its
// check box or image) where the layout puts it, and the place recorded for
// the clicks that toggle the check box.
#include <gtest/gtest.h>

#include "platform/os/readable_color.h"

#include "fake_vellum_host.h"
#include "test_tree.h"
#include "vellum/core/vellum_header_layout.h"
#include "vellum/core/vellum_pixel_canvas.h"

namespace Vellum {
namespace {

using Meterix::Platform::RGBToColor;
using Testing::TFakeVellumHost;
using Testing::TTestTree;

struct TLayoutCase {
  const char* Name;
  TAlignment Alignment;
  TSize Glyph;
  TVellumHeaderColumnLayout Layout;
  bool Sort, RightToLeft, KeepGlyph;
  int32_t CaptionWidth;
  TRect Caption;
  int32_t GlyphX, SortX;  // -1: not checked
};

TEST(HeaderLayoutTest, CellsOfOneHundredPixels) {
  // Cell 100 × 20 at (10, 0); margin 4, spacing 3, captions 10 high.
  const TLayoutCase Cases[] = {
      {"left", taLeftJustify, {}, blGlyphLeft, false, false, false, 30, {14, 5, 44, 15}, -1, -1},
      {"left with sort glyph", taLeftJustify, {}, blGlyphLeft, true, false, false, 30, {14, 5, 44, 15}, -1, 77},
      {"left, too wide, cut at the sort glyph", taLeftJustify, {}, blGlyphLeft, true, false, false, 90,
       {14, 5, 74, 15}, -1, 77},
      {"right", taRightJustify, {}, blGlyphLeft, false, false, false, 30, {76, 5, 106, 15}, -1, -1},
      {"right with sort glyph", taRightJustify, {}, blGlyphLeft, true, false, false, 30, {44, 5, 74, 15}, -1, 77},
      {"centred: spacing still taken off", taCenter, {}, blGlyphLeft, false, false, false, 30, {43, 5, 73, 15}, -1,
       -1},
      {"glyph left, moved 2 left", taLeftJustify, {16, 16}, blGlyphLeft, false, false, false, 30, {33, 5, 63, 15},
       12, -1},
      {"glyph left kept on the main column", taLeftJustify, {16, 16}, blGlyphLeft, false, false, true, 30,
       {33, 5, 63, 15}, 14, -1},
      {"glyph right", taLeftJustify, {16, 16}, blGlyphRight, false, false, true, 30, {14, 5, 44, 15}, 47, -1},
      {"right to left: sort glyph first", taLeftJustify, {}, blGlyphLeft, true, true, false, 30, {46, 5, 76, 15},
       -1, 14},
      {"too wide without sort glyph", taLeftJustify, {}, blGlyphLeft, false, false, false, 120, {14, 5, 106, 15},
       -1, -1},
  };
  for (const TLayoutCase& C : Cases) {
    THeaderLayoutInput In;
    In.Cell = {10, 0, 110, 20};
    In.Margin = 4;
    In.Spacing = 3;
    In.Glyph = C.Glyph;
    In.Caption = {C.CaptionWidth, 10};
    In.SortGlyph = C.Sort;
    In.Alignment = C.Alignment;
    In.Layout = C.Layout;
    In.RightToLeft = C.RightToLeft;
    In.KeepGlyph = C.KeepGlyph;
    const THeaderLayout L = ComputeHeaderLayout(In);
    EXPECT_EQ(L.CaptionRect.Left, C.Caption.Left) << C.Name;
    EXPECT_EQ(L.CaptionRect.Right, C.Caption.Right) << C.Name;
    EXPECT_EQ(L.CaptionRect.Top, C.Caption.Top) << C.Name;
    EXPECT_EQ(L.CaptionRect.Bottom, C.Caption.Bottom) << C.Name;
    if (C.GlyphX >= 0) {
      EXPECT_EQ(L.GlyphPos.X, C.GlyphX) << C.Name;
      EXPECT_EQ(L.GlyphPos.Y, 2) << C.Name;
    }
    if (C.SortX >= 0) {
      EXPECT_EQ(L.SortGlyphPos.X, C.SortX) << C.Name;
      EXPECT_EQ(L.SortGlyphPos.Y, 5) << C.Name;
    }
  }
}

TEST(HeaderLayoutTest, GlyphsBesideAboveAndBelowTheCaption) {
  // Cells 40 high at x 10; margin 4, spacing 3, a 16 × 16 glyph that is
  // not the main column's (so it moves 2 pixels left), captions 30 × 10.
  struct TCase {
    const char* Name;
    int32_t Width;
    TAlignment Alignment;
    TVellumHeaderColumnLayout Layout;
    bool Sort;
    TPoint Glyph;
    TRect Caption;
  };
  const TCase Cases[] = {
      {"left, glyph left", 100, taLeftJustify, blGlyphLeft, false, {12, 12}, {33, 15, 63, 25}},
      {"left, glyph top: centred above", 100, taLeftJustify, blGlyphTop, false, {50, 5}, {14, 24, 44, 34}},
      {"left, glyph bottom: centred below", 100, taLeftJustify, blGlyphBottom, false, {50, 18}, {14, 5, 44, 15}},
      {"right, glyph left", 100, taRightJustify, blGlyphLeft, false, {55, 12}, {76, 15, 106, 25}},
      {"right, glyph right", 100, taRightJustify, blGlyphRight, false, {88, 12}, {57, 15, 87, 25}},
      {"right, glyph top", 100, taRightJustify, blGlyphTop, false, {50, 5}, {76, 24, 106, 34}},
      {"centre, glyph right", 100, taCenter, blGlyphRight, false, {66, 12}, {35, 15, 65, 25}},
      {"centre, glyph top, sort glyph shown", 100, taCenter, blGlyphTop, true, {36, 5}, {31, 24, 61, 34}},
      {"narrow: the glyph keeps its place, the caption is cut", 40, taLeftJustify, blGlyphLeft, false, {12, 12},
       {33, 15, 46, 25}},
      {"narrow, glyph right: kept inside the margin", 30, taLeftJustify, blGlyphRight, false, {18, 12},
       {14, 15, 17, 25}},
  };
  for (const TCase& C : Cases) {
    THeaderLayoutInput In;
    In.Cell = {10, 0, 10 + C.Width, 40};
    In.Margin = 4;
    In.Spacing = 3;
    In.Glyph = {16, 16};
    In.Caption = {30, 10};
    In.SortGlyph = C.Sort;
    In.Alignment = C.Alignment;
    In.Layout = C.Layout;
    const THeaderLayout L = ComputeHeaderLayout(In);
    EXPECT_EQ(L.GlyphPos.X, C.Glyph.X) << C.Name;
    EXPECT_EQ(L.GlyphPos.Y, C.Glyph.Y) << C.Name;
    EXPECT_EQ(L.CaptionRect, C.Caption) << C.Name;
  }
}

TEST(HeaderLayoutTest, RightToLeftIsTheMirrorImageOfLeftToRight) {
  // The painting hands a mirrored cell the opposite alignment and swaps a
  // glyph's side; glyph and caption must then stand at the mirror places
  // of their left-to-right ones, the 2-pixel nudge included.
  const TRect Cell{10, 0, 110, 24};
  auto Mirror = [&](int32_t Left, int32_t Right) {
    return std::pair<int32_t, int32_t>{Cell.Left + Cell.Right - Right, Cell.Left + Cell.Right - Left};
  };
  for (TAlignment Alignment : {taLeftJustify, taRightJustify})
    for (TVellumHeaderColumnLayout Layout : {blGlyphLeft, blGlyphRight})
      for (bool Keep : {false, true})
        for (int32_t Glyph : {0, 16})
          for (int32_t Caption : {0, 30, 120}) {
            THeaderLayoutInput In;
            In.Cell = Cell;
            In.Glyph = {Glyph, Glyph};
            In.Caption = {Caption, Caption ? 10 : 0};
            In.Alignment = Alignment;
            In.Layout = Layout;
            In.KeepGlyph = Keep;
            const THeaderLayout Ltr = ComputeHeaderLayout(In);
            In.RightToLeft = true;
            In.Alignment = Alignment == taLeftJustify ? taRightJustify : taLeftJustify;
            In.Layout = Layout == blGlyphLeft ? blGlyphRight : blGlyphLeft;
            const THeaderLayout Rtl = ComputeHeaderLayout(In);
            const std::string Name = "alignment " + std::to_string(Alignment) + " layout " + std::to_string(Layout) +
                                     " keep " + std::to_string(Keep) + " glyph " + std::to_string(Glyph) +
                                     " caption " + std::to_string(Caption);
            if (Glyph > 0) {
              const auto [L, R] = Mirror(Ltr.GlyphPos.X, Ltr.GlyphPos.X + Glyph);
              EXPECT_EQ(Rtl.GlyphPos.X, L) << Name;
              EXPECT_EQ(Rtl.GlyphPos.X + Glyph, R) << Name;
              EXPECT_EQ(Rtl.GlyphPos.Y, Ltr.GlyphPos.Y) << Name;
            }
            if (Caption > 0) {
              const auto [L, R] = Mirror(Ltr.CaptionRect.Left, Ltr.CaptionRect.Right);
              EXPECT_EQ(Rtl.CaptionRect.Left, L) << Name;
              EXPECT_EQ(Rtl.CaptionRect.Right, R) << Name;
            }
          }
}

constexpr TColor HeaderText = RGBToColor(10, 20, 30);
constexpr TColor HeaderBack = RGBToColor(240, 240, 240);

// A tree that records the glyphs the header hands it to draw, and draws
// the check boxes as the core does.
class TGlyphTree : public TTestTree {
 public:
  using TTestTree::TTestTree;
  struct TDraw {
    int32_t Index, X, Y, Width;
    bool Disabled;
  };
  std::vector<TDraw> Checks, Images;
  TSize ListSize{16, 16};
  void PaintCheckImage(TVellumCanvas& Canvas, const TVellumImageInfo& Info, bool Selected) override {
    Checks.push_back({Info.Index, Info.XPos, Info.YPos, CheckImageWidth(), false});
    TTestTree::PaintCheckImage(Canvas, Info, Selected);
  }
  void DrawListImage(TVellumCanvas&, TVellumImageList* List, int32_t Index, int32_t X, int32_t Y, int32_t Width,
                     bool Disabled, bool) override {
    EXPECT_EQ(List, Header().Images());
    Images.push_back({Index, X, Y, Width, Disabled});
  }
  TSize ListImageSize(TVellumImageList*) const override { return ListSize; }
};

// An image list is opaque to the core: any address stands for one.
TVellumImageList* SomeImageList() {
  static char List;
  return reinterpret_cast<TVellumImageList*>(&List);
}

struct THeaderFixture {
  TFakeVellumHost Host;
  TGlyphTree Tree{&Host};
  TVellumPixelCanvas Canvas{300, 40};
  explicit THeaderFixture(std::vector<int32_t> Widths) {
    Host.Tree = &Tree;
    Host.Client = {300, 100};
    TVellumHeader& H = Tree.Header();
    for (int32_t W : Widths) {
      TVellumTreeColumn& C = H.Columns().Add();
      C.SetWidth(W);
      C.SetText("Col");
    }
    H.Options.Include(hoVisible);
    H.SetHeight(24);
    H.SetBackground(HeaderBack);
    H.FontColor = HeaderText;
  }
  void Paint() { Tree.Header().PaintHeader(Canvas, {0, 0, 300, 24}); }
  uint32_t Px(int32_t X, int32_t Y) const { return Canvas.Pixel(X, Y); }
};

TEST(HeaderPaintTest, ButtonEdgesByStyle) {
  using namespace Meterix::Platform;
  struct TCase {
    TVellumHeaderStyle Style;
    TColor Left, Bottom;
    bool LastHasRightEdge;
  };
  // Thick buttons and plates have soft edges: the outer and inner rings
  // trade their top-left colours (the highlight outside on a thick
  // button, the 3-D light on a plate's single ring).
  const TCase Cases[] = {
      {hsFlatButtons, clBtnHighlight, clBtnShadow, false},
      {hsThickButtons, clBtnHighlight, cl3DDkShadow, false},
      {hsPlates, cl3DLight, clBtnShadow, true},
  };
  for (const TCase& C : Cases) {
    THeaderFixture F({100, 80});
    F.Tree.Header().SetStyle(C.Style);
    F.Paint();
    EXPECT_EQ(F.Px(0, 12), ColorToPixel(C.Left)) << int(C.Style);
    EXPECT_EQ(F.Px(50, 23), ColorToPixel(C.Bottom)) << int(C.Style);
    // The first column's right edge; the last column's only on plates.
    EXPECT_NE(F.Px(99, 12), ColorToPixel(clBtnFace)) << int(C.Style);
    EXPECT_EQ(F.Px(179, 12) != ColorToPixel(clBtnFace), C.LastHasRightEdge) << int(C.Style);
    // Right of the columns: the header's background.
    EXPECT_EQ(F.Px(250, 12), ColorToPixel(HeaderBack)) << int(C.Style);
  }
}

TEST(HeaderPaintTest, SortGlyphSitsBetween29And18PixelsFromTheRight) {
  for (TSortDirection Direction : {sdAscending, sdDescending}) {
    THeaderFixture F({120, 80});
    TVellumHeader& H = F.Tree.Header();
    H.Options.Include(hoShowSortGlyphs);
    H.SortColumn = 0;
    H.SortDirection = Direction;
    F.Paint();
    int32_t MinX = 1000, MaxX = -1;
    for (int32_t Y = 0; Y < 24; ++Y)
      for (int32_t X = 60; X < 120; ++X)
        if (F.Px(X, Y) == ColorToPixel(HeaderText)) {
          MinX = std::min(MinX, X);
          MaxX = std::max(MaxX, X);
        }
    EXPECT_EQ(MinX, 120 - 29) << int(Direction);
    EXPECT_EQ(MaxX, 120 - 19) << int(Direction);  // 18 pixels clear at the right
    // The caption keeps clear of the glyph's reserved area.
    ASSERT_FALSE(F.Canvas.TextDraws().empty());
    EXPECT_LE(F.Canvas.TextDraws()[0].Rect.Right, 120 - 4 - 29 - 3);
  }
  // Ascending points up: its widest row is the lowest.
  THeaderFixture Up({120, 80});
  Up.Tree.Header().Options.Include(hoShowSortGlyphs);
  Up.Tree.Header().SortColumn = 0;
  Up.Tree.Header().SortDirection = sdAscending;
  Up.Paint();
  const int32_t Y0 = (24 - 9) / 2;
  EXPECT_EQ(Up.Px(91, Y0 + 7), ColorToPixel(HeaderText));
  EXPECT_NE(Up.Px(91, Y0 + 2), ColorToPixel(HeaderText));
}

TEST(HeaderPaintTest, GroupBandSpansARunOfColumns) {
  THeaderFixture F({100, 80, 60});
  TVellumTreeColumns& Cols = F.Tree.Header().Columns();
  Cols[0].SetGroupText("Traffic");
  Cols[1].SetGroupText("Traffic");
  F.Paint();
  std::vector<TVellumTextDraw> Draws = F.Canvas.TextDraws();
  ASSERT_EQ(Draws.size(), 4u);  // the band and three captions
  EXPECT_EQ(Draws[0].Text, "Traffic");
  EXPECT_EQ(Draws[0].Rect, (TRect{2, 2, 178, 10}));
  EXPECT_TRUE(Draws[0].Flags & DT_CENTER);
  // Column captions use the lower half.
  for (size_t I = 1; I < Draws.size(); ++I) EXPECT_GE(Draws[I].Rect.Top, 12) << I;
  // Nothing above the third column but the background.
  EXPECT_EQ(F.Px(210, 5), ColorToPixel(HeaderBack));
}

// The hot caption takes the hot colour when it reads on the cell's face,
// else the readable shade of it; the default grey is such a case in a
// light and in a dark palette.
TEST(HeaderPaintTest, HotColumnCaptionColourReadsOnTheFace) {
  using namespace Meterix::Platform;
  static TColor Face;
  struct {
    TColor Face, Hot;
    bool Kept;
  } const Cases[] = {
      {RGBToColor(0xEF, 0xEF, 0xEF), RGBToColor(160, 0, 0), true},
      {RGBToColor(0xEF, 0xEF, 0xEF), RGBToColor(0xB8, 0xB8, 0xB8), false},
      {RGBToColor(0xEF, 0xEF, 0xEF), clGrayText, false},
      {RGBToColor(0x35, 0x35, 0x35), clGrayText, false},
      {RGBToColor(0x35, 0x35, 0x35), RGBToColor(0xE0, 0xE0, 0x60), true},
  };
  SetSystemColorResolver([](TColor C) {
    if (C == clBtnFace) return Face;
    if (C == clGrayText) return Face == RGBToColor(0xEF, 0xEF, 0xEF) ? RGBToColor(0xB8, 0xB8, 0xB8) : RGBToColor(0x6E, 0x6E, 0x6E);
    return RGBToColor(0, 0, 0);
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << C.Hot << " on " << C.Face);
    Face = C.Face;
    THeaderFixture F({100, 80});
    F.Tree.Colors().Set(ciHeaderHotColor, C.Hot);
    F.Tree.Header().Options.Include(hoHotTrack);
    F.Tree.Header().MouseMove({}, {50, 10});
    F.Paint();
    ASSERT_EQ(F.Canvas.TextDraws().size(), 2u);
    const TColor Drawn = F.Canvas.TextDraws()[0].Color;
    if (C.Kept) {
      EXPECT_EQ(Drawn, ResolveSystemColor(C.Hot));
    }
    EXPECT_GE(ContrastRatio(ColorToRGB(ResolveSystemColor(Drawn)), ColorToRGB(C.Face)), 4.5);
    EXPECT_EQ(F.Canvas.TextDraws()[1].Color, HeaderText);
  }
  SetSystemColorResolver(nullptr);
}

// Moves over the rows reach the header too: they must not make the
// column under the pointer hot, and leaving the header for the rows cools
// the caption that was hot.
TEST(HeaderPaintTest, OnlyThePointerOverTheHeaderMakesACaptionHot) {
  THeaderFixture F({100, 80});
  const TColor Hot = RGBToColor(160, 0, 0);
  F.Tree.Colors().Set(ciHeaderHotColor, Hot);
  TVellumHeader& H = F.Tree.Header();
  H.Options.Include(hoHotTrack);
  const int32_t Below = H.GetHeight() + 30;
  EXPECT_FALSE(H.MouseMove({}, {50, Below}));
  EXPECT_EQ(H.Columns().HoverIndex(), NoColumn) << "over a row of the first column";
  F.Paint();
  ASSERT_EQ(F.Canvas.TextDraws().size(), 2u);
  EXPECT_EQ(F.Canvas.TextDraws()[0].Color, HeaderText);
  EXPECT_TRUE(H.MouseMove({}, {50, 10}));
  EXPECT_EQ(H.Columns().HoverIndex(), 0);
  H.MouseMove({}, {150, Below});
  EXPECT_EQ(H.Columns().HoverIndex(), NoColumn) << "from the header down to a row of the second column";
  F.Canvas.ClearTextDraws();
  F.Paint();
  ASSERT_EQ(F.Canvas.TextDraws().size(), 2u);
  EXPECT_EQ(F.Canvas.TextDraws()[0].Color, HeaderText);
  EXPECT_EQ(F.Canvas.TextDraws()[1].Color, HeaderText);
}

// --- owner drawing --------------------------------------------------------------

TEST(HeaderOwnerDrawTest, OnHeaderDrawTakesWholeCellsOnlyWithOwnerDraw) {
  const TColor Owner = RGBToColor(0, 120, 0);
  for (bool OwnerDraw : {false, true}) {
    THeaderFixture F({100, 80});
    TVellumHeader& H = F.Tree.Header();
    H.Options.Include(hoHotTrack);
    if (OwnerDraw) H.Options.Include(hoOwnerDraw);
    H.MouseMove({}, {150, 10});  // the second column is hot
    struct TCall {
      TColumnIndex Column;
      TRect R;
      bool Hover, Pressed;
    };
    std::vector<TCall> Calls;
    F.Tree.OnHeaderDraw = [&](TBaseVellumTree*, TVellumCanvas* Canvas, TColumnIndex Column, const TRect& R, bool Hover,
                              bool Pressed, TVellumDropMarkMode) {
      Calls.push_back({Column, R, Hover, Pressed});
      Canvas->Brush = {Owner, bsSolidBrush};
      Canvas->FillRect(R);
    };
    F.Paint();
    if (!OwnerDraw) {
      EXPECT_TRUE(Calls.empty());
      EXPECT_EQ(F.Canvas.TextDraws().size(), 2u);
      EXPECT_NE(F.Px(50, 12), ColorToPixel(Owner));
      continue;
    }
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[0].Column, 0);
    EXPECT_EQ(Calls[0].R, (TRect{0, 0, 100, 24}));
    EXPECT_FALSE(Calls[0].Hover);
    EXPECT_EQ(Calls[1].Column, 1);
    EXPECT_EQ(Calls[1].R, (TRect{100, 0, 180, 24}));
    EXPECT_TRUE(Calls[1].Hover);
    // The owner's pixels and no caption of the header's own; the strip
    // right of the columns keeps the header's background.
    EXPECT_TRUE(F.Canvas.TextDraws().empty());
    EXPECT_EQ(F.Px(50, 12), ColorToPixel(Owner));
    EXPECT_EQ(F.Px(0, 0), ColorToPixel(Owner));
    EXPECT_EQ(F.Px(250, 12), ColorToPixel(HeaderBack));
  }
}

TEST(HeaderOwnerDrawTest, TheOwnerDrawsTheElementsItAskedFor) {
  // What the header draws by itself, for the rectangles it hands over.
  THeaderFixture Plain({100, 80});
  Plain.Tree.Header().Options.Include(hoShowSortGlyphs);
  Plain.Tree.Header().SortColumn = 1;
  Plain.Paint();
  ASSERT_EQ(Plain.Canvas.TextDraws().size(), 2u);
  const TRect SecondCaption = Plain.Canvas.TextDraws()[1].Rect;

  const TColor Strip = RGBToColor(90, 20, 160);
  THeaderFixture F({100, 80});
  TVellumHeader& H = F.Tree.Header();
  H.Options.Include(hoOwnerDraw);
  H.Options.Include(hoShowSortGlyphs);
  H.SortColumn = 1;
  F.Tree.OnHeaderDrawQueryElements = [](TBaseVellumTree*, THeaderPaintInfo& Info, THeaderPaintElements& Elements) {
    if (Info.Column == NoColumn) Elements = {hpeBackground};
    if (Info.Column == 1) Elements = {hpeBackground, hpeText, hpeSortGlyph, hpeOverlay};
  };
  struct TCall {
    TColumnIndex Column;
    THeaderPaintElements Elements;
    THeaderPaintInfo Info;
  };
  std::vector<TCall> Calls;
  F.Tree.OnAdvancedHeaderDraw = [&](TBaseVellumTree*, THeaderPaintInfo& Info, THeaderPaintElements Elements) {
    Calls.push_back({Info.Column, Elements, Info});
    if (Info.Column == NoColumn) {
      Info.TargetCanvas->Brush = {Strip, bsSolidBrush};
      Info.TargetCanvas->FillRect(Info.PaintRectangle);
    }
  };
  F.Paint();
  ASSERT_EQ(Calls.size(), 4u);
  EXPECT_EQ(Calls[0].Column, NoColumn);
  EXPECT_EQ(Calls[0].Elements, THeaderPaintElements{hpeBackground});
  EXPECT_EQ(Calls[0].Info.PaintRectangle, (TRect{0, 0, 300, 24}));
  // Column 0 asked for nothing; column 1: its background, then the
  // details it took, then the overlay.
  EXPECT_EQ(Calls[1].Column, 1);
  EXPECT_EQ(Calls[1].Elements, THeaderPaintElements{hpeBackground});
  EXPECT_EQ(Calls[2].Elements, (THeaderPaintElements{hpeText, hpeSortGlyph}));
  EXPECT_EQ(Calls[3].Elements, THeaderPaintElements{hpeOverlay});
  const THeaderPaintInfo& Info = Calls[2].Info;
  EXPECT_EQ(Info.PaintRectangle, (TRect{100, 0, 180, 24}));
  EXPECT_EQ(Info.TextRectangle, SecondCaption);
  EXPECT_TRUE(Info.ShowSortGlyph);
  EXPECT_EQ(Info.SortGlyphPos, (TPoint{180 - 29, (24 - 9) / 2}));
  EXPECT_FALSE(Info.ShowHeaderGlyph);
  // The header drew column 0's caption, not column 1's; the owner's strip
  // background shows right of the columns.
  ASSERT_EQ(F.Canvas.TextDraws().size(), 1u);
  EXPECT_EQ(F.Canvas.TextDraws()[0].Rect, Plain.Canvas.TextDraws()[0].Rect);
  EXPECT_EQ(F.Px(250, 12), ColorToPixel(Strip));
  // Nor the sort glyph: nothing of the header text colour in its place.
  for (int32_t Y = 0; Y < 24; ++Y)
    for (int32_t X = 180 - 29; X < 180 - 18; ++X) EXPECT_NE(F.Px(X, Y), ColorToPixel(HeaderText)) << X << "," << Y;
}

// --- glyphs ---------------------------------------------------------------------

TEST(HeaderGlyphTest, TheGlyphIsDrawnWhereItsPlaceIsRecorded) {
  // Columns 100 and 80 wide, header 24 high; the glyph goes to column 1
  // (x 100..180) unless said otherwise.  Left-aligned, glyph left: margin
  // 4, moved 2 left except on the main column without a check box.
  enum TWant { None, Check, Image };
  struct TCase {
    const char* Name;
    bool ShowImages, CheckBox;
    TCheckType Type;
    int32_t ImageIndex;
    bool List;
    TColumnIndex Column;
    TSize ListSize;
    int32_t ImagesWidth;
    TWant Want;
    TRect Place;
  };
  const TCase Cases[] = {
      {"check box", true, true, ctCheckBox, -1, false, 1, {16, 16}, 0, Check, {102, 4, 118, 20}},
      {"check box without hoShowImages", false, true, ctCheckBox, -1, false, 1, {16, 16}, 0, None, {}},
      {"check box of no type", true, true, ctNone, -1, false, 1, {16, 16}, 0, None, {}},
      {"check box before an image", true, true, ctTriStateCheckBox, 2, true, 1, {16, 16}, 0, Check,
       {102, 4, 118, 20}},
      {"image", true, false, ctCheckBox, 2, true, 1, {16, 16}, 0, Image, {102, 4, 118, 20}},
      {"image of the list's own size", true, false, ctCheckBox, 2, true, 1, {20, 12}, 0, Image, {102, 6, 122, 18}},
      {"image at ImagesWidth, in proportion", true, false, ctCheckBox, 2, true, 1, {20, 12}, 10, Image,
       {102, 9, 112, 15}},
      {"image without a list", true, false, ctCheckBox, 2, false, 1, {16, 16}, 0, None, {}},
      {"no image index", true, false, ctCheckBox, -1, true, 1, {16, 16}, 0, None, {}},
      {"image without hoShowImages", false, false, ctCheckBox, 2, true, 1, {16, 16}, 0, None, {}},
      {"main column's image stays at the margin", true, false, ctCheckBox, 2, true, 0, {16, 16}, 0, Image,
       {4, 4, 20, 20}},
      {"main column's check box moves", true, true, ctCheckBox, -1, false, 0, {16, 16}, 0, Check, {2, 4, 18, 20}},
  };
  for (const TCase& C : Cases) {
    THeaderFixture F({100, 80});
    TVellumHeader& H = F.Tree.Header();
    H.MainColumn = 0;
    H.Options.Set(hoShowImages, C.ShowImages);
    H.SetImagesWidth(C.ImagesWidth);
    if (C.List) H.SetImages(SomeImageList());
    F.Tree.ListSize = C.ListSize;
    TVellumTreeColumn& Column = H.Columns()[C.Column];
    Column.SetCheckBox(C.CheckBox);
    Column.SetCheckType(C.Type);
    Column.SetImageIndex(C.ImageIndex);
    // A place left from an earlier paint must not survive.
    Column.SetImageRect(true, {50, 0, 60, 10});
    F.Paint();
    EXPECT_EQ(Column.HasImage(), C.Want != None) << C.Name;
    ASSERT_EQ(F.Tree.Checks.size(), C.Want == Check ? 1u : 0u) << C.Name;
    ASSERT_EQ(F.Tree.Images.size(), C.Want == Image ? 1u : 0u) << C.Name;
    if (C.Want == None) continue;
    EXPECT_EQ(Column.ImageRect(), C.Place) << C.Name;
    const TGlyphTree::TDraw& D = C.Want == Check ? F.Tree.Checks[0] : F.Tree.Images[0];
    EXPECT_EQ(D.X, C.Place.Left) << C.Name;
    EXPECT_EQ(D.Y, C.Place.Top) << C.Name;
    EXPECT_EQ(D.Width, C.Place.Width()) << C.Name;
    if (C.Want == Image) {
      EXPECT_EQ(D.Index, 2) << C.Name;
      EXPECT_FALSE(D.Disabled) << C.Name;
    } else {
      // The core's own box: a frame in the window text colour one pixel
      // inside the place.
      EXPECT_EQ(F.Px(C.Place.Left + 1, C.Place.Top + 8), ColorToPixel(Meterix::Platform::clWindowText)) << C.Name;
    }
  }
}

TEST(HeaderGlyphTest, TheCheckBoxShowsThePictureANodeOfItsStateWouldGet) {
  // Picture numbers of the check images: radio 1-8, box 9-16, mixed
  // 17-20, each four normal, hot, pressed, disabled.
  enum TMouse { Away, Over, DownOnBox, DownBeside };
  struct TCase {
    const char* Name;
    TCheckType Type;
    TCheckState State;
    TMouse Mouse;
    bool ColumnDisabled, WindowDisabled;
    int32_t Picture;
  };
  const TCase Cases[] = {
      {"unchecked", ctCheckBox, csUncheckedNormal, Away, false, false, 9},
      {"checked", ctCheckBox, csCheckedNormal, Away, false, false, 13},
      {"mixed", ctTriStateCheckBox, csMixedNormal, Away, false, false, 17},
      {"radio, checked", ctRadioButton, csCheckedNormal, Away, false, false, 5},
      {"hot", ctCheckBox, csCheckedNormal, Over, false, false, 14},
      {"pressed on the box", ctCheckBox, csUncheckedNormal, DownOnBox, false, false, 11},
      {"pressed beside the box: hot, not pressed", ctCheckBox, csUncheckedNormal, DownBeside, false, false, 10},
      {"column disabled", ctCheckBox, csCheckedNormal, Away, true, false, 16},
      {"window disabled, hot", ctRadioButton, csUncheckedNormal, Over, false, true, 4},
  };
  for (const TCase& C : Cases) {
    THeaderFixture F({100, 80});
    TVellumHeader& H = F.Tree.Header();
    H.Options.Include(hoShowImages);
    TVellumTreeColumn& Column = H.Columns()[1];
    Column.SetCheckBox(true);
    Column.SetCheckType(C.Type);
    Column.SetCheckState(C.State);
    if (C.ColumnDisabled) {
      TVellumColumnOptions O = Column.Options();
      O.Exclude(coEnabled);
      Column.SetOptions(O);
    }
    F.Host.IsEnabled = !C.WindowDisabled;
    F.Paint();  // records the box's place (102..118)
    if (C.Mouse != Away) H.MouseMove({}, {110, 12});
    if (C.Mouse == DownOnBox) H.MouseDown(mbLeft, {}, {110, 12});
    if (C.Mouse == DownBeside) H.MouseDown(mbLeft, {}, {150, 12});
    F.Tree.Checks.clear();
    F.Paint();
    ASSERT_EQ(F.Tree.Checks.size(), 1u) << C.Name;
    EXPECT_EQ(F.Tree.Checks[0].Index, C.Picture) << C.Name;
  }
}

TEST(HeaderGlyphTest, APressOnTheCheckBoxLeavesTheButtonUnpressed) {
  // Flat buttons: a raised cell shows the highlight on its left edge, a
  // pressed one the shadow.
  using namespace Meterix::Platform;
  struct TCase {
    const char* Name;
    TPoint Press;
    TColor LeftEdge;
  };
  const TCase Cases[] = {
      {"on the box", {110, 12}, clBtnHighlight},
      {"on the box's last pixel", {117, 19}, clBtnHighlight},
      {"just right of the box", {118, 12}, clBtnShadow},
      {"on the caption", {150, 12}, clBtnShadow},
  };
  for (const TCase& C : Cases) {
    THeaderFixture F({100, 80});
    TVellumHeader& H = F.Tree.Header();
    H.Options.Include(hoShowImages);
    H.Columns()[1].SetCheckBox(true);
    F.Paint();
    ASSERT_EQ(F.Px(100, 12), ColorToPixel(clBtnHighlight)) << C.Name;
    H.MouseDown(mbLeft, {}, C.Press);
    ASSERT_EQ(H.Columns().DownIndex(), 1) << C.Name;
    F.Paint();
    EXPECT_EQ(F.Px(100, 12), ColorToPixel(C.LeftEdge)) << C.Name;
  }
}

TEST(HeaderGlyphTest, AClickOnThePaintedBoxStepsItsStateAndNeverSorts) {
  // The place the paint records is the one the click tests: each click on
  // the box gives the next state, and only a click beside it sorts.
  struct TCase {
    TCheckType Type;
    std::vector<TCheckState> States;  // after each click on the box
  };
  const TCase Cases[] = {
      {ctCheckBox, {csCheckedNormal, csUncheckedNormal, csCheckedNormal}},
      {ctTriStateCheckBox, {csCheckedNormal, csMixedNormal, csUncheckedNormal}},
      {ctRadioButton, {csCheckedNormal, csCheckedNormal}},
  };
  for (bool RightToLeft : {false, true})
    for (const TCase& C : Cases) {
      THeaderFixture F({100, 80});
      F.Host.Rtl = RightToLeft;
      TVellumHeader& H = F.Tree.Header();
      H.Options.Include(hoShowImages);
      H.Options.Include(hoHeaderClickAutoSort);
      TVellumTreeColumn& Column = H.Columns()[1];
      Column.SetCheckBox(true);
      Column.SetCheckType(C.Type);
      std::vector<TVellumHeaderHitInfo> Clicks;
      F.Tree.OnHeaderClick = [&](TBaseVellumTree*, const TVellumHeaderHitInfo& Hit) { Clicks.push_back(Hit); };
      F.Paint();
      // Column 1 spans 100..180, right to left 120..200 of the 300-pixel
      // client area: the box is 2..18 from its leading edge.
      const TRect Box = RightToLeft ? TRect{182, 4, 198, 20} : TRect{102, 4, 118, 20};
      ASSERT_EQ(Column.ImageRect(), Box) << RightToLeft;
      const TPoint OnBox{Box.Left + 8, 12}, Beside{RightToLeft ? 140 : 160, 12};
      for (TCheckState Expected : C.States) {
        H.MouseDown(mbLeft, {}, OnBox);
        H.MouseUp(mbLeft, {}, OnBox);
        EXPECT_EQ(Column.CheckState(), Expected) << int(C.Type) << " rtl " << RightToLeft;
        ASSERT_FALSE(Clicks.empty());
        EXPECT_TRUE(Clicks.back().HitPosition.Contains(hhiOnCheckbox));
        EXPECT_EQ(H.SortColumn, NoColumn) << int(C.Type);
        F.Paint();
      }
      const TCheckState Before = Column.CheckState();
      H.MouseDown(mbLeft, {}, Beside);
      H.MouseUp(mbLeft, {}, Beside);
      EXPECT_EQ(Column.CheckState(), Before);
      EXPECT_FALSE(Clicks.back().HitPosition.Contains(hhiOnCheckbox));
      EXPECT_EQ(H.SortColumn, 1);
    }
}

TEST(HeaderGlyphTest, TheWindowsPaintPlacesTheHeaderGlyph) {
  // Through the tree's window paint, as the widget calls it: no glyph
  // painted, no place to click.
  THeaderFixture F({100, 80});
  TVellumHeader& H = F.Tree.Header();
  H.Options.Include(hoShowImages);
  H.Columns()[0].SetCheckBox(true);
  H.Columns()[1].SetImageIndex(0);
  H.SetImages(SomeImageList());
  EXPECT_FALSE(H.Columns()[0].HasImage());
  F.Tree.PaintWindow(F.Canvas, {0, 0, 300, 40});
  EXPECT_TRUE(H.Columns()[0].HasImage());
  EXPECT_TRUE(H.Columns()[1].HasImage());
  EXPECT_EQ(F.Tree.Checks.size(), 1u);
  EXPECT_EQ(F.Tree.Images.size(), 1u);
  // The list going away takes the image with it.
  F.Tree.ComponentFreed(SomeImageList());
  EXPECT_EQ(H.Images(), nullptr);
  F.Tree.PaintWindow(F.Canvas, {0, 0, 300, 40});
  EXPECT_FALSE(H.Columns()[1].HasImage());
}

}  // namespace
}  // namespace Vellum
