/*
 * Checks the SQLite wrapper against real database files in a temporary folder, from date texts and
 * error texts through locking, binding, transactions and collations to backup and restore. TTestDB
 * supplies one small table T, and most tests open it on the fixture's path. Statements are refused
 * unless the calling thread holds the connection's lock, so tests take a TGuard, or call Lock,
 * before they touch data. Several results are read back through the Sqlite3 helper instead of the
 * connection under test, which shows what really reached the file.
 */
#include "core/storage/sqlite_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <stdexcept>
#include <functional>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/os/locale_info.h"
#include "tests/support/sqlite_lock_holder.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"

namespace Meterix {
namespace {

using Testing::FileExists;
using Testing::ReadFile;
using Testing::RunProgram;
using Testing::Sqlite3;
using Testing::WriteFile;

// A database with one table; counts how often its schema code ran.
class TTestDB : public TSQLiteDBEx {
 public:
  // Initialize is called here because virtual calls made while the base is still being constructed
  // would not reach this class's InitDatabase. FMax and InitCount already have their values when
  // the body runs.
  explicit TTestDB(const std::string& FileName, int MaxVersion = 11) : TSQLiteDBEx(FileName), FMax(MaxVersion) {
    Initialize();
  }
  int InitCount = 0;

 protected:
  // Exec is refused without the lock, hence the guard; nesting it under a caller's own lock is
  // fine within one thread. IF NOT EXISTS matters because the method runs again after a restore,
  // when T may already be there.
  void InitDatabase() override {
    TGuard G(*this);
    ++InitCount;
    Exec("CREATE TABLE IF NOT EXISTS T (ID INTEGER PRIMARY KEY, NAME TEXT UNIQUE, DAY TEXT, N INTEGER)");
  }
  // Bounds the user_version that a restored copy may carry: with the default of 11, the restore
  // test sees version 12 refused and version 3 accepted.
  int MaxRestorableVersion() const override { return FMax; }

