#include "traffic/adapter_list.h"

#include <gtest/gtest.h>

#include <map>

#include "core/storage/meterix_db.h"
#include "core/system/os_util.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

TDateTime At(int H, int N, int S, int Day = 9) {
  return ComposeDateTime(EncodeDate(2024, 3, Day), EncodeTime(H, N, S));
}

// The system's adapters as the test describes them.
class TFakeIfList : public TIfList {
 public:
  struct TLink {
    std::string Name;
    bool Gateway;
    uint32_t In, Out, InPk, OutPk;
  };
  explicit TFakeIfList(const std::vector<TLink>& Links) {
    for (const auto& L : Links) {
      TIfItem* I = FindOrAdd(L.Name);
      I->InOctets = L.In;
      I->OutOctets = L.Out;
      I->InPackets = L.InPk;
      I->OutPackets = L.OutPk;
      if (L.Gateway) I->Gateways.push_back(TIPAddr());
    }
  }
};

// Writes per-application rows the way the tracker will, and records what
// the save told it.
class TFakeApplications : public TApplicationUsageWriter {
 public:
  bool Fail = false;
  int Commits = 0, Rollbacks = 0;
  void WriteUsage(TMeterixDB& Db, int64_t UsageId) override {
    if (Fail) throw std::runtime_error("tracker failed");
    Db.Exec("INSERT OR IGNORE INTO PROCESS (ID, FILE_NAME, FILE_DESC, FILE_BASE, EXCLUDED) VALUES "
            "(1, '/usr/bin/a', 'A', 'a', 0), (2, '/usr/bin/b', 'B', 'b', 1), (3, '/usr/bin/c', 'C', 'c', 0)");
    Db.Prepare("INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES (:U, :P, :I, :O) "
               "ON CONFLICT(USAGE_ID, PROCESS_ID) DO UPDATE SET DATA_IN = DATA_IN + excluded.DATA_IN, "
               "DATA_OUT = DATA_OUT + excluded.DATA_OUT");
    for (auto [P, In] : std::map<int, int>{{1, 100}, {2, 1000}, {3, 10}}) {
      Db.BindInt64ByName("U", UsageId);
      Db.BindIntByName("P", P);
      Db.BindIntByName("I", In);
      Db.BindIntByName("O", 1);
      Db.ExecPrepared();
    }
    Db.CloseQuery();
  }
  void Committed() override { ++Commits; }
  void RolledBack() override { ++Rollbacks; }
};

class AdapterList : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
    ASSERT_FALSE(Db->IsFallback());
    Clock = At(9, 0, 0);
    SetClockForTests([this] { return Clock; });
    User = OSUtilities().GetUserName();
  }
  void TearDown() override { SetClockForTests(nullptr); }
  // One second of the system's adapters.
  void Tick(TAdapterList& L, const std::vector<TFakeIfList::TLink>& Links) {
    L.CreateIfList = [Links] { return std::make_unique<TFakeIfList>(Links); };
    L.UpdateCounters(*Db);
  }
  std::string Query(const std::string& SQL) {
    TSQLiteDBEx::TGuard G(*Db);
    std::string Out;
    Db->Prepare(SQL);
    while (Db->Step()) {
      for (size_t C = 0; C < Db->ColumnNames().size(); ++C) Out += (C ? "|" : "") + Db->ColumnText(int(C));
      Out += "\n";
    }
    Db->CloseQuery();
    return Out;
  }
  std::unique_ptr<TMeterixDB> Db;
  TDateTime Clock;
  std::string User;
};

TEST_F(AdapterList, NewAdaptersAreSampledAtOnceAndSavedWhenActive) {
  TAdapterList L;
  L.Load(*Db);
  ASSERT_EQ(L.Count(), 1);  // the "Applications" item, inactive
  EXPECT_EQ(L[0].Kind, akApplications);
  Tick(L, {{"eth0", true, 1000, 500, 10, 5}, {"dummy0", false, 70, 70, 1, 1}});
  Tick(L, {{"eth0", true, 4000, 600, 20, 6}, {"dummy0", false, 90, 80, 2, 2}});
  ASSERT_EQ(L.Count(), 3);
  EXPECT_TRUE(L[1].Active());
  EXPECT_FALSE(L[2].Active());
  EXPECT_EQ(L.TotalIn.GetSample(0), 3000u) << "only active adapters make the totals";
  EXPECT_EQ(L.ActiveCount(), 1);
  EXPECT_EQ(L.GetUnsavedTotals().DataIn, 3000u);
  L.Save(*Db);
  EXPECT_EQ(Query("SELECT NAME, DESC, KIND, ACTIVE FROM ADAPTER ORDER BY ID"), "eth0|eth0|0|1\n");
  EXPECT_EQ(Query("SELECT A.NAME, U.NAME, DAY, HOUR, DATA_IN, DATA_OUT FROM USAGE JOIN ADAPTER A ON A.ID = "
                  "ADAPTER_ID JOIN USER U ON U.ID = USER_ID"),
            "eth0|" + User + "|2024-03-09|9|3000|100\n");
  EXPECT_EQ(L.GetUnsavedTotals().Total(), 0u);
  EXPECT_EQ(L.GetSessionTotals().DataIn, 3000u);

  // A second list loads what was saved.
  TAdapterList Again;
  Again.Load(*Db);
  ASSERT_EQ(Again.Count(), 2);
  EXPECT_EQ(Again[0].Name, "eth0");
  EXPECT_TRUE(Again[0].Active());
}

