// The way results of background work reach the GUI thread.
//
// Only the GUI thread touches windows; workers hand it calls through this
// queue, either queued (the worker goes on) or synchronised (the worker waits
// until the call has run).  The Qt layer installs the real dispatcher at
// start-up; Qt-free code and its tests see only this interface, and tests
// use TManualDispatcher, which they drain by hand.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace Meterix {

class TGuiDispatcher {
 public:
  virtual ~TGuiDispatcher() = default;
  // Runs Call later on the GUI thread; returns at once.
  virtual void Queue(std::function<void()> Call) = 0;
  // Runs Call on the GUI thread and returns after it ran; on the GUI thread
  // itself it runs Call directly.  An exception raised by Call reaches the
  // caller.
  virtual void Synchronize(std::function<void()> Call) = 0;
};

// The installed dispatcher; raises std::logic_error when none is installed.
TGuiDispatcher& GuiDispatcher();
// Installs a dispatcher (nullptr removes it); the caller keeps ownership.
// Removal waits for a TryQueueOnGui in progress, so once it returns the old
// dispatcher is never used again and may be destroyed.
void SetGuiDispatcher(TGuiDispatcher* Dispatcher);
// For threads that may outlive the GUI (detached work whose peer may never
// answer): queues Call when a dispatcher is installed and returns true, or
// returns false when the program has already taken it down.
bool TryQueueOnGui(std::function<void()> Call);

// A dispatcher for tests: calls wait in a list until the test runs them with
// Drain() on its own thread, which then counts as the GUI thread.
class TManualDispatcher : public TGuiDispatcher {
 public:
  void Queue(std::function<void()> Call) override;
  void Synchronize(std::function<void()> Call) override;
  // Runs every waiting call, including those queued while draining;
  // returns how many ran.
  int Drain();
  size_t Pending();
  // Waits up to TimeoutMs for at least one call to arrive.
  bool WaitForCall(int TimeoutMs);

 private:
  std::mutex FMutex;
  std::condition_variable FArrived;
  std::deque<std::function<void()>> FCalls;
};

}  // namespace Meterix
