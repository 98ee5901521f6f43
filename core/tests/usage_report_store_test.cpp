// The usage report's statements on a builder file, each against the
// sqlite3 shell over the base tables: the Applications list merged by base
// name and stored description (blank ones shown as the base name) under
// every filter, the other computers' totals with names a page or a splice
// would misread, the users' menu, and the reset that deletes exactly one
// user's rows, or nothing at all when it fails half-way.
#include "core/storage/usage_report_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/storage/meterix_db.h"
#include "core/storage/usage_frame_store.h"
#include "core/storage/usage_totals.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/usage_db_builder.h"
#include "tests/support/usage_oracle.h"

namespace Meterix {
namespace {

using Testing::Sqlite3;


// Each case calls Open itself instead of relying on SetUp, because one of them needs the damaged
// variant of the file. Db is null until then.
class UsageReportStore : public Testing::TempDataFolderTest {
 protected:
  // Copies the builder file, edits the copy through the shell and only then opens it. The ASSERT
  // inside returns from Open alone, so the calling test would carry on after a failure here.
  void Open(bool Damaged) {
    Testing::TUsageDbShape S;
    S.LastDay = EncodeDate(2024, 3, 31);
    S.Years = 1;
    S.Adapters = 3;
    S.Users = 3;
    S.Applications = 12;
    S.Peers = 2;
    S.BlankDescriptions = true;
    S.SpaceDescriptions = true;
    S.QuotedNames = true;
    // Part of the shape handed to CachedUsageDb, so the damaged and the plain file are requested
    // from the same cache folder by shape.
    S.DamagedValues = Damaged;
    std::filesystem::copy_file(Testing::CachedUsageDb(::testing::TempDir() + "/usage_report_store_cache", S), File());
    // Shares of app2 with an even USAGE_ID move to process 1000 and the odd ones stay, so its
    // total is right only when both paths are added. ID 1000 has to be above the builder's own
    // IDs, because the path shown is that of the highest ID.
    Sqlite3(File(), "UPDATE HOUR SET STATUS = 'N' WHERE HOUR_DAY < 7 OR WEEK_DAY = 0; UPDATE HOUR SET STATUS = 'I' "
                    "WHERE HOUR_DAY = 12;"
                    // A second stored path of one program: merged into one row named by the newer.
                    "INSERT INTO PROCESS (ID, FILE_NAME, FILE_BASE, FILE_DESC) SELECT 1000, '/opt/' || FILE_BASE, "
                    "FILE_BASE, FILE_DESC FROM PROCESS WHERE FILE_BASE = 'app2';"
                    "UPDATE PROCESS_USAGE SET PROCESS_ID = 1000 WHERE PROCESS_ID = (SELECT ID FROM PROCESS WHERE "
                    "FILE_NAME = '/usr/bin/app2') AND USAGE_ID % 2 = 0;"
                    "UPDATE PEER SET NAME = 'o''hare' WHERE ID = 1; UPDATE PEER SET NAME = '<b>x</b>' WHERE ID = 2;");
    Db = TMeterixDB::Open(File());
    ASSERT_FALSE(Db->IsFallback()) << Db->FallbackReason();
  }
  std::string File() const { return DataFolder.File("Meterix.db3"); }
  std::unique_ptr<TMeterixDB> Db;
};

TEST_F(UsageReportStore, ApplicationsEqualTheBaseTablesUnderEveryFilter) {
  Open(false);
  // Programs' traffic is stored under adapters of kind 3, so the user and APPLICATIONS filters
  // select real rows, while a name of another kind of adapter must give an empty list.
  const TUsageFilter Filters[] = {{hsIgnoreHour, "", ""},          {hsOnPeakHour, "", ""},
                                  {hsOffPeakHour, "", ""},         {hsIgnoreHour, "o'brien", ""},
                                  {hsIgnoreHour, "x' OR '1'='1", ""}, {hsIgnoreHour, "", "APPLICATIONS"},
                                  {hsIgnoreHour, "", "eth0"},      {hsOnPeakHour, "user1", "APPLICATIONS"}};
  // A month, a single day and a whole year. The single day, 2024-03-17, is a Sunday with no
  // on-peak hour left after Open, so the on-peak filters must find nothing there.
  const TDateTime Spans[][2] = {{EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31)},
                                {EncodeDate(2024, 3, 17), EncodeDate(2024, 3, 17)},
                                {EncodeDate(2023, 4, 1), EncodeDate(2024, 3, 31)}};
  for (const TUsageFilter& F : Filters) {
    for (const auto& Span : Spans) {
      SCOPED_TRACE("status " + std::to_string(F.Status) + " [" + F.UserName + "] [" + F.AdapterName + "] " +
                   FormatSQLDate(Span[0]) + " to " + FormatSQLDate(Span[1]));
      // hsIgnoreHour selects all hours except the 'I' ones, unlike the other two statuses, which
      // select exactly their own letter.
      std::string Where = std::string(F.Status == hsOnPeakHour    ? "H.STATUS = 'P'"
                                      : F.Status == hsOffPeakHour ? "H.STATUS = 'N'"
                                                                  : "H.STATUS <> 'I'") +
                          " AND A.KIND = 3 AND U.DAY BETWEEN '" + FormatSQLDate(Span[0]) + "' AND '" +
                          FormatSQLDate(Span[1]) + "'";
      if (!F.UserName.empty()) Where += " AND US.NAME = " + Testing::SqlQuote(F.UserName);
      if (!F.AdapterName.empty()) Where += " AND A.NAME = " + Testing::SqlQuote(F.AdapterName);
      // The inner MAX(ID) looks at all PROCESS rows with the same base name and stored
      // description, whether or not they have traffic in the span. The newest path is therefore
      // shown even when only an older one was used.
      const auto Want = Testing::SqliteRows(
          File(),
          "SELECT P.FILE_BASE, P.FILE_DESC, TOTAL(PU.DATA_IN), TOTAL(PU.DATA_OUT), (SELECT FILE_NAME FROM PROCESS "
          "WHERE ID = (SELECT MAX(ID) FROM PROCESS Q WHERE Q.FILE_BASE = P.FILE_BASE AND Q.FILE_DESC = "
          "P.FILE_DESC)) FROM PROCESS_USAGE PU JOIN PROCESS P ON P.ID = PU.PROCESS_ID JOIN USAGE U ON U.ID = "
          "PU.USAGE_ID JOIN ADAPTER A ON A.ID = U.ADAPTER_ID JOIN USER US ON US.ID = U.USER_ID JOIN HOUR H ON "
          "H.WEEK_DAY = CAST(strftime('%w', U.DAY) AS INTEGER) AND H.HOUR_DAY = U.HOUR WHERE " +
              Where +
              " GROUP BY P.FILE_BASE, P.FILE_DESC HAVING TOTAL(PU.DATA_IN) + TOTAL(PU.DATA_OUT) > 0");
      const TProcessUsageList Got = Db->GetProcessUsage(Span[0], Span[1], F.Status, F.UserName, F.AdapterName);
      ASSERT_EQ(Got.size(), Want.size());
      // The expected query has no ORDER BY, so rows are matched by key rather than by index. The
      // key uses StoredDesc; two programs could show the same FileDesc. The pointers stay valid
      // because Got is const and outlives the map.
      std::map<std::pair<std::string, std::string>, const TProcessUsageItem*> ByKey;
      for (size_t I = 0; I < Got.size(); ++I) {
        ByKey[{Got[I].FileBase, Got[I].StoredDesc}] = &Got[I];
        // The list must run from the largest total down. Equal totals may come in either order, so
        // only a rise is an error.
        if (I > 0) {
          EXPECT_GE(Got[I - 1].DataIn + Got[I - 1].DataOut, Got[I].DataIn + Got[I].DataOut);
        }
      }
      // GROUP BY makes the keys in Want distinct. With equal sizes, finding each of them in Got
      // also rules out any extra row there.
      for (const auto& W : Want) {
        const auto It = ByKey.find({W[0], W[1]});
        // Has to stop the test, since the next line dereferences the iterator.
        ASSERT_NE(It, ByKey.end()) << W[0] << " [" << W[1] << "]";
        const TProcessUsageItem& P = *It->second;
        EXPECT_EQ(P.DataIn, Testing::OracleBytes(W[2]));
        EXPECT_EQ(P.DataOut, Testing::OracleBytes(W[3]));
        EXPECT_EQ(P.FileName, W[4]);
        // True for an empty description and for one made only of blanks; both are shown as the
        // base name, while StoredDesc keeps the difference.
        const bool Blank = W[1].find_first_not_of(' ') == std::string::npos;
        EXPECT_EQ(P.FileDesc, Blank ? W[0] : W[1]);
      }
    }
  }
  // The merged program really is there, under its newer path.
  const TProcessUsageList All = Db->GetProcessUsage(EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31), hsIgnoreHour);
  // Guards the setup itself: if no app2 share had reached the newer path, the comparisons above
  // would pass without ever meeting a merged program.
  bool Merged = false;
  for (const auto& P : All) Merged = Merged || P.FileName == "/opt/app2";
  EXPECT_TRUE(Merged);
}

