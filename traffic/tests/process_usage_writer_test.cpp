// The per-application step of the minute save, through the adapter list's
// real save against a real database file.
#include "traffic/process_usage_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <tuple>
#include <vector>

#include "core/storage/meterix_db.h"
#include "core/system/tick_count.h"
#include "traffic/adapter_list.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

// Drives the adapter list's complete save with the writer plugged in. The wall clock stands at
// 9:30 and the tick count moves only by hand, so the hour of each row and the age of each
// connection are known in advance.
class ProcessUsage : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
    ASSERT_FALSE(Db->IsFallback());
    SetClockForTests([] { return ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 30, 0)); });
    SetTickCountForTests([this] { return Tick; });
    // The tracker is shared by the whole process, so programs left by an earlier test would show
    // up in this test's rows and sums.
    ProcessTracker().Clear();
    List.Load(*Db);
    ASSERT_EQ(List[0].Kind, akApplications);
    // The applications are written only while their adapter is active.
    List[0].SetActive(true);
  }
  void TearDown() override {
    List[0].SetActive(false);
    ProcessTracker().Clear();
    SetClockForTests(nullptr);
    SetTickCountForTests(nullptr);
  }
  // Cumulative counters of one connection as the collector reads them.
  void Reading(uint32_t PID, uint64_t Id, uint64_t In, uint64_t Out, const std::string& Path = "") {
    // Calling this again for a known process and connection adds nothing and does not look up the
    // path again. A connection's first reading only sets its baseline, which is why the tests
    // begin with a reading of zeros.
    ProcessTracker().AddConnection(PID, Id, {}, nullptr, [&](uint32_t, std::string& P, std::string& D) {
      P = Path.empty() ? "/usr/bin/app" + std::to_string(PID) : Path;
      D = "App " + std::to_string(PID);
      return true;
    });
    // The guard is taken only after AddConnection has returned, since that call takes the
    // tracker's lock itself.
    TProcessTrack::TGuard G(ProcessTracker());
    G.Processes().at(PID)->Connections.at(Id)->UpdateCounters(In, Out);
  }
  // Returns the bytes not yet saved. UINT64_MAX means that the process is no longer tracked, which
  // keeps it apart from a tracked process with nothing left to save.
  uint64_t TrackedIn(uint32_t PID) {
    TProcessTrack::TGuard G(ProcessTracker());
    auto P = G.Processes().find(PID);
    if (P == G.Processes().end()) return UINT64_MAX;
    uint64_t In, Out;
    P->second->GetTotals(In, Out);
    return In;
  }
  // Gives each row as its columns joined by '|' and ended by a newline, so no rows give an empty
  // string. The database lock is held until the query is closed.
  std::string Query(const std::string& SQL) {
    TSQLiteDBEx::TGuard G(*Db);
    std::string Out;
    Db->Prepare(SQL);
    while (Db->Step()) {
      for (size_t C = 0; C < Db->ColumnNames().size(); ++C) {
        if (C > 0) Out += '|';
        Out += Db->ColumnText(int(C));
      }
      Out += "\n";
    }
    Db->CloseQuery();
    return Out;
  }
  const char* AppRows = "SELECT P.FILE_NAME, P.FILE_BASE, P.FILE_DESC, PU.DATA_IN, PU.DATA_OUT FROM PROCESS_USAGE PU "
                        "JOIN PROCESS P ON P.ID = PU.PROCESS_ID ORDER BY P.FILE_NAME";
  // Reads the adapter's own hourly row, which holds the sum over the programs, as opposed to the
  // rows per program above.
  const char* AppsAdapterRow = "SELECT U.DATA_IN, U.DATA_OUT FROM USAGE U JOIN ADAPTER A ON A.ID = U.ADAPTER_ID "
                               "WHERE A.KIND = 3";

  std::unique_ptr<TMeterixDB> Db;
  // The list owns the writer, and the writer reads the same process-wide tracker that Reading
  // feeds.
  TAdapterList List{std::make_unique<TProcessUsageWriter>(ProcessTracker())};
  uint64_t Tick = 5000000;
};

