/*
 * Moves the tracker's totals into usage rows in two steps: CollectRows copies them, and Cleanup
 * later takes off exactly the copied amounts. That second step waits until the rows are kept in
 * FClosed or the transaction has committed. Each save therefore has to end in Committed or
 * RolledBack, which settle FPending and FClosedWritten.
 */
#include "traffic/process_usage_writer.h"

#include <algorithm>
#include <string>

namespace Meterix {

using TProcessRow = TProcessUsageWriter::TProcessRow;

void TProcessUsageWriter::CollectRows(std::vector<TProcessRow>& Rows, std::vector<TSavedTotals>& Saved) {
  TProcessTrack::TGuard Guard(FTrack);
  for (const auto& [PID, P] : Guard.Processes()) {
    if (P->ExePath.empty() || P->Connections.empty()) continue;
    TProcessRow Row;
    Row.Path = P->ExePath;
    Row.Base = P->FileBase();
    // FILE_DESC may not be empty (it would be stored as NULL).
    Row.Description = P->DisplayName();
    for (const auto& [Id, C] : P->Connections) {
      Row.Received += C->Received;
      Row.Sent += C->Sent;
      // Rows also receive programs without new bytes, so CloseHour looks at this list to see
      // whether there is anything to keep.
      if (C->Received != 0 || C->Sent != 0) Saved.push_back({PID, Id, C->Received, C->Sent});
    }
    Rows.push_back(std::move(Row));
  }
}

void TProcessUsageWriter::CloseHour(const THourKey& Hour) {
  std::vector<TProcessRow> Rows;
  std::vector<TSavedTotals> Taken;
  CollectRows(Rows, Taken);
  if (Taken.empty()) return;
  {
    TProcessTrack::TGuard Guard(FTrack);
    // Bytes counted since the copy stay: 900 taken from a total now at 1000 leaves 100 for the
    // next hour.
    TProcessTrack::Cleanup(Guard.Processes(), Taken);
  }
  FClosed.push_back({Hour, std::move(Rows)});
}

std::vector<THourKey> TProcessUsageWriter::ClosedHours() const {
  std::vector<THourKey> Hours;
  for (const TClosedHour& C : FClosed) Hours.push_back(C.Hour);
  return Hours;
}

void TProcessUsageWriter::WriteClosedHour(TMeterixDB& Db, size_t Index, int64_t UsageId) {
  WriteProcessUsage(Db, UsageId, FClosed.at(Index).Rows);
  // A count from the front, so writing index 1 marks the first two hours for removal.
  FClosedWritten = std::max(FClosedWritten, Index + 1);
}

void TProcessUsageWriter::WriteUsage(TMeterixDB& Db, int64_t UsageId) {
  FPending.clear();
  std::vector<TProcessRow> Rows;
  std::vector<TSavedTotals> Saved;
  CollectRows(Rows, Saved);
  WriteProcessUsage(Db, UsageId, Rows);
  // Set only after the write has returned, so a write that throws leaves nothing pending.
  FPending = std::move(Saved);
}

void TProcessUsageWriter::Committed() {
  FClosed.erase(FClosed.begin(), FClosed.begin() + static_cast<std::ptrdiff_t>(FClosedWritten));
  FClosedWritten = 0;
  TProcessTrack::TGuard Guard(FTrack);
  TProcessTrack::Cleanup(Guard.Processes(), FPending);
  FPending.clear();
}

// Closed hours stay in FClosed and the tracker is untouched, so the next save can write both
// again.
void TProcessUsageWriter::RolledBack() {
  FPending.clear();
  FClosedWritten = 0;
}

void TProcessUsageWriter::Forget() {
  FClosed.clear();
  FPending.clear();
  FClosedWritten = 0;
}

}  // namespace Meterix
