// The Qt-free canvas the paint tests read: shapes, clipping, edges, focus
// frames and copies, checked pixel by pixel.
#include <gtest/gtest.h>

#include "vellum/core/vellum_pixel_canvas.h"

namespace Vellum {
namespace {

using Meterix::Platform::RGBToColor;

// Draws one kind of shape at a time on a small canvas and checks single pixels inside it, on its
// border and just outside. Pen, brush, clip and brush origin are state kept by the canvas, so a
// test sets them before the drawing call that uses them, and each table case starts on a new
// canvas. Most tests begin with a black surface, so black there means that nothing was drawn.
constexpr TColor Red = RGBToColor(255, 0, 0);
constexpr TColor Blue = RGBToColor(0, 0, 255);
constexpr TColor Black = RGBToColor(0, 0, 0);

// Fills the whole surface so that the background is known. The canvas comes back with the black
// brush still set, so a caller must choose its own colour before filling.
TVellumPixelCanvas Blank(int32_t W, int32_t H) {
  TVellumPixelCanvas C(W, H);
  C.Brush = {Black, bsSolidBrush};
  C.FillRect({0, 0, W, H});
  return C;
}

TEST(PixelCanvasTest, RectanglesAreHalfOpenAndClipped) {
  struct TCase {
    TRect R, Clip;
    TPoint In, Out;
  };
  // In is a pixel just inside the visible part and Out one just outside. The rectangle from 2 to 5
  // covers 2 to 4; a clip ending at 3 leaves only column 2 of it. The one starting at -5 keeps 0
  // to 2.
  const TCase Cases[] = {
      {{2, 2, 5, 5}, {0, 0, 10, 10}, {4, 4}, {5, 5}},
      {{2, 2, 5, 5}, {0, 0, 3, 10}, {2, 4}, {3, 4}},
      {{-5, -5, 3, 3}, {0, 0, 10, 10}, {0, 0}, {3, 0}},
  };
  for (const TCase& C : Cases) {
    TVellumPixelCanvas Canvas = Blank(10, 10);
    Canvas.ClipTo(C.Clip);
    Canvas.Brush.Color = Red;
    Canvas.FillRect(C.R);
    EXPECT_EQ(Canvas.PixelColor(C.In.X, C.In.Y), Red);
    EXPECT_EQ(Canvas.PixelColor(C.Out.X, C.Out.Y), Black);
  }
}

TEST(PixelCanvasTest, RoundRectCornersFollowTheRadius) {
  struct TCase {
    int32_t Radius;
    TColor Corner, Edge, Inside;
  };
  // A radius of 1 still paints the corner pixel, while 6 leaves it to the background. The edge at
  // x = 10 is beyond the curve in each case.
  const TCase Cases[] = {{0, Blue, Blue, Red}, {6, Black, Blue, Red}, {1, Blue, Blue, Red}};
  for (const TCase& C : Cases) {
    TVellumPixelCanvas Canvas = Blank(20, 20);
    Canvas.Pen = {Blue, psSolid, 1};
    Canvas.Brush = {Red, bsSolidBrush};
    Canvas.RoundRect({0, 0, 20, 20}, C.Radius, C.Radius);
    EXPECT_EQ(Canvas.PixelColor(0, 0), C.Corner) << C.Radius;
    EXPECT_EQ(Canvas.PixelColor(10, 0), C.Edge) << C.Radius;
    EXPECT_EQ(Canvas.PixelColor(10, 10), C.Inside) << C.Radius;
    // Right and bottom are exclusive, so 19 is the last pixel of the shape.
    EXPECT_EQ(Canvas.PixelColor(19, 19), C.Corner) << C.Radius;
  }
}

TEST(PixelCanvasTest, DottedLinesFollowTheBrushOrigin) {
  // Two canvases whose origins differ by their offset continue each
  // other's dots.
  for (int32_t Offset : {0, 1, 2, 5}) {
    TVellumPixelCanvas Whole = Blank(1, 20), Part = Blank(1, 20 - Offset);
    Whole.DottedVertLine(0, 0, 19, Red);
    // The dots repeat every two pixels, so only the parity of the offset matters. For 5 the origin
    // is 1, and Part's y = 0 must match Whole's y = 5.
    Part.SetBrushOrigin(0, Offset & 1);
    Part.DottedVertLine(0, 0, 19 - Offset, Red);
    for (int32_t Y = Offset; Y < 20; ++Y) EXPECT_EQ(Whole.PixelColor(0, Y), Part.PixelColor(0, Y - Offset)) << Offset;
  }
}

TEST(PixelCanvasTest, FocusRectDrawnTwiceLeavesNothing) {
  TVellumPixelCanvas Canvas = Blank(10, 10);
  Canvas.DrawFocusRect({1, 1, 9, 9});
  EXPECT_EQ(Canvas.PixelColor(1, 1), RGBToColor(255, 255, 255));
  EXPECT_EQ(Canvas.PixelColor(2, 1), Black);  // dotted
  EXPECT_EQ(Canvas.PixelColor(4, 4), Black);  // a frame, not a fill
  // Drawing inverts pixels, so a second identical call restores them. The loop covers the whole
  // canvas to catch stray pixels outside the frame too.
  Canvas.DrawFocusRect({1, 1, 9, 9});
  for (int32_t Y = 0; Y < 10; ++Y)
    for (int32_t X = 0; X < 10; ++X) ASSERT_EQ(Canvas.PixelColor(X, Y), Black) << X << "," << Y;
}

TEST(PixelCanvasTest, EdgesDrawTheirSidesAndAdjust) {
  using Meterix::Platform::clBtnHighlight;
  using Meterix::Platform::clBtnShadow;
  struct TCase {
    uint32_t Edge, Flags;
    TColor TopLeft, BottomRight;
    TRect Adjusted;
  };
  // A single inner or outer edge takes one pixel per side and EDGE_RAISED takes two, of which the
  // probes see the outer. With BF_LEFT only the left side is drawn and moved in, so the right
  // stays black. Without BF_ADJUST the rectangle is unchanged.
  const TCase Cases[] = {
      {BDR_RAISEDINNER, BF_RECT | BF_ADJUST, clBtnHighlight, clBtnShadow, {1, 1, 9, 9}},
      {BDR_SUNKENOUTER, BF_RECT | BF_ADJUST, clBtnShadow, clBtnHighlight, {1, 1, 9, 9}},
      {EDGE_RAISED, BF_RECT | BF_ADJUST, Meterix::Platform::cl3DLight, Meterix::Platform::cl3DDkShadow, {2, 2, 8, 8}},
      {BDR_RAISEDINNER, BF_LEFT | BF_ADJUST, clBtnHighlight, Black, {1, 0, 10, 10}},
      {BDR_RAISEDINNER, BF_RECT, clBtnHighlight, clBtnShadow, {0, 0, 10, 10}},
  };
  for (const TCase& C : Cases) {
    TVellumPixelCanvas Canvas = Blank(10, 10);
    // DrawEdge may shrink R in place, so each case needs a new one.
    TRect R{0, 0, 10, 10};
    Canvas.DrawEdge(R, C.Edge, C.Flags);
    const uint32_t Expected = ColorToPixel(C.TopLeft), ExpectedBR = ColorToPixel(C.BottomRight);
    EXPECT_EQ(Canvas.Pixel(0, 5), Expected) << C.Edge << " " << C.Flags;
    EXPECT_EQ(Canvas.Pixel(9, 5), ExpectedBR) << C.Edge << " " << C.Flags;
    EXPECT_EQ(R, C.Adjusted) << C.Edge << " " << C.Flags;
  }
}

TEST(PixelCanvasTest, PolygonFillsInsideOnly) {
  TVellumPixelCanvas Canvas = Blank(20, 20);
  Canvas.Pen = {Red, psSolid, 1};
  Canvas.Brush = {Red, bsSolidBrush};
  // The slanted side runs along x + y = 20: (4, 4) lies well inside it and (16, 16) far beyond.
  const TPoint Triangle[] = {{2, 2}, {18, 2}, {2, 18}};
  Canvas.Polygon(Triangle, 3);
  EXPECT_EQ(Canvas.PixelColor(4, 4), Red);
  EXPECT_EQ(Canvas.PixelColor(16, 16), Black);
  EXPECT_EQ(Canvas.PixelColor(1, 1), Black);
}

TEST(PixelCanvasTest, CopyFromTakesOnlyTheSourceRectangle) {
  TVellumPixelCanvas Target = Blank(10, 10);
  TVellumPixelCanvas Source(4, 4);
  Source.Brush = {Red, bsSolidBrush};
  Source.FillRect({0, 0, 4, 4});
  // The 4 by 2 part lands on x 3 to 6 and y 3 to 4. The source is red below that part as well, so
  // a black (3, 5) proves that the rectangle limits the copy.
  Target.CopyFrom(3, 3, Source, {0, 0, 4, 2});
  EXPECT_EQ(Target.PixelColor(3, 3), Red);
  EXPECT_EQ(Target.PixelColor(6, 4), Red);
  EXPECT_EQ(Target.PixelColor(3, 5), Black);
  EXPECT_EQ(Target.PixelColor(7, 3), Black);
}

}  // namespace
}  // namespace Vellum
