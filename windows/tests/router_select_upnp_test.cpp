// The router selection against a real UPnP gateway: miniupnpd serves the
// router namespace of the UPnP lab, and the program's discovery runs in the
// computer's namespace (threads stay in the namespace they start in), so
// only the lab's own gateway can answer.  The gateway's row and its WAN
// service are listed, and the adapters dialog adds it as a UPnP router
// that the adapter list saves, with nothing put in the secrets file.
#include <sched.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <mutex>

#include "core/storage/meterix_db.h"
#include "services/router_secrets.h"
#include "services/tests/upnp_router_lab.h"
#include "services/upnp_config.h"
#include "services/upnp_discovery.h"
#include "shell/adapter_item_ex.h"
#include "shell/adapter_list_ex.h"
#include "shell/modal_buttons.h"
#include "tests/support/x11_tools.h"
#include "traffic/adapter_list.h"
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
  EXPECT_EQ(Gateways, std::vector<std::string>{"Lab Gateway"});
  EXPECT_EQ(Services, std::vector<std::string>{"WANCommonIFC1"});

  TUPnPConfig Expected;
  Expected.UDN = Testing::WanUdn(Testing::GatewayUuid);
  Expected.Name = "Lab Gateway";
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

}  // namespace
}  // namespace Meterix
