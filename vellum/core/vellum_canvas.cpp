// What every canvas draws the same way, through its own rectangle fills.
#include "vellum/core/vellum_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace Vellum {

using namespace Meterix::Platform;

// One ring of a frame: its top-left and bottom-right colours on the sides
// Flags names.
static void EdgeRing(TVellumCanvas& C, const TRect& R, uint32_t Flags, TColor TopLeft, TColor BottomRight) {
  TVellumBrush Saved = C.Brush;
  C.Brush.Style = bsSolidBrush;
  // Bottom and right first: the top-left colour owns the shared corners.
  C.Brush.Color = BottomRight;
  if (Flags & BF_BOTTOM) C.FillRect({R.Left, R.Bottom - 1, R.Right, R.Bottom});
  if (Flags & BF_RIGHT) C.FillRect({R.Right - 1, R.Top, R.Right, R.Bottom});
  C.Brush.Color = TopLeft;
  if (Flags & BF_TOP) C.FillRect({R.Left, R.Top, R.Right - ((Flags & BF_RIGHT) ? 1 : 0), R.Top + 1});
  if (Flags & BF_LEFT) C.FillRect({R.Left, R.Top, R.Left + 1, R.Bottom - ((Flags & BF_BOTTOM) ? 1 : 0)});
  C.Brush = Saved;
}

void TVellumCanvas::DrawEdge(TRect& R, uint32_t Edge, uint32_t Flags) {
  TRect Ring = R;
  auto Shrink = [&Flags](TRect& X) {
    if (Flags & BF_LEFT) ++X.Left;
    if (Flags & BF_TOP) ++X.Top;
    if (Flags & BF_RIGHT) --X.Right;
    if (Flags & BF_BOTTOM) --X.Bottom;
  };
  const uint32_t Outer = Edge & BDR_OUTER, Inner = Edge & BDR_INNER;
  if (Flags & (BF_FLAT | BF_MONO)) {
    // One flat ring in the shadow colour, whatever the edge kind.
    if (Outer || Inner) {
      const TColor C = (Flags & BF_MONO) ? cl3DDkShadow : clBtnShadow;
      EdgeRing(*this, Ring, Flags, C, C);
      Shrink(Ring);
    }
  } else {
    // A soft edge (a button's rather than a tile's) trades the top-left
    // colours of the outer and inner rings: the brightest line outside on
    // a raised button, the darkest outside on a sunken one.
    const bool Soft = Flags & BF_SOFT;
    if (Outer == BDR_RAISEDOUTER) EdgeRing(*this, Ring, Flags, Soft ? clBtnHighlight : cl3DLight, cl3DDkShadow);
    else if (Outer == BDR_SUNKENOUTER) EdgeRing(*this, Ring, Flags, Soft ? cl3DDkShadow : clBtnShadow, clBtnHighlight);
    if (Outer) Shrink(Ring);
    if (Inner == BDR_RAISEDINNER) EdgeRing(*this, Ring, Flags, Soft ? cl3DLight : clBtnHighlight, clBtnShadow);
    else if (Inner == BDR_SUNKENINNER) EdgeRing(*this, Ring, Flags, Soft ? clBtnShadow : cl3DDkShadow, cl3DLight);
    if (Inner) Shrink(Ring);
  }
  if (Flags & BF_MIDDLE) {
    TVellumBrush Saved = Brush;
    Brush = {clBtnFace, bsSolidBrush};
    FillRect(Ring);
    Brush = Saved;
  }
  if (Flags & BF_ADJUST) R = Ring;
}

void RasterizePolygon(const TPoint* Points, size_t Count,
                      const std::function<void(int32_t X1, int32_t X2, int32_t Y)>& Span,
                      const std::function<void(int32_t X, int32_t Y)>& Outline) {
  if (Count < 2) return;
  if (Span) {
    int32_t MinY = Points[0].Y, MaxY = Points[0].Y;
    for (size_t I = 1; I < Count; ++I) {
      MinY = std::min(MinY, Points[I].Y);
      MaxY = std::max(MaxY, Points[I].Y);
    }
    std::vector<double> Crossings;
    for (int32_t Y = MinY; Y <= MaxY; ++Y) {
      const double CY = Y + 0.5;
      Crossings.clear();
      for (size_t I = 0; I < Count; ++I) {
        const TPoint A = Points[I], B = Points[(I + 1) % Count];
        if ((A.Y <= CY) == (B.Y <= CY)) continue;
        Crossings.push_back(A.X + (CY - A.Y) * double(B.X - A.X) / double(B.Y - A.Y));
      }
      std::sort(Crossings.begin(), Crossings.end());
      for (size_t I = 0; I + 1 < Crossings.size(); I += 2)
        Span(int32_t(std::ceil(Crossings[I] - 0.5)), int32_t(std::ceil(Crossings[I + 1] - 0.5)), Y);
    }
  }
  if (!Outline) return;
  for (size_t I = 0; I < Count; ++I) {
    const TPoint A = Points[I], B = Points[(I + 1) % Count];
    // Bresenham from A to B, both included.
    const int32_t DX = std::abs(B.X - A.X), DY = -std::abs(B.Y - A.Y);
    const int32_t SX = A.X < B.X ? 1 : -1, SY = A.Y < B.Y ? 1 : -1;
    int32_t Err = DX + DY, X = A.X, Y = A.Y;
    for (;;) {
      Outline(X, Y);
      if (X == B.X && Y == B.Y) break;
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
}

}  // namespace Vellum
