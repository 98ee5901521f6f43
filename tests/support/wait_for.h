// Waiting in a test for a state the code under test reaches on a thread of
// its own: never for a fixed time, so a loaded machine only makes the wait
// longer, and a state that never comes fails after a generous limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Meterix::Testing {

// The limit of a wait for something that takes well under a second on a
// quiet machine: far past what load stretches it to.
constexpr std::chrono::milliseconds DefaultWaitLimit = std::chrono::seconds(60);

// A wake-up the code under test sends when its state may have changed (a
// device's pass, a stored row): a waiting test checks again then, not on a
// timer.  Notify may come from any thread.
class TChangeSignal {
 public:
  void Notify();
  // Checks Condition now and after each Notify until it holds; false when
  // Limit passes first.  Condition runs under the signal's lock, so a
  // Notify between a check and the wait is never lost; it must not wait
  // for a thread that notifies.
  bool WaitFor(const std::function<bool()>& Condition, std::chrono::milliseconds Limit = DefaultWaitLimit);

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
};

// For state nothing signals (a table another thread fills, a file, a row
// in a database, a window another program maps): checks Condition every
// Step until it holds; false when Limit passes first.  A condition that
// runs a program wants a longer Step than one that reads memory.
bool WaitFor(const std::function<bool()>& Condition, std::chrono::milliseconds Limit = DefaultWaitLimit,
             std::chrono::milliseconds Step = std::chrono::milliseconds(5));

}  // namespace Meterix::Testing
