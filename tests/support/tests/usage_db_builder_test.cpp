// The usage database builder against the sqlite3 shell: what it says it
// wrote is on disk, in the shape asked for, with the damage where it says;
// a failure leaves nothing behind; the cached file is built once per
// builder version.
#include "tests/support/usage_db_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/storage/meterix_db.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix::Testing {
namespace {

// Builds through the program's own database class but checks through the sqlite3 shell. Build
// closes its connection on return, so the shell reads a file this process no longer holds open.
class UsageDbBuilder : public TempDataFolderTest {
 protected:
  std::string File() const { return DataFolder.File("Meterix.db3"); }
  std::string Sql(const std::string& Query) {
    std::string Out = Sqlite3(File(), Query);
    // The shell ends its output with a newline; dropping one lets results compare with plain
    // strings.
    if (!Out.empty() && Out.back() == '\n') Out.pop_back();
    return Out;
  }
  // stoll throws on empty output, so a query that printed nothing fails the test instead of
  // passing for a count of 0.
  int64_t Count(const std::string& Query) { return std::stoll(Sql(Query)); }
  TUsageDbCounts Build(const TUsageDbShape& Shape) {
    auto Db = TMeterixDB::Open(File());
    // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function that
    // returns a value.
    EXPECT_FALSE(Db->IsFallback()) << Db->FallbackReason();
    return BuildUsageDb(*Db, Shape);
  }
};

struct TShapeCase {
  const char* Name;
  TUsageDbShape Shape;
  // An expected value, not an input: the smaller of ApplicationsPerHour and Applications, so 5
  // shares asked of 2 applications give 2, and no applications give 0.
  int PerHour;  // the shares each applications-adapter row gets
};

// Each shape ends on the same leap day, which the day ranges expected below and the stale cache
// file's name depend on.
TUsageDbShape Shape(int Years, int Adapters, int Users, int Apps, int PerHour, int Peers, bool Blank, bool Damaged) {
  TUsageDbShape S;
  S.LastDay = EncodeDate(2024, 2, 29);
  S.Years = Years;
  S.Adapters = Adapters;
  S.Users = Users;
  S.Applications = Apps;
  S.ApplicationsPerHour = PerHour;
  S.Peers = Peers;
  S.BlankDescriptions = Blank;
  S.DamagedValues = Damaged;
  return S;
}

const TShapeCase ShapeCases[] = {
    {"one adapter, one user", Shape(1, 1, 1, 0, 3, 0, false, false), 0},
    {"applications, peers, blanks, damage", Shape(1, 3, 2, 20, 3, 2, true, true), 3},
    {"more shares than applications", Shape(1, 2, 1, 2, 5, 0, false, false), 2},
    {"two years, damage without applications", Shape(2, 2, 3, 0, 3, 1, false, true), 0},
};

TEST_F(UsageDbBuilder, WritesTheShapeItReportsAsTheShellReadsIt) {
  for (const TShapeCase& Case : ShapeCases) {
    SCOPED_TRACE(Case.Name);
    // The cases share one data folder, so the previous case's file has to go before the next
    // build.
    std::filesystem::remove(File());
    const TUsageDbShape& S = Case.Shape;
    const TUsageDbCounts C = Build(S);
    // A year is a flat 365 days, leap day or not: 8760 hours for one year, 17520 for two.
    const int64_t Hours = 365LL * S.Years * 24;
    // One adapter at most carries application shares, so this is its rows alone: one per hour and
    // user. The second case has 8760 * 2 = 17520 of them and, at 3 shares each, 52560 share rows.
    const int64_t AppsRows = S.Applications > 0 ? Hours * S.Users : 0;

    // Against the shape, and against the file.
    EXPECT_EQ(C.UsageRows, Hours * S.Adapters * S.Users);
    EXPECT_EQ(C.ProcessUsageRows, AppsRows * Case.PerHour);
    EXPECT_EQ(C.PeerUsageRows, Hours * S.Peers);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ADAPTER"), C.Adapters);
    EXPECT_EQ(C.Adapters, S.Adapters);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USER"), S.Users);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PROCESS"), S.Applications);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PEER"), S.Peers);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USAGE"), C.UsageRows);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PROCESS_USAGE"), C.ProcessUsageRows);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PEER_USAGE"), C.PeerUsageRows);

    // Every hour of every day up to the last, once per adapter and user.
    EXPECT_EQ(Sql("SELECT MIN(DAY) || ' ' || MAX(DAY) || ' ' || COUNT(DISTINCT DAY) || ' ' || COUNT(DISTINCT HOUR) "
                  "FROM USAGE"),
              (S.Years == 1 ? "2023-03-02 2024-02-29 365 24" : "2022-03-02 2024-02-29 730 24"));
    // No duplicates, together with the row total, the day count and the 24 hours checked above,
    // also means no gaps in the grid.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM (SELECT 1 FROM USAGE GROUP BY ADAPTER_ID, USER_ID, DAY, HOUR HAVING "
                    "COUNT(*) > 1)"),
              0);

    // Shares: only on the applications adapter, distinct applications,
    // the same number in every hour, every application used.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ADAPTER WHERE KIND = 3"), S.Applications > 0 ? 1 : 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PROCESS_USAGE PU JOIN USAGE U ON U.ID = PU.USAGE_ID JOIN ADAPTER A ON "
                    "A.ID = U.ADAPTER_ID WHERE A.KIND <> 3"),
              0);
    if (Case.PerHour > 0) {
      // Counts the usage rows that have exactly PerHour distinct applications; all of the
      // applications adapter's rows must be among them.
      EXPECT_EQ(Count("SELECT COUNT(*) FROM (SELECT USAGE_ID FROM PROCESS_USAGE GROUP BY USAGE_ID HAVING "
                      "COUNT(DISTINCT PROCESS_ID) = " +
                      std::to_string(Case.PerHour) + ")"),
                AppsRows);
      EXPECT_EQ(Count("SELECT COUNT(DISTINCT PROCESS_ID) FROM PROCESS_USAGE"), S.Applications);
    }

    // Sound counts are whole numbers in range; the sums agree.
    const std::string Sound = "typeof(DATA_IN) = 'integer' AND DATA_IN BETWEEN 0 AND 100000";
    // SUM over no rows is NULL, and NULL joined to text is NULL; COALESCE makes an empty table
    // read as "0 0".
    EXPECT_EQ(Sql("SELECT COALESCE(SUM(DATA_IN), 0) || ' ' || COALESCE(SUM(DATA_OUT), 0) FROM USAGE WHERE " + Sound),
              std::to_string(C.UsageIn) + " " + std::to_string(C.UsageOut));
    EXPECT_EQ(Sql("SELECT COALESCE(SUM(DATA_IN), 0) || ' ' || COALESCE(SUM(DATA_OUT), 0) FROM PROCESS_USAGE WHERE " +
                  Sound),
              std::to_string(C.ProcessIn) + " " + std::to_string(C.ProcessOut));
    EXPECT_EQ(Sql("SELECT COALESCE(SUM(DATA_IN), 0) || ' ' || COALESCE(SUM(DATA_OUT), 0) FROM PEER_USAGE"),
              std::to_string(C.PeerIn) + " " + std::to_string(C.PeerOut));
    EXPECT_GT(C.UsageIn, 0u);

    // Damage: exactly the rows it names, of every kind, shares alike.
    const int64_t Damaged = Count("SELECT COUNT(*) FROM USAGE WHERE NOT (" + Sound + ")");
    EXPECT_EQ(Damaged, C.DamagedUsageRows);
    // Damage is placed by row ID, so the expected count comes from the IDs on disk and not from a
    // second formula.
    EXPECT_EQ(Damaged, S.DamagedValues ? Count("SELECT COUNT(*) FROM USAGE WHERE ID % " +
                                               std::to_string(DamageEvery) + " = 0")
                                       : 0);
    if (S.DamagedValues) {
      EXPECT_EQ(Sql("SELECT GROUP_CONCAT(T, ' ') FROM (SELECT DISTINCT typeof(DATA_IN) || '/' || typeof(DATA_OUT) "
                    "AS T FROM USAGE WHERE NOT (" + Sound + ") ORDER BY T)"),
                "integer/integer real/real text/text");
      // Row 97 m is of kind m % 4: 0 past 2^63, 3 texts.
      EXPECT_EQ(Count("SELECT COUNT(*) FROM USAGE WHERE DATA_IN = 9223372036854775807"), Damaged / 4);
      // With m counted from 1, kind 0 occurs Damaged / 4 times and kind 3 (Damaged + 1) / 4 times:
      // for 7 damaged rows, m = 4 gives one and m = 3 and 7 give two.
      EXPECT_EQ(Count("SELECT COUNT(*) FROM USAGE WHERE DATA_OUT = ''"), (Damaged + 1) / 4);
    }
    if (C.ProcessUsageRows > 0) {
      // A share is damaged exactly when the usage row it belongs to is, hence USAGE_ID and not the
      // share's own ID.
      EXPECT_EQ(Count("SELECT COUNT(*) FROM PROCESS_USAGE WHERE NOT (" + Sound + ")"),
                S.DamagedValues ? Count("SELECT COUNT(*) FROM PROCESS_USAGE WHERE USAGE_ID % " +
                                        std::to_string(DamageEvery) + " = 0")
                                : 0);
    }

    // Blank descriptions: every other adapter and application, empty texts
    // (never NULL, which the schema refuses).
    EXPECT_EQ(Count("SELECT (SELECT COUNT(*) FROM ADAPTER WHERE DESC = '') + (SELECT COUNT(*) FROM PROCESS WHERE "
                    "FILE_DESC = '')"),
              C.BlankDescriptions);
    EXPECT_EQ(C.BlankDescriptions > 0, S.BlankDescriptions);

    EXPECT_EQ(Sql("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Sql("PRAGMA foreign_key_check"), "");
  }
}

