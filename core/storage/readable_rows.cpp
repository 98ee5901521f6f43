#include "core/storage/readable_rows.h"

#include <sqlite3.h>

#include <climits>
#include <memory>
#include <vector>

#include "core/storage/sqlite_db.h"

namespace Meterix {

namespace {

struct TCloser {
  void operator()(sqlite3* Db) const { sqlite3_close_v2(Db); }
  void operator()(sqlite3_stmt* S) const { sqlite3_finalize(S); }
};
using TConnection = std::unique_ptr<sqlite3, TCloser>;
using TStatementPtr = std::unique_ptr<sqlite3_stmt, TCloser>;

[[noreturn]] void Raise(sqlite3* Db, int Code) {
  const int System = Db ? sqlite3_system_errno(Db) : 0;
  throw ESQLiteException(SQLiteFailureText(Code, Db ? sqlite3_errmsg(Db) : nullptr, System), Code, System);
}

TConnection OpenConnection(const std::string& File, int Flags, int BusyTimeout) {
  sqlite3* Raw = nullptr;
  const int Rc = sqlite3_open_v2(File.c_str(), &Raw, Flags, nullptr);
  TConnection Db(Raw);
  if (Rc != SQLITE_OK) Raise(Db.get(), Rc);
  sqlite3_busy_timeout(Db.get(), BusyTimeout);
  return Db;
}

TStatementPtr Prepare(sqlite3* Db, const std::string& SQL) {
  sqlite3_stmt* Raw = nullptr;
  const int Rc = sqlite3_prepare_v2(Db, SQL.c_str(), -1, &Raw, nullptr);
  TStatementPtr S(Raw);
  if (Rc != SQLITE_OK) Raise(Db, Rc);
  return S;
}

void Exec(sqlite3* Db, const std::string& SQL) {
  const int Rc = sqlite3_exec(Db, SQL.c_str(), nullptr, nullptr, nullptr);
  if (Rc != SQLITE_OK) Raise(Db, Rc);
}

std::string Quoted(const std::string& Name) {
  std::string Q = "\"";
  for (char C : Name) Q += C == '"' ? std::string("\"\"") : std::string(1, C);
  return Q + "\"";
}

std::vector<std::string> ColumnsOf(sqlite3* Db, const std::string& Table) {
  std::vector<std::string> Columns;
  TStatementPtr S = Prepare(Db, "SELECT name FROM pragma_table_info(?1)");
  sqlite3_bind_text(S.get(), 1, Table.c_str(), -1, SQLITE_TRANSIENT);
  int Rc;
  while ((Rc = sqlite3_step(S.get())) == SQLITE_ROW)
    Columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(S.get(), 0)));
  if (Rc != SQLITE_DONE) Raise(Db, Rc);
  return Columns;
}

// Whether a scan of the table may begin at rowid From: the step down the
// table's tree to that place reads no damaged page.
bool ScanCanStartAt(sqlite3_stmt* Probe, int64_t From) {
  sqlite3_reset(Probe);
  sqlite3_bind_int64(Probe, 1, From);
  const int Rc = sqlite3_step(Probe);
  sqlite3_reset(Probe);
  return Rc == SQLITE_ROW || Rc == SQLITE_DONE;
}

// Where the scan goes on after it failed at rowid From: the least place
// beyond From at which the table can be read again, found by steps that
// double and then halve; false when there is none.  The first row after a
// damaged page is found too: the step down to it passes the damaged page by.
bool NextReadablePlace(sqlite3_stmt* Probe, int64_t& From) {
  int64_t Step = 1;
  for (;;) {
    if (From > INT64_MAX - Step) return false;
    if (ScanCanStartAt(Probe, From + Step)) break;
    if (Step > INT64_MAX / 2) return false;
    Step *= 2;
  }
  int64_t Bad = Step == 1 ? From : From + Step / 2, Good = From + Step;
  while (Good - Bad > 1) {
    const int64_t Middle = Bad + (Good - Bad) / 2;
    (ScanCanStartAt(Probe, Middle) ? Good : Bad) = Middle;
  }
  From = Good;
  return true;
}

}  // namespace

