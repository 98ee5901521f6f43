// Base of the program's long-lived worker threads.
//
// A worker sleeps on its own auto-reset event between passes of work; asking
// it to stop sets the event, so a body waiting out a long time-out wakes at
// once and finds Terminated() already true.  An exception that escapes the
// body ends the thread quietly: workers that must report failures catch them
// themselves.
//
// C++ specifics: a thread cannot start from a base constructor (the body's
// class is not complete yet), so a worker is started with Start() once
// constructed.  Likewise a subclass whose body touches its own members must
// call Stop() first thing in its destructor: the base destructor runs only
// after those members are gone.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Meterix {

// An auto-reset event: a successful wait clears it; it remembers at most one
// pending wake-up.
class TAutoResetEvent {
 public:
  enum class TWaitResult { Signaled, Timeout };
  static constexpr int64_t Infinite = -1;

  void Set();
  // Timeout in milliseconds, Infinite to wait without limit.
  TWaitResult WaitFor(int64_t TimeoutMs);

 private:
  std::mutex FMutex;
  std::condition_variable FCond;
  bool FSignaled = false;
};

class TSignalledThread {
 public:
  static constexpr size_t StackSize = 4 * 1024 * 1024;

  TSignalledThread() = default;
  virtual ~TSignalledThread();
  TSignalledThread(const TSignalledThread&) = delete;
  TSignalledThread& operator=(const TSignalledThread&) = delete;

  // Starts the body; raises std::system_error when no thread can be made.
  void Start();
  // Sets Terminated, then the signal, so a waking body sees the request.
  void Terminate();
  // Waits until the body has returned (at once when it never started).
  void WaitFor();
  // Terminate and WaitFor.
  void Stop();

  bool Terminated() const { return FTerminated.load(); }
  bool Started() const { return FStarted; }
  bool Finished() const { return FFinished.load(); }

 protected:
  virtual void DoExecute() = 0;
  // Called by Terminate after the flag is set.
  virtual void TerminatedSet() { Signal.Set(); }

  TAutoResetEvent Signal;

 private:
  static void* ThreadEntry(void* Self);
  void Execute();

  pthread_t FThread{};
  bool FStarted = false;
  bool FJoined = false;
  std::mutex FJoinMutex;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
};

}  // namespace Meterix
