// Colour arithmetic on the desktop's 32-bit colour values (red in the low
// byte, then green, then blue; see platform/os/system_color.h for the value
// itself and the system colours).
#pragma once

#include <cstdint>

#include "platform/os/system_color.h"

namespace Meterix {

using Platform::ColorToRGB;
using Platform::ResolveSystemColor;
using Platform::RGBToColor;
using Platform::SetSystemColorResolver;
using Platform::SystemColorFlag;
using Platform::TColor;
using Platform::TRGB;
using Platform::TSystemColorResolver;
using Platform::cl3DDkShadow;
using Platform::cl3DLight;
using Platform::clActiveBorder;
using Platform::clActiveCaption;
using Platform::clAppWorkspace;
using Platform::clBackground;
using Platform::clBtnFace;
using Platform::clBtnHighlight;
using Platform::clBtnShadow;
using Platform::clBtnText;
using Platform::clCaptionText;
using Platform::clDefault;
using Platform::clGradientActiveCaption;
using Platform::clGradientInactiveCaption;
using Platform::clGrayText;
using Platform::clHighlight;
using Platform::clHighlightText;
using Platform::clHotLight;
using Platform::clInactiveBorder;
using Platform::clInactiveCaption;
using Platform::clInactiveCaptionText;
using Platform::clInfoBk;
using Platform::clInfoText;
using Platform::clMenu;
using Platform::clMenuBar;
using Platform::clMenuHighlight;
using Platform::clMenuText;
using Platform::clNone;
using Platform::clScrollBar;
using Platform::clWindow;
using Platform::clWindowFrame;
using Platform::clWindowText;

// Hue in degrees 0 to under 360, saturation and lightness in percent.
struct THSL {
  double H = 0, S = 0, L = 0;
};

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
