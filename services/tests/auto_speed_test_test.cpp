// The program's speed test: its schedule on counted ticks, its listener
// lists, and the rows it stores in a real database file after tests run
// against nginx on loopback: passes up to 32 MiB at 20 MB/s each way, so
// that the last pass of each direction lasts long enough for a rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/system/gui_dispatcher.h"
#include "services/auto_speed_test.h"
#include "services/tests/speed_service_nginx.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

TEST(SpeedTestSchedule, DueAtTheFirstCountedTickAndEveryPeriodAfter) {
  using A = TScheduleAction;
  struct TCase {
    uint32_t Tick;
    bool Enabled;
    int32_t Minutes;
    bool CanStart;
    bool Ready;
    A Action;
  };
  const TCase Cases[] = {
      {1, true, 60, true, true, A::Start},
      {2, true, 60, true, true, A::None},
      {3600, true, 60, true, true, A::None},
      {3601, true, 60, true, true, A::Start},
      {7201, true, 60, true, true, A::Start},
      {3601, false, 60, true, true, A::None},
      {3601, true, 60, false, true, A::None},      // running: never interrupted
      {3601, true, 60, false, false, A::Recreate},  // still looking up: a new lookup
      {1, true, 0, true, true, A::Start},           // 0 reads as 5 minutes, not a division by zero
      {301, true, 0, true, true, A::Start},
      {301, true, -7, true, true, A::Start},
      {61, true, 1, true, true, A::None},
      {86401, true, 100000, true, true, A::Start},  // above a day reads as a day
      {43201, true, 100000, true, true, A::None},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(SpeedTestScheduleAction(C.Tick, C.Enabled, C.Minutes, C.CanStart, C.Ready), C.Action)
        << C.Tick << " " << C.Minutes;
  const TSpeedTestLimits L = ScheduledSpeedTestLimits(1024);
  EXPECT_EQ(L.MaxBytes, 1073741824u);
  EXPECT_EQ(L.PhaseMs, 30000u);
  EXPECT_EQ(ScheduledSpeedTestLimits(0).MaxBytes, 0u);
}

TEST(SpeedTestListeners, RemovedOnTheWayIsNotCalled) {
  TSpeedTestListeners L;
  std::vector<int> Called;
  int Second = 0;
  L.Add([&] {
    Called.push_back(1);
    L.Remove(Second);
  });
  Second = L.Add([&] { Called.push_back(2); });
  const int Third = L.Add([&] { Called.push_back(3); });
  L.Call();
  EXPECT_EQ(Called, (std::vector<int>{1, 3}));
  L.Remove(Third);
  EXPECT_EQ(L.Count(), 1u);
}

class AutoSpeedTestRows : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGuiDispatcher(&Dispatcher);
    ASSERT_TRUE(Nginx.Start());
    Db = TMeterixDB::Open(Folder.File("Meterix.db3"));
    ASSERT_FALSE(Db->IsFallback());
  }
  void TearDown() override {
    Test.reset();
    Dispatcher.Drain();
    SetGuiDispatcher(nullptr);
  }
  void Make(const std::string& PingTarget) {
    Test = std::make_unique<TAutoSpeedTest>(Nginx.Url("r20"), PingTarget,
                                            [this](const TSpeedTestItem& I) { AddSpeedTest(*Db, I); });
    Test->ReadyListeners.Add([this] { Events.push_back("ready"); });
    Test->StartListeners.Add([this] { Events.push_back("start"); });
    Test->ErrorListeners.Add([this] { Events.push_back("error"); });
    Test->FinishListeners.Add([this] { Events.push_back(Test->Saved ? "saved" : "not saved"); });
    Test->Run();
    Await("ready");
  }
  // Runs the GUI side until one of Names was told.
  void Await(const std::string& Event, const std::string& Or = "") {
    auto Told = [&] {
      for (const std::string& E : Events)
        if (E == Event || (!Or.empty() && E == Or)) return true;
      return false;
    };
    while (!Told()) {
      Dispatcher.WaitForCall(1000);
      Dispatcher.Drain();
      if (Test->Finished() && Dispatcher.Pending() == 0) {
        ADD_FAILURE() << "the worker ended before " << Event;
        return;
      }
    }
  }
  std::string Rows() {
    return Testing::Sqlite3(Folder.File("Meterix.db3"),
                            "SELECT PING > 0, AVG_IN > 0, AVG_OUT > 0, MAX_IN >= AVG_IN, MAX_OUT >= AVG_OUT, "
                            "IP_ADDRESS, ISP_NAME, LOCATION, length(TIMESTAMP) FROM SPEEDTEST");
  }

  TManualDispatcher Dispatcher;
  Testing::TSpeedServiceNginx Nginx;
  Testing::TTempDataFolder Folder;
  std::unique_ptr<TMeterixDB> Db;
  std::unique_ptr<TAutoSpeedTest> Test;
  std::vector<std::string> Events;
};

