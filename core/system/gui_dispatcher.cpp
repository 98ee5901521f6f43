#include "core/system/gui_dispatcher.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <stdexcept>

namespace Meterix {

namespace {
std::atomic<TGuiDispatcher*> Installed{nullptr};
}

TGuiDispatcher& GuiDispatcher() {
  TGuiDispatcher* D = Installed.load();
  if (!D) throw std::logic_error("No GUI dispatcher is installed");
  return *D;
}

void SetGuiDispatcher(TGuiDispatcher* Dispatcher) { Installed.store(Dispatcher); }

void TManualDispatcher::Queue(std::function<void()> Call) {
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    FCalls.push_back(std::move(Call));
  }
  FArrived.notify_all();
}

void TManualDispatcher::Synchronize(std::function<void()> Call) {
  auto Done = std::make_shared<std::promise<void>>();
  std::future<void> Result = Done->get_future();
  Queue([Call = std::move(Call), Done] {
    try {
      Call();
      Done->set_value();
    } catch (...) {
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
  return FArrived.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [this] { return !FCalls.empty(); });
}

}  // namespace Meterix
