// The report frames' statements on builder files, each against the sqlite3
// shell over the base tables (USAGE, ADAPTER, USER, HOUR, PROCESS,
// PROCESS_USAGE) with the rules written out here, not through the views:
// quoted names bound as values, every hour filter, one row per hour,
// blank and blanks-only descriptions, damaged counts, and the exclusion's
// one transaction touching only the rows that hold the program.
#include "core/storage/usage_frame_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "core/storage/meterix_db.h"
#include "core/storage/usage_totals.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/usage_db_builder.h"
#include "tests/support/usage_oracle.h"

namespace Meterix {
namespace {

using Testing::Sqlite3;

// The shell's reading of the base tables, shared with the frames' tests.
std::vector<std::vector<std::string>> Rows(const std::string& File, const std::string& SQL) {
  // Runs SQL through the sqlite3 shell, a connection separate from Db, so what it returns is what
  // has been committed to the file. Every cell comes back as text, which is why numbers are
  // compared through Bytes or std::to_string.
  return Testing::SqliteRows(File, SQL);
}
std::string Quote(const std::string& Text) { return Testing::SqlQuote(Text); }
// TOTAL gives a floating-point result even for whole numbers, so sums go through here before being
// compared with a uint64_t. Sums above the range must come out as UINT64_MAX; the damaged-rows
// case depends on it.
uint64_t Bytes(const std::string& Text) { return Testing::OracleBytes(Text); }
// Gives the part of a statement from FROM to the end of its WHERE conditions. Callers put a SELECT
// in front and append " AND ..." or GROUP BY, using the alias U for USAGE; ProcessRows adds PU for
// PROCESS_USAGE.
std::string UsageRows(const TUsageFilter& F) { return Testing::OracleUsageRows(F); }
std::string ProcessRows(const TUsageFilter& F, const TProcessKey& P) { return Testing::OracleProcessRows(F, P); }

class UsageFrameStore : public Testing::TempDataFolderTest {
 protected:
  // One file per program, copied for each case.
  static void SetUpTestSuite() {
    // The three name and description switches below are what the quoted-name and blank-description
    // cases rest on. A shape without them would leave those cases with nothing to match.
    Testing::TUsageDbShape S;
    S.LastDay = EncodeDate(2024, 3, 31);
    S.Years = 1;
    S.Adapters = 3;
    S.Users = 3;
    S.Applications = 8;
    S.BlankDescriptions = true;
    S.SpaceDescriptions = true;
    S.QuotedNames = true;
    // Held by pointer because it is filled once per suite and shared by all cases, while each case
    // gets its own fixture object. Cases must change only their copy, never this file.
    Source = new std::string(Testing::CachedUsageDb(CacheFolder(), S));
  }
  static void TearDownTestSuite() {
    delete Source;
    Source = nullptr;
  }
  static std::string CacheFolder() { return ::testing::TempDir() + "/usage_frame_store_cache"; }
  // The shell edits the copy before Db opens it. The two updates depend on their order: Sunday
  // 12:00 becomes 'N' in the first and ends as 'I' in the second.
  void SetUp() override {
    // copy_file throws when the target already exists, so this relies on a data folder that holds
    // no Meterix.db3 yet.
    std::filesystem::copy_file(*Source, File());
    // Peak, off-peak and ignored hours across the week.
    Sqlite3(File(), "UPDATE HOUR SET STATUS = 'N' WHERE HOUR_DAY < 7 OR WEEK_DAY = 0; UPDATE HOUR SET STATUS = 'I' "
                    "WHERE HOUR_DAY = 12");
    Db = TMeterixDB::Open(File());
    // A fatal failure in SetUp keeps the test body from running. The expected figures are read
    // from File(), so comparing them with a connection that fell back would prove nothing.
    ASSERT_FALSE(Db->IsFallback()) << Db->FallbackReason();
  }
  std::string File() const { return DataFolder.File("Meterix.db3"); }

