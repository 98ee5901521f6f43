// The usage frames on the five-year file: the Per Day tab's 1826 rows
// added and finished (sorted, the Total row, the chart's points), a year
// row expanded to its days under the database lock, and an application
// excluded and counted again from the Applications tab.  Budgets: 15 ms,
// 100 ms and 150 ms; bench_usage_queries has the exclusion's whole-table
// statement beside which the last is read.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "bench_usage_file.h"
#include "core/settings/formatter.h"
#include "core/storage/meterix_db.h"
#include "core/storage/usage_frame_store.h"
#include "platform/ui/action_list.h"
#include "windows/general_usage_frame.h"
#include "windows/process_usage_frame.h"

namespace Meterix {
namespace {

const TDateTime LastDay = Bench::UsageFileLastDay;

TMeterixDB& BenchDb() {
  static std::unique_ptr<TMeterixDB> Db = TMeterixDB::Open(Bench::CopyOfUsageFile());
  return *Db;
}

template <class TFrame>
std::unique_ptr<TFrame> MakeFrame(const std::string& Caption) {
  auto Frame = std::make_unique<TFrame>();
  Frame->SetDatabase(&BenchDb());
  Frame->Initialize(Caption, [] { return TUsageFilter{}; });
  Frame->resize(800, 600);
  return Frame;
}

void BM_FrameAddDays(benchmark::State& State) {
  struct TRow {
    std::string Caption, Label;
    TUsageTotals Totals;
  };
  // The report reads the days first; what is timed is the frame's part.
  std::vector<TRow> Rows;
  for (const TUsageDay& D : GetUsageDays(BenchDb(), LastDay - 1825, LastDay, {})) {
    TUsageTotals T;
    T.FirstDay = T.LastDay = T.PeriodStart = T.PeriodEnd = D.Day;
    T.DataIn = D.DataIn;
    T.DataOut = D.DataOut;
    Rows.push_back({Formatter().FormatDay(D.Day, true), Formatter().FormatDay(D.Day, false), T});
  }
  auto Frame = MakeFrame<TfmGeneralUsageFrame>("Date");
  for (auto _ : State) {
    Frame->BeginLoad();
    for (const TRow& R : Rows) Frame->AddRow(R.Caption, R.Label, R.Totals);
    Frame->FinishLoad();
  }
  State.counters["rows"] = double(Rows.size());
  State.counters["budget_ms"] = 15;
}
BENCHMARK(BM_FrameAddDays)->Unit(benchmark::kMillisecond);

void BM_FrameExpandYear(benchmark::State& State) {
  auto Frame = MakeFrame<TfmGeneralUsageFrame>("Year");
  Frame->BeginLoad();
  TUsageTotals T = BenchDb().GetUsage(EncodeDate(2024, 1, 1), LastDay, hsIgnoreHour);
  T.PeriodStart = T.FirstDay = EncodeDate(2024, 1, 1);
  T.PeriodEnd = T.LastDay = LastDay;
  Frame->AddRow("2024", "", T);
  Frame->FinishLoad();
  auto& Tree = Frame->Tree();
  Vellum::PVellumNode Year = Tree.GetFirstChild(nullptr);
  for (auto _ : State) {
    Tree.SetExpanded(Year, true);
    State.PauseTiming();
    if (Tree.GetFirstChildNoInit(Year) == nullptr) State.SkipWithError("the year row has no days");
    Tree.SetExpanded(Year, false);
    State.ResumeTiming();
  }
  State.counters["budget_ms"] = 100;
}
BENCHMARK(BM_FrameExpandYear)->Unit(benchmark::kMillisecond);

void BM_FrameExcludeApplication(benchmark::State& State) {
  auto Frame = MakeFrame<TfmProcessUsageFrame>("Application");
  const TDateTime Lo = EncodeDate(2024, 1, 1);
  Frame->BeginLoad();
  for (const TProcessUsageItem& P : BenchDb().GetProcessUsage(Lo, LastDay, hsIgnoreHour)) {
    TUsageTotals T;
    T.PeriodStart = T.FirstDay = Lo;
    T.PeriodEnd = T.LastDay = LastDay;
    T.DataIn = P.DataIn;
    T.DataOut = P.DataOut;
    Frame->AddRowData(
        std::make_unique<TProcessData>(P.FileDesc, P.FileName, P.FileBase, P.StoredDesc, P.Excluded, true), "", T);
  }
  Frame->FinishLoad();
  auto& Tree = Frame->Tree();
  Vellum::PVellumNode Row = nullptr;
  for (Vellum::PVellumNode N = Tree.GetFirstChild(nullptr); N && !Row; N = Tree.GetNextSibling(N)) {
    auto* P = dynamic_cast<TProcessData*>(Frame->ItemOf(N)->Data.get());
    if (P && P->FileName == "/usr/bin/app7") Row = N;
  }
  if (!Row) {
    State.SkipWithError("no row for /usr/bin/app7");
    return;
  }
  Tree.SetSelected(Row, true);
  // Each iteration is one change: excluded, then counted again.
  for (auto _ : State) Frame->acExcluded().trigger();
  if (Frame->acExcluded().isChecked()) Frame->acExcluded().trigger();
  State.counters["budget_ms"] = 150;
}
BENCHMARK(BM_FrameExcludeApplication)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Meterix

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
