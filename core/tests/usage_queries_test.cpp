/*
 * Checks the summary queries of TMeterixDB on a small hand-written database whose sums can be
 * worked out on paper. The fixture opens a new file, which creates the tables, and then inserts
 * seven USAGE rows through the sqlite3 shell; cases add to them or replace them the same way and
 * read the result back through Db. Queries that depend on the present moment get it from
 * SetClockForTests, which TearDown has to clear. The expected numbers lean on the default HOUR
 * grid, so a change to its statuses would move them.
 */
#include <gtest/gtest.h>

#include "core/storage/meterix_db.h"
#include "core/settings/period_usage.h"
#include "core/settings/settings.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::RunProgram;
using Testing::Sqlite3;

// Builds a moment from clock parts. Minutes and seconds default to 0, which gives the exact start
// of an hour, an edge the recent-hours case needs.
TDateTime At(int Y, int M, int D, int H, int N = 0, int S = 0) {
  return ComposeDateTime(EncodeDate(Y, M, D), EncodeTime(H, N, S));
}

// Two adapters, three users (one with a quote, one whose name is an SQL
// fragment), hours of every tariff status.  2024-03-04 is a Monday; its
// grid row at 13:00 is marked 'I'.
class UsageQueries : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    // Open has to come before the inserts, since it creates the tables they fill.
    Db = TMeterixDB::Open(File());
    ASSERT_FALSE(Db->IsFallback());
    // The USAGE rows get their IDs from their order, 1 to 7. PROCESS_USAGE refers to rows 6 and 7,
    // the two on APPLICATIONS, so a row added before them would attach the shares to the wrong
    // traffic.
    Sqlite3(File(),
            "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'Wired', 1), "
            "(2, 'wlan0', 0, 'Wireless', 0), (3, 'APPLICATIONS', 3, 'Applications', 1);"
            "INSERT INTO USER (ID, NAME) VALUES (1, 'O''Brien'), (2, 'x'' OR ''1''=''1'), (3, 'carol');"
            "UPDATE HOUR SET STATUS = 'I' WHERE WEEK_DAY = 1 AND HOUR_DAY = 13;"
            // eth0, O'Brien: off-peak 08:00, on-peak 10:00, ignored 13:00.
            "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES "
            "(1, 1, '2024-03-04', 8, 100, 10), (1, 1, '2024-03-04', 10, 200, 20), (1, 1, '2024-03-04', 13, 400, 40),"
            "(2, 2, '2024-03-04', 10, 1000, 100), (1, 3, '2024-03-05', 9, 5000, 500),"
            "(3, 3, '2024-03-05', 9, 70, 7), (3, 3, '2024-03-05', 10, 30, 3);"
            "INSERT INTO PROCESS (ID, FILE_NAME, FILE_DESC, FILE_BASE) VALUES "
            "(1, '/usr/bin/app', '  ', 'app'), (2, '/opt/app', '  ', 'app'), (3, '/usr/bin/tool', 'Tool', 'tool');"
            "INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES "
            "(6, 1, 40, 4), (6, 2, 20, 2), (7, 3, 30, 3);");
  }
  // Cases install lambdas that hold references to their own locals. Left in place, such a clock
  // would read a dead variable in the next test.
  void TearDown() override { SetClockForTests(nullptr); }
  std::string File() { return DataFolder.File(TMeterixDB::FileBaseName); }
  std::unique_ptr<TMeterixDB> Db;
};

