// The adapters dialog and the router selection, in a network namespace of
// the test's own (loopback, a dummy link with a default route, snmpd on
// loopback), so discovery and the proposed gateway never reach the
// machine's real network: the rows and their check boxes, renaming,
// deleting a router with its row and credentials, adding one whose
// credentials land only in the private file, and the router selection's
// gateway, interfaces and refusals.
#include "windows/adapters_dialog.h"

#include <sched.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/settings/language.h"
#include "core/storage/adapter_store.h"
#include "platform/ui/action_list.h"
#include "platform/ui/dialogs.h"
#include "services/router_secrets.h"
#include "services/snmp_config.h"
#include "shell/adapter_item_ex.h"
#include "shell/adapter_list_ex.h"
#include "shell/modal_buttons.h"
#include "tests/support/snmp_agent.h"
#include "traffic/adapter_list.h"
#include "windows/dialog_worker.h"
#include "windows/router_select.h"
#include "windows/tests/dialog_test_fixture.h"

namespace Meterix {
namespace {

// The whole program runs in a network namespace of its own, made before
// any thread: every thread and child it starts inherits it.
class OwnNetwork : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "needs root (CI runs as root)";
    for (const std::vector<std::string>& Args :
         std::vector<std::vector<std::string>>{{"ip", "link", "set", "lo", "up"},
                                               {"ip", "link", "add", "d0", "type", "veth", "peer", "name", "d1"},
                                               {"ip", "link", "set", "d1", "up"},
                                               {"ip", "addr", "add", "10.77.0.2/24", "dev", "d0"},
                                               {"ip", "link", "set", "d0", "up"},
                                               {"ip", "route", "add", "default", "via", "10.77.0.1"}})
      ASSERT_EQ(Testing::RunProgram(Args), 0) << Args[1] << " " << Args[2];
    Ready = true;
  }
  // Each test checks it: a failed set-up must fail them, not skip them.
  static inline bool Ready = false;
};
const auto* const Network = ::testing::AddGlobalTestEnvironment(new OwnNetwork);

constexpr const char* RouterConfig = R"({"wanifname":"wan0","target":"192.0.2.1","version":2})";

class AdaptersDialog : public Testing::DialogTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OwnNetwork::Ready);
    DialogTest::SetUp();
    SetAdapterList(std::make_unique<TAdapterListEx>());
    AdapterList().OnListChange = [this] { ++ListChanges; };
    auto Add = [](const char* Name, const char* Desc, uint8_t Kind, bool Active) {
      TAdapterItem& I = AdapterList().Add(std::make_unique<TAdapterItemEx>(Name, Desc, Kind));
      I.SetActive(Active);
    };
    Add("lo", "Loopback", akAdapter, true);
    Add(ApplicationsAdapterName, "Applications", akApplications, true);
    Add(RouterConfig, "Router", akSNMPRouter, false);
    Add("d0", "", akAdapter, false);
    for (const char* Sql :
         {"INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('lo', 0, 'Loopback', 1)",
          "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('{\"wanifname\":\"wan0\",\"target\":\"192.0.2.1\","
          "\"version\":2}', 1, 'Router', 1)"})
      Testing::Sqlite3(DataFolder.File("Meterix.db3"), Sql);
    PutRouterSecret(RouterConfig, {"c0mmunity-7", "", ""});
  }
  void TearDown() override {
    FreeAdapterList();
    DialogTest::TearDown();
  }
  std::string StoredNames() {
    return Testing::Sqlite3(DataFolder.File("Meterix.db3"), "SELECT NAME FROM ADAPTER ORDER BY ID");
  }
  int ListChanges = 0;
};

TEST_F(AdaptersDialog, ListsEveryAdapterButApplicationsWithItsActiveFlag) {
  TfmAdapters D;
  EXPECT_EQ(D.ListedNames(), (std::vector<std::string>{"lo", RouterConfig, "d0"}));
  EXPECT_TRUE(D.IsChecked("lo"));
  EXPECT_FALSE(D.IsChecked(RouterConfig));
  EXPECT_FALSE(D.IsChecked("d0"));
}

