// The per-application step of the minute save, as the adapter list sees
// it: writes the applications' rows for the hour's "Applications" usage row
// inside the save's transaction, and learns afterwards whether that
// transaction committed.  Counts of hours that ended before a save could
// write them are kept per hour, and each is written into its own hour's
// row.  Whoever makes an adapter list makes its writer and hands it in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/storage/usage_store.h"

namespace Meterix {

class TMeterixDB;

// A clock hour: the day and the hour of the day.
using THourKey = TUsageHour;

class TApplicationUsageWriter {
 public:
  virtual ~TApplicationUsageWriter() = default;
  // What was counted so far belongs to Hour, which has ended.
  virtual void CloseHour(const THourKey& Hour) = 0;
  // The ended hours still to be written, oldest first.
  virtual std::vector<THourKey> ClosedHours() const = 0;
  // Writes the counts of ClosedHours()[Index].
  virtual void WriteClosedHour(TMeterixDB& Db, size_t Index, int64_t UsageId) = 0;
  // Writes the counts of the current hour.
  virtual void WriteUsage(TMeterixDB& Db, int64_t UsageId) = 0;
  virtual void Committed() = 0;
  virtual void RolledBack() = 0;
  // The usage was reset: the ended hours not yet written are dropped.
  virtual void Forget() = 0;
};

}  // namespace Meterix
