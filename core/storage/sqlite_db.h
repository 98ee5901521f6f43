// The program's only way to SQLite.
//
// A TSQLiteDB wraps one connection and keeps exactly one current prepared
// statement, one whole-result table and the current statement's column
// names, so every caller follows one cycle: Prepare, bind, Step, read
// columns, CloseQuery.  Dates and times travel as fixed texts
// ("yyyy-mm-dd", "hh:nn:ss", "yyyy-mm-dd hh:nn:ss"); every failure is an
// ESQLiteException whose text is the fixed English text of the result code,
// ": " and SQLite's own message.
//
// TSQLiteDBEx adds a recursive lock.  The statement and the result table are
// shared state, so a caller holds the lock from its first call to its last,
// and every operation checks that the lock is held.
//
// C++ cannot dispatch to a subclass from a base constructor, so the most
// derived class calls Initialize() at the end of its own constructor; that
// runs InitDatabase, where the schema is created or upgraded.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/formats/date_time.h"

namespace Meterix {

class ESQLiteException : public std::runtime_error {
 public:
  explicit ESQLiteException(const std::string& Text, int Code = 0, int SystemError = 0)
      : std::runtime_error(Text), FCode(Code), FSystemError(SystemError) {}
  // SQLite's result code when SQLite raised it, else 0.
  int Code() const { return FCode; }
  // The errno of the system call that failed under it (a full disk is an
  // I/O error with ENOSPC), else 0.
  int SystemError() const { return FSystemError; }
  // The disk had no room: SQLite's own "full", or a write the system
  // refused for space or quota.
  bool IsDiskFull() const;
  // Another connection holds the lock: the file is sound, only busy.
  bool IsBusy() const { return (FCode & 0xff) == SQLITE_BUSY || (FCode & 0xff) == SQLITE_LOCKED; }
  // The file can be read but not written (its mode, an immutable file).
  bool IsReadOnly() const { return (FCode & 0xff) == SQLITE_READONLY; }
  // The file is not a database SQLite can read: not one at all, or its
  // pages contradict each other ("malformed").
  bool IsDamaged() const { return (FCode & 0xff) == SQLITE_NOTADB || (FCode & 0xff) == SQLITE_CORRUPT; }

 private:
  int FCode;
  int FSystemError;
};

std::string SQLiteErrorText(int Code);
// The text of a failure: the code's text, SQLite's message when it says
// more than the code's own words (most say the same again), and the
// system's reason when a system call failed under it.
std::string SQLiteFailureText(int Code, const char* Message, int SystemError);

std::string FormatSQLDate(TDateTime Value, bool WithTime = false);
std::string FormatSQLTime(TDateTime Value, bool WithMilliseconds = false);
// Never throw: a text that does not convert reads as 0.
TDateTime ParseSQLDateTime(const std::string& Text);
TDateTime ParseSQLTime(const std::string& Text);

class TSQLiteDB {
 public:
  // ReadOnly opens an existing file without any right to write it: SQLite
  // then neither creates it, nor rolls a leftover journal back into it, nor
  // merges a write-ahead log into it on closing.
  explicit TSQLiteDB(const std::string& FileName, bool ReadOnly = false);
  virtual ~TSQLiteDB();
  TSQLiteDB(const TSQLiteDB&) = delete;
  TSQLiteDB& operator=(const TSQLiteDB&) = delete;

  const std::string& FileName() const { return FFileName; }
  sqlite3* Handle() const { return FHandle; }
  // Statements SQLite started on this connection: every run of a prepared
  // one, and each statement of a trigger.  Tests count what a path runs.
  uint64_t StatementsRun() const { return FStatementsRun.load(std::memory_order_relaxed); }
  bool InTransaction() const { return FInTransaction; }
  // Moves on whenever the connection or the whole content is replaced
  // (SwitchTo, RestoreFrom): neither fires a trigger nor moves PRAGMA
  // data_version, so whatever a reader kept of the file is stale then.
  uint64_t ContentGeneration() const { return FContentGeneration; }

  bool EmptyTextAsNull = false;
  bool ZeroDateAsNull = false;

  // Direct execution.
  void Exec(const std::string& SQL);
  void GetTable(const std::string& SQL);
  std::string GetTableValue(int Index) const;
  void FreeTable();
  int Changes();
  int GetUserVersion();
  void SetUserVersion(int Value);
  // How long a statement waits for another connection's lock before it
  // fails as busy; without it, it fails at once.
  void SetBusyTimeout(int Milliseconds);
  int BusyTimeout() const { return FBusyTimeout.load(std::memory_order_relaxed); }

