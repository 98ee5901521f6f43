// The rate bar's glide; see progress_bar_mover.h.
#include "shell/progress_bar_mover.h"

#include <cmath>

#include "core/system/gui_dispatcher.h"

namespace Meterix {

TProgressBarMover::TProgressBarMover() : FState(std::make_shared<TState>()) {}

TProgressBarMover::~TProgressBarMover() {
  FState->Alive = false;
  FState->OnProgress = nullptr;
  Stop();
}

void TProgressBarMover::SetTarget(uint64_t Value) {
  FState->Current = FState->Target;
  FState->Target = Value;
}

void TProgressBarMover::SetOnProgress(TProgressEvent Handler) { FState->OnProgress = std::move(Handler); }

void TProgressBarMover::Step() {
  TState& S = *FState;
  const int32_t Count = Steps;
  if (!S.Alive || S.Current == S.Target || !S.OnProgress || Count <= 0) return;
  ++S.StepCounter;
  const double F = double(S.StepCounter % Count) / Count;
  if (std::fabs(F) > 1e-12) {
    // The difference as a signed number, so a glide runs down as well.
    const double Difference = double(int64_t(S.Target - S.Current));
    S.OnProgress(*this, S.Current + uint64_t(int64_t(std::nearbyint(Difference * F))));
  } else {
    S.Current = S.Target;
    S.OnProgress(*this, S.Target);
  }
}

void TProgressBarMover::DoExecute() {
  const std::shared_ptr<TState> State = FState;
  while (!Terminated()) {
    const int32_t Count = Steps, Length = Period;
    const int64_t Wait = Count > 0 ? Length / Count : Length;
    if (Signal.WaitFor(Wait) != TAutoResetEvent::TWaitResult::Timeout) break;
    if (State->Queued.exchange(true)) continue;
    // The step finds the mover through the shared state; a dead state
    // (the mover destroyed on the GUI thread meanwhile) ends it there.
    GuiDispatcher().Queue([State, this] {
      State->Queued = false;
      if (State->Alive) Step();
    });
  }
}

}  // namespace Meterix
