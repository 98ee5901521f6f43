// Real TLS servers for the TLS client's tests: openssl s_server and
// gnutls-serv on a free loopback port, serving a leaf of the test PKI, each
// writing the session secrets to a key log (s_server's -keylogfile,
// gnutls-serv's SSLKEYLOGFILE) so a test can judge our secrets by theirs.
// s_server runs with -www (it answers "GET /" with a status page and never
// reads its standard input, which is /dev/null here); gnutls-serv echoes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/peer_process.h"

namespace Meterix::Testing {

std::string TestPkiFile(const std::string& Name);

// One line of a key log: label, client random, secret.
struct TKeyLogEntry {
  std::string Label;
  std::vector<uint8_t> ClientRandom;
  std::vector<uint8_t> Secret;
};
std::vector<TKeyLogEntry> ReadKeyLog(const std::string& Path);

class TTlsTestServer {
 public:
  // Leaf names a leaf of the test PKI ("rsa2048", "p256", ...); Extra is
  // appended to the server's own arguments.
  bool StartOpenSsl(const std::string& Leaf, const std::vector<std::string>& Extra);
  // The same without -www: Mode replaces it ("-WWW", or "" for s_server's
  // interactive mode), and StandardInput (a file or FIFO) feeds its
  // commands and data.
  bool StartOpenSslMode(const std::string& Leaf, const std::vector<std::string>& Extra, const std::string& Mode,
                        const std::string& StandardInput = "");
  // The server's scratch folder (-WWW serves files from there).
  const std::string& Folder() const { return FPeer.Folder(); }
  bool StartGnutls(const std::string& Leaf, const std::string& Priority, const std::vector<std::string>& Extra = {});
  void Stop() { FPeer.Stop(); }

  uint16_t Port() const { return FPort; }
  const std::string& KeyLogPath() const { return FKeyLog; }
  std::string Log() const { return FPeer.Log(); }
  // The secret logged under Label for ClientRandom; empty when none (yet).
  std::vector<uint8_t> Secret(const std::string& Label, const std::vector<uint8_t>& ClientRandom) const;

 private:
  TPeerProcess FPeer;
  uint16_t FPort = 0;
  std::string FKeyLog;
};

}  // namespace Meterix::Testing
