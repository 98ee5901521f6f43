// Which artwork the tree asks for: the renderer's choice of picture kind,
// stored size and place by style, state, theme and device pixels; the
// dark-theme test; and that painting a tree, a header and its drag state
// reaches the renderer with the sizes of the current canvas.  The canvas
// here records the pictures asked for (the core cannot decode them); the
// widget's tests check the pixels.
#include <gtest/gtest.h>

#include <memory>

#include "fake_vellum_host.h"
#include "test_tree.h"
#include "vellum/core/vellum_pixel_canvas.h"
#include "vellum/core/vellum_tree_renderer.h"

namespace Vellum {
namespace {

using Meterix::Platform::clWindow;
using Meterix::Platform::RGBToColor;
using Meterix::Platform::SetSystemColorResolver;
using Testing::TFakeVellumHost;
using Testing::TTestTree;

// One picture request as the canvas received it. Size is the stored picture's side, chosen for the
// device pixels, while R stays in canvas units: at scale 2 a 13-unit button asks for size 25 in a
// 13-unit square.
struct TGlyphCall {
  TIconType Kind;
  TThemeMode Theme;
  int32_t Size;
  TRect R;
  TVellumGlyphPlacement Placement;
  bool Mirror;
};

// A pixel canvas at a chosen device pixel ratio that records glyph
// requests, its row buffers into the same list.
class TGlyphCanvas : public TVellumPixelCanvas {
 public:
  // Without a list the canvas starts its own; a row buffer is given its parent's, so requests made
  // on the buffer outlive it and keep their order among the others.
  TGlyphCanvas(int32_t Width, int32_t Height, double Scale, std::shared_ptr<std::vector<TGlyphCall>> Calls = nullptr)
      : TVellumPixelCanvas(Width, Height), FScale(Scale),
        FCalls(Calls ? std::move(Calls) : std::make_shared<std::vector<TGlyphCall>>()) {}
  double PixelScale() const override { return FScale; }
  // What DrawGlyph returns. False plays a canvas that has no artwork, which makes the tree draw
  // its own button; the request is recorded either way.
  bool Answer = true;
  bool DrawGlyph(TIconType Kind, TThemeMode Theme, int32_t Size, const TRect& R, TVellumGlyphPlacement Placement,
                 bool Mirror) override {
    FCalls->push_back({Kind, Theme, Size, R, Placement, Mirror});
    return Answer;
  }
  std::unique_ptr<TVellumCanvas> CreateBuffer(int32_t Width, int32_t Height) override {
    auto Buffer = std::make_unique<TGlyphCanvas>(Width, Height, FScale, FCalls);
    // Not a constructor argument, so it has to be copied: a new buffer would otherwise answer true
    // and the fallback would not be drawn in the rows.
    Buffer->Answer = Answer;
    return Buffer;
  }
  const std::vector<TGlyphCall>& Calls() const { return *FCalls; }

