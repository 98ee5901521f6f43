// The e-mail account dialog against a real aiosmtpd: what is enabled for
// which entries, the required fields, what OK stores and Cancel does not,
// and the Test send that runs off the GUI thread and names the cause of a
// failure without the password.
#include "windows/email_settings_dialog.h"

#include <sys/stat.h>

#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "kinlet/net/tls/tls_policy.h"
#include "platform/ui/action_list.h"
#include "shell/modal_buttons.h"
#include "tests/support/loopback_port.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/tls_test_server.h"
#include "transfer/email_failure.h"
#include "transfer/email_sender.h"
#include "windows/dialog_worker.h"
#include "windows/tests/dialog_test_fixture.h"

namespace Meterix {
namespace {

using Testing::TSmtpPeer;
using Testing::TSmtpPeerOptions;

// Fixture for the dialog over a TLS policy that trusts the test authority. Tests fill the entries
// with FillFor, start a peer from TlsPeer and send with TestAndWait; each box text ends up in
// Boxes of the base class. The policy is shared by the whole process, so both SetUp and TearDown
// replace it.
class EmailSettingsDialog : public Testing::DialogTest {
 protected:
  void SetUp() override {
    // The base comes first: it gives the test its own configuration home and loads the settings
    // that the dialogs read and OK writes.
    DialogTest::SetUp();
    auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>();
    Policy->ExtraCaFile = Testing::TestPkiFile("root.pem");
    Kinlet::TKinletTlsPolicy::Install(Policy);
    EmailSender().SetMaxPerHour(0);
  }
  void TearDown() override {
    // A default policy takes the place of the one with the test root, so later tests in this
    // process do not trust that root by accident.
    Kinlet::TKinletTlsPolicy::Install(std::make_shared<Kinlet::TKinletTlsPolicy>());
    DialogTest::TearDown();
  }
  // Fills the dialog for the peer's STARTTLS server.
  static void FillFor(TfmEmailSettings& D, uint16_t Port, const std::string& Password) {
    // With the automatic account on, server, user, password and connection are disabled, so it is
    // turned off before they are filled.
    D.cbSmtpAuto->setChecked(false);
    D.leSmtpHost->setText(QStringLiteral("127.0.0.1:%1").arg(Port));
    D.leSmtpAddr->setText(QStringLiteral("ann@example.org"));
    D.leSmtpUser->setText(QStringLiteral("meter"));
    D.leSmtpPass->setText(QString::fromStdString(Password));
    // Index 1 is STARTTLS. A test that needs another connection sets the index again after this
    // call.
    D.cmbSmtpConn->setCurrentIndex(1);
  }
  // Presses Test and waits for the box the send ends with.
  void TestAndWait(TfmEmailSettings& D) {
    // Brings the button in line with the entries just made. A click on a disabled button does
    // nothing, and the wait below would then run until it times out.
    D.acTest->Update();
    ASSERT_TRUE(D.btTest->isEnabled());
    // Comparing with the count before the click makes the wait work even when Boxes already holds
    // earlier entries.
    const size_t Before = Boxes.size();
    // The answer is armed before the click, because a modal box holds up the test until something
    // closes it.
    ExpectBox();
    D.btTest->click();
    // While the send runs the dialog takes no OK or second Test, but can be left.
    if (D.Worker()->Busy()) {
      EXPECT_FALSE(D.ModalControls()->btOK->isEnabled());
      EXPECT_FALSE(D.btTest->isEnabled());
      EXPECT_TRUE(D.ModalControls()->btCancel->isEnabled());
    }
    // Until runs the event loop, which the worker's answer and the box both need to get through. A
    // failed ASSERT leaves only this helper, so callers check the number of boxes themselves.
    ASSERT_TRUE(Until([&] { return Boxes.size() > Before; }));
    EXPECT_FALSE(D.Worker()->Busy());
  }
  // A peer that accepts what FillFor types when given the password "s3cret-pass". The failure
  // cases start from these options and change one of them, so that each send fails for one known
  // reason.
  static TSmtpPeerOptions TlsPeer() {
    TSmtpPeerOptions O;
    O.User = "meter";
    O.Password = "s3cret-pass";
    O.TlsLeaf = "rsa2048";
    O.RequireAuth = true;
    return O;
  }
};

// Test needs an address with "@" and, unless the account is automatic, a server as well. So
// "ann@x" with a server is enough, while the same server with "ann" is not.
TEST_F(EmailSettingsDialog, TestAndTheServerFieldFollowTheEntries) {
  struct Case {
    bool Auto;
    const char* Host;
    const char* Address;
    bool TestEnabled;
  } Cases[] = {
      {true, "", "ann@example.org", true},          // the automatic account needs no server
      {false, "", "ann@example.org", false},        // nor a typed one
      {false, "mail.example.org", "ann", false},    // an address without "@"
      {false, "mail.example.org", "ann@x", true},   //
      {true, "", "", false},                        //
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Host) + " " + C.Address + (C.Auto ? " auto" : ""));
    TfmEmailSettings D;
    D.cbSmtpAuto->setChecked(C.Auto);
    D.leSmtpHost->setText(QString::fromLatin1(C.Host));
    D.leSmtpAddr->setText(QString::fromLatin1(C.Address));
    D.acTest->Update();
    EXPECT_EQ(D.btTest->isEnabled(), C.TestEnabled);
    // These four belong to the typed account only and are enabled exactly when the automatic one
    // is off. The address below serves both kinds and stays enabled.
    for (QWidget* W : std::initializer_list<QWidget*>{D.leSmtpHost, D.leSmtpUser, D.leSmtpPass, D.cmbSmtpConn})
      EXPECT_EQ(W->isEnabled(), !C.Auto) << W->objectName().toStdString();
    EXPECT_TRUE(D.leSmtpAddr->isEnabled());
  }
}

