// The report's day sums on builder files.  Every period of every date tab
// (days, Monday weeks, months, years, the whole file) under every filter is
// checked against the sqlite3 shell over the base tables, with the hour
// grid joined by hand, and against the database's own per-period query;
// damaged counts give what that query gives.  Then each kind of change the
// running program or an outside writer makes must show at the next refresh,
// reading again only what it has to.
#include "core/storage/usage_days.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/storage/meterix_db.h"
#include "core/storage/usage_frame_store.h"
#include "core/storage/usage_report_store.h"
#include "core/storage/usage_store.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/usage_db_builder.h"
#include "tests/support/usage_oracle.h"

namespace Meterix {
namespace {

using Testing::Sqlite3;


struct TGrouping {
  const char* Name;
  const char* Lo;  // the period's first and last day, from U.DAY
  const char* Hi;
};

const TGrouping Groupings[] = {
    {"day", "U.DAY", "U.DAY"},
    {"week from Monday", "date(U.DAY, '-' || ((CAST(strftime('%w', U.DAY) AS INTEGER) + 6) % 7) || ' days')",
     "date(U.DAY, '-' || ((CAST(strftime('%w', U.DAY) AS INTEGER) + 6) % 7) || ' days', '+6 days')"},
    {"month", "date(U.DAY, 'start of month')", "date(U.DAY, 'start of month', '+1 month', '-1 day')"},
    {"year", "date(U.DAY, 'start of year')", "date(U.DAY, 'start of year', '+1 year', '-1 day')"},
    {"everything", "'1899-12-30'", "'2099-12-31'"},
};

std::vector<TUsageFilter> Filters() {
  std::vector<TUsageFilter> F;
  for (THourStatus S : {hsOnPeakHour, hsOffPeakHour, hsIgnoreHour}) F.push_back({S, "", ""});
  for (const char* User : {"o'brien", "x' OR '1'='1", "nobody"}) F.push_back({hsIgnoreHour, User, ""});
  for (const char* Adapter : {"eth0", "o'brien", "x' OR '1'='1", "APPLICATIONS"}) F.push_back({hsIgnoreHour, "", Adapter});
  F.push_back({hsOnPeakHour, "o'brien", "eth0"});
  return F;
}

std::string Describe(const TUsageFilter& F) {
  return "status " + std::to_string(int(F.Status)) + " user [" + F.UserName + "] adapter [" + F.AdapterName + "]";
}

void ExpectSame(const TUsageTotals& A, const TUsageTotals& B) {
  EXPECT_EQ(A.DataIn, B.DataIn);
  EXPECT_EQ(A.DataOut, B.DataOut);
  EXPECT_EQ(A.FirstDay, B.FirstDay);
  EXPECT_EQ(A.LastDay, B.LastDay);
}

class UsageDays : public Testing::TempDataFolderTest {
 public:
  static Testing::TUsageDbShape Shape(bool Damaged) {
    Testing::TUsageDbShape S;
    S.LastDay = EncodeDate(2024, 3, 31);
    S.Years = 2;
    S.Adapters = 3;
    S.Users = 3;
    S.Applications = 8;
    S.QuotedNames = true;
    S.DamagedValues = Damaged;
    return S;
  }
  void Open(bool Damaged) {
    std::filesystem::copy_file(Testing::CachedUsageDb(::testing::TempDir() + "/usage_days_cache", Shape(Damaged)),
                               File());
    // Peak, off-peak and ignored hours across the week.
    Sqlite3(File(), "UPDATE HOUR SET STATUS = 'N' WHERE HOUR_DAY < 7 OR WEEK_DAY = 0; UPDATE HOUR SET STATUS = 'I' "
                    "WHERE HOUR_DAY = 12");
    Db = TMeterixDB::Open(File());
    ASSERT_FALSE(Db->IsFallback()) << Db->FallbackReason();
    Days = std::make_unique<TUsageDays>(*Db);
  }
  void TearDown() override { SetClockForTests(nullptr); }
  std::string File() const { return DataFolder.File("Meterix.db3"); }

  // Days' totals of several spans against the database's own query.
  void ExpectAsTheQuery(const TUsageFilter& F) {
    Days->Refresh(F.UserName, F.AdapterName);
    const TDateTime Spans[][2] = {{0, EncodeDate(2024, 3, 31)},
                                  {EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31)},
                                  {EncodeDate(2024, 3, 25), EncodeDate(2024, 3, 31)},
                                  {EncodeDate(2024, 3, 28), EncodeDate(2024, 3, 28)},
                                  {EncodeDate(2023, 1, 1), EncodeDate(2023, 12, 31)}};
    for (const auto& S : Spans) {
      SCOPED_TRACE(FormatSQLDate(S[0]) + " to " + FormatSQLDate(S[1]));
      ExpectSame(Days->Totals(S[0], S[1], F.Status), Db->GetUsage(S[0], S[1], F.Status, F.UserName, F.AdapterName));
    }
  }

