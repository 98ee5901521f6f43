// The usage chart's line series drawn by Qt's antialiased painter: the
// yardstick the span filler's pixels and speed are held against, in the
// tests, the render tool and the benchmark.  Never used by the program.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <vector>

#include "platform/graphics/bitmap32.h"
#include "windows/usage_time_chart.h"

namespace Meterix::UsageChartQt {

inline QColor ToQColor(Platform::TColor C, int Alpha) {
  const Platform::TRGB R = Platform::ColorToRGB(Platform::ResolveSystemColor(C));
  return QColor(R.R, R.G, R.B, Alpha);
}

// Each series' closed area at alpha 50, then its polyline at alpha 200
// with round joins and caps, as the chart's lines are.
inline void DrawSeries(Platform::TBitmap32& Target, const std::vector<TUsageSeries>& Series, double Width) {
  QPainter Painter(&Target.Image());
  Painter.setRenderHint(QPainter::Antialiasing);
  for (const TUsageSeries& S : Series) {
    if (S.Points.size() < 2) continue;
    QPainterPath Area;
    Area.moveTo(S.Points.front().X, S.Base);
    for (const Platform::TPointF& P : S.Points) Area.lineTo(P.X, P.Y);
    Area.lineTo(S.Points.back().X, S.Base);
    Area.closeSubpath();
    Painter.fillPath(Area, ToQColor(S.Color, 50));
    QPainterPath Line;
    Line.moveTo(S.Points.front().X, S.Points.front().Y);
    for (size_t I = 1; I < S.Points.size(); ++I) Line.lineTo(S.Points[I].X, S.Points[I].Y);
    // The stroke's outline filled, not strokePath: a pen of one pixel
    // takes the painter's thin-line path, which draws a lighter line than
    // the round-joined stroke of that width.
    QPainterPathStroker Stroker;
    Stroker.setWidth(Width);
    Stroker.setCapStyle(Qt::RoundCap);
    Stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath Outline = Stroker.createStroke(Line);
    Outline.setFillRule(Qt::WindingFill);
    Painter.fillPath(Outline, ToQColor(S.Color, 200));
  }
}

}  // namespace Meterix::UsageChartQt