// Shown as the settings dialog will show it (modal, OK the default button),
// the keyboard starts on the first control, not on OK.
TEST_F(EmailSettingsDialog, FocusStartsOnTheFirstControl) {
  // Both states are tried because the automatic account disables the server fields, which changes
  // what can take the focus.
  for (bool Auto : {false, true}) {
    SCOPED_TRACE(Auto);
    Settings().SmtpAuto = Auto;
    std::string Focus;
    // Execute blocks in its own event loop, so the answer is armed first. It notes the focus
    // before Cancel closes the dialog; if it never ran, Focus would stay empty and the last check
    // would fail.
    Testing::AnswerNextModal<TfmEmailSettings>([&](TfmEmailSettings& D) {
      Focus = D.focusWidget() ? D.focusWidget()->objectName().toStdString() : "";
      D.ModalControls()->btCancel->click();
    });
    std::string Address = "ann@example.org";
    EXPECT_FALSE(TfmEmailSettings::Execute(Address));
    EXPECT_EQ(Focus, "cbSmtpAuto");
  }
}

// The server is checked before the address: with both empty only the server is named, and with the
// automatic account the server is skipped and the address is named.
TEST_F(EmailSettingsDialog, OkNamesTheFirstEmptyRequiredFieldAndKeepsTheDialogOpen) {
  struct Case {
    bool Auto;
    const char* Host;
    const char* Address;
    const char* Box;  // nullptr: accepted
    const char* Focus;
  } Cases[] = {
      {false, "", "", "SMTP server is required", "leSmtpHost"},
      {false, "mail.example.org", "", "Email address is required", "leSmtpAddr"},
      {true, "", "", "Email address is required", "leSmtpAddr"},
      {true, "", "ann@example.org", nullptr, nullptr},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Host) + "|" + C.Address);
    Boxes.clear();
    TfmEmailSettings D;
    D.show();
    D.cbSmtpAuto->setChecked(C.Auto);
    D.leSmtpHost->setText(QString::fromLatin1(C.Host));
    D.leSmtpAddr->setText(QString::fromLatin1(C.Address));
    // Armed only for rows that expect a box, so that no answer is left waiting for a box of a
    // later row.
    if (C.Box) ExpectBox();
    // The click returns after the box has been answered, so the results can be checked at once
    // without a wait.
    D.ModalControls()->btOK->click();
    if (!C.Box) {
      EXPECT_EQ(D.result(), QDialog::Accepted);
      EXPECT_TRUE(Boxes.empty());
      continue;
    }
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, C.Box);
    EXPECT_TRUE(D.isVisible());
    ASSERT_NE(D.focusWidget(), nullptr);
    EXPECT_EQ(D.focusWidget()->objectName().toStdString(), C.Focus);
  }
}

