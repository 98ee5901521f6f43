// Known networks: the rule and table GATEWAY with given gateways, the
// configuration checksum, and the whole path with a real veth gateway.
#include "traffic/net_selection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/system/gui_dispatcher.h"
#include "core/storage/meterix_db.h"
#include "core/settings/settings.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/crc32.h"
#include "traffic/ip_addr_text.h"
#include "traffic/net_config_monitor.h"
#include "traffic/platform_if_list.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Testing::TVethLab;

const THWAddr Office = StrToHWAddr("02:00:00:00:0A:01");
const THWAddr Home = StrToHWAddr("02:00:00:00:0B:02");

class KnownNetworkRule : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    SetClockForTests([this] { return Clock; });
    Database();
  }
  void TearDown() override {
    FreeKnownNetworks();
    FreeDatabase();
    SetClockForTests(nullptr);
  }
  std::string Query(const std::string& SQL) {
    std::string Out;
    EXPECT_EQ(Testing::RunProgram({"sqlite3", "-cmd", ".timeout 10000",
                                   DataFolder.File(TMeterixDB::FileBaseName), SQL}, &Out), 0) << SQL;
    return Out;
  }
  TDateTime Clock = ComposeDateTime(EncodeDate(2024, 6, 3), EncodeTime(9, 30, 0));
};

TEST_F(KnownNetworkRule, ANewGatewayIsRecordedDisabledAndUnnamed) {
  TNetSelectionDict& Known = KnownNetworks();
  Known.Load();
  EXPECT_FALSE(Known.IsMonitored({}));
  EXPECT_FALSE(Known.IsMonitored({Office}));
  EXPECT_EQ(Query("SELECT HWADDR, ENABLED, LAST_SEEN, NAME IS NULL FROM GATEWAY"), "020000000A01|0|2024-06-03|1\n");
  const TNetSelectionItem* Item = Known.Find(Office);
  ASSERT_NE(Item, nullptr);
  EXPECT_FALSE(Item->Enabled);
  EXPECT_EQ(Item->Name, "");
  EXPECT_EQ(Item->LastSeen, EncodeDate(2024, 6, 3));
}

TEST_F(KnownNetworkRule, OneEnabledGatewayIsEnoughWhateverTheOrder) {
  TNetSelectionDict& Known = KnownNetworks();
  Known.IsMonitored({Office, Home});
  Known.Find(Home)->Enabled = true;
  Known.Find(Home)->Name = "Home";
  Known.Save();
  EXPECT_TRUE(Known.IsMonitored({Office, Home}));
  EXPECT_TRUE(Known.IsMonitored({Home, Office}));
  EXPECT_FALSE(Known.IsMonitored({Office}));

  // What was saved loads back, newest first.
  Query("UPDATE GATEWAY SET LAST_SEEN = '2024-05-01' WHERE HWADDR = '020000000A01'");
  Known.Load();
  ASSERT_EQ(Known.Count(), 2u);
  EXPECT_TRUE(Known.Find(Home)->Enabled);
  EXPECT_EQ(Known.Find(Home)->Name, "Home");
  EXPECT_EQ(Known.Find(Office)->LastSeen, EncodeDate(2024, 5, 1));
}

TEST_F(KnownNetworkRule, AKnownGatewayIsTouchedOnceADay) {
  Query("INSERT INTO GATEWAY (HWADDR, ENABLED, LAST_SEEN, NAME) VALUES ('020000000B02', 1, '2024-06-02', 'Home')");
  TNetSelectionDict& Known = KnownNetworks();
  Known.Load();
  EXPECT_TRUE(Known.IsMonitored({Home}));
  EXPECT_EQ(Query("SELECT LAST_SEEN, NAME FROM GATEWAY"), "2024-06-03|Home\n");
  // Later the same day nothing is written: a changed row would stay so.
  Query("UPDATE GATEWAY SET NAME = 'Changed behind our back'");
  EXPECT_TRUE(Known.IsMonitored({Home}));
  EXPECT_EQ(Query("SELECT NAME FROM GATEWAY"), "Changed behind our back\n");
}

TEST_F(KnownNetworkRule, DatabaseErrorsReachTheCallerWithTheLockReleased) {
  Query("DROP TABLE GATEWAY");
  EXPECT_THROW(KnownNetworks().Load(), ESQLiteException);
  EXPECT_THROW(KnownNetworks().IsMonitored({Office}), ESQLiteException);
  EXPECT_EQ(Database().LockCount(), 0);
}

TEST_F(KnownNetworkRule, EveryNetworkCountsWithoutSelection) {
  Settings().NetSelection = 0;
  EXPECT_TRUE(IsMonitoringActive(true));
  EXPECT_FALSE(IsMonitoringActive(false)) << "only the collecting instance counts";
}