TEST_F(AutoSpeedTestRows, ACompleteTestIsStoredWithoutAPingAsZero) {
  for (const char* Target : {"127.0.0.1", "not an address"}) {
    Events.clear();
    Make(Target);
    ASSERT_TRUE(Test->CanStart());
    Test->Start(TSpeedTestLimits{64 * 1048576, 0});
    EXPECT_FALSE(Test->CanStart());
    Await("saved");
    EXPECT_EQ(Events, (std::vector<std::string>{"ready", "start", "saved"}));
    EXPECT_TRUE(Test->CanStart());
    Test.reset();
  }
  const std::string R = Rows();
  EXPECT_NE(R.find("1|1|1|1|1|192.0.2.7|Example Net|Amsterdam|19"), std::string::npos) << R;
  EXPECT_NE(R.find("0|1|1|1|1|192.0.2.7|Example Net|Amsterdam|19"), std::string::npos) << R;
}

TEST_F(AutoSpeedTestRows, AStoppedTestIsNotStoredAndAFailedStoreIsTold) {
  Make("127.0.0.1");
  Test->Start();
  Test->Stop();
  Await("not saved", "saved");
  EXPECT_EQ(Events, (std::vector<std::string>{"ready", "start", "not saved"}));
  EXPECT_EQ(Rows(), "");
  EXPECT_TRUE(Test->StoreError.empty());

  Events.clear();
  {
    TSQLiteDBEx::TGuard Guard(*Db);
    Db->Exec("PRAGMA query_only = 1");
  }
  Test->Start(TSpeedTestLimits{64 * 1048576, 0});
  Await("not saved", "saved");
  EXPECT_EQ(Events, (std::vector<std::string>{"start", "error", "not saved"}));
  EXPECT_NE(Test->StoreError.find("readonly"), std::string::npos) << Test->StoreError;
  EXPECT_EQ(Rows(), "");
}

// Stopped once the download had a pass, the test holds a rate for every
// phase, and still it is no result: no row, for the user's test and the
// schedule's alike; the schedule's says so, since nobody watched it.
TEST_F(AutoSpeedTestRows, AStoppedTestWithEveryRateLeavesNoRowAndAScheduledOneSaysSo) {
  std::vector<std::string> Told;
  SetSpeedTestNotice([&Told](const std::string& Text) { Told.push_back(Text); });
  for (const bool Scheduled : {false, true}) {
    SCOPED_TRACE(Scheduled ? "scheduled" : "the user's");
    Events.clear();
    Told.clear();
    Make("not an address");
    if (Scheduled) {
      Test->StartScheduled(64);
    } else {
      Test->Start(TSpeedTestLimits{64 * 1048576, 0});
    }
    EXPECT_EQ(Test->Scheduled, Scheduled);
    while (!(Test->Phase.load() == TSpeedTest::PhaseDownload && Test->PhaseBytes.load() > 0) &&
           std::find(Events.begin(), Events.end(), "saved") == Events.end()) {
      Dispatcher.WaitForCall(10);
      Dispatcher.Drain();
    }
    Test->Stop();
    Await("not saved", "saved");
    EXPECT_EQ(Events, (std::vector<std::string>{"ready", "start", "not saved"}));
    EXPECT_TRUE(Test->Stopped);
    EXPECT_EQ(Rows(), "");
    EXPECT_EQ(Told, Scheduled ? std::vector<std::string>{"The scheduled speed test was stopped before it ended, so "
                                                         "no result was saved."}
                              : std::vector<std::string>{});
    Test.reset();
  }
  SetSpeedTestNotice(nullptr);
}