// Cancel runs first: its checks expect an empty stored server, which the OK round then fills. The
// reopened dialog at the end relies on the user that OK stored.
TEST_F(EmailSettingsDialog, OkStoresTheAccountWithThePasswordOutOfTheDatabaseAndCancelNothing) {
  for (bool Ok : {false, true}) {
    SCOPED_TRACE(Ok ? "OK" : "Cancel");
    std::string Address = "old@example.org";
    Testing::AnswerNextModal<TfmEmailSettings>([Ok](TfmEmailSettings& D) {
      EXPECT_EQ(D.leSmtpAddr->text().toStdString(), "old@example.org");
      D.cbSmtpAuto->setChecked(false);
      D.leSmtpHost->setText(QStringLiteral("mail.example.org:587"));
      D.leSmtpAddr->setText(QStringLiteral("new@example.org"));
      D.leSmtpUser->setText(QStringLiteral("meter"));
      D.leSmtpPass->setText(QStringLiteral("pw-9f3c1e"));
      D.cmbSmtpConn->setCurrentIndex(2);
      (Ok ? D.ModalControls()->btOK : D.ModalControls()->btCancel)->click();
    });
    EXPECT_EQ(TfmEmailSettings::Execute(Address), Ok);
    // Read from the database file with the sqlite3 program, so the check sees what reached the
    // disk and not the settings in memory. Each row comes as NAME|VALUE.
    const std::string Config = Testing::Sqlite3(DataFolder.File("Meterix.db3"), "SELECT PARAM_NAME, PARAM_VALUE FROM CONFIG");
    if (!Ok) {
      EXPECT_EQ(Address, "old@example.org");
      EXPECT_EQ(Settings().SmtpHost.Get(), "");
      EXPECT_EQ(Config.find("mail.example.org"), std::string::npos);
      continue;
    }
    EXPECT_EQ(Address, "new@example.org");
    EXPECT_NE(Config.find("SmtpHost|mail.example.org:587"), std::string::npos) << Config;
    EXPECT_NE(Config.find("SmtpConn|2"), std::string::npos) << Config;
    EXPECT_EQ(Config.find("pw-9f3c1e"), std::string::npos) << "no password in the shared database";
    const std::string PasswordFile = Home->Folder() + "/Larkfield/Meterix/mail-password";
    EXPECT_EQ(Testing::ReadFile(PasswordFile), "pw-9f3c1e");
    struct stat St {};
    ASSERT_EQ(stat(PasswordFile.c_str(), &St), 0);
    // The mask removes the file type bits: a regular file with mode 0100600 gives 0600, readable
    // and writable by its owner alone.
    EXPECT_EQ(St.st_mode & 0777, 0600u);
  }
  // Reopened, the password shows as a mask only.
  TfmEmailSettings D;
  D.LoadFrom("x@example.org");
  EXPECT_EQ(D.leSmtpPass->echoMode(), QLineEdit::Password);
  EXPECT_EQ(D.leSmtpUser->text().toStdString(), "meter");
}

TEST_F(EmailSettingsDialog, TestDeliversOverStartTlsWithAuthAndStoresNothing) {
  TSmtpPeer Peer;
  ASSERT_TRUE(Peer.Start(TlsPeer()));
  TfmEmailSettings D;
  D.show();
  FillFor(D, Peer.Port(), "s3cret-pass");
  // The focus is put on a field other than the first, so the check after the send can tell a
  // restored focus from the starting one.
  D.leSmtpUser->setFocus();
  TestAndWait(D);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Icon, QMessageBox::Information);
  EXPECT_EQ(Boxes[0].Text, "Email sent successfully");
  const auto Mails = Peer.Saved();
  ASSERT_EQ(Mails.size(), 1u);
  EXPECT_TRUE(Mails[0].Tls);
  EXPECT_EQ(Mails[0].AuthLogin, "meter");
  EXPECT_NE(Mails[0].Content.find("Test message from Meterix"), std::string::npos);
  EXPECT_EQ(D.focusWidget(), D.leSmtpUser) << "focus returns where it was";
  // The mail arrived although the stored server is still empty, so the send used the dialog's
  // entries and not the settings.
  EXPECT_EQ(Settings().SmtpHost.Get(), "") << "the test stores nothing";
}

