#include "traffic/process_usage_writer.h"

#include <algorithm>
#include <string>

#include "core/storage/meterix_db.h"

namespace Meterix {

namespace {

using TProcessRow = TProcessUsageWriter::TProcessRow;

// Runs one prepared statement's rows; the statement is closed either way.
template <class TBody>
void WithStatement(TMeterixDB& Db, const std::string& SQL, TBody Body) {
  Db.Prepare(SQL);
  try {
    Body();
  } catch (...) {
    try {
      Db.CloseQuery();
    } catch (...) {
    }
    throw;
  }
  Db.CloseQuery();
}

}  // namespace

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
      if (C->Received != 0 || C->Sent != 0) Saved.push_back({PID, Id, C->Received, C->Sent});
    }
    Rows.push_back(std::move(Row));
  }
}

void TProcessUsageWriter::WriteRows(TMeterixDB& Db, int64_t UsageId, const std::vector<TProcessRow>& Rows) {
  if (Rows.empty()) return;
  WithStatement(Db, "INSERT OR IGNORE INTO PROCESS (FILE_NAME, FILE_BASE, FILE_DESC) VALUES (:FILE_NAME, "
                    ":FILE_BASE, :FILE_DESC)",
                [&] {
                  for (const TProcessRow& R : Rows) {
                    Db.BindTextByName("FILE_NAME", R.Path);
                    Db.BindTextByName("FILE_BASE", R.Base);
                    Db.BindTextByName("FILE_DESC", R.Description);
                    Db.ExecPrepared();
                  }
                });
  WithStatement(Db,
                "INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES (:USAGE_ID, (SELECT ID "
                "FROM PROCESS WHERE FILE_NAME = :FILE_NAME), :DATA_IN, :DATA_OUT) ON CONFLICT(USAGE_ID, PROCESS_ID) "
                "DO UPDATE SET DATA_IN = DATA_IN + excluded.DATA_IN, DATA_OUT = DATA_OUT + excluded.DATA_OUT",
                [&] {
                  Db.BindInt64ByName("USAGE_ID", UsageId);
                  for (const TProcessRow& R : Rows) {
                    Db.BindTextByName("FILE_NAME", R.Path);
                    Db.BindInt64ByName("DATA_IN", static_cast<int64_t>(R.Received));
                    Db.BindInt64ByName("DATA_OUT", static_cast<int64_t>(R.Sent));
                    Db.ExecPrepared();
                  }
                });
}

void TProcessUsageWriter::CloseHour(const THourKey& Hour) {
  std::vector<TProcessRow> Rows;
  std::vector<TSavedTotals> Taken;
  CollectRows(Rows, Taken);
  if (Taken.empty()) return;
  {
    TProcessTrack::TGuard Guard(FTrack);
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
  WriteRows(Db, UsageId, FClosed.at(Index).Rows);
  FClosedWritten = std::max(FClosedWritten, Index + 1);
}

void TProcessUsageWriter::WriteUsage(TMeterixDB& Db, int64_t UsageId) {
  FPending.clear();
  std::vector<TProcessRow> Rows;
  std::vector<TSavedTotals> Saved;
  CollectRows(Rows, Saved);
  WriteRows(Db, UsageId, Rows);
  FPending = std::move(Saved);
}

void TProcessUsageWriter::Committed() {
  FClosed.erase(FClosed.begin(), FClosed.begin() + static_cast<std::ptrdiff_t>(FClosedWritten));
  FClosedWritten = 0;
  TProcessTrack::TGuard Guard(FTrack);
  TProcessTrack::Cleanup(Guard.Processes(), FPending);
  FPending.clear();
}

void TProcessUsageWriter::RolledBack() {
  FPending.clear();
  FClosedWritten = 0;
}

}  // namespace Meterix
