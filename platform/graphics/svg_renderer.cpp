/*
 * Renders artwork through RenderSvg into a temporary bitmap sized in device pixels, then has the
 * painter fit that bitmap to the logical rectangle.
 */
#include "platform/graphics/svg_renderer.h"

#include <QPainter>
#include <QWidget>
#include <cmath>

#include "platform/graphics/bitmap32.h"
#include "platform/graphics/svg_image.h"

namespace Meterix::Platform {

void TSVGRenderer::Draw(QPainter& Canvas, std::string_view Document, const QRect& Rect, double Scale,
                        bool Grayscale) const {
  // Rounded to whole pixels: a width of 15 at scale 1.5 gives 22.5, hence 23.
  const int W = static_cast<int>(std::lround(Rect.width() * Scale));
  const int H = static_cast<int>(std::lround(Rect.height() * Scale));
  TBitmap32 Picture(std::max(W, 0), std::max(H, 0));
  Picture.Image().fill(Qt::transparent);
  // Comes before the size check so that a broken document raises ESvgError even for an empty
  // rectangle.
  RenderSvg(Document, Picture, 0, 0, W, H);
  if (W <= 0 || H <= 0) return;
  if (Grayscale) Picture.ToGrey();
  Canvas.save();
  Canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  Canvas.drawImage(QRectF(Rect), Picture.Image());
  Canvas.restore();
}

void TSVGRenderer::DrawOnControl(QWidget& Control, std::string_view Document, bool Grayscale) const {
  QPainter Canvas(&Control);
  Draw(Canvas, Document, Control.rect(), Control.devicePixelRatioF(), Grayscale);
}

// Constructed on the first call, once even if threads race.
const TSVGRenderer& SVGRenderer() {
  static const TSVGRenderer Renderer;
  return Renderer;
}

}  // namespace Meterix::Platform
