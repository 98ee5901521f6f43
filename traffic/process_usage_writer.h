// The per-application step of the minute save.  Inside the save's
// transaction it writes, for every tracked program, its traffic since the
// last save into the hour's "Applications" usage row; the tracker's totals
// are reduced by what was written only once that transaction committed, so
// a failed save (or a failed commit) leaves them for the next one.
//
// The tracker is locked only to copy the totals and, after the commit, to
// take them off; the database lock, held by the save throughout, is always
// taken first.  When an hour ends before its counts were saved, they are
// taken off the tracker and kept here as that hour's, until a save writes
// them into that hour's row.
#pragma once

#include <string>
#include <vector>

#include "core/storage/usage_store.h"
#include "traffic/application_usage_writer.h"
#include "traffic/process_track.h"

namespace Meterix {

class TProcessUsageWriter : public TApplicationUsageWriter {
 public:
  explicit TProcessUsageWriter(TProcessTrack& Track) : FTrack(Track) {}

  void CloseHour(const THourKey& Hour) override;
  std::vector<THourKey> ClosedHours() const override;
  void WriteClosedHour(TMeterixDB& Db, size_t Index, int64_t UsageId) override;
  void WriteUsage(TMeterixDB& Db, int64_t UsageId) override;
  void Committed() override;
  void RolledBack() override;
  void Forget() override;

  // One program's traffic for one usage row.
  using TProcessRow = TProcessUsageRow;

 private:
  // The tracker's programs with a path, and what each connection holds.
  void CollectRows(std::vector<TProcessRow>& Rows, std::vector<TSavedTotals>& Saved);

  struct TClosedHour {
    THourKey Hour;
    std::vector<TProcessRow> Rows;
  };
  TProcessTrack& FTrack;
  std::vector<TSavedTotals> FPending;
  std::vector<TClosedHour> FClosed;
  size_t FClosedWritten = 0;  // by the save in progress, from the front
};

}  // namespace Meterix