TEST_F(AdaptersDialog, ActionsAndDetailsFollowTheSelection) {
  struct Case {
    const char* Name;
    bool Delete;
    const char* Details;
  } Cases[] = {
      {"d0", false, "IP address: 10.77.0.2, fe80::"},
      {RouterConfig, true, ""},  // an inactive router has no device to name
  };
  TfmAdapters D;
  D.show();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    D.Select(C.Name);
    D.acRename->Update();
    D.acDeleteAdapter->Update();
    EXPECT_TRUE(D.acRename->isEnabled());
    EXPECT_EQ(D.acDeleteAdapter->isEnabled(), C.Delete);
    EXPECT_EQ(D.lbDetails->text().toStdString().rfind(C.Details, 0), 0u) << D.lbDetails->text().toStdString();
    if (!*C.Details) {
      EXPECT_TRUE(D.lbDetails->text().isEmpty());
    }
  }
}

// The dialog opens on the first row with its details, before any click.
// The list is made anew with an adapter that has an address first.
TEST_F(AdaptersDialog, OpensWithTheFirstRowsDetails) {
  FreeAdapterList();
  SetAdapterList(std::make_unique<TAdapterListEx>());
  AdapterList().Add(std::make_unique<TAdapterItemEx>("d0", "Wired", akAdapter)).SetActive(true);
  AdapterList().Add(std::make_unique<TAdapterItemEx>("lo", "Loopback", akAdapter)).SetActive(true);
  TfmAdapters D;
  D.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(D.SelectedName(), "d0");
  EXPECT_EQ(D.lbDetails->text().toStdString().rfind("IP address: 10.77.0.2", 0), 0u) << D.lbDetails->text().toStdString();
  D.acRename->Update();
  EXPECT_TRUE(D.acRename->isEnabled());
}

TEST_F(AdaptersDialog, OkAppliesTheCheckBoxesAndCancelLeavesThem) {
  for (bool Ok : {false, true}) {
    SCOPED_TRACE(Ok);
    TfmAdapters D;
    D.show();
    D.SetChecked("lo", false);
    D.SetChecked("d0", true);
    (Ok ? D.ModalControls()->btOK : D.ModalControls()->btCancel)->click();
    TAdapterList& L = AdapterList();
    EXPECT_EQ(L[0].Active(), !Ok);
    EXPECT_EQ(L[3].Active(), Ok);
    EXPECT_TRUE(L[1].Active()) << "the applications adapter is never touched";
  }
  EXPECT_EQ(ListChanges, 1) << "the tray's menu follows OK";
}

// Rename asks through the program's own input box: its caption, prompt and
// buttons speak the user's language (German here), and Cancel keeps the
// description.
TEST_F(AdaptersDialog, RenameTakesAnyTextAsTheDescriptionThroughTheProgramsInputBox) {
  Language().SetLanguage("German");
  Platform::SetDialogTranslator([](const std::string& T) { return Language().Translate(T); });
  struct TCase {
    const char* Text;
    bool Ok;
    const char* Description;
  };
  const TCase Cases[] = {{"Uplink", true, "Uplink"}, {"Other", false, "Uplink"}, {"", true, ""}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    TfmAdapters D;
    D.show();
    D.Select("lo");
    std::string Title, Prompt;
    QStringList Buttons;
    Testing::AnswerNextModal<QInputDialog>([&](QInputDialog& Q) {
      Title = Q.windowTitle().toStdString();
      Prompt = Q.labelText().toStdString();
      for (QPushButton* B : Q.findChildren<QPushButton*>()) Buttons << B->text();
      Q.setTextValue(QString::fromLatin1(C.Text));
      C.Ok ? Q.accept() : Q.reject();
    });
    D.acRenameExecute();
    EXPECT_EQ(Title, "Umbenennen");
    EXPECT_EQ(Prompt, Language().Translate("Connection"));
    EXPECT_TRUE(Buttons.contains(QStringLiteral("Abbrechen"))) << Buttons.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(AdapterList()[0].Description, C.Description);
  }
  Platform::SetDialogTranslator(nullptr);
  Language().SetLanguage("English");
}

