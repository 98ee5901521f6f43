/*
 * Answers density and icon-size queries from Qt's current state at each call, keeping no copy,
 * with fixed fallbacks when Qt has no screen or style.
 */
#include "shell/display_metrics_qt.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <cmath>

namespace Meterix {

TQtDisplayMetrics::TQtDisplayMetrics() { SetDisplayMetrics(this); }

TQtDisplayMetrics::~TQtDisplayMetrics() { SetDisplayMetrics(nullptr); }

int TQtDisplayMetrics::ScreenDpi() const {
  const QScreen* S = QGuiApplication::primaryScreen();
  // Qt reports a fractional density; rounding to nearest turns 143.6 into 144, where a plain cast
  // would give 143.
  return S ? static_cast<int>(std::lround(S->logicalDotsPerInch())) : 96;
}

TPoint TQtDisplayMetrics::SmallIconSize() const {
  const int Size = QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize) : 16;
  return TPoint{Size, Size};
}

}  // namespace Meterix
