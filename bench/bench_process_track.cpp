// The per-application tracker under the program's loads: the minute save
// with 8 adapters and 500 applications (4 connections each) written from
// the real tracker, the application list's once-a-second rebuild, and one
// collector event (a counter reading under the tracker's lock).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "core/storage/meterix_db.h"
#include "traffic/adapter_list.h"
#include "traffic/process_rate_list.h"
#include "traffic/process_track.h"

namespace Meterix {
namespace {

struct TBenchFolder {
  std::string Path = std::filesystem::temp_directory_path() / ("meterix-apps-" + std::to_string(getpid()));
  TBenchFolder() { std::filesystem::create_directories(Path); }
  ~TBenchFolder() { std::filesystem::remove_all(Path); }
};

constexpr uint32_t Programs = 500;
constexpr uint64_t ConnectionsEach = 4;

void FillTracker(TProcessTrack& Track) {
  Track.Clear();
  for (uint32_t P = 0; P < Programs; ++P)
    for (uint64_t C = 0; C < ConnectionsEach; ++C)
      Track.AddConnection(1000 + P, C, {}, nullptr, [](uint32_t PID, std::string& Path, std::string& Desc) {
        Path = "/usr/lib/app" + std::to_string(PID) + "/bin/app" + std::to_string(PID);
        Desc = "Application " + std::to_string(PID);
        return true;
      });
}

// A minute of traffic on every connection, with its histories shifted.
void Traffic(TProcessTrack& Track, uint64_t Bytes) {
  TProcessTrack::TGuard G(Track);
  for (auto& [PID, P] : G.Processes())
    for (auto& [Id, C] : P->Connections) {
      C->AddBytes(Bytes + PID, Bytes / 10);
      uint64_t In, Out;
      C->Shift(In, Out);
    }
}

void BM_MinuteSaveWithTracker(benchmark::State& State) {
  TBenchFolder Folder;
  auto Db = TMeterixDB::Open(Folder.Path + "/Meterix.db3");
  FillTracker(ProcessTracker());
  TAdapterList List;  // its per-application step is the program's tracker
  for (int I = 0; I < 8; ++I)
    List.Add(std::make_unique<TAdapterItem>("eth" + std::to_string(I), "Adapter", akAdapter)).SetActive(true);
  List.Add(std::make_unique<TAdapterItem>(ApplicationsAdapterName, "Applications", akApplications)).SetActive(true);
  for (auto _ : State) {
    State.PauseTiming();
    for (int I = 0; I < 8; ++I) List[I].SetUnsaved(123456, 7890);
    Traffic(ProcessTracker(), 5000);
    State.ResumeTiming();
    List.Save(*Db);
  }
  List[8].SetActive(false);
  ProcessTracker().Clear();
}
BENCHMARK(BM_MinuteSaveWithTracker)->Unit(benchmark::kMillisecond);

void BM_RateListUpdate(benchmark::State& State) {
  TProcessTrack Track;
  FillTracker(Track);
  Traffic(Track, 5000);
  TProcessRateList Rates;
  for (auto _ : State) {
    Rates.Update(Track);
    benchmark::DoNotOptimize(Rates.Count());
  }
}
BENCHMARK(BM_RateListUpdate)->Unit(benchmark::kMicrosecond);

void BM_CounterReading(benchmark::State& State) {
  TProcessTrack Track;
  FillTracker(Track);
  uint64_t Reading = 0;
  uint32_t PID = 0;
  for (auto _ : State) {
    TProcessTrack::TGuard G(Track);
    auto P = G.Processes().find(1000 + PID++ % Programs);
    P->second->Connections.at(Reading % ConnectionsEach)->UpdateCounters(Reading * 100, Reading * 10);
    ++Reading;
  }
}
BENCHMARK(BM_CounterReading)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace Meterix

BENCHMARK_MAIN();