TEST_F(AdapterList, SavesAddUpWithinAnHourAndSplitAtTheFullHour) {
  TAdapterList L;
  L.Load(*Db);
  uint32_t In = 1000;
  auto Second = [&](uint32_t Bytes) {
    In += Bytes;
    Tick(L, {{"eth0", true, In, 1, In, 1}});
  };
  Second(0);
  Second(100);
  Clock = At(9, 30, 0);
  L.Save(*Db);
  Second(200);
  Clock = At(9, 59, 59);
  L.Save(*Db);
  Second(400);
  Clock = At(10, 0, 0);
  L.Save(*Db);
  Clock = At(10, 1, 0);
  L.Save(*Db);  // nothing moved: no write
  EXPECT_EQ(Query("SELECT HOUR, DATA_IN FROM USAGE ORDER BY HOUR"), "9|300\n10|400\n");

  // The autumn change in Berlin runs 02:00-02:59 twice: both book hour 2.
  Second(5);
  Clock = UnixToLocalDateTime(1729989000);  // 2024-10-27 02:30 CEST
  L.Save(*Db);
  Second(7);
  Clock = UnixToLocalDateTime(1729992600);  // 2024-10-27 02:30 CET
  L.Save(*Db);
  EXPECT_EQ(Query("SELECT DAY, HOUR, DATA_IN FROM USAGE WHERE DAY = '2024-10-27'"), "2024-10-27|2|12\n");
}

TEST_F(AdapterList, AFailedSaveLosesNothing) {
  TAdapterList L;
  L.Load(*Db);
  Tick(L, {{"eth0", true, 1000, 1000, 1, 1}});
  Tick(L, {{"eth0", true, 1500, 1200, 2, 2}});
  const TRateHistory Before = L.TotalIn;
  // The next save's usage insert fails: the table is gone.
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec("ALTER TABLE USAGE RENAME TO USAGE_AWAY");
  }
  EXPECT_THROW(L.Save(*Db), ESQLiteException);
  EXPECT_EQ(Db->LockCount(), 0);
  EXPECT_FALSE(Db->InTransaction());
  EXPECT_EQ(L.GetUnsavedTotals().DataIn, 500u);
  EXPECT_TRUE(L.TotalIn == Before);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM ADAPTER"), "0\n") << "the adapter row was rolled back too";
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec("ALTER TABLE USAGE_AWAY RENAME TO USAGE");
  }
  Tick(L, {{"eth0", true, 1600, 1300, 3, 3}});
  L.Save(*Db);
  EXPECT_EQ(Query("SELECT DATA_IN, DATA_OUT FROM USAGE"), "600|300\n");
}

TEST_F(AdapterList, AFailedCommitLosesNothingEither) {
  TAdapterList L;
  L.Load(*Db);
  Tick(L, {{"eth0", true, 1000, 1000, 1, 1}});
  Tick(L, {{"eth0", true, 1700, 1000, 2, 1}});
  // Another connection reading keeps its shared lock: our commit cannot get
  // the exclusive lock and fails after the (shortened) busy time-out.
  sqlite3* Reader = nullptr;
  ASSERT_EQ(sqlite3_open(DataFolder.File("Meterix.db3").c_str(), &Reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(Reader, "BEGIN; SELECT COUNT(*) FROM CONFIG;", nullptr, nullptr, nullptr), SQLITE_OK);
  Db->SetBusyTimeout(50);
  EXPECT_THROW(L.Save(*Db), ESQLiteException);
  sqlite3_exec(Reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(Reader);
  Db->SetBusyTimeout(10000);
  EXPECT_EQ(L.GetUnsavedTotals().DataIn, 700u) << "the minute was dropped with the failed commit";
  L.Save(*Db);
  EXPECT_EQ(Query("SELECT DATA_IN FROM USAGE"), "700\n");
}

TEST_F(AdapterList, EmptyNamesAndDescriptionsNeverBlockTheSave) {
  TAdapterList L;
  L.Load(*Db);
  TAdapterItem& NoDesc = L.Add(std::make_unique<TAdapterItem>("veth9", "", akAdapter));
  NoDesc.SetActive(true);
  NoDesc.SetUnsaved(10, 20);
  TAdapterItem& NoName = L.Add(std::make_unique<TAdapterItem>("", "", akAdapter));
  NoName.SetActive(true);
  NoName.SetUnsaved(5, 5);
  EXPECT_NO_THROW(L.Save(*Db));
  EXPECT_NO_THROW(L.Save(*Db));
  EXPECT_EQ(Query("SELECT NAME, DESC FROM ADAPTER"), "veth9|veth9\n");
  EXPECT_EQ(Query("SELECT DATA_IN FROM USAGE"), "10\n");
}

TEST_F(AdapterList, TheApplicationsRowIsTheSumOfTheApplicationsNotExcluded) {
  TAdapterList L;
  L.Load(*Db);
  TFakeApplications Apps;
  L.ApplicationUsage = &Apps;
  L[0].SetActive(true);  // "Applications": its device fails (not built yet)
  L[0].SetUnsaved(999999, 999999);
  L.Save(*Db);
  EXPECT_EQ(Apps.Commits, 1);
  EXPECT_EQ(Query("SELECT KIND, DESC, DATA_IN, DATA_OUT FROM USAGE JOIN ADAPTER A ON A.ID = ADAPTER_ID"),
            "3|Applications|110|2\n");
  EXPECT_EQ(L[0].UnsavedIn, 0u);
  L.Save(*Db);
  EXPECT_EQ(Query("SELECT DATA_IN FROM USAGE"), "220\n");

  Apps.Fail = true;
  EXPECT_THROW(L.Save(*Db), std::runtime_error);
  EXPECT_EQ(Apps.Rollbacks, 1);
  EXPECT_EQ(Query("SELECT DATA_IN FROM USAGE"), "220\n");
  L[0].SetActive(false);
}

}  // namespace
}  // namespace Meterix
