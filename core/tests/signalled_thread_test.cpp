#include "core/system/signalled_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/system/gui_dispatcher.h"

namespace Meterix {
namespace {

using Clock = std::chrono::steady_clock;

// The body pattern every worker follows: wait on the signal with a
// time-out, work on time-out, re-check Terminated when woken.
class TCountingThread : public TSignalledThread {
 public:
  explicit TCountingThread(int64_t TimeoutMs) : FTimeoutMs(TimeoutMs) {}
  ~TCountingThread() override { Stop(); }
  std::atomic<int> Passes{0};
  std::atomic<bool> SawTerminatedOnWake{false};
  std::atomic<bool> Returned{false};
  void Wake() { Signal.Set(); }

 protected:
  void DoExecute() override {
    while (!Terminated()) {
      if (Signal.WaitFor(FTimeoutMs) == TAutoResetEvent::TWaitResult::Timeout) {
        ++Passes;
        continue;
      }
      if (Terminated()) SawTerminatedOnWake = true;
    }
    Returned = true;
  }

 private:
  int64_t FTimeoutMs;
};

// The wait is an hour: a stop that did not wake it could not pass for one
// that did, however long a loaded machine takes to switch threads.
TEST(SignalledThread, LongWaitStopsAtOnceWhenTerminated) {
  TCountingThread T(3600000);
  T.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto Begin = Clock::now();
  T.Stop();
  const auto Took = Clock::now() - Begin;
  EXPECT_TRUE(T.Returned);
  EXPECT_TRUE(T.SawTerminatedOnWake) << "the body woke before the flag was set";
  EXPECT_TRUE(T.Finished());
  EXPECT_LT(Took, std::chrono::minutes(1));
  EXPECT_EQ(T.Passes, 0);
}

TEST(SignalledThread, TimeOutsDriveThePassesAndAWakeIsRememberedOnce) {
  TCountingThread T(20);
  T.Start();
  const auto Deadline = Clock::now() + std::chrono::seconds(10);
  while (T.Passes < 3 && Clock::now() < Deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(T.Passes, 3);

  TAutoResetEvent E;
  E.Set();
  E.Set();
  EXPECT_EQ(E.WaitFor(0), TAutoResetEvent::TWaitResult::Signaled);
  EXPECT_EQ(E.WaitFor(0), TAutoResetEvent::TWaitResult::Timeout);
}

// Winds down slowly after being woken and reports through a flag that
// outlives it.
class TSlowExitThread : public TSignalledThread {
 public:
  explicit TSlowExitThread(std::atomic<bool>& BodyReturned) : FBodyReturned(BodyReturned) {}
  ~TSlowExitThread() override { Stop(); }

 protected:
  void DoExecute() override {
    while (!Terminated()) Signal.WaitFor(60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    FBodyReturned = true;
  }

 private:
  std::atomic<bool>& FBodyReturned;
};

TEST(SignalledThread, DestroyingARunningThreadWaitsForTheBody) {
  std::atomic<bool> BodyReturned{false};
  auto T = std::make_unique<TSlowExitThread>(BodyReturned);
  T->Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(BodyReturned);
  T.reset();
  EXPECT_TRUE(BodyReturned) << "the destructor returned before the body";
}

class TFailingThread : public TSignalledThread {
 public:
  ~TFailingThread() override { Stop(); }

 protected:
  void DoExecute() override { throw std::runtime_error("body failed"); }
};

TEST(SignalledThread, AnExceptionEndsTheThreadQuietly) {
  TFailingThread T;
  T.Start();
  T.WaitFor();
  EXPECT_TRUE(T.Finished());
  EXPECT_FALSE(T.Terminated());
}

TEST(SignalledThread, NeverStartedThreadIsDestroyedSafely) {
  TCountingThread T(10);
  EXPECT_FALSE(T.Started());
  T.Stop();
  T.WaitFor();
  EXPECT_FALSE(T.Finished());
}

TEST(GuiDispatcher, ManualDispatcherRunsCallsOnTheDrainingThread) {
  TManualDispatcher D;
  SetGuiDispatcher(&D);
  const auto Gui = std::this_thread::get_id();
  std::thread::id RanOn;
  int Value = 0;
  std::thread Worker([&] {
    GuiDispatcher().Queue([&] { Value += 1; });
    GuiDispatcher().Synchronize([&] {
      RanOn = std::this_thread::get_id();
      Value += 10;
    });
    EXPECT_EQ(Value, 11);  // Synchronize returned only after its call ran
    EXPECT_THROW(GuiDispatcher().Synchronize([] { throw std::runtime_error("x"); }), std::runtime_error);
  });
  int Ran = 0;
  const auto Deadline = Clock::now() + std::chrono::seconds(10);
  while (Ran < 3 && Clock::now() < Deadline) {
    D.WaitForCall(100);
    Ran += D.Drain();
  }
  Worker.join();
  EXPECT_EQ(Ran, 3);
  EXPECT_TRUE(RanOn == Gui);
  SetGuiDispatcher(nullptr);
  EXPECT_THROW(GuiDispatcher(), std::logic_error);
}

// Late threads (a router that answered after the program ended) queue while
// the GUI takes its dispatcher down and frees it: under the address
// sanitizer a queue on a freed dispatcher fails this test.
TEST(GuiDispatcher, LateQueuesNeverReachARemovedDispatcher) {
  std::atomic<bool> Stop{false};
  std::vector<std::thread> Late;
  for (int T = 0; T < 4; ++T)
    Late.emplace_back([&] {
      while (!Stop.load()) TryQueueOnGui([] {});
    });
  int Queued = 0;
  for (int Round = 0; Round < 300; ++Round) {
    auto D = std::make_unique<TManualDispatcher>();
    SetGuiDispatcher(D.get());
    while (D->Pending() == 0) std::this_thread::yield();
    SetGuiDispatcher(nullptr);
    Queued += D->Drain();
    D.reset();
    std::this_thread::yield();
  }
  Stop = true;
  for (std::thread& T : Late) T.join();
  EXPECT_GE(Queued, 300);
  EXPECT_FALSE(TryQueueOnGui([] { ADD_FAILURE() << "ran without a dispatcher"; }));
}

}  // namespace
}  // namespace Meterix
