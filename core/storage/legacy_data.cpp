/*
 * Copies hourly usage counts from an older database file into the current one, inside a single
 * transaction, so that a failure part-way leaves none of the rows behind. User names go in first,
 * then the usage rows, which find their user by name.
 */
#include "core/storage/legacy_data.h"

#include <sys/stat.h>

#include <vector>

namespace Meterix {

bool TLegacyData::Import(const std::string& OldFile) {
  TSQLiteDBEx::TGuard Guard(FDb);
  struct stat St;
  if (stat(OldFile.c_str(), &St) != 0) return false;

  TImport Old(OldFile);
  FDb.BeginTransaction();
  try {
    // The order matters: a usage row whose user is missing would get a NULL USER_ID, which the
    // table refuses.
    ImportUsers(Old);
    ImportUsage(Old);
    FDb.Commit();
  } catch (...) {
    try {
      FDb.Rollback();
    } catch (...) {
    }
    // The rollback ran on FDb, so the old connection still holds its own error code.
    if (sqlite3_extended_errcode(Old.Handle()) == SQLITE_READONLY_ROLLBACK)
      throw ESQLiteException("The previous version's data file " + OldFile +
                             " holds an unfinished write (a journal lies beside it); it was left as it is and "
                             "nothing was imported");
    throw;
  }
  return true;
}

void TLegacyData::ImportUsers(TImport& Old) {
  std::vector<std::string> Names;
  {
    TSQLiteDB::TStatement Statement(Old, "SELECT DISTINCT USER_NAME FROM USAGE");
    while (Old.Step()) Names.push_back(Old.ColumnText(0));
    Statement.Close();
  }
  if (Names.empty()) return;

  // Names are unique in USER, so one already there is skipped and keeps its ID.
  TSQLiteDB::TStatement Statement(FDb, "INSERT OR IGNORE INTO USER (NAME) VALUES (:NAME)");
  for (const auto& Name : Names) {
    FDb.BindTextByName("NAME", Name);
    FDb.ExecPrepared();
  }
  Statement.Close();
}

// All rows go to one active adapter; with none active, ADAPTER_ID is NULL and the first insert
// raises.
void TLegacyData::ImportUsage(TImport& Old) {
  // An hour already present is updated in place rather than replaced: a
  // replaced row would get a new ID and take its per-application rows with
  // it through the cascade.
  TSQLiteDB::TStatement Insert(
      FDb,
      "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES ((SELECT ID FROM ADAPTER WHERE "
      "ACTIVE = 1 LIMIT 1), (SELECT ID FROM USER WHERE NAME = ?), ?, ?, ?, ?) ON CONFLICT(ADAPTER_ID, USER_ID, DAY, "
      "HOUR) DO UPDATE SET DATA_IN = excluded.DATA_IN, DATA_OUT = excluded.DATA_OUT");
  TSQLiteDB::TStatement Rows(Old, "SELECT USER_NAME, DAY, HOUR, DATA_IN, DATA_OUT FROM USAGE");
  while (Old.Step()) {
    FDb.BindText(1, Old.ColumnTextByName("USER_NAME"));
    FDb.BindDate(2, static_cast<TDateTime>(Old.ColumnIntByName("DAY")));
    FDb.BindInt(3, Old.ColumnIntByName("HOUR"));
    // Counts overwrite rather than add: 700 stored and 500 imported gives 500.
    FDb.BindInt64(4, Old.ColumnInt64ByName("DATA_IN"));
    FDb.BindInt64(5, Old.ColumnInt64ByName("DATA_OUT"));
    FDb.ExecPrepared();
  }
  Rows.Close();
  Insert.Close();
}

}  // namespace Meterix
