// The start's check of the usage database (PRAGMA quick_check on a
// connection of its own, off the GUI thread) on a file as fifteen months of
// use leave it: 3 adapters (the last the applications adapter) x 3 users,
// 14 applications with four shares per applications-adapter hour.  Beside
// it, what a repair costs at most: carrying every row of that file into a
// new one, as is done when the check finds damage.
//
// The file is made once by the test database builder and kept under the
// build's cache folder; each run works on a private copy.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench_folder.h"
#include "core/storage/meterix_db.h"
#include "core/storage/readable_rows.h"
#include "tests/support/usage_db_builder.h"

namespace {

using namespace Meterix;

std::string FifteenMonths() {
  static Bench::TBenchFolder Folder("meterix-bench-check");
  static const std::string Copy = [] {
    Testing::TUsageDbShape Shape;
    Shape.LastDay = EncodeDate(2024, 12, 31);
    Shape.Days = 456;
    Shape.Adapters = 3;
    Shape.Users = 3;
    Shape.Applications = 14;
    Shape.ApplicationsPerHour = 4;
    Shape.Analyze = true;
    const std::string File = Folder.Path + "/Meterix.db3";
    std::filesystem::copy_file(Testing::CachedUsageDb(METERIX_BENCH_CACHE_DIR, Shape), File);
    return File;
  }();
  return Copy;
}

void BM_QuickCheck15Months(benchmark::State& State) {
  const std::string File = FifteenMonths();
  for (auto _ : State) {
    const std::string Findings = QuickCheckFindings(File, 1000);
    if (!Findings.empty()) State.SkipWithError(Findings.c_str());
  }
  State.counters["MB"] = static_cast<double>(std::filesystem::file_size(File)) / 1e6;
}
BENCHMARK(BM_QuickCheck15Months)->Unit(benchmark::kMillisecond);

void BM_CarryEveryRow15Months(benchmark::State& State) {
  const std::string File = FifteenMonths();
  const std::string Target = File + ".repair";
  int64_t Rows = 0;
  for (auto _ : State) {
    State.PauseTiming();
    std::filesystem::remove(Target);
    { auto Fresh = TMeterixDB::Open(Target); }
    State.ResumeTiming();
    Rows = CopyReadableRows(File, Target).Copied;
  }
  State.counters["rows"] = static_cast<double>(Rows);
  std::filesystem::remove(Target);
}
BENCHMARK(BM_CarryEveryRow15Months)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
