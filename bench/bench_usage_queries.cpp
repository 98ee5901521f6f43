// Usage summaries over five years of hourly rows: 4 adapters (the last the
// applications adapter) x 3 users, 500 applications with four shares per
// applications-adapter hour.  The recent-hours query runs every minute for a
// sliding-window quota; it is measured beside the same statement without
// the day bounds, which must read every row.
//
// The file is made once by the test database builder and kept under the
// build's cache folder (made again when the builder changes); each run
// reads a private copy, so nothing a run does reaches the cached file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "bench_usage_file.h"
#include "core/storage/meterix_db.h"
#include "core/storage/usage_frame_store.h"
#include "core/settings/settings.h"

namespace {

using namespace Meterix;

const TDateTime LastDay = Bench::UsageFileLastDay;

TMeterixDB& BenchDb() {
  static std::unique_ptr<TMeterixDB> Db = TMeterixDB::Open(Bench::CopyOfUsageFile());
  return *Db;
}

void PinClock() {
  SetClockForTests([] { return ComposeDateTime(LastDay, EncodeTime(10, 30, 0)); });
}

void BM_GetUsageYear(benchmark::State& State) {
  TMeterixDB& Db = BenchDb();
  for (auto _ : State) {
    TUsageTotals T = Db.GetUsage(EncodeDate(2024, 1, 1), LastDay, hsIgnoreHour);
    benchmark::DoNotOptimize(T);
  }
}
BENCHMARK(BM_GetUsageYear)->Unit(benchmark::kMillisecond);

void BM_GetRecentUsage24h(benchmark::State& State) {
  TMeterixDB& Db = BenchDb();
  PinClock();
  for (auto _ : State) {
    TUsageTotals T = Db.GetRecentUsage(hsIgnoreHour, 24, "", "");
    benchmark::DoNotOptimize(T);
  }
}
BENCHMARK(BM_GetRecentUsage24h)->Unit(benchmark::kMillisecond);

// The reference: the same hour arithmetic without the day bounds.
void BM_GetRecentUsage24hWithoutDayIndex(benchmark::State& State) {
  TMeterixDB& Db = BenchDb();
  for (auto _ : State) {
    TSQLiteDBEx::TGuard G(Db);
    Db.Prepare("SELECT COALESCE(SUM(DATA_IN), 0), COALESCE(SUM(DATA_OUT), 0), COALESCE(MIN(DAY), 0), "
               "COALESCE(MAX(DAY), 0) FROM USAGE_WITH_STATUS WHERE (julianday(:NOW) - "
               "julianday(datetime(day, '+' || hour || ' hour'))) * 24 BETWEEN 0 AND :HOURS AND STATUS <> 'I'");
    Db.BindDateTimeByName("NOW", ComposeDateTime(LastDay, EncodeTime(10, 30, 0)));
    Db.BindDoubleByName("HOURS", 24.0);
    Db.Step();
    benchmark::DoNotOptimize(Db.ColumnInt64(0));
    Db.CloseQuery();
  }
}
BENCHMARK(BM_GetRecentUsage24hWithoutDayIndex)->Unit(benchmark::kMillisecond);

void BM_GetProcessUsageYear(benchmark::State& State) {
  TMeterixDB& Db = BenchDb();
  for (auto _ : State) {
    TProcessUsageList L = Db.GetProcessUsage(EncodeDate(2024, 1, 1), LastDay, hsIgnoreHour);
    benchmark::DoNotOptimize(L);
  }
}
BENCHMARK(BM_GetProcessUsageYear)->Unit(benchmark::kMillisecond);

// A report row of a year expanded to its days, and a day to its hours.
void BM_FrameYearDays(benchmark::State& State) {
  TMeterixDB& Db = BenchDb();
  for (auto _ : State) {
    auto Days = GetUsageDays(Db, EncodeDate(2024, 1, 1), LastDay, {hsIgnoreHour, "", ""});
    benchmark::DoNotOptimize(Days);
  }
}
BENCHMARK(BM_FrameYearDays)->Unit(benchmark::kMillisecond);

void BM_FrameDayHours(benchmark::State& State) {
  TMeterixDB& Db = BenchDb();
  for (auto _ : State) {
    auto Hours = GetUsageHours(Db, EncodeDate(2024, 6, 1), {hsIgnoreHour, "", ""});
    benchmark::DoNotOptimize(Hours);
  }
}
BENCHMARK(BM_FrameDayHours)->Unit(benchmark::kMillisecond);

void BM_FrameProgramYearDays(benchmark::State& State) {
  TMeterixDB& Db = BenchDb();
  for (auto _ : State) {
    auto Days = GetProcessUsageDays(Db, EncodeDate(2024, 1, 1), LastDay, {"app7", "Application 7"},
                                    {hsIgnoreHour, "", ""});
    benchmark::DoNotOptimize(Days);
  }
}
BENCHMARK(BM_FrameProgramYearDays)->Unit(benchmark::kMillisecond);

// Excluding a program and counting it again: each iteration is one change.
void BM_ExcludeProgram(benchmark::State& State) {
  TMeterixDB& Db = BenchDb();
  bool Excluded = false;
  for (auto _ : State) {
    Excluded = !Excluded;
    SetProcessExcluded(Db, "/usr/bin/app7", Excluded);
  }
  if (Excluded) SetProcessExcluded(Db, "/usr/bin/app7", false);
}
BENCHMARK(BM_ExcludeProgram)->Unit(benchmark::kMillisecond);

// The reference: the flag and a recount of every usage row that has
// program rows, as one statement over the whole table.
void BM_ExcludeProgramWholeTable(benchmark::State& State) {
  TMeterixDB& Db = BenchDb();
  bool Excluded = false;
  for (auto _ : State) {
    Excluded = !Excluded;
    TSQLiteDBEx::TGuard G(Db);
    Db.Exec(std::string("UPDATE PROCESS SET EXCLUDED = ") + (Excluded ? "1" : "0") +
            " WHERE FILE_NAME = '/usr/bin/app7'");
    Db.Exec("UPDATE USAGE SET DATA_IN = (SELECT IFNULL(SUM(DATA_IN), 0) FROM PROCESS_USAGE JOIN PROCESS ON "
            "PROCESS_USAGE.PROCESS_ID = PROCESS.ID WHERE USAGE_ID = USAGE.ID AND EXCLUDED = 0), DATA_OUT = (SELECT "
            "IFNULL(SUM(DATA_OUT), 0) FROM PROCESS_USAGE JOIN PROCESS ON PROCESS_USAGE.PROCESS_ID = PROCESS.ID "
            "WHERE USAGE_ID = USAGE.ID AND EXCLUDED = 0) WHERE EXISTS (SELECT * FROM PROCESS_USAGE WHERE USAGE_ID = "
            "USAGE.ID)");
  }
  if (Excluded) SetProcessExcluded(Db, "/usr/bin/app7", false);
}
BENCHMARK(BM_ExcludeProgramWholeTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
