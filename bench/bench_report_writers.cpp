// Rows per second of each report writer for a table of 100,000 rows and 8
// columns.  The bytes go to a stream that only counts them, so the figure is
// the writer's own cost (formatting, escaping, encoding, buffering) and not
// that of growing a 30 MB block of memory or of the disk.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/formats/report_writer_csv.h"
#include "core/formats/report_writer_html.h"
#include "core/formats/report_writer_json.h"
#include "core/formats/report_writer_text.h"
#include "core/formats/report_writer_xml.h"

namespace Meterix {
namespace {

// Used twice: as the length of the table and as the items credited to each pass, so items per
// second reads as rows per second.
constexpr int Rows = 100000;

const std::vector<std::string>& Header() {
  static const std::vector<std::string> H = {"Application", "Description", "Day",  "Hour",
                                             "Received",    "Sent",        "Total", "Share"};
  return H;
}

// Values like those of a usage list: names, dates, byte counts, percentages.
const std::vector<std::vector<std::string>>& Table() {
  // Built on the first call and kept for the whole run, so every writer gets identical rows.
  static const std::vector<std::vector<std::string>> T = [] {
    std::vector<std::vector<std::string>> R;
    R.reserve(Rows);
    for (int I = 0; I < Rows; ++I) {
      // The product reaches about 1e11 at the last row, so it needs 64 bits; row 1000 gives
      // 1000003000 % 987654321 = 12348679.
      const uint64_t In = 1000003ull * static_cast<uint64_t>(I) % 987654321;
      const uint64_t Out = 7919ull * static_cast<uint64_t>(I) % 12345678;
      // The quotes and the ampersand give the writers characters to escape. Row 38 starts
      // app38.exe, Program "1" & co, 2026-3-11, 14; months and days carry no leading zero.
      R.push_back({"app" + std::to_string(I % 500) + ".exe", "Program \"" + std::to_string(I % 37) + "\" & co",
                   "2026-" + std::to_string(1 + I % 12) + "-" + std::to_string(1 + I % 28), std::to_string(I % 24),
                   std::to_string(In), std::to_string(Out), std::to_string(In + Out),
                   std::to_string(I % 100) + ".5"});
    }
    return R;
  }();
  return T;
}

// Position and size are the same running count. Seeking is ignored and reading yields nothing, so
// it suits only output written front to back.
class TCountingStream : public TStream {
 public:
  size_t Read(void*, size_t) override { return 0; }
  void Write(const void* Buffer, size_t Count) override {
    benchmark::DoNotOptimize(Buffer);
    FSize += static_cast<int64_t>(Count);
  }
  int64_t Position() const override { return FSize; }
  void SetPosition(int64_t) override {}
  int64_t Size() const override { return FSize; }

 private:
  int64_t FSize = 0;
};

// Make is called once per pass on a fresh stream, so creating and destroying the writer is timed
// along with the rows.
void Run(benchmark::State& State, const std::function<std::unique_ptr<TReportWriter>(TStream&)>& Make) {
  // Fetched before the loop, which keeps building the table out of the timing.
  const auto& T = Table();
  size_t Bytes = 0;
  for (auto _ : State) {
    TCountingStream S;
    {
      // The inner block destroys the writer before the size is read, so bytes it might still write
      // on destruction are counted.
      auto W = Make(S);
      W->BeginTable("usage", "Usage");
      W->WriteHeader(Header());
      for (const auto& Row : T) {
        W->BeginRecord();
        for (const auto& V : Row) W->WriteValue(V);
        W->EndRecord();
      }
      W->EndTable();
      W->Close();
    }
    // Overwritten, not summed: the counter shows the size of one report, whatever the number of
    // passes.
    Bytes = static_cast<size_t>(S.Size());
  }
  State.SetItemsProcessed(State.iterations() * Rows);
  State.counters["bytes"] = static_cast<double>(Bytes);
}

void BM_Text(benchmark::State& S) {
  Run(S, [](TStream& St) { return std::make_unique<TTextReportWriter>(St); });
}
void BM_CSV(benchmark::State& S) {
  // These settings outlive the benchmark, so each CSV variant sets both before its writer is made
  // and doesn't depend on which ran earlier.
  CSVEncoding = 1;
  CSVSeparator = ',';
  Run(S, [](TStream& St) { return std::make_unique<TCSVReportWriter>(St); });
}
void BM_CSV_UTF16(benchmark::State& S) {
  CSVEncoding = 2;
  CSVSeparator = ',';
  Run(S, [](TStream& St) { return std::make_unique<TCSVReportWriter>(St); });
}
void BM_CSV_CodePage(benchmark::State& S) {
  CSVEncoding = 0;  // the C locale's ASCII, through iconv
  CSVSeparator = ',';
  Run(S, [](TStream& St) { return std::make_unique<TCSVReportWriter>(St); });
}
void BM_HTML(benchmark::State& S) {
  Run(S, [](TStream& St) { return std::make_unique<THTMLReportWriter>(St); });
}
void BM_XML(benchmark::State& S) {
  Run(S, [](TStream& St) { return std::make_unique<TXMLReportWriter>(St); });
}
void BM_JSON(benchmark::State& S) {
  Run(S, [](TStream& St) { return std::make_unique<TJSONReportWriter>(St); });
}

BENCHMARK(BM_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CSV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CSV_UTF16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CSV_CodePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSON)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Meterix

BENCHMARK_MAIN();
