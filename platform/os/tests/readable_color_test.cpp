// Readable shades: the contrast ratio against the published worked values,
// and the shade of a series colour on light and dark grounds keeping its
// hue, reaching 4.5:1, and going no further than it must.
#include "platform/os/readable_color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace Meterix::Platform {
namespace {

TRGB Rgb(uint32_t Hex) { return {uint8_t(Hex >> 16), uint8_t(Hex >> 8), uint8_t(Hex)}; }

// The hue in degrees, -1 for a grey.
double Hue(const TRGB& C) {
  const double R = C.R, G = C.G, B = C.B;
  const double Max = std::max({R, G, B}), Min = std::min({R, G, B});
  if (Max == Min) return -1;
  double H = Max == R ? (G - B) / (Max - Min) : Max == G ? 2 + (B - R) / (Max - Min) : 4 + (R - G) / (Max - Min);
  H *= 60;
  return H < 0 ? H + 360 : H;
}

TEST(ReadableColor, ContrastRatioOfKnownPairs) {
  struct {
    uint32_t A, B;
    double Ratio;
  } const Cases[] = {
      {0x000000, 0xFFFFFF, 21.0}, {0xFFFFFF, 0xFFFFFF, 1.0}, {0x767676, 0xFFFFFF, 4.54},
      {0x777777, 0xFFFFFF, 4.48}, {0xB8B8B8, 0xEFEFEF, 1.73}, {0xC0C0C0, 0xFFFFFF, 1.82},
  };
  for (const auto& C : Cases) {
    EXPECT_NEAR(ContrastRatio(Rgb(C.A), Rgb(C.B)), C.Ratio, 0.01) << std::hex << C.A << " on " << C.B;
    EXPECT_DOUBLE_EQ(ContrastRatio(Rgb(C.A), Rgb(C.B)), ContrastRatio(Rgb(C.B), Rgb(C.A)));
  }
}

TEST(ReadableColor, ShadesReadKeepTheHueAndGoNoFurtherThanNeeded) {
  const uint32_t Grounds[] = {0xFFFFFF, 0xEFEFEF, 0x353535, 0x1E1E1E, 0x2B2B2B};
  // The default graph colours, the excluded rows' greys, the header's grey,
  // a pure hue, and black and white themselves.
  const uint32_t Colors[] = {0xFF8C00, 0x9ACD32, 0x00BFFF, 0xC0C0C0, 0x808080, 0xB8B8B8, 0x0000FF, 0x000000, 0xFFFFFF};
  for (uint32_t G : Grounds)
    for (uint32_t C : Colors) {
      SCOPED_TRACE(testing::Message() << std::hex << C << " on " << G);
      const TRGB Shade = ReadableShade(Rgb(C), Rgb(G));
      EXPECT_GE(ContrastRatio(Shade, Rgb(G)), ReadableContrastRatio);
      if (ContrastRatio(Rgb(C), Rgb(G)) >= ReadableContrastRatio) {
        EXPECT_EQ(Shade, Rgb(C)) << "a colour that reads is kept";
        continue;
      }
      if (Hue(Rgb(C)) >= 0 && Shade != TRGB{} && Shade != TRGB{255, 255, 255}) {
        EXPECT_NEAR(Hue(Shade), Hue(Rgb(C)), 4.0);
      }
      // Halfway back toward the chosen colour no longer reads: the shade
      // is the least change, not black or white.
      const TRGB Back{uint8_t((Shade.R + Rgb(C).R + 1) / 2), uint8_t((Shade.G + Rgb(C).G + 1) / 2),
                      uint8_t((Shade.B + Rgb(C).B + 1) / 2)};
      if (Back != Shade) {
        EXPECT_LT(ContrastRatio(Back, Rgb(G)), ReadableContrastRatio);
      }
    }
}

TEST(ReadableColor, ColourValuesAreResolvedAndKeepTheirByteOrder) {
  // Red in the low byte: orange on white becomes a darker orange, still
  // with more red than green and no blue.
  const TColor Orange = RGBToColor(0xFF, 0x8C, 0x00);
  const TRGB Shade = ColorToRGB(ReadableShade(Orange, RGBToColor(0xFF, 0xFF, 0xFF)));
  EXPECT_GT(Shade.R, Shade.G);
  EXPECT_EQ(Shade.B, 0);
  EXPECT_LT(Shade.R, 0xFF);
  SetSystemColorResolver([](TColor) { return RGBToColor(0xEF, 0xEF, 0xEF); });
  const TRGB OnFace = ColorToRGB(ReadableShade(RGBToColor(0xB8, 0xB8, 0xB8), clBtnFace));
  SetSystemColorResolver(nullptr);
  EXPECT_GE(ContrastRatio(OnFace, {0xEF, 0xEF, 0xEF}), ReadableContrastRatio);
}

}  // namespace
}  // namespace Meterix::Platform
