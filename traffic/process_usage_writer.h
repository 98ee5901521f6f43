// The per-application step of the minute save.  Inside the save's
// transaction it writes, for every tracked program, its traffic since the
// last save into the hour's "Applications" usage row; the tracker's totals
// are reduced by what was written only once that transaction committed, so
// a failed save (or a failed commit) leaves them for the next one.
//
// The tracker is locked only to copy the totals and, after the commit, to
// take them off; the database lock, held by the save throughout, is always
// taken first.
#pragma once

#include <vector>

#include "traffic/adapter_list.h"
#include "traffic/process_track.h"

namespace Meterix {

class TProcessUsageWriter : public TApplicationUsageWriter {
 public:
  explicit TProcessUsageWriter(TProcessTrack& Track) : FTrack(Track) {}

  void WriteUsage(TMeterixDB& Db, int64_t UsageId) override;
  void Committed() override;
  void RolledBack() override;

 private:
  TProcessTrack& FTrack;
  std::vector<TSavedTotals> FPending;
};

}  // namespace Meterix
