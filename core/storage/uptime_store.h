// The UPTIME and DOWNTIME rows the uptime monitor records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/formats/date_time.h"

namespace Meterix {

class TSQLiteDB;
class TSQLiteDBEx;

// One answered probe in the hour of At: the hour keeps its best round trip,
// the sum of the best trips and their count.
void AddUptimeProbe(TSQLiteDBEx& Db, TDateTime At, int32_t BestPing);
// An outage that began at Began and lasted Seconds; a second outage of the
// same start is ignored.
void AddDowntime(TSQLiteDBEx& Db, TDateTime Began, int64_t Seconds);

// One day of the log as the connection monitor window lists it.  Key is
// DAY as stored, so a day that is no date still finds its own rows; Day is
// 0 for such a day.
struct TUptimeDayRow {
  std::string Key;
  TDateTime Day = 0;
  int64_t BestPing = 0;
  int64_t MeanPing = 0;  // of the hours with a ping count; 0 without one
  int64_t Downtime = 0;  // seconds; 0 for a day without outages
};
// Every logged day, newest first.
std::vector<TUptimeDayRow> LoadUptimeDays(TSQLiteDBEx& Db);

struct TUptimeHourRow {
  int32_t Hour = 0;
  int64_t PingTotal = 0;
  int64_t PingCount = 0;
};
// The hours of the day stored as Key, in order.
std::vector<TUptimeHourRow> LoadUptimeHours(TSQLiteDBEx& Db, const std::string& Key);

struct TDowntimeRow {
  TDateTime Started = 0;
  int64_t Duration = 0;
};
// The outages of the day stored as Key (booked whole on the day they
// began), in order of their start.
std::vector<TDowntimeRow> LoadDowntimes(TSQLiteDBEx& Db, const std::string& Key);

// Empties UPTIME and DOWNTIME together: either both go or neither.
void ClearUptimeLog(TSQLiteDBEx& Db);

// Prepare every UPTIME (by day and hour) or DOWNTIME row (by day and
// start) and hand the database holding the statement to Export (the
// exporters of traffic/uptime_export.h step it), under the lock.
void ReadAllUptime(TSQLiteDBEx& Db, const std::function<void(TSQLiteDB&)>& Export);
void ReadAllDowntime(TSQLiteDBEx& Db, const std::function<void(TSQLiteDB&)>& Export);

}  // namespace Meterix