  std::unique_ptr<TMeterixDB> Db;
  std::unique_ptr<TUsageDays> Days;
};

TEST_F(UsageDays, EveryPeriodEqualsTheBaseTablesAndTheQuery) {
  Open(false);
  for (const TUsageFilter& F : Filters()) {
    Days->Refresh(F.UserName, F.AdapterName);
    for (const TGrouping& G : Groupings) {
      SCOPED_TRACE(Describe(F) + " by " + G.Name);
      const auto Want = Testing::SqliteRows(File(), std::string("SELECT ") + G.Lo + ", " + G.Hi +
                                         ", TOTAL(U.DATA_IN), TOTAL(U.DATA_OUT), MIN(U.DAY), MAX(U.DAY) " +
                                         Testing::OracleUsageRows(F) + " GROUP BY 1 ORDER BY 1");
      if (F.UserName == "nobody" || F.AdapterName == "x' OR '1'='1") {
        EXPECT_TRUE(Want.empty() || Want[0][4].empty());
      }
      size_t Checked = 0;
      for (const auto& W : Want) {
        if (W[4].empty()) continue;  // the one row of an empty whole-file sum
        const TDateTime Lo = ParseSQLDateTime(W[0]), Hi = ParseSQLDateTime(W[1]);
        const TUsageTotals T = Days->Totals(Lo, Hi, F.Status);
        ASSERT_EQ(T.DataIn, Testing::OracleBytes(W[2])) << W[0];
        ASSERT_EQ(T.DataOut, Testing::OracleBytes(W[3])) << W[0];
        ASSERT_EQ(FormatSQLDate(T.FirstDay), W[4]) << W[0];
        ASSERT_EQ(FormatSQLDate(T.LastDay), W[5]) << W[0];
        // The per-period query of the loops gives the same.
        if (++Checked % 37 == 1) ExpectSame(T, Db->GetUsage(Lo, Hi, F.Status, F.UserName, F.AdapterName));
      }
      if (F.UserName != "nobody" && F.AdapterName != "x' OR '1'='1") {
        EXPECT_GT(Checked, 0u);
      }
    }
    // Days without rows, and a reversed span, hold nothing.
    const TUsageTotals None = Days->Totals(EncodeDate(2030, 1, 1), EncodeDate(2030, 12, 31), F.Status);
    EXPECT_EQ(None.Total(), 0u);
    EXPECT_EQ(None.FirstDay, 0);
    EXPECT_EQ(Days->Totals(EncodeDate(2024, 3, 5), EncodeDate(2024, 3, 4), F.Status).Total(), 0u);
  }
}

TEST_F(UsageDays, DaysWithDataAreTheDaysHoldingCountedRows) {
  Open(false);
  Sqlite3(File(), "DELETE FROM USAGE WHERE DAY BETWEEN '2024-03-10' AND '2024-03-12';"
                  "DELETE FROM USAGE WHERE DAY = '2024-03-15' AND HOUR >= 7;");  // a Friday: off-peak hours left
  for (THourStatus S : {hsOnPeakHour, hsOffPeakHour, hsIgnoreHour}) {
    SCOPED_TRACE(int(S));
    Days->Refresh("", "");
    const auto Want = Testing::SqliteRows(File(), "SELECT DISTINCT U.DAY " + Testing::OracleUsageRows({S, "", ""}) +
                                       " AND U.DAY BETWEEN '2024-03-01' AND '2024-03-20' ORDER BY 1");
    const auto Got = Days->DaysWithData(EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 20), S);
    ASSERT_EQ(Got.size(), Want.size());
    for (size_t I = 0; I < Got.size(); ++I) EXPECT_EQ(FormatSQLDate(Got[I]), Want[I][0]);
  }
}

TEST_F(UsageDays, DamagedCountsGiveWhatTheQueryGives) {
  Open(true);
  for (const TUsageFilter& F : Filters()) {
    SCOPED_TRACE(Describe(F));
    ExpectAsTheQuery(F);
  }
}

