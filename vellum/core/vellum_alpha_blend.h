// Per-pixel blending on the pixel memory of two canvases.  The selection
// highlight and the rubber band are blended this way over a row that is
// already painted, so they can neither allocate nor set up a painter.
#pragma once

#include <cstdint>

#include "vellum/core/vellum_canvas.h"

namespace Vellum {

enum TVellumBlendMode : uint8_t {
  // Rect of Source blended onto Destination at Target, every byte channel:
  // D = clamp(D + ((S - D) * ConstantAlpha) >> 8 + Bias, 0, 255).
  bmLineToLine = 0,
  // Rect of Destination blended towards the colour Bias (a TColor, red in
  // the low byte) with weight ConstantAlpha; Source is not used.
  bmConstantColor = 3,
};

// A canvas without pixel memory is skipped, as is an empty rectangle; the
// rectangle is clipped to both canvases.  Other modes do nothing.
void AlphaBlend(TVellumCanvas* Source, TVellumCanvas* Destination, const TRect& R, TPoint Target, int32_t Mode,
                int32_t ConstantAlpha, int32_t Bias);

}  // namespace Vellum
