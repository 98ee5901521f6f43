// The usage report window on the five-year file, offscreen: opened until
// Per Year is painted (300 ms), Per Year to Per Month repainted (100 ms),
// a General refresh (20 ms), the Applications tab for "This Month" (60 ms)
// and "This Year" (200 ms), and a reset of all users (1.2 times the bare
// cascading delete, run beside it).  The references in the same run: the
// per-period queries of the plain design (one summary query per year, per
// month, and the Since pane's), and a bare sum over USAGE.
//
// The window's own save through the loop is left out (no adapters count
// here): what is timed is the window's reading and painting.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench_usage_file.h"
#include "core/formats/date_time.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/storage/usage_days.h"
#include "traffic/traffic_monitor.h"
#include "windows/usage_report.h"

namespace Meterix {
namespace {

const TDateTime LastDay = Bench::UsageFileLastDay;

// The process's database is the bench copy of the five-year file.
TMeterixDB& BenchDb() {
  static const bool Ready = [] {
    const std::string File = Bench::CopyOfUsageFile();
    setenv("METERIX_DATA_DIR", std::filesystem::path(File).parent_path().c_str(), 1);
    SetClockForTests([] { return ComposeDateTime(LastDay, EncodeTime(12, 0, 0)); });
    TfmUsageReport::SaveUsageHook = [] {};
    Settings().TrackMode = 1;
    return true;
  }();
  (void)Ready;
  return Database();
}

std::unique_ptr<TfmUsageReport> OpenReport() {
  BenchDb();
  auto Report = std::make_unique<TfmUsageReport>();
  Report->show();
  return Report;
}

void Paint(QWidget& W) { benchmark::DoNotOptimize(W.grab()); }

void BM_ReportOpenToPerYear(benchmark::State& State) {
  // The file is made (or copied) and the toolkit's first window (fonts,
  // style) is shown before the clock runs.
  OpenReport().reset();
  for (auto _ : State) {
    auto Report = OpenReport();
    Report->SelectTab(TfmUsageReport::tbPerYear);
    Paint(*Report);
    State.PauseTiming();
    Report.reset();
    State.ResumeTiming();
  }
  State.counters["budget_ms"] = 300;
}
BENCHMARK(BM_ReportOpenToPerYear)->Unit(benchmark::kMillisecond);

void BM_ReportPerYearToPerMonth(benchmark::State& State) {
  auto Report = OpenReport();
  for (auto _ : State) {
    State.PauseTiming();
    Report->SelectTab(TfmUsageReport::tbPerYear);
    Paint(*Report);
    State.ResumeTiming();
    Report->SelectTab(TfmUsageReport::tbPerMonth);
    Paint(*Report);
  }
  State.counters["budget_ms"] = 100;
}
BENCHMARK(BM_ReportPerYearToPerMonth)->Unit(benchmark::kMillisecond);

void BM_ReportGeneralRefresh(benchmark::State& State) {
  auto Report = OpenReport();
  for (auto _ : State) {
    Report->LoadActiveTab();
    Paint(*Report);
  }
  State.counters["budget_ms"] = 20;
}
BENCHMARK(BM_ReportGeneralRefresh)->Unit(benchmark::kMillisecond);

// Arg: the Applications period (3 This Month, 4 This Year).
void BM_ReportApplications(benchmark::State& State) {
  auto Report = OpenReport();
  Report->SelectTab(TfmUsageReport::tbProcess);
  const int Period = int(State.range(0));
  for (auto _ : State) {
    State.PauseTiming();
    Report->cmbProcessPeriod->setCurrentIndex(0);
    State.ResumeTiming();
    Report->cmbProcessPeriod->setCurrentIndex(Period);
    Paint(*Report);
  }
  State.counters["budget_ms"] = Period == 3 ? 60 : 200;
}
BENCHMARK(BM_ReportApplications)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// The reference of the plain design: one summary query per period.
void BM_PlainQueriesPerYear(benchmark::State& State) {
  TMeterixDB& Db = BenchDb();
  for (auto _ : State)
    for (int Y = 2020; Y <= 2024; ++Y)
      benchmark::DoNotOptimize(Db.GetUsage(EncodeDate(Y, 1, 1), EncodeDate(Y, 12, 31), hsIgnoreHour));
}
BENCHMARK(BM_PlainQueriesPerYear)->Unit(benchmark::kMillisecond);

void BM_PlainQueriesPerMonth(benchmark::State& State) {
  TMeterixDB& Db = BenchDb();
  for (auto _ : State)
    for (int Y = 2020; Y <= 2024; ++Y)
      for (int M = 1; M <= 12; ++M) {
        const TDateTime First = EncodeDate(Y, M, 1);
        const TDateTime Last = (M == 12 ? EncodeDate(Y + 1, 1, 1) : EncodeDate(Y, M + 1, 1)) - 1;
        benchmark::DoNotOptimize(Db.GetUsage(First, Last, hsIgnoreHour));
      }
}
BENCHMARK(BM_PlainQueriesPerMonth)->Unit(benchmark::kMillisecond);

void BM_PlainQuerySincePane(benchmark::State& State) {
  TMeterixDB& Db = BenchDb();
  for (auto _ : State) benchmark::DoNotOptimize(Db.GetUsage(0, LastDay, hsIgnoreHour));
}
BENCHMARK(BM_PlainQuerySincePane)->Unit(benchmark::kMillisecond);

void BM_BareTotalOverUsage(benchmark::State& State) {
  TMeterixDB& Db = BenchDb();
  for (auto _ : State) {
    TSQLiteDBEx::TGuard Guard(Db);
    TSQLiteDB::TStatement Statement(Db, "SELECT TOTAL(DATA_IN), TOTAL(DATA_OUT) FROM USAGE");
    if (Db.Step()) benchmark::DoNotOptimize(Db.ColumnDouble(0) + Db.ColumnDouble(1));
    Statement.Close();
  }
}
BENCHMARK(BM_BareTotalOverUsage)->Unit(benchmark::kMillisecond);

// The database afresh from the cached file before each deleting run.
void FreshFile() {
  BenchDb();
  const std::string File = Bench::CopyOfUsageFile();
  FreeDatabase();
  for (const char* Suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(File + Suffix);
  std::filesystem::copy_file(Bench::CachedUsageFile(), File);
  Database();
}

void BM_BareCascadingDelete(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    FreshFile();
    State.ResumeTiming();
    TSQLiteDBEx::TGuard Guard(Database());
    Database().Exec("DELETE FROM USER");
  }
}
BENCHMARK(BM_BareCascadingDelete)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

void BM_ReportResetAllUsers(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    FreshFile();
    TUsageDays Days(Database());
    Days.Refresh("", "");  // the report's triggers are in place, as in the window
    State.ResumeTiming();
    TrafficMonitor().ResetUsage("", 0, 0, &Days);
  }
  State.counters["budget_x_bare"] = 1.2;
}
BENCHMARK(BM_ReportResetAllUsers)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Meterix

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Meterix::FreeTrafficMonitor();
  Meterix::FreeDatabase();
  return 0;
}
