// Draws a piece of the program's SVG artwork into a rectangle of a canvas
// at the display's scale: the picture is rendered at the rectangle's size
// in device pixels, optionally turned grey, then blended over the
// rectangle, so a 16 x 16 icon on a 1.5 display is drawn from a 24 x 24
// rendering rather than blown up from 16 x 16.
//
// The document is stretched over the whole rectangle (its own aspect ratio
// is not kept), which leaves an alignment nothing to place; callers that
// want the aspect kept pass a rectangle of that shape.
#pragma once

#include <QRect>
#include <string_view>

class QPainter;
class QWidget;

namespace Meterix::Platform {

class TSVGRenderer {
 public:
  // Raises ESvgError for a document that is not SVG; nothing is drawn then.
  void Draw(QPainter& Canvas, std::string_view Document, const QRect& Rect, double Scale, bool Grayscale) const;
  // Draw over the control's client rectangle at its scale; call from the
  // control's paint event.
  void DrawOnControl(QWidget& Control, std::string_view Document, bool Grayscale) const;
};

// The program's one renderer.
const TSVGRenderer& SVGRenderer();

}  // namespace Meterix::Platform
