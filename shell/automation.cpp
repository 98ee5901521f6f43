#include "shell/automation.h"

#include "core/system/gui_dispatcher.h"

namespace Meterix {

TAutomation::TAutomation(TNotify OnReady, std::string MonitorName, TNotify OnLayoutChanged)
    : FMonitorName(std::move(MonitorName)), FOnReady(std::move(OnReady)), FOnLayoutChanged(std::move(OnLayoutChanged)) {
  Start();
}

TAutomation::~TAutomation() {
  FAlive->store(false);
  Stop();
}

// Nothing to walk: report ready and end.
void TAutomation::DoExecute() { ReportReady(); }

void TAutomation::ReportReady() {
  if (FReadyNotified) return;
  FReadyNotified = true;
  std::shared_ptr<std::atomic<bool>> Alive = FAlive;
  TNotify Call = FOnReady;
  GuiDispatcher().Queue([Alive, Call] {
    if (Alive->load() && Call) Call();
  });
}

// No layout is ever known, so both gaps stay the invalid (0, 0).
TTaskbarGap TAutomation::LeftGap() const { return {}; }
TTaskbarGap TAutomation::RightGap() const { return {}; }

QRect TAutomation::TrayRect() const {
  std::lock_guard Lock(FLock);
  return FTrayRect;
}

}  // namespace Meterix
