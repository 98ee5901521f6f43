// Pixel sizes are designed at 96 dpi and scaled to the font's pixels per
// inch.  MulDiv multiplies exactly (64 bits) and rounds halves away from
// zero; a zero divisor or a result beyond 32 bits answers -1, the way the
// scaling routine the sizes were designed with does.
#pragma once

#include <cstdint>

namespace Vellum {

constexpr int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator) {
  if (Denominator == 0) return -1;
  int64_t Product = static_cast<int64_t>(Number) * Numerator;
  const bool Negative = (Product < 0) != (Denominator < 0);
  if (Product < 0) Product = -Product;
  const int64_t D = Denominator < 0 ? -static_cast<int64_t>(Denominator) : Denominator;
  const int64_t Q = (2 * Product + D) / (2 * D);
  if (Q > INT32_MAX) return -1;
  return static_cast<int32_t>(Negative ? -Q : Q);
}

constexpr int32_t ScaleFrom96(int32_t Value, int32_t PixelsPerInch) { return MulDiv(Value, PixelsPerInch, 96); }

}  // namespace Vellum