 private:
  double FScale;
  std::shared_ptr<std::vector<TGlyphCall>> FCalls;
};

TEST(GlyphRendererTest, ButtonsByStyleStateAndDevicePixels) {
  struct TCase {
    TVellumButtonStyle Style;
    bool Expanded, Hot;
    double Scale;
    int32_t Width;
    TIconType Kind;
    int32_t Size;
  };
  // Width times scale is rounded, then matched to a stored size. For example 13 × 2.0 = 26 gives
  // 25, and 19 × 1.5 = 28.5 rounds to the even 28 and gives 27.
  const TCase Cases[] = {
      {bsRectangle, false, false, 1.0, 13, itWindowsPlusNormal, 13},
      {bsRectangle, true, false, 1.0, 13, itWindowsMinusNormal, 13},
      {bsRectangle, false, true, 1.0, 13, itWindowsPlusHot, 13},
      {bsRectangle, true, true, 1.0, 13, itWindowsMinusHot, 13},
      {bsTriangle, false, false, 1.0, 13, itTriangleCollapsedNormal, 13},
      {bsTriangle, true, false, 1.0, 13, itTriangleExpandedNormal, 13},
      {bsTriangle, false, true, 1.0, 13, itTriangleCollapsedHot, 13},
      {bsTriangle, true, true, 1.0, 13, itTriangleExpandedHot, 13},
      // 19.5 rounds to 20 (halves to even), stored at 19.
      {bsRectangle, false, false, 1.5, 13, itWindowsPlusNormal, 19},
      {bsRectangle, false, false, 2.0, 13, itWindowsPlusNormal, 25},
      // 12.5 rounds to 12: the 11-pixel picture.
      {bsRectangle, false, false, 1.25, 10, itWindowsPlusNormal, 11},
      {bsTriangle, true, false, 1.5, 19, itTriangleExpandedNormal, 27},
      // Beyond the stored sizes: the nearest end.
      {bsRectangle, false, false, 1.0, 5, itWindowsPlusNormal, 9},
      {bsRectangle, false, false, 3.0, 25, itWindowsPlusNormal, 49},
  };
  for (const TCase& C : Cases) {
    TTreeRenderer Renderer;
    Renderer.SetButtonStyle(C.Style);
    Renderer.SetScale(C.Scale);
    Renderer.SetTheme(tmDark);
    TGlyphCanvas Canvas(100, 100, C.Scale);
    const TRect R{3, 4, 3 + C.Width, 4 + C.Width};
    EXPECT_TRUE(Renderer.DrawButton(Canvas, R, C.Expanded, C.Hot));
    // Fatal on a mismatch, because the next line indexes the list.
    ASSERT_EQ(Canvas.Calls().size(), 1u);
    const TGlyphCall& Call = Canvas.Calls()[0];
    EXPECT_EQ(Call.Kind, C.Kind) << C.Scale << " " << C.Width;
    EXPECT_EQ(Call.Size, C.Size) << C.Scale << " " << C.Width;
    EXPECT_EQ(Call.Theme, tmDark);
    // The rectangle arrives unscaled; only the picture size follows the device pixels.
    EXPECT_EQ(Call.R, R);
    EXPECT_EQ(Call.Placement, gpStretch);
  }
}

TEST(GlyphRendererTest, SortGlyphsAndDropMarksBySizeClass) {
  struct TCase {
    double Scale;
    int32_t Sort, Drop;
  };
  // Sort: 11 × scale; drop marks: 24 × scale, each by size class.
  const TCase Cases[] = {{1.0, 16, 24}, {1.5, 16, 32}, {2.0, 24, 48}, {3.0, 32, 48}, {4.0, 48, 48},
                         {1.25, 16, 32}};
  for (const TCase& C : Cases) {
    for (TThemeMode Theme : {tmLight, tmDark}) {
      TTreeRenderer Renderer;
      Renderer.SetScale(C.Scale);
      Renderer.SetTheme(Theme);
      TGlyphCanvas Canvas(100, 100, C.Scale);
      // The order of these four calls fixes the indexes used below: 0 and 1 are the sort glyphs, 2
      // and 3 the drop marks.
      Renderer.DrawSortGlyph(Canvas, {50, 5, 61, 14}, false);
      Renderer.DrawSortGlyph(Canvas, {50, 5, 61, 14}, true);
      Renderer.DrawDropMark(Canvas, {4, 0, 28, 24}, true);
      Renderer.DrawDropMark(Canvas, {72, 0, 96, 24}, false);
      ASSERT_EQ(Canvas.Calls().size(), 4u);
      const std::vector<TGlyphCall>& K = Canvas.Calls();
      EXPECT_EQ(K[0].Kind, itSortAscending);
      EXPECT_EQ(K[1].Kind, itSortDescending);
      for (int I : {0, 1}) {
        EXPECT_EQ(K[I].Size, C.Sort) << C.Scale;
        EXPECT_EQ(K[I].Theme, Theme);
        // A sort glyph is centred in its place and not stretched, since a 16-pixel picture does
        // not match the 11 × 9 rectangle.
        EXPECT_EQ(K[I].Placement, gpCentre);
        EXPECT_EQ(K[I].R, (TRect{50, 5, 61, 14}));
      }
      EXPECT_EQ(K[2].Kind, itDropMarkLeft);
      EXPECT_EQ(K[3].Kind, itDropMarkRight);
      for (int I : {2, 3}) {
        EXPECT_EQ(K[I].Size, C.Drop) << C.Scale;
        EXPECT_EQ(K[I].Theme, tmLight) << "drop marks are light in both themes";
      }
      // Two pixels inside the side the mark points from.
      EXPECT_EQ(K[2].Placement, gpLeft);
      // The left mark's place starts at 4, so it is moved to 6; the right mark's place ends at 96
      // and is cut to 94.
      EXPECT_EQ(K[2].R.Left, 6);
      EXPECT_EQ(K[3].Placement, gpRight);
      EXPECT_EQ(K[3].R.Right, 94);
    }
  }
}

TEST(GlyphRendererTest, NodeDropMarkIsAFilledBandWithoutOutline) {
  constexpr TColor Mark = RGBToColor(200, 0, 100), Pen = RGBToColor(1, 2, 3);
  for (bool Above : {true, false}) {
    TVellumPixelCanvas Canvas(60, 20);
    // Pen and brush get values that differ from the mark: an outline would show in the pen's
    // colour, and a clear brush fills nothing, so the mark must bring its own brush and then
    // restore this one.
    Canvas.Pen = {Pen, psSolid, 1};
    Canvas.Brush = {RGBToColor(9, 9, 9), bsClearBrush};
    TTreeRenderer::DrawNodeDropMark(Canvas, {0, 0, 60, 20}, Above, Mark);
    // The band's straight edge spans L+2 .. R-2 along the row's edge (filled
    // by pixel centres, so below it ends one row above the bottom line).
    const int32_t Y = Above ? 0 : 18;
    // With a row from 0 to 60 the band runs from 2 up to, but not including, 58. Hence 2 and 57
    // are its outermost pixels and 1 is still untouched.
    EXPECT_EQ(Canvas.PixelColor(2, Y), Mark) << Above;
    EXPECT_EQ(Canvas.PixelColor(57, Y), Mark) << Above;
    EXPECT_EQ(Canvas.Pixel(1, Y), 0u) << Above;
    EXPECT_EQ(Canvas.Pixel(30, Above ? 3 : 15), 0u) << "the band is two pixels high in the middle";
    EXPECT_EQ(Canvas.Pixel(30, Above ? 10 : 9), 0u) << "the middle of the row stays clear";
    // Pen and brush come back as they were.
    EXPECT_EQ(Canvas.Pen.Color, Pen);
    EXPECT_EQ(Canvas.Pen.Style, psSolid);
    EXPECT_EQ(Canvas.Brush.Style, bsClearBrush);
  }
}

// The resolver is a plain function and captures nothing, so a test passes it the window colour
// through this global and must set it before anything asks for the colour.
TColor GWindowColor = 0;
// Replaces only clWindow; other colours pass through unchanged.
TColor ResolveWindow(TColor C) { return C == clWindow ? GWindowColor : C; }

TEST(GlyphRendererTest, DarkWhenTheWindowColourIsDark) {
  struct TCase {
    TColor Window;
    bool Dark;
  };
  // The weighted sum is taken of each channel over 255 and compared with a limit between 0.498 and
  // 0.502. The last case gives about 0.61, nearly all of it from green, so it is light.
  const TCase Cases[] = {
      {RGBToColor(32, 32, 32), true},
      {RGBToColor(255, 255, 255), false},
      {RGBToColor(0, 0, 0), true},
      {RGBToColor(128, 128, 128), false},  // 0.502
      {RGBToColor(127, 127, 127), true},   // 0.498
      {RGBToColor(255, 0, 0), true},       // red weighs 0.2126
      {RGBToColor(0, 255, 0), false},      // green 0.7152
      {RGBToColor(0, 0, 255), true},
      {RGBToColor(255, 0, 255), true},     // 0.2848
      {RGBToColor(40, 200, 40), false},
  };
  for (const TCase& C : Cases) {
    GWindowColor = C.Window;
    SetSystemColorResolver(&ResolveWindow);
    EXPECT_EQ(IsDarkColor(C.Window), C.Dark) << std::hex << C.Window;
    // IsDarkColor is handed the colour itself, while IsDarkTheme has to find it through the
    // resolver; both must agree.
    EXPECT_EQ(IsDarkTheme(), C.Dark) << std::hex << C.Window;
  }
  // The resolver is shared by the whole process, so it is taken out again before other tests run.
  SetSystemColorResolver(nullptr);
}

// --- the tree and its header reach the renderer --------------------------------------

struct TTreeFixture {
  TFakeVellumHost Host;
  TTestTree Tree{&Host};
  explicit TTreeFixture(uint32_t Rows = 2) {
    Host.Tree = &Tree;
    Host.Client = {200, 100};
    Tree.SetDefaultNodeHeight(20);
    Tree.SetRootNodeCount(Rows);
    // Marks the first row as having children without creating one, so a paint shows a single
    // expand button and no further rows.
    Tree.SetHasChildren(Tree.GetFirst(), true);
  }
  // Paints on a fresh canvas, so the result holds the requests of this paint only. The list is
  // copied because the canvas dies on return.
  std::vector<TGlyphCall> Paint(double Scale, bool Answer = true) {
    TGlyphCanvas Canvas(200, 100, Scale);
    Canvas.Answer = Answer;
    Tree.PaintWindow(Canvas, {0, 0, 200, 100});
    Last = Canvas.Calls();
    // Samples the middle of the button's top edge on the window canvas, not in the row buffer. No
    // header is shown by default here and the first row starts at the top, so the row's
    // coordinates serve as they are.
    LastCanvasPixel = Canvas.Pixel(Tree.ExpandButtonLeft(1) + Tree.ButtonSize() / 2,
                                   Tree.ExpandButtonTop(Tree.GetGlyphAnchor(Tree.GetFirst(), 0, 0)));
    return Last;
  }
  std::vector<TGlyphCall> Last;
  uint32_t LastCanvasPixel = 0;
};

TEST(GlyphRendererTest, ThePaintSetsScaleAndThemeAndDrawsButtonsFromArtwork) {
  struct TCase {
    double Scale;
    TColor Window;
    int32_t Size;
    TThemeMode Theme;
  };
  // The 13-unit button gives 19 at 1.5 and 25 at 2.0. At 0.5 a scale taken as it is would come to
  // 6.5 and ask for the smallest picture, 9; kept at 1 it asks for 13.
  const TCase Cases[] = {
      {1.0, RGBToColor(255, 255, 255), 13, tmLight},
      {1.5, RGBToColor(255, 255, 255), 19, tmLight},
      {2.0, RGBToColor(32, 32, 32), 25, tmDark},
      // Below 1 the renderer stays at 1.
      {0.5, RGBToColor(20, 20, 20), 13, tmDark},
  };
  for (const TCase& C : Cases) {
    GWindowColor = C.Window;
    SetSystemColorResolver(&ResolveWindow);
    TTreeFixture F;
    const std::vector<TGlyphCall> Calls = F.Paint(C.Scale);
    // Taken out right after the paint, because the assertion below can leave the test early.
    SetSystemColorResolver(nullptr);
    ASSERT_EQ(Calls.size(), 1u) << "one button: the first row has children";
    EXPECT_EQ(Calls[0].Kind, itWindowsPlusNormal);
    EXPECT_EQ(Calls[0].Size, C.Size) << C.Scale;
    EXPECT_EQ(Calls[0].Theme, C.Theme) << C.Scale;
    EXPECT_EQ(F.Tree.Renderer().Scale(), std::max(1.0, C.Scale));
    // The button's square, in the row buffer.
    const int32_t Top = F.Tree.ExpandButtonTop(F.Tree.GetGlyphAnchor(F.Tree.GetFirst(), 0, 0));
    const int32_t Left = F.Tree.ExpandButtonLeft(1);
    // The square is 13 units at every scale, which shows that the layout does not depend on the
    // device pixels.
    EXPECT_EQ(Calls[0].R, (TRect{Left, Top, Left + 13, Top + 13}));
  }
}

TEST(GlyphRendererTest, RightToLeftRowsAskForTheMirroredButton) {
  for (bool Rtl : {false, true}) {
    TTreeFixture F;
    F.Host.Rtl = Rtl;
    F.Tree.SetButtonStyle(bsTriangle);
    const std::vector<TGlyphCall> Calls = F.Paint(2.0);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Mirror, Rtl);
    // Mirrored across the 200-unit client width: the button's distance from the left becomes its
    // distance from the right, and its own 13 units come off to get the left edge.
    const int32_t Left = Rtl ? 200 - F.Tree.ExpandButtonLeft(1) - 13 : F.Tree.ExpandButtonLeft(1);
    EXPECT_EQ(Calls[0].R.Left, Left) << Rtl;
    EXPECT_EQ(Calls[0].Kind, itTriangleCollapsedNormal) << "the picture is mirrored, not another kind";
  }
}

TEST(GlyphRendererTest, ButtonKindFollowsStyleExpansionAndHotTracking) {
  struct TCase {
    TVellumButtonStyle Style;
    bool Expanded, HotTrack, Hot, OnButton;
    TIconType Kind;
  };
  // A hot picture needs hot tracking, a hot row and the mouse on the button, all three. OnButton
  // has no effect while Hot is false, as no mouse move is made then.
  const TCase Cases[] = {
      {bsRectangle, false, true, true, true, itWindowsPlusHot},
      {bsRectangle, true, true, true, true, itWindowsMinusHot},
      {bsTriangle, true, true, true, true, itTriangleExpandedHot},
      {bsTriangle, false, false, true, true, itTriangleCollapsedNormal},  // no hot tracking
      {bsRectangle, false, true, true, false, itWindowsPlusNormal},       // hot row, mouse off the button
      {bsRectangle, false, true, false, false, itWindowsPlusNormal},
  };
  for (const TCase& C : Cases) {
    TTreeFixture F;
    F.Tree.SetButtonStyle(C.Style);
    TVellumPaintOptions P = F.Tree.TreeOptions().PaintOptions();
    P.Set(toHotTrack, C.HotTrack);
    F.Tree.TreeOptions().SetPaintOptions(P);
    PVellumNode First = F.Tree.GetFirst();
    if (C.Expanded) {
      // A real child is added before expanding. It has no children of its own, so the first
      // request is still the first row's button.
      F.Tree.AddChild(First);
      F.Tree.SetExpanded(First, true);
    }
    if (C.Hot) {
      // A row is hot anywhere under the mouse with full-row selection,
      // the button included; the mouse over the button or the row's text.
      TVellumSelectionOptions S = F.Tree.TreeOptions().SelectionOptions();
      S.Include(toFullRowSelect);
      F.Tree.TreeOptions().SetSelectionOptions(S);
      const int32_t Y = F.Tree.GetGlyphAnchor(First, 0, 0);
      // Six units into the 13-unit button is its middle; 150 is on the same row but well clear of
      // the button.
      const int32_t X = C.OnButton ? F.Tree.ExpandButtonLeft(1) + 6 : 150;
      F.Tree.MouseMove({}, {X, Y});
      // Holds for the case without hot tracking too: the row is still known as hot, and only the
      // picture stays normal.
      ASSERT_EQ(F.Tree.HotNode(), First);
    }
    const std::vector<TGlyphCall> Calls = F.Paint(1.0);
    ASSERT_FALSE(Calls.empty());
    EXPECT_EQ(Calls[0].Kind, C.Kind) << int(C.Style) << C.Expanded << C.HotTrack << C.Hot << C.OnButton;
  }
}

TEST(GlyphRendererTest, ACanvasWithoutArtworkGetsTheFramedSquare) {
  TTreeFixture F;
  F.Tree.Colors().Set(ciTreeLineColor, RGBToColor(1, 200, 3));
  F.Paint(1.0, false);
  // The frame's top edge, in the tree-line colour.
  EXPECT_EQ(F.LastCanvasPixel & 0xFFFFFF, ColorToPixel(RGBToColor(1, 200, 3)) & 0xFFFFFF);
  // The recording canvas draws nothing for a glyph but says that it did, so no frame is drawn and
  // the pixel keeps another colour.
  F.Paint(1.0, true);
  EXPECT_NE(F.LastCanvasPixel & 0xFFFFFF, ColorToPixel(RGBToColor(1, 200, 3)) & 0xFFFFFF)
      << "with artwork the canvas draws the picture instead";
}

TEST(GlyphRendererTest, HeaderSortGlyphAndColumnDropMarks) {
  // Sort glyph: an 11 × 9 place 29 to 18 pixels from the cell's right edge.
  for (double Scale : {1.0, 2.0}) {
    // A new tree for each scale, because the end of the loop switches off an option of column 2.
    TTreeFixture F;
    F.Host.Client = {300, 100};
    TVellumHeader& H = F.Tree.Header();
    // The columns span 0 to 60, 60 to 120 and 120 to 180, which fits the 200-unit canvas that
    // Paint uses.
    for (int I = 0; I < 3; ++I) H.Columns().Add().SetWidth(60);
    H.Options.Include(hoVisible);
    H.Options.Include(hoShowSortGlyphs);
    H.SetHeight(24);
    H.SortColumn = 1;
    H.SortDirection = sdDescending;
    std::vector<TGlyphCall> Calls = F.Paint(Scale);
    // Captures Calls by reference, so after each new paint it searches the latest list.
    auto Find = [&](TIconType Kind) {
      std::vector<TGlyphCall> Out;
      for (const TGlyphCall& C : Calls)
        if (C.Kind == Kind) Out.push_back(C);
      return Out;
    };
    const auto Sort = Find(itSortDescending);
    ASSERT_EQ(Sort.size(), 1u);
    // Column 1 ends at 120, which gives 91 to 102 across; in the 24-unit header the glyph runs
    // from 7 to 16.
    EXPECT_EQ(Sort[0].R, (TRect{120 - 29, (24 - 9) / 2, 120 - 18, (24 - 9) / 2 + 9}));
    EXPECT_EQ(Sort[0].Size, Scale == 1.0 ? 16 : 24);
    EXPECT_TRUE(Find(itDropMarkLeft).empty() && Find(itDropMarkRight).empty()) << "no drag, no mark";

    // Column 0 dragged over column 2: a left mark on its left half, a
    // right mark on its right half.
    struct TDrop {
      int32_t X;
      TIconType Kind;
      TRect R;
    };
    // Column 2 has its middle at 150, so 125 and 170 fall on different halves. The 24-unit place
    // begins 4 units in from the column's edge and loses 2 units on either side: 126 to 146 on the
    // left, 154 to 174 on the right.
    const TDrop Drops[] = {{125, itDropMarkLeft, {120 + 4 + 2, 0, 120 + 28 - 2, 24}},
                           {170, itDropMarkRight, {180 - 28 + 2, 0, 180 - 4 - 2, 24}}};
    for (const TDrop& D : Drops) {
      H.MouseDown(mbLeft, {}, {30, 10});
      H.MouseMove({}, {D.X, 10});
      // The marks are looked for only once the header is really dragging; a press without a drag
      // would show none.
      ASSERT_TRUE(H.States().Contains(hsDragging));
      Calls = F.Paint(Scale);
      const auto Marks = Find(D.Kind);
      ASSERT_EQ(Marks.size(), 1u) << D.X;
      EXPECT_EQ(Marks[0].R, D.R) << D.X;
      EXPECT_EQ(Marks[0].Size, Scale == 1.0 ? 24 : 48);
      // The release at 200 lies below the 24-unit header, so the column order stays and the next
      // round can press on column 0 again.
      H.MouseUp(mbLeft, {}, {30, 200});  // out of the header: no move
    }
    // A column without coShowDropMark gets none.
    TVellumColumnOptions O = H.Columns()[2].Options();
    O.Exclude(coShowDropMark);
    H.Columns()[2].SetOptions(O);
    H.MouseDown(mbLeft, {}, {30, 10});
    // The same move gave a left mark above, so its absence now comes from the option.
    H.MouseMove({}, {125, 10});
    Calls = F.Paint(Scale);
    EXPECT_TRUE(Find(itDropMarkLeft).empty());
    // Ends the drag before the tree is destroyed.
    H.MouseUp(mbLeft, {}, {30, 200});
  }
}

}  // namespace
}  // namespace Vellum
