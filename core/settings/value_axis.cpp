// Axis steps and the decimal-to-1024 mapping; see value_axis.h.
#include "core/settings/value_axis.h"

#include <cmath>

namespace Meterix {

namespace {

// Digits of Value less one: floor(log10(Value)) without the rounding of
// a floating-point logarithm near powers of ten.
int DecimalExponent(uint64_t Value) {
  int D = 0;
  while (Value >= 10) {
    Value /= 10;
    ++D;
  }
  return D;
}

// Value x Numerator / Denominator rounded half to even, exact for every
// 64-bit Value; results beyond 64 bits saturate.
uint64_t MulDivEven(uint64_t Value, uint64_t Numerator, uint64_t Denominator) {
  // Every rate a chart shows multiplies within 64 bits, where the division
  // is one instruction instead of a call into the 128-bit routine.
  if (Numerator == 0 || Value <= UINT64_MAX / Numerator) {
    const uint64_t N = Value * Numerator;
    uint64_t Q = N / Denominator;
    const uint64_t R = N % Denominator;
    if (R > Denominator - R || (R == Denominator - R && (Q & 1) != 0)) ++Q;
    return Q;
  }
  const unsigned __int128 N = static_cast<unsigned __int128>(Value) * Numerator;
  unsigned __int128 Q = N / Denominator;
  const unsigned __int128 R = N % Denominator;
  if (2 * R > Denominator || (2 * R == Denominator && (Q & 1) != 0)) ++Q;
  return Q > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(Q);
}

uint64_t MapThousands(uint64_t Value, uint64_t Base, bool ToBase) {
  if (Base == 1000 || Base == 0 || Value == 0) return Value;
  for (int D = DecimalExponent(Value); D > 2; D -= 3)
    Value = ToBase ? MulDivEven(Value, Base, 1000) : MulDivEven(Value, 1000, Base);
  return Value;
}

}  // namespace

TAxisSteps CalcAxisSteps(uint64_t Max, int HeightPx, int TextHeight) {
  TAxisSteps S;
  if (Max == 0 || HeightPx < 1 || TextHeight < 1) return S;
  const int Row = int(std::nearbyint(TextHeight * 1.5));
  if (Row == 0) return S;
  S.StepCount = uint64_t(HeightPx / Row);
  if (S.StepCount == 0) return S;
  const double Raw = double(Max) / double(S.StepCount);
  const double Exponent = std::ceil(std::log10(Raw) - 1);
  const double Power = std::pow(10.0, Exponent);
  const double Multiple = std::ceil(Raw / Power);
  S.StepValue = uint64_t(std::nearbyint(Multiple * Power));
  if (S.StepValue == 0) return S;
  S.StepCount = Max / S.StepValue + (Max % S.StepValue != 0 ? 1 : 0);
  return S;
}

uint64_t DecimalToUnitBase(uint64_t Value, uint64_t Base) { return MapThousands(Value, Base, true); }

uint64_t UnitBaseToDecimal(uint64_t Value, uint64_t Base) { return MapThousands(Value, Base, false); }

}  // namespace Meterix
