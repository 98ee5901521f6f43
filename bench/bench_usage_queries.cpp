// Usage summaries over five years of hourly rows: 4 adapters (one of them
// the applications adapter) x 3 users, 3,000 applications with two shares
// per applications-adapter hour.  The recent-hours query runs every minute
// for a sliding-window quota; it is measured beside the same statement
// without the day bounds, which must read every row.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "core/storage/meterix_db.h"
#include "core/settings/settings.h"

namespace {

using namespace Meterix;

const TDateTime LastDay = EncodeDate(2024, 12, 31);

// The generated database lives in a private temporary folder removed at exit.
struct TBenchFolder {
  std::string Path = std::filesystem::temp_directory_path() / ("meterix-bench-" + std::to_string(getpid()));
  TBenchFolder() { std::filesystem::create_directories(Path); }
  ~TBenchFolder() { std::filesystem::remove_all(Path); }
};

TMeterixDB& BenchDb() {
  static TBenchFolder Folder;
  static std::unique_ptr<TMeterixDB> Db = [] {
    auto D = TMeterixDB::Open(Folder.Path + "/Meterix.db3");
    TSQLiteDBEx::TGuard G(*D);
    D->Exec("BEGIN");
    D->Exec("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'a', 1), (2, 'wlan0', 0, 'b', 1),"
            "(3, 'router', 1, 'c', 1), (4, 'APPLICATIONS', 3, 'd', 1)");
    D->Exec("INSERT INTO USER (ID, NAME) VALUES (1, 'alice'), (2, 'bob'), (3, 'carol')");
    D->Exec("WITH RECURSIVE H(N) AS (SELECT 0 UNION ALL SELECT N + 1 FROM H WHERE N < 5 * 365 * 24 - 1) "
            "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) "
            "SELECT A.ID, U.ID, date('2020-01-02', '+' || (N / 24) || ' day'), N % 24, (N * 7919) % 100000, "
            "(N * 104729) % 10000 FROM H, ADAPTER A, USER U");
    D->Exec("WITH RECURSIVE P(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM P WHERE N < 3000) "
            "INSERT INTO PROCESS (ID, FILE_NAME, FILE_DESC, FILE_BASE) "
            "SELECT N, '/usr/bin/app' || N, 'Application ' || N, 'app' || N FROM P");
    D->Exec("INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) "
            "SELECT ID, 1 + (ID * 31) % 3000, DATA_IN / 2, DATA_OUT / 2 FROM USAGE WHERE ADAPTER_ID = 4 UNION ALL "
            "SELECT ID, 1 + (ID * 17 + 5) % 3000, DATA_IN / 3, DATA_OUT / 3 FROM USAGE WHERE ADAPTER_ID = 4");
    D->Exec("COMMIT");
    D->Exec("ANALYZE");
    return D;
  }();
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

}  // namespace

BENCHMARK_MAIN();
