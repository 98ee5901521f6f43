// Contrast between two colours as the accessibility guidelines measure
// it: (L1 + 0.05) / (L2 + 0.05) of their relative luminances, from 1 (the
// same) to 21 (black on white).  Text needs 4.5.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <map>

namespace Meterix::Testing {

inline double RelativeLuminance(const QColor& C) {
  auto Channel = [](int V) {
    const double S = V / 255.0;
    return S <= 0.04045 ? S / 12.92 : std::pow((S + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * Channel(C.red()) + 0.7152 * Channel(C.green()) + 0.0722 * Channel(C.blue());
}

inline double Contrast(const QColor& A, const QColor& B) {
  const double La = RelativeLuminance(A), Lb = RelativeLuminance(B);
  return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

// The colour most pixels of the area have: the ground things are drawn on.
inline QColor Ground(const QImage& Image, const QRect& Area) {
  std::map<QRgb, int> Counts;
  const QRect R = Area.intersected(Image.rect());
  for (int Y = R.top(); Y <= R.bottom(); ++Y)
    for (int X = R.left(); X <= R.right(); ++X) ++Counts[Image.pixel(X, Y) | 0xFF000000u];
  const auto Most = std::max_element(Counts.begin(), Counts.end(),
                                     [](const auto& A, const auto& B) { return A.second < B.second; });
  return Most == Counts.end() ? QColor() : QColor::fromRgb(Most->first);
}

// What is drawn on the ground of an area: the strongest contrast one of
// its pixels has with the ground, and how many pixels reach Wanted.
struct TInk {
  double Strongest = 1;
  int Reaching = 0;
};

inline TInk InkOn(const QImage& Image, const QRect& Area, const QColor& GroundColor, double Wanted) {
  TInk Ink;
  const QRect R = Area.intersected(Image.rect());
  for (int Y = R.top(); Y <= R.bottom(); ++Y)
    for (int X = R.left(); X <= R.right(); ++X) {
      const double C = Contrast(QColor::fromRgb(Image.pixel(X, Y)), GroundColor);
      Ink.Strongest = std::max(Ink.Strongest, C);
      if (C >= Wanted) ++Ink.Reaching;
    }
  return Ink;
}

}  // namespace Meterix::Testing