TEST_F(UsageQueries, TotalsFollowStatusAndNameFilters) {
  const TDateTime Mon = EncodeDate(2024, 3, 4), Tue = EncodeDate(2024, 3, 5);
  // Expected sums leave out the 400/40 stored at the ignored 13:00. With hsIgnoreHour the received
  // total is 6400; it splits into 6300 on-peak and 100 off-peak, the single 08:00 row.
  struct Case {
    THourStatus Status;
    std::string User, Adapter;
    uint64_t In, Out;
  } Cases[] = {
      {hsIgnoreHour, "", "", 100 + 200 + 1000 + 5000 + 70 + 30, 10 + 20 + 100 + 500 + 7 + 3},
      {hsOnPeakHour, "", "", 200 + 1000 + 5000 + 70 + 30, 20 + 100 + 500 + 7 + 3},
      {hsOffPeakHour, "", "", 100, 10},
      {hsIgnoreHour, "O'Brien", "", 300, 30},
      {hsIgnoreHour, "O'Brien", "eth0", 300, 30},
      {hsIgnoreHour, "x' OR '1'='1", "", 1000, 100},
      {hsIgnoreHour, "nobody' OR '1'='1", "", 0, 0},
      {hsIgnoreHour, "", "wlan0", 1000, 100},
  };
  for (const auto& C : Cases) {
    // Tue is midnight at the start of Tuesday, yet that day's 09:00 and 10:00 rows count: the
    // period is matched by whole days, with both ends included.
    const TUsageTotals T = Db->GetUsage(Mon, Tue, C.Status, C.User, C.Adapter);
    EXPECT_EQ(T.DataIn, C.In) << C.Status << " " << C.User << " " << C.Adapter;
    EXPECT_EQ(T.DataOut, C.Out) << C.Status << " " << C.User << " " << C.Adapter;
  }
  // FirstDay and LastDay are the days that hold matching rows, here only Monday. PeriodStart and
  // PeriodEnd repeat what was asked for.
  const TUsageTotals One = Db->GetUsage(Mon, Tue, hsIgnoreHour, "O'Brien");
  EXPECT_EQ(One.FirstDay, Mon);
  EXPECT_EQ(One.LastDay, Mon);
  EXPECT_EQ(One.PeriodStart, Mon);
  EXPECT_EQ(One.PeriodEnd, Tue);

  const TDateTime Empty = EncodeDate(2023, 1, 1);
  // With no matching rows the day fields are 0, while the period is still filled in. The end at
  // 18:00 checks that a time within the day is accepted.
  const TUsageTotals None = Db->GetUsage(Empty, Empty + 0.75, hsIgnoreHour);
  EXPECT_EQ(None.FirstDay, 0);
  EXPECT_EQ(None.LastDay, 0);
  EXPECT_EQ(None.Total(), 0u);
  EXPECT_EQ(None.PeriodStart, Empty);
  // Every query above must have given its lock back, including the one that found nothing.
  EXPECT_EQ(Db->LockCount(), 0);
}

TEST_F(UsageQueries, ApplicationsGroupByNameAndDescription) {
  const TProcessUsageList L =
      Db->GetProcessUsage(EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31), hsIgnoreHour);
  // Three PROCESS rows make two groups: IDs 1 and 2 share the base name and the blank description.
  // Their shares of 40 and 20 give the 60 below.
  ASSERT_EQ(L.size(), 2u);
  EXPECT_EQ(L[0].FileBase, "app");
  EXPECT_EQ(L[0].FileDesc, "app");  // blank description: the base name
  EXPECT_EQ(L[0].FileName, "/opt/app");  // the newest row of the group
  EXPECT_EQ(L[0].DataIn, 60u);
  EXPECT_EQ(L[1].FileDesc, "Tool");
  EXPECT_TRUE(Db->GetProcessUsage(EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31), hsIgnoreHour, "O'Brien").empty());
  // Counts stored PROCESS rows, not the merged groups, hence 3 rather than 2.
  EXPECT_EQ(Db->GetProcessCount(), 3);
}