TEST_F(UsageDbBuilder, TheDamagedFileIsReadWithoutFailing) {
  TUsageDbShape S = Shape(1, 2, 2, 10, 3, 0, true, true);
  Build(S);
  auto Db = TMeterixDB::Open(File());
  TUsageTotals All;
  ASSERT_NO_THROW(All = Db->GetUsage(0, S.LastDay, hsIgnoreHour));
  // The total must stop at the largest 64-bit value instead of wrapping: two counts of 2^63 - 1
  // still fit, a third does not.
  EXPECT_EQ(All.DataIn, UINT64_MAX) << "rows past 2^63 add up past 2^64";
  EXPECT_EQ(All.DataOut, UINT64_MAX);
  TProcessUsageList Apps;
  ASSERT_NO_THROW(Apps = Db->GetProcessUsage(0, S.LastDay, hsIgnoreHour));
  EXPECT_FALSE(Apps.empty());
}

TEST_F(UsageDbBuilder, AFailureLeavesNothingOfTheBuild) {
  {
    // Opened and closed only to create the schema, so that the shell has an ADAPTER table to
    // insert into.
    auto Db = TMeterixDB::Open(File());
  }
  // This row stands in the way of the three adapters the build wants to add, which makes it throw
  // part-way.
  Sqlite3(File(), "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (2, 'eth1', 0, 'taken', 1)");
  auto Db = TMeterixDB::Open(File());
  EXPECT_THROW(BuildUsageDb(*Db, Shape(1, 3, 1, 0, 0, 0, false, false)), ESQLiteException);
  EXPECT_FALSE(Db->InTransaction());
  Db.reset();
  // Only the planted adapter remains; users or usage rows here would mean the build was not rolled
  // back as a whole.
  EXPECT_EQ(Sql("SELECT (SELECT COUNT(*) FROM ADAPTER) || ' ' || (SELECT COUNT(*) FROM USER) || ' ' || "
                "(SELECT COUNT(*) FROM USAGE)"),
            "1 0 0");
}