TEST(NetConfigCrc, ChecksumsOfAddressesNetmasksAndGateways) {
  // The standard check value of CRC-32, and its chaining.
  EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(Crc32(0, "1234", 4), "56789", 5), 0xCBF43926u);

  TPlatformIfList List;
  TIfItem* Eth = List.FindOrAdd("eth0");
  std::array<uint8_t, 4> V4;
  ASSERT_TRUE(TryStrToIPv4("192.168.1.20", V4));
  Eth->IPv4Addrs = {uint32_t(V4[0]) | uint32_t(V4[1]) << 8 | uint32_t(V4[2]) << 16 | uint32_t(V4[3]) << 24};
  Eth->IPv4Masks = {PrefixLengthToIPv4Mask(24)};
  TIn6_addr V6;
  ASSERT_TRUE(TryStrToIPv6("2001:db8::20", V6));
  Eth->IPv6Addrs = {V6};
  TIPAddr Gw;
  ASSERT_TRUE(StrToIPAddr("192.168.1.1", Gw));
  Eth->Gateways = {Gw};
  // The same bytes through zlib, the reference for this checksum.
  std::string Zlib;
  ASSERT_EQ(Testing::RunProgram({"/usr/bin/python3", "-c",
                                 "import zlib, ipaddress as i\n"
                                 "b = i.ip_address('192.168.1.20').packed + i.ip_address('255.255.255.0').packed"
                                 " + i.ip_address('2001:db8::20').packed + i.ip_address('192.168.1.1').packed\n"
                                 "print(zlib.crc32(b))"},
                                &Zlib),
            0);
  const uint32_t Crc = NetConfigCrc(List);
  EXPECT_EQ(std::to_string(Crc) + "\n", Zlib);

  // An adapter without addresses changes nothing; a netmask does.
  List.FindOrAdd("eth1");
  EXPECT_EQ(NetConfigCrc(List), Crc);
  Eth->IPv4Masks = {PrefixLengthToIPv4Mask(25)};
  EXPECT_NE(NetConfigCrc(List), Crc);
  EXPECT_EQ(NetConfigCrc(TPlatformIfList()), 0u);
}

// The veth peer is our default gateway; the monitor runs in our namespace.
class KnownNetworkVeth : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    SetGuiDispatcher(&Gui);
    Lab = std::make_unique<TVethLab>();
    // Resolved for real, not read from the lab's pinned entry.
    Lab->A.Ip({"neigh", "del", TVethLab::AddrB, "dev", TVethLab::LinkA});
    Settings().NetSelection = 1;
  }
  void TearDown() override {
    if (Lab) Lab->A.Run([] { FreeKnownNetworks(); });
    Lab.reset();
    Gui.Drain();
    SetGuiDispatcher(nullptr);
    FreeDatabase();
    Settings().NetSelection = 0;
  }
  // Called the way the main loop calls it, on "the GUI thread" placed in
  // the namespace so that the monitor it starts watches that namespace.
  bool Active(bool Collecting = true) {
    return Lab->A.Run([&] { return IsMonitoringActive(Collecting); });
  }
  TManualDispatcher Gui;
  std::unique_ptr<TVethLab> Lab;
};

TEST_F(KnownNetworkVeth, TheGatewayIsRecordedEnabledAndWatched) {
  Lab->A.Run([] { KnownNetworks().Load(); });
  EXPECT_FALSE(Active()) << "no gateway is known in the first second";
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Lab->A.Run([] { return KnownNetworks().Count(); }) == 0 && std::chrono::steady_clock::now() < Deadline) {
    EXPECT_FALSE(Active());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const THWAddr Peer = StrToHWAddr(TVethLab::MacB);
  EXPECT_EQ(Lab->A.Run([] { return NetConfigMonitor().GetGateways(); }).size(), 1u);
  TNetSelectionItem* Item = Lab->A.Run([&] { return KnownNetworks().Find(Peer); });
  ASSERT_NE(Item, nullptr) << "the gateway is known by the peer's hardware address";
  EXPECT_FALSE(Item->Enabled);
  std::string Rows;
  Testing::RunProgram({"sqlite3", "-cmd", ".timeout 10000",
                                   DataFolder.File(TMeterixDB::FileBaseName), "SELECT HWADDR, ENABLED FROM GATEWAY"},
                      &Rows);
  EXPECT_EQ(Rows, "020000770002|0\n");

  // The user enables it in the network-selection window.
  Lab->A.Run([&] {
    Item->Enabled = true;
    KnownNetworks().Save();
  });
  EXPECT_TRUE(Active());
  EXPECT_FALSE(Active(false));

  // One change of address, one event; a link without addresses, none.
  int Changes = 0;
  Gui.Drain();
  Lab->A.Run([&] { NetConfigMonitor().SetOnChange([&](TNetConfigMonitor&) { ++Changes; }); });
  Lab->A.Ip({"link", "add", "mtxe", "type", "veth", "peer", "name", "mtxf"});
  Lab->A.Ip({"link", "set", "mtxe", "up"});
  Lab->A.Ip({"link", "set", "mtxf", "up"});
  TVethLab::WaitUntilUp(Lab->A, "mtxe");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  Gui.Drain();
  EXPECT_EQ(Changes, 0);
  Lab->A.Ip({"addr", "add", "10.77.0.5/24", "dev", TVethLab::LinkA});
  ASSERT_TRUE(Gui.WaitForCall(5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(Changes, 0) << "the event runs on the GUI thread, when it drains";
  Gui.Drain();
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(Active()) << "the same gateway after the change";

  // Gone with the monitor: a late event is dropped, not run on a freed one.
  Lab->A.Ip({"addr", "del", "10.77.0.5/24", "dev", TVethLab::LinkA});
  ASSERT_TRUE(Gui.WaitForCall(5000));
  Lab->A.Run([] { FreeNetConfigMonitor(); });
  Gui.Drain();
  EXPECT_EQ(Changes, 1);
}

}  // namespace
}  // namespace Meterix
