// The UPTIME and DOWNTIME rows the uptime monitor records.
#pragma once

#include <cstdint>

#include "core/formats/date_time.h"

namespace Meterix {

class TSQLiteDBEx;

// One answered probe in the hour of At: the hour keeps its best round trip,
// the sum of the best trips and their count.
void AddUptimeProbe(TSQLiteDBEx& Db, TDateTime At, int32_t BestPing);
// An outage that began at Began and lasted Seconds; a second outage of the
// same start is ignored.
void AddDowntime(TSQLiteDBEx& Db, TDateTime Began, int64_t Seconds);

}  // namespace Meterix