 private:
  int FMax;
};

// Text that does not parse gives 0 and raises nothing. A bad or incomplete time spoils the whole
// value: "2024-03-05 25:00:00" gives 0, not the date alone.
TEST(SQLiteDates, ParseTable) {
  struct Case {
    const char* Text;
    TDateTime Expected;
  } Cases[] = {
      {"2024-03-05 07:08:09", ComposeDateTime(EncodeDate(2024, 3, 5), EncodeTime(7, 8, 9))},
      {"2024-03-05", EncodeDate(2024, 3, 5)},
      {"2024-03-05T07", 0},
      {"", 0},
      {"2024-02-30", 0},
      {"2024-0x-05", 0},
      {"2024-03-05 25:00:00", 0},
      {"2024/03/05", EncodeDate(2024, 3, 5)},  // separators are not examined
  };
  for (const auto& C : Cases) EXPECT_DOUBLE_EQ(ParseSQLDateTime(C.Text), C.Expected) << C.Text;

  // The fraction is optional, but the hour needs both digits, and a bad digit in the fraction
  // rejects the whole time.
  EXPECT_DOUBLE_EQ(ParseSQLTime("07:08:09.250"), EncodeTime(7, 8, 9, 250));
  EXPECT_DOUBLE_EQ(ParseSQLTime("07:08:09"), EncodeTime(7, 8, 9));
  EXPECT_EQ(ParseSQLTime("7:08:09"), 0);
  EXPECT_EQ(ParseSQLTime("07:61:09"), 0);
  EXPECT_EQ(ParseSQLTime("07:08:09.2x0"), 0);

  // V carries 250 milliseconds so that the short forms can be seen to drop them; only
  // FormatSQLTime with true writes them out.
  const TDateTime V = ComposeDateTime(EncodeDate(2024, 3, 5), EncodeTime(7, 8, 9, 250));
  EXPECT_EQ(FormatSQLDate(V), "2024-03-05");
  EXPECT_EQ(FormatSQLDate(V, true), "2024-03-05 07:08:09");
  EXPECT_EQ(FormatSQLTime(V), "07:08:09");
  EXPECT_EQ(FormatSQLTime(V, true), "07:08:09.250");
}

TEST(SQLiteErrors, FixedTexts) {
  EXPECT_EQ(SQLiteErrorText(0), "Successful result");
  EXPECT_EQ(SQLiteErrorText(19), "Abort due to constraint violation");
  EXPECT_EQ(SQLiteErrorText(23), "Authorization denied");
  EXPECT_EQ(SQLiteErrorText(100), "sqlite_step() has another row ready");
  EXPECT_EQ(SQLiteErrorText(101), "sqlite_step() has finished executing");
  // Codes that have no entry, positive or negative, fall back to a text that carries the number.
  EXPECT_EQ(SQLiteErrorText(26), "Unknown DB error (26)");
  EXPECT_EQ(SQLiteErrorText(-3), "Unknown DB error (-3)");
}

class SQLiteDB : public Testing::TempDataFolderTest {
 protected:
  std::string Path() { return DataFolder.File("t.db3"); }
};

TEST_F(SQLiteDB, AccessWithoutTheLockIsRefused) {
  TTestDB Db(Path());
  try {
    Db.Exec("SELECT 1");
    FAIL() << "no exception";
  } catch (const ESQLiteException& E) {
    EXPECT_STREQ(E.what(), "Database access requires locking");
  }
  // Locks are counted: two Locks and one Unlock leave a count of 1, so Exec still works, and the
  // second Unlock brings it to 0, where Exec is refused again.
  Db.Lock();
  Db.Lock();  // nested in one thread: no block
  Db.Unlock();
  EXPECT_NO_THROW(Db.Exec("SELECT 1"));
  Db.Unlock();
  EXPECT_THROW(Db.Exec("SELECT 1"), ESQLiteException);
  // The surplus Unlock itself raises nothing; the imbalance is reported by the next access, with a
  // text of its own.
  Db.Unlock();  // one more than locked
  try {
    Db.Exec("SELECT 1");
    FAIL() << "no exception";
  } catch (const ESQLiteException& E) {
    EXPECT_STREQ(E.what(), "Database locking is not balanced");
  }
}

TEST_F(SQLiteDB, LockIsHeldAcrossThreads) {
  TTestDB Db(Path());
  std::atomic<bool> Entered{false};
  Db.Lock();
  std::thread Other([&] {
    TSQLiteDBEx::TGuard G(Db);
    Entered = true;
    Db.Exec("INSERT INTO T (NAME) VALUES ('other')");
  });
  // Gives the other thread time to reach the guard. If it starts late the check below still
  // passes, so a slow machine cannot cause a false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(Entered) << "the other thread got in while the lock was held";
  // The count covers the holder's own locks; a thread still waiting to get in adds nothing.
  EXPECT_EQ(Db.LockCount(), 1);
  // Must come before the join: the other thread cannot finish until it gets the lock, so joining
  // first would hang.
  Db.Unlock();
  Other.join();
  EXPECT_TRUE(Entered);
  TSQLiteDBEx::TGuard G(Db);
  Db.GetTable("SELECT COUNT(*) FROM T");
  // Table values start with the column headers, so with one column value 0 is the header and value
  // 1 the first row's cell.
  EXPECT_EQ(Db.GetTableValue(1), "1");
  Db.FreeTable();
}

// A thread that must stay responsive waits for another process's lock, and
// for another thread holding the connection, no longer than its budget in
// all, whatever the connection's own wait.  Other threads keep that wait.
TEST_F(SQLiteDB, AWaitBudgetBoundsTheCallingThreadsWaitsInAllAndNoOtherThreads) {
  TTestDB Db(Path());
  {
    TSQLiteDBEx::TGuard G(Db);
    Db.SetBusyTimeout(60000);  // longer than any test may take
  }
  auto Read = [&Db] {
    TSQLiteDBEx::TGuard G(Db);
    Db.GetTable("SELECT COUNT(*) FROM T");
    Db.FreeTable();
  };
  // True only for a busy error. A read that succeeds and an error of another kind both give false.
  auto IsBusy = [&Read] {
    try {
      Read();
    } catch (const ESQLiteException& E) {
      return E.IsBusy();
    }
    return false;
  };
  Testing::TSqliteLockHolder Holder(Path());
  // -1 means that no budget is in force on this thread, as opposed to 0, a budget that is used up.
  EXPECT_EQ(TSQLiteDB::TWaitBudget::LeftMicroseconds(), -1);
  {
    TSQLiteDB::TWaitBudget Budget(300);
    // 300 ms is reported as exactly 300000 microseconds: time spent waiting is charged, not the
    // time since the scope was opened.
    EXPECT_EQ(TSQLiteDB::TWaitBudget::LeftMicroseconds(), 300000);
    EXPECT_TRUE(IsBusy());
    EXPECT_EQ(TSQLiteDB::TWaitBudget::LeftMicroseconds(), 0) << "the wait was spent";
    // A nested budget can only tighten the outer one: it asks for 5000 ms, but the outer has 0
    // left, so it gets 0 and the next read fails as busy.
    TSQLiteDB::TWaitBudget Inner(5000);
    EXPECT_EQ(TSQLiteDB::TWaitBudget::LeftMicroseconds(), 0) << "no more than the outer scope has left";
    EXPECT_TRUE(IsBusy());
  }
  EXPECT_EQ(TSQLiteDB::TWaitBudget::LeftMicroseconds(), -1);

  // Another thread reads with the connection's wait and holds the
  // connection meanwhile.
  std::atomic<bool> Read2{false};
  // This thread has no budget of its own, so it waits up to the connection's 60 seconds for the
  // file and keeps the connection locked all that time.
  std::thread Other([&] {
    Read();
    Read2 = true;
  });
  // Without this wait the main thread could take the connection first and meet the file's lock,
  // which is the case already tested above.
  ASSERT_TRUE(Testing::WaitFor([&] { return Db.LockCount() == 1; }));
  {
    TSQLiteDB::TWaitBudget Budget(200);
    EXPECT_TRUE(IsBusy()) << "the connection held by the other thread";
  }
  EXPECT_FALSE(Read2) << "the other thread gave up on the file's lock";
  // Released before the join, or the join would last until the other thread's 60 second wait ran
  // out.
  Holder.Release();
  Other.join();
  EXPECT_TRUE(Read2);
  EXPECT_FALSE(IsBusy());
}

TEST_F(SQLiteDB, BindingByNameAndTypedColumns) {
  TTestDB Db(Path());
  TSQLiteDBEx::TGuard G(Db);
  // The quote and semicolon in the name are bound as data, and 5000000000 does not fit in 32 bits,
  // so a narrowing bind or read would show.
  Db.Prepare("INSERT INTO T (NAME, DAY, N) VALUES (:NAME, :DAY, :N)");
  Db.BindTextByName("NAME", "O'Brien; DROP TABLE T");
  Db.BindDateByName("DAY", ComposeDateTime(EncodeDate(2024, 3, 5), EncodeTime(23, 59, 59)));
  Db.BindInt64ByName("N", 5000000000LL);
  Db.ExecPrepared();
  // Re-use the statement with new bindings.
  Db.BindTextByName("NAME", "");
  Db.BindNullByName("DAY");
  Db.BindIntByName("N", -7);
  Db.ExecPrepared();
  EXPECT_THROW(Db.BindIntByName("MISSING", 1), ESQLiteException);  // position 0: range error
  Db.CloseQuery();

  // FULL puts a time back on the stored day, so that ColumnDateByName can be seen to cut it off
  // while ColumnDateTimeByName keeps it.
  Db.Prepare("SELECT NAME, DAY, N, DAY || ' 23:59:59' AS FULL, 0 AS ZERO FROM T ORDER BY ID");
  ASSERT_TRUE(Db.Step());
  EXPECT_EQ(Db.ColumnTextByName("name"), "O'Brien; DROP TABLE T");
  EXPECT_EQ(Db.ColumnTextByName("Day"), "2024-03-05");  // the date text only
  EXPECT_EQ(Db.ColumnInt64ByName("n"), 5000000000LL);
  EXPECT_DOUBLE_EQ(Db.ColumnDateByName("FULL"), EncodeDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(Db.ColumnDateTimeByName("FULL"), ComposeDateTime(EncodeDate(2024, 3, 5), EncodeTime(23, 59, 59)));
  EXPECT_EQ(Db.ColumnDateByName("ZERO"), 0);
  // An unknown column reads as null, empty or 0, unlike an unknown parameter name, which raises. A
  // misspelt column therefore goes unnoticed.
  EXPECT_TRUE(Db.ColumnIsNullByName("NOT_A_COLUMN"));
  EXPECT_EQ(Db.ColumnTextByName("NOT_A_COLUMN"), "");
  EXPECT_EQ(Db.ColumnInt64ByName("NOT_A_COLUMN"), 0);
  ASSERT_TRUE(Db.Step());
  EXPECT_FALSE(Db.ColumnIsNull(0));  // empty text stays text by default
  EXPECT_TRUE(Db.ColumnIsNull(1));
  EXPECT_EQ(Db.ColumnDate(1), 0);
  EXPECT_EQ(Db.ColumnInt(2), -7);
  EXPECT_FALSE(Db.Step());
  // A finished statement has to stay finished; sqlite3_step called again after the end may start
  // the query over.
  EXPECT_FALSE(Db.Step()) << "after the last row";
  Db.CloseQuery();
  EXPECT_TRUE(Db.ColumnNames().empty());
}

TEST_F(SQLiteDB, EmptyTextAndZeroDateAsNull) {
  TTestDB Db(Path());
  TSQLiteDBEx::TGuard G(Db);
  // Both switches are off by default, as the binding test shows with its empty text that stays
  // text. They act on the bound value, so "" and 0 are stored as NULL here.
  Db.EmptyTextAsNull = true;
  Db.ZeroDateAsNull = true;
  Db.Prepare("INSERT INTO T (NAME, DAY) VALUES (?, ?)");
  Db.BindText(1, "");
  Db.BindDate(2, 0);
  Db.ExecPrepared();
  Db.CloseQuery();
  Db.GetTable("SELECT COUNT(*) FROM T WHERE NAME IS NULL AND DAY IS NULL");
  EXPECT_EQ(Db.GetTableValue(1), "1");
  Db.FreeTable();
}

TEST_F(SQLiteDB, StatementErrorsRaise) {
  TTestDB Db(Path());
  TSQLiteDBEx::TGuard G(Db);
  Db.Exec("INSERT INTO T (NAME) VALUES ('a')");
  Db.Prepare("INSERT INTO T (NAME) VALUES (?)");
  Db.BindText(1, "a");
  try {
    Db.ExecPrepared();
    FAIL() << "no exception";
  } catch (const ESQLiteException& E) {
    // The fixed text for the result code comes first, then SQLite's own message, which names the
    // column.
    EXPECT_EQ(std::string(E.what()), "Abort due to constraint violation: UNIQUE constraint failed: T.NAME");
  }
  // The statement stays usable after the failure.
  Db.BindText(1, "b");
  EXPECT_NO_THROW(Db.ExecPrepared());
  Db.CloseQuery();

  // A failure while stepping is an error, never "no more rows".
  Db.Prepare("INSERT INTO T (NAME, N) VALUES ('min', ?)");
  // The smallest 64-bit integer has no positive counterpart, so abs() fails while the row is being
  // computed, after a Prepare that succeeded.
  Db.BindInt64(1, INT64_MIN);
  Db.ExecPrepared();
  Db.CloseQuery();
  Db.Prepare("SELECT abs(N) FROM T WHERE NAME = 'min'");
  EXPECT_THROW(Db.Step(), ESQLiteException);
  Db.CloseQuery();

  try {
    Db.Exec("SELECT * FROM NOWHERE");
    FAIL() << "no exception";
  } catch (const ESQLiteException& E) {
    EXPECT_EQ(std::string(E.what()), "SQL error or missing database: no such table: NOWHERE");
  }
  EXPECT_THROW(Db.Prepare("SELEC 1"), ESQLiteException);
  // A failed Prepare leaves no statement behind, so there is nothing to close.
  EXPECT_FALSE(Db.HasStatement());
}

TEST_F(SQLiteDB, TransactionsAndUserVersion) {
  TTestDB Db(Path());
  TSQLiteDBEx::TGuard G(Db);
  Db.BeginTransaction();
  EXPECT_TRUE(Db.InTransaction());
  Db.Exec("INSERT INTO T (NAME) VALUES ('gone')");
  Db.Rollback();
  EXPECT_FALSE(Db.InTransaction());
  Db.BeginTransaction();
  Db.Exec("INSERT INTO T (NAME) VALUES ('kept')");
  EXPECT_EQ(Db.Changes(), 1);
  Db.Commit();
  Db.GetTable("SELECT NAME FROM T");
  EXPECT_EQ(Db.GetTableValue(0), "NAME");
  EXPECT_EQ(Db.GetTableValue(1), "kept");
  Db.FreeTable();
  EXPECT_EQ(Db.GetUserVersion(), 0);
  Db.SetUserVersion(11);
  EXPECT_EQ(Db.GetUserVersion(), 11);
}

TEST_F(SQLiteDB, CollationsAndCaseFunctions) {
  Platform::SetUserLocaleName("de_DE.UTF-8");
  {
    TTestDB Db(Path());
    TSQLiteDBEx::TGuard G(Db);
    // Four columns put the headers at 0 to 3 and the row at 4 to 7. A NULL argument comes back as
    // empty text, not NULL, and ß has no single capital, so it stays.
    Db.GetTable("SELECT uupper(NULL), uupper('grüße é'), ulower('ÄÖÜ X'), typeof(uupper(NULL))");
    EXPECT_EQ(Db.GetTableValue(4), "");
    EXPECT_EQ(Db.GetTableValue(5), "GRÜßE É");
    EXPECT_EQ(Db.GetTableValue(6), "äöü x");
    EXPECT_EQ(Db.GetTableValue(7), "text");
    Db.FreeTable();
    for (const char* Name : {"zebra", "Äpfel", "apfel", "Birne"}) {
      Db.Prepare("INSERT INTO T (NAME) VALUES (?)");
      Db.BindText(1, Name);
      Db.ExecPrepared();
      Db.CloseQuery();
    }
    // The inner query does the sorting and group_concat joins the names in that order. Plain byte
    // order would give Birne, apfel, zebra, Äpfel.
    Db.GetTable("SELECT group_concat(NAME, ',') FROM (SELECT NAME FROM T ORDER BY NAME COLLATE USER)");
    EXPECT_EQ(Db.GetTableValue(1), "apfel,Äpfel,Birne,zebra");
    Db.FreeTable();
    Db.GetTable("SELECT COUNT(*) FROM T WHERE NAME = 'ZEBRA' COLLATE USERNOCASE");
    EXPECT_EQ(Db.GetTableValue(1), "1");
    Db.FreeTable();
  }
  Platform::SetUserLocaleName("");
}

TEST_F(SQLiteDB, ClosingWithAStatementOpenDoesNotThrow) {
  auto Db = std::make_unique<TTestDB>(Path());
  // A prepared statement and an unfreed table are both left open on purpose, and the lock is given
  // back before the connection is destroyed.
  Db->Lock();
  Db->Prepare("SELECT * FROM T");
  Db->GetTable("SELECT 1");
  Db->Unlock();
  EXPECT_NO_THROW(Db.reset());
}

TEST_F(SQLiteDB, BackupIsACompletePrivateCopy) {
  TTestDB Db(Path());
  {
    TSQLiteDBEx::TGuard G(Db);
    Db.Exec("INSERT INTO T (NAME) VALUES ('one'), ('two')");
    Db.SetUserVersion(7);
  }
  const std::string Copy = DataFolder.File("copy.db3");
  WriteFile(Copy, "old contents that the backup replaces");
  {
    TSQLiteDBEx::TGuard G(Db);
    Db.BackupTo(Copy, true);
  }
  EXPECT_EQ(Sqlite3(Copy, "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(Sqlite3(Copy, "SELECT group_concat(NAME) FROM T; PRAGMA user_version;"), "one,two\n7\n");
  struct stat St;
  ASSERT_EQ(stat(Copy.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  // Copying a database onto its own file is refused, and the last check confirms that both rows
  // survived the two failed backups.
  EXPECT_THROW(Db.BackupTo(Path(), false), ESQLiteException);
  EXPECT_THROW(Db.BackupTo(DataFolder.File("no/such/folder.db3"), false), ESQLiteException);
  EXPECT_EQ(Sqlite3(Path(), "SELECT COUNT(*) FROM T"), "2\n");
}

TEST_F(SQLiteDB, RestoreChecksTheCopyFirst) {
  TTestDB Db(Path());
  {
    TSQLiteDBEx::TGuard G(Db);
    Db.Exec("INSERT INTO T (NAME) VALUES ('live')");
  }
  // Over an empty table group_concat gives NULL, which reads as "", so an empty result means T
  // exists without rows.
  auto LiveNames = [&] {
    TSQLiteDBEx::TGuard G(Db);
    Db.GetTable("SELECT group_concat(NAME) FROM T");
    std::string R = Db.GetTableValue(1);
    Db.FreeTable();
    return R;
  };

  const std::string NotADb = DataFolder.File("notes.txt");
  WriteFile(NotADb, std::string(4096, 'x'));
  EXPECT_THROW(Db.RestoreFrom(NotADb), ESQLiteException);
  EXPECT_THROW(Db.RestoreFrom(DataFolder.File("missing.db3")), ESQLiteException);
  // SQLite creates a missing file when it opens one in its default mode; a refused restore must
  // not leave such an empty database behind.
  EXPECT_FALSE(FileExists(DataFolder.File("missing.db3")));
  EXPECT_THROW(Db.RestoreFrom(Path()), ESQLiteException);

  const std::string Newer = DataFolder.File("newer.db3");
  // Version 12 is one above the 11 that this database accepts. The copy is otherwise sound, so
  // only the version can cause the refusal.
  Sqlite3(Newer, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT); PRAGMA user_version = 12;");
  try {
    Db.RestoreFrom(Newer);
    FAIL() << "no exception";
  } catch (const ESQLiteException& E) {
    EXPECT_NE(std::string(E.what()).find("newer version"), std::string::npos) << E.what();
  }
  EXPECT_EQ(LiveNames(), "live");
  EXPECT_EQ(Sqlite3(Path(), "PRAGMA integrity_check"), "ok\n");

  // A sound older copy replaces the content and is upgraded by the schema
  // code at once (the copy lacks the N column's table shape entirely).
  const std::string Older = DataFolder.File("older.db3");
  Sqlite3(Older, "CREATE TABLE OLD (X); INSERT INTO OLD VALUES (42); PRAGMA user_version = 3;");
  const int Before = Db.InitCount;
  Db.RestoreFrom(Older);
  EXPECT_EQ(Db.InitCount, Before + 1);
  EXPECT_EQ(LiveNames(), "");  // T created anew by InitDatabase
  // The copy's version 3 remains because this InitDatabase never sets a version; the OLD table
  // shows that the content came from the copy.
  EXPECT_EQ(Sqlite3(Path(), "SELECT X FROM OLD; PRAGMA user_version;"), "42\n3\n");
  // The copy is only read: it still begins with the SQLite file header afterwards.
  EXPECT_EQ(ReadFile(Older).substr(0, 15), "SQLite format 3");
}

// The statement scope leaves no statement behind, however its body ends,
// and the error the caller sees is the body's, not one of closing.
TEST_F(SQLiteDB, TheStatementScopeClosesOnEveryPath) {
  TTestDB Db(Path());
  TSQLiteDBEx::TGuard G(Db);
  Db.Exec("INSERT INTO T (NAME, N) VALUES ('a', 1)");
  // Each body ends the scope in a different way. The smallest integer is written as a subtraction
  // because 9223372036854775808 does not fit a 64-bit integer, so SQLite would read it as a real
  // number and abs() would not overflow.
  struct TCase {
    const char* What;
    const char* SQL;
    std::function<void()> Body;
    const char* Error;  // part of the text the caller sees, or null
  } Cases[] = {
      {"a constraint fails", "INSERT INTO T (NAME) VALUES ('a')", [&] { Db.ExecPrepared(); }, "constraint"},
      {"a step fails", "SELECT abs(-9223372036854775807 - 1)", [&] { Db.Step(); }, "integer overflow"},
      {"the caller raises between rows", "SELECT NAME FROM T",
       [&] {
         Db.Step();
         throw std::runtime_error("the caller's own");
       },
       "the caller's own"},
      {"rows are left unread", "SELECT NAME FROM T", [&] { Db.Step(); }, nullptr},
      {"nothing was stepped", "SELECT NAME FROM T", [] {}, nullptr},
  };
  for (const TCase& C : Cases) {
    std::string Seen;
    try {
      // Declared inside the try so that it is destroyed before the handler runs; the checks below
      // then see the connection as the scope left it.
      TSQLiteDB::TStatement Statement(Db, C.SQL);
      EXPECT_TRUE(Db.HasStatement()) << C.What;
      C.Body();
    } catch (const std::exception& E) {
      Seen = E.what();
    }
    if (C.Error)
      EXPECT_NE(Seen.find(C.Error), std::string::npos) << C.What << ": " << Seen;
    else
      EXPECT_EQ(Seen, "") << C.What;
    EXPECT_FALSE(Db.HasStatement()) << C.What;
    EXPECT_TRUE(Db.ColumnNames().empty()) << C.What;
    // The connection takes the next statement as if nothing had happened.
    TSQLiteDB::TStatement Next(Db, "SELECT COUNT(*) FROM T");
    ASSERT_TRUE(Db.Step()) << C.What;
    // Still 1 in every case: the row inserted at the start is there, and the failed insert added
    // none.
    EXPECT_EQ(Db.ColumnInt(0), 1) << C.What;
    Next.Close();
    EXPECT_FALSE(Db.HasStatement());
  }
}

TEST_F(SQLiteDB, VisitedRowsReachTheVisitorAndOnlyThroughTheStatement) {
  TTestDB Db(Path());
  TSQLiteDBEx::TGuard G(Db);
  Db.Exec("INSERT INTO T (NAME, DAY, N) VALUES ('a', '2024-03-05', 1), ('b', NULL, 2), ('c', 'x', 3)");
  // A file may carry a view and a trigger that name the function.
  Db.Exec("CREATE VIEW V AS SELECT visit_row(NAME, N) AS R FROM T");
  Db.Exec("CREATE TABLE LOG (X)");
  // SQLite looks up the functions in a view or trigger when it is used, not when it is created, so
  // both can be stored while no visit_row exists.
  Db.Exec("CREATE TRIGGER TR AFTER INSERT ON LOG BEGIN SELECT visit_row(NEW.X, 0); END");
  std::vector<std::string> Seen;
  // The values belong to SQLite and last only for the call, so the text is copied into Seen at
  // once.
  const auto Note = [&](sqlite3_value** V) {
    const unsigned char* Name = sqlite3_value_text(V[0]);
    Seen.push_back(std::string(Name ? reinterpret_cast<const char*>(Name) : "NULL") + ":" +
                   std::to_string(sqlite3_value_int64(V[1])));
  };
  // Every statement must contain :ADD, since binding a missing name raises; that is why the view's
  // case has "0 * :ADD". With 10 bound, row a gives 1 + 10 = 11. The DAY filter drops b, whose day
  // is NULL, but keeps c, because 'x' sorts after '2' as text.
  struct TCase {
    const char* What;
    const char* SQL;
    std::function<void(sqlite3_value**)> Visit;
    std::vector<std::string> Rows;  // what the visitor saw
    const char* Error;              // part of the text the caller sees, or null
  } Cases[] = {
      {"every row, values bound", "SELECT COUNT(visit_row(NAME, N + :ADD)) FROM T", Note, {"a:11", "b:12", "c:13"}, nullptr},
      {"only the rows the statement selects", "SELECT COUNT(visit_row(NAME, N + :ADD)) FROM T WHERE DAY >= '2'", Note,
       {"a:11", "c:13"}, nullptr},
      {"the visitor raises", "SELECT COUNT(visit_row(NAME, N + :ADD)) FROM T",
       [&](sqlite3_value** V) {
         // Notes the row before raising, so the single "a:11" expected shows that the scan stops
         // at the first exception and visits no further row.
         Note(V);
         throw std::runtime_error("the visitor's own");
       },
       {"a:11"}, "the visitor's own"},
      {"through the file's view", "SELECT COUNT(R) + 0 * :ADD FROM V", Note, {}, "unsafe use of visit_row"},
  };
  for (const TCase& C : Cases) {
    Seen.clear();
    std::string Error;
    try {
      Db.VisitRows(C.SQL, "visit_row", 2, [&] { Db.BindIntByName("ADD", 10); }, C.Visit);
    } catch (const std::exception& E) {
      Error = E.what();
    }
    EXPECT_EQ(Seen, C.Rows) << C.What;
    if (C.Error)
      EXPECT_NE(Error.find(C.Error), std::string::npos) << C.What << ": " << Error;
    else
      EXPECT_EQ(Error, "") << C.What;
    EXPECT_FALSE(Db.HasStatement()) << C.What;
    // Afterwards the function is gone: neither a statement nor the file's
    // trigger reaches the visitor of a finished call.
    EXPECT_THROW(Db.Exec("SELECT visit_row('late', 0)"), ESQLiteException) << C.What;
    // The insert fires the trigger, which names the function that is now gone, so the whole INSERT
    // fails and LOG stays empty for the next case.
    EXPECT_THROW(Db.Exec("INSERT INTO LOG VALUES ('late')"), ESQLiteException) << C.What;
  }
}

}  // namespace
}  // namespace Meterix
