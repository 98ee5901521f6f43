/*
 * Runs SQL on one SQLite connection, converts values both ways, and copies whole databases out and
 * in. The object holds one statement and one table result at a time, so a query goes prepare,
 * bind, step, read, then reset or close, and binds and column reads act on whatever statement is
 * current. Failures surface as ESQLiteException with the result code and the system error. The
 * extended class adds a re-entrant lock whose count the access check reads. Waits for that lock
 * and for other connections' file locks draw on the same per-thread budget.
 */
#include "core/storage/sqlite_db.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "core/formats/replacing_file_stream.h"
#include "platform/os/locale_info.h"

namespace Meterix {

// ---------------------------------------------------------------------------
// Error texts and the fixed date and time forms.

std::string SQLiteErrorText(int Code) {
  // The index is SQLite's primary result code, so entries must keep their order: 5 is a busy file,
  // 11 a malformed one. The range test below has to grow with the table. An extended code such as
  // 266 is outside it and gets the numbered text.
  static const char* const Texts[] = {
      "Successful result",
      "SQL error or missing database",
      "An internal logic error in SQLite",
      "Access permission denied",
      "Callback routine requested an abort",
      "The database file is locked",
      "A table in the database is locked",
      "A malloc() failed",
      "Attempt to write a readonly database",
      "Operation terminated by sqlite_interrupt()",
      "Disk I/O error occurred",
      "The database disk image is malformed",
      "(Internal Only) Table or record not found",
      "Insertion failed because database is full",
      "Unable to open the database file",
      "Database lock protocol error",
      "(Internal Only) Database table is empty",
      "The database schema changed",
      "Too much data for one row of a table",
      "Abort due to constraint violation",
      "Data type mismatch",
      "Library used incorrectly",
      "Used OS features not supported on host",
      "Authorization denied",
  };
  if (Code >= 0 && Code <= 23) return Texts[Code];
  if (Code == 100) return "sqlite_step() has another row ready";
  if (Code == 101) return "sqlite_step() has finished executing";
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "Unknown DB error (%d)", Code);
  return Buf;
}

bool ESQLiteException::IsDiskFull() const {
  // The low byte is the primary code, so extended variants match too. The system error catches a
  // write that SQLite reports as something else, such as an I/O error, when the disk or the user's
  // quota ran out.
  return (FCode & 0xff) == SQLITE_FULL || FSystemError == ENOSPC || FSystemError == EDQUOT;
}

std::string SQLiteFailureText(int Code, const char* Message, int SystemError) {
  std::string Text = SQLiteErrorText(Code);
  // A code without words of its own ("file is not a database") keeps
  // SQLite's, even when they are only the code's.
  const bool Known = Code >= 0 && Code <= 23;
  // SQLite's message is dropped when it adds nothing. Code 13 with "database or disk is full" is
  // just errstr's wording, so only our text stays; code 26 lies outside the table and becomes
  // "Unknown DB error (26): file is not a database".
  const bool Again = Message && Known &&
                     (strcasecmp(Message, Text.c_str()) == 0 || strcasecmp(Message, sqlite3_errstr(Code)) == 0);
  if (Message && *Message && !Again) Text += std::string(": ") + Message;
  const int Primary = Code & 0xff;
  // Only these codes come from the file system. For others, such as a constraint violation, the
  // system error need not belong to this failure and would mislead.
  if (SystemError != 0 && (Primary == SQLITE_IOERR || Primary == SQLITE_FULL || Primary == SQLITE_CANTOPEN ||
                           Primary == SQLITE_READONLY || Primary == SQLITE_PERM))
    Text += std::string(" (") + std::strerror(SystemError) + ")";
  return Text;
}

std::string FormatSQLDate(TDateTime Value, bool WithTime) {
  // Year first and zero-padded, so for four-digit years text order is time order and ORDER BY
  // works on the stored text. 7 March 2024 at 9:05 becomes "2024-03-07 09:05:00".
  const TDateParts D = DecodeDate(Value);
  char Buf[32];
  if (WithTime) {
    const TTimeParts T = DecodeTime(Value);
    std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d %02d:%02d:%02d", D.Year, D.Month, D.Day, T.Hour, T.Minute,
                  T.Second);
  } else {
    std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d", D.Year, D.Month, D.Day);
  }
  return Buf;
}

std::string FormatSQLTime(TDateTime Value, bool WithMilliseconds) {
  const TTimeParts T = DecodeTime(Value);
  char Buf[32];
  // The short form leaves the milliseconds out: 09:05:00.250 is stored as "09:05:00" and reads
  // back without its fraction.
  if (WithMilliseconds)
    std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d.%03d", T.Hour, T.Minute, T.Second, T.MSec);
  else
    std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d", T.Hour, T.Minute, T.Second);
  return Buf;
}

namespace {

// A decimal field of the fixed forms: digits only, 0..65535.  Positions
// count from 1 as in the forms' descriptions.
bool Field(const std::string& Text, size_t From, size_t To, int& Value) {
  int V = 0;
  // From and To are both inclusive, and the caller has already checked that Text reaches To. In
  // "2024-03-07" the field 6..7 covers indexes 5 and 6, "03", and gives 3. A sign or a space
  // fails, and Value is then left untouched.
  for (size_t I = From - 1; I < To; ++I) {
    const char C = Text[I];
    if (C < '0' || C > '9') return false;
    V = V * 10 + (C - '0');
    if (V > 65535) return false;
  }
  Value = V;
  return true;
}

}  // namespace