TEST_F(UsageQueries, RecentHoursCountFromTheStartOfEachHour) {
  // One row per hour for two days on one adapter and user.
  Sqlite3(File(), "DELETE FROM USAGE;"
                  "WITH RECURSIVE H(N) AS (SELECT 0 UNION ALL SELECT N + 1 FROM H WHERE N < 47) "
                  "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) "
                  "SELECT 1, 3, date('2024-03-07', '+' || (N / 24) || ' day'), N % 24, 1, 0 FROM H;"
                  "UPDATE HOUR SET STATUS = 'P';");
  // Each row holds one byte, so DataIn is the number of hours counted. A row counts when its hour
  // starts within the window: at 10:30 with 24 hours that is 11:00 to 23:00 yesterday, 13 rows,
  // and 00:00 to 10:00 today, 11 rows. Rows later than Now exist up to 23:00 and must stay out.
  struct Case {
    TDateTime Now;
    int Hours;
    uint64_t Rows;
  } Cases[] = {
      {At(2024, 3, 8, 10, 30), 24, 24},  // 11:00 yesterday .. 10:00 today
      {At(2024, 3, 8, 10, 0), 24, 25},   // exactly on the hour: 10:00 yesterday too
      {At(2024, 3, 8, 0, 30), 1, 1},     // across midnight: 00:00 only
      {At(2024, 3, 8, 0, 0), 1, 2},      // 23:00 yesterday and 00:00
      {At(2024, 3, 8, 10, 30), 0, 0},
  };
  for (const auto& C : Cases) {
    SetClockForTests([&] { return C.Now; });
    EXPECT_EQ(Db->GetRecentUsage(hsIgnoreHour, C.Hours, "", "").DataIn, C.Rows) << FormatSQLDate(C.Now, true);
  }
}

TEST_F(UsageQueries, WholeDatabaseFigures) {
  uint64_t Total, In, Out;
  int Days;
  EXPECT_TRUE(Db->GetTotalUsage(Total, In, Out, Days));
  EXPECT_EQ(In, 100u + 200 + 400 + 1000 + 5000 + 70 + 30);  // every status counts
  EXPECT_EQ(Days, 2);
  int64_t MaxIn, MaxOut;
  EXPECT_FALSE(Db->GetBestSpeed(MaxIn, MaxOut));
  Sqlite3(File(), "INSERT INTO SPEEDTEST VALUES ('2024-01-01 00:00:00', 5, 1, 2, 300, 40, NULL, NULL, NULL), "
                  "('2024-01-02 00:00:00', 5, 1, 2, 100, 90, NULL, NULL, NULL)");
  // The two maxima are taken separately: 300 comes from the first test and 90 from the second.
  EXPECT_TRUE(Db->GetBestSpeed(MaxIn, MaxOut));
  EXPECT_EQ(MaxIn, 300);
  EXPECT_EQ(MaxOut, 90);

  // -1 stands for no recorded uptime, so callers must tell it apart from a real 0 percent.
  EXPECT_EQ(Db->GetUptimePercent(), -1);
  Sqlite3(File(), "INSERT INTO UPTIME VALUES ('2024-01-01', 1, 5, 1800, 360); "
                  "INSERT INTO DOWNTIME VALUES ('2024-01-01', '01:10:00', 600)");
  EXPECT_NEAR(Db->GetUptimePercent(), 83.3333, 1e-3);
  Sqlite3(File(), "INSERT INTO DOWNTIME VALUES ('2024-01-01', '01:30:00', 100000)");
  // Downtime far above the recorded time stops at 0. A negative result could be mistaken for the
  // -1 that means no data.
  EXPECT_EQ(Db->GetUptimePercent(), 0);
}

