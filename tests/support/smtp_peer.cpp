/*
 * Starts one of two Python mail servers and turns its spool folder and log into values a test can
 * compare. Start translates the options into command-line arguments, lets TPeerProcess wait for
 * the line that announces the port, and keeps that port. The server gets the spool folder as an
 * argument; Saved parses the files found there, while LogLines filters the process's output.
 */
#include "tests/support/smtp_peer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/support/temp_data_folder.h"
#include "tests/support/tls_test_server.h"

namespace Meterix::Testing {

// The server is stopped first, so that it cannot write into the spool folder while that is being
// removed.
TSmtpPeer::~TSmtpPeer() {
  FProcess.Stop();
  if (!FSpool.empty()) {
    std::error_code Ec;
    std::filesystem::remove_all(FSpool, Ec);
  }
}

bool TSmtpPeer::Start(const TSmtpPeerOptions& Options) {
  const char* Tmp = getenv("TMPDIR");
  std::string Pattern = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/meterix-mail-XXXXXX";
  if (!mkdtemp(Pattern.data())) {
    ADD_FAILURE() << "mkdtemp failed";
    return false;
  }
  FSpool = Pattern;
  TPeerOptions O;
  // The server reports its port itself: "READY 40123" makes group 1 "40123", which becomes FPort.
  // Python's -u keeps that line from waiting in an output buffer.
  O.ReadyPattern = R"(READY (\d+))";
  // This branch returns on its own, so the options handled further down are not passed on.
  if (Options.OldTls) {
    // The old server of its own script: TLS 1.0 and 1.1 by STARTTLS.
    O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/tests/support/old_tls_smtp_peer.py",
              "--spool", FSpool, "--cert", TestPkiFile(Options.TlsLeaf + "-chain.pem"), "--key",
              TestPkiFile(Options.TlsLeaf + ".key"), "--user", Options.User, "--password", Options.Password};
    if (!FProcess.Start(O)) return false;
    FPort = uint16_t(std::stoi(FProcess.ReadyGroups().at(1)));
    return true;
  }
  // Port 0 lets the system choose a free port.
  O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/tests/support/smtp_peer.py", "--port", "0",
            "--spool", FSpool};
  if (!Options.User.empty()) O.Args.insert(O.Args.end(), {"--user", Options.User});
  if (!Options.Password.empty()) O.Args.insert(O.Args.end(), {"--password", Options.Password});
  if (!Options.Mechanisms.empty()) O.Args.insert(O.Args.end(), {"--mechanisms", Options.Mechanisms});
  if (!Options.Broken.empty()) O.Args.insert(O.Args.end(), {"--broken", Options.Broken});
  for (const std::string& R : Options.Reject) O.Args.insert(O.Args.end(), {"--reject", R});
  for (const std::string& R : Options.RefuseData) O.Args.insert(O.Args.end(), {"--refuse-data", R});
  if (Options.Pipelining) O.Args.push_back("--pipelining");
  if (Options.RequireAuth) O.Args.push_back("--require-auth");
  if (!Options.TlsLeaf.empty()) {
    O.Args.insert(O.Args.end(), {"--cert", TestPkiFile(Options.TlsLeaf + "-chain.pem"), "--key",
                                 TestPkiFile(Options.TlsLeaf + ".key")});
    // ImplicitTls matters only together with a TlsLeaf; without one neither switch is passed and
    // the server gets no certificate.
    O.Args.push_back(Options.ImplicitTls ? "--implicit-tls" : "--starttls");
  }
  if (Options.RefuseMail) O.Args.push_back("--refuse-mail");
  if (Options.RefuseAllData) O.Args.push_back("--refuse-all-data");
  if (!FProcess.Start(O)) return false;
  FPort = uint16_t(std::stoi(FProcess.ReadyGroups().at(1)));
  return true;
}

// Messages are numbered from 1, N.eml holding the content and N.env the envelope. The first number
// without an .env file ends the list.
std::vector<TSavedMail> TSmtpPeer::Saved() const {
  std::vector<TSavedMail> Out;
  for (int N = 1;; ++N) {
    const std::string Base = FSpool + "/" + std::to_string(N);
    if (!FileExists(Base + ".env")) break;
    TSavedMail M;
    M.Content = ReadFile(Base + ".eml");
    std::istringstream Env(ReadFile(Base + ".env"));
    for (std::string Line; std::getline(Env, Line);) {
      if (Line.rfind("from ", 0) == 0) M.From = Line.substr(5);
      if (Line.rfind("to ", 0) == 0) M.To.push_back(Line.substr(3));
      if (Line.rfind("auth ", 0) == 0) M.AuthLogin = Line.substr(5);
      if (Line == "tls yes") M.Tls = true;
    }
    Out.push_back(M);
  }
  return Out;
}

std::vector<std::string> TSmtpPeer::LogLines(const std::string& Prefix) const {
  std::vector<std::string> Out;
  std::istringstream In(FProcess.Log());
  for (std::string Line; std::getline(In, Line);)
    if (Line.rfind(Prefix + " ", 0) == 0) Out.push_back(Line);
  return Out;
}

}  // namespace Meterix::Testing
