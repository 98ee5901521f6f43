// Usage of the settings' periods: the day, week, month and year that the
// options define around today, and the sliding window of the last hours.
// The database answers for any two days or any number of hours; what a
// "week" or the window means is the settings' to say, so these live one room
// above storage.
#pragma once

#include <string>

#include "core/storage/meterix_db.h"

namespace Meterix {

// Period kind 0 day, 2 week, 3 month, 4 year of the settings, for today.
TUsageTotals GetPeriodUsage(TMeterixDB& Db, int PeriodKind, std::string& Caption, THourStatus Status,
                            const std::string& UserName = {}, const std::string& AdapterName = {});
TUsageTotals GetDayUsage(TMeterixDB& Db, std::string& Caption, THourStatus Status, const std::string& UserName = {},
                         const std::string& AdapterName = {});
TUsageTotals GetWeekUsage(TMeterixDB& Db, std::string& Caption, THourStatus Status, const std::string& UserName = {},
                          const std::string& AdapterName = {});
TUsageTotals GetMonthUsage(TMeterixDB& Db, std::string& Caption, THourStatus Status,
                           const std::string& UserName = {}, const std::string& AdapterName = {});
TUsageTotals GetYearUsage(TMeterixDB& Db, std::string& Caption, THourStatus Status, const std::string& UserName = {},
                          const std::string& AdapterName = {});
// The clock hours that began within the last SlidingWindowHours hours.
TUsageTotals GetRecentUsage(TMeterixDB& Db, THourStatus Status, const std::string& UserName = {},
                            const std::string& AdapterName = {});

}  // namespace Meterix
