// The SNMP credentials dialog against a real snmpd on loopback: the pages
// and the index tables as the router configuration stores them, the fields
// each security level needs, "Auto" found by the router before OK is
// taken, the Test that reads the system group, and each failure in words.
#include "windows/snmp_settings_dialog.h"

#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "platform/ui/action_list.h"
#include "shell/modal_buttons.h"
#include "tests/support/snmp_agent.h"
#include "windows/dialog_worker.h"
#include "windows/tests/dialog_test_fixture.h"

namespace Meterix {
namespace {

using Kinlet::TKinletSnmpAuthType;
using Kinlet::TKinletSnmpPrivType;

// Every test here gets its own agent, started in SetUp, and points a dialog at that agent's port.
// OK and Test start work in the dialog's worker and return at once, so results are awaited through
// Until, either as a box or as the dialog being accepted.
class SnmpSettingsDialog : public Testing::DialogTest {
 protected:
  // Presses Button and waits for the box the dialog's call ends with.
  void PressAndWait(TfmSnmpSettings& D, QPushButton* Button) {
    // Compared by count and not by emptiness, so that boxes from an earlier call do not end the
    // wait.
    const size_t Before = Boxes.size();
    ExpectBox();
    Button->click();
    // The work may already be over when the click returns, so the buttons are checked only while
    // it runs. Meanwhile OK is locked against a second start, and Cancel stays open as the way
    // out.
    if (D.Worker()->Busy()) {
      EXPECT_FALSE(D.ModalControls()->btOK->isEnabled());
      EXPECT_TRUE(D.ModalControls()->btCancel->isEnabled());
    }
    ASSERT_TRUE(Until([&] { return Boxes.size() > Before; }));
  }
  // Leaves AuthType and PrivType untouched, so both boxes stand at "Auto" and OK has something to
  // detect. AgentPort must be set before a button is pressed, or the dialog would not ask the test
  // agent.
  void ShowV3(TfmSnmpSettings& D, const char* User, const char* AuthPass, const char* PrivPass, int Level) {
    TCommInfo C;
    C.Target = "127.0.0.1";
    C.Version = 3;
    C.UserName = User;
    C.AuthPass = AuthPass;
    C.PrivPass = PrivPass;
    C.AuthPriv = uint8_t(Level);
    D.WriteCommInfo(C);
    D.AgentPort = Agent.Port;
    D.show();
  }
  void SetUp() override {
    DialogTest::SetUp();
    // If the agent does not start, this fatal failure makes the test framework skip the test body.
    ASSERT_TRUE(Agent.Start());
  }
  Kinlet::Testing::TSnmpdAgent Agent;
};

// Three numberings meet here: the position in the combo box, the index stored in the configuration
// and the client's enum. Each entry is followed from text to position to stored index to enum, and
// then from the index back to the position. A new or moved entry must keep all of them in step.
TEST(SnmpSettingsLists, EachEntryStoresTheIndexOfItsClientAlgorithm) {
  struct AuthCase {
    const char* Text;
    TKinletSnmpAuthType Client;
  } Auths[] = {{"MD5", TKinletSnmpAuthType::satMd5},       {"SHA1", TKinletSnmpAuthType::satSha1},
               {"SHA224", TKinletSnmpAuthType::satSha224}, {"SHA256", TKinletSnmpAuthType::satSha256},
               {"SHA384", TKinletSnmpAuthType::satSha384}, {"SHA512", TKinletSnmpAuthType::satSha512}};
  // The plain names "AES-192" and "AES-256" stand for the Cisco key forms; the entries ending in
  // "-B" stand for the others. Swapping them would change what stored settings mean.
  struct PrivCase {
    const char* Text;
    TKinletSnmpPrivType Client;
  } Privs[] = {{"DES", TKinletSnmpPrivType::sptDes},
               {"3DES", TKinletSnmpPrivType::spt3Des},
               {"AES", TKinletSnmpPrivType::sptAes128},
               {"AES-192", TKinletSnmpPrivType::sptAes192Cisco},
               {"AES-256", TKinletSnmpPrivType::sptAes256Cisco},
               {"AES-192-B", TKinletSnmpPrivType::sptAes192},
               {"AES-256-B", TKinletSnmpPrivType::sptAes256}};
  TfmSnmpSettings D;
  for (const AuthCase& C : Auths) {
    SCOPED_TRACE(C.Text);
    const int Position = D.cmbAuthType->findText(QString::fromLatin1(C.Text));
    // Position 0 is "Auto" and findText gives -1 for a missing text, so a real algorithm has to be
    // above 0.
    ASSERT_GT(Position, 0);
    EXPECT_EQ(AuthTypeOf(uint8_t(AuthTypeOfPosition(Position))), C.Client);
    EXPECT_EQ(PositionOfAuthType(AuthTypeOfPosition(Position)), Position);
  }
  for (const PrivCase& C : Privs) {
    SCOPED_TRACE(C.Text);
    const int Position = D.cmbPrivType->findText(QString::fromLatin1(C.Text));
    ASSERT_GT(Position, 0);
    EXPECT_EQ(PrivTypeOf(uint8_t(PrivTypeOfPosition(Position))), C.Client);
    EXPECT_EQ(PositionOfPrivType(PrivTypeOfPosition(Position)), Position);
  }
  EXPECT_EQ(AuthTypeOfPosition(0), AuthTypeAuto);
  EXPECT_EQ(PrivTypeOfPosition(0), PrivTypeAuto);
}

// Version 0 is shown on the v1 page and reads back as 1. All fields are filled in every case, so a
// value that belongs to another page would be noticed if it came back.
TEST(SnmpSettingsLists, ThePageFollowsTheVersionAndReadsBackWithItsOwnFields) {
  struct Case {
    int32_t Version;
    const char* Page;
    int32_t ReadVersion;
  } Cases[] = {{0, "tsSNMPv1", 1}, {1, "tsSNMPv1", 1}, {2, "tsSNMPv2", 2}, {3, "tsSNMPv3", 3}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Version);
    TfmSnmpSettings D;
    TCommInfo In;
    In.Target = "192.0.2.1";
    In.Version = C.Version;
    In.Community = "c0mm";
    In.UserName = "meter";
    In.AuthPass = "authpass123";
    In.PrivPass = "privpass123";
    In.AuthPriv = 2;
    In.AuthType = 2;  // SHA-256
    In.PrivType = 4;  // AES-256 in the extended-key form
    D.WriteCommInfo(In);
    EXPECT_EQ(D.pcDeviceInfo->currentWidget()->objectName().toStdString(), C.Page);
    // Only the page on view counts. For versions 1 and 2 the stored types 2 and 4 come back as
    // Auto, while for version 3 they survive unchanged.
    const TCommInfo Out = D.ReadCommInfo();
    EXPECT_EQ(Out.Version, C.ReadVersion);
    EXPECT_EQ(Out.Target, "192.0.2.1") << "kept though no field shows it";
    if (C.ReadVersion < 3) {
      EXPECT_EQ(Out.Community, "c0mm");
      EXPECT_EQ(Out.AuthType, AuthTypeAuto);
      EXPECT_EQ(Out.PrivType, PrivTypeAuto);
    } else {
      EXPECT_EQ(Out.UserName, "meter");
      EXPECT_EQ(Out.AuthPriv, 2);
      EXPECT_EQ(D.cmbAuthType->currentText().toStdString(), "SHA256");
      // Stored index 4 must select "AES-256" and not "AES-256-B", which has the same key length
      // but a different key form.
      EXPECT_EQ(D.cmbPrivType->currentText().toStdString(), "AES-256");
      EXPECT_EQ(Out.AuthType, 2);
      EXPECT_EQ(Out.PrivType, 4);
    }
    EXPECT_EQ(D.leCommunityV1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(D.leCommunityV2->echoMode(), QLineEdit::Password);
  }
}

// Level 0 needs no password, level 1 authentication only, level 2 privacy too. At level 1, 1 >= 1
// enables the authentication fields and 1 >= 2 leaves the privacy fields off.
TEST(SnmpSettingsLists, EachLevelEnablesTheFieldsItNeeds) {
  TfmSnmpSettings D;
  for (int Level : {0, 1, 2}) {
    SCOPED_TRACE(Level);
    D.cmbAuthPriv->setCurrentIndex(Level);
    EXPECT_EQ(D.leAuthPass->isEnabled(), Level >= 1);
    EXPECT_EQ(D.cmbAuthType->isEnabled(), Level >= 1);
    EXPECT_EQ(D.lePrivPass->isEnabled(), Level >= 2);
    EXPECT_EQ(D.cmbPrivType->isEnabled(), Level >= 2);
  }
}

TEST(SnmpSettingsLists, FocusStartsOnThePagesFirstFieldAndFollowsAPageChange) {
  TfmSnmpSettings D;
  TCommInfo C;
  C.Version = 2;
  D.WriteCommInfo(C);
  D.show();
  // Asks the dialog for its focus widget and not the application, so the check holds even if the
  // window never becomes active.
  EXPECT_EQ(D.focusWidget(), D.leCommunityV2);
  D.pcDeviceInfo->setCurrentWidget(D.tsSNMPv3);
  EXPECT_EQ(D.focusWidget(), D.cmbAuthPriv);
  D.pcDeviceInfo->setCurrentWidget(D.tsSNMPv1);
  EXPECT_EQ(D.focusWidget(), D.leCommunityV1);
}

// Each user exists on the agent with one pair of algorithms, which the dialog has to find from the
// name and passwords alone.
TEST_F(SnmpSettingsDialog, OkFindsTheAlgorithmsLeftOnAutoAndShowsThem) {
  struct Case {
    const char* User;
    int Level;
    const char* AuthShown;
    const char* PrivShown;
  } Cases[] = {
      {"a3p2", 2, "SHA256", "AES"},   // SHA-256 with AES-128
      {"a1p1", 2, "SHA1", "DES"},     //
      {"a3p0", 1, "SHA256", "Auto"},  // authNoPriv: privacy is never asked
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.User);
    TfmSnmpSettings D;
    ShowV3(D, C.User, "authpass123", "privpass123", C.Level);
    bool Accepted = false;
    // The signal is recorded because acceptance comes later, from the event loop, and not from
    // within the click.
    QObject::connect(&D, &QDialog::accepted, [&] { Accepted = true; });
    D.ModalControls()->btOK->click();
    EXPECT_FALSE(Accepted) << "OK waits for the router";
    // Ends on success or on a box, so a failed detection is reported with its text right away and
    // not as a bare timeout.
    ASSERT_TRUE(Until([&] { return Accepted || !Boxes.empty(); }));
    ASSERT_TRUE(Boxes.empty()) << Boxes[0].Text;
    EXPECT_EQ(D.cmbAuthType->currentText().toStdString(), C.AuthShown);
    EXPECT_EQ(D.cmbPrivType->currentText().toStdString(), C.PrivShown);
    // Holds for "a3p0" too, whose privacy type still reads "Auto": at level 1 privacy is not used,
    // so nothing is left to detect.
    EXPECT_FALSE(D.ReadCommInfo().NeedsProbe());
  }
}

// The second case uses a user the agent knows, so the refusal comes from the password and the box
// must name a different cause than for the unknown user.
TEST_F(SnmpSettingsDialog, AFailedDetectionKeepsTheDialogOpenAndNamesTheCause) {
  struct Case {
    const char* What;
    const char* User;
    const char* AuthPass;
    const char* PrivPass;
    const char* Cause;
  } Cases[] = {
      {"unknown user", "nobody", "authpass123", "privpass123", "The router does not know this user name."},
      {"wrong authentication password", "a3p2", "wrongpass99", "privpass123",
       "The router refused the authentication password or algorithm."},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // Boxes collects over the whole test, so it is emptied for each case to make the count of 1
    // below hold.
    Boxes.clear();
    TfmSnmpSettings D;
    ShowV3(D, C.User, C.AuthPass, C.PrivPass, 2);
    PressAndWait(D, D.ModalControls()->btOK);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_NE(Boxes[0].Text.find("Could not detect the SNMPv3 algorithms on 127.0.0.1."), std::string::npos)
        << Boxes[0].Text;
    EXPECT_NE(Boxes[0].Text.find(C.Cause), std::string::npos) << Boxes[0].Text;
    // The message may name the router but must not repeat either password.
    for (const char* Secret : {C.AuthPass, C.PrivPass}) EXPECT_EQ(Boxes[0].Text.find(Secret), std::string::npos);
    // The dialog stays open with "Auto" still chosen, so the user can correct the entry and press
    // OK again.
    EXPECT_TRUE(D.isVisible());
    EXPECT_EQ(D.cmbAuthType->currentText().toStdString(), "Auto");
  }
}

TEST_F(SnmpSettingsDialog, TestReadsTheSystemGroupOrSaysWhyNot) {
  // Zero-filled and passed one byte short: gethostname need not end a cut-off name with a zero,
  // and the last byte then does.
  char Host[256] = {};
  ASSERT_EQ(gethostname(Host, sizeof Host - 1), 0);
  struct Case {
    const char* What;
    int32_t Version;
    const char* Community;
    bool Answers;
  } Cases[] = {
      {"v2c", 2, "pub2", true},
      {"v1", 1, "pub2", true},
      {"a community the agent does not know", 2, "n0tpub", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Boxes.clear();
    TfmSnmpSettings D;
    TCommInfo I;
    I.Target = "127.0.0.1";
    I.Version = C.Version;
    I.Community = C.Community;
    D.WriteCommInfo(I);
    D.AgentPort = Agent.Port;
    D.show();
    D.leCommunityV1->setFocus();
    if (C.Version == 2) D.leCommunityV2->setFocus();
    // Noted before the test starts, since the dialog must give the focus back to this same field
    // once the box is closed.
    QWidget* Focus = D.focusWidget();
    // Brings the button's enabled state up to date with the fields just written; a click on a
    // disabled button would do nothing.
    D.acTest->Update();
    ASSERT_TRUE(D.btTest->isEnabled());
    PressAndWait(D, D.btTest);
    ASSERT_EQ(Boxes.size(), 1u);
    if (C.Answers) {
      EXPECT_EQ(Boxes[0].Icon, QMessageBox::Information);
      // rfind with position 0 can match only at the very start, so this checks that the text
      // begins with the host name.
      EXPECT_EQ(Boxes[0].Text.rfind(Host, 0), 0u) << "sysName first: " << Boxes[0].Text;
      EXPECT_NE(Boxes[0].Text.find("\r\n"), std::string::npos) << "sysDescr on its own line";
    } else {
      EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
      // A community the agent does not accept gets no reply at all, so the box can only say that
      // the router did not answer, not that the community is wrong.
      EXPECT_EQ(Boxes[0].Text.rfind("Connection error\r\n\r\nThe router did not answer.", 0), 0u) << Boxes[0].Text;
      EXPECT_EQ(Boxes[0].Text.find(C.Community), std::string::npos);
    }
    EXPECT_EQ(D.focusWidget(), Focus) << "focus returns where it was";
  }
}

}  // namespace
}  // namespace Meterix