  static inline std::string* Source = nullptr;
  std::unique_ptr<TMeterixDB> Db;
};

// Twelve filters: three by status alone, four by user, four by adapter and one with both names. An
// empty name means no condition on that column, and hsIgnoreHour counts peak and off-peak hours
// while leaving out the 'I' ones.
std::vector<TUsageFilter> Filters() {
  std::vector<TUsageFilter> F;
  for (THourStatus S : {hsOnPeakHour, hsOffPeakHour, hsIgnoreHour}) F.push_back({S, "", ""});
  for (const char* User : {"user1", "o'brien", "x' OR '1'='1", "nobody"}) F.push_back({hsIgnoreHour, User, ""});
  for (const char* Adapter : {"eth0", "o'brien", "x' OR '1'='1", "APPLICATIONS"})
    F.push_back({hsIgnoreHour, "", Adapter});
  // Both names are set here, so the two conditions have to hold together and each value has to
  // reach its own parameter.
  F.push_back({hsOffPeakHour, "o'brien", "x' OR '1'='1"});
  return F;
}

// Labels a failure inside the filter loops. The brackets keep an empty name visible.
std::string Describe(const TUsageFilter& F) {
  return "status " + std::to_string(int(F.Status)) + " user [" + F.UserName + "] adapter [" + F.AdapterName + "]";
}

TEST_F(UsageFrameStore, DaysAndHoursEqualTheBaseTablesUnderEveryFilter) {
  // The range includes both ends, fifteen days in all. 2024-03-17 is a Sunday, where SetUp left
  // only 'N' hours and an 'I' at 12:00, so the on-peak filter must give no hours for it.
  const TDateTime Lo = EncodeDate(2024, 3, 10), Hi = EncodeDate(2024, 3, 24), Day = EncodeDate(2024, 3, 17);
  for (const TUsageFilter& F : Filters()) {
    SCOPED_TRACE(Describe(F));
    const auto Days = GetUsageDays(*Db, Lo, Hi, F);
    // Days with no traffic are dropped by HAVING and the newest day comes first. The store has to
    // follow both rules, since the two lists are compared index by index.
    const auto Want = Rows(File(), "SELECT U.DAY, TOTAL(U.DATA_IN), TOTAL(U.DATA_OUT) " + UsageRows(F) +
                                       " AND U.DAY BETWEEN '2024-03-10' AND '2024-03-24' GROUP BY U.DAY HAVING "
                                       "TOTAL(U.DATA_IN) + TOTAL(U.DATA_OUT) > 0 ORDER BY U.DAY DESC");
    // Must be an ASSERT: the loop indexes Want by the size of Days and would read past its end if
    // the lists differed.
    ASSERT_EQ(Days.size(), Want.size());
    for (size_t I = 0; I < Days.size(); ++I) {
      EXPECT_EQ(FormatSQLDate(Days[I].Day), Want[I][0]);
      EXPECT_EQ(Days[I].DataIn, Bytes(Want[I][1]));
      EXPECT_EQ(Days[I].DataOut, Bytes(Want[I][2]));
    }
    const auto Hours = GetUsageHours(*Db, Day, F);
    const auto WantHours = Rows(File(), "SELECT U.HOUR, TOTAL(U.DATA_IN), TOTAL(U.DATA_OUT) " + UsageRows(F) +
                                            " AND U.DAY = '2024-03-17' GROUP BY U.HOUR HAVING TOTAL(U.DATA_IN) + "
                                            "TOTAL(U.DATA_OUT) > 0 ORDER BY U.HOUR DESC");
    ASSERT_EQ(Hours.size(), WantHours.size());
    // insert().second turns false on a repeated hour, so an hour split over several adapters or
    // users has to arrive already added up.
    std::set<int> Seen;
    for (size_t I = 0; I < Hours.size(); ++I) {
      EXPECT_EQ(std::to_string(Hours[I].Hour), WantHours[I][0]);
      EXPECT_EQ(Hours[I].DataIn, Bytes(WantHours[I][1]));
      EXPECT_EQ(Hours[I].DataOut, Bytes(WantHours[I][2]));
      EXPECT_TRUE(Seen.insert(Hours[I].Hour).second) << "hour " << Hours[I].Hour << " twice";
    }
  }
  // The quoted names really are in the file, and they match rows.
  EXPECT_FALSE(GetUsageDays(*Db, Lo, Hi, {hsIgnoreHour, "x' OR '1'='1", ""}).empty());
  // Spliced into the statement, this name would read NAME = 'nobody' OR '1'='1' and match every
  // row. Bound as a value it matches no user, so the list is empty.
  EXPECT_TRUE(GetUsageDays(*Db, Lo, Hi, {hsIgnoreHour, "nobody' OR '1'='1", ""}).empty());
}

TEST_F(UsageFrameStore, ProgramDaysAndHoursExpandWithBlankAndBlanksOnlyDescriptions) {
  // Every program as the report lists it, keyed by what is stored.
  const TProcessUsageList Programs = Db->GetProcessUsage(EncodeDate(2023, 1, 1), EncodeDate(2024, 12, 31), hsIgnoreHour);
  ASSERT_GE(Programs.size(), 6u);
  int Blank = 0, Spaces = 0;
  for (const TProcessUsageItem& P : Programs) {
    // The key takes StoredDesc because FileDesc is what is shown: a blank description is replaced
    // there by the base name, and a lookup with that text would miss the stored rows.
    const TProcessKey Key{P.FileBase, P.StoredDesc};
    Blank += P.StoredDesc.empty();
    // find_first_not_of also gives npos for an empty string, so the empty() check keeps the two
    // kinds of description apart.
    Spaces += !P.StoredDesc.empty() && P.StoredDesc.find_first_not_of(' ') == std::string::npos;
    for (const TUsageFilter& F : {TUsageFilter{hsIgnoreHour, "", ""}, TUsageFilter{hsOnPeakHour, "o'brien", ""}}) {
      SCOPED_TRACE(P.FileBase + " [" + P.StoredDesc + "] " + Describe(F));
      const auto Days = GetProcessUsageDays(*Db, EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31), Key, F);
      const auto Want = Rows(File(), "SELECT U.DAY, TOTAL(PU.DATA_IN), TOTAL(PU.DATA_OUT) " + ProcessRows(F, Key) +
                                         " AND U.DAY BETWEEN '2024-03-01' AND '2024-03-31' GROUP BY U.DAY HAVING "
                                         "TOTAL(PU.DATA_IN) + TOTAL(PU.DATA_OUT) > 0 ORDER BY U.DAY DESC");
      ASSERT_EQ(Days.size(), Want.size());
      // Two empty lists would also be equal. This makes sure each program has traffic in March
      // under both filters, so the comparison has something to compare.
      EXPECT_FALSE(Days.empty());
      for (size_t I = 0; I < Days.size(); ++I) {
        EXPECT_EQ(FormatSQLDate(Days[I].Day), Want[I][0]);
        EXPECT_EQ(Days[I].DataIn, Bytes(Want[I][1]));
        EXPECT_EQ(Days[I].DataOut, Bytes(Want[I][2]));
      }
      const auto Hours = GetProcessUsageHours(*Db, EncodeDate(2024, 3, 20), Key, F);
      const auto WantHours = Rows(File(), "SELECT U.HOUR, TOTAL(PU.DATA_IN), TOTAL(PU.DATA_OUT) " +
                                              ProcessRows(F, Key) +
                                              " AND U.DAY = '2024-03-20' GROUP BY U.HOUR HAVING TOTAL(PU.DATA_IN) + "
                                              "TOTAL(PU.DATA_OUT) > 0 ORDER BY U.HOUR DESC");
      ASSERT_EQ(Hours.size(), WantHours.size());
      for (size_t I = 0; I < Hours.size(); ++I) {
        EXPECT_EQ(std::to_string(Hours[I].Hour), WantHours[I][0]);
        EXPECT_EQ(Hours[I].DataIn, Bytes(WantHours[I][1]));
      }
    }
  }
  // Without these two counts the case would still pass on a file that had no blank or blanks-only
  // description at all.
  EXPECT_GT(Blank, 0);
  EXPECT_GT(Spaces, 0);
}

TEST_F(UsageFrameStore, ExcludingAProgramRecountsOnlyTheRowsHoldingIt) {
  const std::string Name = "/usr/bin/app3";
  // Ordered by ID like the later Sums query, so the same index means the same USAGE row in both
  // lists.
  const auto Before = Rows(File(), "SELECT ID, DATA_IN, DATA_OUT FROM USAGE ORDER BY ID");
  const auto Holding = Rows(File(), "SELECT DISTINCT PU.USAGE_ID FROM PROCESS_USAGE PU JOIN PROCESS P ON P.ID = "
                                    "PU.PROCESS_ID WHERE P.FILE_NAME = " + Quote(Name));
  ASSERT_FALSE(Holding.empty());
  // IDs of the rows where the program has a share. They stay the same through both passes, because
  // excluding a program changes its flag and the USAGE sums, not its PROCESS_USAGE rows.
  std::set<std::string> Affected;
  for (const auto& R : Holding) Affected.insert(R[0]);
  // The second pass counts the program again, so its traffic has to return to the sums from the
  // PROCESS_USAGE rows. Rows without the program are held to their first values in both passes.
  for (bool Excluded : {true, false}) {
    SetProcessExcluded(*Db, Name, Excluded);
    EXPECT_EQ(Sqlite3(File(), "SELECT EXCLUDED FROM PROCESS WHERE FILE_NAME = " + Quote(Name)),
              Excluded ? "1\n" : "0\n");
    // Each affected row is the sum of its counted programs; no other row moved.
    const auto Sums = Rows(File(), "SELECT U.ID, U.DATA_IN, U.DATA_OUT, (SELECT TOTAL(PU.DATA_IN) FROM PROCESS_USAGE "
                                   "PU JOIN PROCESS P ON P.ID = PU.PROCESS_ID WHERE PU.USAGE_ID = U.ID AND P.EXCLUDED "
                                   "= 0), (SELECT TOTAL(PU.DATA_OUT) FROM PROCESS_USAGE PU JOIN PROCESS P ON P.ID = "
                                   "PU.PROCESS_ID WHERE PU.USAGE_ID = U.ID AND P.EXCLUDED = 0) FROM USAGE U ORDER BY "
                                   "U.ID");
    ASSERT_EQ(Sums.size(), Before.size());
    int Checked = 0;
    for (size_t I = 0; I < Sums.size(); ++I) {
      if (Affected.count(Sums[I][0])) {
        // Column 1 prints as an integer and column 3, a TOTAL, as a floating-point number, so
        // their texts differ even for equal sums. Both go through Bytes first.
        EXPECT_EQ(Bytes(Sums[I][1]), Bytes(Sums[I][3])) << "row " << Sums[I][0];
        EXPECT_EQ(Bytes(Sums[I][2]), Bytes(Sums[I][4])) << "row " << Sums[I][0];
        ++Checked;
      } else {
        // The same column is read the same way both times, so plain text equality is enough and
        // shows even a change of type.
        EXPECT_EQ(Sums[I][1], Before[I][1]) << "row " << Sums[I][0] << " moved";
        EXPECT_EQ(Sums[I][2], Before[I][2]) << "row " << Sums[I][0] << " moved";
      }
    }
    // Confirms that every ID in Affected was met among the USAGE rows; otherwise the first branch
    // could be skipped without notice.
    EXPECT_EQ(Checked, int(Affected.size()));
  }
}

TEST_F(UsageFrameStore, AFailedRecountLeavesTheProgramCounted) {
  // The recount fails after the flag's statement ran: both must be undone.
  Sqlite3(File(), "CREATE TRIGGER REFUSE BEFORE UPDATE ON USAGE BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // RAISE(ABORT) undoes only the statement that hit the trigger and leaves earlier ones in the
  // transaction standing. The flag goes back to 0 only if SetProcessExcluded rolls the whole
  // transaction back.
  EXPECT_ANY_THROW(SetProcessExcluded(*Db, "/usr/bin/app2", true));
  EXPECT_EQ(Sqlite3(File(), "SELECT EXCLUDED FROM PROCESS WHERE FILE_NAME = '/usr/bin/app2'"), "0\n");
  Sqlite3(File(), "DROP TRIGGER REFUSE");
  // The same call on the same connection must now go through, which shows that the failed one left
  // nothing behind to block it.
  SetProcessExcluded(*Db, "/usr/bin/app2", true);
  EXPECT_EQ(Sqlite3(File(), "SELECT EXCLUDED FROM PROCESS WHERE FILE_NAME = '/usr/bin/app2'"), "1\n");
}

TEST_F(UsageFrameStore, DamagedRowsNeitherFailNorWrapTheSums) {
  // Texts, negatives, 1e30, two rows of 2^63 - 1 in one day, a day that is
  // no date (the schema itself refuses an hour past 23).
  Sqlite3(File(), "UPDATE USAGE SET DATA_IN = 'lots' WHERE ID = 5;"
                  "UPDATE USAGE SET DATA_OUT = -500 WHERE ID = 6;"
                  "UPDATE USAGE SET DATA_IN = 1e30 WHERE ID = 7;"
                  "UPDATE USAGE SET DATA_IN = 9223372036854775807 WHERE ID IN (10, 11);"
                  "UPDATE USAGE SET DAY = 'garbage' WHERE ID = 40;"
                  "UPDATE PROCESS_USAGE SET DATA_IN = 9223372036854775807 WHERE USAGE_ID IN "
                  "(SELECT USAGE_ID FROM PROCESS_USAGE LIMIT 2)");
  const std::string FirstDay = Sqlite3(File(), "SELECT DAY FROM USAGE WHERE ID = 10");
  // std::stoi throws on an empty string, so a missing row 10 is reported here first.
  ASSERT_FALSE(FirstDay.empty());
  // Takes the parts of YYYY-MM-DD by position: the year at 0, the month at 5, the day at 8. The
  // shell ends its output with a newline, which is why the SQL below uses only the first ten
  // characters.
  const TDateTime Day = EncodeDate(std::stoi(FirstDay.substr(0, 4)), std::stoi(FirstDay.substr(5, 2)),
                                   std::stoi(FirstDay.substr(8, 2)));
  const TUsageFilter All{hsIgnoreHour, "", ""};
  // Day + 1 is the next day, the same upper bound as date(..., '+1 day') in the expected query.
  // The damaged day is thus read together with its neighbour.
  const auto Days = GetUsageDays(*Db, Day, Day + 1, All);
  const auto Want = Rows(File(), "SELECT U.DAY, TOTAL(U.DATA_IN), TOTAL(U.DATA_OUT) " + UsageRows(All) + " AND U.DAY "
                                 "BETWEEN " + Quote(FirstDay.substr(0, 10)) + " AND date(" +
                                 Quote(FirstDay.substr(0, 10)) + ", '+1 day') GROUP BY U.DAY ORDER BY U.DAY DESC");
  ASSERT_EQ(Days.size(), Want.size());
  ASSERT_FALSE(Days.empty());
  for (size_t I = 0; I < Days.size(); ++I) {
    EXPECT_EQ(Days[I].DataIn, Bytes(Want[I][1]));
    EXPECT_EQ(Days[I].DataOut, Bytes(Want[I][2]));
  }
  // The list runs from newest to oldest, so back() is FirstDay.
  EXPECT_EQ(Days.back().DataIn, UINT64_MAX);  // 1e30 and two of 2^63 - 1 stop at the largest count
  const auto Hours = GetUsageHours(*Db, Day, All);
  ASSERT_FALSE(Hours.empty());
  EXPECT_EQ(Hours.back().DataIn, UINT64_MAX);  // hour 0 holds the 1e30 of row 7
  // SQLite's SUM stops with an error when integers overflow, and two shares of 2^63 - 1 are
  // already enough for that. The recount has to get through such shares without throwing.
  EXPECT_NO_THROW(SetProcessExcluded(*Db, "/usr/bin/app1", true));
}

}  // namespace
}  // namespace Meterix
