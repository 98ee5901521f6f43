#include "tests/support/wait_for.h"

#include <thread>

namespace Meterix::Testing {

void TChangeSignal::Notify() {
  // Taking the lock orders this wake-up after a check in progress: the
  // waiter is then inside wait_for and receives it.
  { std::lock_guard<std::mutex> Guard(FMutex); }
  FChanged.notify_all();
}

bool TChangeSignal::WaitFor(const std::function<bool()>& Condition, std::chrono::milliseconds Limit) {
  std::unique_lock<std::mutex> Lock(FMutex);
  return FChanged.wait_for(Lock, Limit, Condition);
}

bool WaitFor(const std::function<bool()>& Condition, std::chrono::milliseconds Limit, std::chrono::milliseconds Step) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() >= End) return false;
    std::this_thread::sleep_for(Step);
  }
  return true;
}

}  // namespace Meterix::Testing