TDateTime ParseSQLDateTime(const std::string& Text) {
  // The length alone selects the form: 10 characters for a date, 19 for a date with time. The
  // separators are not looked at, only the digit positions. Anything that does not parse gives 0,
  // the same value a NULL column reads as.
  if (Text.size() != 19 && Text.size() != 10) return 0;
  int Y, M, D;
  TDateTime Date;
  if (!Field(Text, 1, 4, Y) || !Field(Text, 6, 7, M) || !Field(Text, 9, 10, D) || !TryEncodeDate(Y, M, D, Date))
    return 0;
  if (Text.size() == 10) return Date;
  int H, N, S;
  TDateTime Time;
  if (!Field(Text, 12, 13, H) || !Field(Text, 15, 16, N) || !Field(Text, 18, 19, S) ||
      !TryEncodeTime(H, N, S, 0, Time))
    return 0;
  return ComposeDateTime(Date, Time);
}

TDateTime ParseSQLTime(const std::string& Text) {
  // Twelve characters carry milliseconds: "09:05:00.250" takes 250 from positions 10 to 12. With
  // eight characters Z keeps its 0.
  if (Text.size() != 12 && Text.size() != 8) return 0;
  int H, N, S, Z = 0;
  if (Text.size() == 12 && !Field(Text, 10, 12, Z)) return 0;
  TDateTime Time;
  if (!Field(Text, 1, 2, H) || !Field(Text, 4, 5, N) || !Field(Text, 7, 8, S) || !TryEncodeTime(H, N, S, Z, Time))
    return 0;
  return Time;
}

// ---------------------------------------------------------------------------
// Collations and functions registered on every connection.

namespace {

int CompareCollation(void* IgnoreCase, int LenA, const void* A, int LenB, const void* B) {
  // SQLite gives lengths because the strings need not end in a zero byte. Both collations share
  // this function and differ only in whether the context pointer is null. An index built with
  // either is stored in this order, so a change in the results leaves existing indexes wrongly
  // sorted until they are rebuilt.
  return Platform::CompareLocale(std::string_view(static_cast<const char*>(A), static_cast<size_t>(LenA)),
                                 std::string_view(static_cast<const char*>(B), static_cast<size_t>(LenB)),
                                 IgnoreCase != nullptr);
}

void CaseFunction(sqlite3_context* Ctx, int Argc, sqlite3_value** Argv, bool Upper) {
  std::string Text;
  // A NULL argument leaves Text empty, so the SQL function returns '' and not NULL, unlike
  // SQLite's own upper and lower.
  if (Argc >= 1 && sqlite3_value_type(Argv[0]) != SQLITE_NULL) {
    const unsigned char* P = sqlite3_value_text(Argv[0]);
    // The byte count is asked for after the text, since the conversion to UTF-8 can change it.
    const int N = sqlite3_value_bytes(Argv[0]);
    if (P) Text.assign(reinterpret_cast<const char*>(P), static_cast<size_t>(N));
  }
  const std::string R = Upper ? Platform::UnicodeUpper(Text) : Platform::UnicodeLower(Text);
  // R dies with this call, so SQLite is told to take its own copy.
  sqlite3_result_text(Ctx, R.c_str(), static_cast<int>(R.size()), SQLITE_TRANSIENT);
}

void UUpperFunction(sqlite3_context* Ctx, int Argc, sqlite3_value** Argv) { CaseFunction(Ctx, Argc, Argv, true); }
void ULowerFunction(sqlite3_context* Ctx, int Argc, sqlite3_value** Argv) { CaseFunction(Ctx, Argc, Argv, false); }

int UserCollationTag = 1;  // any non-null pointer selects "ignore case"

bool SameFile(const std::string& A, const std::string& B) {
  struct stat Sa, Sb;
  // Device and inode identify a file whatever path leads to it, so symbolic and hard links to the
  // live database are recognised. A file that does not exist yet is never the same, which lets a
  // backup go to a new name.
  if (stat(A.c_str(), &Sa) != 0 || stat(B.c_str(), &Sb) != 0) return false;
  return Sa.st_dev == Sb.st_dev && Sa.st_ino == Sb.st_ino;
}

// Closes a second connection on every path.
struct TConnection {
  sqlite3* Db = nullptr;
  ~TConnection() {
    if (Db) sqlite3_close_v2(Db);
  }
};

}  // namespace

void TSQLiteDB::RegisterCollations(sqlite3* Db) {
  // Check takes its message from FHandle, so Db has to be that handle already. Any statement that
  // touches a column or index declared with these names fails to prepare on a connection without
  // them.
  Check(sqlite3_create_collation(Db, "USER", SQLITE_UTF8, nullptr, CompareCollation));
  Check(sqlite3_create_collation(Db, "USERNOCASE", SQLITE_UTF8, &UserCollationTag, CompareCollation));
}

void TSQLiteDB::RegisterFunctions(sqlite3* Db) {
  // The deterministic flag lets SQLite evaluate a call with constant arguments once and accept the
  // functions in indexes. It holds only as long as the same input gives the same output.
  const int Flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;  // 0x801
  Check(sqlite3_create_function(Db, "uupper", 1, Flags, nullptr, UUpperFunction, nullptr, nullptr));
  Check(sqlite3_create_function(Db, "ulower", 1, Flags, nullptr, ULowerFunction, nullptr, nullptr));
}

// ---------------------------------------------------------------------------
// Construction.

