// The glyph renderer; see vellum_tree_renderer.h.
#include "vellum/core/vellum_tree_renderer.h"

#include <cmath>

namespace Vellum {

using Meterix::Platform::clWindow;
using Meterix::Platform::ColorToRGB;
using Meterix::Platform::ResolveSystemColor;
using Meterix::Platform::TRGB;

TIconType TTreeRenderer::ButtonKind(bool Expanded, bool Hot) const {
  // Any style other than bsTriangle falls through to the plus and minus pictures, so a new style
  // needs its own branch here.
  if (FButtonStyle == bsTriangle)
    return Expanded ? (Hot ? itTriangleExpandedHot : itTriangleExpandedNormal)
                    : (Hot ? itTriangleCollapsedHot : itTriangleCollapsedNormal);
  return Expanded ? (Hot ? itWindowsMinusHot : itWindowsMinusNormal) : (Hot ? itWindowsPlusHot : itWindowsPlusNormal);
}

// Under the default rounding mode, 11 pixels at scale 1.5 give 16.5 and round to 16, while 13 give
// 19.5 and round to 20.
int32_t TTreeRenderer::ButtonPixels(int32_t Width) const { return int32_t(std::nearbyint(Width * FScale)); }

bool TTreeRenderer::DrawButton(TVellumCanvas& Canvas, const TRect& R, bool Expanded, bool Hot,
                               bool RightToLeft) const {
  // An empty or inverted rectangle is answered before a picture size is derived from its width.
  if (R.Width() <= 0 || R.Height() <= 0) return false;
  const TIconType Kind = ButtonKind(Expanded, Hot);
  // Only the width picks the artwork size; the height matters just for the stretch.
  return Canvas.DrawGlyph(Kind, FTheme, GlyphArtworkSize(Kind, ButtonPixels(int32_t(R.Width()))), R, gpStretch,
                          RightToLeft);
}

bool TTreeRenderer::DrawSortGlyph(TVellumCanvas& Canvas, const TRect& R, bool Descending, bool RightToLeft) const {
  const TIconType Kind = Descending ? itSortDescending : itSortAscending;
  // The size comes from 11 and the scale, not from R, so a wider header section only moves the
  // arrow.
  return Canvas.DrawGlyph(Kind, FTheme, GlyphArtworkSize(Kind, SizeClass(11, FScale)), R, gpCentre, RightToLeft);
}

bool TTreeRenderer::DrawDropMark(TVellumCanvas& Canvas, const TRect& R, bool Left) const {
  const TIconType Kind = Left ? itDropMarkLeft : itDropMarkRight;
  // The marks are drawn over the header's button face, which is light in
  // both themes' artwork, so they always use the light pictures.
  const TRect Inside{R.Left + 2, R.Top, R.Right - 2, R.Bottom};
  return Canvas.DrawGlyph(Kind, tmLight, GlyphArtworkSize(Kind, SizeClass(24, FScale)), Inside,
                          Left ? gpLeft : gpRight);
}

void TTreeRenderer::DrawNodeDropMark(TVellumCanvas& Canvas, const TRect& R, bool Above, TColor Color) {
  // Copies are taken because the canvas is shared and both tools are replaced below.
  const TVellumPen SavedPen = Canvas.Pen;
  const TVellumBrush SavedBrush = Canvas.Brush;
  Canvas.Brush = {Color, bsSolidBrush};
  // The clear pen leaves the outline undrawn, so the shape is the brush fill alone.
  Canvas.Pen = {Color, psClear, 1};
  const int32_t L = R.Left, T = R.Top, Rt = R.Right, B = R.Bottom;
  if (Above) {
    // With R from (0, 0) to (100, 20), the band runs from x 2 to 98, 2 pixels thick, and its ends
    // taper down to y 6.
    const TPoint P[] = {{L + 2, T}, {Rt - 2, T}, {Rt - 2, T + 6}, {Rt - 6, T + 2}, {L + 6, T + 2}, {L + 2, T + 6}};
    Canvas.Polygon(P, 6);
  } else {
    // For the same R the outer edge lies at y 19, the inner one at y 17, and the ends rise to y
    // 12.
    const TPoint P[] = {{L + 2, B - 1}, {Rt - 2, B - 1}, {Rt - 2, B - 8}, {Rt - 7, B - 3}, {L + 7, B - 3}, {L + 2, B - 8}};
    Canvas.Polygon(P, 6);
  }
  Canvas.Pen = SavedPen;
  Canvas.Brush = SavedBrush;
}

bool IsDarkColor(TColor Color) {
  const TRGB C = ColorToRGB(ResolveSystemColor(Color));
  // The weights apply to the raw channel values: grey 127 gives about 0.498 and is dark, grey 128
  // about 0.502 and is not.
  return (0.2126 * C.R + 0.7152 * C.G + 0.0722 * C.B) / 255.0 < 0.5;
}

bool IsDarkTheme() { return IsDarkColor(clWindow); }

}  // namespace Vellum
