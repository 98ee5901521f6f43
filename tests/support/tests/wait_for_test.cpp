// The waits of the tests: a wake-up that comes between a check and the wait
// is not lost (the waiter would sit out its whole limit), a state set by
// another thread is seen, and a state that never comes ends in false.
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Meterix::Testing {
namespace {

TEST(WaitFor, SeesAStateAnotherThreadSetsAndGivesUpOnOneThatNeverComes) {
  // Each round has one Notify only: a lost one leaves the waiter asleep
  // until the limit, and the round fails.
  TChangeSignal Signal;
  for (int Round = 0; Round < 500; ++Round) {
    std::atomic<bool> Done{false};
    std::thread Setter([&] {
      Done = true;
      Signal.Notify();
    });
    const bool Seen = Signal.WaitFor([&] { return Done.load(); }, std::chrono::seconds(30));
    Setter.join();
    ASSERT_TRUE(Seen) << "round " << Round << " missed its only wake-up";
  }
  std::atomic<bool> Polled{false};
  std::thread Setter([&] { Polled = true; });
  EXPECT_TRUE(WaitFor([&] { return Polled.load(); }));
  Setter.join();

  EXPECT_FALSE(Signal.WaitFor([] { return false; }, std::chrono::milliseconds(20)));
  EXPECT_FALSE(WaitFor([] { return false; }, std::chrono::milliseconds(20)));
}

}  // namespace
}  // namespace Meterix::Testing
