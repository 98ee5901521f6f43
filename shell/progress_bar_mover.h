// Paces one rate bar's glide: a worker that wakes Steps times per Period
// and has the GUI thread take one step from the previous target towards
// the new one, so a bar given a new value once a second shows it at 1/5,
// 2/5, ... of the way and then the value itself.
//
// The glide state (Current, Target, the step counter) is read and written
// only on the GUI thread; the worker only waits and queues steps.  Steps
// are queued, never waited for: a worker blocked on the GUI thread while
// the GUI thread waits for the worker to stop (destroying the panel)
// would never return.  Each queued step holds the mover's shared state
// and finds it marked dead once the mover is gone, so a step still in the
// queue after the panel was destroyed does nothing; and at most one step
// is queued at a time, so a busy GUI thread is never flooded.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/system/signalled_thread.h"

namespace Meterix {

class TProgressBarMover : public TSignalledThread {
 public:
  using TProgressEvent = std::function<void(TProgressBarMover& Sender, uint64_t Value)>;

  TProgressBarMover();
  // GUI thread: stops the worker; steps still queued do nothing.
  ~TProgressBarMover() override;

  // Read by the worker at every wait, so they may change while it runs.
  std::atomic<int32_t> Period{1000};
  std::atomic<int32_t> Steps{5};

  // GUI thread.  Current := the old target, Target := Value.
  void SetTarget(uint64_t Value);
  void SetOnProgress(TProgressEvent Handler);
  // GUI thread: one step of the glide, as the worker has it run.
  void Step();

  uint64_t Current() const { return FState->Current; }
  uint64_t Target() const { return FState->Target; }
  int32_t StepCounter() const { return FState->StepCounter; }

 protected:
  void DoExecute() override;

 private:
  struct TState {
    // GUI thread only.
    bool Alive = true;
    uint64_t Current = 0;
    uint64_t Target = 0;
    int32_t StepCounter = 0;
    TProgressEvent OnProgress;
    // Shared with the worker: a step waits in the GUI queue.
    std::atomic<bool> Queued{false};
  };
  std::shared_ptr<TState> FState;
};

}  // namespace Meterix
