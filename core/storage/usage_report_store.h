// The usage report's own statements: the stored users for its menu, the
// other computers' totals of a period, and the reset that deletes users'
// usage.  Names are bound as values, never spliced into the SQL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/formats/date_time.h"

namespace Meterix {

class TMeterixDB;

// The stored users' names, in order.
std::vector<std::string> GetUserNames(TMeterixDB& Db);

struct TPeerTotals {
  std::string Name;
  uint64_t DataIn = 0, DataOut = 0;
};

// Each other computer's usage from DayLo to DayHi, one entry per stored
// computer that has rows in the period.
std::vector<TPeerTotals> GetPeerTotals(TMeterixDB& Db, TDateTime DayLo, TDateTime DayHi);

// Deletes the user named UserName (every user when it is empty), and
// through the schema's cascades their usage and its applications' shares,
// in one transaction: on a failure nothing is deleted and the error is
// raised.  Other computers' copies are not touched.  Returns the number of
// users deleted.
int DeleteUsersUsage(TMeterixDB& Db, const std::string& UserName);

}  // namespace Meterix
