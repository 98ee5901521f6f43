// The peer copies in a real database file: what this computer offers, and
// how an answer is stored whole, under one row per name, never rewriting
// older history.
#include "core/storage/peer_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/formats/date_time.h"
#include "core/storage/meterix_db.h"
#include "services/peer_wire.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/usage_db_builder.h"

namespace Meterix {
namespace {

using Testing::Sqlite3;

class PeerSyncStore : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Db = TMeterixDB::Open(File());
    ASSERT_FALSE(Db->IsFallback());
    // Adapters 1 and 2 and users 1 and 2, with no usage yet: each case
    // writes the hours it offers.
    Testing::TUsageDbShape Shape;
    Shape.Years = 0;
    Shape.Adapters = 2;
    Shape.Users = 2;
    Testing::BuildUsageDb(*Db, Shape);
  }
  std::string File() { return DataFolder.File(TMeterixDB::FileBaseName); }
  std::string Peers() {
    return Sqlite3(File(),
                   "SELECT NAME, DAY, HOUR, DATA_IN, DATA_OUT FROM PEER_USAGE JOIN PEER ON PEER_ID = ID "
                   "ORDER BY NAME, DAY, HOUR");
  }
  std::unique_ptr<TMeterixDB> Db;
  const double D1 = EncodeDate(2026, 3, 1), D2 = EncodeDate(2026, 3, 2), D3 = EncodeDate(2026, 3, 3);
};

