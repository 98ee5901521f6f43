// The scheduled speed test as one of the program's services: the schedule
// joins the loop's counted ticks, and with scheduled tests on and a
// service set, the speed test is made at start, so its server lookup is
// done by the first tick, at which a test is due.
#pragma once

#include "services/services.h"

namespace Meterix {

TService SpeedTestService();

}  // namespace Meterix