std::string QuickCheckFindings(const std::string& FileName, int BusyTimeout) {
  TConnection Db = OpenConnection(FileName, SQLITE_OPEN_READONLY, BusyTimeout);
  TStatementPtr S;
  try {
    S = Prepare(Db.get(), "PRAGMA quick_check(10)");
  } catch (const ESQLiteException& E) {
    if (E.IsDamaged()) return E.what();
    throw;
  }
  std::string Findings;
  int Rc;
  while ((Rc = sqlite3_step(S.get())) == SQLITE_ROW) {
    const unsigned char* Line = sqlite3_column_text(S.get(), 0);
    const std::string Text = Line ? reinterpret_cast<const char*>(Line) : "";
    if (Text == "ok") continue;
    Findings += (Findings.empty() ? "" : "; ") + Text;
  }
  if (Rc != SQLITE_DONE) {
    const int Code = sqlite3_extended_errcode(Db.get());
    if ((Code & 0xff) == SQLITE_CORRUPT || (Code & 0xff) == SQLITE_NOTADB)
      return SQLiteFailureText(Rc, sqlite3_errmsg(Db.get()), 0);
    Raise(Db.get(), Rc);
  }
  return Findings;
}

TReadableRows CopyReadableRows(const std::string& Source, const std::string& Target) {
  TConnection From = OpenConnection(Source, SQLITE_OPEN_READONLY, 10000);
  TConnection To = OpenConnection(Target, SQLITE_OPEN_READWRITE, 10000);
  // Rows are copied as they are, whatever they point at: a row whose
  // parent was on a damaged page is kept all the same.
  Exec(To.get(), "PRAGMA foreign_keys = OFF");
  std::vector<std::string> Tables;
  {
    TStatementPtr S = Prepare(To.get(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                        "'sqlite!_%' ESCAPE '!' ORDER BY rowid");
    int Rc;
    while ((Rc = sqlite3_step(S.get())) == SQLITE_ROW)
      Tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(S.get(), 0)));
    if (Rc != SQLITE_DONE) Raise(To.get(), Rc);
  }
  TReadableRows Result;
  Exec(To.get(), "BEGIN");
  for (const std::string& Table : Tables) {
    const std::vector<std::string> Wanted = ColumnsOf(To.get(), Table);
    const std::vector<std::string> Present = ColumnsOf(From.get(), Table);
    std::vector<std::string> Columns;
    for (const std::string& C : Wanted)
      for (const std::string& P : Present)
        if (sqlite3_stricmp(C.c_str(), P.c_str()) == 0) {
          Columns.push_back(C);
          break;
        }
    if (Columns.empty()) continue;
    std::string List, Marks;
    for (size_t I = 0; I < Columns.size(); ++I) {
      List += (I ? ", " : "") + Quoted(Columns[I]);
      Marks += I ? ", ?" : "?";
    }
    // A row already there (the default hour grid) gives way to the stored
    // one.
    TStatementPtr Insert =
        Prepare(To.get(), "INSERT OR REPLACE INTO " + Quoted(Table) + " (" + List + ") VALUES (" + Marks + ")");
    TStatementPtr Scan = Prepare(From.get(), "SELECT rowid, " + List + " FROM " + Quoted(Table) +
                                                 " WHERE rowid >= ?1 ORDER BY rowid");
    TStatementPtr Probe =
        Prepare(From.get(), "SELECT rowid FROM " + Quoted(Table) + " WHERE rowid >= ?1 ORDER BY rowid LIMIT 1");
    int64_t Next = INT64_MIN;  // the least rowid not read yet
    bool End = false;
    while (!End) {
      sqlite3_reset(Scan.get());
      sqlite3_bind_int64(Scan.get(), 1, Next);
      int Rc;
      while ((Rc = sqlite3_step(Scan.get())) == SQLITE_ROW) {
        const int64_t Rowid = sqlite3_column_int64(Scan.get(), 0);
        for (size_t I = 0; I < Columns.size(); ++I)
          sqlite3_bind_value(Insert.get(), static_cast<int>(I + 1),
                             sqlite3_column_value(Scan.get(), static_cast<int>(I + 1)));
        const int Written = sqlite3_step(Insert.get());
        sqlite3_reset(Insert.get());
        if (Written == SQLITE_DONE) {
          ++Result.Copied;
        } else if ((Written & 0xff) != SQLITE_CONSTRAINT && (Written & 0xff) != SQLITE_MISMATCH) {
          // Garbage read as a row may break a rule; a failing write is no
          // matter of the source.
          Raise(To.get(), Written);
        }
        if (Rowid == INT64_MAX) {
          End = true;
          break;
        }
        Next = Rowid + 1;
      }
      if (End || Rc == SQLITE_DONE) break;
      ++Result.Gaps;
      End = !NextReadablePlace(Probe.get(), Next);
    }
  }
  Exec(To.get(), "COMMIT");
  return Result;
}

}  // namespace Meterix
