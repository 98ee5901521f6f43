#include "services/mmdb_float_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace Meterix {

namespace {

// Exact in a double up to 10^22.
constexpr double Tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

}  // namespace

bool ShortFloatText(double Value, std::string& Text) {
  if (Value == 0) {
    Text = std::signbit(Value) ? "-0" : "0";
    return true;
  }
  // A subnormal has fewer than 53 bits: a short decimal may stand for it
  // while 15 digits show more of it.
  if (!std::isnormal(Value)) return false;
  // Value as Mantissa / 10^Scale with a whole Mantissa of at most 15
  // digits, taken only when that decimal reads back as Value exactly.
  int64_t Mantissa = 0;
  int Scale = 0;
  for (;; ++Scale) {
    if (Scale == int(std::size(Tens))) return false;
    const double Scaled = Value * Tens[Scale];
    if (std::fabs(Scaled) >= 1e15) return false;
    // Below 10^15 the conversion is exact for a whole Scaled and drops
    // the fraction of any other: the same test as against nearbyint,
    // without its call.
    const double Whole = double(int64_t(Scaled));
    if (Scaled == Whole && Whole / Tens[Scale] == Value) {
      Mantissa = int64_t(Scaled);
      break;
    }
  }
  while (Scale > 0 && Mantissa % 10 == 0) {
    Mantissa /= 10;
    --Scale;
  }
  char Buf[24];
  const uint64_t Magnitude = Mantissa < 0 ? uint64_t(-Mantissa) : uint64_t(Mantissa);
  const int Count = int(std::to_chars(Buf, Buf + sizeof Buf, Magnitude).ptr - Buf);
  int Significant = Count;
  while (Significant > 1 && Buf[Significant - 1] == '0') --Significant;
  const int Exponent = Count - 1 - Scale;
  Text.clear();
  if (Mantissa < 0) Text += '-';
  if (Exponent < -4) {
    // Scientific, as the general format writes it: at least two exponent
    // digits.  (A 15-digit whole number never gets here.)
    Text += Buf[0];
    if (Significant > 1) {
      Text += '.';
      Text.append(Buf + 1, size_t(Significant - 1));
    }
    const int Power = -Exponent;
    Text += "e-";
    if (Power < 10) Text += '0';
    Text += std::to_string(Power);
  } else if (Scale == 0) {
    Text.append(Buf, size_t(Count));
  } else if (Count > Scale) {
    Text.append(Buf, size_t(Count - Scale));
    Text += '.';
    Text.append(Buf + Count - Scale, size_t(Scale));
  } else {
    Text += "0.";
    Text.append(size_t(Scale - Count), '0');
    Text.append(Buf, size_t(Count));
  }
  return true;
}

}  // namespace Meterix
