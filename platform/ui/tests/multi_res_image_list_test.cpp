// The multi-resolution image list drawn for real into images: which
// resolution serves which pixels per inch and scale, the drawn pixels, the
// disabled and blended effects, and change links inside and outside an
// update bracket.
#include "platform/ui/multi_res_image_list.h"

#include <gtest/gtest.h>

namespace Meterix::Platform {
namespace {

QImage Solid(int Size, QColor Color) {
  QImage I(Size, Size, QImage::Format_ARGB32_Premultiplied);
  I.fill(Color);
  return I;
}

// Each resolution in its own colour, so a drawn pixel tells which was used.
const QColor Colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
// Paired with Colors by index, so the 24 pixel picture is green and the 40 pixel one yellow. The
// loop in MakeList counts to five, so both arrays need that many entries.
const int Sizes[] = {16, 24, 32, 40, 48};

// The five pictures go in with one call and become the resolutions of one image, index 0. That is
// why index 1 is already out of range in the tests below.
TMultiResImageList MakeList() {
  TMultiResImageList L(16, 16);
  std::vector<QImage> Pictures;
  for (int I = 0; I < 5; ++I) Pictures.push_back(Solid(Sizes[I], Colors[I]));
  L.AddMultipleResolutions(Pictures);
  return L;
}

TEST(MultiResImageListTest, ResolutionByPixelsPerInchAndScale) {
  struct TCase {
    int Width, Ppi;
    double Scale;
    int Device, Resolution;
  };
  // The device width is width * ppi / 96 * scale, and the smallest resolution at least that wide
  // serves it, or the largest if none is. For 144 and 1.5 that is 16 * 1.5 * 1.5 = 36, served by
  // 40; a width of 64 has to make do with 48.
  const TCase Cases[] = {
      {0, 96, 1.0, 16, 16},  {0, 144, 1.0, 24, 24}, {0, 96, 1.5, 24, 24}, {0, 192, 1.0, 32, 32},
      {0, 96, 2.0, 32, 32},  {0, 120, 1.0, 20, 24}, {0, 96, 4.0, 64, 48}, {20, 96, 1.0, 20, 24},
      {0, 144, 1.5, 36, 40},
  };
  const TMultiResImageList L = MakeList();
  for (const TCase& C : Cases) {
    // A zero width in the table stands for the list's base width of 16.
    const int Device = TMultiResImageList::DeviceWidth(C.Width ? C.Width : L.BaseWidth(), C.Ppi, C.Scale);
    EXPECT_EQ(Device, C.Device) << C.Ppi << " " << C.Scale;
    EXPECT_EQ(L.ResolutionFor(Device), C.Resolution) << C.Ppi << " " << C.Scale;
    const QImage P = L.Picture(0, Device);
    // The picture comes back at the width asked for, not at that of its source: a width of 20 is
    // served by the 24 pixel resolution but returned 20 wide.
    EXPECT_EQ(P.width(), Device);
  }
  // An index past either end gives a null image.
  EXPECT_TRUE(L.Picture(1, 16).isNull());
  EXPECT_TRUE(L.Picture(-1, 16).isNull());
}

TEST(MultiResImageListTest, DrawsTheChosenResolutionWithItsEffect) {
  struct TCase {
    double Scale;
    TImageDrawEffect Effect;
    QColor Expected;
    int Alpha;
  };
  const TCase Cases[] = {
      {1.0, deNormal, Qt::red, 255},
      {2.0, deNormal, Qt::blue, 255},
      {1.0, deBlended, Qt::red, 128},
      {1.0, deDisabled, QColor(54, 54, 54), 128},  // red's luminance share
  };
  const TMultiResImageList L = MakeList();
  for (const TCase& C : Cases) {
    QImage Target(int(40 * C.Scale), int(40 * C.Scale), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in logical units: at scale 2.0 the 80 pixel target is
    // 40 units wide, and the image drawn at 10 covers units 10 to 26, or pixels 20 to 52.
    Target.setDevicePixelRatio(C.Scale);
    Target.fill(Qt::transparent);
    QPainter P(&Target);
    L.Draw(P, 10, 10, 0, 0, 96, C.Scale, C.Effect);
    P.end();
    // Pixels are read in device units, so the logical sample points are scaled: at 2.0 they are 24
    // inside the image, 16 before it and 54 past it.
    const int In = int(12 * C.Scale), Out = int(8 * C.Scale), Past = int(27 * C.Scale);
    const QColor Got = Target.pixelColor(In, In);  // un-premultiplied
    EXPECT_NEAR(Got.alpha(), C.Alpha, 1) << C.Scale << " " << C.Effect;
    // Premultiplied storage rounds the colour at half alpha, so reading it back may be off by a
    // step or two.
    EXPECT_NEAR(Got.red(), C.Expected.red(), 2) << C.Scale << " " << C.Effect;
    EXPECT_NEAR(Got.green(), C.Expected.green(), 2) << C.Scale << " " << C.Effect;
    EXPECT_NEAR(Got.blue(), C.Expected.blue(), 2) << C.Scale << " " << C.Effect;
    EXPECT_EQ(qAlpha(Target.pixel(Out, Out)), 0);
    EXPECT_EQ(qAlpha(Target.pixel(Past, Past)), 0) << "16 logical pixels wide";
  }
}

TEST(MultiResImageListTest, ChangeLinksOncePerBracket) {
  TMultiResImageList L(16, 16);
  int Calls = 0, Other = 0;
  const int Link = L.AddChangeLink([&Calls] { ++Calls; });
  L.AddChangeLink([&Other] { ++Other; });
  L.AddMultipleResolutions({Solid(16, Qt::red)});
  EXPECT_EQ(Calls, 1);
  L.BeginUpdate();
  // Five changes inside the bracket are reported as one call, made by EndUpdate and not by the
  // adds.
  for (int I = 0; I < 5; ++I) L.AddMultipleResolutions({Solid(16, Qt::red)});
  EXPECT_EQ(Calls, 1);
  L.EndUpdate();
  EXPECT_EQ(Calls, 2);
  L.BeginUpdate();
  L.EndUpdate();
  EXPECT_EQ(Calls, 2) << "nothing changed";
  L.RemoveChangeLink(Link);
  L.Clear();
  EXPECT_EQ(Calls, 2);
  // The second link stays connected throughout: one call for the first add, one for the bracket
  // with changes and one for Clear, which the removed link no longer hears.
  EXPECT_EQ(Other, 3);
  EXPECT_EQ(L.Count(), 0);
}

}  // namespace
}  // namespace Meterix::Platform
