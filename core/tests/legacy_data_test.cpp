#include "core/storage/legacy_data.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::RunProgram;
using Testing::Sqlite3;
using Testing::WriteFile;

class LegacyData : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Db = TMeterixDB::Open(DbFile());
    ASSERT_FALSE(Db->IsFallback()) << Db->FallbackReason();
    Sqlite3(DbFile(), "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'old', 0, 'Old', 0), "
                      "(2, 'eth0', 0, 'Wired', 1)");
  }
  std::string DbFile() { return DataFolder.File(TMeterixDB::FileBaseName); }
  std::string OldFile() { return DataFolder.File(TLegacyData::FileBaseName); }
  void MakeOldFile(const std::string& Rows) {
    Sqlite3(OldFile(), "CREATE TABLE USAGE (USER_NAME TEXT, DAY INTEGER, HOUR INTEGER, DATA_IN INTEGER, DATA_OUT "
                       "INTEGER);" + Rows);
  }
  std::string Usage() {
    return Sqlite3(DbFile(), "SELECT U.ADAPTER_ID, US.NAME, U.DAY, U.HOUR, U.DATA_IN, U.DATA_OUT FROM USAGE U "
                             "JOIN USER US ON US.ID = U.USER_ID ORDER BY U.DAY, U.HOUR, US.NAME");
  }
  std::unique_ptr<TMeterixDB> Db;
};

TEST_F(LegacyData, NoOldFileChangesNothing) {
  TLegacyData Legacy(*Db);
  EXPECT_FALSE(Legacy.Import(OldFile()));
  EXPECT_FALSE(Db->InTransaction());
  EXPECT_EQ(Db->LockCount(), 0);
  EXPECT_EQ(Usage(), "");
}

TEST_F(LegacyData, ImportsUsersAndHoursOntoTheFirstActiveAdapter) {
  MakeOldFile("INSERT INTO USAGE VALUES ('alice', 45000, 7, 1000, 100), ('bob', 45000, 8, 5000000000, 1), "
              "('alice', 45001, 0, 3, 4);");
  TLegacyData Legacy(*Db);
  EXPECT_TRUE(Legacy.Import(OldFile()));
  const std::string Expected =
      "2|alice|2023-03-15|7|1000|100\n2|bob|2023-03-15|8|5000000000|1\n2|alice|2023-03-16|0|3|4\n";
  EXPECT_EQ(Usage(), Expected);

  // A per-application share of an imported hour survives a second import,
  // which leaves the same rows.
  Sqlite3(DbFile(), "INSERT INTO PROCESS (ID, FILE_NAME, FILE_DESC) VALUES (1, '/usr/bin/app', 'App');"
                    "INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) "
                    "SELECT ID, 1, 10, 1 FROM USAGE WHERE HOUR = 7");
  const std::string IdsBefore = Sqlite3(DbFile(), "SELECT group_concat(ID) FROM USAGE");
  EXPECT_TRUE(Legacy.Import(OldFile()));
  EXPECT_EQ(Usage(), Expected);
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT group_concat(ID) FROM USAGE"), IdsBefore);
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT COUNT(*) FROM PROCESS_USAGE"), "1\n");
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT COUNT(*) FROM USER"), "2\n");
  EXPECT_EQ(Sqlite3(OldFile(), "SELECT COUNT(*) FROM USAGE"), "3\n");  // the old file is left as it was
}

TEST_F(LegacyData, AnEmptyOldFileIsImportedAsNothing) {
  MakeOldFile("");
  TLegacyData Legacy(*Db);
  EXPECT_TRUE(Legacy.Import(OldFile()));
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT COUNT(*) FROM USER"), "0\n");
  EXPECT_EQ(Usage(), "");
}

TEST_F(LegacyData, FailuresRollEverythingBack) {
  MakeOldFile("INSERT INTO USAGE VALUES ('alice', 45000, 7, 1000, 100);");
  Sqlite3(DbFile(), "UPDATE ADAPTER SET ACTIVE = 0");
  TLegacyData Legacy(*Db);
  try {
    Legacy.Import(OldFile());
    FAIL() << "no exception";
  } catch (const ESQLiteException& E) {
    EXPECT_EQ(std::string(E.what()).rfind("Abort due to constraint violation: ", 0), 0u) << E.what();
  }
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT COUNT(*) FROM USER"), "0\n");
  EXPECT_FALSE(Db->InTransaction());
  EXPECT_EQ(Db->LockCount(), 0);

  WriteFile(OldFile(), std::string(4096, 'z'));
  EXPECT_THROW(Legacy.Import(OldFile()), ESQLiteException);
  EXPECT_EQ(Usage(), "");
}