TSQLiteDB::TSQLiteDB(const std::string& FileName, bool ReadOnly) : FFileName(FileName) {
  const int Flags = ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const int Rc = sqlite3_open_v2(FileName.c_str(), &FHandle, Flags, nullptr);
  if (Rc != SQLITE_OK) {
    // SQLite hands back a handle even on failure, for its message.
    const std::string Message = FHandle ? sqlite3_errmsg(FHandle) : "";
    const int System = FHandle ? sqlite3_system_errno(FHandle) : 0;
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
    throw ESQLiteException(SQLiteFailureText(Rc, Message.c_str(), System), Rc, System);
  }
  try {
    RegisterCollations(FHandle);
    RegisterFunctions(FHandle);
    CountStatements(FHandle);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the handle is closed
    // here.
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
    throw;
  }
}

void TSQLiteDB::CountStatements(sqlite3* Db) {
  // One relaxed increment per statement: cheap enough to stay on.
  Check(sqlite3_trace_v2(
      Db, SQLITE_TRACE_STMT,
      [](unsigned, void* Context, void*, void*) {
        // The callback reaches the object through the raw pointer registered below, so the
        // connection must not outlive the object. Relaxed order is enough because the counter
        // guards no other data.
        static_cast<TSQLiteDB*>(Context)->FStatementsRun.fetch_add(1, std::memory_order_relaxed);
        return 0;
      },
      this));
}

TSQLiteDB::~TSQLiteDB() {
  // A statement or a table left open by a failing caller must neither leak
  // nor make closing fail; nothing here may throw.
  if (FTableResult) sqlite3_free_table(FTableResult);
  if (FStatement) sqlite3_finalize(FStatement);
  // Last, after the statement: close_v2 with a statement still open would only mark the connection
  // and keep it alive until that statement is finalized.
  if (FHandle) sqlite3_close_v2(FHandle);
}

