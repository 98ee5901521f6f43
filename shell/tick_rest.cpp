#include "shell/tick_rest.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>

#include "traffic/adapter_list.h"
#include "traffic/traffic_monitor.h"

namespace Meterix {

namespace {

constexpr int TickMs = 1000;

}  // namespace

TTickRest::TTickRest(QTimer& Read, std::function<int32_t()> SecondsShown)
    : FRead(Read), FSecondsShown(std::move(SecondsShown)) {}

TTickRest::~TTickRest() {
  if (FResting) QCoreApplication::instance()->removeEventFilter(this);
}

void TTickRest::AfterTick() {
  // The first tick after a rest may have come early, to keep the step.
  if (FRead.interval() != TickMs) FRead.setInterval(TickMs);
  const int32_t Shown = FSecondsShown();
  if (Shown < 0) return;
  const uint32_t Allowed = TrafficMonitor().RestAllowance(Shown);
  if (Allowed == 0) return;
  std::shared_ptr<TRestProbe> Probe = AdapterList().RestProbe();
  if (!Probe || FNoWatch) return;
  if (!FWatch) {
    try {
      FWatch = std::make_unique<TRestWatch>();
    } catch (const std::exception&) {
      FNoWatch = true;
      return;
    }
  }
  FRead.stop();
  FResting = true;
  QCoreApplication::instance()->installEventFilter(this);
  FWatch->Start(Allowed, std::move(Probe),
                [this] { QMetaObject::invokeMethod(this, [this] { End(); }, Qt::QueuedConnection); });
}

bool TTickRest::eventFilter(QObject*, QEvent*) {
  // Whatever it is may open a window, change an option or need the
  // tick's figures: the seconds so far are booked before it is handled.
  End();
  return false;
}

void TTickRest::End() {
  if (!FResting) return;
  FResting = false;
  QCoreApplication::instance()->removeEventFilter(this);
  const uint32_t Quiet = FWatch->Stop();
  TrafficMonitor().PassQuietSeconds(Quiet);
  using namespace std::chrono;
  const auto Due = FWatch->Since() + seconds(Quiet + 1);
  const int64_t Left = duration_cast<milliseconds>(Due - steady_clock::now()).count();
  FRead.start(int(std::clamp<int64_t>(Left, 0, TickMs)));
}

}  // namespace Meterix
