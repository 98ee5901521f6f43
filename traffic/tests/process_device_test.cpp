// The "Applications" device: it counts only in the collecting instance,
// makes its collector once (at creation or at the first poll after this
// instance became the collecting one), re-reads the user's exclusions from
// a real database file on every poll, and fails with "Operation aborted"
// when it has no collector.
#include "traffic/process_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/storage/meterix_db.h"
#include "core/system/tick_count.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
#include "traffic/tests/pass_clock.h"

namespace Meterix {
namespace {

class TPollableDevice : public TProcessDevice {
 public:
  using TProcessDevice::TProcessDevice;
  using TProcessDevice::Poll;
};

// A collector whose every collection books the bytes the test chose.
class TFakeCollector : public TProcessCollector {
 public:
  explicit TFakeCollector(std::function<void()> OnCollect) : FOnCollect(std::move(OnCollect)) {}
  void Collect() override {
    if (FOnCollect) FOnCollect();
  }

 private:
  std::function<void()> FOnCollect;
};

class ProcessDevice : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
    ASSERT_FALSE(Db->IsFallback());
    SetTickCountForTests([this] { return Tick.load(); });
  }
  void TearDown() override { SetTickCountForTests(nullptr); }

  TProcessDevice::TOptions Options() {
    TProcessDevice::TOptions O;
    O.Track = &Track;
    O.Db = [this]() -> TMeterixDB& { return *Db; };
    O.CollectingInstance = [this] { return Collecting.load(); };
    O.CreateCollector = [this]() -> std::unique_ptr<TProcessCollector> {
      ++Creations;
      if (!CollectorWorks) throw std::runtime_error("cannot");
      return std::make_unique<TFakeCollector>([this] { Book(); });
    };
    O.CycleMs = 20;
    return O;
  }

  // Each collection: program a receives 100 and sends 10, program b
  // receives 1000 and sends 1.
  void Book() {
    Tick += 1000;
    TProcessTrack::TGuard G(Track);
    for (auto& [PID, P] : G.Processes())
      for (auto& [Id, C] : P->Connections) {
        const bool A = P->ExePath == "/usr/bin/a";
        C->UpdateCounters(C->LastRecv + (A ? 100 : 1000), C->LastSent + (A ? 10 : 1));
      }
  }

  void AddProcesses() {
    for (uint32_t PID : {11u, 22u}) {
      TConnectionInfo Info;
      Info.Protocol = 17;
      ASSERT_TRUE(Track.AddConnection(PID, PID * 100, Info, nullptr, [](uint32_t P, std::string& Path, std::string& D) {
        Path = P == 11 ? "/usr/bin/a" : "/usr/bin/b";
        D = "";
        return true;
      }));
    }
  }

  std::unique_ptr<TMeterixDB> Db;
  TProcessTrack Track;
  std::atomic<bool> Collecting{true};
  bool CollectorWorks = true;
  int Creations = 0;
  std::atomic<uint64_t> Tick{1000000};
};

TEST_F(ProcessDevice, CountsTheProgramsThatAreNotExcludedReReadingTheChoiceEveryPoll) {
  TPollableDevice Device(Options());
  EXPECT_EQ(Creations, 1);
  AddProcesses();
  Testing::Sqlite3(DataFolder.File("Meterix.db3"),
                   "INSERT INTO PROCESS(FILE_NAME, FILE_DESC, EXCLUDED) VALUES ('/usr/bin/b', 'b', 1)");
  Device.Poll();
  EXPECT_EQ(Device.TotalReceived(), 100);
  EXPECT_EQ(Device.TotalSent(), 10);
  const TDeviceReading R = Device.Reading();
  EXPECT_TRUE(R.Valid);
  EXPECT_EQ(R.Width, 64) << "the sums are 64 bits wide and must not be cut";
  EXPECT_EQ(R.InOctets, 100u);
  EXPECT_EQ(R.OutOctets, 10u);
  {
    // The poll shifted every connection's history, excluded ones too.
    TProcessTrack::TGuard G(Track);
    EXPECT_TRUE(G.Processes().at(22)->Excluded);
    EXPECT_FALSE(G.Processes().at(11)->Excluded);
    EXPECT_EQ(G.Processes().at(22)->Connections.at(2200)->RecvHistory.Samples[1], 1000u);
  }
  // The user includes b again: the very next poll counts it.
  Testing::Sqlite3(DataFolder.File("Meterix.db3"), "UPDATE PROCESS SET EXCLUDED = 0 WHERE FILE_NAME = '/usr/bin/b'");
  Device.Poll();
  EXPECT_EQ(Device.TotalReceived(), 100 + 1100);
  EXPECT_EQ(Device.TotalSent(), 10 + 11);
  EXPECT_EQ(Creations, 1);
}

