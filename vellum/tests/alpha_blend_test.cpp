// Blending on pixel memory: the line-to-line formula byte by byte, and the
// constant-colour blend whose colour arrives red-in-the-low-byte while the
// pixels keep red in the third byte.
#include <gtest/gtest.h>

#include "vellum/core/vellum_alpha_blend.h"
#include "vellum/core/vellum_pixel_canvas.h"

namespace Vellum {
namespace {

struct TLineCase {
  uint32_t Dest, Source;
  int32_t Alpha, Bias;
  uint32_t Expected;
};

TEST(AlphaBlendTest, LineToLineFollowsTheFormulaOnEveryByte) {
  const TLineCase Cases[] = {
      {0x80402010, 0x00FF00FF, 0, 0, 0x80402010},    // weight 0 leaves the destination
      {0x80402010, 0x00FF00FF, 256, 0, 0x00FF00FF},  // full weight copies
      {0x00000010, 0x00000000, 128, 0, 0x00000008},  // halfway down
      {0x00000000, 0x00000001, 128, 0, 0x00000000},  // 128/256 of 1 is 0
      // (0 - 1) * 1 >> 8 is -1 with an arithmetic shift (a division would
      // give 0), in every byte.
      {0x01010101, 0x00000000, 1, 0, 0x00000000},
      {0x10101010, 0x10101010, 0, 300, 0xFFFFFFFF},  // bias clamps high
      {0x10101010, 0x10101010, 0, -300, 0x00000000},  // and low
  };
  for (const TLineCase& C : Cases) {
    TVellumPixelCanvas Source(4, 1), Dest(4, 1);
    Source.SetPixel(2, 0, C.Source);
    Dest.SetPixel(1, 0, C.Dest);
    Dest.SetPixel(0, 0, 0x12345678);
    AlphaBlend(&Source, &Dest, {2, 0, 3, 1}, {1, 0}, bmLineToLine, C.Alpha, C.Bias);
    EXPECT_EQ(Dest.Pixel(1, 0), C.Expected) << std::hex << C.Dest << " " << C.Source << std::dec << " " << C.Alpha;
    EXPECT_EQ(Dest.Pixel(0, 0), 0x12345678u) << "outside the target";
  }
}

struct TColorCase {
  uint32_t Pixel;
  TColor Color;
  int32_t Alpha;
  uint32_t Expected;
};

TEST(AlphaBlendTest, ConstantColorMapsTheColourChannelsAndKeepsAlphaOpaque) {
  const TColorCase Cases[] = {
      // Pure red (0x0000FF as a colour) over white: green and blue fall to
      // 127, red stays, and the pixel stays opaque.
      {0xFFFFFFFF, 0x0000FF, 128, 0xFFFF7F7F},
      // Pure blue over black at full weight is blue, not red.
      {0xFF000000, 0xFF0000, 256, 0xFF0000FF},
      {0xFF102030, 0x302010, 0, 0xFF102030},
      // Green stays green whatever the byte order.
      {0xFF000000, 0x00FF00, 64, 0xFF003F00},
  };
  for (const TColorCase& C : Cases) {
    TVellumPixelCanvas Dest(3, 3);
    for (int Y = 0; Y < 3; ++Y)
      for (int X = 0; X < 3; ++X) Dest.SetPixel(X, Y, C.Pixel);
    AlphaBlend(nullptr, &Dest, {1, 1, 2, 2}, {}, bmConstantColor, C.Alpha, int32_t(C.Color));
    EXPECT_EQ(Dest.Pixel(1, 1), C.Expected) << std::hex << C.Pixel << " " << C.Color;
    EXPECT_EQ(Dest.Pixel(0, 0), C.Pixel);
    EXPECT_EQ(Dest.Pixel(2, 1), C.Pixel);
  }
}

TEST(AlphaBlendTest, EmptyRectanglesAndOtherModesDoNothing) {
  TVellumPixelCanvas Source(2, 2), Dest(2, 2);
  Source.SetPixel(0, 0, 0xFFFFFFFF);
  Dest.SetPixel(0, 0, 0xFF000000);
  AlphaBlend(&Source, &Dest, {0, 0, 0, 2}, {}, bmLineToLine, 256, 0);
  AlphaBlend(&Source, &Dest, {0, 0, 2, 2}, {}, 1, 256, 0);
  AlphaBlend(&Source, &Dest, {1, 1, 0, 0}, {}, bmConstantColor, 256, 0xFFFFFF);
  EXPECT_EQ(Dest.Pixel(0, 0), 0xFF000000u);
  // A rectangle reaching past the canvas is clipped, not written outside.
  AlphaBlend(nullptr, &Dest, {-5, -5, 50, 50}, {}, bmConstantColor, 256, 0xFFFFFF);
  EXPECT_EQ(Dest.Pixel(1, 1), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace Vellum
