// The automatic reports as one of the program's services: the jobs are
// loaded when the service starts and again when an awaited database file
// opens, checked once a minute after a save that reached the file, and at
// the program's end the runs are stopped and waited for (at most
// AutoReportStopWaitMs) before the database goes.
#pragma once

#include "services/services.h"

namespace Meterix {

inline constexpr int AutoReportStopWaitMs = 5000;

TService AutoReportService();

}  // namespace Meterix
