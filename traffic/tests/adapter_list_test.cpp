#include "traffic/adapter_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "core/storage/meterix_db.h"
#include "core/system/os_util.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/process_track.h"
#include "traffic/process_usage_writer.h"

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
    uint64_t In, Out, InPk, OutPk;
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
  void CloseHour(const THourKey&) override {}
  std::vector<THourKey> ClosedHours() const override { return {}; }
  void WriteClosedHour(TMeterixDB&, size_t, int64_t) override {}
  void Committed() override { ++Commits; }
  void RolledBack() override { ++Rollbacks; }
  void Forget() override {}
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
      for (size_t C = 0; C < Db->ColumnNames().size(); ++C) {
        if (C > 0) Out += '|';
        Out += Db->ColumnText(int(C));
      }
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

// Second by second the totals grow by one sum instead of being merged
// afresh; whatever happens between readings (an adapter switched on or
// off, a link that comes or goes, a history cleared, more than an hour of
// seconds), they must stay what a fresh merge of the active adapters makes.
TEST_F(AdapterList, TotalsKeptSecondBySecondMatchAFreshMerge) {
  TAdapterList L;
  L.Load(*Db);
  auto Fresh = [&L] {
    // A second list's merge over copies of the items' histories.
    auto In = std::make_unique<TRateHistory>(), Out = std::make_unique<TRateHistory>();
    for (int I = 0; I < L.Count(); ++I)
      if (L[I].Active()) {
        TRateHistory::Merge(*In, *In, L[I].InHistory);
        TRateHistory::Merge(*Out, *Out, L[I].OutHistory);
      }
    return std::make_pair(std::move(In), std::move(Out));
  };
  uint64_t Eth = 0, Wlan = 0;
  const struct {
    int Seconds;
    bool WithWlan;
    std::function<void(TAdapterList&)> Before;
    const char* What;
  } Steps[] = {
      {3, false, nullptr, "one active adapter"},
      {2, true, nullptr, "a second link with a gateway comes"},
      {2, true, [](TAdapterList& A) { A[2].SetActive(false); }, "switched off"},
      {2, true, [](TAdapterList& A) { A[2].SetActive(true); }, "switched on again"},
      {2, true, [](TAdapterList& A) { A[1].InHistory.Clear(); }, "a history cleared"},
      {2, false, nullptr, "the link is gone (active, so kept)"},
      {3700, true, nullptr, "more than an hour"},
  };
  for (const auto& S : Steps) {
    SCOPED_TRACE(S.What);
    if (S.Before) S.Before(L);
    for (int I = 0; I < S.Seconds; ++I) {
      Eth += 1000 + uint64_t(I % 17) * 100;
      Wlan += 30 + uint64_t(I % 5);
      std::vector<TFakeIfList::TLink> Links{{"eth0", true, Eth, Eth / 2, 1, 1}};
      if (S.WithWlan) Links.push_back({"wlan0", true, Wlan, Wlan, 1, 1});
      Tick(L, Links);
      const auto [In, Out] = Fresh();
      ASSERT_TRUE(L.TotalIn == *In) << "second " << I << ": newest " << L.TotalIn.GetSample(0) << " instead of "
                                    << In->GetSample(0);
      ASSERT_TRUE(L.TotalOut == *Out) << "second " << I;
    }
  }
  EXPECT_EQ(L.TotalIn.Count, TRateHistory::Capacity);
}

// Traffic is booked into the clock hour in which it was counted, whenever
// the save that writes it comes.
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
  Second(400);  // counted at 9:59:59, saved after the full hour
  Clock = At(10, 0, 0);
  Second(30);
  L.Save(*Db);
  Clock = At(10, 1, 0);
  L.Save(*Db);  // nothing moved: no write
  EXPECT_EQ(Query("SELECT HOUR, DATA_IN FROM USAGE ORDER BY HOUR"), "9|700\n10|30\n");

  // The autumn change in Berlin runs 02:00-02:59 twice: both book hour 2.
  Clock = UnixToLocalDateTime(1729989000);  // 2024-10-27 02:30 CEST
  Second(5);
  L.Save(*Db);
  Clock = UnixToLocalDateTime(1729992600);  // 2024-10-27 02:30 CET
  Second(7);
  L.Save(*Db);
  EXPECT_EQ(Query("SELECT DAY, HOUR, DATA_IN FROM USAGE WHERE DAY = '2024-10-27'"), "2024-10-27|2|12\n");
}