TEST_F(ProcessUsage, OneTransactionWritesTheApplicationsAndTheirSum) {
  Reading(1, 1, 0, 0);
  Reading(1, 1, 1000, 100);
  Reading(1, 2, 0, 0);
  Reading(1, 2, 50, 5);
  Reading(2, 1, 0, 0);
  Reading(2, 1, 7000, 700);
  Reading(3, 1, 0, 0);  // connected, no traffic yet: still gets its row
  {
    TSQLiteDBEx::TGuard G(*Db);
    // The user's exclusion is kept in the program's PROCESS row, so it is put there before the
    // save. The program's own 7000 and 700 are still written; only the adapter's sum leaves them
    // out.
    Db->Exec("INSERT INTO PROCESS (FILE_NAME, FILE_BASE, FILE_DESC, EXCLUDED) VALUES ('/usr/bin/app2', 'app2', "
             "'App 2', 1)");
  }
  List.Save(*Db);
  EXPECT_EQ(Query(AppRows),
            "/usr/bin/app1|app1|App 1|1050|105\n"
            "/usr/bin/app2|app2|App 2|7000|700\n"
            "/usr/bin/app3|app3|App 3|0|0\n");
  EXPECT_EQ(Query(AppsAdapterRow), "1050|105\n") << "the excluded application is not in the sum";
  EXPECT_EQ(TrackedIn(1), 0u);

  // The next minute adds to the same hour's rows.
  Reading(1, 1, 1600, 100);
  List.Save(*Db);
  // The save took the totals off but kept the last reading as the baseline: 1600 - 1000 = 600, and
  // 1050 + 600 = 1650. The sent counter stayed at 100, so 105 is unchanged.
  EXPECT_EQ(Query(AppsAdapterRow), "1650|105\n");
}

TEST_F(ProcessUsage, AFailedSaveLeavesTheTotalsForTheNextOne) {
  Reading(1, 1, 0, 0);
  Reading(1, 1, 400, 40);
  {
    TSQLiteDBEx::TGuard G(*Db);
    // Without its table the per-application step fails and the save throws. Renaming keeps the
    // content, so the table can be put back for the second attempt.
    Db->Exec("ALTER TABLE PROCESS_USAGE RENAME TO PU_AWAY");
  }
  EXPECT_ANY_THROW(List.Save(*Db));
  // Bytes may leave the tracker only once they are committed. Taking them off while writing would
  // lose these 400 with the rollback.
  EXPECT_EQ(TrackedIn(1), 400u);
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec("ALTER TABLE PU_AWAY RENAME TO PROCESS_USAGE");
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM PROCESS"), "0\n") << "rolled back";
  List.Save(*Db);
  EXPECT_EQ(Query(AppsAdapterRow), "400|40\n");
  EXPECT_EQ(TrackedIn(1), 0u);
}

