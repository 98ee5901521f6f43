// Shapes drawn pixel by pixel on plain memory; see vellum_pixel_canvas.h.
#include "vellum/core/vellum_pixel_canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/os/locale_info.h"

namespace Vellum {

using namespace Meterix::Platform;

// Draws shapes into a row-major array of 32-bit pixels: alpha in the top byte, then red, green and
// blue. Filled shapes write through FillSpan or Plot, DrawFocusRect inverts pixels in place, and
// CopyFrom copies whole row pieces. These paths check coordinates against FClip alone, so they
// rely on a non-empty clip lying inside the canvas: SetSize establishes that and ClipTo can only
// narrow it. Text leaves no pixels; DrawText records it and CopyFrom hands the records on.
uint32_t ColorToPixel(TColor Color) {
  const TRGB C = ColorToRGB(ResolveSystemColor(Color));
  return 0xFF000000u | uint32_t(C.R) << 16 | uint32_t(C.G) << 8 | uint32_t(C.B);
}

void TVellumPixelCanvas::SetSize(int32_t Width, int32_t Height) {
  FWidth = std::max(Width, 0);
  FHeight = std::max(Height, 0);
  // Clears the pixels even when the size stays the same; recorded texts are kept. The clip has to
  // be reset with the buffer, since an old, larger clip would let writes run past the new memory.
  FPixels.assign(size_t(FWidth) * size_t(FHeight), 0);
  ResetClip();
}

void TVellumPixelCanvas::ClipTo(const TRect& R) {
  // Intersects with the current clip, so it cannot grow again before ResetClip. Right and Bottom
  // are held at or above Left and Top, which turns a miss into an empty clip: 0..10 clipped to
  // 20..30 becomes 20..20.
  FClip.Left = std::max(FClip.Left, R.Left);
  FClip.Top = std::max(FClip.Top, R.Top);
  FClip.Right = std::max(FClip.Left, std::min(FClip.Right, R.Right));
  FClip.Bottom = std::max(FClip.Top, std::min(FClip.Bottom, R.Bottom));
}

void TVellumPixelCanvas::FillSpan(int32_t X1, int32_t X2, int32_t Y, uint32_t Value) {
  // Tested before the row address is formed, because a negative Y cast to size_t would become a
  // huge offset.
  if (Y < FClip.Top || Y >= FClip.Bottom) return;
  X1 = std::max(X1, FClip.Left);
  X2 = std::min(X2, FClip.Right);
  if (X1 >= X2) return;
  uint32_t* Row = FPixels.data() + size_t(Y) * size_t(FWidth);
  std::fill(Row + X1, Row + X2, Value);
}

void TVellumPixelCanvas::FillRect(const TRect& R) {
  if (Brush.Style == bsClearBrush) return;
  const uint32_t P = ColorToPixel(Brush.Color);
  for (int32_t Y = R.Top; Y < R.Bottom; ++Y) FillSpan(R.Left, R.Right, Y, P);
}

void TVellumPixelCanvas::Rectangle(const TRect& R) { RoundRect(R, 0, 0); }

// A pixel belongs to the rounded shape when it lies inside the rectangle
// and, in a corner square, inside the quarter ellipse whose centre is the
// square's inner corner (measured at pixel centres).
static bool InRoundShape(const TRect& R, int32_t RX, int32_t RY, int32_t X, int32_t Y) {
  if (X < R.Left || X >= R.Right || Y < R.Top || Y >= R.Bottom) return false;
  if (RX <= 0 || RY <= 0) return true;
  const double CX = X + 0.5, CY = Y + 0.5;
  // Both distances stay 0 outside the corner bands. For a 10 by 10 rectangle at the origin with
  // radii 4, pixel (0,0) gives 3.5 and 3.5, a sum of 1.53, outside; pixel (1,1) gives 2.5 and 2.5,
  // a sum of 0.78, inside.
  double DX = 0, DY = 0;
  if (CX < R.Left + RX) DX = R.Left + RX - CX;
  else if (CX > R.Right - RX) DX = CX - (R.Right - RX);
  if (CY < R.Top + RY) DY = R.Top + RY - CY;
  else if (CY > R.Bottom - RY) DY = CY - (R.Bottom - RY);
  if (DX == 0 || DY == 0) return true;
  return (DX * DX) / (double(RX) * RX) + (DY * DY) / (double(RY) * RY) <= 1.0;
}

void TVellumPixelCanvas::RoundRect(const TRect& R, int32_t RadiusX, int32_t RadiusY) {
  // Half the size at most, so that opposite corners cannot overlap. Radius 0 makes InRoundShape a
  // plain rectangle test, which Rectangle uses.
  RadiusX = std::min<int32_t>(std::max(RadiusX, 0), int32_t(R.Width() / 2));
  RadiusY = std::min<int32_t>(std::max(RadiusY, 0), int32_t(R.Height() / 2));
  // Only the loop is cut to the clip. The shape test keeps the full R, so a clip border running
  // through the shape does not get an outline.
  const int32_t Top = std::max(R.Top, FClip.Top), Bottom = std::min(R.Bottom, FClip.Bottom);
  const int32_t Left = std::max(R.Left, FClip.Left), Right = std::min(R.Right, FClip.Right);
  const uint32_t BrushPixel = ColorToPixel(Brush.Color);
  const uint32_t PenPixel = ColorToPixel(Pen.Color);
  for (int32_t Y = Top; Y < Bottom; ++Y)
    for (int32_t X = Left; X < Right; ++X) {
      if (!InRoundShape(R, RadiusX, RadiusY, X, Y)) continue;
      // The outline is every shape pixel with a 4-neighbour outside it.
      const bool Edge = !InRoundShape(R, RadiusX, RadiusY, X - 1, Y) ||
                        !InRoundShape(R, RadiusX, RadiusY, X + 1, Y) ||
                        !InRoundShape(R, RadiusX, RadiusY, X, Y - 1) ||
                        !InRoundShape(R, RadiusX, RadiusY, X, Y + 1);
      // With a clear pen, edge pixels fall through to the brush and the fill reaches the border.
      if (Edge && Pen.Style != psClear) Plot(X, Y, PenPixel);
      else if (Brush.Style != bsClearBrush) Plot(X, Y, BrushPixel);
    }
}

void TVellumPixelCanvas::Polygon(const TPoint* Points, size_t Count) {
  const uint32_t BrushPixel = ColorToPixel(Brush.Color), PenPixel = ColorToPixel(Pen.Color);
  // Each callback stays empty when its brush or pen is clear. The lambdas refer to locals of this
  // call and must not be kept beyond it.
  std::function<void(int32_t, int32_t, int32_t)> Span;
  std::function<void(int32_t, int32_t)> Outline;
  if (Brush.Style != bsClearBrush) Span = [&](int32_t X1, int32_t X2, int32_t Y) { FillSpan(X1, X2, Y, BrushPixel); };
  if (Pen.Style != psClear)
    Outline = [&](int32_t X, int32_t Y) {
      if (Pen.Style != psDot || DotAt(X, Y)) Plot(X, Y, PenPixel);
    };
  RasterizePolygon(Points, Count, Span, Outline);
}

void TVellumPixelCanvas::Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (Pen.Style == psClear) return;
  const uint32_t P = ColorToPixel(Pen.Color);
  // Bresenham, the end point excluded.
  const int32_t DX = std::abs(X2 - X1), DY = -std::abs(Y2 - Y1);
  const int32_t SX = X1 < X2 ? 1 : -1, SY = Y1 < Y2 ? 1 : -1;
  // Err weighs both axes at once. From (0,0) to (3,1) it starts at 3 - 1 = 2 and the loop plots
  // (0,0), (1,0) and (2,1). Equal end points draw nothing.
  int32_t Err = DX + DY, X = X1, Y = Y1;
  while (X != X2 || Y != Y2) {
    if (Pen.Style != psDot || DotAt(X, Y)) Plot(X, Y, P);
    // Taken once, so that the Y test does not see the error already changed by the X step.
    const int32_t E2 = 2 * Err;
    if (E2 >= DY) {
      Err += DY;
      X += SX;
    }
    if (E2 <= DX) {
      Err += DX;
      Y += SY;
    }
  }
}

