/*
 * Parses SVG text with Qt and paints it into a bitmap, throwing for a broken document even when
 * there is nothing to paint.
 */
#include "platform/graphics/svg_image.h"

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

namespace Meterix::Platform {

void RenderSvg(std::string_view Document, TBitmap32& Target, int X, int Y, int Width, int Height) {
  // fromRawData copies nothing, so Document's bytes must outlive the renderer's use of them.
  QSvgRenderer Renderer(QByteArray::fromRawData(Document.data(), qsizetype(Document.size())));
  if (!Renderer.isValid()) throw ESvgError("The picture is not a valid SVG document.");
  if (Target.Empty() || Width <= 0 || Height <= 0) return;
  QPainter Painter(&Target.Image());
  Painter.setRenderHint(QPainter::Antialiasing);
  Renderer.render(&Painter, QRectF(X, Y, Width, Height));
}

}  // namespace Meterix::Platform