TEST_F(AdaptersDialog, DeletingARouterTakesItsRowItsCredentialsAndItsMenuEntry) {
  for (bool Yes : {false, true}) {
    SCOPED_TRACE(Yes);
    TfmAdapters D;
    D.show();
    D.Select(RouterConfig);
    // Captioned by this window, with a warning: the usage data go for good.
    QString Title;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    Testing::AnswerNextModal<QMessageBox>([&, Yes](QMessageBox& B) {
      Title = B.windowTitle();
      Icon = B.icon();
      B.button(Yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    D.acDeleteAdapterExecute();
    EXPECT_EQ(Title, D.windowTitle());
    EXPECT_EQ(Icon, QMessageBox::Warning);
    TRouterSecret S;
    const bool Stored = GetRouterSecret(RouterConfig, S);
    const std::string Rows = StoredNames();
    if (!Yes) {
      EXPECT_EQ(D.ListedNames().size(), 3u);
      EXPECT_TRUE(Stored);
      EXPECT_NE(Rows.find("wan0"), std::string::npos);
      continue;
    }
    EXPECT_EQ(D.ListedNames(), (std::vector<std::string>{"lo", "d0"}));
    EXPECT_EQ(AdapterList().Count(), 3);
    EXPECT_FALSE(Stored);
    EXPECT_EQ(Testing::ReadFile(RouterSecretsFile()).find("c0mmunity-7"), std::string::npos);
    EXPECT_EQ(Rows, "lo\n") << "the local adapter's row stays";
    EXPECT_EQ(ListChanges, 1);
  }
}

class RouterSelect : public Testing::DialogTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OwnNetwork::Ready);
    DialogTest::SetUp();
    SetAdapterList(std::make_unique<TAdapterListEx>());
    // A router that answers SNMPv2c only, as many do.
    Agent.ExtraLines =
        "com2sec v2only 127.0.0.1 public\n"
        "group v2group v2c v2only\n"
        "view everything included .1\n"
        "access v2group \"\" any noauth exact everything none none\n";
    ASSERT_TRUE(Agent.Start());
  }
  void TearDown() override {
    FreeAdapterList();
    DialogTest::TearDown();
  }
  // Waits until the dialog's work is done.
  static void Settle(TfmRouterSelect& R) { ASSERT_TRUE(Until([&] { return !R.Worker()->Busy(); })); }
  Kinlet::Testing::TSnmpdAgent Agent;
};

TEST_F(RouterSelect, ProposesTheGatewayAndListsAV2cRoutersInterfacesAfterV1Fails) {
  TfmRouterSelect R(nullptr, Agent.Port);
  EXPECT_EQ(R.leSNMPTarget->text().toStdString(), "10.77.0.1");
  R.show();
  Settle(R);
  R.leSNMPTarget->setText(QStringLiteral("127.0.0.1"));
  R.LoadSnmpInterfaces();
  Settle(R);
  std::vector<std::string> Names;
  for (int I = 0; I < R.cmbSNMPWanIf->count(); ++I) Names.push_back(R.cmbSNMPWanIf->itemText(I).toStdString());
  EXPECT_EQ(Names, (std::vector<std::string>{"d0", "d1", "lo"}));
  EXPECT_EQ(R.CommInfo().Version, 2) << "the version that worked is kept";
  R.cmbSNMPWanIf->setCurrentIndex(2);
  EXPECT_EQ(R.GetMode(), 1);
  EXPECT_EQ(R.GetRouterName(), "127.0.0.1 lo");
  const std::string Config = R.CreateRouterConfig();
  EXPECT_EQ(Config, R"({"wanifname":"lo","target":"127.0.0.1","version":2})");
  EXPECT_EQ(Config.find("public"), std::string::npos) << "no credential in the configuration text";
}

