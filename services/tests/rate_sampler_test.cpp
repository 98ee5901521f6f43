// The speed test's rate sampler on a pinned tick: samples at the first data
// and then at most once a second, the average over the whole transfer and
// the best interval, and the progress it reports.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/system/tick_count.h"
#include "services/rate_sampler.h"

namespace Meterix {
namespace {

class RateSamplerTicks : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTickCountForTests([this] { return Now; });
  }
  void TearDown() override { SetTickCountForTests({}); }
  uint64_t Now = 50000;
};

TEST_F(RateSamplerTicks, SamplesAtMostOncePerSecondAndReadsRates) {
  struct TStep {
    uint64_t Advance;  // ms before the chunk
    uint64_t Bytes;
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
    size_t Samples;
    uint64_t Average;
    uint64_t Maximum;
    std::vector<uint64_t> Progress;
  };
  const std::vector<TCase> Cases = {
      {"one chunk", {{0, 1000}}, 1, 0, 0, {}},
      {"all within a second", {{0, 1000}, {500, 1000}, {500, 1000}}, 1, 0, 0, {}},
      // The first chunk is before the first sample; 1000 ms is not more
      // than a second, 1001 is.
      {"steady",
       {{0, 100}, {1001, 2002}, {1001, 2002}, {1001, 4004}},
       4,
       8008 * 1000 / 3003,
       4000,
       {2000, 2000, 4000}},
      {"a burst between samples",
       {{0, 1}, {600, 5000}, {600, 5000}, {2000, 10}},
       3,
       10010 * 1000 / 3200,
       10000 * 1000 / 1200,
       {10000 * 1000 / 1200, 10 * 1000 / 2000}},
  };
  for (const TCase& C : Cases) {
    TRateSampler S(true);
    std::vector<uint64_t> Progress;
    S.OnProgress = [&](uint64_t Rate) { Progress.push_back(Rate); };
    for (const TStep& Step : C.Steps) {
      Now += Step.Advance;
      S.AddData(Step.Bytes);
    }
    EXPECT_EQ(S.Samples.size(), C.Samples) << C.Name;
    EXPECT_EQ(S.Average(), C.Average) << C.Name;
    EXPECT_EQ(S.Maximum(), C.Maximum) << C.Name;
    EXPECT_EQ(Progress, C.Progress) << C.Name;
    EXPECT_EQ(S.LastSampleTick, S.Samples.back().Tick) << C.Name;
  }
}

// A transfer that ends within its first second is measured over its whole
// length; a longer one keeps its once-a-second samples.
TEST_F(RateSamplerTicks, FinishClosesOnlyATransferShorterThanASecond) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<uint64_t, uint64_t>> Steps;  // ms before the chunk, bytes
    uint64_t FinishAfter;
    size_t Samples;
    uint64_t Average, Maximum;
  } Cases[] = {
      {"within a second", {{0, 1000}, {300, 4000}, {300, 4000}}, 400, 2, 8000, 8000},
      {"no time passed", {{0, 1000}}, 0, 1, 0, 0},
      {"longer than a second", {{0, 100}, {1001, 2002}, {500, 5000}}, 10, 2, 2000, 2000},
  };
  for (const TCase& C : Cases) {
    TRateSampler S(false);
    for (const auto& [Advance, Bytes] : C.Steps) {
      Now += Advance;
      S.AddData(Bytes);
    }
    Now += C.FinishAfter;
    S.Finish();
    EXPECT_EQ(S.Samples.size(), C.Samples) << C.Name;
    EXPECT_EQ(S.Average(), C.Average) << C.Name;
    EXPECT_EQ(S.Maximum(), C.Maximum) << C.Name;
  }
}

TEST_F(RateSamplerTicks, NoDataGivesNoRates) {
  TRateSampler S(false);
  EXPECT_EQ(S.Average(), 0u);
  EXPECT_EQ(S.Maximum(), 0u);
}

// A pass closed at its end: the average runs from the request (the 0
// handed over when it went out) to the end.  An upload whose server reads
// 20 MB a second behind 10 MB of buffers that fill at once is acknowledged
// 30 MB in its first second; closed at the answer, every second reads the
// server's 20 MB.  A download's counts are what arrived and stay as they
// are; a reader that looked late closes it at when the last byte came,
// before its own last sample, which then counts for nothing (the average
// once took the late look's tick).
TEST_F(RateSamplerTicks, ClosingAtTheEndGivesTheServersFigures) {
  struct TCase {
    bool Upload;
    std::vector<uint64_t> Totals;  // at the start and at each second after
    int64_t EndAfter;               // ms after the last sample
    uint64_t Average, Maximum;
  };
  const TCase Cases[] = {
      {true, {0, 30000000, 50000000, 70000000}, 497, 20000000, 20000000},
      {false, {0, 30000000, 50000000, 70000000}, 497, 20000000, 30000000},
      // One second between: nothing tells the filling from the rate.
      {true, {0, 30000000}, 999, 15000000, 15000000},
      {false, {0, 30000000, 50000000, 60000000}, -501, 24000000, 30000000},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Upload ? "upload" : "download");
    TRateSampler S(C.Upload);
    uint64_t Last = 0;
    for (size_t I = 0; I < C.Totals.size(); ++I) {
      if (I > 0) Now += 1001;
      S.AddData(C.Totals[I] - Last);
      Last = C.Totals[I];
    }
    S.Close(uint64_t(int64_t(Now) + C.EndAfter));
    // The samples lie 1001 ms apart: the figures are off the round ones by
    // a few tenths of a per cent.
    EXPECT_NEAR(double(S.Average()), double(C.Average), C.Average * 0.005);
    EXPECT_NEAR(double(S.Maximum()), double(C.Maximum), C.Maximum * 0.005);
  }
}

}  // namespace
}  // namespace Meterix