// Runs SQL on File in a child process that then dies without closing the
// connection, the way a crash leaves a file: whatever SQLite had written
// stays as it was, journal and all.
void RunAndDie(const std::string& File, const std::string& SQL) {
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    sqlite3* Db = nullptr;
    const bool Ok = sqlite3_open(File.c_str(), &Db) == SQLITE_OK &&
                    sqlite3_exec(Db, SQL.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    _exit(Ok ? 0 : 1);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << SQL;
}

// The previous version may have died in the middle of a write.  Its file is
// read as it stands: a leftover journal is neither rolled back into it nor
// removed, and neither is a write-ahead log merged into it.
TEST_F(LegacyData, TheOldFileAndItsJournalAreLeftExactlyAsFound) {
  MakeOldFile("INSERT INTO USAGE VALUES ('alice', 45000, 7, 1000, 100);");
  // A transaction that spilled its pages into the file and never ended:
  // the file holds half-written pages, the journal the pages to restore.
  RunAndDie(OldFile(), "PRAGMA cache_size = 1; BEGIN; CREATE TABLE FILLER (X); WITH RECURSIVE N(I) AS (SELECT 1 "
                       "UNION ALL SELECT I + 1 FROM N WHERE I < 2000) INSERT INTO FILLER SELECT randomblob(500) "
                       "FROM N; UPDATE USAGE SET DATA_IN = 1;");
  const std::string Journal = OldFile() + "-journal";
  ASSERT_TRUE(Testing::FileExists(Journal)) << "no hot journal was left";
  const std::string FileBefore = Testing::ReadFile(OldFile()), JournalBefore = Testing::ReadFile(Journal);

  TLegacyData Legacy(*Db);
  std::string Error;
  try {
    Legacy.Import(OldFile());
  } catch (const ESQLiteException& E) {
    Error = E.what();
  }
  EXPECT_NE(Error.find("unfinished"), std::string::npos)
      << (Error.empty() ? "a file with an unfinished write was imported" : Error);
  EXPECT_TRUE(Testing::ReadFile(OldFile()) == FileBefore) << "the old file was written";
  EXPECT_TRUE(Testing::FileExists(Journal));
  EXPECT_TRUE(Testing::ReadFile(Journal) == JournalBefore) << "the journal was changed";
  EXPECT_EQ(Usage(), "");
  EXPECT_FALSE(Db->InTransaction());
  EXPECT_EQ(Db->LockCount(), 0);
}

TEST_F(LegacyData, AWriteAheadLogIsReadButNotMergedIntoTheOldFile) {
  MakeOldFile("PRAGMA journal_mode = WAL; INSERT INTO USAGE VALUES ('alice', 45000, 7, 1000, 100);");
  // Committed into the log only; the writer died before a checkpoint.
  RunAndDie(OldFile(), "PRAGMA wal_autocheckpoint = 0; INSERT INTO USAGE VALUES ('bob', 45000, 8, 20, 2);");
  const std::string Wal = OldFile() + "-wal";
  ASSERT_TRUE(Testing::FileExists(Wal));
  const std::string FileBefore = Testing::ReadFile(OldFile()), WalBefore = Testing::ReadFile(Wal);
  ASSERT_FALSE(WalBefore.empty());

  TLegacyData Legacy(*Db);
  EXPECT_TRUE(Legacy.Import(OldFile()));
  EXPECT_EQ(Usage(), "2|alice|2023-03-15|7|1000|100\n2|bob|2023-03-15|8|20|2\n");
  EXPECT_TRUE(Testing::ReadFile(OldFile()) == FileBefore) << "the old file was written";
  EXPECT_TRUE(Testing::FileExists(Wal));
  EXPECT_TRUE(Testing::ReadFile(Wal) == WalBefore) << "the log was changed";
}

TEST(LegacyDeskBand, NothingToHide) { EXPECT_FALSE(TLegacyDeskBand().HideLegacyDeskBand()); }

}  // namespace
}  // namespace Meterix
