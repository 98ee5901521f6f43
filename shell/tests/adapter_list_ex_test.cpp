// The desktop's adapter list as the program installs it: its items can own
// graph windows, and its minute save writes the tracker's programs into the
// applications' usage row, against a real database file.
#include "shell/adapter_list_ex.h"

#include <gtest/gtest.h>

#include "core/storage/meterix_db.h"
#include "core/system/tick_count.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/process_track.h"

namespace Meterix {
namespace {

class DesktopAdapterList : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
    ASSERT_FALSE(Db->IsFallback());
    SetClockForTests([] { return ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 30, 0)); });
    SetTickCountForTests([] { return uint64_t(5000000); });
    ProcessTracker().Clear();
  }
  void TearDown() override {
    FreeAdapterList();
    ProcessTracker().Clear();
    SetClockForTests(nullptr);
    SetTickCountForTests(nullptr);
  }
  // Cumulative counters of one connection as the collector reads them.
  void Reading(uint32_t PID, uint64_t In, uint64_t Out) {
    ProcessTracker().AddConnection(PID, 1, {}, nullptr, [](uint32_t, std::string& P, std::string& D) {
      P = "/usr/bin/editor";
      D = "Editor";
      return true;
    });
    TProcessTrack::TGuard G(ProcessTracker());
    G.Processes().at(PID)->Connections.at(1)->UpdateCounters(In, Out);
  }
  std::string Query(const std::string& SQL) {
    TSQLiteDBEx::TGuard G(*Db);
    TSQLiteDB::TStatement Statement(*Db, SQL);
    std::string Out;
    while (Db->Step()) Out += Db->ColumnText(0) + "|" + Db->ColumnText(1) + "\n";
    return Out;
  }
  std::unique_ptr<TMeterixDB> Db;
};

TEST_F(DesktopAdapterList, TheInstalledListBooksTheTrackersApplications) {
  InstallDesktopAdapterList();
  TAdapterList& L = AdapterList();
  EXPECT_TRUE(L.SupportsGraphs());
  L.Load(*Db);
  ASSERT_EQ(L[0].Kind, akApplications);
  L[0].SetActive(true);
  Reading(7, 0, 0);
  Reading(7, 2500, 40);
  L.Save(*Db);
  EXPECT_EQ(Query("SELECT P.FILE_NAME, PU.DATA_IN FROM PROCESS_USAGE PU JOIN PROCESS P ON P.ID = PU.PROCESS_ID"),
            "/usr/bin/editor|2500\n");
  EXPECT_EQ(Query("SELECT U.DATA_IN, U.DATA_OUT FROM USAGE U JOIN ADAPTER A ON A.ID = U.ADAPTER_ID WHERE A.KIND = 3"),
            "2500|40\n");
  L[0].SetActive(false);
}

}  // namespace
}  // namespace Meterix