TEST_F(UsageReportStore, DamagedApplicationCountsGiveTheViewsFigures) {
  Open(true);
  const TProcessUsageList Got = Db->GetProcessUsage(EncodeDate(2023, 4, 1), EncodeDate(2024, 3, 31), hsIgnoreHour);
  // Here the expected list comes from the database's own view. Only the number of programs is
  // compared with it, so a damaged count must neither drop a program nor add one.
  const auto Want = Testing::SqliteRows(File(), "SELECT FILE_BASE, FILE_DESC, TOTAL(DATA_IN), TOTAL(DATA_OUT) FROM "
                                 "PROCESS_USAGE_WITH_STATUS WHERE STATUS <> 'I' GROUP BY FILE_BASE, FILE_DESC "
                                 "HAVING TOTAL(DATA_IN) + TOTAL(DATA_OUT) > 0");
  ASSERT_EQ(Got.size(), Want.size());
  bool Saturated = false;
  for (const auto& P : Got) Saturated = Saturated || P.DataIn == UINT64_MAX;
  EXPECT_TRUE(Saturated) << "a row of 2^63 - 1 and one of 1e30 sum past the largest count";
}

TEST_F(UsageReportStore, PeerTotalsKeepNamesAsStored) {
  Open(false);
  const auto Got = GetPeerTotals(*Db, EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31));
  const auto Want = Testing::SqliteRows(File(), "SELECT P.NAME, TOTAL(DATA_IN), TOTAL(DATA_OUT) FROM PEER_USAGE PU JOIN PEER P ON "
                                 "P.ID = PU.PEER_ID WHERE DAY BETWEEN '2024-03-01' AND '2024-03-31' GROUP BY "
                                 "PEER_ID ORDER BY PEER_ID");
  // Both sizes are fixed before the loop indexes them. The two peers come from the shape, and the
  // lists are matched in PEER_ID order.
  ASSERT_EQ(Got.size(), 2u);
  ASSERT_EQ(Want.size(), 2u);
  for (size_t I = 0; I < 2; ++I) {
    EXPECT_EQ(Got[I].Name, Want[I][0]);
    EXPECT_EQ(Got[I].DataIn, Testing::OracleBytes(Want[I][1]));
    EXPECT_EQ(Got[I].DataOut, Testing::OracleBytes(Want[I][2]));
  }
  // Open renamed the peers to these texts. They must come back character for character, so a
  // caller that writes them into a page has to escape them itself.
  EXPECT_EQ(Got[0].Name, "o'hare");
  EXPECT_EQ(Got[1].Name, "<b>x</b>");
  // A period without traffic gives no entries at all, not two peers with zero totals.
  EXPECT_TRUE(GetPeerTotals(*Db, EncodeDate(2030, 1, 1), EncodeDate(2030, 1, 31)).empty());
}

