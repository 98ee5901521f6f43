// A monthly automatic report with all five tables, as CSV and as HTML, over
// five years of hourly rows (4 adapters, the last the applications adapter,
// x 3 users, 500 applications with four shares per applications-adapter
// hour) and a month of speed tests, uptime hours and outages.  The report
// is built into memory, as a run does before it delivers.
//
// Beside it, in the same run, the reference: the same five statements
// prepared, bound and stepped through the sqlite3 C API with every column
// read, and nothing written; it runs first, so both find the file's pages
// in memory.  The ratio of CPU times (report / statements; on a loaded
// machine the wall time says more about the neighbours) shows what the
// sections and writers add to the database's own work; at most 1.3 wanted.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "bench_usage_file.h"
#include "core/formats/system_report_locale.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "ratio_reporter.h"
#include "services/auto_report.h"

namespace {

using namespace Meterix;

// The copy of the cached usage file that Database() opens, with a month of
// speed tests, uptime and outages added.
const std::string& Prepared() {
  static const std::string File = [] {
    const std::string Copy = Bench::CopyOfUsageFile();
    setenv("METERIX_DATA_DIR", std::filesystem::path(Copy).parent_path().c_str(), 1);
    TMeterixDB& Db = Database();
    TSQLiteDBEx::TGuard G(Db);
    Db.Exec("WITH RECURSIVE N(I) AS (SELECT 0 UNION ALL SELECT I + 1 FROM N WHERE I < 30 * 24 - 1) "
            "INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) SELECT date('2024-12-01', '+' || "
            "(I / 24) || ' days'), I % 24, 10 + I % 7, 60 * (12 + I % 5), 60 FROM N");
    Db.Exec("WITH RECURSIVE N(I) AS (SELECT 0 UNION ALL SELECT I + 1 FROM N WHERE I < 99) "
            "INSERT INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT) SELECT "
            "datetime('2024-12-01 00:17:00', '+' || (I * 7) || ' hours'), 9 + I % 11, 1200000 + I, 250000 + I, "
            "1500000 + I, 300000 + I FROM N");
    Db.Exec("WITH RECURSIVE N(I) AS (SELECT 0 UNION ALL SELECT I + 1 FROM N WHERE I < 49) "
            "INSERT INTO DOWNTIME (DAY, STARTED, DURATION) SELECT date('2024-12-01', '+' || (I % 31) || ' days'), "
            "time('00:00:00', '+' || (I * 97) || ' minutes'), 30 + I FROM N");
    return Copy;
  }();
  return File;
}

void PinClock() { SetClockForTests([] { return EncodeDate(2025, 1, 5) + EncodeTime(8, 0, 0); }); }

void Report(benchmark::State& State, TAutoReportFormat Format) {
  Prepared();
  PinClock();
  static TSystemReportLocale Locale;
  SetReportLocale(&Locale);
  TAutoReport Job;
  Job.Period = apMonthly;
  Job.Format = Format;
  Job.Content = asUsage | asApplications | asSpeedTests | asUptime | asDowntime;
  size_t Bytes = 0;
  for (auto _ : State) {
    TMemoryStream S;
    Job.WriteReport(S);
    Bytes = S.Data().size();
    benchmark::DoNotOptimize(S.Data().data());
  }
  State.counters["report_bytes"] = double(Bytes);
}

void BM_MonthlyReportCsv(benchmark::State& State) { Report(State, TAutoReportFormat::rfCSV); }
void BM_MonthlyReportHtml(benchmark::State& State) { Report(State, TAutoReportFormat::rfHTM); }

// The reference: the sections' five statements on their own connection.
void BM_FiveStatementsSqliteApi(benchmark::State& State) {
  sqlite3* Db = nullptr;
  if (sqlite3_open_v2(Prepared().c_str(), &Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    State.SkipWithError("cannot open the database");
    return;
  }
  static const char* const Statements[] = {
      "SELECT SUM(DATA_IN) AS DATA_IN, SUM(DATA_OUT) AS DATA_OUT, USER_NAME, DAY FROM USAGE_WITH_STATUS WHERE DAY "
      "BETWEEN :DATE_FROM AND :DATE_TO AND STATUS <> 'I' GROUP BY 3, 4 ORDER BY 3, 4",
      "SELECT SUM(DATA_IN) AS DATA_IN, SUM(DATA_OUT) AS DATA_OUT, SUM(DATA_IN + DATA_OUT) AS DATA_BOTH, FILE_BASE, "
      "FILE_DESC FROM PROCESS_USAGE_WITH_STATUS WHERE DAY BETWEEN :DATE_FROM AND :DATE_TO AND STATUS <> 'I' AND "
      "EXCLUDED = 0 GROUP BY FILE_BASE, FILE_DESC ORDER BY 3 DESC, 5 ASC",
      "SELECT * FROM SPEEDTEST WHERE date(TIMESTAMP) BETWEEN :DATE_FROM AND :DATE_TO ORDER BY TIMESTAMP",
      "SELECT * FROM UPTIME WHERE DAY BETWEEN :DATE_FROM AND :DATE_TO ORDER BY DAY, HOUR",
      "SELECT * FROM DOWNTIME WHERE DAY BETWEEN :DATE_FROM AND :DATE_TO ORDER BY DAY, STARTED"};
  int64_t Sink = 0;
  for (auto _ : State) {
    for (const char* SQL : Statements) {
      sqlite3_stmt* S = nullptr;
      sqlite3_prepare_v2(Db, SQL, -1, &S, nullptr);
      sqlite3_bind_text(S, sqlite3_bind_parameter_index(S, ":DATE_FROM"), "2024-12-01", -1, SQLITE_STATIC);
      sqlite3_bind_text(S, sqlite3_bind_parameter_index(S, ":DATE_TO"), "2024-12-31", -1, SQLITE_STATIC);
      while (sqlite3_step(S) == SQLITE_ROW)
        for (int C = 0, N = sqlite3_column_count(S); C < N; ++C) {
          Sink += sqlite3_column_int64(S, C);
          const unsigned char* Text = sqlite3_column_text(S, C);
          Sink += Text ? Text[0] : 0;
        }
      sqlite3_finalize(S);
    }
  }
  benchmark::DoNotOptimize(Sink);
  sqlite3_close(Db);
}
BENCHMARK(BM_FiveStatementsSqliteApi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthlyReportCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthlyReportHtml)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Meterix::Bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const double Reference = Reporter.CpuSeconds["BM_FiveStatementsSqliteApi"];
  for (const char* Name : {"BM_MonthlyReportCsv", "BM_MonthlyReportHtml"})
    if (Reference > 0 && Reporter.CpuSeconds.count(Name))
      std::printf("auto_report: %s / the five statements = %.2f CPU (at most 1.3 wanted)\n", Name,
                  Reporter.CpuSeconds[Name] / Reference);
  benchmark::Shutdown();
  Meterix::FreeDatabase();
  return 0;
}