// Absurd stored counts (an old file, a hand edit) must not break every
// quota check and report: sums past 2^64 stop at the largest count, and
// what is below is still exact.
TEST_F(UsageQueries, SumsThatPassTheLargestCountSaturate) {
  const TDateTime Mon = EncodeDate(2024, 3, 4), Tue = EncodeDate(2024, 3, 5);
  // Of the three raised rows the 13:00 one is ignored. The other two give 2^64 - 2, and the
  // remaining 6100 bytes push the sum past the largest count.
  Sqlite3(File(), "UPDATE USAGE SET DATA_IN = 9223372036854775807 WHERE USER_ID = 1;"
                  "UPDATE PROCESS_USAGE SET DATA_IN = 9223372036854775807;");
  TUsageTotals T;
  ASSERT_NO_THROW(T = Db->GetUsage(Mon, Tue, hsIgnoreHour));
  EXPECT_EQ(T.DataIn, UINT64_MAX) << "three rows of 2^63 - 1";
  EXPECT_EQ(T.DataOut, 10u + 20 + 100 + 500 + 7 + 3);
  // Received at the largest count plus anything sent stays the largest,
  // as do totals added together.
  EXPECT_EQ(T.Total(), UINT64_MAX);
  // Only the side that overflows is capped: received stays at the largest count, while sent
  // doubles exactly from 640 to 1280.
  TUsageTotals Sum;
  Sum.AddTotals(T);
  Sum.AddTotals(T);
  EXPECT_EQ(Sum.DataIn, UINT64_MAX);
  EXPECT_EQ(Sum.DataOut, 2 * T.DataOut);
  // Carol's rows were not raised, so her sum must stay exact although the same table holds the
  // huge values.
  ASSERT_NO_THROW(T = Db->GetUsage(Mon, Tue, hsIgnoreHour, "carol"));
  EXPECT_EQ(T.DataIn, 5000u + 70 + 30);
  uint64_t Total = 0, In = 0, Out = 0;
  int Days = 0;
  ASSERT_NO_THROW(Db->GetTotalUsage(Total, In, Out, Days));
  EXPECT_EQ(Total, UINT64_MAX);
  TProcessUsageList L;
  ASSERT_NO_THROW(L = Db->GetProcessUsage(Mon, Tue, hsIgnoreHour));
  ASSERT_FALSE(L.empty());
  // The app group adds two shares of 2^63 - 1. That is 2^64 - 2, which rounds to 2^64 in double
  // precision, so the largest count is expected.
  EXPECT_EQ(L[0].DataIn, UINT64_MAX);
}

TEST_F(UsageQueries, HourStatusIsCachedPerHour) {
  // The lambda reads this variable by reference, so assigning to Clock is enough to move the time.
  TDateTime Clock = At(2024, 3, 4, 13, 5);  // Monday 13:00: 'I'
  SetClockForTests([&] { return Clock; });
  EXPECT_EQ(Db->GetHourStatus(), hsIgnoreHour);
  Sqlite3(File(), "UPDATE HOUR SET STATUS = 'P' WHERE WEEK_DAY = 1 AND HOUR_DAY = 13");
  Clock = At(2024, 3, 4, 13, 59);
  EXPECT_EQ(Db->GetHourStatus(), hsIgnoreHour) << "read again within the hour";
  // A change to the HOUR grid shows within the current hour only after this call; otherwise it
  // waits for the clock to reach another hour.
  Db->ResetHourStatus();
  EXPECT_EQ(Db->GetHourStatus(), hsOnPeakHour);
  // The clock moves backwards here. The cached status belongs to one particular hour, so an
  // earlier hour must be read anew as well.
  Clock = At(2024, 3, 4, 8, 0);
  EXPECT_EQ(Db->GetHourStatus(), hsOffPeakHour);
  Clock = At(2024, 3, 10, 9, 0);  // a Sunday
  EXPECT_EQ(Db->GetHourStatus(), hsOnPeakHour);
}

TEST_F(UsageQueries, DaylightSavingDaysKeepTheirHours) {
  // 2024-03-31 in Berlin has no 02:00; the rows still name clock hours and
  // the recent-hours window counts by those names.
  Sqlite3(File(), "DELETE FROM USAGE; UPDATE HOUR SET STATUS = 'P';"
                  "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES "
                  "(1, 3, '2024-03-31', 1, 1, 0), (1, 3, '2024-03-31', 3, 2, 0), (1, 3, '2024-03-31', 4, 4, 0)");
  SetClockForTests([] { return At(2024, 3, 31, 4, 30); });
  // The values 1, 2 and 4 make each set of rows give a different sum. Two hours back from 04:30 is
  // 02:30, so 03:00 and 04:00 count, 2 + 4; four hours back is 00:30, which adds the 01:00 row.
  EXPECT_EQ(Db->GetRecentUsage(hsIgnoreHour, 2, "", "").DataIn, 6u);
  EXPECT_EQ(Db->GetRecentUsage(hsIgnoreHour, 4, "", "").DataIn, 7u);
  std::string Caption;
  EXPECT_EQ(GetDayUsage(*Db, Caption, hsIgnoreHour).DataIn, 7u);
}

}  // namespace
}  // namespace Meterix
