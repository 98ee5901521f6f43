// SVG artwork rendered into a 32-bit picture.  The program's artwork is
// compiled in as bytes (see resources/), so the renderer takes the
// document's text rather than a file name.
#pragma once

#include <stdexcept>
#include <string_view>

#include "platform/graphics/bitmap32.h"

namespace Meterix::Platform {

class ESvgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Renders the whole document stretched into the rectangle (X, Y, Width,
// Height) of Target, blended over what is there.  Raises ESvgError when
// the text is not a valid SVG document.
void RenderSvg(std::string_view Document, TBitmap32& Target, int X, int Y, int Width, int Height);

}  // namespace Meterix::Platform
