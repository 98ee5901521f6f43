/*
 * Checks the colour helpers against worked values: packing channels into a TColor, converting to
 * HSL and back, deriving a companion colour, blending, lightening and darkening. Blend, lighten
 * and darken results are compared exactly, so the tests pin the rounding as well as the formulas.
 * One test installs a system-colour resolver, which is shared state, and removes it again.
 */
#include "core/settings/color_util.h"

#include <gtest/gtest.h>

namespace Meterix {
namespace {

constexpr TColor Black = RGBToColor(0, 0, 0);
constexpr TColor White = RGBToColor(255, 255, 255);

TEST(ColorUtil, RedLivesInTheLowByte) {
  EXPECT_EQ(RGBToColor(0x12, 0x34, 0x56), 0x563412u);
  EXPECT_EQ(ColorToRGB(0x563412u), (TRGB{0x12, 0x34, 0x56}));
  // The system-colour flag is not resolved here: the low bytes are taken.
  EXPECT_EQ(ColorToRGB(SystemColorFlag | 5), (TRGB{5, 0, 0}));
}

TEST(ColorUtil, HslConversionsMatchKnownValues) {
  // For 51, 102, 153 the extremes are 0.2 and 0.6: L is their mean, 40; S is 0.4 / 0.8, 50; H is
  // 240 + 60 * (0.2 - 0.4) / 0.4 = 210. A grey has neither hue nor saturation, so both read 0.
  struct Case {
    TRGB RGB;
    double H, S, L;
  } Cases[] = {
      {{255, 0, 0}, 0, 100, 50},
      {{0, 255, 0}, 120, 100, 50},
      {{0, 0, 255}, 240, 100, 50},
      {{255, 0, 255}, 300, 100, 50},
      {{51, 102, 153}, 210, 50, 40},
      {{128, 128, 128}, 0, 0, 128 / 2.55},
      {{0, 0, 0}, 0, 0, 0},
      {{255, 255, 255}, 0, 0, 100},
  };
  for (const auto& C : Cases) {
    const THSL HSL = RGBToHSL(C.RGB);
    EXPECT_NEAR(HSL.H, C.H, 1e-9) << int(C.RGB.R) << "," << int(C.RGB.G) << "," << int(C.RGB.B);
    EXPECT_NEAR(HSL.S, C.S, 1e-9);
    EXPECT_NEAR(HSL.L, C.L, 1e-9);
    // The way back allows no tolerance: each channel must round to the very byte it came from.
    EXPECT_EQ(HSLToRGB({C.H, C.S, C.L}), C.RGB);
  }
}

TEST(ColorUtil, HslRoundTripKeepsEveryColourOfAGrid) {
  int Failures = 0;
  // Steps of 5, 3 and 7 give 52 * 86 * 37 = 165464 colours.
  for (int R = 0; R < 256; R += 5)
    for (int G = 0; G < 256; G += 3)
      for (int B = 0; B < 256; B += 7) {
        const TRGB In{uint8_t(R), uint8_t(G), uint8_t(B)};
        const THSL HSL = RGBToHSL(In);
        if (HSL.H < 0 || HSL.H >= 360 || HSLToRGB(HSL) != In) {
          // Only the first four failures are printed; the total is checked after the loops.
          if (++Failures < 5) ADD_FAILURE() << R << "," << G << "," << B;
        }
      }
  EXPECT_EQ(Failures, 0);
}

TEST(ColorUtil, CompanionColour) {
  EXPECT_EQ(ColorToRGB(CompanionColor(Black)), (TRGB{64, 64, 64}));     // lightness 25 %
  EXPECT_EQ(ColorToRGB(CompanionColor(White)), (TRGB{230, 230, 230}));  // 90 %: 229.5 to even
  // Navy (H 240, S 100, L 25.1) becomes lighter and less saturated.
  const THSL Navy = RGBToHSL(ColorToRGB(CompanionColor(RGBToColor(0, 0, 128))));
  // The companion colour was rounded to whole bytes, so its HSL values come back only
  // approximately.
  EXPECT_NEAR(Navy.H, 240, 0.5);
  EXPECT_NEAR(Navy.S, 75, 0.5);
  EXPECT_NEAR(Navy.L, 50.1, 0.3);
}

TEST(ColorUtil, BlendColorsWeighsAByteAndFloors) {
  // A weight of 100 becomes 255 parts of 256: 255 * 255 / 256 = 254.004, floored to 254, just
  // short of white.
  EXPECT_EQ(BlendColors(White, Black, 100), RGBToColor(254, 254, 254));
  EXPECT_EQ(BlendColors(White, Black, 0), Black);
  EXPECT_EQ(BlendColors(RGBToColor(10, 200, 30), RGBToColor(90, 5, 77), 0), RGBToColor(90, 5, 77));
  // ColorA below ColorB: the negative step floors, it does not truncate
  // towards zero (which would give 1 and 129).
  EXPECT_EQ(BlendColors(Black, White, 100), Black);
  // With 127 parts of 256 the step is 126.5 either way. Down from white it floors to -127, giving
  // 128; up from black it floors to 126.
  EXPECT_EQ(BlendColors(Black, White, 50), RGBToColor(128, 128, 128));
  EXPECT_EQ(BlendColors(White, Black, 50), RGBToColor(126, 126, 126));
  // Mixed directions per channel: w = round(25 * 2.55) = 64.
  EXPECT_EQ(BlendColors(RGBToColor(200, 0, 100), RGBToColor(0, 200, 100), 25), RGBToColor(50, 150, 100));
}

TEST(ColorUtil, BlendColorsResolvesSystemColoursFirst) {
  const TColor Window = SystemColorFlag | 5;
  SetSystemColorResolver([](TColor C) { return C == (SystemColorFlag | 5) ? RGBToColor(255, 255, 255) : C; });
  EXPECT_EQ(BlendColors(Window, Black, 100), RGBToColor(254, 254, 254));
  EXPECT_EQ(BlendColors(Black, Window, 0), White);
  SetSystemColorResolver(nullptr);
  EXPECT_EQ(ResolveSystemColor(Window), Window);
  // Unresolved, Window counts by its low bytes as 5, 0, 0, and 5 * 255 / 256 = 4.98 floors to 4.
  EXPECT_EQ(BlendColors(Window, Black, 100), RGBToColor(4, 0, 0));
}

TEST(ColorUtil, LightenAndDarken) {
  const TColor C = RGBToColor(10, 128, 245);
  EXPECT_EQ(LightenColor(C, 100), White);
  EXPECT_EQ(DarkenColor(C, 100), Black);
  EXPECT_EQ(LightenColor(C, 0), C);
  EXPECT_EQ(DarkenColor(C, 0), C);
  // Halves round away from zero: 245 * 50 / 100 = 122.5 -> 123; 127 / 2 -> 64.
  EXPECT_EQ(DarkenColor(C, 50), RGBToColor(5, 64, 122));
  // Lightening covers a share of the distance to 255: here 245, 127 and 10, halved to 123, 64 and
  // 5.
  EXPECT_EQ(LightenColor(C, 50), RGBToColor(10 + 123, 128 + 64, 245 + 5));
  // Out-of-range percentages stay within the channel range.
  EXPECT_EQ(LightenColor(C, 250), White);
  EXPECT_EQ(DarkenColor(C, 250), Black);
}

}  // namespace
}  // namespace Meterix
