// The copies of other computers' hourly usage (PEER, PEER_USAGE) and the
// summed usage this computer offers them.  Each function takes the
// database lock itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Meterix {

class TMeterixDB;

// One hour of one computer's usage, summed over its adapters and users.
struct TPeerUsageRecord {
  double Day = 0;  // a whole day serial
  int32_t Hour = 0;
  int64_t DataIn = 0;
  int64_t DataOut = 0;
  bool operator==(const TPeerUsageRecord& O) const {
    return Day == O.Day && Hour == O.Hour && DataIn == O.DataIn && DataOut == O.DataOut;
  }
};

// How many computers' copies are kept; a new name past this is not stored.
constexpr int MaxPeerNames = 64;

// The latest day with rows in USAGE; 0 when there is none.
double LatestUsageDay(TMeterixDB& Db);
// The latest day stored for the computer Name; 0 when there is none.
double LatestPeerDay(TMeterixDB& Db, const std::string& Name);
// This computer's hours from FromDay on, oldest first, at most MaxRows of
// them: the latest, so a history longer than one answer still syncs.  A
// sum beyond [0, MaxHourBytes] (a damaged file) is clamped into it, since
// a peer refuses an answer with such an hour whole.
std::vector<TPeerUsageRecord> LoadPeerAnswerRows(TMeterixDB& Db, double FromDay, uint32_t MaxRows,
                                                 int64_t MaxHourBytes);

enum class TPeerStoreResult { psStored, psTooManyPeers, psOlderHistory };
// Stores Records under Name in one transaction, replacing the same hours.
// Stores nothing when Name would be computer number MaxPeerNames + 1, or
// when a record is older than the latest day already stored for Name
// (an answer may rewrite only from there on).  A database error rolls the
// transaction back and is raised.
TPeerStoreResult StorePeerUsage(TMeterixDB& Db, const std::string& Name, const std::vector<TPeerUsageRecord>& Records);
// The same for Count records read one by one (each may be read more than
// once), so an answer is stored straight from the bytes received.
TPeerStoreResult StorePeerUsage(TMeterixDB& Db, const std::string& Name, size_t Count,
                                const std::function<TPeerUsageRecord(size_t)>& Record);

}  // namespace Meterix
