// A 32-bit picture with per-pixel alpha and the few drawing calls the
// program's small pictures need.
//
// The pixels live in a QImage of premultiplied ARGB, so Qt can turn the
// picture into an icon or paint it onto a window without a conversion.
// Rectangles, frames and straight lines are our own span fills on the
// scan lines: the tray icon is redrawn every second and these calls must
// neither allocate nor set up a painter.  Text, SVG and blending of one
// picture onto another go through QPainter.
//
// Coordinates follow the canvas of the original class library: a
// rectangle (X1, Y1, X2, Y2) covers columns X1 to X2 - 1 and rows Y1 to
// Y2 - 1.  Everything is clipped to the picture.  Colours are TColor
// values (red in the low byte); system colours are resolved first.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/system_color.h"

namespace Meterix::Platform {

// One pixel as Qt keeps it: 0xAARRGGBB, colour channels premultiplied.
using TPixel32 = uint32_t;

// The opaque pixel of a colour.
TPixel32 ColorToPixel(TColor Color);

class TBitmap32 {
 public:
  TBitmap32() = default;
  TBitmap32(int Width, int Height);

  // Keeps the pixel memory when the size is unchanged; the picture is
  // fully transparent afterwards either way.
  void SetSize(int Width, int Height);
  // The same size change without the clearing: the pixels are whatever
  // the memory held.  For a caller that covers every pixel anyway, where
  // a clear would be one more pass over the whole picture per paint.
  void SetSizeForOverwrite(int Width, int Height);
  // This picture becomes Rows rows of Source from FirstRow on, sharing
  // Source's memory (no copy): what is drawn on either shows in both.
  // Source is detached from any copy first.  The view is only valid
  // while Source keeps its size and is not copied and written to; a
  // caller remakes it for each use.  Rows outside Source are left out.
  void ViewRows(TBitmap32& Source, int FirstRow, int Rows);
  int Width() const { return FImage.width(); }
  int Height() const { return FImage.height(); }
  bool Empty() const { return FImage.isNull(); }

  void Fill(TPixel32 Pixel);
  void FillTransparent() { Fill(0); }
  void FillRect(int X1, int Y1, int X2, int Y2, TColor Color);
  // A one-pixel frame in Pen around a Brush fill, as the canvas draws a
  // rectangle.
  void Rectangle(int X1, int Y1, int X2, int Y2, TColor Pen, TColor Brush);
  void FrameRect(int X1, int Y1, int X2, int Y2, TColor Color);
  // A vertical gradient over the rectangle: its first row in Top, its last
  // row in Bottom, the rows between interpolated channel by channel.
  void VertGradient(int X1, int Y1, int X2, int Y2, TColor Top, TColor Bottom);
  // Both ends included.
  void VertLine(int X, int Y1, int Y2, TColor Color);
  void HorizLine(int X1, int X2, int Y, TColor Color);
  // Text with its top-left corner at (X, Y), in the default sans font of
  // PixelSize pixels.
  void TextOut(int X, int Y, const std::string& Text, TColor Color, int PixelSize);

  // Grey conversion in place by luminance; alpha is kept.
  void ToGrey();
  // Source blended over this picture, stretched to the rectangle.
  void StretchDraw(int X, int Y, int Width, int Height, const TBitmap32& Source);

  TPixel32 Pixel(int X, int Y) const;
  // The colour of an opaque pixel (red in the low byte); alpha dropped.
  TColor PixelColor(int X, int Y) const;
  int PixelAlpha(int X, int Y) const { return int(Pixel(X, Y) >> 24); }
  bool SamePixels(const TBitmap32& Other) const;
  // A copy of Other's pixels that reuses this picture's memory when the
  // sizes agree.
  void Assign(const TBitmap32& Other);

  QImage& Image() { return FImage; }
  const QImage& Image() const { return FImage; }

 private:
  // Clips the half-open rectangle; false when nothing remains.
  bool Clip(int& X1, int& Y1, int& X2, int& Y2) const;
  TPixel32* Line(int Y) { return reinterpret_cast<TPixel32*>(FImage.scanLine(Y)); }
  // The first row and the distance between rows, in pixels: one detach
  // check for a whole fill instead of one per row.
  TPixel32* Rows(ptrdiff_t& Stride) {
    Stride = FImage.bytesPerLine() / ptrdiff_t(sizeof(TPixel32));
    return reinterpret_cast<TPixel32*>(FImage.bits());
  }
  const TPixel32* Line(int Y) const { return reinterpret_cast<const TPixel32*>(FImage.constScanLine(Y)); }

  QImage FImage;
};

}  // namespace Meterix::Platform
