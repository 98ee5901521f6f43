/*
 * Translates the periods of the settings into database queries. The day, week, month and year
 * calls pass a fixed kind to GetPeriodUsage, which gets the days and caption from the settings;
 * the sliding window is counted in hours and goes to the database directly.
 */
#include "core/settings/period_usage.h"

#include "core/formats/date_time.h"
#include "core/settings/settings.h"

namespace Meterix {

TUsageTotals GetPeriodUsage(TMeterixDB& Db, int PeriodKind, std::string& Caption, THourStatus Status,
                            const std::string& UserName, const std::string& AdapterName) {
  TDateTime First, Last;
  // An unknown kind sets both days to 0 and leaves Caption as it was.
  Settings().GetPeriod(PeriodKind, Today(), First, Last, Caption);
  return Db.GetUsage(First, Last, Status, UserName, AdapterName);
}

TUsageTotals GetDayUsage(TMeterixDB& Db, std::string& Caption, THourStatus Status, const std::string& UserName,
                         const std::string& AdapterName) {
  return GetPeriodUsage(Db, 0, Caption, Status, UserName, AdapterName);
}

TUsageTotals GetWeekUsage(TMeterixDB& Db, std::string& Caption, THourStatus Status, const std::string& UserName,
                          const std::string& AdapterName) {
  // Kind 1 of the settings is yesterday, so the week is 2.
  return GetPeriodUsage(Db, 2, Caption, Status, UserName, AdapterName);
}

TUsageTotals GetMonthUsage(TMeterixDB& Db, std::string& Caption, THourStatus Status, const std::string& UserName,
                           const std::string& AdapterName) {
  // With MonthStartsOn at 15, the 10th of March falls in the period from 15 February to 14 March.
  return GetPeriodUsage(Db, 3, Caption, Status, UserName, AdapterName);
}

TUsageTotals GetYearUsage(TMeterixDB& Db, std::string& Caption, THourStatus Status, const std::string& UserName,
                          const std::string& AdapterName) {
  return GetPeriodUsage(Db, 4, Caption, Status, UserName, AdapterName);
}

TUsageTotals GetRecentUsage(TMeterixDB& Db, THourStatus Status, const std::string& UserName,
                            const std::string& AdapterName) {
  return Db.GetRecentUsage(Status, Settings().SlidingWindowHours, UserName, AdapterName);
}

}  // namespace Meterix