void TVellumPixelCanvas::DottedHorzLine(int32_t X1, int32_t X2, int32_t Y, TColor Color) {
  if (X1 > X2) std::swap(X1, X2);
  const uint32_t P = ColorToPixel(Color);
  // Both ends are drawn, unlike in Line. DotAt goes by the parity of X + Y relative to the brush
  // origin, so neighbouring dotted lines stay in step wherever they start.
  for (int32_t X = X1; X <= X2; ++X)
    if (DotAt(X, Y)) Plot(X, Y, P);
}

void TVellumPixelCanvas::DottedVertLine(int32_t X, int32_t Y1, int32_t Y2, TColor Color) {
  if (Y1 > Y2) std::swap(Y1, Y2);
  const uint32_t P = ColorToPixel(Color);
  for (int32_t Y = Y1; Y <= Y2; ++Y)
    if (DotAt(X, Y)) Plot(X, Y, P);
}

void TVellumPixelCanvas::DrawFocusRect(const TRect& R) {
  if (R.Width() <= 0 || R.Height() <= 0) return;
  // Inverting twice restores the colour, so the same call under the same clip and brush origin
  // removes the rectangle. That holds only if one call touches each pixel once.
  auto Invert = [this](int32_t X, int32_t Y) {
    if (!Inside(X, Y) || !DotAt(X, Y)) return;
    uint32_t& Px = FPixels[size_t(Y) * size_t(FWidth) + size_t(X)];
    Px = (Px & 0xFF000000u) | (~Px & 0x00FFFFFFu);
  };
  for (int32_t X = R.Left; X < R.Right; ++X) {
    Invert(X, R.Top);
    // In a rectangle one pixel high, the second inversion would undo the first.
    if (R.Bottom - 1 > R.Top) Invert(X, R.Bottom - 1);
  }
  // The corners were already inverted with the horizontal edges.
  for (int32_t Y = R.Top + 1; Y < R.Bottom - 1; ++Y) {
    Invert(R.Left, Y);
    if (R.Right - 1 > R.Left) Invert(R.Right - 1, Y);
  }
}

