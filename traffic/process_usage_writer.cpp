#include "traffic/process_usage_writer.h"

#include <string>

#include "core/storage/meterix_db.h"

namespace Meterix {

namespace {

struct TProcessRow {
  std::string Path, Base, Description;
  uint64_t Received = 0, Sent = 0;
};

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

void TProcessUsageWriter::WriteUsage(TMeterixDB& Db, int64_t UsageId) {
  FPending.clear();
  std::vector<TProcessRow> Rows;
  std::vector<TSavedTotals> Saved;
  {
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
  FPending = std::move(Saved);
}

void TProcessUsageWriter::Committed() {
  TProcessTrack::TGuard Guard(FTrack);
  TProcessTrack::Cleanup(Guard.Processes(), FPending);
  FPending.clear();
}

void TProcessUsageWriter::RolledBack() { FPending.clear(); }

}  // namespace Meterix
