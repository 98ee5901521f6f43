#include "core/storage/meterix_db.h"
#include "core/settings/database_messages.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <cerrno>
#include <ctime>
#include <thread>

#include "tests/support/damaged_page.h"
#include "tests/support/run_as_user.h"
#include "tests/support/sqlite_lock_holder.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/support/wait_for.h"

namespace Meterix {
namespace {

using Testing::ReadFile;
using Testing::RunProgram;
using Testing::Sqlite3;
using Testing::WriteFile;

// Version files built by the sqlite3 shell alone from the upgrade
// statements, once per test program and only when a test asks for them.
class TVersionFiles {
 public:
  TVersionFiles() {
    Folder = std::filesystem::temp_directory_path() / ("meterix-versions-" + std::to_string(getpid()));
    const std::string Script = std::string(METERIX_SOURCE_DIR) + "/core/tests/schema/build_versions.sh";
    Built = RunProgram({"bash", Script, Folder}) == 0;
  }
  ~TVersionFiles() { std::filesystem::remove_all(Folder); }
  std::string Folder;
  bool Built = false;
};

std::string VersionFile(const std::string& Name) {
  static TVersionFiles Files;
  EXPECT_TRUE(Files.Built) << "building the version files failed";
  return Files.Folder + "/" + Name;
}

std::string Golden() { return ReadFile(VersionFile("golden.schema")); }

class MeterixDB : public Testing::TempDataFolderTest {
 protected:
  std::string Path() { return DataFolder.File(TMeterixDB::FileBaseName); }

