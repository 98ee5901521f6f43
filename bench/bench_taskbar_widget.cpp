// Cost of the taskbar widget's share of the one-second tick: the refresh
// (the hour of both totals copied into its graph) and one paint of the
// whole widget (rates texts, graph with labels) into its bitmap, at the
// widget's design size and as a strip along a 1920-pixel panel.  The
// budget is 0.3 ms of CPU for each; every iteration pushes a new second,
// so the graph really changes.  The area chart moves what it drew along
// by the new second and draws only the columns that changed; drawn whole
// (after a change of scale, size or options), nearly all of a wide
// strip's time is the chart's drawing of an hour of samples, so the strip
// is measured that way too.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "core/settings/settings.h"
#include "shell/taskbar_form.h"
#include "traffic/adapter_list.h"
#include "traffic/traffic_snapshot.h"

namespace Meterix {
namespace {

void Fill(TRateHistory& H, uint64_t Seed) {
  for (int I = 0; I < TRateHistory::Capacity; ++I) H.Push((Seed * 7919 + uint64_t(I) * 104729) % 2000000);
}

void WidgetTick(benchmark::State& State, int Width, int Height, bool Labels, uint8_t LineType = 4,
                bool Whole = false) {
  TSettings& S = Settings();
  S.TaskShowRates = true;
  S.TaskShowGraph = true;
  S.TaskShowLabels = Labels;
  S.TaskAnchor = 2;
  S.LineType = LineType;
  S.Transparent = false;
  TAdapterList& L = AdapterList();
  Fill(L.TotalIn, 1);
  Fill(L.TotalOut, 2);
  TfmTaskbar Widget(false, {}, false);
  Widget.resize(Width, Height);
  Widget.Render();
  uint64_t Second = 0;
  for (auto _ : State) {
    ++Second;
    L.TotalIn.Push((Second * 104729) % 2000000);
    L.TotalOut.Push((Second * 7919) % 2000000);
    // A width that changes every second leaves nothing of the last paint
    // to keep: the whole chart is drawn each time.
    if (Whole) Widget.resize(Width - int(Second % 2), Height);
    Widget.Refresh(*SnapshotOfList(L, Settings().Hidden().MeanSamples));
    Widget.Render();
    benchmark::DoNotOptimize(Widget.Frame().Pixel(Width - 1, Height - 1));
  }
  State.counters["budget_ms"] = 0.3;
  State.counters["graph"] = Widget.GraphShown() ? 1 : 0;
}

void BM_Widget212x44(benchmark::State& S) { WidgetTick(S, 212, 44, false); }
void BM_Widget212x44Labels(benchmark::State& S) { WidgetTick(S, 212, 44, true); }
void BM_WidgetStrip1920x44(benchmark::State& S) { WidgetTick(S, 1920, 44, true); }
// The same strip with the plain column chart instead of the default areas.
void BM_WidgetStrip1920x44Columns(benchmark::State& S) { WidgetTick(S, 1920, 44, true, 0); }
// The strip drawn whole every time, as after a change of scale, size or
// options, instead of moved along by the new second.
void BM_WidgetStrip1920x44Whole(benchmark::State& S) { WidgetTick(S, 1920, 44, true, 4, true); }

BENCHMARK(BM_Widget212x44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Widget212x44Labels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidgetStrip1920x44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidgetStrip1920x44Columns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidgetStrip1920x44Whole)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Meterix

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
