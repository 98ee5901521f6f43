// The adapter list's share of the one-second tick (sampling 4 and 32
// adapters from an adapter list built in memory, so the figure is the
// list's own work; the kernel snapshot is measured by
// bench_traffic_snapshot) and the minute save with 8 adapters and 500
// applications written with the per-application statements.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "core/storage/meterix_db.h"
#include "core/storage/usage_store.h"
#include "traffic/adapter_list.h"

namespace {

using namespace Meterix;

// Times counter sampling and the minute save against a real database in a scratch folder. For
// sampling, the adapter list's CreateIfList is replaced by a function that hands out copies of
// prepared TBenchIfList snapshots in turn, so the counters move from round to round. For the save,
// the list is given a TBenchApplications, whose rows are written to the same database. The folder
// is declared before the database in both, so it is removed only after the database is gone.
class TBenchIfList : public TIfList {
 public:
  TBenchIfList(int Count, uint32_t Step) {
    for (int I = 0; I < Count; ++I) {
      TIfItem* It = FindOrAdd("eth" + std::to_string(I));
      // Counters grow with Step and faster for later adapters: I = 3 at Step 2 gives 1000 + 2 *
      // 1500 * 4 = 13000. The largest used here, Step 63 with 32 adapters, is about 3 million and
      // stays far inside 32 bits.
      It->InOctets = 1000 + Step * 1500 * static_cast<uint32_t>(I + 1);
      It->OutOctets = 1000 + Step * 300 * static_cast<uint32_t>(I + 1);
      It->InPackets = It->OutPackets = 1 + Step;
      It->Gateways.push_back(TIPAddr());
    }
  }
};

struct TBenchFolder {
  // The process id keeps two runs at the same time out of each other's folder.
  std::string Path = std::filesystem::temp_directory_path() / ("meterix-tick-" + std::to_string(getpid()));
  TBenchFolder() { std::filesystem::create_directories(Path); }
  ~TBenchFolder() { std::filesystem::remove_all(Path); }
};

void BM_Sampling(benchmark::State& State) {
  TBenchFolder Folder;
  auto Db = TMeterixDB::Open(Folder.Path + "/Meterix.db3");
  TAdapterList List;
  const int Count = static_cast<int>(State.range(0));
  // The snapshots are made before the loop: only the list's work is timed.
  std::vector<std::unique_ptr<TIfList>> Snapshots;
  for (uint32_t S = 0; S < 64; ++S) Snapshots.push_back(std::make_unique<TBenchIfList>(Count, S));
  size_t Next = 0;
  // The caller becomes the owner of the list it gets, so each call makes a copy and the prepared
  // snapshot stays for later rounds. After snapshot 63 the index wraps to 0 and the counters fall
  // back to their start.
  List.CreateIfList = [&]() -> std::unique_ptr<TIfList> {
    auto Copy = std::make_unique<TBenchIfList>(0, 0);
    const TIfList& Src = *Snapshots[Next++ % Snapshots.size()];
    for (int I = 0; I < Src.Count(); ++I) {
      TIfItem* It = Copy->FindOrAdd(Src[I].Name);
      *It = Src[I];
    }
    return Copy;
  };
  for (auto _ : State) List.UpdateCounters(*Db);
}
BENCHMARK(BM_Sampling)->Arg(4)->Arg(32)->Unit(benchmark::kMicrosecond);

class TBenchApplications : public TApplicationUsageWriter {
 public:
  void CloseHour(const THourKey&) override {}
  std::vector<THourKey> ClosedHours() const override { return {}; }
  void WriteClosedHour(TMeterixDB&, size_t, int64_t) override {}
  // The 500 rows are built anew in every call, so making their strings is part of the measured
  // save.
  void WriteUsage(TMeterixDB& Db, int64_t UsageId) override {
    std::vector<TProcessUsageRow> Rows;
    for (int P = 0; P < 500; ++P)
      Rows.push_back({"/usr/lib/app" + std::to_string(P) + "/bin/app" + std::to_string(P), "app" + std::to_string(P),
                      "Application " + std::to_string(P), uint64_t(1000 + P), uint64_t(100 + P)});
    WriteProcessUsage(Db, UsageId, Rows);
  }
  void Committed() override {}
  void RolledBack() override {}
  void Forget() override {}
};

void BM_MinuteSave(benchmark::State& State) {
  TBenchFolder Folder;
  auto Db = TMeterixDB::Open(Folder.Path + "/Meterix.db3");
  TAdapterList List(std::make_unique<TBenchApplications>());
  for (int I = 0; I < 8; ++I) {
    TAdapterItem& A = List.Add(std::make_unique<TAdapterItem>("eth" + std::to_string(I), "Adapter", akAdapter));
    A.SetActive(true);
  }
  List.Add(std::make_unique<TAdapterItem>(ApplicationsAdapterName, "Applications", akApplications)).SetActive(true);
  for (auto _ : State) {
    // The amounts are set again before each Save so that every round has traffic to write. Only
    // indexes 0 to 7 are set; index 8 is the applications adapter added last.
    for (int I = 0; I < 8; ++I) List[I].SetUnsaved(123456, 7890);
    List.Save(*Db);
  }
  List[8].SetActive(false);
}
BENCHMARK(BM_MinuteSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
