/*
 * Reads the monotonic clock in milliseconds, unless a test has installed a clock of its own.
 */
#include "core/system/tick_count.h"

#include <time.h>

namespace Meterix {

namespace {
std::function<uint64_t()>& TestClock() {
  // A function-local static is constructed on first use, whatever the start-up order.
  static std::function<uint64_t()> Clock;
  return Clock;
}
}  // namespace

uint64_t GetTickCount64() {
  if (const auto& Clock = TestClock()) return Clock();
  timespec Ts;
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return static_cast<uint64_t>(Ts.tv_sec) * 1000u + static_cast<uint64_t>(Ts.tv_nsec) / 1000000u;
}

void SetTickCountForTests(std::function<uint64_t()> Clock) { TestClock() = std::move(Clock); }

}  // namespace Meterix
