#include "shell/readable_ink.h"

#include <algorithm>
#include <cmath>

namespace Meterix {

namespace {

double Luminance(const QColor& C) {
  auto Channel = [](int V) {
    const double S = V / 255.0;
    return S <= 0.04045 ? S / 12.92 : std::pow((S + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * Channel(C.red()) + 0.7152 * Channel(C.green()) + 0.0722 * Channel(C.blue());
}

QColor Blend(const QColor& From, const QColor& To, double Part) {
  auto Mix = [Part](int A, int B) { return int(std::lround(A + (B - A) * Part)); };
  return QColor(Mix(From.red(), To.red()), Mix(From.green(), To.green()), Mix(From.blue(), To.blue()));
}

}  // namespace

double ContrastRatio(const QColor& A, const QColor& B) {
  const double La = Luminance(A), Lb = Luminance(B);
  return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

QColor ReadableInk(const QColor& Preferred, const QColor& Ground) {
  if (ContrastRatio(Preferred, Ground) >= ReadableContrast) return Preferred;
  const QColor Black(Qt::black), White(Qt::white);
  return ContrastRatio(Black, Ground) >= ContrastRatio(White, Ground) ? Black : White;
}

QColor DisabledInk(const QColor& Ink, const QColor& Ground) {
  // A margin over the least: the edges of thin strokes, blended with the
  // ground, must still read.
  constexpr double Wanted = ReadableContrast + 0.5;
  QColor Best = Ink;
  for (int Step = 1; Step <= 10; ++Step) {
    const QColor Candidate = Blend(Ink, Ground, Step * 0.05);
    if (ContrastRatio(Candidate, Ground) < Wanted) break;
    Best = Candidate;
  }
  return Best;
}

}  // namespace Meterix
