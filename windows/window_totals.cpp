/*
 * Saves the monitor's running totals at once, if it is collecting.
 */
#include "windows/window_totals.h"

#include "traffic/traffic_monitor.h"

namespace Meterix {

void SaveUnsavedTotals() {
  TTrafficMonitor& M = TrafficMonitor();
  if (M.Collecting()) M.SaveNow();
}

}  // namespace Meterix
