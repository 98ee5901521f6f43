#include "windows/worker_threads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Meterix {

struct TWorkerThreads::TState {
  std::chrono::milliseconds IdleLimit;
  mutable std::mutex Mutex;
  std::condition_variable Arrived;  // a job for an idle thread
  mutable std::condition_variable Changed;  // the counts moved (WaitFor)
  std::deque<std::function<void()>> Jobs;
  size_t Threads = 0, Idle = 0;
};

TWorkerThreads::TWorkerThreads(std::chrono::milliseconds IdleLimit) : FState(std::make_shared<TState>()) {
  FState->IdleLimit = IdleLimit;
}

TWorkerThreads::~TWorkerThreads() = default;

void TWorkerThreads::Post(std::function<void()> Job) {
  TState& S = *FState;
  {
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.Jobs.push_back(std::move(Job));
    // Each idle thread takes one job: more jobs than idle threads need new
    // ones, or a job would wait behind a call that may last minutes.
    if (S.Jobs.size() <= S.Idle) {
      S.Arrived.notify_one();
      return;
    }
    ++S.Threads;
    S.Changed.notify_all();
  }
  std::thread([State = FState] { Serve(State); }).detach();
}

void TWorkerThreads::Serve(const std::shared_ptr<TState>& State) {
  TState& S = *State;
  std::unique_lock<std::mutex> Lock(S.Mutex);
  for (;;) {
    if (S.Jobs.empty()) {
      ++S.Idle;
      S.Changed.notify_all();
      const bool Got = S.Arrived.wait_for(Lock, S.IdleLimit, [&S] { return !S.Jobs.empty(); });
      --S.Idle;
      if (!Got) {
        --S.Threads;
        S.Changed.notify_all();
        return;
      }
    }
    std::function<void()> Job = std::move(S.Jobs.front());
    S.Jobs.pop_front();
    S.Changed.notify_all();
    Lock.unlock();
    Job();
    Job = nullptr;  // what the job holds goes before the thread waits again
    Lock.lock();
  }
}

size_t TWorkerThreads::Threads() const {
  std::lock_guard<std::mutex> Lock(FState->Mutex);
  return FState->Threads;
}

size_t TWorkerThreads::Idle() const {
  std::lock_guard<std::mutex> Lock(FState->Mutex);
  return FState->Idle;
}

bool TWorkerThreads::WaitFor(const std::function<bool(size_t, size_t)>& Done, std::chrono::milliseconds Limit) const {
  std::unique_lock<std::mutex> Lock(FState->Mutex);
  return FState->Changed.wait_for(Lock, Limit, [&] { return Done(FState->Threads, FState->Idle); });
}

TWorkerThreads& DialogThreads() {
  static TWorkerThreads Threads(std::chrono::minutes(1));
  return Threads;
}

}  // namespace Meterix
