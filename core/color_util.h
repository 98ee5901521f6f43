// Colour arithmetic on 32-bit colour values: red in the low byte, then
// green, then blue.  A value with the system-colour flag stands for a
// colour of the desktop's palette; only BlendColors resolves it, through a
// resolver that the GUI installs (none is installed in the core, so the
// value then passes unresolved and its low bytes are used as they are).
#pragma once

#include <cstdint>

namespace Meterix {

using TColor = uint32_t;

constexpr TColor SystemColorFlag = 0x80000000u;

struct TRGB {
  uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};

// Hue in degrees 0 to under 360, saturation and lightness in percent.
struct THSL {
  double H = 0, S = 0, L = 0;
};

// Maps a system colour to a plain one; installed by the GUI.
using TSystemColorResolver = TColor (*)(TColor SystemColor);
void SetSystemColorResolver(TSystemColorResolver Resolver);
// The colour itself unless it carries the flag and a resolver is set.
TColor ResolveSystemColor(TColor Color);

constexpr TColor RGBToColor(uint8_t R, uint8_t G, uint8_t B) {
  return static_cast<TColor>(R) | static_cast<TColor>(G) << 8 | static_cast<TColor>(B) << 16;
}
TColor RGBToColor(const TRGB& RGB);

TRGB ColorToRGB(TColor Color);  // the three low bytes, never resolved
THSL RGBToHSL(const TRGB& RGB);
TRGB HSLToRGB(const THSL& HSL);

// The partner of a graph background for its gradient: lighter and less
// saturated for a dark colour, slightly darker and less saturated for a
// light one.
TColor CompanionColor(TColor Color);
// Percent (0..100) of ColorA over ColorB.
TColor BlendColors(TColor ColorA, TColor ColorB, int Percent);
TColor LightenColor(TColor Color, int Percent);
TColor DarkenColor(TColor Color, int Percent);

}  // namespace Meterix
