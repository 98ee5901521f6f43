// Cost of one paint of the one-hour chart (the graph window repaints it
// every second): every line type at the graph window's default size of
// 455 x 161 with a full hour of traffic, and a 1920 x 400 chart, beside
// Qt's antialiased painter filling and stroking the same Area and
// Mirrored series in the same run.  The budget is 2 ms per paint for
// every type; "ratio_to_qt" is our paint time over the painter's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "bench_rate_hour.h"
#include "shell/histogram.h"

namespace Meterix {
namespace {

void Prepare(THistogram& Chart, TLineType Type, int Width, int Height) {
  Chart.resize(Width, Height);
  Chart.LineType = Type;
  Chart.EnableGradient = true;
  Chart.SetTickInterval(60);
  Chart.SetTimeOfDay([] { return 12 * 3600; });
  Chart.SetData(BenchRateHour(1), BenchRateHour(7));
}

// Qt's antialiased fill and stroke of the series the chart draws for
// Area or Mirrored, on a bitmap of the chart's plot size.
double QtPaintSeconds(const THistogram& Chart) {
  const TPlotArea& A = Chart.PlotArea();
  const int Step = Chart.GetStep();
  QImage Image(Chart.Plot().Width(), Chart.Plot().Height(), QImage::Format_ARGB32_Premultiplied);
  const bool Mirrored = Chart.LineType == TLineType::Mirrored;
  const int Mid = (A.Top + A.Bottom) / 2;
  const auto Start = std::chrono::steady_clock::now();
  long Rounds = 0;
  auto Paint = [&] {
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    Painter.setRenderHint(QPainter::Antialiasing);
    for (int Series = 0; Series < 2; ++Series) {
      const TRateHistory& H = Series == 0 ? Chart.HistoryIn() : Chart.HistoryOut();
      const int Base = Mirrored ? (Series == 0 ? Mid : Mid + 1) : A.Bottom;
      const int Dir = Mirrored && Series == 1 ? 1 : -1;
      const double Upp = (Mirrored ? 2 : 1) * std::max(A.UnitsPerPixel, 1e-9);
      QPainterPath Area, Line;
      Area.moveTo(A.Right - 0.5, Base);
      for (int K = 0;; ++K) {
        const int X = std::max(A.Right - 1 - Step * K, A.Left + 1);
        const QPointF P(X + 0.5, Base + Dir * std::min(double(H.GetSample(K)) / Upp, double(A.Bottom - A.Top)));
        Area.lineTo(P);
        if (K == 0) Line.moveTo(P); else Line.lineTo(P);
        if (X == A.Left + 1 || K + 1 >= TRateHistory::Capacity) {
          Area.lineTo(P.x(), Base);
          break;
        }
      }
      Area.closeSubpath();
      const QColor C = Series == 0 ? QColor(0, 0, 128) : QColor(0, 128, 0);
      Painter.fillPath(Area, QColor(C.red(), C.green(), C.blue(), 50));
      Painter.strokePath(Line, QPen(QColor(C.red(), C.green(), C.blue(), 200), Step, Qt::SolidLine, Qt::RoundCap,
                                    Qt::RoundJoin));
    }
  };
  do {
    Paint();
    ++Rounds;
  } while (std::chrono::steady_clock::now() - Start < std::chrono::milliseconds(200) && Rounds < 200);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count() / double(Rounds);
}

// The area charts keep what they drew when nothing but new seconds
// changed; a receive colour that changes every paint leaves nothing to
// keep, so each of these paints is drawn whole, as the figures beside the
// painter's need.
void RenderWhole(THistogram& Chart) {
  Chart.RecvColor ^= 1;
  Chart.Render();
}

void Paint(benchmark::State& State, TLineType Type, int Width, int Height) {
  THistogram Chart;
  Prepare(Chart, Type, Width, Height);
  Chart.Render();
  for (auto _ : State) {
    RenderWhole(Chart);
    benchmark::DoNotOptimize(Chart.Frame().Pixel(0, 0));
  }
  if (Type == TLineType::Area || Type == TLineType::Mirrored) {
    // Our whole paint (background, series, grid, labels, ticks, rates)
    // against the painter's two series alone, timed the same way.
    const auto Start = std::chrono::steady_clock::now();
    long Rounds = 0;
    do {
      RenderWhole(Chart);
      ++Rounds;
    } while (std::chrono::steady_clock::now() - Start < std::chrono::milliseconds(200) && Rounds < 2000);
    const double Ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count() / double(Rounds);
    const double Qt = QtPaintSeconds(Chart);
    State.counters["ours_ms"] = Ours * 1e3;
    State.counters["qt_series_ms"] = Qt * 1e3;
    State.counters["ratio_to_qt"] = Ours / Qt;
  }
}

#define METERIX_HISTOGRAM_BENCH(Name, Type)                                                    \
  void BM_##Name(benchmark::State& S) { Paint(S, TLineType::Type, 455, 161); }                 \
  void BM_##Name##_1920x400(benchmark::State& S) { Paint(S, TLineType::Type, 1920, 400); }    \
  BENCHMARK(BM_##Name)->Unit(benchmark::kMillisecond);                                         \
  BENCHMARK(BM_##Name##_1920x400)->Unit(benchmark::kMillisecond);

// The paint a graph window makes every second: one new second of both
// totals, the kept area chart moved along and its changed columns drawn.
void NewSecond(benchmark::State& State, TLineType Type, int Width, int Height) {
  THistogram Chart;
  Prepare(Chart, Type, Width, Height);
  TRateHistory In = Chart.HistoryIn(), Out = Chart.HistoryOut();
  Chart.Render();
  uint64_t Second = 0;
  for (auto _ : State) {
    ++Second;
    In.Push(In.GetSample(TRateHistory::Capacity - 1) + Second % 7);
    Out.Push(Out.GetSample(TRateHistory::Capacity - 1) + Second % 5);
    Chart.SetData(In, Out);
    Chart.Render();
    benchmark::DoNotOptimize(Chart.Frame().Pixel(0, 0));
  }
  State.counters["redrawn_columns"] = Chart.RedrawnColumns();
}

// A chart made and painted once: a graph window or a settings preview
// opened, and the first paint of any chart; the memory it takes is new.
void FirstPaint(benchmark::State& State, TLineType Type, int Width, int Height) {
  for (auto _ : State) {
    THistogram Chart;
    Prepare(Chart, Type, Width, Height);
    Chart.Render();
    benchmark::DoNotOptimize(Chart.Frame().Pixel(0, 0));
  }
}

#define METERIX_HISTOGRAM_FIRST_BENCH(Name, Type)                                                           \
  void BM_##Name##FirstPaint(benchmark::State& S) { FirstPaint(S, TLineType::Type, 455, 161); }              \
  void BM_##Name##FirstPaint_1920x400(benchmark::State& S) { FirstPaint(S, TLineType::Type, 1920, 400); } \
  BENCHMARK(BM_##Name##FirstPaint)->Unit(benchmark::kMillisecond);                                          \
  BENCHMARK(BM_##Name##FirstPaint_1920x400)->Unit(benchmark::kMillisecond);

#define METERIX_HISTOGRAM_SECOND_BENCH(Name, Type)                                                       \
  void BM_##Name##NewSecond(benchmark::State& S) { NewSecond(S, TLineType::Type, 455, 161); }              \
  void BM_##Name##NewSecond_1920x400(benchmark::State& S) { NewSecond(S, TLineType::Type, 1920, 400); } \
  BENCHMARK(BM_##Name##NewSecond)->Unit(benchmark::kMillisecond);                                          \
  BENCHMARK(BM_##Name##NewSecond_1920x400)->Unit(benchmark::kMillisecond);

METERIX_HISTOGRAM_BENCH(Histogram, Histogram)
METERIX_HISTOGRAM_BENCH(Polyline, Polyline)
METERIX_HISTOGRAM_BENCH(Numeric, Numeric)
METERIX_HISTOGRAM_BENCH(Columns, Columns)
METERIX_HISTOGRAM_BENCH(Area, Area)
METERIX_HISTOGRAM_BENCH(Mirrored, Mirrored)
METERIX_HISTOGRAM_SECOND_BENCH(Area, Area)
METERIX_HISTOGRAM_SECOND_BENCH(Mirrored, Mirrored)
METERIX_HISTOGRAM_FIRST_BENCH(Area, Area)
METERIX_HISTOGRAM_FIRST_BENCH(Mirrored, Mirrored)

}  // namespace
}  // namespace Meterix

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
