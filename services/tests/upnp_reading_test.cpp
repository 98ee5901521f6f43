/*
 * Feeds sequences of gateway counters through TUPnPReadings into a TAdapterItem and checks how
 * much each one adds to the item's session totals. Every case starts with a fresh pair, so its
 * first reading is a baseline that books nothing. What later steps book depends on the ones before
 * them, so their order matters.
 */
#include "services/upnp_reading.h"

#include <gtest/gtest.h>

#include <vector>

#include "traffic/adapter_item.h"

namespace Meterix {
namespace {

// Readings go through a real adapter item, which books what it is given.
TEST(UPnPReading, BooksWhatTheGatewayCounted) {
  // 4 * G lies below 2^32 (4294967296) and 5 * G above it.
  constexpr uint64_t G = 1000000000;
  struct Step {
    TUPnPCounters Counters;
    bool Rebound = false;
    uint64_t BookedIn, BookedOut;  // by this reading
  };
  // In the wrap case 4294967000 is 296 short of 2^32, so the 200 that follows books 296 + 200 =
  // 496.
  struct Case {
    const char* What;
    std::vector<Step> Steps;
    bool Wide;
  } Cases[] = {
      {"the sent counter passes 2^32: New - Old, then 64-bit",
       {{{100, 4 * G, 1, 1}, false, 0, 0},
        {{300 * 1000000, 4 * G + 294967295, 2, 2}, false, 300 * 1000000 - 100, 294967295},
        {{300 * 1000000, 5401322592, 3, 3}, false, 0, 5401322592 - 4 * G - 294967295},
        {{300 * 1000000 + 5, 5401322592 + 7, 4, 4}, false, 5, 7}},
       true},
      {"a 32-bit gateway wraps",
       {{{4294967000, 10, 1, 1}, false, 0, 0}, {{200, 20, 2, 2}, false, 496, 10}, {{300, 30, 3, 3}, false, 100, 10}},
       false},
      {"a 64-bit gateway that starts over books nothing that second",
       {{{5 * G, 5 * G, 10, 10}, false, 0, 0},
        {{5 * G + 10, 5 * G + 20, 11, 11}, false, 10, 20},
        {{1000, 2000, 1, 1}, false, 0, 0},
        {{1500, 2600, 2, 2}, false, 500, 600}},
       true},
      {"another gateway after a re-binding is a new baseline",
       {{{1000, 1000, 1, 1}, false, 0, 0},
        {{2000, 3000, 2, 2}, false, 1000, 2000},
        {{900000, 900000, 5, 5}, true, 0, 0},
        {{900100, 900200, 6, 6}, false, 100, 200}},
       false},
      {"packet counters the gateway lacks stay 0",
       {{{1000, 2000, 0, 0}, false, 0, 0}, {{1500, 2500, 0, 0}, false, 500, 500}},
       false},
  };
  for (const auto& C : Cases) {
    TAdapterItem A("Lab Gateway", "", akAdapter);
    A.SetActive(true);
    TUPnPReadings Readings;
    int N = 0;
    for (const auto& S : C.Steps) {
      // Has to come before Next, so that 900000 becomes the new baseline instead of booking 898000
      // over the old gateway's 2000.
      if (S.Rebound) Readings.Rebound();
      const uint64_t In = A.SessionIn, Out = A.SessionOut;
      A.AddSample(Readings.Next(S.Counters));
      EXPECT_EQ(A.SessionIn - In, S.BookedIn) << C.What << ", reading " << N;
      EXPECT_EQ(A.SessionOut - Out, S.BookedOut) << C.What << ", reading " << N;
      ++N;
    }
    EXPECT_EQ(Readings.Wide(), C.Wide) << C.What;
  }
}

}  // namespace
}  // namespace Meterix
