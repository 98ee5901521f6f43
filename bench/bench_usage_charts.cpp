// Cost of one paint of the usage report's charts: the time chart with a
// week (6 points), two months (61), 262 and five years (1826) of days in
// every mode, and the ranked chart of 500 programs, at the report's
// 760 x 200 and at 1920 x 400, beside Qt's antialiased painter filling and
// stroking the same series as lines.  The budget is 2 ms and 5 ms per paint
// at the two sizes; with 1826 points, where the chart draws lines, our
// paint should stay under a twentieth of the painter's.  "ratio_to_qt" is
// our whole paint over the painter's series alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "windows/tests/usage_chart_qt_series.h"
#include "windows/usage_rank_chart.h"
#include "windows/usage_time_chart.h"

namespace Meterix {
namespace {

// Days of usage: weekly and seasonal swings with some noise.
void AddDays(TUsageChartBase& Chart, int Count) {
  uint64_t Seed = 7;
  for (int I = 0; I < Count; ++I) {
    Seed = Seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const double Noise = double((Seed >> 33) % 1000) / 1000.0;
    const double Day = 2e9 + 1e9 * std::sin(I / 58.0) + 4e8 * std::sin(I * 0.9) + 3e8 * Noise;
    Chart.AddPoint(uint64_t(Day), uint64_t(Day * 0.3), "day " + std::to_string(I));
  }
}

template <class TWork>
double SecondsPerRound(TWork Work) {
  const auto Start = std::chrono::steady_clock::now();
  long Rounds = 0;
  do {
    Work();
    ++Rounds;
  } while (std::chrono::steady_clock::now() - Start < std::chrono::milliseconds(200) && Rounds < 2000);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count() / double(Rounds);
}

void TimeChart(benchmark::State& State, TUsageChartMode Mode, int Points, int Width, int Height) {
  TUsageTimeChart Chart;
  Chart.resize(Width, Height);
  Chart.SetMode(Mode);
  AddDays(Chart, Points);
  Chart.Render();
  for (auto _ : State) {
    Chart.Render();
    benchmark::DoNotOptimize(Chart.Frame().Pixel(0, 0));
  }
  const double Ours = SecondsPerRound([&] { Chart.Render(); });
  const std::vector<TUsageSeries> Series = Chart.LineSeries();
  Platform::TBitmap32 Target(Chart.Frame().Width(), Chart.Frame().Height());
  const double Qt = SecondsPerRound([&] {
    Target.Fill(Platform::ColorToPixel(Platform::RGBToColor(255, 255, 255)));
    UsageChartQt::DrawSeries(Target, Series, Chart.LineWidth());
  });
  State.counters["lines"] = Chart.UseLines();
  State.counters["ours_ms"] = Ours * 1e3;
  State.counters["qt_series_ms"] = Qt * 1e3;
  State.counters["ratio_to_qt"] = Ours / Qt;
}

void RankChart(benchmark::State& State, int Width, int Height) {
  TUsageRankChart Chart;
  Chart.resize(Width, Height);
  AddDays(Chart, 500);
  Chart.Render();
  for (auto _ : State) {
    // Every paint after a load sorts the programs afresh.
    Chart.AddPoint(0, 0, "");
    Chart.Render();
    benchmark::DoNotOptimize(Chart.Frame().Pixel(0, 0));
  }
}

void RegisterAll() {
  const char* Names[] = {"Stacked", "Mirrored", "Received", "Sent"};
  for (int Mode = 0; Mode < 4; ++Mode)
    for (int Points : {6, 61, 262, 1826})
      for (auto [W, H] : {std::pair{760, 200}, std::pair{1920, 400}})
        benchmark::RegisterBenchmark(("BM_UsageTimeChart/" + std::string(Names[Mode]) + "/" + std::to_string(Points) +
                                      "/" + std::to_string(W) + "x" + std::to_string(H))
                                         .c_str(),
                                     [=](benchmark::State& S) { TimeChart(S, TUsageChartMode(Mode), Points, W, H); })
            ->Unit(benchmark::kMillisecond);
  for (auto [W, H] : {std::pair{760, 200}, std::pair{1920, 400}})
    benchmark::RegisterBenchmark(("BM_UsageRankChart/500/" + std::to_string(W) + "x" + std::to_string(H)).c_str(),
                                 [=](benchmark::State& S) { RankChart(S, W, H); })
        ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace Meterix

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication App(argc, argv);
  Meterix::RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