// The list of interfaces belongs to the address that answered: after
// 127.0.0.1 had answered, "bogus" and OK once added an adapter "bogus lo".
// Another address empties the list at once, a failed query leaves it empty,
// and OK refuses until the address typed has answered.
TEST_F(RouterSelect, AnotherAddressOrAFailedQueryEmptiesTheListAndOkRefuses) {
  for (bool Query : {false, true}) {
    SCOPED_TRACE(Query ? "the new address was asked" : "OK before the new address was asked");
    Boxes.clear();
    TfmRouterSelect R(nullptr, Agent.Port);
    R.show();
    Settle(R);
    R.leSNMPTarget->setText(QStringLiteral("127.0.0.1"));
    R.LoadSnmpInterfaces();
    Settle(R);
    ASSERT_GT(R.cmbSNMPWanIf->count(), 0);
    R.leSNMPTarget->setText(QStringLiteral("bogus"));
    if (Query) {
      R.LoadSnmpInterfaces();
      Settle(R);
    }
    EXPECT_EQ(R.cmbSNMPWanIf->count(), 0);
    ExpectBox();
    R.ModalControls()->btOK->click();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text.substr(0, 32), "Router interface cannot be empty");
    EXPECT_TRUE(R.isVisible());
    EXPECT_NE(R.result(), QDialog::Accepted);
  }
}

TEST_F(RouterSelect, OkRefusesAnEmptyListWithTheProtocolsSentence) {
  struct Case {
    bool Upnp;
    const char* Box;
  } Cases[] = {
      {false,
       "Router interface cannot be empty. Your router probably does not support the SNMP protocol, which is required "
       "for this feature."},
      {true,
       "Gateway name cannot be empty. Your router probably does not support the UPnP protocol, which is required for "
       "this feature."},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Upnp);
    Boxes.clear();
    TfmRouterSelect R(nullptr, Agent.Port);
    R.show();
    Settle(R);
    (C.Upnp ? R.rbUPnP : R.rbSNMP)->setChecked(true);
    EXPECT_EQ(R.leSNMPTarget->isEnabled(), !C.Upnp);
    EXPECT_EQ(R.cmbUPnPTarget->isEnabled(), C.Upnp);
    ExpectBox();
    R.ModalControls()->btOK->click();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Boxes[0].Text, C.Box);
    EXPECT_TRUE(R.isVisible());
  }
}

TEST_F(RouterSelect, AnAddedRouterKeepsItsCredentialsOnlyInThePrivateFile) {
  TfmAdapters D(nullptr, Agent.Port);
  D.OnRouterSelect = [&](TfmRouterSelect& R) {
    R.show();
    Settle(R);
    R.leSNMPTarget->setText(QStringLiteral("127.0.0.1"));
    R.LoadSnmpInterfaces();
    Settle(R);
    R.cmbSNMPWanIf->setCurrentText(QStringLiteral("lo"));
    R.ModalControls()->btOK->click();
  };
  D.show();
  D.RouterMonitoringClick();
  const std::string Config = R"({"wanifname":"lo","target":"127.0.0.1","version":2})";
  ASSERT_EQ(D.ListedNames(), (std::vector<std::string>{Config}));
  EXPECT_TRUE(D.IsChecked(Config));
  EXPECT_EQ(D.SelectedName(), Config);
  TRouterSecret S;
  ASSERT_TRUE(GetRouterSecret(Config, S));
  EXPECT_EQ(S.Community, "public");
  struct stat St {};
  ASSERT_EQ(stat(RouterSecretsFile().c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  // Adding the same router again selects it and stores nothing twice.
  D.RouterMonitoringClick();
  EXPECT_EQ(D.ListedNames().size(), 1u);
  D.ModalControls()->btOK->click();
  ASSERT_EQ(AdapterList().Count(), 1);
  EXPECT_TRUE(AdapterList()[0].Active());
  EXPECT_EQ(AdapterList()[0].Description, "127.0.0.1 lo");
  Settings().Save();
  AdapterList().Save(Database());
  // The agent's folder was the data folder when the database was made.
  const std::string File = Agent.Folder.File("Meterix.db3");
  const std::string Db = Testing::ReadFile(File);
  EXPECT_EQ(Db.find("public"), std::string::npos) << "no community byte in the database";
  EXPECT_NE(Testing::Sqlite3(File, "SELECT NAME FROM ADAPTER").find("wanifname"), std::string::npos);
}

}  // namespace
}  // namespace Meterix