TEST_F(UsageReportStore, ResetDeletesExactlyTheNamedUsersRows) {
  Open(false);
  // Names come back in sorted order, so these comparisons check the order of the menu as well as
  // its content.
  EXPECT_EQ(GetUserNames(*Db), (std::vector<std::string>{"o'brien", "user1", "x' OR '1'='1"}));
  // Five figures in one row: 0 is o'brien's USAGE rows, 1 all USAGE rows, 2 all PROCESS_USAGE
  // rows, 3 all PEER_USAGE rows and 4 the PROCESS_USAGE rows below o'brien's usage.
  const std::string Count =
      "SELECT (SELECT COUNT(*) FROM USAGE U JOIN USER US ON US.ID = U.USER_ID WHERE US.NAME = 'o''brien'),"
      "(SELECT COUNT(*) FROM USAGE), (SELECT COUNT(*) FROM PROCESS_USAGE), (SELECT COUNT(*) FROM PEER_USAGE),"
      "(SELECT COUNT(*) FROM PROCESS_USAGE PU JOIN USAGE U ON U.ID = PU.USAGE_ID JOIN USER US ON US.ID = "
      "U.USER_ID WHERE US.NAME = 'o''brien')";
  const auto Before = Testing::SqliteRows(File(), Count)[0];
  // With no rows of his own to begin with, the differences checked below would be zero and a reset
  // that did nothing would pass.
  ASSERT_NE(Before[0], "0");
  ASSERT_NE(Before[4], "0");
  // The result is the number of users removed, not of rows: 1 here, 0 for an unknown name and 2
  // for the final reset.
  EXPECT_EQ(DeleteUsersUsage(*Db, "o'brien"), 1);
  const auto After = Testing::SqliteRows(File(), Count)[0];
  EXPECT_EQ(After[0], "0");
  EXPECT_EQ(std::stoll(After[1]), std::stoll(Before[1]) - std::stoll(Before[0]));
  // The shares below the deleted usage must go with it, and no others: the total falls by exactly
  // figure 4.
  EXPECT_EQ(std::stoll(After[2]), std::stoll(Before[2]) - std::stoll(Before[4]));
  EXPECT_EQ(After[3], Before[3]) << "other computers' copies stay";
  EXPECT_EQ(GetUserNames(*Db), (std::vector<std::string>{"user1", "x' OR '1'='1"}));
  // A name that would match everyone when spliced matches only itself.
  EXPECT_EQ(DeleteUsersUsage(*Db, "nobody' OR '1'='1"), 0);
  // Compares all five figures at once with those after the first reset, so a deletion in any of
  // these tables would show.
  EXPECT_EQ(Testing::SqliteRows(File(), Count)[0], After);
  // An empty name means every user, here the two that are left. Callers must not pass one by
  // accident.
  EXPECT_EQ(DeleteUsersUsage(*Db, ""), 2);
  EXPECT_EQ(Testing::SqliteRows(File(), "SELECT COUNT(*) FROM USAGE")[0][0], "0");
  EXPECT_EQ(Testing::SqliteRows(File(), "SELECT COUNT(*) FROM PEER_USAGE")[0][0], After[3]);
}

