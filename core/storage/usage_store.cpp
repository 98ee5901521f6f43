/*
 * Stores a minute's traffic: adapters, user, hourly usage and the shares of single programs.
 * WriteMinuteSave runs the helpers in one transaction, and their order matters, since usage rows
 * find their adapter and user by name and so need those rows first. Ordinary usage is added to
 * what is stored, while the applications' row is summed afresh from PROCESS_USAGE after the
 * callback has run. WriteProcessUsage adds the programs' shares to a given usage row but leaves
 * that row's own sum to others.
 */
#include "core/storage/usage_store.h"

#include <stdexcept>

#include "core/storage/meterix_db.h"

namespace Meterix {

namespace {

using TStatement = TSQLiteDB::TStatement;

// An empty display name falls back to the name, since DESC may not be NULL.
const std::string& Description(const TAdapterRow& A) { return A.Description.empty() ? A.Name : A.Description; }

// Returns the positions in Save.Adapters whose name has no row yet. Only DESC, ACTIVE and
// LAST_SEEN are set, so the TUsageDays trigger on ID and NAME stays quiet; writing either column
// here would make its next refresh read everything.
std::vector<size_t> UpdateAdapters(TMeterixDB& Db, const TMinuteSave& Save) {
  std::vector<size_t> Missing;
  TStatement Statement(
      Db, "UPDATE ADAPTER SET DESC = :DESC, ACTIVE = :ACTIVE, LAST_SEEN = :LAST_SEEN WHERE NAME = :NAME");
  // Bound once before the loop: SQLite keeps a binding from one execution to the next, and only
  // the values that differ are bound again.
  Db.BindDateTimeByName("LAST_SEEN", Save.LastSeen);
  for (size_t I = 0; I < Save.Adapters.size(); ++I) {
    const TAdapterRow& A = Save.Adapters[I];
    Db.BindTextByName("NAME", A.Name);
    Db.BindTextByName("DESC", Description(A));
    Db.BindBoolByName("ACTIVE", A.Active);
    Db.ExecPrepared();
    // SQLite counts a matched row even when its values stay the same, so 0 means that no adapter
    // has this name.
    if (Db.Changes() == 0) Missing.push_back(I);
  }
  Statement.Close();
  return Missing;
}

void InsertAdapters(TMeterixDB& Db, const TMinuteSave& Save, const std::vector<size_t>& Missing) {
  TStatement Statement(Db,
                       "INSERT INTO ADAPTER (NAME, DESC, KIND, ACTIVE, LAST_SEEN) VALUES (:NAME, :DESC, :KIND, "
                       ":ACTIVE, :LAST_SEEN)");
  Db.BindDateTimeByName("LAST_SEEN", Save.LastSeen);
  for (size_t I : Missing) {
    const TAdapterRow& A = Save.Adapters[I];
    // An unknown adapter that is not active gets no row, yet its position stays in the result's
    // Missing. With Missing {1, 3} and adapter 3 inactive, only adapter 1 is inserted.
    if (!A.Active) continue;
    Db.BindTextByName("NAME", A.Name);
    Db.BindTextByName("DESC", Description(A));
    // KIND is written only here; UpdateAdapters leaves the stored value alone.
    Db.BindIntByName("KIND", A.Kind);
    Db.BindBoolByName("ACTIVE", true);
    Db.ExecPrepared();
  }
  Statement.Close();
}

// A name that is already stored is ignored and its row left as it is, so this can run with every
// save.
void AddUser(TMeterixDB& Db, const std::string& User) {
  TStatement Statement(Db, "INSERT OR IGNORE INTO USER (NAME) VALUES (:NAME)");
  Db.BindTextByName("NAME", User);
  Db.ExecPrepared();
  Statement.Close();
}

// Must run before BookUsage: in SQL NULL plus a number is NULL, so a damaged count would swallow
// whatever is added. A row of NULL in and 500 out becomes 0 and 500; booking 20 and 30 then gives
// 20 and 530.
int RepairHours(TMeterixDB& Db, const std::vector<TUsageHour>& Hours) {
  TStatement Statement(Db,
                       "UPDATE USAGE SET DATA_IN = IFNULL(DATA_IN, 0), DATA_OUT = IFNULL(DATA_OUT, 0) WHERE DAY = "
                       ":DAY AND HOUR = :HOUR AND (DATA_IN IS NULL OR DATA_OUT IS NULL)");
  int Repaired = 0;
  for (const TUsageHour& H : Hours) {
    Db.BindDateByName("DAY", H.Day);
    Db.BindIntByName("HOUR", H.Hour);
    Db.ExecPrepared();
    // One hour can repair several rows, as the statement names neither adapter nor user.
    Repaired += Db.Changes();
  }
  Statement.Close();
  return Repaired;
}

// Adds to the stored count instead of replacing it: 100 stored and 40 booked give 140, and two
// entries for the same key both count. The adapter and the user must have their rows by now, or
// the subselects give NULL.
void BookUsage(TMeterixDB& Db, const std::string& User, const std::vector<THourUsage>& Usage) {
  TStatement Statement(
      Db,
      "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES ((SELECT ID FROM ADAPTER WHERE "
      "ADAPTER.NAME = :ADAPTER_NAME),(SELECT ID FROM USER WHERE USER.NAME = :USER_NAME),:DAY, :HOUR, :DATA_IN, "
      ":DATA_OUT) ON CONFLICT(ADAPTER_ID, USER_ID, DAY, HOUR) DO UPDATE SET DATA_IN = DATA_IN + excluded.DATA_IN, "
      "DATA_OUT = DATA_OUT + excluded.DATA_OUT");
  Db.BindTextByName("USER_NAME", User);
  for (const THourUsage& U : Usage) {
    Db.BindDateByName("DAY", U.Hour.Day);
    Db.BindIntByName("HOUR", U.Hour.Hour);
    // SQLite's integers are signed, so a count has to stay below 2^63.
    Db.BindInt64ByName("DATA_IN", static_cast<int64_t>(U.In));
    Db.BindInt64ByName("DATA_OUT", static_cast<int64_t>(U.Out));
    Db.BindTextByName("ADAPTER_NAME", U.Adapter);
    Db.ExecPrepared();
  }
  Statement.Close();
}

// The ID of the applications' usage row of Hour, made with no count when
// missing.
int64_t ApplicationsUsageRow(TMeterixDB& Db, const std::string& Adapter, const std::string& User,
                             const TUsageHour& Hour) {
  // Binds into whichever statement is open on Db, so it is called once after each of the two is
  // prepared.
  auto BindKey = [&] {
    Db.BindTextByName("ADAPTER_NAME", Adapter);
    Db.BindTextByName("USER_NAME", User);
    Db.BindDateByName("DAY", Hour.Day);
    Db.BindIntByName("HOUR", Hour.Hour);
  };
  {
    TStatement Statement(
        Db,
        "INSERT OR IGNORE INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES ((SELECT ID FROM "
        "ADAPTER WHERE ADAPTER.NAME = :ADAPTER_NAME),(SELECT ID FROM USER WHERE USER.NAME = :USER_NAME),:DAY, "
        ":HOUR, 0, 0)");
    BindKey();
    Db.ExecPrepared();
    Statement.Close();
  }
  // The ID is looked up by key, because an ignored insert creates no row and so yields no new row
  // id.
  TStatement Statement(
      Db,
      "SELECT ID FROM USAGE WHERE ADAPTER_ID = (SELECT ID FROM ADAPTER WHERE ADAPTER.NAME = :ADAPTER_NAME) AND "
      "USER_ID = (SELECT ID FROM USER WHERE USER.NAME = :USER_NAME) AND DAY = :DAY AND HOUR = :HOUR");
  BindKey();
  // An unknown adapter or user ends here: its subselect is NULL, and a comparison with NULL
  // matches no row. The exception leaves through the transaction of WriteMinuteSave.
  if (!Db.Step() || Db.ColumnIsNull(0)) throw std::runtime_error("Failed to get USAGE.ID");
  const int64_t Id = Db.ColumnInt64(0);
  Statement.Close();
  return Id;
}

// The applications adapter's row is always the sum of its applications,
// never a count of its own.
void SumApplications(TMeterixDB& Db, int64_t UsageId) {
  // Running it again gives the same figures, as nothing is added to the old value. SUM over no
  // rows is NULL, which IFNULL turns into 0 when every program is excluded or none is stored.
  TStatement Statement(
      Db,
      "UPDATE USAGE SET DATA_IN = (SELECT IFNULL(SUM(DATA_IN), 0) FROM PROCESS_USAGE JOIN PROCESS ON "
      "PROCESS_USAGE.PROCESS_ID = PROCESS.ID WHERE USAGE_ID = USAGE.ID AND EXCLUDED = 0), DATA_OUT = (SELECT "
      "IFNULL(SUM(DATA_OUT), 0) FROM PROCESS_USAGE JOIN PROCESS ON PROCESS_USAGE.PROCESS_ID = PROCESS.ID WHERE "
      "USAGE_ID = USAGE.ID AND EXCLUDED = 0) WHERE ID = :ID");
  Db.BindInt64ByName("ID", UsageId);
  Db.ExecPrepared();
  Statement.Close();
}

}  // namespace

TMinuteSaveResult WriteMinuteSave(TMeterixDB& Db, const TMinuteSave& Save) {
  TMinuteSaveResult Result;
  TSQLiteDBEx::TGuard Guard(Db);
  Db.InTransaction([&] {
    Result.Missing = UpdateAdapters(Db, Save);
    if (!Result.Missing.empty()) InsertAdapters(Db, Save, Result.Missing);
    AddUser(Db, Save.User);
    Result.Repaired = RepairHours(Db, Save.Hours);
    BookUsage(Db, Save.User, Save.Usage);
    // An empty adapter name means there are no applications to book.
    if (!Save.ApplicationsAdapter.empty()) {
      for (size_t I = 0; I < Save.ApplicationHours.size(); ++I) {
        const int64_t UsageId = ApplicationsUsageRow(Db, Save.ApplicationsAdapter, Save.User, Save.ApplicationHours[I]);
        // The callback gets the position in ApplicationHours and the usage row's ID. It has to
        // store its shares before SumApplications, which would otherwise miss them.
        if (Save.WriteApplications) Save.WriteApplications(I, UsageId);
        SumApplications(Db, UsageId);
      }
    }
  });
  return Result;
}

void WriteProcessUsage(TMeterixDB& Db, int64_t UsageId, const std::vector<TProcessUsageRow>& Rows) {
  if (Rows.empty()) return;
  TSQLiteDBEx::TGuard Guard(Db);
  {
    // All programs are inserted before any share is booked, so the PROCESS_ID subselect below
    // finds them. A known program keeps its stored base name, description and EXCLUDED flag.
    TStatement Statement(Db,
                         "INSERT OR IGNORE INTO PROCESS (FILE_NAME, FILE_BASE, FILE_DESC) VALUES (:FILE_NAME, "
                         ":FILE_BASE, :FILE_DESC)");
    for (const TProcessUsageRow& R : Rows) {
      Db.BindTextByName("FILE_NAME", R.Path);
      Db.BindTextByName("FILE_BASE", R.Base);
      Db.BindTextByName("FILE_DESC", R.Description);
      Db.ExecPrepared();
    }
    Statement.Close();
  }
  TStatement Statement(Db,
                       "INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES (:USAGE_ID, "
                       "(SELECT ID FROM PROCESS WHERE FILE_NAME = :FILE_NAME), :DATA_IN, :DATA_OUT) ON "
                       "CONFLICT(USAGE_ID, PROCESS_ID) DO UPDATE SET DATA_IN = DATA_IN + excluded.DATA_IN, "
                       "DATA_OUT = DATA_OUT + excluded.DATA_OUT");
  Db.BindInt64ByName("USAGE_ID", UsageId);
  // The same path twice in Rows adds up in one share: 10 and 5 received become 15.
  for (const TProcessUsageRow& R : Rows) {
    Db.BindTextByName("FILE_NAME", R.Path);
    Db.BindInt64ByName("DATA_IN", static_cast<int64_t>(R.Received));
    Db.BindInt64ByName("DATA_OUT", static_cast<int64_t>(R.Sent));
    Db.ExecPrepared();
  }
  Statement.Close();
}

}  // namespace Meterix
