/*
 * Does colour arithmetic on packed TColor values by splitting them into channels, changing these
 * and packing them again. Companion colours go through hue, saturation and lightness, while
 * blending, lightening and darkening work on the channels directly in integers. Rounding is fixed
 * by local helpers, so results do not hang on the process's rounding mode.
 */
#include "core/settings/color_util.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Meterix {

namespace {

// Halves to the even neighbour, whatever rounding mode the process set.
double RoundHalfEven(double X) {
  // An exact half goes to the even side: 2.5 gives 2 and 3.5 gives 4.
  const double F = std::floor(X);
  const double Diff = X - F;
  if (Diff > 0.5) return F + 1;
  if (Diff < 0.5) return F;
  return std::fmod(F, 2.0) == 0 ? F : F + 1;
}

uint8_t ToChannel(double X) { return static_cast<uint8_t>(std::clamp(X, 0.0, 255.0)); }

// Product over divisor, halves away from zero; the operands stay small.
int MulDiv(int Number, int Numerator, int Denominator) {
  const long long P = static_cast<long long>(Number) * Numerator;
  // Adding half the divisor before dividing rounds to nearest: 5 * 50 / 100 becomes (500 + 100) /
  // 200 = 3. Denominator must be positive.
  const long long Q = (std::llabs(P) * 2 + Denominator) / (2LL * Denominator);
  return static_cast<int>(P < 0 ? -Q : Q);
}

// Floor division: (-255 * 255) / 256 must give -255, not -254.
int FloorDiv(int A, int B) {
  const int Q = A / B;
  return (A % B != 0 && (A < 0) != (B < 0)) ? Q - 1 : Q;
}

TColor MapChannels(TColor Color, int (*Map)(int C, int Percent), int Percent) {
  const TRGB In = ColorToRGB(Color);
  auto Clamp = [](int C) { return static_cast<uint8_t>(std::clamp(C, 0, 255)); };
  return RGBToColor(Clamp(Map(In.R, Percent)), Clamp(Map(In.G, Percent)), Clamp(Map(In.B, Percent)));
}

}  // namespace


THSL RGBToHSL(const TRGB& RGB) {
  const double R = RGB.R / 255.0, G = RGB.G / 255.0, B = RGB.B / 255.0;
  const double Max = std::max({R, G, B}), Min = std::min({R, G, B});
  THSL Out;
  Out.L = (Max + Min) / 2 * 100;
  // Grey has no hue, and going on would divide by a zero D.
  if (Max == Min) return Out;
  const double D = Max - Min;
  Out.S = (Out.L < 50 ? D / (Max + Min) : D / (2 - Max - Min)) * 100;
  if (Max == R) {
    Out.H = (G - B) / D * 60;
    if (Out.H < 0) Out.H += 360;
  } else if (Max == G) {
    Out.H = (B - R) / D * 60 + 120;
  } else {
    Out.H = (R - G) / D * 60 + 240;
  }
  Out.H = std::fmod(Out.H, 360.0);
  if (Out.H < 0) Out.H += 360;
  return Out;
}

TRGB HSLToRGB(const THSL& HSL) {
  const double L = HSL.L / 100, S = HSL.S / 100;
  const double C = (1 - std::fabs(2 * L - 1)) * S;
  const double H = HSL.H / 60;
  const double X = C * (1 - std::fabs(std::fmod(H, 2.0) - 1));
  const double M = L - C / 2;
  double R = 0, G = 0, B = 0;
  // Each sixth of the colour circle has its own pair of channels. A hue outside 0 to 360 fits no
  // branch and leaves a grey of M.
  if (H >= 0 && H < 1) R = C, G = X;
  else if (H >= 1 && H < 2) R = X, G = C;
  else if (H >= 2 && H < 3) G = C, B = X;
  else if (H >= 3 && H < 4) G = X, B = C;
  else if (H >= 4 && H < 5) R = X, B = C;
  else if (H >= 5 && H < 6) R = C, B = X;
  return {ToChannel(RoundHalfEven((R + M) * 255)), ToChannel(RoundHalfEven((G + M) * 255)),
          ToChannel(RoundHalfEven((B + M) * 255))};
}

TColor CompanionColor(TColor Color) {
  THSL HSL = RGBToHSL(ColorToRGB(Color));
  if (HSL.L < 50) {
    HSL.L = std::min(HSL.L + 25, 100.0);
    HSL.S = std::max(HSL.S - 25, 0.0);
  } else {
    HSL.L = std::max(HSL.L - 10, 0.0);
    HSL.S = std::max(HSL.S - 20, 0.0);
  }
  return RGBToColor(HSLToRGB(HSL));
}

// Percent is the share of ColorA and belongs in 0 to 100, as only the low byte of the weight is
// kept: 101 rounds to 258 and would weigh 2.
TColor BlendColors(TColor ColorA, TColor ColorB, int Percent) {
  const TRGB A = ColorToRGB(ResolveSystemColor(ColorA));
  const TRGB B = ColorToRGB(ResolveSystemColor(ColorB));
  // The weight is a byte, as it always was: 100 % is 255, not 256.
  const int W = static_cast<int>(static_cast<long long>(RoundHalfEven(Percent * 2.55)) & 0xFF);
  // With 100 percent, 255 over 0 gives 254, while 0 over 255 gives exactly 0.
  auto Mix = [W](int CA, int CB) { return static_cast<uint8_t>(CB + FloorDiv((CA - CB) * W, 256)); };
  return RGBToColor(Mix(A.R, B.R), Mix(A.G, B.G), Mix(A.B, B.B));
}

TColor LightenColor(TColor Color, int Percent) {
  // Moves each channel by its share of the way to 255: 200 at 50 percent gains 27.5, rounded to
  // 28, and becomes 228.
  return MapChannels(Color, [](int C, int P) { return C + MulDiv(255 - C, P, 100); }, Percent);
}

TColor DarkenColor(TColor Color, int Percent) {
  return MapChannels(Color, [](int C, int P) { return C - MulDiv(C, P, 100); }, Percent);
}

}  // namespace Meterix
