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

// The desktop palette's colours by role; the low byte is the role's number in
// the palette the program was designed on, which is what a resolver receives.
constexpr TColor clScrollBar = SystemColorFlag | 0;
constexpr TColor clBackground = SystemColorFlag | 1;
constexpr TColor clActiveCaption = SystemColorFlag | 2;
constexpr TColor clInactiveCaption = SystemColorFlag | 3;
constexpr TColor clMenu = SystemColorFlag | 4;
constexpr TColor clWindow = SystemColorFlag | 5;
constexpr TColor clWindowFrame = SystemColorFlag | 6;
constexpr TColor clMenuText = SystemColorFlag | 7;
constexpr TColor clWindowText = SystemColorFlag | 8;
constexpr TColor clCaptionText = SystemColorFlag | 9;
constexpr TColor clActiveBorder = SystemColorFlag | 10;
constexpr TColor clInactiveBorder = SystemColorFlag | 11;
constexpr TColor clAppWorkspace = SystemColorFlag | 12;
constexpr TColor clHighlight = SystemColorFlag | 13;
constexpr TColor clHighlightText = SystemColorFlag | 14;
constexpr TColor clBtnFace = SystemColorFlag | 15;
constexpr TColor clBtnShadow = SystemColorFlag | 16;
constexpr TColor clGrayText = SystemColorFlag | 17;
constexpr TColor clBtnText = SystemColorFlag | 18;
constexpr TColor clInactiveCaptionText = SystemColorFlag | 19;
constexpr TColor clBtnHighlight = SystemColorFlag | 20;
constexpr TColor cl3DDkShadow = SystemColorFlag | 21;
constexpr TColor cl3DLight = SystemColorFlag | 22;
constexpr TColor clInfoText = SystemColorFlag | 23;
constexpr TColor clInfoBk = SystemColorFlag | 24;
constexpr TColor clHotLight = SystemColorFlag | 26;
constexpr TColor clGradientActiveCaption = SystemColorFlag | 27;
constexpr TColor clGradientInactiveCaption = SystemColorFlag | 28;
constexpr TColor clMenuHighlight = SystemColorFlag | 29;
constexpr TColor clMenuBar = SystemColorFlag | 30;
// "No colour" (nothing is painted) and "the control's default"; neither
// carries the flag, so no resolver ever sees them.
constexpr TColor clNone = 0x1FFFFFFFu;
constexpr TColor clDefault = 0x20000000u;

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
