// The desktop's colour value: 32 bits with red in the low byte, then green,
// then blue.  A value with the system-colour flag names a colour of the
// desktop's palette instead; only the GUI knows that palette, so it installs
// a resolver, and until it does such a value passes unresolved and its low
// bytes are used as they are.
//
// It lives at the bottom of the layers because both the Qt-free core (colour
// schemes, colour maths) and the 32-bit bitmap below the GUI speak it.
#pragma once

#include <cstdint>

namespace Meterix::Platform {

using TColor = uint32_t;

constexpr TColor SystemColorFlag = 0x80000000u;

struct TRGB {
  uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const TRGB&, const TRGB&) = default;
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

}  // namespace Meterix::Platform
