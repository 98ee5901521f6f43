// What every canvas draws the same way, through its own rectangle fills.
#include "vellum/core/vellum_canvas.h"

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
    if (Outer == BDR_RAISEDOUTER) EdgeRing(*this, Ring, Flags, cl3DLight, cl3DDkShadow);
    else if (Outer == BDR_SUNKENOUTER) EdgeRing(*this, Ring, Flags, clBtnShadow, clBtnHighlight);
    if (Outer) Shrink(Ring);
    if (Inner == BDR_RAISEDINNER) EdgeRing(*this, Ring, Flags, clBtnHighlight, clBtnShadow);
    else if (Inner == BDR_SUNKENINNER) EdgeRing(*this, Ring, Flags, cl3DDkShadow, cl3DLight);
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

}  // namespace Vellum
