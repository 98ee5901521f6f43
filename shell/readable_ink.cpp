#include "shell/readable_ink.h"

#include <cmath>

namespace Meterix {

namespace {

QColor Blend(const QColor& From, const QColor& To, double Part) {
  auto Mix = [Part](int A, int B) { return int(std::lround(A + (B - A) * Part)); };
  return QColor(Mix(From.red(), To.red()), Mix(From.green(), To.green()), Mix(From.blue(), To.blue()));
}

Platform::TRGB Rgb(const QColor& C) {
  return {static_cast<uint8_t>(C.red()), static_cast<uint8_t>(C.green()), static_cast<uint8_t>(C.blue())};
}

}  // namespace

// One measure of contrast for the whole program (platform/os/readable_color.h).
double ContrastRatio(const QColor& A, const QColor& B) { return Platform::ContrastRatio(Rgb(A), Rgb(B)); }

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