// Moves the object to another file, or leaves it on the old one if anything fails. The new file is
// opened before any member changes, and the old connection stays open until Prepare has succeeded.
// Prepare runs with the object already on the new file, so the ordinary methods can set it up.
void TSQLiteDB::SwitchTo(const std::string& FileName, const std::function<void()>& Prepare) {
  CheckAccess();
  // An open statement belongs to the old handle and would go on reading the old file after the
  // move.
  if (FStatement || FTableResult) throw ESQLiteException("The connection cannot move while a statement is open");
  sqlite3* New = nullptr;
  const int Rc = sqlite3_open_v2(FileName.c_str(), &New, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (Rc != SQLITE_OK) {
    const std::string Message = New ? sqlite3_errmsg(New) : "";
    const int System = New ? sqlite3_system_errno(New) : 0;
    sqlite3_close_v2(New);
    throw ESQLiteException(SQLiteFailureText(Rc, Message.c_str(), System), Rc, System);
  }
  sqlite3* const Old = FHandle;
  std::string OldName = std::move(FFileName);
  const bool OldInTransaction = FInTransaction;
  const int OldBusyTimeout = FBusyTimeout.load();
  FHandle = New;
  FFileName = FileName;
  // The new connection starts outside any transaction; the old flag is kept aside for the way
  // back.
  FInTransaction = false;
  // Not taken back on failure: a needless reload by a reader costs less than stale contents.
  ++FContentGeneration;
  try {
    RegisterCollations(FHandle);
    RegisterFunctions(FHandle);
    CountStatements(FHandle);
    // A fresh connection has no busy handler, so Prepare has to call SetBusyTimeout if the new
    // file should be waited for.
    Prepare();
  } catch (...) {
    // Whatever Prepare left open belongs to the new handle and has to go before that handle is
    // closed and the old one returns.
    if (FStatement) {
      sqlite3_finalize(FStatement);
      FStatement = nullptr;
    }
    if (FTableResult) {
      sqlite3_free_table(FTableResult);
      FTableResult = nullptr;
    }
    FColumnNames.clear();
    sqlite3_close_v2(FHandle);
    FHandle = Old;
    FFileName = std::move(OldName);
    FInTransaction = OldInTransaction;
    // Restoring the number is enough: a busy handler set on the old handle is still registered
    // there and reads this member at each wait.
    FBusyTimeout.store(OldBusyTimeout);
    throw;
  }
  sqlite3_close_v2(Old);
}

// ---------------------------------------------------------------------------
// Errors.

void TSQLiteDB::Check(int Code) {
  // SQLITE_ROW and SQLITE_DONE are non-zero but mean success. The message is that of the latest
  // call on the handle, so Check has to follow the call it judges directly.
  if (Code == SQLITE_OK || Code == SQLITE_ROW || Code == SQLITE_DONE) return;
  RaiseError(Code, FHandle ? sqlite3_errmsg(FHandle) : nullptr);
}

void TSQLiteDB::RaiseError(int Code, const char* Message) {
  const int System = FHandle ? sqlite3_system_errno(FHandle) : 0;
  throw ESQLiteException(SQLiteFailureText(Code, Message, System), Code, System);
}

// ---------------------------------------------------------------------------
// Direct execution.

void TSQLiteDB::Exec(const std::string& SQL) {
  CheckAccess();
  char* Err = nullptr;
  // Runs every statement in the text, separated by semicolons, and discards any rows. A failure
  // stops at that statement; those before it keep their effect unless a transaction is open.
  const int Rc = sqlite3_exec(FHandle, SQL.c_str(), nullptr, nullptr, &Err);
  if (Rc != SQLITE_OK) {
    // SQLite allocated the text and RaiseError does not return, so it is copied and freed first.
    const std::string Message = Err ? Err : "";
    sqlite3_free(Err);
    RaiseError(Rc, Message.empty() ? nullptr : Message.c_str());
  }
}

void TSQLiteDB::GetTable(const std::string& SQL) {
  CheckAccess();
  // The object keeps one table, so an earlier result that was not freed goes here, and pointers
  // into it end with it.
  if (FTableResult) {
    sqlite3_free_table(FTableResult);
    FTableResult = nullptr;
  }
  char* Err = nullptr;
  int Rows = 0, Cols = 0;
  const int Rc = sqlite3_get_table(FHandle, SQL.c_str(), &FTableResult, &Rows, &Cols, &Err);
  if (Rc != SQLITE_OK) {
    const std::string Message = Err ? Err : "";
    sqlite3_free(Err);
    RaiseError(Rc, Message.empty() ? nullptr : Message.c_str());
  }
}

std::string TSQLiteDB::GetTableValue(int Index) const {
  if (!FTableResult || Index < 0) return {};
  // The cells are one flat array that begins with the column names: with two columns, the first
  // row's values are at 2 and 3. A NULL cell reads as "", like an empty one.
  const char* V = FTableResult[Index];
  return V ? V : "";
}

void TSQLiteDB::FreeTable() {
  CheckAccess();
  sqlite3_free_table(FTableResult);
  FTableResult = nullptr;
}

int TSQLiteDB::Changes() {
  CheckAccess();
  return sqlite3_changes(FHandle);
}

int TSQLiteDB::GetUserVersion() {
  CheckAccess();
  GetTable("PRAGMA user_version");
  // Cell 0 is the header "user_version" and cell 1 the number. Any table the caller still held is
  // gone after this.
  const int V = std::atoi(GetTableValue(1).c_str());
  FreeTable();
  return V;
}

void TSQLiteDB::SetUserVersion(int Value) {
  CheckAccess();
  Exec("PRAGMA user_version = " + std::to_string(Value));
}

// ---------------------------------------------------------------------------
// Waiting for another connection's lock.

namespace {

// The head of this thread's chain of budgets. Being thread-local, it needs no lock, and one
// thread's limit does not shorten another's waits.
thread_local TSQLiteDB::TWaitBudget* InnermostBudget = nullptr;

}  // namespace

TSQLiteDB::TWaitBudget::TWaitBudget(int Milliseconds)
    : FLeft(int64_t(std::max(Milliseconds, 0)) * 1000), FOuter(InnermostBudget) {
  // An inner budget can only tighten the outer one: 2000 ms inside an outer budget with 500 ms
  // left starts at 500 ms.
  if (FOuter) FLeft = std::min(FLeft, FOuter->FLeft);
  InnermostBudget = this;
}

// Budgets have to end in reverse order of creation and on the thread that made them, or the chain
// would point at a dead one.
TSQLiteDB::TWaitBudget::~TWaitBudget() { InnermostBudget = FOuter; }

int64_t TSQLiteDB::TWaitBudget::LeftMicroseconds() {
  // -1 means that no budget applies, while 0 means that one applies and is used up. Callers test
  // the sign, so an overdrawn budget is raised to 0.
  return InnermostBudget ? std::max<int64_t>(InnermostBudget->FLeft, 0) : -1;
}

void TSQLiteDB::TWaitBudget::Spend(int64_t Microseconds) {
  // Charged to the whole chain, so time waited under an inner budget is still missing from the
  // outer one after the inner ends.
  for (TWaitBudget* B = InnermostBudget; B; B = B->FOuter) B->FLeft -= Microseconds;
}

// SQLite calls this each time a lock is refused, with Count the number of earlier calls for the
// same wait. Returning 1 makes it try again, 0 makes the statement fail as busy. With a timeout of
// 250 ms and no budget, the first eleven steps add up to 228 ms, the twelfth is cut from 100 to
// about 22 ms, and the next call gives up.
int TSQLiteDB::WaitForLock(void* Self, int Count) {
  using namespace std::chrono;
  // SQLite's own steps: short ones first, for a lock held a moment.
  static constexpr int StepsMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  thread_local steady_clock::time_point Began;
  const steady_clock::time_point Start = steady_clock::now();
  // Count 0 marks a new wait. Began has to survive between the calls of one wait, and it is per
  // thread so that waits on different threads do not share a start.
  if (Count == 0) Began = Start;
  const int Timeout = static_cast<TSQLiteDB*>(Self)->FBusyTimeout.load(std::memory_order_relaxed);
  int64_t Left = int64_t(Timeout) * 1000 - duration_cast<microseconds>(Start - Began).count();
  const int64_t Budget = TWaitBudget::LeftMicroseconds();
  // The nearer limit wins: the connection's own timeout or what the caller's budget still allows.
  if (Budget >= 0) Left = std::min(Left, Budget);
  if (Left <= 0) return 0;
  const int64_t Step = int64_t(Count < 12 ? StepsMs[Count] : 100) * 1000;
  std::this_thread::sleep_for(microseconds(std::min(Step, Left)));
  // The measured time is charged, not the requested one, because a sleep can overrun.
  TWaitBudget::Spend(duration_cast<microseconds>(steady_clock::now() - Start).count());
  return 1;
}

void TSQLiteDB::SetBusyTimeout(int Milliseconds) {
  FBusyTimeout.store(std::max(Milliseconds, 0), std::memory_order_relaxed);
  // With zero or less no handler is installed and a locked file fails at once. The handler gets
  // this object as its context and reads the stored timeout at every call.
  Check(sqlite3_busy_handler(FHandle, Milliseconds > 0 ? WaitForLock : nullptr, this));
}

void TSQLiteDB::BeginTransaction() {
  CheckAccess();
  // Asked before BEGIN, so a refusal leaves no transaction open.
  CheckBeforeWriting();
  Exec("BEGIN");
  FInTransaction = true;
}

void TSQLiteDB::Commit() {
  CheckAccess();
  Exec("COMMIT");
  // Reached only when COMMIT succeeded. One refused as busy leaves the transaction open, and the
  // flag still says so.
  FInTransaction = false;
}

void TSQLiteDB::Rollback() {
  CheckAccess();
  Exec("ROLLBACK");
  FInTransaction = false;
}

void TSQLiteDB::InTransaction(const std::function<void()>& Work) {
  // Outside the try: when BEGIN fails because a transaction is already open, the rollback below
  // must not undo that one.
  BeginTransaction();
  try {
    Work();
    Commit();
  } catch (...) {
    try {
      // A failure here is swallowed so that the caller sees the exception that ended the work, not
      // the clean-up's.
      Rollback();
    } catch (...) {
    }
    throw;
  }
}

// ---------------------------------------------------------------------------
// The prepared-statement cycle.

void TSQLiteDB::Prepare(const std::string& SQL) {
  CheckAccess();
  // The end and error marks belong to the previous statement; left set, they would make the first
  // Step report no rows.
  FStepDone = false;
  FStepError = SQLITE_OK;
  // Only the first statement in the text is compiled. The earlier statement has to be closed
  // before, since FStatement holds just one.
  Check(sqlite3_prepare_v2(FHandle, SQL.c_str(), -1, &FStatement, nullptr));
  const int N = sqlite3_column_count(FStatement);
  for (int I = 0; I < N; ++I) {
    const char* Name = sqlite3_column_name(FStatement, I);
    // Kept for the lookups by name, in column order, so the position in the vector is the column
    // index.
    FColumnNames.emplace_back(Name ? Name : "");
  }
}

void TSQLiteDB::BindInt64(int Index, int64_t Value) {
  CheckAccess();
  Check(sqlite3_bind_int64(FStatement, Index, Value));
}

void TSQLiteDB::BindInt(int Index, int32_t Value) {
  CheckAccess();
  Check(sqlite3_bind_int(FStatement, Index, Value));
}

void TSQLiteDB::BindDouble(int Index, double Value) {
  CheckAccess();
  Check(sqlite3_bind_double(FStatement, Index, Value));
}

void TSQLiteDB::BindNull(int Index) {
  CheckAccess();
  Check(sqlite3_bind_null(FStatement, Index));
}

void TSQLiteDB::BindBool(int Index, bool Value) { BindInt(Index, Value ? 1 : 0); }

void TSQLiteDB::BindText(int Index, const std::string& Value) {
  CheckAccess();
  // With EmptyTextAsNull set, an empty string is stored as NULL. ColumnText reads NULL as "", so
  // the difference shows only in SQL, for instance in IS NULL or a NOT NULL column.
  if (Value.empty() && EmptyTextAsNull)
    Check(sqlite3_bind_null(FStatement, Index));
  else
    Check(sqlite3_bind_text(FStatement, Index, Value.c_str(), static_cast<int>(Value.size()), SQLITE_TRANSIENT));
}

void TSQLiteDB::BindBlob(int Index, const std::string& Value) {
  CheckAccess();
  // An empty value is bound as a blob of length zero, not as NULL, whatever EmptyTextAsNull says.
  Check(sqlite3_bind_blob(FStatement, Index, Value.data(), static_cast<int>(Value.size()), SQLITE_TRANSIENT));
}

void TSQLiteDB::BindDate(int Index, TDateTime Value) {
  CheckAccess();
  // The tolerance takes in a zero that picked up rounding noise. ColumnDate turns the NULL back
  // into 0, so the round trip holds.
  if (ZeroDateAsNull && std::fabs(Value) < 1e-12) return BindNull(Index);
  BindText(Index, FormatSQLDate(Value, false));
}

void TSQLiteDB::BindTime(int Index, TDateTime Value) {
  CheckAccess();
  // Zero is also midnight, so with ZeroDateAsNull set a time of 00:00:00 is stored as NULL and
  // reads back as 0.
  if (ZeroDateAsNull && std::fabs(Value) < 1e-12) return BindNull(Index);
  BindText(Index, FormatSQLTime(Value, false));
}

void TSQLiteDB::BindDateTime(int Index, TDateTime Value) {
  CheckAccess();
  if (ZeroDateAsNull && std::fabs(Value) < 1e-12) return BindNull(Index);
  BindText(Index, FormatSQLDate(Value, true));
}

int TSQLiteDB::ParamIndex(const std::string& Name) {
  // An unknown name gives index 0. Parameters count from 1, so the bind that follows raises an
  // out-of-range error and a misspelt name does not pass unnoticed.
  return sqlite3_bind_parameter_index(FStatement, (":" + Name).c_str());
}

void TSQLiteDB::BindInt64ByName(const std::string& Name, int64_t Value) { BindInt64(ParamIndex(Name), Value); }
void TSQLiteDB::BindIntByName(const std::string& Name, int32_t Value) { BindInt(ParamIndex(Name), Value); }
void TSQLiteDB::BindDoubleByName(const std::string& Name, double Value) { BindDouble(ParamIndex(Name), Value); }
void TSQLiteDB::BindNullByName(const std::string& Name) { BindNull(ParamIndex(Name)); }
void TSQLiteDB::BindTextByName(const std::string& Name, const std::string& Value) {
  BindText(ParamIndex(Name), Value);
}
void TSQLiteDB::BindBoolByName(const std::string& Name, bool Value) { BindBool(ParamIndex(Name), Value); }
void TSQLiteDB::BindDateByName(const std::string& Name, TDateTime Value) { BindDate(ParamIndex(Name), Value); }
void TSQLiteDB::BindTimeByName(const std::string& Name, TDateTime Value) { BindTime(ParamIndex(Name), Value); }
void TSQLiteDB::BindDateTimeByName(const std::string& Name, TDateTime Value) {
  BindDateTime(ParamIndex(Name), Value);
}

bool TSQLiteDB::Step() {
  CheckAccess();
  // SQLite would silently run a finished statement again; a caller stepping
  // past the end must keep seeing the end until it resets.
  if (FStepDone) return false;
  const int Rc = sqlite3_step(FStatement);
  if (Rc == SQLITE_ROW) return true;
  if (Rc == SQLITE_DONE) {
    FStepDone = true;
    return false;
  }
  FStepError = Rc;
  // A failed step is not the end of the rows: a caller that took it for one
  // would act on a partial result.
  Check(Rc);
  return false;
}

// Reset and finalize repeat the error of a failed step; it was raised once
// already, and raising it again would turn clean-up into a second failure.
void TSQLiteDB::CheckAfterStep(int Code) {
  const int StepError = FStepError;
  FStepError = SQLITE_OK;
  // The stored error is cleared first, so it excuses one reset or finalize only. A different code
  // is news and is raised.
  if (Code != StepError) Check(Code);
}

void TSQLiteDB::Reset() {
  CheckAccess();
  // Allows Step to run the statement again. The bound values survive a reset, so a caller rebinds
  // only what changes.
  FStepDone = false;
  CheckAfterStep(sqlite3_reset(FStatement));
}

void TSQLiteDB::ExecPrepared() {
  CheckAccess();
  // One step completes an INSERT, UPDATE or DELETE without RETURNING. If the statement does yield
  // a row, the reset below drops it unread.
  const int StepRc = sqlite3_step(FStatement);
  if (StepRc != SQLITE_OK && StepRc != SQLITE_ROW && StepRc != SQLITE_DONE) {
    // The message belongs to the failed step; reset before raising so the
    // statement can be re-bound and run again.
    const std::string Message = sqlite3_errmsg(FHandle);
    sqlite3_reset(FStatement);
    RaiseError(StepRc, Message.c_str());
  }
  Check(sqlite3_reset(FStatement));
}

void TSQLiteDB::CloseQuery() {
  CheckAccess();
  sqlite3_stmt* S = FStatement;
  // Cleared before the finalize result is checked: if that raises, the destructor must not
  // finalize the same statement again. Closing twice is harmless, as finalizing null does nothing.
  FStatement = nullptr;
  FStepDone = false;
  FColumnNames.clear();
  CheckAfterStep(sqlite3_finalize(S));
}

// Hands rows to C++ by registering Visit as an SQL function for the length of one query; SQL has
// to call it under the name Function with Values arguments. Bind runs between prepare and the
// first step. The function sets no result on success, so SQL sees NULL.
void TSQLiteDB::VisitRows(const std::string& SQL, const char* Function, int Values,
                          const std::function<void()>& Bind, const TRowVisitor& Visit) {
  CheckAccess();
  struct TCall {
    const TRowVisitor* Visit;
    std::exception_ptr Error;
  } Call{&Visit, nullptr};
  const auto Run = [](sqlite3_context* Context, int, sqlite3_value** Argv) {
    auto* C = static_cast<TCall*>(sqlite3_user_data(Context));
    // An exception must not unwind through SQLite's C frames. It is parked in Call, and the SQL
    // error makes the running step fail.
    try {
      (*C->Visit)(Argv);
    } catch (...) {
      C->Error = std::current_exception();
      sqlite3_result_error(Context, "row visitor failed", -1);
    }
  };
  // Registered before the statement is prepared, because preparing resolves the function's name.
  // The direct-only flag keeps triggers and views in the file from calling it.
  Check(sqlite3_create_function_v2(FHandle, Function, Values, SQLITE_UTF8 | SQLITE_DIRECTONLY, &Call, Run, nullptr,
                                   nullptr, nullptr));
  // Gone on every path: a later statement naming it fails instead of
  // calling into this frame.
  struct TDrop {
    sqlite3* Handle;
    const char* Name;
    int Values;
    // Null callbacks delete the function; name, argument count and encoding must match the
    // registration. SQLite refuses this while statements are running, which is why the statement
    // lives in the inner block and ends first.
    ~TDrop() { sqlite3_create_function_v2(Handle, Name, Values, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr); }
  } Drop{FHandle, Function, Values};
  try {
    TStatement Statement(*this, SQL);
    Bind();
    while (Step()) {
    }
    Statement.Close();
  } catch (...) {
    // The visitor's own exception replaces the generic "row visitor failed" that Step raised
    // because of it.
    if (Call.Error) std::rethrow_exception(Call.Error);
    throw;
  }
}

// ---------------------------------------------------------------------------
// Columns.

int64_t TSQLiteDB::ColumnInt64(int Index) {
  CheckAccess();
  return sqlite3_column_int64(FStatement, Index);
}

int32_t TSQLiteDB::ColumnInt(int Index) {
  CheckAccess();
  return sqlite3_column_int(FStatement, Index);
}

double TSQLiteDB::ColumnDouble(int Index) {
  CheckAccess();
  return sqlite3_column_double(FStatement, Index);
}

std::string TSQLiteDB::ColumnText(int Index) {
  CheckAccess();
  // The text is fetched before its length, as the conversion to text can change the byte count.
  // Using that count keeps zero bytes inside the value.
  const unsigned char* P = sqlite3_column_text(FStatement, Index);
  if (!P) return {};
  return std::string(reinterpret_cast<const char*>(P), static_cast<size_t>(sqlite3_column_bytes(FStatement, Index)));
}

bool TSQLiteDB::ColumnBool(int Index) { return ColumnInt(Index) != 0; }

bool TSQLiteDB::ColumnIsNull(int Index) {
  CheckAccess();
  return sqlite3_column_type(FStatement, Index) == SQLITE_NULL;
}

bool TSQLiteDB::ColumnIsBlob(int Index) {
  CheckAccess();
  return sqlite3_column_type(FStatement, Index) == SQLITE_BLOB;
}

TDateTime TSQLiteDB::ColumnDate(int Index) {
  if (ColumnIsNull(Index)) return 0;
  // Accepts a stored date with or without a time and drops the time. Text that does not parse
  // counts as 0, like NULL.
  return DateOf(ParseSQLDateTime(ColumnText(Index)));
}

TDateTime TSQLiteDB::ColumnTime(int Index) {
  if (ColumnIsNull(Index)) return 0;
  // Only the plain time forms are read here: a full date with time has 19 characters, which
  // ParseSQLTime turns into 0.
  return TimeOf(ParseSQLTime(ColumnText(Index)));
}

TDateTime TSQLiteDB::ColumnDateTime(int Index) {
  if (ColumnIsNull(Index)) return 0;
  return ParseSQLDateTime(ColumnText(Index));
}

int TSQLiteDB::ColumnIndex(const std::string& Name) const {
  for (size_t I = 0; I < FColumnNames.size(); ++I)
    if (strcasecmp(FColumnNames[I].c_str(), Name.c_str()) == 0) return static_cast<int>(I);
  return -1;
}

// A name that is not among the columns reads as a NULL column.
#define METERIX_BY_NAME(Type, Method, Null)            \
  Type TSQLiteDB::Method##ByName(const std::string& Name) { \
    CheckAccess();                                     \
    const int I = ColumnIndex(Name);                   \
    return I < 0 ? Null : Method(I);                   \
  }