// Rows a careless reading would count differently from the report's join,
// written from the sqlite3 shell with checks and foreign keys off (as an
// outside tool may leave a file), and then grid cells only the join can
// match: after each step the sums stay what the join gives.
TEST_F(UsageDays, OddRowsCountAsTheJoinCountsThem) {
  Open(false);
  // A user and an adapter of the file; 2024-03-07 is a Thursday (week day
  // 4).  Each row's DATA_IN names it in a failure.
  const std::string Ids = "(SELECT MIN(ID) FROM ADAPTER), (SELECT MIN(ID) FROM USER), ";
  const std::string OddRows[] = {
      "(" + Ids + "'2024-03-07', 3.5, 1000000007, 7)",                            // an hour not a whole number
      "(" + Ids + "'2024-03-07', 30, 1000000011, 11)",                            // an hour beyond the day
      "(999, (SELECT MIN(ID) FROM USER), '2024-03-07', 4, 1000000013, 13)",       // an adapter that is gone
      "((SELECT MIN(ID) FROM ADAPTER), 'x', '2024-03-07', 4, 1000000017, 17)",    // a user id stored as a text
      "(" + Ids + "'2024-03-07 10:00:00', 10, 1000000019, 19)",                   // a day with a time of day
      "(" + Ids + "'someday', 10, 1000000021, 21)",                               // a day that is no date
      "(" + Ids + "2460377.5, 10, 1000000023, 23)",                               // a day stored as a number
      "(" + Ids + "'2024-02-30', 10, 1000000027, 27)",                            // the thirtieth of February
  };
  std::string Insert;
  for (const std::string& Values : OddRows)
    Insert += "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES " + Values + ";";
  const std::string Steps[][2] = {
      {"the odd rows", Insert},
      {"a grid cell at hour 3.5 on Thursdays", "UPDATE HOUR SET HOUR_DAY = 3.5 WHERE WEEK_DAY = 4 AND HOUR_DAY = 3"},
      {"a grid cell at hour 30 on Thursdays", "UPDATE HOUR SET HOUR_DAY = 30 WHERE WEEK_DAY = 4 AND HOUR_DAY = 4"},
  };
  for (const auto& [Name, SQL] : Steps) {
    SCOPED_TRACE(Name);
    Sqlite3(File(), "PRAGMA ignore_check_constraints = ON; PRAGMA foreign_keys = OFF; " + SQL);
    for (const TUsageFilter& F : {TUsageFilter{hsIgnoreHour, "", ""}, TUsageFilter{hsOffPeakHour, "", ""},
                                  TUsageFilter{hsIgnoreHour, "o'brien", ""}, TUsageFilter{hsOnPeakHour, "", "eth0"}}) {
      SCOPED_TRACE(Describe(F));
      ExpectAsTheQuery(F);
    }
  }
  // The odd hours count once the grid has cells for them: the join finds
  // both rows, and the sums hold them.
  const TUsageFilter All{hsIgnoreHour, "", ""};
  const auto Odd = Testing::SqliteRows(File(), "SELECT TOTAL(U.DATA_OUT) " + Testing::OracleUsageRows(All) +
                                                   " AND U.DATA_IN IN (1000000007, 1000000011)");
  ASSERT_EQ(Odd.size(), 1u);
  EXPECT_EQ(Testing::OracleBytes(Odd[0][0]), 18u);
  const auto Day = Testing::SqliteRows(File(), "SELECT TOTAL(U.DATA_OUT) " + Testing::OracleUsageRows(All) +
                                                   " AND U.DAY = '2024-03-07'");
  ASSERT_EQ(Day.size(), 1u);
  Days->Refresh("", "");
  EXPECT_EQ(Days->Totals(EncodeDate(2024, 3, 7), EncodeDate(2024, 3, 7), hsIgnoreHour).DataOut,
            Testing::OracleBytes(Day[0][0]));
}

// A change, how the next refresh must read, and the day it must read from.
struct TChangeCase {
  const char* Name;
  std::function<void(UsageDays&)> Change;
  TUsageDays::TReadKind Read;
  const char* From;
};

