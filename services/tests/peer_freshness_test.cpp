// Which keyed announcements are fresh: each is taken once, from any
// address, and one older than what its name was heard with lately is
// stale; what is remembered is forgotten a window after it was last taken.
#include "services/peer_freshness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Meterix {
namespace {

constexpr int64_t Window = 10000;

TPeerAnnouncement Heard(const std::string& Name, uint8_t Instance, uint64_t Sent) {
  TPeerAnnouncement A;
  A.Name = Name;
  A.InstanceId.fill(Instance);
  A.Sent = Sent;
  return A;
}

TEST(PeerSyncFreshness, EachAnnouncementIsTakenOnceAndOlderOnesAreStale) {
  TPeerFreshness F(Window);
  const uint64_t T = 1'800'000'000'000;  // a time in 2027, in milliseconds
  struct TCase {
    const char* What;
    TPeerAnnouncement A;
    int64_t Now;  // this computer's steady clock
    bool Taken;
  };
  const std::vector<TCase> Cases = {
      {"first heard", Heard("laptop", 1, T), 0, true},
      {"the same again", Heard("laptop", 1, T), 10, false},
      {"the same a round later", Heard("laptop", 1, T), 1000, false},
      {"an older one", Heard("laptop", 1, T - 1), 1010, false},
      {"the next one", Heard("laptop", 1, T + 1000), 1020, true},
      {"the one before it once more", Heard("laptop", 1, T), 1030, false},
      {"another computer of the same name", Heard("laptop", 2, T + 500), 1040, true},
      {"its next one", Heard("laptop", 2, T + 1500), 1050, true},
      {"the first one's next", Heard("laptop", 1, T + 2000), 1060, true},
      {"an instance of that name from longer ago than the window", Heard("laptop", 3, T + 2000 - Window - 1), 1070,
       false},
      {"one from within the window", Heard("laptop", 3, T + 2000 - Window + 1), 1080, true},
      {"another name is its own", Heard("desk", 1, 5), 1090, true},
      // Nothing of laptop's was taken for a window: all of it is forgotten,
      // and a clock set back is heard again.
      {"a window later, the clock set back", Heard("laptop", 1, T - 100000), 1080 + Window, true},
      {"and that one only once", Heard("laptop", 1, T - 100000), 1090 + Window, false},
  };
  for (const TCase& C : Cases) EXPECT_EQ(F.Take(C.A, C.Now), C.Taken) << C.What;
}

TEST(PeerSyncFreshness, WhatIsKeptIsBounded) {
  TPeerFreshness F(Window, 4);
  for (uint8_t I = 0; I < 6; ++I) EXPECT_TRUE(F.Take(Heard("pc" + std::to_string(I), I, 100), I));
  // pc0 and pc1 made room: their announcement is taken again; pc5's is not.
  EXPECT_TRUE(F.Take(Heard("pc0", 0, 100), 10));
  EXPECT_FALSE(F.Take(Heard("pc5", 5, 100), 11));
}

}  // namespace
}  // namespace Meterix