// Saves failed for hours (the database was busy, the disk full): when one
// goes through, each hour's traffic lands in that hour's row, and a failure
// in between loses none of the hours kept so far.
TEST_F(AdapterList, TrafficOfHoursNoSaveCouldWriteIsBookedIntoEachHour) {
  TAdapterList L;
  L.Load(*Db);
  uint64_t In = 1000, Out = 10;
  auto Second = [&](uint64_t BytesIn, uint64_t BytesOut) {
    In += BytesIn;
    Out += BytesOut;
    Tick(L, {{"eth0", true, In, Out, In, Out}});
  };
  auto Hide = [&](bool Away) {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec(Away ? "ALTER TABLE USAGE RENAME TO USAGE_AWAY" : "ALTER TABLE USAGE_AWAY RENAME TO USAGE");
  };
  Clock = At(9, 59, 50);
  Second(0, 0);
  Second(300, 3);
  Hide(true);
  EXPECT_THROW(L.Save(*Db), ESQLiteException);
  Clock = At(10, 0, 10);
  Second(70, 7);
  Clock = At(23, 59, 59);
  EXPECT_THROW(L.Save(*Db), ESQLiteException);
  Second(9, 1);
  Clock = At(0, 0, 5, 10);  // past midnight
  Second(2, 2);
  EXPECT_EQ(L.GetUnsavedTotals().DataIn, 381u);
  EXPECT_EQ(L.GetUnsavedTotals().DataOut, 13u);
  EXPECT_THROW(L.Save(*Db), ESQLiteException);
  Hide(false);
  L.Save(*Db);
  EXPECT_EQ(Query("SELECT DAY, HOUR, DATA_IN, DATA_OUT FROM USAGE ORDER BY DAY, HOUR"),
            "2024-03-09|9|300|3\n2024-03-09|10|70|7\n2024-03-09|23|9|1\n2024-03-10|0|2|2\n");
  EXPECT_EQ(L.GetUnsavedTotals().Total(), 0u);
  L.Save(*Db);
  EXPECT_EQ(Query("SELECT SUM(DATA_IN) FROM USAGE"), "381\n") << "each hour written once";
}