// Each failure's box: the heading, the sentence that says what it means and
// what to do, then the library's text; never the password.
TEST_F(EmailSettingsDialog, AFailedTestNamesTheCauseButNeverThePassword) {
  struct TCase {
    const char* Name;
    std::function<void(TSmtpPeerOptions&)> Server;  // null: a closed port
    int Connection;
    bool TrustTestRoot;
    const char* Password;
    TEmailFailure Kind;
    const char* Text;  // a part of the library's text
  };
  const TCase Cases[] = {
      {"an old server", [](TSmtpPeerOptions& O) { O.OldTls = true; }, 1, true, "s3cret-pass",
       TEmailFailure::efTlsVersion, "(protocol_version)"},
      {"an untrusted authority", [](TSmtpPeerOptions&) {}, 1, false, "s3cret-pass", TEmailFailure::efCertificate,
       "not issued by a trusted authority"},
      {"another host's certificate", [](TSmtpPeerOptions& O) { O.TlsLeaf = "wronghost"; }, 1, true, "s3cret-pass",
       TEmailFailure::efHostName, "not valid for 127.0.0.1"},
      {"a wrong password", [](TSmtpPeerOptions&) {}, 1, true, "wrong-Zq81x", TEmailFailure::efCredentials, "535"},
      {"no STARTTLS", [](TSmtpPeerOptions& O) { O.TlsLeaf.clear(); }, 1, true, "s3cret-pass",
       TEmailFailure::efNoStartTls, "STARTTLS"},
      {"a refused message", [](TSmtpPeerOptions& O) { O.RefuseAllData = true; }, 1, true, "s3cret-pass",
       TEmailFailure::efServerReply, "SMTP 554: 5.6.0 Message content rejected"},
      {"a closed port", nullptr, 0, true, "s3cret-pass", TEmailFailure::efConnect, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Boxes.clear();
    // Set anew for each case: the fixture's policy trusts the test root, and the untrusted
    // authority case needs one that does not.
    auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>();
    if (C.TrustTestRoot) Policy->ExtraCaFile = Testing::TestPkiFile("root.pem");
    Kinlet::TKinletTlsPolicy::Install(Policy);
    TSmtpPeer Peer;
    uint16_t Port = 0;
    if (C.Server) {
      TSmtpPeerOptions O = TlsPeer();
      C.Server(O);
      ASSERT_TRUE(Peer.Start(O));
      Port = Peer.Port();
    } else {
      // Only the number is kept; the temporary port object is gone at the end of this statement,
      // and no peer is started for this case.
      Port = Testing::TLoopbackPort(false).Port();
    }
    TfmEmailSettings D;
    D.show();
    FillFor(D, Port, C.Password);
    // Overrides the STARTTLS choice of FillFor; the closed port case uses index 0.
    D.cmbSmtpConn->setCurrentIndex(C.Connection);
    TestAndWait(D);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    const std::string Head = std::string("Email sending failed\r\n\r\n") + EmailFailureCause(C.Kind) + "\r\n\r\n";
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with Head.
    EXPECT_EQ(Boxes[0].Text.rfind(Head, 0), 0u) << Boxes[0].Text;
    // The search starts after Head, so a word in the cause sentence cannot stand in for the
    // library's text. An empty C.Text, as for the closed port, matches right there and checks
    // nothing more.
    EXPECT_NE(Boxes[0].Text.find(C.Text, Head.size()), std::string::npos) << Boxes[0].Text;
    EXPECT_EQ(Boxes[0].Text.find(C.Password), std::string::npos);
    if (C.Server) {
      EXPECT_TRUE(Peer.Saved().empty());
    }
  }
}

// Cancel during a send ends the wait at once, while the answer still comes later through the GUI
// queue and must reach OnDropped instead of a box.
TEST_F(EmailSettingsDialog, AnAnswerForAClosedDialogIsDropped) {
  TSmtpPeer Peer;
  ASSERT_TRUE(Peer.Start(TlsPeer()));
  TfmEmailSettings D;
  bool Dropped = false;
  D.Worker()->OnDropped = [&] { Dropped = true; };
  D.show();
  FillFor(D, Peer.Port(), "s3cret-pass");
  D.acTest->Update();
  D.btTest->click();
  // Without a send still under way, Cancel would have nothing to drop and the test would prove
  // nothing.
  ASSERT_TRUE(D.Worker()->Busy());
  D.ModalControls()->btCancel->click();
  EXPECT_FALSE(D.Worker()->Busy());
  ASSERT_TRUE(Until([&] { return Dropped; }));
  // No answer was armed with ExpectBox here, as no box may appear.
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(D.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace Meterix