TEST_F(ProcessUsage, AFailedCommitLeavesTheTotalsForTheNextOne) {
  Reading(1, 1, 0, 0);
  Reading(1, 1, 900, 90);
  // Another connection holds a read transaction: our commit cannot get the
  // exclusive lock and fails after the shortened busy time-out.
  sqlite3* Reader = nullptr;
  ASSERT_EQ(sqlite3_open(DataFolder.File("Meterix.db3").c_str(), &Reader), SQLITE_OK);
  // In SQLite a plain BEGIN takes no lock yet. The SELECT takes the shared lock, and the open
  // transaction keeps it until the COMMIT below.
  ASSERT_EQ(sqlite3_exec(Reader, "BEGIN; SELECT COUNT(*) FROM CONFIG;", nullptr, nullptr, nullptr), SQLITE_OK);
  Db->SetBusyTimeout(50);
  // Unlike a missing table, this lets the writing itself go through and fails only at the end, so
  // success of the writer's step must not be taken as success of the save.
  EXPECT_THROW(List.Save(*Db), ESQLiteException);
  sqlite3_exec(Reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(Reader);
  Db->SetBusyTimeout(10000);
  EXPECT_EQ(TrackedIn(1), 900u) << "the minute was dropped with the failed commit";
  List.Save(*Db);
  EXPECT_EQ(Query(AppRows), "/usr/bin/app1|app1|App 1|900|90\n") << "written once, not twice";
}

TEST_F(ProcessUsage, IdleConnectionsAndEmptyProcessesGoAfterTheSave) {
  Reading(1, 1, 0, 0);
  Reading(1, 1, 10, 1);
  Reading(2, 1, 0, 0);
  Tick += 30000;
  // This reading renews the activity time of process 2, so its age at the save is 30000 ms while
  // process 1 reaches the 60000 ms limit.
  Reading(2, 1, 20, 2);
  Tick += 30000;  // process 1: a minute without an update; process 2: half
  List.Save(*Db);
  EXPECT_EQ(TrackedIn(1), UINT64_MAX) << "written, then dropped";
  EXPECT_EQ(TrackedIn(2), 0u);
  // Dropping follows the writing, so the process that goes is still in the sum: 10 + 20 = 30
  // received and 1 + 2 = 3 sent.
  EXPECT_EQ(Query(AppsAdapterRow), "30|3\n");
}

TEST_F(ProcessUsage, NothingIsWrittenWhileTheApplicationsAdapterIsInactive) {
  Reading(1, 1, 0, 0);
  Reading(1, 1, 10, 1);
  List[0].SetActive(false);
  List.Save(*Db);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM PROCESS_USAGE"), "0\n");
  // A save that skips the applications must not clean up the tracker either; the 10 bytes stay
  // there.
  EXPECT_EQ(TrackedIn(1), 10u);
  List[0].SetActive(true);
}

// The applications' counts of hours that no save could write go into the
// rows of those hours, each hour's "Applications" row their sum.
TEST_F(ProcessUsage, CountsOfHoursNoSaveCouldWriteGoIntoTheirOwnHours) {
  TDateTime Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 30, 0));
  SetClockForTests([&] { return Clock; });
  auto Hide = [&](bool Away) {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec(Away ? "ALTER TABLE PROCESS_USAGE RENAME TO PU_AWAY" : "ALTER TABLE PU_AWAY RENAME TO PROCESS_USAGE");
  };
  Reading(1, 1, 0, 0);
  Reading(1, 1, 400, 40);
  Reading(2, 1, 0, 0);
  Reading(2, 1, 5, 5);
  Hide(true);
  // Hour 9 cannot be written, so 400 and 40 for the first program and 5 and 5 for the second
  // remain pending.
  EXPECT_ANY_THROW(List.Save(*Db));
  Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(10, 15, 0));
  EXPECT_ANY_THROW(List.Save(*Db));  // the first step of hour 10 sets hour 9 apart
  // The counters are cumulative: 1000 - 400 = 600 received and 100 - 40 = 60 sent belong to hour
  // 10.
  Reading(1, 1, 1000, 100);
  EXPECT_EQ(TrackedIn(1), 600u) << "the tracker holds only this hour's counts";
  Hide(false);
  List.Save(*Db);
  // The second program had no traffic in hour 10 but is still connected, so it gets a row of zeros
  // there.
  EXPECT_EQ(Query("SELECT U.HOUR, P.FILE_BASE, PU.DATA_IN, PU.DATA_OUT FROM PROCESS_USAGE PU JOIN PROCESS P ON "
                  "P.ID = PU.PROCESS_ID JOIN USAGE U ON U.ID = PU.USAGE_ID ORDER BY U.HOUR, P.FILE_BASE"),
            "9|app1|400|40\n9|app2|5|5\n10|app1|600|60\n10|app2|0|0\n");
  // Hour 9 sums to 400 + 5 = 405 and 40 + 5 = 45; hour 10 is the first program's 600 and 60 alone.
  EXPECT_EQ(Query(std::string(AppsAdapterRow) + " ORDER BY U.HOUR"), "405|45\n600|60\n");
  List.Save(*Db);
  // 400 + 5 + 600 = 1005. A count still pending after the successful save would be added a second
  // time here.
  EXPECT_EQ(Query("SELECT SUM(DATA_IN) FROM PROCESS_USAGE"), "1005\n") << "each hour written once";
}

