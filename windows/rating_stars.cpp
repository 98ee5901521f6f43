/*
 * Draws a row of up to five stars on a transparent image in device pixels, then paints that image
 * into a cell's logical rectangle.
 */
#include "windows/rating_stars.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/graphics/svg_renderer.h"
#include "vellum/qt/vellum_qt_canvas.h"

namespace Meterix {

namespace Artwork {
std::string_view RatingStarSvg();
}  // namespace Artwork

QImage RatingStarsImage(int Width, int Height, int Rating, double Scale, bool Square) {
  // A QImage without width or height would be null and could not be painted on, so each side is at
  // least 1.
  QImage Image(std::max(Width, 1), std::max(Height, 1), QImage::Format_ARGB32_Premultiplied);
  Image.fill(Qt::transparent);
  // An area of 100 x 16 at scale 1 gives min(20, 19) = 19 pixels per star. The fifth of the width
  // keeps five stars inside the image.
  const int Slot = std::min(Width / 5, Height + int(std::lround(3 * Scale)));
  if (Slot <= 0 || Rating <= 0) return Image;
  QPainter P(&Image);
  for (int I = 0; I < std::min(Rating, 5); ++I)
    Platform::SVGRenderer().Draw(P, Artwork::RatingStarSvg(), QRect(I * Slot, 0, Slot, Square ? Slot : Height), 1.0,
                                 false);
  return Image;
}

void PaintRatingStars(Vellum::TVellumCanvas& Canvas, const Vellum::TRect& CellRect, int Rating, bool Square) {
  auto* Qt = dynamic_cast<Vellum::TVellumQtCanvas*>(&Canvas);
  if (!Qt) return;
  const QRect R(CellRect.Left + 3, CellRect.Top + 3, int(CellRect.Width()) - 6, int(CellRect.Height()) - 6);
  if (R.width() <= 0 || R.height() <= 0) return;
  const double Scale = Canvas.PixelScale();
  const QImage Stars = RatingStarsImage(int(std::lround(R.width() * Scale)), int(std::lround(R.height() * Scale)),
                                        Rating, Scale, Square);
  Qt->Painter().drawImage(QRectF(R), Stars);
}

}  // namespace Meterix