// The program's end stops a scheduled test too, and opens no notice on
// the way out.
TEST_F(AutoSpeedTestRows, TheProgramsEndDuringAScheduledTestTellsNothing) {
  std::vector<std::string> Told;
  SetSpeedTestNotice([&Told](const std::string& Text) { Told.push_back(Text); });
  Settings().Hidden().SpeedTestUrl = Nginx.Url("r20");
  Settings().Hidden().SpeedTestPingTarget = "not an address";
  TAutoSpeedTest& T = AutoSpeedTest();
  for (int I = 0; I < 600 && !T.Ready; ++I) {
    Dispatcher.WaitForCall(100);
    Dispatcher.Drain();
  }
  ASSERT_TRUE(T.Ready);
  T.StartScheduled(64);
  EXPECT_TRUE(StopAutoSpeedTestAtExit(
      [this](int Ms) {
        Dispatcher.WaitForCall(Ms);
        Dispatcher.Drain();
      },
      60000));
  EXPECT_TRUE(T.Stopped);
  EXPECT_TRUE(T.Scheduled);
  EXPECT_EQ(Told, std::vector<std::string>{});
  FreeAutoSpeedTest();
  SetSpeedTestNotice(nullptr);
  Settings().Hidden().SpeedTestUrl = "";
  Settings().Hidden().SpeedTestPingTarget = DefaultSpeedTestPingTarget;
}

TEST_F(AutoSpeedTestRows, TwoTestsOfOneSecondKeepOneRow) {
  TSpeedTestItem I;
  I.Timestamp = EncodeDate(2026, 5, 4) + EncodeTime(10, 20, 30, 0);
  I.AvgIn = I.AvgOut = I.MaxIn = I.MaxOut = 1;
  AddSpeedTest(*Db, I);
  I.Timestamp += 400.0 / 86400000.0;  // 400 ms later, same second
  I.AvgIn = 7;
  I.Location = "Lisbon";
  AddSpeedTest(*Db, I);
  EXPECT_EQ(Testing::Sqlite3(Folder.File("Meterix.db3"), "SELECT TIMESTAMP, AVG_IN, LOCATION FROM SPEEDTEST"),
            "2026-05-04 10:20:30|7|Lisbon\n");
}

// A rest of the loop may pass over every tick before the next due one and
// never over that one.
TEST(AutoSpeedTestSchedule, ARestSparesTheTicksBeforeTheNextDueOneAndNeverIt) {
  for (const int32_t Minutes : {5, 60}) {
    const uint32_t Period = uint32_t(Minutes) * 60;
    for (uint32_t Last = 0; Last <= 2 * Period + 1; ++Last) {
      const uint32_t Spare = SpeedTestTicksToSpare(Last, true, Minutes);
      ASSERT_LT(Spare, Period) << Last;
      for (uint32_t K = 1; K <= Spare; ++K) ASSERT_FALSE(SpeedTestDue(Last + K, true, Minutes)) << Last << " " << K;
      ASSERT_TRUE(SpeedTestDue(Last + Spare + 1, true, Minutes)) << Last;
    }
  }
  EXPECT_EQ(SpeedTestTicksToSpare(7, false, 5), UINT32_MAX) << "off: nothing is due";
}

}  // namespace
}  // namespace Meterix