// The applications adapter's own counts, which the views' totals follow,
// are committed under the hours they were counted in, as every adapter's:
// an hour left over from before midnight stays in its own day.
TEST_F(ProcessUsage, TheApplicationsAdapterCommitsItsCountsUnderTheirOwnHours) {
  // Plants a leftover directly: day, hour, bytes received, bytes sent. The 600 and 6 set next
  // belong to the current hour, which is 9 on the fixture's clock.
  List[0].EarlierHours.push_back({EncodeDate(2024, 3, 8), 23, 400, 4});
  List[0].SetUnsaved(600, 6);
  List.Save(*Db);
  using TBooked = std::tuple<TDateTime, int, uint64_t, uint64_t>;
  std::vector<TBooked> Got;
  // The list returns the commits of its adapters together, so they are filtered by name. The older
  // hour is expected first.
  for (const auto& C : List.TakeCommitted())
    if (C.Name == List[0].Name) Got.emplace_back(C.Day, C.Hour, C.In, C.Out);
  EXPECT_EQ(Got, (std::vector<TBooked>{{EncodeDate(2024, 3, 8), 23, 400, 4}, {EncodeDate(2024, 3, 9), 9, 600, 6}}));
  // This total includes the earlier hours, so zero shows that the leftover was cleared as well.
  EXPECT_EQ(List[0].AllUnsavedIn(), 0u);
}

// The process-wide list made on first use books the tracker's programs;
// a list made without a writer writes only the applications' hourly sum.
TEST_F(ProcessUsage, TheProcessWideListCountsTheTrackersApplications) {
  struct TCase {
    const char* What;
    std::function<TAdapterList&()> MakeList;
    const char* Rows;
  };
  // Lives outside the loop because the second case returns a reference to the list held here.
  std::unique_ptr<TAdapterList> Bare;
  // The first case frees the process-wide list before asking for it, so that it is built anew as
  // on first use.
  const TCase Cases[] = {
      {"process-wide list", [] () -> TAdapterList& { FreeAdapterList(); return AdapterList(); },
       "/usr/bin/app1|app1|App 1|300|30\n"},
      {"list without a writer", [&]() -> TAdapterList& { Bare = std::make_unique<TAdapterList>(); return *Bare; }, ""},
  };
  for (const TCase& C : Cases) {
    {
      TSQLiteDBEx::TGuard G(*Db);
      // Both cases share one database, so the rows of the first would otherwise be counted in the
      // second.
      Db->Exec("DELETE FROM PROCESS_USAGE; DELETE FROM USAGE");
    }
    ProcessTracker().Clear();
    TAdapterList& L = C.MakeList();
    L.Load(*Db);
    ASSERT_EQ(L[0].Kind, akApplications);
    L[0].SetActive(true);
    Reading(1, 1, 0, 0);
    Reading(1, 1, 300, 30);
    L.Save(*Db);
    EXPECT_EQ(Query(AppRows), C.Rows) << C.What;
    // An empty Rows marks the list without a writer. Its applications row is still written, but
    // with zeros, because the tracker's bytes reach the sum through the writer.
    EXPECT_EQ(Query(AppsAdapterRow), std::string(*C.Rows ? "300|30\n" : "0|0\n")) << C.What;
    L[0].SetActive(false);
  }
  // Keeps the process-wide list made here from carrying over into later tests.
  FreeAdapterList();
}

}  // namespace
}  // namespace Meterix