// The loop stalled (the process was stopped, a box blocked the timer)
// while more than 4 GiB went through: the kernel's 64-bit counters carry
// all of it, and all of it is booked.
TEST_F(AdapterList, AStallOfMoreThanFourGibibytesIsCountedWhole) {
  TAdapterList L;
  L.Load(*Db);
  const uint64_t Start = 0xFFFFF000u;  // just below 2^32, so the gap crosses it
  const uint64_t Gap = 5ull << 30;     // 5 GiB
  Tick(L, {{"eth0", true, Start, 10, 1000, 1}});
  Tick(L, {{"eth0", true, Start + Gap, 10 + Gap + 7, 1000 + 3'600'000, 2}});
  EXPECT_EQ(L.TotalIn.GetSample(0), Gap);
  L.Save(*Db);
  EXPECT_EQ(Query("SELECT DATA_IN, DATA_OUT FROM USAGE"),
            std::to_string(Gap) + "|" + std::to_string(Gap + 7) + "\n");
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
  auto Owned = std::make_unique<TFakeApplications>();
  TFakeApplications& Apps = *Owned;
  TAdapterList L(std::move(Owned));
  L.Load(*Db);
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

// A reset's initial amounts go to the first active item only; the
// applications' item keeps its counts in the tracker, so there they become
// this program's own traffic, and the save writes them as its row.  What
// was counted before the reset, of an ended hour too, is not written.
TEST_F(AdapterList, AResetForgetsWhatWasCountedAndCreditsTheFirstActiveItem) {
  const struct {
    const char* Case;
    bool Applications, Eth0;  // active
    const char* Usage;        // the usage rows after the credit's save
    const char* Programs;     // the applications' rows
  } Cases[] = {
      {"applications first", true, true, "3|500|50\n", "Meterix|500|50\n"},
      {"an adapter first", false, true, "0|500|50\n", ""},
      {"none active", false, false, "", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Case);
    {
      TSQLiteDBEx::TGuard G(*Db);
      Db->Exec("DELETE FROM USAGE; DELETE FROM PROCESS");
    }
    ProcessTracker().Clear();
    Clock = At(9, 59, 0);
    TAdapterList L(std::make_unique<TProcessUsageWriter>(ProcessTracker()));
    L.Load(*Db);
    Tick(L, {{"eth0", true, 1000, 500, 10, 5}});
    L[0].SetActive(C.Applications);
    L[1].SetActive(C.Eth0);
    Tick(L, {{"eth0", true, 9000, 900, 20, 9}});
    ProcessTracker().AddConnection(7, 1, {}, nullptr, [](uint32_t, std::string& Path, std::string& Desc) {
      Path = "/usr/bin/old";
      Desc = "Old";
      return true;
    });
    {
      TProcessTrack::TGuard G(ProcessTracker());
      G.Processes()[7]->Connections[1]->AddBytes(4000, 400);
    }
    Clock = At(10, 0, 5);  // the hour of the counts ends unsaved
    Tick(L, {{"eth0", true, 9100, 910, 21, 10}});
    L.ResetAll();
    EXPECT_EQ(L.CreditInitial(500, 50), C.Applications || C.Eth0);
    L.Save(*Db);
    EXPECT_EQ(Query("SELECT A.KIND, U.DATA_IN, U.DATA_OUT FROM USAGE U JOIN ADAPTER A ON A.ID = U.ADAPTER_ID"),
              C.Usage);
    EXPECT_EQ(Query("SELECT P.FILE_DESC, PU.DATA_IN, PU.DATA_OUT FROM PROCESS_USAGE PU JOIN PROCESS P ON P.ID = "
                    "PU.PROCESS_ID WHERE PU.DATA_IN + PU.DATA_OUT > 0"),
              C.Programs);
    L[0].SetActive(false);
  }
  ProcessTracker().Clear();
}

TEST_F(AdapterList, AnInactiveAdaptersEarlierTrafficIsNotBookedWhenItIsSwitchedOn) {
  TAdapterList L;
  L.Load(*Db);
  Tick(L, {{"eth0", true, 1000, 1000, 1, 1}, {"wg0", false, 5000, 5000, 5, 5}});
  Tick(L, {{"eth0", true, 1100, 1010, 2, 2}, {"wg0", false, 90000, 8000, 50, 8}});
  L.Save(*Db);
  Tick(L, {{"eth0", true, 1200, 1020, 3, 3}, {"wg0", false, 150000, 9000, 90, 9}});
  Clock = At(9, 1, 0);
  L.Save(*Db);
  ASSERT_EQ(L[2].Name, "wg0");
  TAdapterItem& Tunnel = L[2];
  EXPECT_EQ(Tunnel.UnsavedIn, 0u) << "a save leaves no unsaved traffic on an inactive adapter";
  EXPECT_EQ(Tunnel.UnsavedOut, 0u);
  EXPECT_EQ(Tunnel.SessionIn, 145000u) << "the session still saw it";

  Tunnel.SetActive(true);
  Tick(L, {{"eth0", true, 1300, 1030, 4, 4}, {"wg0", false, 150700, 9030, 91, 10}});
  Clock = At(9, 2, 0);
  L.Save(*Db);
  EXPECT_EQ(Query("SELECT A.NAME, DATA_IN, DATA_OUT FROM USAGE JOIN ADAPTER A ON A.ID = ADAPTER_ID ORDER BY A.ID"),
            "eth0|300|30\nwg0|700|30\n");

  // A failed save still keeps the unsaved traffic of active adapters.
  Tick(L, {{"eth0", true, 1400, 1030, 5, 4}, {"wg0", false, 150800, 9030, 92, 10}});
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec("ALTER TABLE USAGE RENAME TO USAGE_AWAY");
  }
  EXPECT_THROW(L.Save(*Db), ESQLiteException);
  EXPECT_EQ(L.GetUnsavedTotals().DataIn, 200u);
}