// Each line defines one method, here ColumnInt64ByName; the last argument is its answer for an
// unknown name. After "SELECT TIMESTAMP, PING" the name "ping" finds index 1, while "PONG" gives
// 0.
METERIX_BY_NAME(int64_t, ColumnInt64, 0)
METERIX_BY_NAME(int32_t, ColumnInt, 0)
METERIX_BY_NAME(double, ColumnDouble, 0.0)
METERIX_BY_NAME(std::string, ColumnText, std::string())
METERIX_BY_NAME(bool, ColumnBool, false)
METERIX_BY_NAME(bool, ColumnIsNull, true)
METERIX_BY_NAME(TDateTime, ColumnDate, 0.0)
METERIX_BY_NAME(TDateTime, ColumnTime, 0.0)
METERIX_BY_NAME(TDateTime, ColumnDateTime, 0.0)
#undef METERIX_BY_NAME

// ---------------------------------------------------------------------------
// Copying the database.

void TSQLiteDB::BackupTo(const std::string& FileName, bool Vacuum) {
  if (FileName.empty() || SameFile(FileName, FFileName))
    throw ESQLiteException("A database cannot be backed up onto itself");

  // The copy is built in a private temporary file beside the target and
  // renamed over it only when complete, so a failed backup never leaves a
  // half-written file under the chosen name.  SQLite writes it through a
  // handle of its own, and may leave its journal beside it on failure.
  std::optional<TReplacingFileStream> Target;
  try {
    Target.emplace(FileName, 0600);
  } catch (const EStreamError& E) {
    throw ESQLiteException(SQLiteErrorText(SQLITE_CANTOPEN) + ": " + std::strerror(E.OSError()));
  }
  const std::string Temp = Target->TemporaryName();
  struct TJournal {
    std::string Path;
    ~TJournal() { unlink(Path.c_str()); }
  } Journal{Temp + "-journal"};

  {
    // The block ends the second connection before the file is renamed, so nothing still writes to
    // it by then.
    TConnection Copy;
    int Rc = sqlite3_open(Temp.c_str(), &Copy.Db);
    if (Rc != SQLITE_OK) RaiseError(Rc, Copy.Db ? sqlite3_errmsg(Copy.Db) : nullptr);
    // VACUUM rebuilds the indexes and so needs the collations they were declared with on this
    // connection too.
    Rc = sqlite3_create_collation(Copy.Db, "USER", SQLITE_UTF8, nullptr, CompareCollation);
    if (Rc == SQLITE_OK)
      Rc = sqlite3_create_collation(Copy.Db, "USERNOCASE", SQLITE_UTF8, &UserCollationTag, CompareCollation);
    if (Rc != SQLITE_OK) RaiseError(Rc, sqlite3_errmsg(Copy.Db));
    sqlite3_backup* B = sqlite3_backup_init(Copy.Db, "main", FHandle, "main");
    if (!B) RaiseError(sqlite3_errcode(Copy.Db), sqlite3_errmsg(Copy.Db));
    // -1 copies all remaining pages in one call, so no write can fall between two parts of the
    // copy.
    Rc = sqlite3_backup_step(B, -1);
    // Finished before the result is judged, so the backup object is released on failure as well.
    sqlite3_backup_finish(B);
    if (Rc != SQLITE_DONE && Rc != SQLITE_OK) RaiseError(Rc, sqlite3_errmsg(Copy.Db));
    if (Vacuum) {
      char* Err = nullptr;
      Rc = sqlite3_exec(Copy.Db, "VACUUM", nullptr, nullptr, &Err);
      if (Rc != SQLITE_OK) {
        const std::string Message = Err ? Err : "";
        sqlite3_free(Err);
        RaiseError(Rc, Message.c_str());
      }
    }
    // Plain close, not close_v2: it reports a connection that is still in use and does not put the
    // closing off.
    Rc = sqlite3_close(Copy.Db);
    Copy.Db = nullptr;
    if (Rc != SQLITE_OK) RaiseError(Rc, nullptr);
  }
  try {
    // Until here the target keeps its earlier contents; every failure above leaves through an
    // exception before this point.
    Target->Commit();
  } catch (const EStreamError& E) {
    throw ESQLiteException(SQLiteErrorText(SQLITE_CANTOPEN) + ": " + std::strerror(E.OSError()));
  }
}

