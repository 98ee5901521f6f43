// The storage layer's named functions against a real database file: what
// one writes, the other reads back; the minute save is one transaction; no
// function leaves the connection's statement open, whether it returned or
// raised.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/storage/adapter_store.h"
#include "core/storage/config_store.h"
#include "core/storage/gateway_store.h"
#include "core/storage/meterix_db.h"
#include "core/storage/process_store.h"
#include "core/storage/uptime_store.h"
#include "core/storage/usage_store.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

// Fixture that gives each test its own open connection to Meterix.db3 in a temporary folder. Query
// and Exec reach the tables directly, so a test can compare what a store function wrote with what
// really stands in the file.
class Stores : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a fallback
    // database.
    ASSERT_FALSE(Db->IsFallback());
  }
  // Every row of SQL, columns joined by '|'.
  std::string Query(const std::string& SQL) {
    // Locals are destroyed in reverse order, so declaring the guard first keeps the connection
    // locked until the statement has ended.
    TSQLiteDBEx::TGuard G(*Db);
    TSQLiteDB::TStatement Statement(*Db, SQL);
    std::string Out;
    while (Db->Step()) {
      // The bar goes before each column but the first, and a NULL reads as empty text: 300, NULL,
      // 0, NULL becomes "300||0|".
      for (size_t C = 0; C < Db->ColumnNames().size(); ++C) Out.append(C ? "|" : "").append(Db->ColumnText(int(C)));
      Out += "\n";
    }
    return Out;
  }
  void Exec(const std::string& SQL) {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec(SQL);
  }
  // Two active adapters and one inactive one, through the minute save.
  TMinuteSaveResult SaveAdapters() {
    // The order of Adapters matters to the callers, because the Missing list in the result holds
    // indexes into it: 0 is eth0, 1 is wlan0, 2 is veth1.
    TMinuteSave S;
    S.LastSeen = Day + 0.5;
    S.User = "ann";
    S.Adapters = {{"eth0", "Wired", 1, true}, {"wlan0", "", 1, true}, {"veth1", "Container", 1, false}};
    return WriteMinuteSave(*Db, S);
  }
  std::unique_ptr<TMeterixDB> Db;
  const TDateTime Day = EncodeDate(2024, 3, 9);
};