TEST_F(ProcessDevice, OutsideTheCollectingInstanceItIdlesAndMakesItsCollectorOnceItCollects) {
  Collecting = false;
  TPollableDevice Device(Options());
  EXPECT_EQ(Creations, 0);
  AddProcesses();
  Device.Poll();
  EXPECT_EQ(Creations, 0);
  EXPECT_EQ(Device.TotalReceived(), 0);
  Collecting = true;
  Device.Poll();
  Device.Poll();
  EXPECT_EQ(Creations, 1);
  EXPECT_EQ(Device.TotalReceived(), 2 * 1100);
}

TEST_F(ProcessDevice, OutsideTheCollectingInstanceTheThreadSleepsUntilATickSeesItCollect) {
  Collecting = false;
  Testing::TChangeSignal Changed;  // outlives the devices that notify it
  TProcessDevice Device(Options());  // a 20 ms cycle
  std::atomic<int> Passes{0};
  Device.OnPass = [&] {
    ++Passes;
    Changed.Notify();
  };
  Device.Start();
  ASSERT_TRUE(Changed.WaitFor([&] { return Passes.load() >= 1; }));
  // Ten cycles of the device go by on another thread's clock: an idle
  // device that still woke every cycle would have passed again meanwhile.
  Testing::TPassClock Clock(20, Changed);
  Clock.Start();
  ASSERT_TRUE(Changed.WaitFor([&] { return Clock.Passes.load() >= 10; }));
  EXPECT_EQ(Passes.load(), 1) << "the idle device woke without a reason";

  AddProcesses();
  Collecting = true;
  Device.Tick();
  ASSERT_TRUE(Changed.WaitFor([&] { return Device.TotalReceived() >= 1100; })) << "the tick did not wake it";
  EXPECT_EQ(Creations, 1);
}

TEST_F(ProcessDevice, WithoutACollectorEveryPollAbortsAndTheAdapterSeesTheFailure) {
  CollectorWorks = false;
  TPollableDevice Device(Options());
  EXPECT_THROW(Device.Poll(), EOperationAborted);
  EXPECT_THROW(Device.Poll(), EOperationAborted);
  EXPECT_EQ(Creations, 1) << "there is no second attempt";

  // The same through the device's own thread.
  TProcessDevice Running(Options());
  TDeviceReading Before;
  Before.InOctets = 5;
  Before.Valid = true;
  Running.Publish(Before);
  Running.Start();
  for (int I = 0; I < 200 && !Running.Failed; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(Running.Failed);
  EXPECT_EQ(Running.LastError(), "Operation aborted");
  EXPECT_FALSE(Running.Reading().Valid) << "a raising poll publishes no usable reading";
}

TEST_F(ProcessDevice, CreationAndFreeingEmptyTheTracker) {
  AddProcesses();
  {
    TPollableDevice Device(Options());
    EXPECT_EQ(TProcessTrack::TGuard(Track).Processes().size(), 0u);
    AddProcesses();
  }
  EXPECT_EQ(TProcessTrack::TGuard(Track).Processes().size(), 0u);
}

}  // namespace
}  // namespace Meterix
