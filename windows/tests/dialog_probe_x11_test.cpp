// dialog_probe, the door to the device dialogs until the settings dialog
// opens them, run as a user would: the e-mail dialog over a data folder
// whose account points at an old mail server (STARTTLS with TLS 1.0 and 1.1
// only), driven by the keyboard alone under openbox.  Test must name the
// server's protocol_version alert with the sentence that says what to do,
// the probe prints the box, the box is on the screen (read by OCR; the
// picture is kept under build/test-artifacts/), and Cancel stores nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "services/tests/config_home.h"
#include "tests/support/peer_process.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tls_test_server.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "transfer/email_failure.h"

namespace Meterix::Testing {
namespace {

std::string Artifact(const std::string& Name) {
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  return std::string(METERIX_ARTIFACT_DIR) + "/" + Name;
}

// The words tesseract reads in a window's picture, three times enlarged.
std::vector<std::string> ReadWindowWords(const std::string& Window, const std::string& Png) {
  EXPECT_EQ(RunProgram({"/usr/bin/import", "-window", Window, "-resize", "300%", Png}), 0);
  std::string Text;
  RunProgram({"/usr/bin/tesseract", Png, "stdout"}, &Text);
  std::vector<std::string> Words;
  std::istringstream In(Text);
  for (std::string W; In >> W;) Words.push_back(W);
  return Words;
}

class DialogProbeX11 : public TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Reason = XvfbSkipReason()) GTEST_SKIP() << Reason;
    if (const std::string Tool = MissingProgram({"/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/import",
                                                 "/usr/bin/tesseract"});
        !Tool.empty())
      GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
    Home = std::make_unique<TConfigHome>(DataFolder.File("config"));
    ASSERT_TRUE(UseSharedOpenbox(true, std::chrono::seconds(20)));
  }
  void TearDown() override { Home.reset(); }

  // Presses the keys, separated by blanks, one after another.
  static std::string Key(const std::string& Keys) {
    std::vector<std::string> Args{"/usr/bin/xdotool", "key", "--delay", "50"};
    std::istringstream In(Keys);
    for (std::string K; In >> K;) Args.push_back(K);
    return ToolOutput(Args);
  }

  std::unique_ptr<TConfigHome> Home;
};

TEST_F(DialogProbeX11, TheEmailTestNamesAnOldServersProtocolVersionByKeyboardAlone) {
  // What each step may take at most on a busy machine (under the sanitizers
  // the probe alone needs seconds to start).
  const auto Limit = std::chrono::seconds(90);
  const char* const Password = "s3cret-Kq7";
  TSmtpPeerOptions Old;
  Old.User = "meter";
  Old.Password = Password;
  Old.TlsLeaf = "rsa2048";
  Old.OldTls = true;
  TSmtpPeer Server;
  ASSERT_TRUE(Server.Start(Old));
  {
    // The account as the settings dialog would have stored it.
    TSettings& S = Settings();
    S.Load(Database());
    S.SmtpAuto = false;
    S.SmtpHost = "127.0.0.1:" + std::to_string(Server.Port());
    S.SmtpConn = 1;
    S.SmtpUser = "meter";
    S.SmtpPass = Password;
    S.SmtpAddr = "ann@example.org";
    S.Hidden().TlsCaFile = TestPkiFile("root.pem");
    S.Save();
    FreeDatabase();
  }
  const std::string ConfigBefore =
      Sqlite3(DataFolder.File("Meterix.db3"), "SELECT PARAM_NAME, PARAM_VALUE FROM CONFIG ORDER BY 1");

  TPeerOptions O;
  O.Args = {DIALOG_PROBE, "email"};
  O.RunsToCompletion = true;
  TPeerProcess Probe;
  ASSERT_TRUE(Probe.Start(O));
  std::string Dialog;
  ASSERT_TRUE(WaitUntil([&] { return !(Dialog = FindVisibleWindow("^Email Settings$")).empty(); },
                        Limit))
      << Probe.Log();
  // Keys go where the X server's input focus is: the dialog must hold it,
  // not only be the active window of the window manager.
  ASSERT_TRUE(WaitUntil([&] {
    return ToolOutput({"/usr/bin/xdotool", "getactivewindow"}).find(Dialog) == 0 &&
           ToolOutput({"/usr/bin/xdotool", "getwindowfocus"}).find(Dialog) == 0;
  }, Limit));
  // Focus starts on the first control; the table's six controls, then Test.
  Key("Tab Tab Tab Tab Tab Tab space");
  if (!WaitUntil([&] { return Probe.Log().find("box error") != std::string::npos; }, Limit)) {
    RunProgram({"/usr/bin/import", "-window", Dialog, Artifact("dialog_probe_email_no_box.png")});
    FAIL() << "no box; the dialog is in " << Artifact("dialog_probe_email_no_box.png") << "\n" << Probe.Log();
  }

  const std::string Log = Probe.Log();
  const std::string Line = Log.substr(Log.find("box error"), Log.find('\n', Log.find("box error")) - Log.find("box error"));
  EXPECT_EQ(Line.rfind("box error Email sending failed", 0), 0u) << Line;
  EXPECT_NE(Line.find(EmailFailureCause(TEmailFailure::efTlsVersion)), std::string::npos) << Line;
  EXPECT_NE(Line.find("(protocol_version)"), std::string::npos) << Line;
  EXPECT_EQ(Log.find(Password), std::string::npos);
  EXPECT_EQ(Server.LogLines("TLS"), std::vector<std::string>{"TLS fail UNSUPPORTED_PROTOCOL"});

  // The box on the screen, as the user sees it.
  std::string Box;
  ASSERT_TRUE(WaitUntil([&] {
    Box = ToolOutput({"/usr/bin/xdotool", "getactivewindow"});
    while (!Box.empty() && Box.back() == '\n') Box.pop_back();
    return !Box.empty() && Box != Dialog;
  }, Limit));
  const auto Words = ReadWindowWords(Box, Artifact("dialog_probe_email_old_server.png"));
  std::string Read;
  for (const std::string& W : Words) Read += W + " ";
  for (const char* Word : {"Email", "sending", "failed", "TlsMinVersion"})
    EXPECT_NE(Read.find(Word), std::string::npos) << Word << " not read in: " << Read;

  // OK closes the box, Escape the dialog: Cancel, nothing stored.
  Key("Return");
  ASSERT_TRUE(WaitUntil([&] { return ToolOutput({"/usr/bin/xdotool", "getactivewindow"}).find(Dialog) == 0; }, Limit));
  Key("Escape");
  EXPECT_EQ(Probe.Wait(90000), 1) << Probe.Log();
  EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"), "SELECT PARAM_NAME, PARAM_VALUE FROM CONFIG ORDER BY 1"),
            ConfigBefore);
}

}  // namespace
}  // namespace Meterix::Testing