TEST_F(Stores, AdapterRowsAndGraphWindows) {
  const TMinuteSaveResult R = SaveAdapters();
  EXPECT_EQ(R.Missing, (std::vector<size_t>{0, 1, 2})) << "a new file has none of them";
  const std::vector<TAdapterRow> Rows = LoadAdapterRows(*Db);
  ASSERT_EQ(Rows.size(), 2u) << "only active adapters get a row";
  EXPECT_EQ(Rows[0].Name + "|" + Rows[0].Description, "eth0|Wired");
  EXPECT_EQ(Rows[1].Name + "|" + Rows[1].Description, "wlan0|wlan0") << "an empty description stores the name";
  EXPECT_TRUE(Rows[1].Active);
  // eth0 and wlan0 have rows by now. veth1 was inactive and got none, so its index 2 is reported
  // missing again.
  EXPECT_EQ(SaveAdapters().Missing, (std::vector<size_t>{2}));

  RenameAdapter(*Db, "wlan0", "wlan1");
  EXPECT_EQ(LoadAdapterRows(*Db)[1].Name, "wlan1");
  EXPECT_THROW(RenameAdapter(*Db, "wlan1", "eth0"), ESQLiteException) << "the new name is taken";
  // The failed rename left by an exception, and its statement must be closed on that path too.
  EXPECT_FALSE(Db->HasStatement());

  // Unset fields must come back unset, distinct from 0 and from negative positions. The cases
  // overwrite one row, so the third also proves that the height of 200 and the top of 12 from the
  // second are cleared.
  struct TCase {
    TGraphPlacement Placement;
    const char* Stored;
  } Cases[] = {
      {{}, "|||\n"},
      {{640, 200, -30, 12}, "640|200|-30|12\n"},
      {{300, std::nullopt, 0, std::nullopt}, "300||0|\n"},
  };
  for (const TCase& C : Cases) {
    SaveGraphPlacement(*Db, "eth0", C.Placement);
    EXPECT_EQ(Query("SELECT GRAPH_WIDTH, GRAPH_HEIGHT, GRAPH_LEFT, GRAPH_TOP FROM ADAPTER WHERE NAME = 'eth0'"),
              C.Stored);
    const TGraphPlacement Back = LoadGraphPlacement(*Db, "eth0");
    EXPECT_EQ(Back.Width, C.Placement.Width);
    EXPECT_EQ(Back.Height, C.Placement.Height);
    EXPECT_EQ(Back.Left, C.Placement.Left);
    EXPECT_EQ(Back.Top, C.Placement.Top);
  }
  // An unknown adapter yields a placement with nothing set, whereas LoadGraphState answers nullopt
  // for it.
  EXPECT_FALSE(LoadGraphPlacement(*Db, "nowhere").Width);

  EXPECT_EQ(LoadGraphState(*Db, "nowhere"), std::nullopt);
  const std::optional<TGraphState> Fresh = LoadGraphState(*Db, "eth0");
  ASSERT_TRUE(Fresh);
  EXPECT_FALSE(Fresh->Pinned);
  // The fields are font scale, pinned, locked and dock, in that order. Two adapters get different
  // values, so a save that touched more than its own row would show up in the checks below.
  SaveGraphState(*Db, "eth0", {1.5, true, true, 2});
  SaveGraphState(*Db, "wlan1", {0.75, false, true, 1});
  const std::optional<TGraphState> Eth = LoadGraphState(*Db, "eth0");
  ASSERT_TRUE(Eth);
  EXPECT_EQ(Eth->FontScale, 1.5);
  EXPECT_TRUE(Eth->Pinned);
  EXPECT_TRUE(Eth->Locked);
  EXPECT_EQ(Eth->Dock, 2);
  EXPECT_EQ(LoadGraphState(*Db, "wlan1")->Dock, 1);
  EXPECT_TRUE(IsGraphPinned(*Db, "eth0"));
  EXPECT_FALSE(IsGraphPinned(*Db, "wlan1"));
  EXPECT_FALSE(IsGraphPinned(*Db, "nowhere"));
  EXPECT_FALSE(Db->HasStatement());
  EXPECT_EQ(Db->LockCount(), 0);
}

TEST_F(Stores, NamesAndValuesAreBoundNeverSpliced) {
  SaveAdapters();
  // Spliced into a statement, this name would close the quote and add a condition true for every
  // row, which would pin eth0. Bound, it is just a name that no adapter has, so eth0 stays
  // unpinned.
  const std::string Odd = "eth0' OR '1'='1";
  SaveGraphState(*Db, Odd, {3, true, false, 0});
  EXPECT_FALSE(IsGraphPinned(*Db, "eth0"));
  StoreConfigValue(*Db, "Key'; DROP TABLE CONFIG; --", "v'1");
  // Getting the value back shows both that the CONFIG table still exists and that the whole key,
  // quote and semicolons included, was matched as text.
  EXPECT_EQ(TakeConfigValue(*Db, "Key'; DROP TABLE CONFIG; --"), "v'1");
}

TEST_F(Stores, AConfigValueIsTakenOnce) {
  StoreConfigValue(*Db, "HandOver", "first");
  StoreConfigValue(*Db, "HandOver", "second");
  EXPECT_EQ(TakeConfigValue(*Db, "HandOver"), "second");
  // A missing key reads as an empty string, the same as an empty value would, so the row count
  // below is what proves that the row was deleted.
  EXPECT_EQ(TakeConfigValue(*Db, "HandOver"), "");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM CONFIG WHERE PARAM_NAME = 'HandOver'"), "0\n");
}

