// Points, sizes and rectangles in device-independent pixels, as the window
// seam, the text helpers and the tree exchange them.
#pragma once

#include <cstdint>

namespace Vellum {

struct TPoint {
  int32_t X = 0, Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

// Right and Bottom lie just outside the rectangle, so an empty rectangle
// has Left == Right.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  // 64-bit: a rectangle whose corners are far apart still has a width.
  int64_t Width() const { return int64_t(Right) - Left; }
  int64_t Height() const { return int64_t(Bottom) - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

}  // namespace Vellum
