// The report frames' statements: a period's days, a day's hours (of all
// usage or of one program), and excluding a program from the totals.
//
// User and adapter names, program names and descriptions are bound as
// values, never spliced into the SQL.  Sums are taken with TOTAL and stop
// at the largest count, so a damaged row neither fails the statement nor
// wraps a figure round to a small number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "core/storage/hour_status.h"

namespace Meterix {

class TMeterixDB;

// Which hours, users and adapters a report counts; an empty name counts
// every user or adapter.
struct TUsageFilter {
  THourStatus Status = hsIgnoreHour;  // peak, off-peak, or every counted hour
  std::string UserName;
  std::string AdapterName;
};

struct TUsageDay {
  TDateTime Day = 0;
  uint64_t DataIn = 0, DataOut = 0;
};

struct TUsageHourSum {
  int Hour = 0;
  uint64_t DataIn = 0, DataOut = 0;
};

// One program as the process views name it: base name and the description
// as stored (which may be blank).
struct TProcessKey {
  std::string FileBase;
  std::string FileDesc;
};

// The days from DayLo to DayHi with traffic, newest first.
std::vector<TUsageDay> GetUsageDays(TMeterixDB& Db, TDateTime DayLo, TDateTime DayHi, const TUsageFilter& Filter);
// The hours of Day with traffic, latest first, each summed over the
// adapters and users the filter lets through.
std::vector<TUsageHourSum> GetUsageHours(TMeterixDB& Db, TDateTime Day, const TUsageFilter& Filter);
// The same for one program.
std::vector<TUsageDay> GetProcessUsageDays(TMeterixDB& Db, TDateTime DayLo, TDateTime DayHi,
                                           const TProcessKey& Process, const TUsageFilter& Filter);
std::vector<TUsageHourSum> GetProcessUsageHours(TMeterixDB& Db, TDateTime Day, const TProcessKey& Process,
                                                const TUsageFilter& Filter);

// Marks the program excluded (or counted again) and sets each usage row
// holding its traffic to the sum of its programs that are counted, in one
// transaction: either both changes are made or neither.  Other usage rows
// are not touched.
void SetProcessExcluded(TMeterixDB& Db, const std::string& FileName, bool Excluded);

}  // namespace Meterix
