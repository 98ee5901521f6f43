// The stored usage the live totals start from: what the usage rows hold per
// adapter over a span of days, and which clock hours of the week count.
// The traffic monitor reads these once (at start, when a period begins,
// when the database file opens, after a reset) and then keeps its totals up
// to date by what each save wrote, so nothing shown every second queries.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/formats/date_time.h"

namespace Meterix {

class TMeterixDB;

struct TAdapterUsage {
  std::string Name;
  uint64_t DataIn = 0, DataOut = 0;
};

// Days DayLo to DayHi, leaving out ignored hours and inactive adapters as
// every usage total does.
std::vector<TAdapterUsage> GetUsageByAdapter(TMeterixDB& Db, TDateTime DayLo, TDateTime DayHi);

// Counted[WeekDay * 24 + Hour] (WeekDay 0 is Sunday): the hour grid has the
// hour and does not ignore it.
using TCountedHours = std::array<bool, 7 * 24>;
TCountedHours GetCountedHours(TMeterixDB& Db);
// The week day of Day as the hour grid numbers it.
int GridWeekDay(TDateTime Day);

}  // namespace Meterix
