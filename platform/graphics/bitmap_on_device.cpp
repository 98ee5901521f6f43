/*
 * Paints a whole picture into a logical rectangle, its pixel size divided by the ratio.
 */
#include "platform/graphics/bitmap_on_device.h"

#include <QPainter>

namespace Meterix::Platform {

void DrawOnDevice(QPainter& P, const TBitmap32& Bitmap, const QPointF& At, double Ratio) {
  if (Bitmap.Empty()) return;
  // Negated so that NaN, too, falls back to 1.
  if (!(Ratio > 0)) Ratio = 1;
  const QRectF Target(At, QSizeF(Bitmap.Width() / Ratio, Bitmap.Height() / Ratio));
  P.drawImage(Target, Bitmap.Image(), QRectF(0, 0, Bitmap.Width(), Bitmap.Height()));
}

}  // namespace Meterix::Platform
