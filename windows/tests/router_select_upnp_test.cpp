// The router selection against a real UPnP gateway: miniupnpd serves the
// router namespace of the UPnP lab, and the program's discovery runs in the
// computer's namespace (threads stay in the namespace they start in), so
// only the lab's own gateway and the lab's hostile host can answer.  The
// gateway's row and its WAN service are listed, and the adapters dialog
// adds it as a UPnP router that the adapter list saves, with nothing put in
// the secrets file; beside a clone of the gateway, the entry picked is the
// one the new adapter reads.
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "core/storage/meterix_db.h"
#include "services/router_secrets.h"
#include "services/tests/upnp_router_lab.h"
#include "services/upnp_config.h"
#include "services/upnp_device.h"
#include "services/upnp_discovery.h"
#include "shell/adapter_item_ex.h"
#include "shell/adapter_list_ex.h"
#include "shell/modal_buttons.h"
#include "tests/support/peer_process.h"
#include "tests/support/x11_tools.h"
#include "traffic/adapter_list.h"
#include "tests/support/netns_lab.h"
#include "windows/adapters_dialog.h"
#include "windows/dialog_worker.h"
#include "windows/router_select.h"
#include "windows/tests/dialog_test_fixture.h"

namespace Meterix {
namespace {

std::vector<std::string> Items(const QComboBox* Box) {
  std::vector<std::string> Out;
  for (int I = 0; I < Box->count(); ++I) Out.push_back(Box->itemText(I).toStdString());
  return Out;
}

// The names of the UPnP router adapters of the live list.
std::vector<std::string> UPnPAdapters() {
  std::vector<std::string> Out;
  for (int I = 0; I < AdapterList().Count(); ++I)
    if (AdapterList()[I].Kind == akUPnPRouter) Out.push_back(AdapterList()[I].Name);
  return Out;
}

// True once discovery holds a gateway with at least one service.
bool GatewayFound() {
  TUPnPDiscovery& D = UPnPDiscovery();
  std::lock_guard<std::mutex> Lock(D.TableLock());
  for (const auto& Entry : D.Table())
    if (!Entry.second->Items.empty()) return true;
  return false;
}

class RouterSelectUpnp : public Testing::DialogTest {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    if (const std::string Tool = Testing::MissingProgram({"/usr/sbin/miniupnpd"}); !Tool.empty())
      GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
    // The dialog's own thread leaves the machine's network too: without a
    // default route it proposes no router to ask, so nothing but the lab is
    // ever reached.
    ASSERT_EQ(unshare(CLONE_NEWNET), 0);
    DialogTest::SetUp();
    SetAdapterList(std::make_unique<TAdapterListEx>());
  }
  void TearDown() override {
    // Its threads must end before the lab's namespaces do.
    FreeUPnPDiscovery();
    FreeAdapterList();
    if (Home) DialogTest::TearDown();
  }
};

TEST_F(RouterSelectUpnp, ListsTheLabGatewayAndAddsItAsAUPnPRouter) {
  Testing::TUPnPRouterLab Lab;
  Testing::TGatewayDaemon Gateway;
  ASSERT_TRUE(Gateway.Start(Lab.Router, Testing::GatewayUuid, "lan0"));
  Lab.Lan.Run([] { UPnPDiscovery(); });
  ASSERT_TRUE(Until(GatewayFound)) << Gateway.Log();

  TfmAdapters D;
  std::vector<std::string> Gateways, Services;
  D.OnRouterSelect = [&](TfmRouterSelect& R) {
    R.show();
    EXPECT_FALSE(R.GatewaysPending()) << "a filled table is not waited for";
    EXPECT_TRUE(R.leSNMPTarget->text().isEmpty()) << "no gateway here";
    ASSERT_TRUE(Until([&] { return !R.Worker()->Busy(); }));
    R.rbUPnP->setChecked(true);
    Gateways = Items(R.cmbUPnPTarget);
    Services = Items(R.cmbUPnPWanIf);
    EXPECT_EQ(R.GetMode(), akUPnPRouter);
    EXPECT_EQ(R.GetRouterName(), "Lab Gateway WANCommonIFC1");
    R.ModalControls()->btOK->click();
  };
  D.show();
  D.RouterMonitoringClick();
  EXPECT_EQ(Gateways, std::vector<std::string>{"Lab Gateway (10.77.0.1)"});
  EXPECT_EQ(Services, std::vector<std::string>{"WANCommonIFC1"});

  TUPnPConfig Expected;
  Expected.UDN = Testing::WanUdn(Testing::GatewayUuid);
  Expected.Name = "Lab Gateway";
  Expected.Host = "10.77.0.1";
  const std::string Config = Expected.ToJson();
  ASSERT_EQ(D.ListedNames(), std::vector<std::string>{Config});
  EXPECT_TRUE(D.IsChecked(Config));
  D.ModalControls()->btOK->click();
  ASSERT_EQ(AdapterList().Count(), 1);
  EXPECT_EQ(AdapterList()[0].Kind, akUPnPRouter);
  EXPECT_TRUE(AdapterList()[0].Active());
  AdapterList().Save(Database());
  EXPECT_EQ(Testing::Sqlite3(DataFolder.File("Meterix.db3"), "SELECT NAME, KIND, DESC, ACTIVE FROM ADAPTER"),
            Config + "|2|Lab Gateway WANCommonIFC1|1\n");
  TRouterSecret S;
  EXPECT_FALSE(GetRouterSecret(Config, S)) << "a UPnP gateway has no credentials to keep";
}

// A UPnP router adapter stored before the address was kept (or never bound,
// several devices claiming its UDN) is the gateway the user picks again: it
// takes the picked address, under the row and usage it has, and no second
// adapter counts the same gateway beside it.  One bound to an address is
// another router only when picked at another address.
TEST_F(RouterSelectUpnp, AGatewayStoredWithoutItsAddressTakesThePickedOne) {
  Testing::TUPnPRouterLab Lab;
  Testing::TGatewayDaemon Gateway;
  ASSERT_TRUE(Gateway.Start(Lab.Router, Testing::GatewayUuid, "lan0"));
  Lab.Lan.Run([] { UPnPDiscovery(); });
  ASSERT_TRUE(Until(GatewayFound)) << Gateway.Log();
  TUPnPConfig Stored;
  Stored.UDN = Testing::WanUdn(Testing::GatewayUuid);
  Stored.Name = "Lab Gateway";
  const std::string Before = Stored.ToJson();
  const std::string Db = DataFolder.File("Meterix.db3");
  Testing::Sqlite3(Db, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('" + Before + "', 2, 'Home router', 0)");
  AdapterList().Load(Database());
  ASSERT_EQ(UPnPAdapters(), std::vector<std::string>{Before});
  std::string Id = Testing::Sqlite3(Db, "SELECT ID FROM ADAPTER WHERE KIND = 2");
  Id.pop_back();

  TfmAdapters D;
  D.OnRouterSelect = [&](TfmRouterSelect& R) {
    R.show();
    ASSERT_TRUE(Until([&] { return !R.Worker()->Busy(); }));
    R.rbUPnP->setChecked(true);
    R.ModalControls()->btOK->click();
  };
  D.show();
  D.RouterMonitoringClick();
  Stored.Host = "10.77.0.1";
  const std::string After = Stored.ToJson();
  EXPECT_EQ(D.ListedNames(), std::vector<std::string>{After});
  EXPECT_EQ(D.SelectedName(), After);
  ASSERT_EQ(UPnPAdapters(), std::vector<std::string>{After});
  std::string Description;
  for (int I = 0; I < AdapterList().Count(); ++I)
    if (AdapterList()[I].Name == After) Description = AdapterList()[I].Description;
  EXPECT_EQ(Description, "Home router") << "the user's own name stays";
  AdapterList().Save(Database());
  EXPECT_EQ(Testing::Sqlite3(Db, "SELECT ID, NAME, DESC FROM ADAPTER WHERE KIND = 2"),
            Id + "|" + After + "|Home router\n");

  // Bound, it is that address's router: the same pick selects it again.
  TfmAdapters Again;
  Again.OnRouterSelect = D.OnRouterSelect;
  Again.RouterMonitoringClick();
  EXPECT_EQ(Again.SelectedName(), After);
  EXPECT_EQ(UPnPAdapters(), std::vector<std::string>{After});
}

// How often What is in Log.
size_t Occurrences(const std::string& Log, const std::string& What) {
  size_t N = 0;
  for (size_t At = Log.find(What); At != std::string::npos; At = Log.find(What, At + 1)) ++N;
  return N;
}

// The addresses that serve a description with UDN, as discovery holds them.
std::set<std::string> Claimants(const std::string& UDN) {
  TUPnPDiscovery& D = UPnPDiscovery();
  std::lock_guard<std::mutex> Lock(D.TableLock());
  std::set<std::string> Out;
  for (const auto& Entry : D.Table())
    if (const TUPnPServiceItem* Item = Entry.second->Find(UDN)) Out.insert(Item->Host);
  return Out;
}

// A clone of the gateway on the LAN (services/tests/upnp_lab_hostile.py:
// the gateway's description with its UDNs and name, the control URL moved
// to the hostile host, answering every search first) beside miniupnpd.  The
// two are listed apart, each with its address, and each shows the one WAN
// service it serves.  The entry picked is the address the new adapter is
// bound to: picked, the gateway is read (the counters are its router's
// kernel's, and nothing is asked of the clone); picked, the clone is read
// and the gateway is asked nothing.  Either way the other claimant is told.
TEST_F(RouterSelectUpnp, TwoDevicesClaimingTheGatewayAreListedApartAndThePickedOneIsRead) {
  Testing::TUPnPRouterLab Lab;
  Testing::TGatewayDaemon Gateway;
  ASSERT_TRUE(Gateway.Start(Lab.Router, Testing::GatewayUuid, "lan0"));
  Testing::TPeerProcess Clone;
  Testing::TPeerOptions O;
  O.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/services/tests/upnp_lab_hostile.py", "clone",
            Testing::GatewayUuid, "10.77.0.1", "10.77.0.3"};
  O.ReadyPattern = "READY";
  ASSERT_TRUE(Lab.Hostile.Run([&] { return Clone.Start(O); }));
  const std::string UDN = Testing::WanUdn(Testing::GatewayUuid);
  Lab.Lan.Run([] { UPnPDiscovery(); });
  ASSERT_TRUE(Until([&] { return Claimants(UDN) == std::set<std::string>{"10.77.0.1", "10.77.0.3"}; }))
      << Gateway.Log() << Clone.Log();
  // Traffic through the router, so that its counters are its own.
  const uint16_t Port = 40132;
  const int Sink = Testing::UdpSocket(Lab.Isp, "198.51.100.1", Port, false);
  const int Up = Testing::UdpSocket(Lab.Lan, "198.51.100.1", Port, true);
  const std::vector<char> Datagram(1400, 'x');

  struct Case {
    const char* Host;  // the claimant picked
    bool Gateway;
  } Cases[] = {{"10.77.0.1", true}, {"10.77.0.3", false}};
  for (const auto& C : Cases) {
    TfmAdapters D;
    std::vector<std::string> Gateways;
    std::map<std::string, std::vector<std::string>> Services;  // per entry
    D.OnRouterSelect = [&](TfmRouterSelect& R) {
      R.show();
      ASSERT_TRUE(Until([&] { return !R.Worker()->Busy(); }));
      R.rbUPnP->setChecked(true);
      Gateways = Items(R.cmbUPnPTarget);
      for (int I = 0; I < R.cmbUPnPTarget->count(); ++I) {
        R.cmbUPnPTarget->setCurrentIndex(I);
        Services[Gateways[size_t(I)]] = Items(R.cmbUPnPWanIf);
      }
      R.cmbUPnPTarget->setCurrentIndex(R.cmbUPnPTarget->findText(QString("Lab Gateway (%1)").arg(C.Host)));
      EXPECT_EQ(R.GetRouterName(), "Lab Gateway WANCommonIFC1") << C.Host;
      R.ModalControls()->btOK->click();
    };
    D.show();
    D.RouterMonitoringClick();
    const std::vector<std::string> Listed{"Lab Gateway (10.77.0.1)", "Lab Gateway (10.77.0.3)"};
    EXPECT_EQ(Gateways, Listed) << C.Host;
    for (const std::string& Entry : Listed)
      EXPECT_EQ(Services[Entry], std::vector<std::string>{"WANCommonIFC1"}) << Entry;
    TUPnPConfig Expected;
    Expected.UDN = UDN;
    Expected.Name = "Lab Gateway";
    Expected.Host = C.Host;
    const std::string Config = Expected.ToJson();
    ASSERT_EQ(D.SelectedName(), Config) << C.Host;
    D.ModalControls()->btOK->click();

    // The adapter's device as the program makes it: loaded with the name.
    const size_t GatewayAsked = Occurrences(Gateway.Log(), "POST /ctl/CmnIfCfg");
    const size_t CloneAsked = Occurrences(Clone.Log(), "POST");
    TUPnPDevice Device(TUPnPDevice::TOptions{nullptr, 200, 30000});
    Device.LoadConfig(Config);
    Lab.Lan.Run([&] { Device.Start(); });
    if (C.Gateway) {
      // The router's own counters, and again after they moved.
      for (int Pass = 0; Pass < 2; ++Pass) {
        for (int I = 0; I < 100; ++I)
          ASSERT_EQ(::send(Up, Datagram.data(), Datagram.size(), 0), ssize_t(Datagram.size()));
        ASSERT_TRUE(Testing::WaitFor([&] {
          const TDeviceReading R = Device.Reading();
          const Testing::TProcNetDev Wan = Lab.Wan();
          return R.Valid && R.InOctets == Wan.RxBytes && R.OutOctets == Wan.TxBytes;
        })) << Device.LastError() << "\n" << Gateway.Log();
      }
    } else {
      ASSERT_TRUE(Testing::WaitFor([&] {
        const TDeviceReading R = Device.Reading();
        return R.Valid && Occurrences(Clone.Log(), "POST") > CloneAsked + 8;
      })) << Device.LastError() << "\n" << Clone.Log();
      EXPECT_GE(Device.Reading().OutOctets, 1000000000000ull) << "the clone's counters";
    }
    const std::string Notice = Device.TakeNotice();
    Device.Stop();
    EXPECT_EQ(Device.Config().Host, C.Host);
    if (C.Gateway) {
      EXPECT_EQ(Occurrences(Clone.Log(), "POST"), CloneAsked) << "the clone was asked for counters";
      EXPECT_GT(Occurrences(Gateway.Log(), "POST /ctl/CmnIfCfg"), GatewayAsked);
      EXPECT_NE(Notice.find("10.77.0.3"), std::string::npos) << "the clone was not told: " << Notice;
    } else {
      EXPECT_EQ(Occurrences(Gateway.Log(), "POST /ctl/CmnIfCfg"), GatewayAsked) << "the gateway was asked";
      EXPECT_NE(Notice.find("10.77.0.1"), std::string::npos) << "the gateway was not told: " << Notice;
    }
    std::printf("picked %s: %zu counter requests to miniupnpd, %zu to the clone; told: %s\n", C.Host,
                Occurrences(Gateway.Log(), "POST /ctl/CmnIfCfg") - GatewayAsked,
                Occurrences(Clone.Log(), "POST") - CloneAsked, Notice.c_str());
  }
  ::close(Sink);
  ::close(Up);
}

}  // namespace
}  // namespace Meterix
