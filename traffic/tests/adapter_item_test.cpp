#include "traffic/adapter_item.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/settings/language.h"
#include "core/storage/meterix_db.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

TEST(AdapterItem, CounterDeltaAllowsOneWrap) {
  struct Case {
    uint32_t Old, New, Delta;
  } Cases[] = {
      {1000, 1500, 500},
      {0xFFFFFF00u, 0x100, 0x200},           // one wrap
      {0x90000000u, 0x80000000u, 0},         // new not below 0x7FFFFFFF: a drop, no wrap
      {0x80000000u, 0x7FFFFFFEu, 0xFFFFFFFEu},  // strictly above / below the middle: wrap
      {0x7FFFFFFFu, 0x10, 0},                // old not above 0x7FFFFFFF
      {0x80000000u, 0x7FFFFFFFu, 0},         // new not below 0x7FFFFFFF
      {500, 500, 0},
      {500, 100, 0},                         // a counter reset
  };
  for (const auto& C : Cases) EXPECT_EQ(TAdapterItem::CounterDelta(C.Old, C.New), C.Delta) << std::hex << C.Old << " " << C.New;
}

TEST(AdapterItem, SamplesFirstZeroAndResetReadings) {
  TAdapterItem A("eth0", "Wired", akAdapter);
  A.SetActive(true);
  A.AddSample(1000, 2000, 10, 20);  // first reading
  A.AddSample(1500, 2100, 11, 21);
  EXPECT_EQ(A.InHistory.Count, 2);
  EXPECT_EQ(A.InHistory.GetSample(0), 500u);
  EXPECT_EQ(A.InHistory.GetSample(1), 0u);
  EXPECT_EQ(A.OutHistory.GetSample(0), 100u);
  A.AddSample(0, 2200, 12, 22);  // a zero reading counts as nothing...
  EXPECT_EQ(A.InHistory.GetSample(0), 0u);
  A.AddSample(300, 2300, 13, 23);  // ...and makes the next one a first reading
  EXPECT_EQ(A.InHistory.GetSample(0), 0u);
  A.AddSample(400, 2400, 2, 24);  // received packets went back: counters reset
  EXPECT_EQ(A.InHistory.GetSample(0), 0u);
  EXPECT_EQ(A.OutHistory.GetSample(0), 100u);
  EXPECT_EQ(A.UnsavedIn, 500u);
  EXPECT_EQ(A.SessionOut, 400u);
  A.Reset();
  EXPECT_EQ(A.SessionIn, 0u);
  EXPECT_EQ(A.LastInOctets, 0u);
  EXPECT_EQ(A.InHistory.Count, 0);
}

TEST(AdapterItem, ApplicationsAlwaysShowTheTranslatedWord) {
  TAdapterItem A(ApplicationsAdapterName, "whatever", akApplications);
  Language().SetLanguage("English");
  EXPECT_EQ(A.GetDisplayName(), "Applications");
  Language().SetLanguage("German");
  EXPECT_NE(A.GetDisplayName(), "Applications");
  Language().SetLanguage("English");
  TAdapterItem B("eth0", "Wired", akAdapter);
  EXPECT_EQ(B.GetDisplayName(), "Wired");
}

// A device whose counters and identity the test sets.
class TFakeDevice : public TRemoteDevice {
 public:
  TFakeDevice() { FCycleMs = 10; }
  ~TFakeDevice() override { Stop(); }
  void SetIdentity(const std::string& Text) { LoadConfig(Text); }

 protected:
  void Poll() override {}
};

TFakeDevice* LastFake = nullptr;

TEST(AdapterItem, RemoteAdaptersOwnTheirDeviceWhileActive) {
  // Kinds without a device in this program fail every poll.
  TAdapterItem Snmp("{\"host\":\"192.0.2.1\"}", "Router", akSNMPRouter);
  EXPECT_EQ(Snmp.Device(), nullptr);
  Snmp.SetActive(true);
  ASSERT_NE(Snmp.Device(), nullptr);
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Snmp.IsDeviceFailed() && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(Snmp.IsDeviceFailed());
  EXPECT_NE(Snmp.Device()->LastError().find("not available yet"), std::string::npos);
  Snmp.SetActive(false);
  EXPECT_EQ(Snmp.Device(), nullptr);
  EXPECT_FALSE(Snmp.IsDeviceFailed());

  RegisterRemoteDevice(akUPnPRouter, [] {
    auto D = std::make_unique<TFakeDevice>();
    LastFake = D.get();
    return D;
  });
  TAdapterItem Upnp("gw-1", "Gateway", akUPnPRouter);
  Upnp.SetActive(true);
  ASSERT_EQ(Upnp.Device(), LastFake);
  EXPECT_EQ(LastFake->SaveConfig(), "gw-1");
  Upnp.SetActive(false);
  Upnp.SetActive(true);
  EXPECT_EQ(Upnp.LastInOctets, 0u) << "a new device starts from a first reading";
}

class AdapterItemDb : public Testing::TempDataFolderTest {};

TEST_F(AdapterItemDb, ANewDeviceIdentityRenamesTheRowOnceAndFailuresAreReportedOnce) {
  auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec("INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('gw-1', 2, 'G', 1), ('gw-taken', 2, 'T', 0)");
  }
  RegisterRemoteDevice(akUPnPRouter, [] {
    auto D = std::make_unique<TFakeDevice>();
    LastFake = D.get();
    return D;
  });
  TAdapterItem Item("gw-1", "Gateway", akUPnPRouter);
  Item.SetActive(true);
  LastFake->InOctets = 100;
  LastFake->InPackets = 1;
  Item.PollDevice(*Db);
  LastFake->InOctets = 350;
  LastFake->InPackets = 2;
  LastFake->SetIdentity("gw-2");
  Item.PollDevice(*Db);
  EXPECT_EQ(Item.InHistory.GetSample(0), 250u);
  EXPECT_EQ(Item.Name, "gw-2");
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->GetTable("SELECT group_concat(NAME) FROM ADAPTER ORDER BY ID");
    EXPECT_EQ(Db->GetTableValue(1), "gw-2,gw-taken");
    Db->FreeTable();
  }
  LastFake->SetIdentity("gw-taken");  // a name whose row exists already
  EXPECT_THROW(Item.PollDevice(*Db), ESQLiteException);
  EXPECT_NO_THROW(Item.PollDevice(*Db)) << "the same failed rename must not raise every second";
  EXPECT_EQ(Item.Name, "gw-2");
  EXPECT_EQ(Db->LockCount(), 0);
  Item.SetActive(false);
}

}  // namespace
}  // namespace Meterix