void TSQLiteDB::RestoreFrom(const std::string& FileName) {
  if (FileName.empty() || SameFile(FileName, FFileName))
    throw ESQLiteException("A database cannot be restored from itself");

  TConnection Source;
  int Rc = sqlite3_open_v2(FileName.c_str(), &Source.Db, SQLITE_OPEN_READONLY, nullptr);
  if (Rc != SQLITE_OK) RaiseError(Rc, Source.Db ? sqlite3_errmsg(Source.Db) : nullptr);

  // The copy must be a sound database of a version this program can read
  // before a single page of the live database is replaced.
  auto Scalar = [&](const char* SQL) {
    sqlite3_stmt* S = nullptr;
    int R = sqlite3_prepare_v2(Source.Db, SQL, -1, &S, nullptr);
    std::string Value;
    if (R == SQLITE_OK) {
      R = sqlite3_step(S);
      if (R == SQLITE_ROW) {
        const unsigned char* P = sqlite3_column_text(S, 0);
        Value = P ? reinterpret_cast<const char*>(P) : "";
        R = SQLITE_OK;
      }
    }
    // Copied before finalize, which may replace the handle's message.
    const std::string Message = sqlite3_errmsg(Source.Db);
    sqlite3_finalize(S);
    if (R != SQLITE_OK && R != SQLITE_DONE) RaiseError(R, Message.c_str());
    return Value;
  };
  const std::string QuickCheck = Scalar("PRAGMA quick_check");
  // A sound file answers with the single row "ok"; otherwise the first row describes damage and
  // goes into the exception.
  if (QuickCheck != "ok")
    throw ESQLiteException(SQLiteErrorText(SQLITE_CORRUPT) + ": " +
                           (QuickCheck.empty() ? "no answer" : QuickCheck));
  const int Version = std::atoi(Scalar("PRAGMA user_version").c_str());
  // Equal or older versions pass: with a maximum of 7, a copy of version 7 is taken and one of
  // version 8 refused.
  if (Version > MaxRestorableVersion())
    throw ESQLiteException("The database was made by a newer version of the program (schema version " +
                           std::to_string(Version) + ")");

  sqlite3_backup* B = sqlite3_backup_init(FHandle, "main", Source.Db, "main");
  if (!B) RaiseError(sqlite3_errcode(FHandle), sqlite3_errmsg(FHandle));
  // Counted before the copy: even a copy that fails half-way leaves what
  // readers kept of the file in doubt.
  ++FContentGeneration;
  Rc = sqlite3_backup_step(B, -1);
  sqlite3_backup_finish(B);
  if (Rc != SQLITE_DONE && Rc != SQLITE_OK) RaiseError(Rc, sqlite3_errmsg(FHandle));
  // The pages now hold whatever schema the copy had, so the set-up of the database runs again on
  // them.
  InitDatabase();
}

