// Cost of the tray graph's share of the one-second tick: copying the two
// histories, drawing the histogram or the level bars into the icon and
// comparing it with the picture shown; and, when a pixel changed, handing
// the picture to QSystemTrayIcon (offscreen platform).  The budget of the
// whole tick is 1 ms of CPU.  "news/tick" counts calls of operator new
// per tick: drawing an unchanged picture must make none.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <atomic>
#include <cstdlib>
#include <new>

#include "core/settings/settings.h"
#include "shell/tray_graph.h"
#include "shell/tray_icon.h"

namespace {
std::atomic<uint64_t> News{0};
}  // namespace

void* operator new(size_t Size) {
  News.fetch_add(1, std::memory_order_relaxed);
  if (void* P = std::malloc(Size ? Size : 1)) return P;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, size_t) noexcept { std::free(P); }

namespace Meterix {
namespace {

// An hour of varied traffic, so every column has a bar.
void Fill(TRateHistory& H, uint64_t Seed) {
  for (int I = 0; I < TRateHistory::Capacity; ++I) H.Push((Seed * 7919 + uint64_t(I) * 104729) % 200000);
}

// The settings are not loaded here: give the graph distinct colours.
void SetColours() {
  Settings().BackColor = RGBToColor(0, 0, 0);
  Settings().TextColor = RGBToColor(255, 255, 255);
  Settings().RecvColor = RGBToColor(0, 200, 0);
  Settings().SendColor = RGBToColor(220, 0, 0);
}

void TrayTick(benchmark::State& State, int Kind, bool Change) {
  SetColours();
  Settings().GraphIconKind = uint8_t(Kind);
  TTrayIcon Tray;
  TTrayGraph Graph;
  TRateHistory In[2], Out[2];
  Fill(In[0], 1);
  Fill(Out[0], 2);
  Fill(In[1], 3);
  Fill(Out[1], 4);
  UpdateTrayGraph(Tray, Graph, In[0], Out[0]);
  const uint64_t HandOversBefore = Tray.IconUpdates();
  const uint64_t NewsBefore = News.load();
  int Turn = 0;
  for (auto _ : State) {
    if (Change) Turn ^= 1;
    UpdateTrayGraph(Tray, Graph, In[Turn], Out[Turn]);
  }
  State.counters["hand-overs/tick"] =
      benchmark::Counter(double(Tray.IconUpdates() - HandOversBefore) / double(State.iterations()));
  State.counters["news/tick"] = benchmark::Counter(double(News.load() - NewsBefore) / double(State.iterations()));
}

void BM_HistogramUnchanged(benchmark::State& S) { TrayTick(S, 3, false); }
void BM_HistogramChanged(benchmark::State& S) { TrayTick(S, 3, true); }
void BM_LevelBarsUnchanged(benchmark::State& S) { TrayTick(S, 4, false); }
void BM_LevelBarsChanged(benchmark::State& S) { TrayTick(S, 4, true); }

void BM_LogoRefresh(benchmark::State& State) {
  SetColours();
  Settings().GraphIconKind = 0;
  TTrayIcon Tray;
  bool Paused = false;
  for (auto _ : State) {
    Paused = !Paused;
    RefreshTrayIcon(Tray, {Paused, false, true});
  }
  State.counters["hand-overs/call"] = benchmark::Counter(double(Tray.IconUpdates()) / double(State.iterations()));
}

BENCHMARK(BM_HistogramUnchanged);
BENCHMARK(BM_HistogramChanged);
BENCHMARK(BM_LevelBarsUnchanged);
BENCHMARK(BM_LevelBarsChanged);
BENCHMARK(BM_LogoRefresh);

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
