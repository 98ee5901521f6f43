/*
 * Exercises the per-process traffic tracker from a single connection up to the merged rate list.
 * Counter readings or direct bookings raise a connection's totals, a shift closes a second into
 * the history that rates are averaged from, cleanup takes saved bytes off and drops idle
 * connections, and the rate list groups processes into program rows. Time is the fixture's Tick,
 * moved by hand, so idle ages are exact and nothing sleeps. Tests on a bare dictionary take no
 * lock, while those with a tracker hold its guard whenever they touch the processes.
 */
#include "traffic/process_track.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/settings/settings.h"
#include "core/system/tick_count.h"
#include "traffic/process_rate_list.h"

namespace Meterix {
namespace {

class ProcessTrack : public ::testing::Test {
 protected:
  void SetUp() override {
    Tick = 1000000;
    SetTickCountForTests([this] { return Tick; });
    // The settings outlive a test and one test lowers this to 1, so each test starts by putting it
    // back to 5.
    Settings().Hidden().MeanSamples = 5;
  }
  // The installed tick source captures the fixture and must be gone before the fixture is
  // destroyed.
  void TearDown() override { SetTickCountForTests(nullptr); }

  // A process with path and description and the given connection ids.
  TProcessItem& AddProcess(TProcessDict& D, uint32_t PID, const std::string& Path, const std::string& Desc,
                           std::initializer_list<uint64_t> Ids) {
    auto P = std::make_unique<TProcessItem>();
    P->PID = PID;
    P->ExePath = Path;
    P->Description = Desc;
    for (uint64_t Id : Ids) {
      P->Connections[Id] = std::make_unique<TConnectionItem>(nullptr, TConnectionInfo{});
      // The first reading only sets the baseline. A zero here makes the next reading count in
      // full, and it stamps the connection as active at the current Tick.
      P->Connections[Id]->UpdateCounters(0, 0);
    }
    // The dictionary takes ownership. The returned reference is to the heap object, so it stays
    // good while other processes are added and until this entry is removed or replaced.
    return *(D[PID] = std::move(P));
  }

