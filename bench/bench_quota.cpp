// The quota on five years of hourly rows (4 adapters x 3 users), a month
// quota with separate peak and off-peak allowances:
//  - Check, the minute's quota check on the GUI thread, beside the same two
//    sums as bare SQLite calls on the same file;
//  - the quota window from its making to its first paint;
//  - the gauge drawn at 1440 x 840 device pixels;
//  - the peak-hour grid's cells by our span fills beside the same cells by
//    QPainter, at twice the pixels of a 24-pixel grid.
// The figures and their ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <QApplication>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench_usage_file.h"
#include "core/settings/quota.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/graphics/bitmap32.h"
#include "ratio_reporter.h"
#include "windows/hour_display.h"
#include "windows/quota_form.h"
#include "windows/quota_gauge.h"

namespace Meterix {
namespace {

const TDateTime LastDay = Bench::UsageFileLastDay;

// The program's database on the private copy, the clock on its last day, a
// month quota with separate allowances.
void Prepare() {
  const std::string File = Bench::CopyOfUsageFile();
  setenv("METERIX_DATA_DIR", std::filesystem::path(File).parent_path().c_str(), 1);
  SetClockForTests([] { return ComposeDateTime(LastDay, EncodeTime(10, 30, 0)); });
  Settings().Load();
  TQuota& Q = Quota();
  Q.Kind = 2;
  Q.Hours = 1;
  Q.Traffic = 0;
  Q.Unit = 1;
  Q.OnPeakAllowance = 100;
  Q.OffPeakAllowance = 200;
}

void BM_QuotaCheck(benchmark::State& State) {
  std::string Text;
  for (auto _ : State) benchmark::DoNotOptimize(Quota().Check(Text));
}
BENCHMARK(BM_QuotaCheck)->Unit(benchmark::kMillisecond);

// The reference: the month's peak and off-peak sums straight through
// SQLite's calls on a connection of its own.
void BM_QuotaSumsBareSQLite(benchmark::State& State) {
  sqlite3* Db = nullptr;
  sqlite3_open_v2(Bench::CopyOfUsageFile().c_str(), &Db, SQLITE_OPEN_READONLY, nullptr);
  TDateTime First, Last;
  Quota().GetPeriod(First, Last);
  const std::string Lo = FormatSQLDate(First), Hi = FormatSQLDate(Last);
  for (auto _ : State) {
    for (const char* Status : {"P", "N"}) {
      sqlite3_stmt* S = nullptr;
      sqlite3_prepare_v2(Db,
                         "SELECT TOTAL(DATA_IN), TOTAL(DATA_OUT), COALESCE(MIN(DAY), 0), COALESCE(MAX(DAY), 0) FROM "
                         "USAGE_WITH_STATUS WHERE DAY BETWEEN ?1 AND ?2 AND STATUS = ?3",
                         -1, &S, nullptr);
      sqlite3_bind_text(S, 1, Lo.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(S, 2, Hi.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(S, 3, Status, -1, SQLITE_STATIC);
      sqlite3_step(S);
      benchmark::DoNotOptimize(sqlite3_column_double(S, 0) + sqlite3_column_double(S, 1));
      sqlite3_finalize(S);
    }
  }
  sqlite3_close(Db);
}
BENCHMARK(BM_QuotaSumsBareSQLite)->Unit(benchmark::kMillisecond);

void BM_QuotaWindowOpenToFirstPaint(benchmark::State& State) {
  for (auto _ : State) {
    auto W = std::make_unique<TfmQuota>();
    W->resize(720, 520);
    benchmark::DoNotOptimize(W->grab());
    // Closing saves the settings: not part of the opening.
    State.PauseTiming();
    W.reset();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_QuotaWindowOpenToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_GaugeDraw1440x840(benchmark::State& State) {
  TGaugeData D;
  D.OnOffPeak = true;
  D.Used = 70ULL << 30;
  D.Allowance = 100ULL << 30;
  D.UsedOffPeak = 20ULL << 30;
  D.AllowanceOffPeak = 200ULL << 30;
  D.Elapsed = 0.6;
  D.PeriodText = "Dec 01 - Dec 31 (12 days left)";
  Platform::TBitmap32 B(1440, 840);
  for (auto _ : State) {
    TQuotaGauge::DrawGauge(B, D, 2);
    benchmark::DoNotOptimize(B.Image().constBits());
  }
}
BENCHMARK(BM_GaugeDraw1440x840)->Unit(benchmark::kMicrosecond);

// A grid of 24-pixel cells with a 40-pixel label column and a 100-pixel
// legend, at twice the pixels.
constexpr int GridLabel = 80, GridLegend = 200, GridW = GridLabel + 24 * 48 + 2 + GridLegend, GridH = 7 * 48 + 2;

THourGrid MixedGrid() {
  THourGrid G{};
  for (int N = 0; N < 168; ++N) G[size_t(N / 24)][size_t(N % 24)] = uint8_t((N * 7) % 3);
  return G;
}

const std::array<Platform::TColor, 3> GridColors = {0x8080FF, 0x80FF80, 0xC0C0C0};

void BM_GridCellsOurFills(benchmark::State& State) {
  const THourGrid G = MixedGrid();
  Platform::TBitmap32 B(GridW, GridH);
  for (auto _ : State) {
    THourDisplay::DrawCells(B, GridLabel, GridLegend, G, GridColors, 0);
    benchmark::DoNotOptimize(B.Image().constBits());
  }
}
BENCHMARK(BM_GridCellsOurFills)->Unit(benchmark::kMicrosecond);

// The reference: the same rectangles through a painter.
void BM_GridCellsQPainter(benchmark::State& State) {
  const THourGrid G = MixedGrid();
  QImage Image(GridW, GridH, QImage::Format_ARGB32_Premultiplied);
  const double W = double(GridW - GridLegend - GridLabel - 1) / 24, H = double(GridH - 1) / 7;
  const QColor Colors[] = {QColor(0xFF, 0x80, 0x80), QColor(0x80, 0xFF, 0x80), QColor(0xC0, 0xC0, 0xC0)};
  for (auto _ : State) {
    QPainter P(&Image);
    P.setPen(Qt::black);
    for (int R = 0; R < 7; ++R)
      for (int Hr = 0; Hr < 24; ++Hr) {
        const int Left = GridLabel + int(std::ceil(Hr * W)), Top = int(std::ceil(R * H));
        const int Right = int(std::ceil(Left + W + 1)), Bottom = int(std::ceil(Top + H + 1));
        P.setBrush(Colors[G[size_t(R)][size_t(Hr)]]);
        P.drawRect(Left, Top, Right - Left - 1, Bottom - Top - 1);
      }
    P.end();
    benchmark::DoNotOptimize(Image.constBits());
  }
}
BENCHMARK(BM_GridCellsQPainter)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Meterix

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication App(argc, argv);
  Meterix::Prepare();
  benchmark::Initialize(&argc, argv);
  Meterix::Bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  auto& S = Reporter.Seconds;
  auto Ms = [&](const char* Name) { return S[Name] * 1000; };
  if (S.count("BM_QuotaCheck") && S.count("BM_QuotaSumsBareSQLite"))
    std::printf("Check: %.2f ms, %.2fx the bare SQLite sums (at most 1.3x and 20 ms)\n", Ms("BM_QuotaCheck"),
                S["BM_QuotaCheck"] / S["BM_QuotaSumsBareSQLite"]);
  if (S.count("BM_QuotaWindowOpenToFirstPaint") && S.count("BM_QuotaCheck"))
    std::printf("quota window open to first paint: %.2f ms, %.2fx Check (at most 2x)\n",
                Ms("BM_QuotaWindowOpenToFirstPaint"), S["BM_QuotaWindowOpenToFirstPaint"] / S["BM_QuotaCheck"]);
  if (S.count("BM_GaugeDraw1440x840"))
    std::printf("gauge at 1440 x 840: %.2f ms (at most 3 ms)\n", Ms("BM_GaugeDraw1440x840"));
  if (S.count("BM_GridCellsOurFills") && S.count("BM_GridCellsQPainter"))
    std::printf("grid cells at 2x: %.3f ms, %.2fx QPainter (at most 1.0x and 0.5 ms)\n", Ms("BM_GridCellsOurFills"),
                S["BM_GridCellsOurFills"] / S["BM_GridCellsQPainter"]);
  benchmark::Shutdown();
  Meterix::FreeDatabase();
  return 0;
}
