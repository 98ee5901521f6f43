/*
 * Runs one pthread per object around an overridable body and wakes it through an auto-reset event.
 * Start launches Execute, which calls DoExecute; Stop sets the flag and the signal, then joins.
 */
#include "core/system/signalled_thread.h"

#include <chrono>
#include <system_error>

namespace Meterix {

void TAutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    FSignaled = true;
  }
  // Notifying after the lock is released spares the woken thread from blocking on FMutex at once.
  FCond.notify_one();
}

TAutoResetEvent::TWaitResult TAutoResetEvent::WaitFor(int64_t TimeoutMs) {
  std::unique_lock<std::mutex> Guard(FMutex);
  if (TimeoutMs < 0) {
    // The predicate absorbs spurious wake-ups and lets a Set made before the wait return at once.
    FCond.wait(Guard, [this] { return FSignaled; });
  } else if (!FCond.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [this] { return FSignaled; })) {
    return TWaitResult::Timeout;
  }
  FSignaled = false;
  return TWaitResult::Signaled;
}

TSignalledThread::~TSignalledThread() { Stop(); }

void TSignalledThread::Start() {
  if (FStarted) return;
  pthread_attr_t Attr;
  pthread_attr_init(&Attr);
  pthread_attr_setstacksize(&Attr, StackSize);
  const int Rc = pthread_create(&FThread, &Attr, &TSignalledThread::ThreadEntry, this);
  pthread_attr_destroy(&Attr);
  if (Rc != 0) throw std::system_error(Rc, std::generic_category(), "Thread creation error");
  // Reached only on success, so Stop after a failed Start has nothing to join.
  FStarted = true;
}

void* TSignalledThread::ThreadEntry(void* Self) {
  static_cast<TSignalledThread*>(Self)->Execute();
  return nullptr;
}

void TSignalledThread::Execute() {
  try {
    DoExecute();
  } catch (...) {
    // A failing body ends the thread quietly; see the file comment.
  }
  FFinished.store(true);
}

void TSignalledThread::Terminate() {
  FTerminated.store(true);
  TerminatedSet();
}

void TSignalledThread::WaitFor() {
  // Concurrent callers queue here, so the thread is joined just once; a second pthread_join would
  // be undefined.
  std::lock_guard<std::mutex> Guard(FJoinMutex);
  if (!FStarted || FJoined) return;
  if (pthread_equal(FThread, pthread_self())) return;  // a body cannot wait for itself
  pthread_join(FThread, nullptr);
  FJoined = true;
}

void TSignalledThread::Stop() {
  if (!FStarted) return;
  Terminate();
  WaitFor();
}

}  // namespace Meterix
