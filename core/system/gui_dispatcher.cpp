/*
 * Holds the pointer to the installed dispatcher and a hand-drained implementation. Queue appends
 * under FMutex and wakes WaitForCall; Drain takes calls from the front and runs them on its own
 * thread; Synchronize queues a wrapper and blocks until a Drain has run it.
 */
#include "core/system/gui_dispatcher.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>

namespace Meterix {

namespace {
std::atomic<TGuiDispatcher*> Installed{nullptr};
// Held while a late thread queues and while the dispatcher is swapped, so a
// dispatcher being destroyed is never queued on.  Queueing only appends to a
// list, so the hold is short.
std::mutex InstallLock;
}

TGuiDispatcher& GuiDispatcher() {
  TGuiDispatcher* D = Installed.load();
  if (!D) throw std::logic_error("No GUI dispatcher is installed");
  return *D;
}

void SetGuiDispatcher(TGuiDispatcher* Dispatcher) {
  std::lock_guard<std::mutex> Guard(InstallLock);
  Installed.store(Dispatcher);
}

bool TryQueueOnGui(std::function<void()> Call) {
  std::lock_guard<std::mutex> Guard(InstallLock);
  TGuiDispatcher* D = Installed.load();
  if (!D) return false;
  D->Queue(std::move(Call));
  return true;
}

void TManualDispatcher::Queue(std::function<void()> Call) {
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    FCalls.push_back(std::move(Call));
  }
  FArrived.notify_all();
}

void TManualDispatcher::Synchronize(std::function<void()> Call) {
  // Shared because std::function must be copyable and a promise is not.
  auto Done = std::make_shared<std::promise<void>>();
  std::future<void> Result = Done->get_future();
  Queue([Call = std::move(Call), Done] {
    try {
      Call();
      Done->set_value();
    } catch (...) {
      // Caught here so that Drain goes on; Result.get() rethrows it in the waiting thread.
      Done->set_exception(std::current_exception());
    }
  });
  Result.get();
}

int TManualDispatcher::Drain() {
  int Count = 0;
  for (;;) {
    std::function<void()> Call;
    {
      std::lock_guard<std::mutex> Guard(FMutex);
      if (FCalls.empty()) return Count;
      Call = std::move(FCalls.front());
      FCalls.pop_front();
    }
    // Runs without FMutex, so Call may itself Queue; this loop then picks that call up too.
    Call();
    ++Count;
  }
}

size_t TManualDispatcher::Pending() {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FCalls.size();
}

bool TManualDispatcher::WaitForCall(int TimeoutMs) {
  std::unique_lock<std::mutex> Guard(FMutex);
  // The predicate is tested before waiting, so a call that came earlier returns true at once.
  return FArrived.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [this] { return !FCalls.empty(); });
}

}  // namespace Meterix