TEST_F(UsageDbBuilder, TheCachedFileIsBuiltOncePerBuilderVersion) {
  const std::string Cache = DataFolder.File("cache");
  std::filesystem::create_directories(Cache);
  // The name describes one adapter and no applications, unlike the shape requested below, so its
  // removal does not hinge on a matching shape.
  const std::string Stale = Cache + "/usage-1y-1a-1u-0p3-0n-2024-02-29-b0-s" +
                            std::to_string(TMeterixDB::SchemaVersion) + ".db3";
  WriteFile(Stale, "an older builder's file");
  WriteFile(Cache + "/notes.txt", "not the cache's");

  const TUsageDbShape S = Shape(1, 2, 1, 4, 2, 0, false, false);
  const std::string Path = CachedUsageDb(Cache, S);
  EXPECT_FALSE(FileExists(Stale));
  EXPECT_TRUE(FileExists(Cache + "/notes.txt"));
  // Equal totals by different routes: 8760 hours on 2 adapters here, and below 8760 rows of the
  // applications adapter with 2 shares each.
  EXPECT_EQ(Sqlite3(Path, "SELECT COUNT(*) FROM USAGE"), std::to_string(365 * 24 * 2) + "\n");
  EXPECT_EQ(Sqlite3(Path, "SELECT COUNT(*) FROM PROCESS_USAGE"), std::to_string(365 * 24 * 2) + "\n");
  struct stat Before;
  ASSERT_EQ(stat(Path.c_str(), &Before), 0);
  EXPECT_EQ(Before.st_mode & 0777, 0600u);

  // Marked, then asked for again: the same file, not a new one.
  Sqlite3(Path, "INSERT INTO USER (NAME) VALUES ('marked')");
  EXPECT_EQ(CachedUsageDb(Cache, S), Path);
  EXPECT_EQ(Sqlite3(Path, "SELECT COUNT(*) FROM USER WHERE NAME = 'marked'"), "1\n");
  // Another shape is another file.
  TUsageDbShape Other = S;
  Other.Users = 2;
  const std::string OtherPath = CachedUsageDb(Cache, Other);
  EXPECT_NE(OtherPath, Path);
  // Building another shape clears out the older builder's files only, not a current file of a
  // different shape.
  EXPECT_TRUE(FileExists(Path));
  EXPECT_EQ(Sqlite3(OtherPath, "SELECT COUNT(*) FROM USER"), "2\n");
  // No half-built file is left beside them.
  for (const auto& Entry : std::filesystem::directory_iterator(Cache))
    EXPECT_EQ(Entry.path().string().find(".part"), std::string::npos) << Entry.path();
}

}  // namespace
}  // namespace Meterix::Testing