  // While it lives, the statements the calling thread runs, on any
  // connection, wait for other connections' locks (and TSQLiteDBEx::Lock
  // for another thread of this process) no longer than Milliseconds in all,
  // whatever each connection's own wait; what could not wait fails as busy.
  // A thread that must stay responsive (the GUI thread's one-second step)
  // gives up early and tries again later.  Scopes nest: an inner one never
  // allows more than the outer one has left.  Other threads are not bound.
  class TWaitBudget {
   public:
    explicit TWaitBudget(int Milliseconds);
    ~TWaitBudget();
    TWaitBudget(const TWaitBudget&) = delete;
    TWaitBudget& operator=(const TWaitBudget&) = delete;
    // What the calling thread may still wait, in microseconds; -1 outside
    // any scope.
    static int64_t LeftMicroseconds();
    // Counts a wait of the calling thread against every open scope.
    static void Spend(int64_t Microseconds);

   private:
    int64_t FLeft;
    TWaitBudget* FOuter;
  };

  // Transactions.
  void BeginTransaction();
  void Commit();
  void Rollback();
  // Work inside a transaction: committed when it returns, rolled back when
  // it raises (the raise goes on; a failed rollback does not hide it).
  void InTransaction(const std::function<void()>& Work);

  // The prepared-statement cycle.  Callers hold a TStatement rather than
  // pairing Prepare with CloseQuery by hand.
  class TStatement;
  void Prepare(const std::string& SQL);
  bool HasStatement() const { return FStatement != nullptr; }
  void BindInt64(int Index, int64_t Value);
  void BindInt(int Index, int32_t Value);
  void BindDouble(int Index, double Value);
  void BindNull(int Index);
  void BindBool(int Index, bool Value);
  void BindText(int Index, const std::string& Value);
  // The bytes as a BLOB: kept exactly, whatever the column's affinity.
  void BindBlob(int Index, const std::string& Value);
  void BindDate(int Index, TDateTime Value);
  void BindTime(int Index, TDateTime Value);
  void BindDateTime(int Index, TDateTime Value);
  int ParamIndex(const std::string& Name);
  void BindInt64ByName(const std::string& Name, int64_t Value);
  void BindIntByName(const std::string& Name, int32_t Value);
  void BindDoubleByName(const std::string& Name, double Value);
  void BindNullByName(const std::string& Name);
  void BindTextByName(const std::string& Name, const std::string& Value);
  void BindBoolByName(const std::string& Name, bool Value);
  void BindDateByName(const std::string& Name, TDateTime Value);
  void BindTimeByName(const std::string& Name, TDateTime Value);
  void BindDateTimeByName(const std::string& Name, TDateTime Value);
  // True when a row is ready, false when the statement is done; an error
  // while stepping raises instead of ending the caller's loop as if the
  // result were exhausted.
  bool Step();
  void Reset();
  void ExecPrepared();
  void CloseQuery();

  int64_t ColumnInt64(int Index);
  int32_t ColumnInt(int Index);
  double ColumnDouble(int Index);
  std::string ColumnText(int Index);
  bool ColumnBool(int Index);
  bool ColumnIsNull(int Index);
  // True when the value is stored as a BLOB (not as text or a number).
  // Ask before reading the column in another type, which converts it.
  bool ColumnIsBlob(int Index);
  TDateTime ColumnDate(int Index);
  TDateTime ColumnTime(int Index);
  TDateTime ColumnDateTime(int Index);
  // By name, without regard to letter case; an unknown name reads as NULL.
  int64_t ColumnInt64ByName(const std::string& Name);
  int32_t ColumnIntByName(const std::string& Name);
  double ColumnDoubleByName(const std::string& Name);
  std::string ColumnTextByName(const std::string& Name);
  bool ColumnBoolByName(const std::string& Name);
  bool ColumnIsNullByName(const std::string& Name);
  TDateTime ColumnDateByName(const std::string& Name);
  TDateTime ColumnTimeByName(const std::string& Name);
  TDateTime ColumnDateTimeByName(const std::string& Name);
  const std::vector<std::string>& ColumnNames() const { return FColumnNames; }

  // Copies the whole database into FileName through a temporary file in the
  // same folder (mode 0600) that replaces FileName only when complete.  The
  // live file itself is refused.
  void BackupTo(const std::string& FileName, bool Vacuum);
  // Replaces the content of the live database with the database in
  // FileName through SQLite's online backup, after checking that the file
  // is a sound database of a version this program can read; then upgrades
  // it with InitDatabase.  Never copies a file over the live one.
  void RestoreFrom(const std::string& FileName);

