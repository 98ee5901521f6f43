// A usage database of a chosen size for tests and benchmarks, written
// through the storage layer the way the program writes it: prepared
// statements with bound values, one transaction.
//
// Every hour of the chosen days gets one USAGE row per adapter and user.
// When there are applications, the last adapter is the applications
// adapter, and each of its rows is shared among a few applications drawn
// from the pool (PROCESS_USAGE); peers get one PEER_USAGE row per hour.
// Counts follow a fixed pattern, so the same shape always gives the same
// file.  The options add what a real file may hold and every reader must
// survive: blank descriptions, and damaged counts (past 2^63, negative,
// fractional, past 2^64 as a real, texts).  NULL counts are not offered:
// the schema refuses them.
#pragma once

#include <cstdint>
#include <string>

#include "core/formats/date_time.h"

namespace Meterix {

class TMeterixDB;

namespace Testing {

// Raised whenever what the builder writes changes, so cached files made by
// an older builder are made again.
constexpr int UsageDbBuilderVersion = 2;

struct TUsageDbShape {
  TDateTime LastDay = EncodeDate(2024, 12, 31);
  int Years = 1;  // 365 days each, up to LastDay
  int Days = 0;   // when positive, this many days up to LastDay instead of Years
  int Adapters = 1;
  int Users = 1;
  int Applications = 0;  // the pool; none means no applications adapter
  int ApplicationsPerHour = 3;  // shares of each applications-adapter row
  int Peers = 0;
  bool BlankDescriptions = false;  // every other adapter and application
  // Application descriptions of blanks only, on the applications that
  // BlankDescriptions leaves with a text.
  bool SpaceDescriptions = false;
  // Users and adapters after the first named with quotes ("o'brien",
  // "x' OR '1'='1"), as a statement that splices names would trip over.
  bool QuotedNames = false;
  bool DamagedValues = false;  // one usage row in DamageEvery
  bool Analyze = false;  // the planner's statistics, as a long-used file has them
};

struct TUsageDbCounts {
  int64_t Adapters = 0, Users = 0, Applications = 0, Peers = 0;
  int64_t UsageRows = 0, ProcessUsageRows = 0, PeerUsageRows = 0;
  int64_t BlankDescriptions = 0;
  // Usage rows whose counts are damaged; their process shares are damaged
  // alike.
  int64_t DamagedUsageRows = 0;
  // Sums of the sound (undamaged) counts.
  uint64_t UsageIn = 0, UsageOut = 0, ProcessIn = 0, ProcessOut = 0, PeerIn = 0, PeerOut = 0;
};

// Which usage rows (by their ID) are damaged under DamagedValues.
constexpr int64_t DamageEvery = 97;

// Fills Db, which must hold no usage yet, and returns what it wrote.
TUsageDbCounts BuildUsageDb(TMeterixDB& Db, const TUsageDbShape& Shape);

// A file of Shape in Folder, built once and kept: its name holds the shape,
// the builder's version and the schema version, so a file that does not fit
// is never used.  Files of other versions are removed.  Built under a
// temporary name and renamed when complete.  Returns its path.
std::string CachedUsageDb(const std::string& Folder, const TUsageDbShape& Shape);

}  // namespace Testing
}  // namespace Meterix