// ---------------------------------------------------------------------------
// The lock.

void TSQLiteDBEx::Lock() {
  // A free lock, or one this thread already holds, is taken here without counting a waiter or
  // reading the clock.
  if (!FLockSection.try_lock()) {
    ++FWaiters;
    const int64_t Budget = TWaitBudget::LeftMicroseconds();
    if (Budget < 0) {
      FLockSection.lock();
    } else {
      // Another thread may itself be waiting out a long lock of the file.
      const auto Start = std::chrono::steady_clock::now();
      // With nothing left in the budget this tries once more and gives up without waiting.
      const bool Got = FLockSection.try_lock_for(std::chrono::microseconds(Budget));
      TWaitBudget::Spend(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - Start).count());
      if (!Got) {
        --FWaiters;
        // Told in the words of a busy file: to the user it is one.
        throw ESQLiteException(SQLiteFailureText(SQLITE_BUSY, nullptr, 0), SQLITE_BUSY);
      }
    }
    --FWaiters;
  }
  // Owner and depth are written only while the section is held, so nested locks just raise the
  // depth.
  FOwner.store(std::this_thread::get_id());
  ++FDepth;
  ++FLockCount;
}

void TSQLiteDBEx::Unlock() {
  // The owner is compared first, so the depth is read only by the thread that holds the section.
  if (FOwner.load() != std::this_thread::get_id() || FDepth == 0) {
    // More Unlock than Lock: leaving a lock this thread does not hold would
    // be undefined; count it so the next access reports the imbalance.
    --FLockCount;
    return;
  }
  --FLockCount;
  // The owner is cleared before the section is released; afterwards this could wipe out the id of
  // the next holder. Inner unlocks leave it set.
  if (--FDepth == 0) FOwner.store(std::thread::id());
  FLockSection.unlock();
}

void TSQLiteDBEx::CheckAccess() {
  // Three nested locks count 3. An Unlock too many on an idle database leaves -1, which the second
  // test reports.
  const int32_t N = FLockCount.load();
  if (N == 0) throw ESQLiteException("Database access requires locking");
  if (N < 0) throw ESQLiteException("Database locking is not balanced");
}

}  // namespace Meterix