  uint64_t Tick = 0;
};

TEST_F(ProcessTrack, CounterReadingsBookOnlyGrowthAfterTheBaseline) {
  TConnectionItem C(nullptr, TConnectionInfo{});
  // 5000 is the baseline and books nothing, and 8000 books 3000. 100 is below the last reading, so
  // it becomes a new baseline without booking; 150 then books 50, giving 3050, and the repeated
  // 150 adds nothing.
  const struct {
    uint64_t Reading;
    uint64_t Total;
  } Steps[] = {{5000, 0}, {8000, 3000}, {100, 3000}, {150, 3050}, {150, 3050}};
  for (const auto& S : Steps) {
    C.UpdateCounters(S.Reading, S.Reading / 2);
    EXPECT_EQ(C.Received, S.Total) << S.Reading;
    EXPECT_EQ(C.Sent, S.Total / 2) << S.Reading;
    EXPECT_EQ(C.LastRecv, S.Reading);
  }
  uint64_t In = 0, Out = 0;
  C.Shift(In, Out);
  EXPECT_EQ(In, 3050u);
  EXPECT_EQ(C.RecvHistory.Count, 1);
  // The last readings were 150 and 75. Growth in either direction is enough, and equal values are
  // not growth.
  EXPECT_TRUE(C.CountersGrew(151, 0));
  EXPECT_TRUE(C.CountersGrew(0, 76));
  EXPECT_FALSE(C.CountersGrew(150, 75));
}

TEST_F(ProcessTrack, DirectBookingCountsAtOnceAndRatesAverageFinishedSeconds) {
  TConnectionItem C(nullptr, TConnectionInfo{});
  EXPECT_FALSE(C.IsIdle()) << "never updated";
  C.AddBytes(600, 60);
  EXPECT_EQ(C.Received, 600u);
  EXPECT_EQ(C.GetRecvRate(), 0u) << "the running second does not count yet";
  uint64_t In, Out;
  C.Shift(In, Out);
  C.AddBytes(400, 40);
  C.Shift(In, Out);
  // The average runs over the seconds that exist, not over the full window of 5: (600 + 400) / 2 =
  // 500 received and (60 + 40) / 2 = 50 sent.
  EXPECT_EQ(C.GetRecvRate(), 500u);
  EXPECT_EQ(C.GetSentRate(), 50u);
  Settings().Hidden().MeanSamples = 1;
  // With a window of one sample only the latest finished second counts.
  EXPECT_EQ(C.GetRecvRate(), 400u);
}

TEST_F(ProcessTrack, IdleAfterAMinuteOnTheMonotonicClock) {
  TConnectionItem C(nullptr, TConnectionInfo{});
  C.UpdateCounters(0, 0);
  // The limit is inclusive: an age of 59999 ms is still active, 60000 ms is idle.
  Tick += 59999;
  EXPECT_FALSE(C.IsIdle());
  Tick += 1;
  EXPECT_TRUE(C.IsIdle());
  // An unsigned difference would wrap round to a huge age and make a connection that was just
  // active look idle.
  C.LastActivity = Tick + 5;  // a tick from the future is not an age
  EXPECT_FALSE(C.IsIdle());
}

TEST_F(ProcessTrack, CleanupTakesOffWhatWasSavedAndDropsIdleConnections) {
  TProcessDict D;
  TProcessItem& Browser = AddProcess(D, 10, "/usr/bin/browser", "Browser", {1, 2});
  AddProcess(D, 20, "/usr/bin/old", "Old", {7});
  Browser.Connections[1]->UpdateCounters(100, 10);
  Tick += 1000;
  // Connection 2 and the old process were last active 60 s before the save,
  // connection 1 59 s before.
  Browser.Connections[1]->UpdateCounters(500, 50);
  Tick += 59000;
  TProcessItem& Late = AddProcess(D, 30, "/usr/bin/late", "Late", {3});
  Late.Connections[3]->UpdateCounters(70, 7);
  // Each entry names process, connection, bytes received and bytes sent. Both connections started
  // from a zero baseline, so their last readings are also their totals.
  const std::vector<TSavedTotals> Saved = {{10, 1, 500, 50}, {30, 3, 70, 7}};
  // Bytes that came after the save's copy stay for the next save.
  Late.Connections[3]->UpdateCounters(90, 9);
  TProcessTrack::Cleanup(D, Saved);
  ASSERT_EQ(D.count(10), 1u);
  EXPECT_EQ(D[10]->Connections.size(), 1u);
  EXPECT_EQ(D[10]->Connections.count(1), 1u);
  EXPECT_EQ(D[10]->Connections[1]->Received, 0u);
  EXPECT_EQ(D.count(20), 0u) << "its last connection was idle";
  ASSERT_EQ(D.count(30), 1u);
  // Cleanup subtracts the saved amounts instead of zeroing the totals: 90 - 70 = 20 received and 9
  // - 7 = 2 sent.
  EXPECT_EQ(D[30]->Connections[3]->Received, 20u);
  EXPECT_EQ(D[30]->Connections[3]->Sent, 2u);
}

TEST_F(ProcessTrack, IdleConnectionsWithUnsavedBytesWaitForTheirSave) {
  TProcessDict D;
  TProcessItem& P = AddProcess(D, 10, "/usr/bin/a", "A", {1});
  P.Connections[1]->UpdateCounters(100, 100);
  Tick += 120000;
  TProcessTrack::Cleanup(D, {});  // a save that wrote nothing of it
  ASSERT_EQ(D.count(10), 1u);
  // The saved bytes come off before idleness is judged, so one call both empties the connection
  // and drops it, and its process with it.
  TProcessTrack::Cleanup(D, {{10, 1, 100, 100}});
  EXPECT_EQ(D.count(10), 0u);
  // A process without a path is never saved: its idle connections go.
  TProcessItem& NoPath = AddProcess(D, 11, "", "", {1});
  NoPath.Connections[1]->AddBytes(5, 5);
  Tick += 60000;
  TProcessTrack::Cleanup(D, {});
  EXPECT_EQ(D.count(11), 0u);
}

TEST_F(ProcessTrack, AddConnectionLooksUpTheProgramOutsideTheLock) {
  TProcessTrack T;
  int Lookups = 0;
  const auto Describe = [&](uint32_t PID, std::string& Path, std::string& Desc) {
    ++Lookups;
    // Another thread must get the lock while we look up.
    auto Other = std::async(std::launch::async, [&] {
      // The lock is tried from another thread because a re-entrant lock would let the calling
      // thread through even while it is held.
      T.LockList();
      T.UnlockList();
    });
    EXPECT_EQ(Other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    if (PID == 99) return false;
    Path = "/usr/bin/p" + std::to_string(PID);
    Desc = "P";
    return true;
  };
  EXPECT_TRUE(T.AddConnection(5, 1, TConnectionInfo{}, nullptr, Describe));
  EXPECT_TRUE(T.AddConnection(5, 2, TConnectionInfo{}, nullptr, Describe));
  // Adding a known connection again succeeds without making a second one, so process 5 ends with
  // two connections after three calls.
  EXPECT_TRUE(T.AddConnection(5, 2, TConnectionInfo{}, nullptr, Describe));
  EXPECT_FALSE(T.AddConnection(99, 1, TConnectionInfo{}, nullptr, Describe));
  // One lookup was for process 5 and one for 99, whose failed lookup leaves no process behind.
  EXPECT_EQ(Lookups, 2) << "a known process is not looked up again";
  TProcessTrack::TGuard G(T);
  ASSERT_EQ(G.Processes().size(), 1u);
  const TProcessItem& P = *G.Processes().at(5);
  EXPECT_EQ(P.ExePath, "/usr/bin/p5");
  ASSERT_EQ(P.Connections.size(), 2u);
  EXPECT_NE(P.Connections.at(1)->LastActivity, 0u) << "the zero reading set the baseline";
}

// Frees are seen through the collector's context.
struct TCountedData : TProcessPlatformData {
  explicit TCountedData(int& C) : Count(C) {}
  ~TCountedData() override { ++Count; }
  int& Count;
};

TEST_F(ProcessTrack, ClearFreesProcessesConnectionsAndContexts) {
  TProcessTrack T;
  int Freed = 0;
  const auto Describe = [](uint32_t, std::string& Path, std::string&) {
    Path = "/bin/x";
    return true;
  };
  T.AddConnection(1, 1, {}, std::make_unique<TCountedData>(Freed), Describe);
  T.AddConnection(2, 1, {}, std::make_unique<TCountedData>(Freed), Describe);
  T.Clear();
  EXPECT_EQ(Freed, 2);
  TProcessTrack::TGuard G(T);
  EXPECT_TRUE(G.Processes().empty());
}

TEST_F(ProcessTrack, RateListMergesProgramsSkipsExcludedAndIdleAndSortsBusiestFirst) {
  TProcessTrack T;
  {
    TProcessTrack::TGuard G(T);
    TProcessDict& D = G.Processes();
    // Rates ignore the running second, so the bytes are shifted into the history at once.
    const auto Traffic = [](TProcessItem& P, uint64_t In, uint64_t Out) {
      for (auto& [Id, C] : P.Connections) {
        C->AddBytes(In, Out);
        uint64_t A, B;
        C->Shift(A, B);
      }
    };
    Traffic(AddProcess(D, 5678, "/usr/bin/browser", "Browser", {1}), 1000, 100);
    Traffic(AddProcess(D, 1234, "/usr/bin/browser", "Browser", {1, 2}), 500, 0);
    // Rows are keyed by path and description together, so this process gets its own row despite
    // the shared path.
    Traffic(AddProcess(D, 42, "/usr/bin/browser", "Other description", {1}), 1, 0);
    Traffic(AddProcess(D, 7, "/usr/bin/mail", "Mail", {1}), 3000, 3000);
    Traffic(AddProcess(D, 8, "/usr/bin/quiet", "Quiet", {1}), 0, 0);
    Traffic(AddProcess(D, 11, "/opt/tool/undescribed", "", {1}), 2, 0);
    TProcessItem& Hidden = AddProcess(D, 9, "/usr/bin/hidden", "Hidden", {1});
    Hidden.Excluded = true;
    Traffic(Hidden, 99999, 99999);
  }
  TProcessRateList L;
  L.Update(T);
  // The quiet program has no rate and the hidden one is excluded, which leaves Mail, Browser, the
  // undescribed tool and the other description.
  ASSERT_EQ(L.Count(), 4);
  EXPECT_EQ(L[0].Description, "Mail");
  EXPECT_EQ(L[0].RateIn, 3000u);
  EXPECT_EQ(L[1].Path, "/usr/bin/browser");
  EXPECT_EQ(L[1].Description, "Browser");
  EXPECT_EQ(L[1].RateIn, 2000u);  // 1000 + two connections of 500
  EXPECT_EQ(L[1].RateOut, 100u);
  EXPECT_EQ(L[1].PIDs, (std::vector<uint32_t>{1234, 5678}));
  EXPECT_EQ(L[2].Description, "undescribed") << "a program without a description shows its file name";
  EXPECT_EQ(L[3].Description, "Other description");

  // When the rates fall to zero the rows go at the next update.
  {
    TProcessTrack::TGuard G(T);
    // Five empty seconds fill the whole averaging window of 5 and push the busy one out. After
    // only four, Mail would still show 3000 / 5 = 600.
    for (auto& [PID, P] : G.Processes())
      for (int S = 0; S < 5; ++S)
        for (auto& [Id, C] : P->Connections) {
          uint64_t A, B;
          C->Shift(A, B);
        }
  }
  L.Update(T);
  EXPECT_EQ(L.Count(), 0);
}

TEST_F(ProcessTrack, CollectorIsAvailableOnlyOnceAPlatformRegistered) {
  EXPECT_FALSE(TProcessCollector::IsAvailable());
  EXPECT_THROW(TProcessCollector::CreatePlatform(), std::runtime_error);
  struct TFake : TProcessCollector {
    void Collect() override {}
  };
  bool Available = false;
  TProcessCollector::RegisterPlatform({[&] { return Available; }, [] { return std::make_unique<TFake>(); }});
  // Registering is not enough: the platform's own callback is asked at each call, so the answer
  // follows Available.
  EXPECT_FALSE(TProcessCollector::IsAvailable());
  Available = true;
  EXPECT_NE(TProcessCollector::CreatePlatform(), nullptr);
  // The registration is shared by the whole process and its callback refers to a local variable,
  // so it has to be emptied before this test returns.
  TProcessCollector::RegisterPlatform({});
}

}  // namespace
}  // namespace Meterix
