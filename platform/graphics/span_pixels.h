// What the fills and the stroke of TSpanFiller share: the blend of an
// opaque colour over a premultiplied pixel at an alpha, and quick floor and
// ceiling.  Both halves blend millions of pixels a second, so these stay
// inline; nothing outside the span filler includes this.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/graphics/bitmap32.h"

namespace Meterix::Platform::SpanPixels {

// x / 255 rounded, for two values at once, one in each 16-bit half;
// exact for every x up to 255 * 255 + 254: the sums stay below 65536, so
// no carry crosses from one half into the other.
inline uint32_t Div255Pair(uint32_t X) {
  X += 0x00800080;
  return ((X + ((X >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
}

// The opaque colour Source blended over a premultiplied pixel at Alpha.
// The channels go two by two (alpha with green, red with blue): half the
// multiplies of one channel at a time, with the same rounding.
inline TPixel32 BlendOver(TPixel32 Destination, TPixel32 Source, uint32_t Alpha) {
  const uint32_t Keep = 255 - Alpha;
  const uint32_t SourceAG = ((Source | 0xFF000000u) >> 8) & 0x00FF00FF;
  const uint32_t AG = Div255Pair(SourceAG * Alpha + ((Destination >> 8) & 0x00FF00FF) * Keep);
  const uint32_t RB = Div255Pair((Source & 0x00FF00FF) * Alpha + (Destination & 0x00FF00FF) * Keep);
  return AG << 8 | RB;
}

inline int ClampAlpha(int Alpha) { return std::clamp(Alpha, 0, 255); }

// Floor and ceiling of a value in int range: a conversion truncates
// towards zero, one step fixes the other side.  Without SSE4.1 the
// library's rounding is a long sequence, and an edge takes several per
// row it crosses.
inline int FloorInt(double V) {
  const int I = int(V);
  return I - (V < double(I));
}
inline int CeilInt(double V) {
  const int I = int(V);
  return I + (V > double(I));
}

}  // namespace Meterix::Platform::SpanPixels
