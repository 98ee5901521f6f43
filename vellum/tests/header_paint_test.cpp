// The header's caption layout as a table of cells, and the painted strip:
// button edges by style, the last column without a right edge, the group
// band over a run of columns, the sort glyph's place.
#include <gtest/gtest.h>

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

constexpr TColor HeaderText = RGBToColor(10, 20, 30);
constexpr TColor HeaderBack = RGBToColor(240, 240, 240);

struct THeaderFixture {
  TFakeVellumHost Host;
  TTestTree Tree{&Host};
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

TEST(HeaderPaintTest, HotColumnCaptionColour) {
  THeaderFixture F({100, 80});
  const TColor Hot = RGBToColor(200, 0, 0);
  F.Tree.Colors().Set(ciHeaderHotColor, Hot);
  F.Tree.Header().Options.Include(hoHotTrack);
  F.Tree.Header().MouseMove({}, {50, 10});
  F.Paint();
  ASSERT_EQ(F.Canvas.TextDraws().size(), 2u);
  EXPECT_EQ(F.Canvas.TextDraws()[0].Color, Hot);
  EXPECT_EQ(F.Canvas.TextDraws()[1].Color, HeaderText);
}

}  // namespace
}  // namespace Vellum