  // Moves the connection to FileName: Prepare runs on the new connection
  // and, when it raises, the old one is back in place as if nothing had
  // happened; otherwise the old one is closed.  No statement or table may
  // be open.
  void SwitchTo(const std::string& FileName, const std::function<void()>& Prepare);

  // Runs SQL, which calls the function Function(...) once per row it reads,
  // and hands each call's values to Visit.  A long read pays one column
  // call per value otherwise, each taking the connection's mutex; the
  // function's arguments come without that.  The function exists only
  // while the statement runs and only for statements prepared directly
  // (never from a trigger or a view of the file).  Bind binds the
  // statement's parameters.  An exception from Visit ends the statement
  // and is raised again here.
  using TRowVisitor = std::function<void(sqlite3_value** Values)>;
  void VisitRows(const std::string& SQL, const char* Function, int Values, const std::function<void()>& Bind,
                 const TRowVisitor& Visit);

  // Raises for every code but 0, 100 and 101.
  void Check(int Code);
  [[noreturn]] void RaiseError(int Code, const char* Message);

 protected:
  virtual void CheckAccess() {}
  // Run before a transaction begins: raises when the files it would write
  // must not be written now.
  virtual void CheckBeforeWriting() {}
  virtual void InitDatabase() = 0;
  // The newest schema version RestoreFrom accepts; no limit by default.
  virtual int MaxRestorableVersion() const { return INT32_MAX; }
  // Called by the most derived constructor, last.
  void Initialize() { InitDatabase(); }

 private:
  void RegisterCollations(sqlite3* Db);
  void RegisterFunctions(sqlite3* Db);
  void CountStatements(sqlite3* Db);
  // SQLite's busy handler: the connection's wait, within the thread's budget.
  static int WaitForLock(void* Self, int Count);
  int ColumnIndex(const std::string& Name) const;
  void CheckAfterStep(int Code);

  std::string FFileName;
  sqlite3* FHandle = nullptr;
  sqlite3_stmt* FStatement = nullptr;
  char** FTableResult = nullptr;
  std::vector<std::string> FColumnNames;
  bool FInTransaction = false;
  bool FStepDone = false;  // the current statement reported its end
  int FStepError = 0;      // the code of the current statement's failed step
  std::atomic<uint64_t> FStatementsRun{0};
  uint64_t FContentGeneration = 0;
  std::atomic<int> FBusyTimeout{0};
};

// The one statement scope: prepares on construction and closes the
// statement when the scope ends, also when a step raised, so that a failing
// caller never leaves the connection's one statement open for the next.
// Closing on the way out of an exception swallows what finalizing reports
// (the exception already on its way is the one the caller sees); Close()
// closes earlier and raises it.  Under TSQLiteDBEx the scope lies inside
// the caller's TGuard, so the statement is closed before the lock goes.
class TSQLiteDB::TStatement {
 public:
  TStatement(TSQLiteDB& Db, const std::string& SQL) : FDb(Db) { FDb.Prepare(SQL); }
  ~TStatement() {
    if (!FDb.HasStatement()) return;
    try {
      FDb.CloseQuery();
    } catch (...) {
    }
  }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  void Close() {
    if (FDb.HasStatement()) FDb.CloseQuery();
  }

 private:
  TSQLiteDB& FDb;
};

class TSQLiteDBEx : public TSQLiteDB {
 public:
  explicit TSQLiteDBEx(const std::string& FileName) : TSQLiteDB(FileName) {}

  // Waits for another thread that holds the lock; within a TWaitBudget no
  // longer than it allows, and then raises as busy.
  void Lock();
  void Unlock();
  int LockCount() const { return FLockCount.load(); }
  // Threads blocked in Lock: a long writer that works in steps lets them
  // through between its steps.
  int LockWaiters() const { return FWaiters.load(); }

  // Lock for a scope.  A TStatement declared after the guard is closed
  // before the guard unlocks.
  class TGuard {
   public:
    explicit TGuard(TSQLiteDBEx& Db) : FDb(Db) { FDb.Lock(); }
    ~TGuard() { FDb.Unlock(); }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

   private:
    TSQLiteDBEx& FDb;
  };

 protected:
  void CheckAccess() override;

 private:
  std::recursive_timed_mutex FLockSection;
  std::atomic<std::thread::id> FOwner{};
  std::atomic<int32_t> FLockCount{0};
  std::atomic<int32_t> FWaiters{0};
  int32_t FDepth = 0;  // nesting of the owning thread; changed only by it
};

}  // namespace Meterix