TEST_F(UsageReportStore, AResetFailingHalfWayDeletesNothing) {
  Open(false);
  // The cascade fails on a share of the last user's rows, after the first
  // users' rows were deleted within the statement.
  Sqlite3(File(), "CREATE TRIGGER STOP_RESET BEFORE DELETE ON PROCESS_USAGE WHEN OLD.USAGE_ID = (SELECT MAX(USAGE_ID) "
                  "FROM PROCESS_USAGE) BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Covers the users, their usage and the shares below it, the three levels a reset removes, so a
  // partial deletion on any of them changes the row.
  const std::string Count = "SELECT (SELECT COUNT(*) FROM USER), (SELECT COUNT(*) FROM USAGE), (SELECT COUNT(*) FROM "
                            "PROCESS_USAGE)";
  const auto Before = Testing::SqliteRows(File(), Count)[0];
  // The error must reach the caller as ESQLiteException, so a failed reset cannot be taken for one
  // that found no users.
  EXPECT_THROW(DeleteUsersUsage(*Db, ""), ESQLiteException);
  EXPECT_EQ(Testing::SqliteRows(File(), Count)[0], Before);
  // Equal counts alone are not enough: a transaction or lock still held after the throw would get
  // in the way of later work on this connection.
  EXPECT_FALSE(Db->InTransaction());
  EXPECT_EQ(Db->LockCount(), 0);
}

}  // namespace
}  // namespace Meterix
