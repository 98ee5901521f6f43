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
// The day a fetch from Name starts at: its latest stored day, but never
// after Today, so an hour stored ahead of time (a clock ahead, an impostor)
// cannot hold the genuine history back until that day comes.
double PeerFetchFromDay(TMeterixDB& Db, const std::string& Name, double Today);
// This computer's hours from FromDay on, oldest first, at most MaxRows of
// them: the latest, so a history longer than one answer still syncs.  A
// sum beyond [0, MaxHourBytes] (a damaged file) is clamped into it, since
// a peer refuses an answer with such an hour whole.
std::vector<TPeerUsageRecord> LoadPeerAnswerRows(TMeterixDB& Db, double FromDay, uint32_t MaxRows,
                                                 int64_t MaxHourBytes);

// A stored computer whose latest stored hour is this many days old gives
// its slot up when a new computer needs one.
constexpr int PeerStaleDays = 30;
// How many records one step of a store writes: each step is a transaction
// of its own under the database lock, so the minute save and the windows
// get the database between steps.
constexpr size_t PeerStoreStep = 2048;

enum class TPeerStoreResult { psStored, psTooManyPeers, psOlderHistory, psEmpty, psStopped };
// Stores Records under Name, replacing the same hours, oldest first in
// steps of PeerStoreStep records; between steps, a thread waiting for the
// database lock gets it first.  Stores nothing for no records, when Name
// would be computer number MaxPeerNames + 1 and no stored computer is
// stale (PeerStaleDays before Today; the stalest is removed to make room),
// or when a record is older than the latest day already stored for Name,
// or than Today when that day lies ahead of Today (an answer may rewrite
// only from there on).  The answer holds everything its computer has
// from its first day on, so the copy's hours after the answer's last one
// (later that day or after it: hours a clock ahead or an impostor put
// there) are removed.  A
// database error rolls the step back and is raised; the steps before it
// stay, oldest first, so the next fetch goes on from the latest of them.
// Stop, asked between steps, ends the store early the same way
// (psStopped).
TPeerStoreResult StorePeerUsage(TMeterixDB& Db, const std::string& Name, const std::vector<TPeerUsageRecord>& Records,
                                double Today);
// The same for Count records read one by one (each may be read more than
// once), so an answer is stored straight from the bytes received.
TPeerStoreResult StorePeerUsage(TMeterixDB& Db, const std::string& Name, size_t Count,
                                const std::function<TPeerUsageRecord(size_t)>& Record, double Today,
                                const std::function<bool()>& Stop = nullptr);

}  // namespace Meterix