TEST_F(Stores, GatewaysNewestFirstAndReplacedByAddress) {
  SaveGatewayRows(*Db, {{"00:11:22:33:44:55", true, Day - 3, "Home"}, {"66:77:88:99:AA:BB", false, Day, ""}});
  // The address is the key, so this overwrites the first row instead of adding a third. Day - 1 is
  // still older than Day, so the row stays second although it was written last: the order follows
  // LastSeen.
  SaveGatewayRows(*Db, {{"00:11:22:33:44:55", false, Day - 1, "Home again"}});
  const std::vector<TGatewayRow> Rows = LoadGatewayRows(*Db);
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[0].HWAddr, "66:77:88:99:AA:BB");
  EXPECT_EQ(Rows[1].HWAddr, "00:11:22:33:44:55");
  EXPECT_EQ(Rows[1].Name, "Home again");
  EXPECT_FALSE(Rows[1].Enabled);
  EXPECT_EQ(Rows[1].LastSeen, Day - 1);
}

TEST_F(Stores, UptimeProbesAndOutages) {
  const TDateTime At = Day + EncodeTime(10, 15, 0);
  // The probes fall at 10:15, 10:35 and 11:15. Hour 10 therefore holds the lower ping 12, the
  // total 30 + 12 = 42 and the count 2, while hour 11 starts a row of its own.
  AddUptimeProbe(*Db, At, 30);
  AddUptimeProbe(*Db, At + EncodeTime(0, 20, 0), 12);
  AddUptimeProbe(*Db, At + EncodeTime(1, 0, 0), 50);
  EXPECT_EQ(Query("SELECT DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT FROM UPTIME ORDER BY HOUR"),
            "2024-03-09|10|12|42|2\n2024-03-09|11|50|50|1\n");
  AddDowntime(*Db, At, 95);
  // An outage with the same start is already stored, so the first duration of 95 stays and 200 is
  // dropped.
  AddDowntime(*Db, At, 200);
  EXPECT_EQ(Query("SELECT DAY, STARTED, DURATION FROM DOWNTIME"), "2024-03-09|10:15:00|95\n");
}

TEST_F(Stores, ProcessExclusions) {
  Exec("INSERT INTO PROCESS (FILE_NAME, FILE_BASE, FILE_DESC, EXCLUDED) VALUES ('/usr/bin/a', 'a', 'A', 1), "
       "('/usr/bin/b', 'b', 'B', 0)");
  {
    // The inner block ends this object's life before the checks that follow it, which expect both
    // its statement and its lock to be gone.
    TProcessExclusions Exclusions(*Db);
    EXPECT_EQ(Db->LockCount(), 1) << "held across the pass";
    for (int Round = 0; Round < 2; ++Round) {  // the statement is reused
      EXPECT_TRUE(Exclusions.IsExcluded("/usr/bin/a"));
      EXPECT_FALSE(Exclusions.IsExcluded("/usr/bin/b"));
      // A program without a row counts as not excluded, just like one whose EXCLUDED is 0.
      EXPECT_FALSE(Exclusions.IsExcluded("/usr/bin/unknown"));
    }
  }
  EXPECT_FALSE(Db->HasStatement());
  EXPECT_EQ(Db->LockCount(), 0);
}