TEST_F(UsageDays, EachChangeShowsAtTheNextRefresh) {
  Open(false);
  SetClockForTests([] { return ComposeDateTime(EncodeDate(2024, 3, 31), EncodeTime(15, 30, 0)); });
  const auto MinuteSave = [](UsageDays& T, TDateTime Day, int Hour) {
    TMinuteSave Save;
    Save.LastSeen = Now();
    Save.User = "o'brien";
    Save.Adapters = {{"eth0", "Adapter 1", 0, true}};
    Save.Hours = {{Day, Hour}};
    Save.Usage = {{"eth0", {Day, Hour}, 123456789, 987654}};
    WriteMinuteSave(*T.Db, Save);
  };
  const std::string Backup = DataFolder.File("backup.db3");
  const TChangeCase Cases[] = {
      {"a minute save", [&](UsageDays& T) { MinuteSave(T, EncodeDate(2024, 3, 31), 15); }, TUsageDays::rkFromDay,
       "2024-03-31"},
      {"a held hour three days old", [&](UsageDays& T) { MinuteSave(T, EncodeDate(2024, 3, 28), 22); },
       TUsageDays::rkFromDay, "2024-03-28"},
      {"nothing", [](UsageDays&) {}, TUsageDays::rkNothing, ""},
      {"an exclusion", [](UsageDays& T) { SetProcessExcluded(*T.Db, "/usr/bin/app3", true); },
       TUsageDays::rkFromDay, nullptr},
      {"a reset of one user",
       [](UsageDays& T) {
         T.Days->Suspend();
         DeleteUsersUsage(*T.Db, "o'brien");
       },
       TUsageDays::rkEverything, ""},
      {"a deleted adapter",
       [](UsageDays& T) {
         TSQLiteDBEx::TGuard Guard(*T.Db);
         T.Db->Exec("DELETE FROM ADAPTER WHERE NAME = 'eth0'");
       },
       TUsageDays::rkEverything, ""},
      {"a new hour grid",
       [](UsageDays& T) {
         TSQLiteDBEx::TGuard Guard(*T.Db);
         T.Db->Exec("UPDATE HOUR SET STATUS = 'P' WHERE HOUR_DAY = 12");
       },
       TUsageDays::rkEverything, ""},
      {"a write from the sqlite3 shell",
       [&](UsageDays& T) { Sqlite3(T.File(), "UPDATE USAGE SET DATA_IN = DATA_IN + 5000 WHERE DAY = '2023-06-01'"); },
       TUsageDays::rkEverything, ""},
      {"a restore",
       [&](UsageDays& T) {
         Sqlite3(Backup, "UPDATE USAGE SET DATA_OUT = DATA_OUT * 3 WHERE DAY < '2023-09-01'");
         T.Db->RestoreFrom(Backup);
       },
       TUsageDays::rkEverything, ""},
  };
  // The backup before any change, with rows the live file will not have.
  {
    TSQLiteDBEx::TGuard Guard(*Db);
    Db->BackupTo(Backup, false);
  }
  for (const TUsageFilter& F : {TUsageFilter{hsIgnoreHour, "", ""}, TUsageFilter{hsOnPeakHour, "", "eth0"}}) {
    Days->Refresh(F.UserName, F.AdapterName);
    for (const TChangeCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + ", " + Describe(F));
      const TUsageTotals Before = Days->Totals(0, EncodeDate(2024, 3, 31), F.Status);
      C.Change(*this);
      Days->Refresh(F.UserName, F.AdapterName);
      EXPECT_EQ(Days->LastRead(), C.Read);
      if (C.From) {
        EXPECT_EQ(Days->LastReadFrom(), C.From);
      }
      ExpectAsTheQuery(F);
      // Over all adapters and hours, each change really changed a figure.
      const TUsageTotals After = Days->Totals(0, EncodeDate(2024, 3, 31), F.Status);
      if (F.AdapterName.empty() && C.Read != TUsageDays::rkNothing) {
        EXPECT_TRUE(After.DataIn != Before.DataIn || After.DataOut != Before.DataOut);
      }
    }
    // The next filter starts from the restored file again.
    TSQLiteDBEx::TGuard Guard(*Db);
    Db->RestoreFrom(Backup);
  }
}

TEST_F(UsageDays, ANewConnectionIsReadWhole) {
  Open(false);
  Days->Refresh("", "");
  // The connection is replaced, as when a busy file is taken up; the
  // triggers of the old one are gone with it.
  const std::string Other = DataFolder.File("other.db3");
  std::filesystem::copy_file(File(), Other);
  Sqlite3(Other, "UPDATE USAGE SET DATA_IN = 1 WHERE DAY = '2024-03-30'");
  {
    TSQLiteDBEx::TGuard Guard(*Db);
    Db->SwitchTo(Other, [] {});
  }
  Days->Refresh("", "");
  EXPECT_EQ(Days->LastRead(), TUsageDays::rkEverything);
  ExpectAsTheQuery({hsIgnoreHour, "", ""});
  // And its writes are noted again.
  {
    TSQLiteDBEx::TGuard Guard(*Db);
    Db->Exec("UPDATE USAGE SET DATA_OUT = 2 WHERE DAY = '2024-03-29'");
  }
  Days->Refresh("", "");
  EXPECT_EQ(Days->LastRead(), TUsageDays::rkFromDay);
  EXPECT_EQ(Days->LastReadFrom(), "2024-03-29");
  ExpectAsTheQuery({hsIgnoreHour, "", ""});
}

}  // namespace
}  // namespace Meterix
