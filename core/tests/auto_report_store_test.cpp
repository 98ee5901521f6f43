// The AUTOREPORT rows on a real database file: what is saved reads back,
// CONTENT keeps the integer class whatever the loader meets, and a run's
// LAST_RUN touches its own row only.
#include "core/storage/auto_report_store.h"

#include <gtest/gtest.h>

#include "core/storage/meterix_db.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::Sqlite3;

// Opens a database file in the test's data folder, so rows can be checked both through the store
// functions and directly in the file with Sqlite3.
class AutoReportStore : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    File = DataFolder.File("Meterix.db3");
    Db = TMeterixDB::Open(File);
    ASSERT_FALSE(Db->IsFallback());
  }
  void Exec(const std::string& SQL) {
    // G lives until the function returns, so the statement runs under the guard.
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec(SQL);
  }
  std::string File;
  std::unique_ptr<TMeterixDB> Db;
};

TEST_F(AutoReportStore, EveryContentByteIsStoredAsAnIntegerAndReadBack) {
  std::vector<TAutoReportRow> Rows;
  // Content runs from 0 to 31, every pattern of the five low bits, while the remainders vary the
  // other columns. C = 5 gives 2, 2 and 0, a name ending in 05 and the date 2031-03-06.
  for (int C = 0; C < 32; ++C) {
    char Name[39];
    // The name is 38 characters long, which with the terminator fills the 39 bytes exactly.
    std::snprintf(Name, sizeof Name, "{00000000-0000-4000-8000-0000000000%02X}", C);
    Rows.push_back({Name, C % 3, C % 3, C % 5, static_cast<uint8_t>(C), "/tmp/r-" + std::to_string(C),
                    EncodeDate(2031, 3, 1 + C % 28)});
  }
  SaveAutoReportRows(*Db, Rows);
  // DISTINCT folds the 32 rows into one line; a single row of another class would add a second.
  EXPECT_EQ(Sqlite3(File, "SELECT DISTINCT typeof(CONTENT) FROM AUTOREPORT"), "integer\n");
  EXPECT_EQ(Sqlite3(File, "SELECT LAST_RUN FROM AUTOREPORT WHERE CONTENT = 5"), "2031-03-06\n");
  std::vector<TAutoReportRow> Back = LoadAutoReportRows(*Db);
  ASSERT_EQ(Back.size(), Rows.size());
  std::sort(Back.begin(), Back.end(), [](const auto& A, const auto& B) { return A.Name < B.Name; });
  for (size_t I = 0; I < Rows.size(); ++I) {
    SCOPED_TRACE(Rows[I].Name);
    EXPECT_EQ(Back[I].Content, Rows[I].Content);
    EXPECT_EQ(Back[I].Output, Rows[I].Output);
    EXPECT_EQ(Back[I].Period, Rows[I].Period);
    EXPECT_EQ(Back[I].Format, Rows[I].Format);
    EXPECT_EQ(Back[I].Target, Rows[I].Target);
    EXPECT_EQ(Back[I].LastRun, Rows[I].LastRun);
  }
}

TEST_F(AutoReportStore, ContentOfAnyStoredClassReadsAsItsLowByte) {
  struct TCase {
    const char* Stored;
    uint8_t Content;
  };
  // Stored is pasted into the INSERT as an SQL expression, so the quoted values are offered as
  // text and 21.0 as a real. 256 + 7 is 263, whose low byte is 7.
  const TCase Cases[] = {{"21", 21}, {"'21'", 21}, {"21.0", 21}, {"'31'", 31}, {"256 + 7", 7}, {"0", 0}};
  int N = 0;
  for (const TCase& C : Cases)
    Exec("INSERT INTO AUTOREPORT (NAME, OUTPUT, PERIOD, FORMAT, TARGET, LAST_RUN, CONTENT) VALUES ('{N" +
         std::to_string(N++) + "}', 1, 0, 1, 'x', '2031-03-01', " + C.Stored + ")");
  const std::vector<TAutoReportRow> Rows = LoadAutoReportRows(*Db);
  ASSERT_EQ(Rows.size(), std::size(Cases));
  for (const TAutoReportRow& R : Rows) {
    // Names run from {N0} to {N5}. From position 2 the text is "0}" and so on, and stoul stops at
    // the brace, which gives the case index whatever the row order.
    const size_t I = std::stoul(R.Name.substr(2));
    EXPECT_EQ(R.Content, Cases[I].Content) << Cases[I].Stored;
  }
}

TEST_F(AutoReportStore, AnEmptyLastRunIsNeverRan) {
  // LAST_RUN is NOT NULL in the schema; a file edited by hand may still
  // hold an empty value, which must read as "never ran", not fail.
  Exec("INSERT INTO AUTOREPORT (NAME, OUTPUT, PERIOD, FORMAT, TARGET, LAST_RUN, CONTENT) VALUES ('{A}', 1, 0, 1, "
       "'x', '', 3)");
  const std::vector<TAutoReportRow> Rows = LoadAutoReportRows(*Db);
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].LastRun, 0);
}

TEST_F(AutoReportStore, ALastRunChangesItsOwnRowOnlyAndBringsNoDeletedRowBack) {
  SaveAutoReportRows(*Db, {{"{A}", 1, 0, 1, 3, "/a", 0}, {"{B}", 1, 0, 1, 3, "/b", 0}});
  Exec("UPDATE AUTOREPORT SET TARGET = '/b-edited' WHERE NAME = '{B}'");
  EXPECT_TRUE(StoreAutoReportLastRun(*Db, "{A}", EncodeDate(2031, 3, 5)));
  EXPECT_TRUE(DeleteAutoReportRow(*Db, "{B}"));
  // The result tells whether a row was there to delete: true the first time, false now.
  EXPECT_FALSE(DeleteAutoReportRow(*Db, "{B}"));
  // Storing a run for a missing row must answer false and not insert it; the select below, with
  // {A} alone, shows that.
  EXPECT_FALSE(StoreAutoReportLastRun(*Db, "{B}", EncodeDate(2031, 3, 5)));
  EXPECT_EQ(Sqlite3(File, "SELECT NAME, TARGET, LAST_RUN FROM AUTOREPORT ORDER BY NAME"), "{A}|/a|2031-03-05\n");
}

}  // namespace
}  // namespace Meterix