TEST_F(Stores, TheMinuteSaveIsOneTransaction) {
  SaveAdapters();
  const TUsageHour Hour{Day, 9}, Earlier{Day, 8};
  Exec("INSERT INTO PROCESS (FILE_NAME, FILE_BASE, FILE_DESC, EXCLUDED) VALUES ('/usr/bin/b', 'b', 'B', 1)");
  const std::string Before = Query("SELECT * FROM USAGE");
  // Builds a new save on each call, so what one case breaks does not carry over into the next.
  auto Record = [&] {
    TMinuteSave S;
    S.LastSeen = Day + 0.4;
    S.User = "ann";
    S.Adapters = {{"eth0", "Wired", 1, true}, {"wlan0", "", 1, true}, {"Applications", "Applications", 3, true}};
    S.Hours = {Hour, Earlier};
    S.Usage = {{"eth0", Earlier, 70, 7}, {"eth0", Hour, 100, 10}, {"wlan0", Hour, 1, 1}};
    S.ApplicationsAdapter = "Applications";
    // The order is the reverse of Hours, so Index 0 in the writer means hour 8 and Index 1 means
    // hour 9.
    S.ApplicationHours = {Earlier, Hour};
    // The save calls this with the id of the Applications usage row for that hour, and the process
    // rows are attached to that id. The incoming count 10 + Index makes the two hours tell apart:
    // 10 for hour 8 and 11 for hour 9.
    S.WriteApplications = [this](size_t Index, int64_t UsageId) {
      WriteProcessUsage(*Db, UsageId, {{"/usr/bin/a", "a", "A", 10 + Index, 1}, {"/usr/bin/b", "b", "B", 5, 5}});
    };
    return S;
  };

  // Each step that can fail, failing: nothing of the save stays.
  struct TCase {
    const char* What;
    std::function<void(TMinuteSave&)> Break;
  } Cases[] = {
      {"the applications' writer raises", [](TMinuteSave& S) {
         // Raising only at Index 1 lets the first application hour pass, so the save fails when
         // part of its work is done.
         S.WriteApplications = [](size_t Index, int64_t) {
           if (Index == 1) throw std::runtime_error("tracker failed");
         };
       }},
      {"a usage row without its adapter", [](TMinuteSave& S) { S.Usage.push_back({"gone", {}, 1, 1}); }},
      {"no applications adapter", [](TMinuteSave& S) { S.ApplicationsAdapter = "missing"; }},
  };
  for (TCase& C : Cases) {
    TMinuteSave S = Record();
    C.Break(S);
    EXPECT_ANY_THROW(WriteMinuteSave(*Db, S)) << C.What;
    EXPECT_FALSE(Db->HasStatement()) << C.What;
    EXPECT_FALSE(Db->InTransaction()) << C.What;
    // Compares whole rows with the snapshot, so a changed count would be noticed as well as an
    // added row.
    EXPECT_EQ(Query("SELECT * FROM USAGE"), Before) << C.What;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM PROCESS_USAGE"), "0\n") << C.What;
  }

  const TMinuteSaveResult R = WriteMinuteSave(*Db, Record());
  // Index 2 is the Applications adapter. It is still missing although the failed saves above
  // listed it too, so their adapter rows were rolled back as well.
  EXPECT_EQ(R.Missing, (std::vector<size_t>{2}));
  EXPECT_EQ(R.Repaired, 0);
  EXPECT_EQ(Query("SELECT A.NAME, U.HOUR, U.DATA_IN, U.DATA_OUT FROM USAGE U JOIN ADAPTER A ON A.ID = U.ADAPTER_ID "
                  "ORDER BY A.NAME, U.HOUR"),
            "Applications|8|10|1\nApplications|9|11|1\neth0|8|70|7\neth0|9|100|10\nwlan0|9|1|1\n");
  // The same record again doubles hour 9: eth0 goes from 100 to 200 and wlan0 from 1 to 2.
  // Applications goes from 11 to 22, without the 5 bytes of the excluded /usr/bin/b.
  WriteMinuteSave(*Db, Record());
  EXPECT_EQ(Query("SELECT A.NAME, U.HOUR, U.DATA_IN FROM USAGE U JOIN ADAPTER A ON A.ID = U.ADAPTER_ID "
                  "WHERE U.HOUR = 9 ORDER BY A.NAME"),
            "Applications|9|22\neth0|9|200\nwlan0|9|2\n")
      << "a second save adds to the rows; the excluded program is not in the sum";
}

}  // namespace
}  // namespace Meterix