  // Opens the file with our code and checks it ended at the final schema.
  void UpgradeAndCheck(const std::string& File, const std::string& What) {
    {
      auto Db = TMeterixDB::Open(File);
      ASSERT_FALSE(Db->IsFallback()) << What << ": " << Db->FallbackReason();
    }
    EXPECT_EQ(Sqlite3(File, ".schema"), Golden()) << What;
    EXPECT_EQ(Sqlite3(File, "PRAGMA integrity_check"), "ok\n") << What;
    EXPECT_EQ(Sqlite3(File, "PRAGMA foreign_key_check"), "") << What;
    EXPECT_EQ(Sqlite3(File, "PRAGMA user_version"), "11\n") << What;
  }
};

TEST_F(MeterixDB, FreshFileGetsTheWholeSchemaPrivately) {
  UpgradeAndCheck(Path(), "fresh file");
  EXPECT_EQ(Sqlite3(Path(), "SELECT COUNT(*), SUM(STATUS = 'N'), SUM(STATUS = 'P') FROM HOUR"), "168|63|105\n");
  EXPECT_EQ(Sqlite3(Path(), "SELECT MIN(HOUR_DAY), MAX(HOUR_DAY) FROM HOUR WHERE STATUS = 'N'"), "0|8\n");
  EXPECT_EQ(Sqlite3(Path(), "SELECT type, COUNT(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' GROUP BY type "
                            "ORDER BY type"),
            "index|7\ntable|14\nview|2\n");
  struct stat St;
  ASSERT_EQ(stat(Path().c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
}

TEST_F(MeterixDB, GroupSharedFolderGetsAGroupWritableFile) {
  const std::string Shared = DataFolder.File("shared");
  ASSERT_EQ(mkdir(Shared.c_str(), 0770), 0);
  ASSERT_EQ(chmod(Shared.c_str(), 02770), 0);
  PrepareDatabaseFile(Shared + "/Meterix.db3");
  struct stat St;
  ASSERT_EQ(stat((Shared + "/Meterix.db3").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0660u);
}

TEST_F(MeterixDB, EveryEarlierVersionUpgradesToTheSameSchema) {
  for (int V = 0; V <= 10; ++V) {
    const std::string Name = std::string("v") + std::to_string(V) + ".db";
    const std::string File = DataFolder.File(Name);
    std::filesystem::copy_file(VersionFile(Name), File);
    UpgradeAndCheck(File, "version " + std::to_string(V));
    if (V == 0) continue;

    // Rows that existed before the steps that changed their tables.
    EXPECT_EQ(Sqlite3(File, "SELECT NAME, GRAPH_PINNED, GRAPH_FONT, GRAPH_DOCK, GRAPH_LOCKED, LAST_SEEN FROM "
                            "ADAPTER WHERE ID = 1"),
              "eth0|0|1.0|0|0|2024-03-05 07:08:09\n")
        << V;
    EXPECT_EQ(Sqlite3(File, "SELECT CONTENT FROM AUTOREPORT"), "3\n") << V;
    if (V >= 3) {
      EXPECT_EQ(Sqlite3(File, "SELECT ID, FILE_BASE FROM PROCESS ORDER BY ID"),
                "1|it's here.exe\n2|firefox-bin\n3|tool.exe\n4|plain\n")
          << V;
      EXPECT_EQ(Sqlite3(File, "SELECT FILE_BASE, DATA_IN FROM PROCESS_USAGE_WITH_STATUS"), "it's here.exe|400\n")
          << V;
    }

    // Deleting an adapter takes its usage rows and their shares with it
    // (foreign keys are on in our connection).
    {
      auto Db = TMeterixDB::Open(File);
      TSQLiteDBEx::TGuard G(*Db);
      Db->Exec("DELETE FROM ADAPTER WHERE ID = 2");
    }
    EXPECT_EQ(Sqlite3(File, "SELECT COUNT(*) FROM USAGE"), "1\n") << V;
    if (V >= 3) {
      EXPECT_EQ(Sqlite3(File, "SELECT COUNT(*) FROM PROCESS_USAGE"), "0\n") << V;
    }
  }
}

// Files in Meterix.db3's place that no program can use as a database: each
// is kept beside it, byte for byte, under a name of its own, and a fresh
// database takes the session on the file (not in memory).  The kept name is
// told once, with what was wrong.
TEST_F(MeterixDB, AFileThatIsNoDatabaseIsKeptAsideAndAFreshOneTakesItsPlace) {
  // A database of some size, whose second half is cut off.
  const std::string Whole = DataFolder.File("whole.db3");
  {
    auto Db = TMeterixDB::Open(Whole);
    ASSERT_FALSE(Db->IsFallback()) << Db->FallbackReason();
  }
  Sqlite3(Whole, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth0', 0, 'eth0', 1); "
                 "INSERT INTO USER (NAME) VALUES ('u'); "
                 "WITH RECURSIVE N(I) AS (SELECT 0 UNION ALL SELECT I + 1 FROM N WHERE I < 1999) "
                 "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) "
                 "SELECT 1, 1, date('2024-01-01', '+' || (I / 24) || ' day'), I % 24, I * 1000, I FROM N;");
  const std::string WholeBytes = ReadFile(Whole);
  ASSERT_GT(WholeBytes.size(), 40000u);
  const struct {
    const char* What;
    std::string Bytes;
    const char* Why;
  } Cases[] = {
      {"a text file", std::string(300, 't') + "\n", "not a database"},
      {"a file of zeros", std::string(16384, '\0'), "not a database"},
      {"half of a database", WholeBytes.substr(0, WholeBytes.size() / 2), "malformed"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    std::filesystem::remove_all(DataFolder.File("case"));
    ASSERT_EQ(mkdir(DataFolder.File("case").c_str(), 0700), 0);
    const std::string File = DataFolder.File("case/Meterix.db3");
    WriteFile(File, C.Bytes);
    auto Db = TMeterixDB::Open(File);
    EXPECT_FALSE(Db->IsFallback()) << Db->FallbackReason();
    EXPECT_EQ(Db->FileName(), File);
    const TMeterixDB::TKeptFile Kept = Db->TakeKeptDamaged();
    EXPECT_EQ(Kept.File, File);
    EXPECT_EQ(Kept.KeptAs.rfind(File + ".damaged-", 0), 0u) << Kept.KeptAs;
    EXPECT_NE(Kept.Why.find(C.Why), std::string::npos) << Kept.Why;
    EXPECT_TRUE(Db->TakeKeptDamaged().KeptAs.empty()) << "told once";
    ASSERT_TRUE(Testing::FileExists(Kept.KeptAs));
    EXPECT_EQ(ReadFile(Kept.KeptAs), C.Bytes) << "the kept file was changed";
    {
      TSQLiteDBEx::TGuard G(*Db);
      EXPECT_EQ(Db->GetUserVersion(), TMeterixDB::SchemaVersion);
      Db->Exec("INSERT INTO CONFIG VALUES ('Written', 'into the fresh file')");
    }
    Db.reset();
    EXPECT_EQ(Sqlite3(File, "SELECT COUNT(*) FROM ADAPTER"), "0\n") << "the fresh file is a first run";
    EXPECT_EQ(Sqlite3(File, "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'Written'"), "into the fresh file\n");
    EXPECT_EQ(ReadFile(Kept.KeptAs), C.Bytes) << "the kept file was written to";
  }
}

// A second unusable file found within the same second never takes the first
// one's name: both are kept.
TEST_F(MeterixDB, AKeptFileIsNeverWrittenOver) {
  std::vector<std::string> Kept;
  for (const char* Bytes : {"first", "second", "third"}) {
    WriteFile(Path(), std::string(Bytes) + std::string(5000, '!'));
    auto Db = TMeterixDB::Open(Path());
    ASSERT_FALSE(Db->IsFallback()) << Db->FallbackReason();
    Kept.push_back(Db->TakeKeptDamaged().KeptAs);
  }
  ASSERT_EQ(Kept.size(), 3u);
  EXPECT_NE(Kept[0], Kept[1]);
  EXPECT_NE(Kept[1], Kept[2]);
  EXPECT_NE(Kept[0], Kept[2]);
  int I = 0;
  for (const char* Bytes : {"first", "second", "third"})
    EXPECT_EQ(ReadFile(Kept[I++]), std::string(Bytes) + std::string(5000, '!'));
}

// A file that opens but has a damaged page (random bytes over one USAGE leaf
// page of 2,000 rows): the check finds it, the file is kept aside byte for
// byte and never written again, and the connection goes on in a new file
// holding every row that can still be read, the rows after the damaged page
// too.  A write that comes while the check and the repair are still running
// waits for them and lands in the new file.
TEST_F(MeterixDB, ADamagedPageIsFoundAndEveryReadableRowGoesOnInANewFile) {
  { ASSERT_FALSE(TMeterixDB::Open(Path())->IsFallback()); }
  const Testing::TDamagedPage Damage = Testing::DamageOneUsagePage(Path());
  ASSERT_GT(Damage.RowsLost, 0);
  auto Db = TMeterixDB::Open(Path());
  ASSERT_FALSE(Db->IsFallback()) << "the damage is not met by opening: " << Db->FallbackReason();
  Db->StartCheck();
  // At once, while the check may still run.
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->InTransaction([&] { Db->Exec("INSERT INTO CONFIG VALUES ('Written', 'after the check')"); });
  }
  Db->WaitForCheck();
  const TMeterixDB::TRepair Repair = Db->TakeRepair();
  EXPECT_EQ(Repair.File, Path());
  EXPECT_TRUE(Repair.Failure.empty()) << Repair.Failure;
  EXPECT_FALSE(Repair.Findings.empty());
  RecordProperty("findings", Repair.Findings);  // in the result file, for a person to read
  EXPECT_EQ(Repair.KeptAs.rfind(Path() + ".damaged-", 0), 0u) << Repair.KeptAs;
  EXPECT_TRUE(Db->TakeRepair().File.empty()) << "told once";
  ASSERT_TRUE(Testing::FileExists(Repair.KeptAs));
  EXPECT_TRUE(ReadFile(Repair.KeptAs) == Damage.Bytes) << "the damaged file was written to";
  EXPECT_EQ(Db->FileName(), Path());
  EXPECT_EQ(Sqlite3(Path(), "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(Sqlite3(Path(), "PRAGMA user_version"), "11\n");
  const std::set<std::string> Kept = Testing::UsageRows(Path());
  EXPECT_EQ(static_cast<int64_t>(Kept.size()), Damage.RowsBefore - Damage.RowsLost)
      << "every row not on the damaged page is carried on";
  for (const std::string& Row : Kept) EXPECT_EQ(Damage.Rows.count(Row), 1u) << "a row that never was: " << Row;
  EXPECT_EQ(Repair.Rows, static_cast<int64_t>(Kept.size()) + 2 + 168)
      << "the usage rows, the adapter, the user and the hour grid";
  EXPECT_EQ(Sqlite3(Path(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'Written'"), "after the check\n");
  EXPECT_EQ(Sqlite3(Path(), "SELECT COUNT(*) FROM HOUR"), "168\n");
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec("INSERT INTO CONFIG VALUES ('Later', 'also in the new file')");
  }
  EXPECT_EQ(Sqlite3(Path(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'Later'"), "also in the new file\n");
  Db.reset();
  EXPECT_TRUE(ReadFile(Repair.KeptAs) == Damage.Bytes) << "the damaged file was written to";
}

// Two instances on one folder find the same damaged file: the first to
// deal with it keeps it aside and puts the repaired file in its place; the
// second takes that file as it is, and never moves the first one's repaired
// file aside as if it were damaged.
TEST_F(MeterixDB, TwoInstancesFindingTheSameDamageKeepOneFileAndShareTheRepairedOne) {
  { ASSERT_FALSE(TMeterixDB::Open(Path())->IsFallback()); }
  const Testing::TDamagedPage Damage = Testing::DamageOneUsagePage(Path());
  auto First = TMeterixDB::Open(Path());
  auto Second = TMeterixDB::Open(Path());
  First->StartCheck();
  Second->StartCheck();
  First->WaitForCheck();
  Second->WaitForCheck();
  const TMeterixDB::TRepair A = First->TakeRepair(), B = Second->TakeRepair();
  EXPECT_TRUE(A.Failure.empty()) << A.Failure;
  EXPECT_TRUE(B.Failure.empty()) << B.Failure;
  EXPECT_EQ(A.KeptAs, B.KeptAs) << "both tell the one kept file";
  std::vector<std::string> Kept;
  for (const auto& E : std::filesystem::directory_iterator(DataFolder.Path()))
    if (E.path().filename().string().rfind(std::string(TMeterixDB::FileBaseName) + ".damaged-", 0) == 0)
      Kept.push_back(E.path());
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_TRUE(ReadFile(Kept[0]) == Damage.Bytes);
  for (auto* Db : {First.get(), Second.get()}) {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec("INSERT INTO CONFIG VALUES ('From" + std::string(Db == First.get() ? "First" : "Second") + "', 1)");
  }
  EXPECT_EQ(Sqlite3(Path(), "SELECT COUNT(*) FROM CONFIG WHERE PARAM_NAME LIKE 'From%'"), "2\n")
      << "both write into the one repaired file";
  EXPECT_EQ(Sqlite3(Path(), "PRAGMA integrity_check"), "ok\n");
}

// A sound file is checked and left as it is: nothing moves, nothing is told.
TEST_F(MeterixDB, ASoundFileIsCheckedAndLeftAsItIs) {
  { ASSERT_FALSE(TMeterixDB::Open(Path())->IsFallback()); }
  auto Db = TMeterixDB::Open(Path());
  Db->StartCheck();
  Db->WaitForCheck();
  EXPECT_TRUE(Db->TakeRepair().File.empty());
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec("INSERT INTO CONFIG VALUES ('Written', 'into the same file')");
  }
  EXPECT_EQ(Sqlite3(Path(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'Written'"), "into the same file\n");
  Db.reset();
  std::vector<std::string> Names;
  for (const auto& E : std::filesystem::directory_iterator(DataFolder.Path())) Names.push_back(E.path().filename());
  EXPECT_EQ(Names, std::vector<std::string>{TMeterixDB::FileBaseName});
}

// Another process holds the file's lock at the start (a backup, a second
// program): the file is sound, only busy.  The in-memory stand-in waits for
// it and, once it is free, the same object works on the file.
TEST_F(MeterixDB, ABusyFileIsWaitedForAndTakenOnceItIsFree) {
  { ASSERT_FALSE(TMeterixDB::Open(Path())->IsFallback()); }
  Sqlite3(Path(), "INSERT INTO CONFIG VALUES ('Probe', 'kept in the file')");
  Testing::TSqliteLockHolder Holder(Path());
  ASSERT_TRUE(Holder.Held());
  auto Db = TMeterixDB::Open(Path(), 200);
  ASSERT_TRUE(Db->IsFallback());
  EXPECT_TRUE(Db->WaitingForFile());
  EXPECT_NE(Db->FallbackReason().find("locked"), std::string::npos) << Db->FallbackReason();
  EXPECT_EQ(Db->FileName(), ":memory:");
  EXPECT_FALSE(Db->RetryFile(100));
  EXPECT_TRUE(Db->WaitingForFile());
  EXPECT_EQ(Db->LockCount(), 0);

  Holder.Release();
  ASSERT_TRUE(Db->RetryFile(100)) << Db->FallbackReason();
  EXPECT_FALSE(Db->IsFallback());
  EXPECT_FALSE(Db->WaitingForFile());
  EXPECT_EQ(Db->FileName(), Path());
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->GetTable("SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'Probe'");
    EXPECT_EQ(Db->GetTableValue(1), "kept in the file");
    Db->FreeTable();
    Db->Exec("INSERT INTO CONFIG VALUES ('Written', 'after the wait')");
  }
  EXPECT_EQ(Sqlite3(Path(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'Written'"), "after the wait\n");
  EXPECT_TRUE(Db->RetryFile(100)) << "nothing is left to wait for";
  EXPECT_EQ(Sqlite3(Path(), "PRAGMA integrity_check"), "ok\n");
}

// What the database's names lead to must be what the program keeps: a link
// in their place, a file others can write or a folder others can write is
// refused, nothing at the far end is created or changed, and the session is
// counted in memory with the reason.
TEST_F(MeterixDB, FilesOthersCouldSwapOrWriteAreRefused) {
  const std::string Other = DataFolder.File("other.db3");
  struct TCase {
    const char* What;
    std::function<void(const std::string& Folder)> Arrange;
    const char* Reason;  // "" when the file is used
  } Cases[] = {
      {"a link to an empty file",
       [&](const std::string& F) {
         WriteFile(Other, "");
         ASSERT_EQ(symlink(Other.c_str(), (F + "/Meterix.db3").c_str()), 0);
       },
       "is a symbolic link"},
      {"a dangling link",
       [&](const std::string& F) { ASSERT_EQ(symlink(Other.c_str(), (F + "/Meterix.db3").c_str()), 0); },
       "is a symbolic link"},
      {"a link to another SQLite file",
       [&](const std::string& F) {
         Sqlite3(Other, "CREATE TABLE MINE (X)");
         ASSERT_EQ(symlink(Other.c_str(), (F + "/Meterix.db3").c_str()), 0);
       },
       "is a symbolic link"},
      {"a dangling link as the journal",
       [&](const std::string& F) { ASSERT_EQ(symlink(Other.c_str(), (F + "/Meterix.db3-journal").c_str()), 0); },
       "-journal is a symbolic link"},
      {"a folder as the database",
       [&](const std::string& F) { ASSERT_EQ(mkdir((F + "/Meterix.db3").c_str(), 0700), 0); },
       "is not a regular file"},
      {"a file everybody may write",
       [&](const std::string& F) {
         WriteFile(F + "/Meterix.db3", "");
         ASSERT_EQ(chmod((F + "/Meterix.db3").c_str(), 0666), 0);
       },
       "is writable by other users"},
      {"a group-writable file in a private folder",
       [&](const std::string& F) {
         WriteFile(F + "/Meterix.db3", "");
         ASSERT_EQ(chmod((F + "/Meterix.db3").c_str(), 0660), 0);
       },
       "is writable by its group"},
      {"a group-writable file in a shared group folder",
       [&](const std::string& F) {
         ASSERT_EQ(chmod(F.c_str(), 02770), 0);
         WriteFile(F + "/Meterix.db3", "");
         ASSERT_EQ(chmod((F + "/Meterix.db3").c_str(), 0660), 0);
       },
       ""},
      {"a folder everybody may write", [&](const std::string& F) { ASSERT_EQ(chmod(F.c_str(), 0777), 0); },
       "is writable by other users"},
      {"a sticky folder everybody may write", [&](const std::string& F) { ASSERT_EQ(chmod(F.c_str(), 01777), 0); },
       "is writable by other users"},
  };
  int N = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Folder = DataFolder.File("case" + std::to_string(N++));
    ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
    std::filesystem::remove(Other);
    C.Arrange(Folder);
    const bool OtherExisted = std::filesystem::exists(Other);
    const std::string OtherBefore = OtherExisted ? ReadFile(Other) : "";
    auto Db = TMeterixDB::Open(Folder + "/Meterix.db3");
    if (*C.Reason == 0) {
      EXPECT_FALSE(Db->IsFallback()) << Db->FallbackReason();
      continue;
    }
    ASSERT_TRUE(Db->IsFallback());
    EXPECT_NE(Db->FallbackReason().find(C.Reason), std::string::npos) << Db->FallbackReason();
    // The refusal stands, but the stand-in keeps nothing for good: the file
    // is looked at again as long as the session runs.
    EXPECT_TRUE(Db->WaitingForFile()) << "a refused file is not waited for";
    EXPECT_FALSE(Db->RetryFile(0)) << "the refusal stands";
    EXPECT_NE(Db->FallbackReason().find(C.Reason), std::string::npos) << Db->FallbackReason();
    EXPECT_EQ(std::filesystem::exists(Other), OtherExisted) << "the link's target was created";
    if (OtherExisted) {
      EXPECT_EQ(ReadFile(Other), OtherBefore) << "the link's target was changed";
    }
  }
}

// A refused file mended while the session runs is taken up at the next try,
// and what the user put in its place, when it is no database, is kept aside
// like a file found so at the start.
TEST_F(MeterixDB, ARefusedFileIsTakenUpOnceMendedAndWhatReplacedItIsKeptWhenNoDatabase) {
  const std::string Other = DataFolder.File("other.db3");
  WriteFile(Other, "");
  ASSERT_EQ(symlink(Other.c_str(), Path().c_str()), 0);
  auto Db = TMeterixDB::Open(Path());
  ASSERT_TRUE(Db->WaitingForFile()) << Db->FallbackReason();
  EXPECT_FALSE(Db->RetryFile(0));
  ASSERT_EQ(unlink(Path().c_str()), 0);
  WriteFile(Path(), "plain words, no database");
  ASSERT_TRUE(Db->RetryFile(0)) << Db->FallbackReason();
  EXPECT_FALSE(Db->IsFallback());
  EXPECT_EQ(Db->FileName(), Path());
  const TMeterixDB::TKeptFile Kept = Db->TakeKeptDamaged();
  EXPECT_EQ(ReadFile(Kept.KeptAs), "plain words, no database");
  EXPECT_NE(Kept.Why.find("not a database"), std::string::npos) << Kept.Why;
  EXPECT_EQ(ReadFile(Other), "") << "the link's target was changed";
  EXPECT_EQ(Sqlite3(Path(), "PRAGMA user_version"), "11\n");
}

// A file the user may read but not write would fail only at the first
// save: it is found out when opening, told, and left as it was.  It is then
// waited for like a busy one: once its mode lets the user write, the next
// try takes it up.
TEST_F(MeterixDB, AFileThatCannotBeWrittenIsFoundOutWhenOpeningAndTriedAgainUntilItCanBe) {
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "root writes any file: needs an ordinary user";
  const std::string Folder = DataFolder.File("user");
  ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
  const std::string File = Folder + "/Meterix.db3";
  { auto Db = TMeterixDB::Open(File); }
  const std::string Before = ReadFile(File);
  ASSERT_EQ(chown(Folder.c_str(), Testing::NobodyUid, Testing::NobodyGid), 0);
  ASSERT_EQ(chown(File.c_str(), Testing::NobodyUid, Testing::NobodyGid), 0);
  ASSERT_EQ(chmod(File.c_str(), 0400), 0);
  ASSERT_EQ(chmod(DataFolder.Path().c_str(), 0755), 0);
  const std::string Seen = Testing::RunAsUser(Testing::NobodyUid, Testing::NobodyGid, [&] {
    auto Db = TMeterixDB::Open(File);
    std::string Out = Db->IsFallback() ? "memory: " + Db->FallbackReason() : "file";
    Out += Db->WaitingForWriteAccess() ? "\nwaiting to write" : Db->WaitingForFile() ? "\nwaiting" : "\nnot waiting";
    Out += Db->RetryFile(0) ? ", taken up" : ", still waiting";
    Out += ReadFile(File) == Before ? ", untouched" : ", changed";
    if (chmod(File.c_str(), 0600) != 0) return Out + ", chmod failed";
    Out += Db->RetryFile(0) ? ", taken up" : ", still waiting: " + Db->FallbackReason();
    Out += Db->IsFallback() || Db->WaitingForFile() ? ", in memory" : ", on the file";
    return Out;
  });
  EXPECT_EQ(Seen.rfind("memory: ", 0), 0u) << Seen;
  EXPECT_NE(Seen.find("readonly"), std::string::npos) << Seen;
  EXPECT_EQ(Seen.find("readonly database: attempt"), std::string::npos) << "said twice: " << Seen;
  EXPECT_NE(Seen.find("\nwaiting to write, still waiting, untouched, taken up, on the file"), std::string::npos) << Seen;
}

// A database a run as root left in the user's folder (root's, mode 0600):
// this user may neither read nor write it.  It is told with its owner and
// mode and what mends it, the session counts on meanwhile, and the file is
// taken up at the next try once it is given back.
TEST_F(MeterixDB, AFileRootLeftIsToldWithOwnerAndModeAndTakenUpOnceGivenBack) {
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "needs root to leave a file and an ordinary user to meet it";
  const std::string Folder = DataFolder.File("user");
  ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
  const std::string File = Folder + "/Meterix.db3";
  { auto Db = TMeterixDB::Open(File); }
  ASSERT_EQ(chmod(File.c_str(), 0600), 0);
  ASSERT_EQ(chown(Folder.c_str(), Testing::NobodyUid, Testing::NobodyGid), 0);
  ASSERT_EQ(chmod(DataFolder.Path().c_str(), 0755), 0);
  // The user's side asks through a pipe; the owner says it gave the file
  // back with a mark in the user's folder.
  const std::string Given = Folder + "/given";
  int Ask[2];
  ASSERT_EQ(pipe2(Ask, O_CLOEXEC), 0);
  // The file is given back while the user's instance waits for it, by a
  // process of its own: the user's side is a fork of this one, and a
  // thread of ours running at the fork could hold a lock the forked side
  // then waits for forever.  Only calls a forked child may make: it blocks
  // on the pipe until asked, or until this process closes its end.
  const pid_t Owner = fork();
  ASSERT_GE(Owner, 0);
  if (Owner == 0) {
    close(Ask[1]);
    char Byte = 0;
    ssize_t Got;
    while ((Got = read(Ask[0], &Byte, 1)) < 0 && errno == EINTR) {
    }
    if (Got == 1 && chown(File.c_str(), Testing::NobodyUid, Testing::NobodyGid) == 0) {
      const int Fd = open(Given.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (Fd >= 0) close(Fd);
    }
    _exit(0);
  }
  close(Ask[0]);
  const std::string Seen = Testing::RunAsUser(Testing::NobodyUid, Testing::NobodyGid, [&] {
    auto Db = TMeterixDB::Open(File);
    std::string Out = Db->WaitingForWriteAccess() ? "waiting to write" : Db->IsFallback() ? "memory" : "file";
    Out += "\n" + UnwritableDatabaseMessage(Db->WaitingFileName(), Db->FallbackReason(), Db->FallbackDiskFull());
    Out += Db->RetryFile(0) ? "\ntaken up" : "\nstill waiting";
    if (write(Ask[1], "a", 1) != 1) return Out + "\ncannot ask";
    if (!Testing::WaitFor([&] { return Testing::FileExists(Given); })) return Out + "\nnever given";
    Out += Db->RetryFile(0) ? ", taken up" : ", still waiting: " + Db->FallbackReason();
    Out += Db->IsFallback() || Db->WaitingForFile() ? ", in memory" : ", on the file";
    return Out;
  });
  close(Ask[1]);
  int OwnerStatus = 0;
  while (waitpid(Owner, &OwnerStatus, 0) < 0 && errno == EINTR) {
  }
  RecordProperty("seen", Seen);  // in the result file, for a person to read
  EXPECT_EQ(Seen.rfind("waiting to write\n", 0), 0u) << Seen;
  EXPECT_NE(Seen.find("The usage database " + File + " cannot be written"), std::string::npos) << Seen;
  EXPECT_NE(Seen.find("Counting goes on, and everything counted is saved as soon as writing works again."),
            std::string::npos)
      << Seen;
  EXPECT_NE(Seen.find(File + " belongs to root and has mode 0600, so nobody may not write it"), std::string::npos) << Seen;
  EXPECT_NE(Seen.find("\nstill waiting, taken up, on the file"), std::string::npos) << Seen;
}

// The user's own database (mode 0600) that the system refuses all the same:
// marked immutable or append-only (chattr +i, +a).  Owner and mode are not
// what is wrong, so neither chown nor chmod is offered; the mark is told
// with what removes it.  A user without a name in the password database is
// told by number, never as a blank, where owner and mode are the matter.
TEST_F(MeterixDB, AFileMarkedUnchangeableIsToldWithChattrAndANamelessUserByNumber) {
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "needs root to mark a file and an ordinary user to meet it";
  constexpr uid_t Nameless = 47011;
  ASSERT_EQ(getpwuid(Nameless), nullptr) << "the test needs a user id without a name";
  ASSERT_EQ(chmod(DataFolder.Path().c_str(), 0755), 0);
  const struct {
    const char* What;
    int Flag;  // 0: no mark, the file is root's
    const char* Told;
    const char* Mends;
  } Cases[] = {
      {"immutable", FS_IMMUTABLE_FL, " is marked immutable, so nobody may change it", "chattr -i"},
      {"append-only", FS_APPEND_FL, " is marked append-only", "chattr -a"},
      {"root's", 0, " belongs to root and has mode 0600, so 47011 may not write it", "chown"},
  };
  int N = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Folder = DataFolder.File("user" + std::to_string(N++));
    ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
    const std::string File = Folder + "/Meterix.db3";
    { auto Db = TMeterixDB::Open(File); }
    ASSERT_EQ(chown(Folder.c_str(), Nameless, Nameless), 0);
    ASSERT_EQ(chmod(File.c_str(), 0600), 0);
    if (C.Flag != 0) {
      ASSERT_EQ(chown(File.c_str(), Nameless, Nameless), 0);
      const int Fd = open(File.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(Fd, 0);
      int Flags = 0;
      const bool Marked = ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0 && (Flags |= C.Flag, ioctl(Fd, FS_IOC_SETFLAGS, &Flags) == 0);
      const int Why = errno;
      close(Fd);
      if (!Marked && (Why == ENOTTY || Why == EOPNOTSUPP))
        GTEST_SKIP() << "the test folder's file system keeps no such marks: " << std::strerror(Why);
      ASSERT_TRUE(Marked) << std::strerror(Why);
    }
    const std::string Before = ReadFile(File);
    const std::string Seen = Testing::RunAsUser(Nameless, Nameless, [&] {
      auto Db = TMeterixDB::Open(File);
      std::string Out = Db->WaitingForWriteAccess() ? "waiting to write" : Db->IsFallback() ? "memory" : "file";
      return Out + "\n" + UnwritableDatabaseMessage(Db->WaitingFileName(), Db->FallbackReason(), Db->FallbackDiskFull());
    });
    if (C.Flag != 0) {
      const int Fd = open(File.c_str(), O_RDONLY | O_CLOEXEC);
      int Flags = 0;
      if (Fd >= 0 && ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0) {
        Flags &= ~C.Flag;
        ioctl(Fd, FS_IOC_SETFLAGS, &Flags);
      }
      if (Fd >= 0) close(Fd);
    }
    RecordProperty(std::string("told for ") + C.What, Seen);  // in the result file, for a person to read
    EXPECT_EQ(Seen.rfind("waiting to write\n", 0), 0u) << Seen;
    EXPECT_NE(Seen.find(File + C.Told), std::string::npos) << Seen;
    EXPECT_NE(Seen.find(C.Mends), std::string::npos) << Seen;
    if (C.Flag != 0) {
      EXPECT_EQ(Seen.find("chown"), std::string::npos) << Seen;
      EXPECT_EQ(Seen.find("chmod"), std::string::npos) << Seen;
    }
    EXPECT_EQ(Seen.find("so  may"), std::string::npos) << Seen;
    EXPECT_EQ(ReadFile(File), Before) << "the file was changed";
  }
}

// A full disk, a real one: SQLite's failure is said once, with the
// system's reason, recognised as a full disk, and told with what the
// program does and what the user can do.
TEST_F(MeterixDB, AFullDiskIsSaidOnceInPlainWordsWithWhatMendsIt) {
  Testing::TTmpfsMount Disk({}, "512k", 0700);
  if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << Disk.Error();
  const std::string File = Disk.File("Meterix.db3");
  auto Db = TMeterixDB::Open(File);
  ASSERT_FALSE(Db->IsFallback()) << Db->FallbackReason();
  {
    const int Fd = open(Disk.File("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(Fd, 0);
    const std::string Block(4096, 'f');
    while (write(Fd, Block.data(), Block.size()) > 0) {
    }
    close(Fd);
  }
  std::string Text;
  bool Full = false;
  try {
    TSQLiteDBEx::TGuard Guard(*Db);
    Db->Exec("CREATE TABLE BIG (X)");
    Db->Exec("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 200) "
             "INSERT INTO BIG SELECT randomblob(4096) FROM N");
  } catch (const ESQLiteException& E) {
    Text = E.what();
    Full = E.IsDiskFull();
  }
  ASSERT_FALSE(Text.empty()) << "the write went through on a full disk";
  EXPECT_TRUE(Full) << Text;
  // No part of it says the same as another.
  std::string Lower = Text;
  for (char& C : Lower) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  for (const char* Twice : {"disk i/o error occurred: disk i/o error", "full: database or disk is full"})
    EXPECT_EQ(Lower.find(Twice), std::string::npos) << Text;
  const std::string Told = SaveFailureMessage(File, Text, Full);
  RecordProperty("told", Told);  // in the result file, for a person to read
  EXPECT_EQ(Told.rfind("The usage could not be saved to " + File + ": " + Text + ".", 0), 0u) << Told;
  EXPECT_NE(Told.find("Counting goes on, and everything counted is saved as soon as writing works again."),
            std::string::npos)
      << Told;
  EXPECT_NE(Told.find("Free some space on the disk that holds it."), std::string::npos) << Told;
}

// A user with neither HOME nor a password-database entry has no data
// folder at all.  The database must not then be looked for in the root of
// the file system; the program counts in memory and says why.
TEST(MeterixDBNoHome, NoDataFolderMeansTheMemoryFallbackWithAClearReason) {
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "needs root to take a user id without an entry";
  constexpr uid_t Homeless = 54321;
  if (getpwuid(Homeless)) GTEST_SKIP() << "user id " << Homeless << " has an entry on this machine";
  const std::string Seen = Testing::RunAsUser(Homeless, Homeless, [] {
    for (const char* Name : {"HOME", "XDG_DATA_HOME", "METERIX_DATA_DIR"}) unsetenv(Name);
    std::string Named;
    try {
      Named = "named " + DefaultDatabaseFileName();
    } catch (const std::exception& E) {
      Named = std::string("refused: ") + E.what();
    }
    TMeterixDB& Db = Database();
    return Named + "\n" + (Db.IsFallback() ? "memory: " + Db.FallbackReason() : "file " + Db.FileName());
  });
  const std::string Reason =
      "There is no folder for the program's data: the user has no home folder (HOME is not set and the password "
      "database names none)";
  EXPECT_EQ(Seen, "refused: " + Reason + "\nmemory: " + Reason);
}

TEST_F(MeterixDB, NewerVersionIsUsedUnchanged) {
  Sqlite3(Path(), "CREATE TABLE FUTURE (X); PRAGMA user_version = 12;");
  auto Db = TMeterixDB::Open(Path());
  EXPECT_FALSE(Db->IsFallback());
  EXPECT_EQ(Sqlite3(Path(), "SELECT name FROM sqlite_master; PRAGMA user_version;"), "FUTURE\n12\n");
}

TEST_F(MeterixDB, AStepFailingHalfWayRollsEverythingBack) {
  // A version-6 file without the view that step 6->7 drops: its ALTER
  // succeeds, then the DROP fails.
  const std::string File = Path();
  std::filesystem::copy_file(VersionFile("v6.db"), File);
  Sqlite3(File, "DROP VIEW PROCESS_USAGE_WITH_STATUS");
  const std::string Before = Sqlite3(File, ".schema");
  auto Db = TMeterixDB::Open(File);
  EXPECT_TRUE(Db->IsFallback());
  EXPECT_NE(Db->FallbackReason().find("no such view"), std::string::npos) << Db->FallbackReason();
  EXPECT_EQ(Sqlite3(File, "PRAGMA user_version"), "6\n");
  EXPECT_EQ(Sqlite3(File, ".schema"), Before);
  EXPECT_EQ(Sqlite3(File, "SELECT COUNT(*) FROM pragma_table_info('PROCESS') WHERE name = 'EXCLUDED'"), "0\n");
}

TEST_F(MeterixDB, TwoInstancesUpgradingAtOnceBothGetTheFile) {
  for (int Round = 0; Round < 5; ++Round) {
    const std::string File = DataFolder.File("race" + std::to_string(Round) + ".db3");
    std::filesystem::copy_file(VersionFile("v0.db"), File);
    std::unique_ptr<TMeterixDB> A, B;
    std::thread Ta([&] { A = TMeterixDB::Open(File); });
    std::thread Tb([&] { B = TMeterixDB::Open(File); });
    Ta.join();
    Tb.join();
    EXPECT_FALSE(A->IsFallback()) << A->FallbackReason();
    EXPECT_FALSE(B->IsFallback()) << B->FallbackReason();
    EXPECT_EQ(Sqlite3(File, "SELECT COUNT(*) FROM HOUR"), "168\n");
  }
}

TEST_F(MeterixDB, HourCacheStartsEmpty) {
  auto Db = TMeterixDB::Open(Path());
  EXPECT_EQ(Db->CachedHour, -1);
  EXPECT_EQ(Db->CachedHourStatus, hsIgnoreHour);
  Db->CachedHour = 5;
  Db->ResetHourStatus();
  EXPECT_EQ(Db->CachedHour, -1);
}

}  // namespace
}  // namespace Meterix