TSize TVellumPixelCanvas::TextExtent(std::string_view Utf8) {
  return {int(DecodeUtf8Lenient(Utf8).size()) * Advance, Font.Height};
}

void TVellumPixelCanvas::DrawText(std::string_view Utf8, TRect& R, uint32_t Flags) {
  // Measures only: R is resized from its top left corner and nothing is recorded.
  if (Flags & DT_CALCRECT) {
    const TSize S = TextExtent(Utf8);
    R.Right = R.Left + S.Width;
    R.Bottom = R.Top + S.Height;
    return;
  }
  FTextDraws.push_back({std::string(Utf8), R, Flags, FontColor});
}

void TVellumPixelCanvas::CopyFrom(int32_t X, int32_t Y, TVellumCanvas& Source, const TRect& SourceRect) {
  // Texts recorded on a row buffer move with its pixels to where they land.
  if (auto* Pixel = dynamic_cast<TVellumPixelCanvas*>(&Source)) {
    // Every recorded text moves, even one outside SourceRect, and the source list is emptied, so a
    // second copy from the same buffer brings pixels alone.
    for (TVellumTextDraw D : Pixel->FTextDraws) {
      const int32_t DX = X - SourceRect.Left, DY = Y - SourceRect.Top;
      D.Rect = {D.Rect.Left + DX, D.Rect.Top + DY, D.Rect.Right + DX, D.Rect.Bottom + DY};
      FTextDraws.push_back(std::move(D));
    }
    Pixel->FTextDraws.clear();
  }
  uint32_t* Src = Source.Pixels();
  if (!Src) return;
  const int32_t SL = std::max(SourceRect.Left, 0), ST = std::max(SourceRect.Top, 0);
  const int32_t SR = std::min(SourceRect.Right, Source.Width()), SB = std::min(SourceRect.Bottom, Source.Height());
  const int32_t SS = Source.Stride();
  for (int32_t SY = ST; SY < SB; ++SY) {
    const int32_t DY = Y + (SY - SourceRect.Top);
    if (DY < FClip.Top || DY >= FClip.Bottom) continue;
    // Columns cut from the source move the target by as much: SourceRect.Left = -3 with X = 10
    // reads from column 0 and writes from column 13.
    const int32_t DX0 = X + (SL - SourceRect.Left);
    const int32_t X1 = std::max(DX0, FClip.Left), X2 = std::min(DX0 + (SR - SL), FClip.Right);
    if (X1 >= X2) continue;
    // Columns lost to the clip on the left are skipped in the source as well.
    const uint32_t* From = Src + size_t(SY) * size_t(SS) + size_t(SL + (X1 - DX0));
    std::copy(From, From + (X2 - X1), FPixels.data() + size_t(DY) * size_t(FWidth) + size_t(X1));
  }
}

uint32_t TVellumPixelCanvas::Pixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return 0;
  return FPixels[size_t(Y) * size_t(FWidth) + size_t(X)];
}

TColor TVellumPixelCanvas::PixelColor(int32_t X, int32_t Y) const {
  const uint32_t P = Pixel(X, Y);
  return RGBToColor(uint8_t(P >> 16), uint8_t(P >> 8), uint8_t(P));
}

void TVellumPixelCanvas::SetPixel(int32_t X, int32_t Y, uint32_t Value) {
  // Bounded by the canvas and not by the clip, unlike the drawing methods.
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return;
  FPixels[size_t(Y) * size_t(FWidth) + size_t(X)] = Value;
}

}  // namespace Vellum