TEST_F(PeerSyncStore, OffersItsHoursSummedOverAdaptersAndUsersOldestFirst) {
  EXPECT_EQ(LatestUsageDay(*Db), 0) << "an empty table announces day 0";
  Sqlite3(File(),
          "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES "
          "(1, 1, '2026-03-01', 5, 100, 10), (2, 1, '2026-03-01', 5, 20, 2), (1, 2, '2026-03-01', 5, 3, 1),"
          "(1, 1, '2026-03-02', 0, 7, 7), (1, 1, '2026-03-03', 23, 9, 9), (2, 2, '2026-03-03', 22, 1, 1);");
  EXPECT_EQ(LatestUsageDay(*Db), D3);
  struct TCase {
    const char* What;
    double FromDay;
    uint32_t MaxRows;
    std::vector<TPeerUsageRecord> Expected;
  };
  const std::vector<TCase> Cases = {
      {"from day 0", 0, 100, {{D1, 5, 123, 13}, {D2, 0, 7, 7}, {D3, 22, 1, 1}, {D3, 23, 9, 9}}},
      {"from the second day", D2, 100, {{D2, 0, 7, 7}, {D3, 22, 1, 1}, {D3, 23, 9, 9}}},
      {"the latest two of a longer history", 0, 2, {{D3, 22, 1, 1}, {D3, 23, 9, 9}}},
      {"after the last day", D3 + 1, 100, {}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(LoadPeerAnswerRows(*Db, C.FromDay, C.MaxRows, 1000), C.Expected) << C.What;
  // A damaged sum is clamped into what a peer accepts.
  Sqlite3(File(), "UPDATE USAGE SET DATA_IN = -5, DATA_OUT = 5000 WHERE DAY = '2026-03-02'");
  EXPECT_EQ(LoadPeerAnswerRows(*Db, D2, 1, 1000), (std::vector<TPeerUsageRecord>{{D3, 23, 9, 9}}));
  EXPECT_EQ(LoadPeerAnswerRows(*Db, D2, 3, 1000).front(), (TPeerUsageRecord{D2, 0, 0, 1000}));
}

TEST_F(PeerSyncStore, SameNamesShareARowAndFetchedHoursAreReplaced) {
  EXPECT_EQ(LatestPeerDay(*Db, "laptop"), 0) << "never fetched: asked from day 0";
  ASSERT_EQ(StorePeerUsage(*Db, "laptop", {{D1, 1, 10, 1}, {D2, 2, 20, 2}}, D3), TPeerStoreResult::psStored);
  ASSERT_EQ(StorePeerUsage(*Db, "laptop", {{D2, 2, 25, 3}, {D3, 0, 1, 1}}, D3), TPeerStoreResult::psStored);
  ASSERT_EQ(StorePeerUsage(*Db, "o'brien; DROP TABLE PEER", {{D1, 0, 5, 5}}, D3), TPeerStoreResult::psStored);
  EXPECT_EQ(Peers(),
            "laptop|2026-03-01|1|10|1\nlaptop|2026-03-02|2|25|3\nlaptop|2026-03-03|0|1|1\n"
            "o'brien; DROP TABLE PEER|2026-03-01|0|5|5\n");
  EXPECT_EQ(Sqlite3(File(), "SELECT COUNT(*) FROM PEER"), "2\n");
  EXPECT_EQ(LatestPeerDay(*Db, "laptop"), D3);
  EXPECT_EQ(LatestPeerDay(*Db, "LAPTOP"), 0);
}

TEST_F(PeerSyncStore, AnAnswerThatCannotBeStoredWholeStoresNothing) {
  ASSERT_EQ(StorePeerUsage(*Db, "laptop", {{D2, 1, 10, 1}}, D3), TPeerStoreResult::psStored);
  const std::string Before = Peers();
  EXPECT_EQ(StorePeerUsage(*Db, "laptop", {{D2, 3, 1, 1}, {D1, 1, 99, 99}}, D3), TPeerStoreResult::psOlderHistory);
  EXPECT_EQ(Peers(), Before) << "older history is never rewritten, nor the rest of that answer stored";
  // A database error in a step rolls that step back.
  Sqlite3(File(),
          "CREATE TRIGGER FAIL_AT_NINE BEFORE INSERT ON PEER_USAGE WHEN NEW.HOUR = 9 "
          "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END;");
  EXPECT_THROW(StorePeerUsage(*Db, "desk", {{D2, 8, 1, 1}, {D2, 9, 1, 1}}, D3), ESQLiteException);
  EXPECT_FALSE(Db->InTransaction());
  EXPECT_EQ(Peers(), Before);
  EXPECT_EQ(Sqlite3(File(), "SELECT COUNT(*) FROM PEER WHERE NAME = 'desk'"), "0\n");
  EXPECT_EQ(StorePeerUsage(*Db, "desk", {{D2, 8, 1, 1}}, D3), TPeerStoreResult::psStored) << "the connection works on";
}

TEST_F(PeerSyncStore, AtMostSixtyFourComputersAreKept) {
  for (int I = 0; I < MaxPeerNames; ++I)
    ASSERT_EQ(StorePeerUsage(*Db, "pc" + std::to_string(I), {{D1, 0, 1, 1}}, D3), TPeerStoreResult::psStored);
  EXPECT_EQ(StorePeerUsage(*Db, "one too many", {{D1, 0, 1, 1}}, D3), TPeerStoreResult::psTooManyPeers);
  EXPECT_EQ(StorePeerUsage(*Db, "pc7", {{D2, 0, 1, 1}}, D3), TPeerStoreResult::psStored) << "a known one goes on";
  EXPECT_EQ(Sqlite3(File(), "SELECT COUNT(*) FROM PEER"), std::to_string(MaxPeerNames) + "\n");
}

TEST_F(PeerSyncStore, AComputerNotHeardFromForLongGivesItsSlotUp) {
  // Slots full: one computer stored without hours (as empty answers once
  // were), the others with hours up to D1, D2 or D3.
  Sqlite3(File(), "INSERT INTO PEER (NAME) VALUES ('hourless')");
  for (int I = 1; I < MaxPeerNames; ++I) {
    const double Day = I == 1 ? D1 : I == 2 ? D2 : D3;
    ASSERT_EQ(StorePeerUsage(*Db, "pc" + std::to_string(I), {{Day, 0, 1, 1}}, D3), TPeerStoreResult::psStored);
  }
  struct TCase {
    const char* What;
    double Today;
    TPeerStoreResult Result;
    const char* Gone;
  };
  const std::vector<TCase> Cases = {
      {"the one without hours goes first", D1 + PeerStaleDays - 1, TPeerStoreResult::psStored, "hourless"},
      {"every other one heard from lately", D1 + PeerStaleDays - 1, TPeerStoreResult::psTooManyPeers, nullptr},
      {"a month on, the one whose hours are oldest", D1 + PeerStaleDays, TPeerStoreResult::psStored, "pc1"},
      {"then none is old enough", D1 + PeerStaleDays, TPeerStoreResult::psTooManyPeers, nullptr},
  };
  int New = 0;
  for (const TCase& C : Cases) {
    const std::string Name = "new" + std::to_string(New++);
    EXPECT_EQ(StorePeerUsage(*Db, Name, {{C.Today, 0, 1, 1}}, C.Today), C.Result) << C.What;
    EXPECT_EQ(Sqlite3(File(), "SELECT COUNT(*) FROM PEER"), std::to_string(MaxPeerNames) + "\n") << C.What;
    if (C.Gone) {
      EXPECT_EQ(Sqlite3(File(), "SELECT COUNT(*) FROM PEER WHERE NAME = '" + std::string(C.Gone) + "'"), "0\n")
          << C.What;
      EXPECT_EQ(Sqlite3(File(), "SELECT COUNT(*) FROM PEER_USAGE WHERE PEER_ID NOT IN (SELECT ID FROM PEER)"), "0\n")
          << C.What << ": its hours go with it";
    }
  }
}

TEST_F(PeerSyncStore, NothingIsStoredForNoRecordsAndDaysAheadGoWithTheNextAnswer) {
  EXPECT_EQ(StorePeerUsage(*Db, "idle", {}, D3), TPeerStoreResult::psEmpty);
  EXPECT_EQ(Sqlite3(File(), "SELECT COUNT(*) FROM PEER"), "0\n") << "no slot for a computer without hours";
  // Hours two days ahead of today, then the computer's own answer from
  // today: it may rewrite from today on, and what lies after its last day
  // it does not have.
  ASSERT_EQ(StorePeerUsage(*Db, "laptop", {{D1, 3, 3, 3}, {D3 + 2, 1, 9, 9}}, D3), TPeerStoreResult::psStored);
  EXPECT_EQ(PeerFetchFromDay(*Db, "laptop", D3), D3) << "a fetch never starts after today";
  EXPECT_EQ(PeerFetchFromDay(*Db, "laptop", D3 + 3), D3 + 2);
  ASSERT_EQ(StorePeerUsage(*Db, "laptop", {{D3, 5, 5, 5}}, D3), TPeerStoreResult::psStored);
  EXPECT_EQ(Peers(), "laptop|2026-03-01|3|3|3\nlaptop|2026-03-03|5|5|5\n");
  EXPECT_EQ(StorePeerUsage(*Db, "laptop", {{D2, 5, 5, 5}}, D3), TPeerStoreResult::psOlderHistory);
}

TEST_F(PeerSyncStore, AnAnswerReplacesEveryStoredHourAfterItsLastOne) {
  // Someone else stored hours under the name: later on the day the
  // computer's answer ends with, and on a day after it.  The computer's
  // own answer ends at 1:00 of that day: it has nothing after that hour.
  ASSERT_EQ(StorePeerUsage(*Db, "laptop", {{D2, 4, 4, 4}, {D3, 0, 7, 7}, {D3, 23, 1 << 30, 1 << 30}, {D3 + 1, 5, 9, 9}},
                           D3),
            TPeerStoreResult::psStored);
  ASSERT_EQ(StorePeerUsage(*Db, "laptop", {{D3, 0, 8, 8}, {D3, 1, 9, 9}}, D3), TPeerStoreResult::psStored);
  EXPECT_EQ(Peers(), "laptop|2026-03-02|4|4|4\nlaptop|2026-03-03|0|8|8\nlaptop|2026-03-03|1|9|9\n");
  // Another computer's hours stay whatever this one's answer holds.
  ASSERT_EQ(StorePeerUsage(*Db, "desk", {{D3, 22, 2, 2}}, D3), TPeerStoreResult::psStored);
  ASSERT_EQ(StorePeerUsage(*Db, "laptop", {{D3, 1, 10, 10}}, D3), TPeerStoreResult::psStored);
  EXPECT_EQ(Peers(), "desk|2026-03-03|22|2|2\nlaptop|2026-03-02|4|4|4\nlaptop|2026-03-03|0|8|8\n"
                     "laptop|2026-03-03|1|10|10\n");
}

TEST_F(PeerSyncStore, AMaximumAnswerLetsAnotherThreadHaveTheDatabaseBetweenSteps) {
  // While the answer is stored, the minute save (here a thread that takes
  // the database lock to read) asks for the database: it gets it before
  // the store has read half the answer, not after the last record.
  const double Day = EncodeDate(2026, 3, 1);
  std::atomic<size_t> Reading{0}, SaveGotItAt{0};
  std::atomic<bool> Asking{false};
  std::thread Save;
  const auto Record = [&](size_t I) {
    Reading = I;
    if (I == 10 && !Save.joinable()) {
      Save = std::thread([&] {
        Asking = true;
        LatestUsageDay(*Db);
        SaveGotItAt = Reading.load();
      });
      while (!Asking) std::this_thread::yield();
    }
    return TPeerUsageRecord{Day - PeerMaxRecords / 24 + double(I / 24), int32_t(I % 24), int64_t(I), 1};
  };
  ASSERT_EQ(StorePeerUsage(*Db, "archive", PeerMaxRecords, Record, Day), TPeerStoreResult::psStored);
  Save.join();
  std::printf("the save had the database at record %zu of %u\n", SaveGotItAt.load(), PeerMaxRecords);
  EXPECT_LT(SaveGotItAt.load(), size_t(PeerMaxRecords / 2)) << "the save waited for the store";
  EXPECT_EQ(Sqlite3(File(), "SELECT COUNT(*) FROM PEER_USAGE"), std::to_string(PeerMaxRecords) + "\n");
  EXPECT_EQ(Db->LockCount(), 0);
}

}  // namespace
}  // namespace Meterix
