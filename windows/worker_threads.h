// Threads kept waiting for the dialogs' slow calls.  A thread made for each
// call starts late on a busy machine: the scheduler queues a new thread
// behind everything runnable, tens of milliseconds at a load of fifty,
// where one that sleeps on a condition is woken at once.  So a call goes to
// a thread that waits idle when there is one, and to a new one only when
// every thread is busy (a router that never answers keeps its thread for
// its whole time-out, and no later call queues behind it).  A thread left
// idle for IdleLimit ends.
//
// The threads are detached and each holds the state it shares with the
// others: a call still running when the owner or the program ends touches
// nothing that ended first.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace Meterix {

class TWorkerThreads {
 public:
  explicit TWorkerThreads(std::chrono::milliseconds IdleLimit);
  // The threads stay, with their state, until their idle limit ends them.
  ~TWorkerThreads();
  TWorkerThreads(const TWorkerThreads&) = delete;
  TWorkerThreads& operator=(const TWorkerThreads&) = delete;

  // Runs Job on an idle thread, or on a new one when none is idle; returns
  // at once.  Job must not throw.
  void Post(std::function<void()> Job);
  // Threads alive, busy or idle, and those idle.
  size_t Threads() const;
  size_t Idle() const;
  // Waits up to Limit until Done(threads alive, threads idle) holds, each
  // change of either waking the wait; true when it held.
  bool WaitFor(const std::function<bool(size_t Threads, size_t Idle)>& Done, std::chrono::milliseconds Limit) const;

 private:
  struct TState;
  static void Serve(const std::shared_ptr<TState>& S);
  std::shared_ptr<TState> FState;
};

// The dialogs' threads: an idle one ends after a minute.
TWorkerThreads& DialogThreads();

}  // namespace Meterix
