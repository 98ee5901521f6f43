// The artwork renderer: a picture drawn at a scale is rendered at the
// device size (a 16 x 16 rectangle at 1.5 is the 24 x 24 rendering, pixel
// for pixel, on a 1.5 canvas), grey when asked, blended over the canvas,
// and a document that is not SVG draws nothing and says so.
#include "platform/graphics/svg_renderer.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "platform/graphics/bitmap32.h"
#include "platform/graphics/svg_image.h"

namespace Meterix::Platform {
namespace {

// A red disc and a blue diagonal: curved and slanted edges differ between
// a rendering at 24 pixels and one at 16 blown up.
constexpr std::string_view Picture =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'>"
    "<circle cx='8' cy='8' r='5.3' fill='#e02020'/>"
    "<path d='M1 15 L15 1' stroke='#2040e0' stroke-width='1.3'/></svg>";

QImage Canvas(int Side, qreal Ratio, QColor Fill) {
  QImage I(Side, Side, QImage::Format_ARGB32_Premultiplied);
  I.setDevicePixelRatio(Ratio);
  I.fill(Fill);
  return I;
}

TEST(SvgRenderer, RendersAtTheDeviceSizeAndDrawsIntoTheLogicalRectangle) {
  struct TCase {
    double Scale;
    int Device;
  };
  for (const TCase C : {TCase{1.0, 16}, TCase{1.5, 24}, TCase{2.0, 32}}) {
    QImage Drawn = Canvas(C.Device, C.Scale, Qt::transparent);
    {
      QPainter P(&Drawn);
      SVGRenderer().Draw(P, Picture, QRect(0, 0, 16, 16), C.Scale, false);
    }
    TBitmap32 Direct(C.Device, C.Device);
    Direct.Image().fill(Qt::transparent);
    RenderSvg(Picture, Direct, 0, 0, C.Device, C.Device);
    int Differ = 0;
    for (int Y = 0; Y < C.Device; ++Y)
      for (int X = 0; X < C.Device; ++X) Differ += Drawn.pixel(X, Y) != Direct.Image().pixel(X, Y);
    EXPECT_EQ(Differ, 0) << "scale " << C.Scale;
  }
  // The control of the renderer: a 16-pixel rendering blown up to 24 is
  // not the same picture, so the comparison above can tell them apart.
  TBitmap32 Small(16, 16);
  Small.Image().fill(Qt::transparent);
  RenderSvg(Picture, Small, 0, 0, 16, 16);
  const QImage Blown = Small.Image().scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  TBitmap32 Direct(24, 24);
  Direct.Image().fill(Qt::transparent);
  RenderSvg(Picture, Direct, 0, 0, 24, 24);
  EXPECT_NE(Blown.convertToFormat(QImage::Format_ARGB32_Premultiplied), Direct.Image());
}

TEST(SvgRenderer, GreyKeepsTheShapeAndBlendsOverTheCanvas) {
  const QColor Back(10, 200, 30);
  QImage Colour = Canvas(16, 1.0, Back), Grey = Canvas(16, 1.0, Back);
  {
    QPainter P(&Colour);
    SVGRenderer().Draw(P, Picture, QRect(0, 0, 16, 16), 1.0, false);
    QPainter G(&Grey);
    SVGRenderer().Draw(G, Picture, QRect(0, 0, 16, 16), 1.0, true);
  }
  EXPECT_EQ(QColor(Colour.pixel(0, 0)), Back) << "outside the picture the canvas shows through";
  EXPECT_EQ(QColor(Grey.pixel(0, 0)), Back);
  const QColor Centre(Grey.pixel(8, 8));
  EXPECT_EQ(Centre.red(), Centre.green());
  EXPECT_EQ(Centre.green(), Centre.blue());
  EXPECT_NE(QColor(Colour.pixel(8, 8)).red(), QColor(Colour.pixel(8, 8)).green());
}

TEST(SvgRenderer, NotSvgRaisesAndDrawsNothing) {
  QImage Target = Canvas(16, 1.0, Qt::white);
  const QImage Before = Target;
  QPainter P(&Target);
  for (std::string_view Bad : {std::string_view("not a picture"), std::string_view("")})
    EXPECT_THROW(SVGRenderer().Draw(P, Bad, QRect(0, 0, 16, 16), 1.5, false), ESvgError);
  P.end();
  EXPECT_EQ(Target, Before);
}

}  // namespace
}  // namespace Meterix::Platform
