#include "platform/os/readable_color.h"

#include <algorithm>
#include <cmath>

namespace Meterix::Platform {

namespace {

double Luminance(const TRGB& C) {
  auto Channel = [](uint8_t V) {
    const double S = V / 255.0;
    return S <= 0.04045 ? S / 12.92 : std::pow((S + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * Channel(C.R) + 0.7152 * Channel(C.G) + 0.0722 * Channel(C.B);
}

TRGB Mix(const TRGB& From, uint8_t To, int Part, int Of) {
  auto M = [&](uint8_t V) { return uint8_t(std::lround(V + (double(To) - V) * Part / Of)); };
  return {M(From.R), M(From.G), M(From.B)};
}

}  // namespace

double ContrastRatio(const TRGB& A, const TRGB& B) {
  const double La = Luminance(A), Lb = Luminance(B);
  return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

TRGB ReadableShade(const TRGB& Color, const TRGB& Ground) {
  if (ContrastRatio(Color, Ground) >= ReadableContrastRatio) return Color;
  // The turning point of the ratio: black and white read equally there.
  const bool Light = Luminance(Ground) >= std::sqrt(1.05 * 0.05) - 0.05;
  const uint8_t Toward = Light ? 0 : 255;
  // The ratio grows with each step toward the end, so the first step that
  // reads is the least change; the end itself always reads on such a ground.
  constexpr int Steps = 256;
  for (int Part = 1; Part < Steps; ++Part) {
    const TRGB Candidate = Mix(Color, Toward, Part, Steps);
    if (ContrastRatio(Candidate, Ground) >= ReadableContrastRatio) return Candidate;
  }
  return {Toward, Toward, Toward};
}

TColor ReadableShade(TColor Color, TColor Ground) {
  return RGBToColor(ReadableShade(ColorToRGB(ResolveSystemColor(Color)), ColorToRGB(ResolveSystemColor(Ground))));
}

}  // namespace Meterix::Platform