// An item whose graph window the test opens and closes.
class TGraphItem : public TAdapterItem {
 public:
  using TAdapterItem::TAdapterItem;
  ~TGraphItem() override { --Live; }
  bool HasGraph() const override { return GraphOpen; }
  bool GraphOpen = false;
  static inline int Live = 0;
};

class TGraphList : public TAdapterList {
 protected:
  std::unique_ptr<TAdapterItem> NewItem(std::string Name, std::string Description, uint8_t Kind) override {
    ++TGraphItem::Live;
    return std::make_unique<TGraphItem>(std::move(Name), std::move(Description), Kind);
  }
};

std::string Names(const TAdapterList& L) {
  std::string S;
  for (int I = 0; I < L.Count(); ++I) S += (I ? "," : "") + L[I].Name;
  return S;
}

TEST_F(AdapterList, ItemsOfLinksThatVanishedAreFreedUnlessSomethingStillNeedsThem) {
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec("INSERT INTO ADAPTER (NAME, DESC, KIND, ACTIVE) VALUES ('usb0', 'Tethering', 0, 0)");
  }
  TGraphItem::Live = 0;
  {
    TGraphList L;
    L.Load(*Db);
    ASSERT_EQ(Names(L), "usb0,{FD3C622F-5474-4170-962E-5109B8816378}");
    Tick(L, {{"eth0", true, 10, 10, 1, 1},
             {"veth1", false, 10, 10, 1, 1},
             {"usb0", false, 10, 10, 1, 1},
             {"veth2", false, 10, 10, 1, 1},
             {"veth3", false, 10, 10, 1, 1},
             {"tun0", true, 10, 10, 1, 1}});
    ASSERT_EQ(Names(L), "usb0,{FD3C622F-5474-4170-962E-5109B8816378},eth0,veth1,veth2,veth3,tun0");
    static_cast<TGraphItem&>(L[5]).GraphOpen = true;  // veth3
    L.Save(*Db);                                       // eth0 and tun0 get their rows
    L[2].SetActive(false);                             // eth0, switched off by the user

    // Only veth2 is still there.
    Tick(L, {{"veth2", false, 20, 20, 2, 2}});
    // usb0 has its row (and with it the user's choice "off"), eth0 too; the
    // applications item is no link; veth3's graph window is open; tun0 is
    // active and its unsaved traffic must reach the next save.
    EXPECT_EQ(Names(L), "usb0,{FD3C622F-5474-4170-962E-5109B8816378},eth0,veth2,veth3,tun0");
    EXPECT_EQ(TGraphItem::Live, L.Count()) << "removed items are freed";

    static_cast<TGraphItem&>(L[4]).GraphOpen = false;
    Tick(L, {{"veth2", false, 30, 30, 3, 3}});
    EXPECT_EQ(Names(L), "usb0,{FD3C622F-5474-4170-962E-5109B8816378},eth0,veth2,tun0");

    // A link that comes back is a new item, counted from a first reading.
    Tick(L, {{"veth1", false, 500, 500, 5, 5}, {"veth2", false, 40, 40, 4, 4}});
    EXPECT_EQ(Names(L), "usb0,{FD3C622F-5474-4170-962E-5109B8816378},eth0,veth2,tun0,veth1");
    EXPECT_EQ(L[5].InHistory.Count, 1);
    EXPECT_EQ(L[5].SessionIn, 0u);
    EXPECT_EQ(L[3].SessionIn, 30u) << "the item that stayed keeps its counts";
    EXPECT_EQ(TGraphItem::Live, L.Count());
  }
  EXPECT_EQ(TGraphItem::Live, 0);
}

}  // namespace
}  // namespace Meterix
