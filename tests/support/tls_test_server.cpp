/*
 * Starts openssl s_server or gnutls-serv through FPeer and looks up the TLS secrets the server
 * logs. Both ways of starting pick a free port, build the command line and run the peer in its own
 * folder, where the relative name keylog.txt lands. Secret reads that file afresh on each call, so
 * entries the server adds later are found.
 */
#include "tests/support/tls_test_server.h"

#include <fstream>
#include <sstream>

namespace Meterix::Testing {

namespace {

std::vector<uint8_t> Hex(const std::string& Text) {
  std::vector<uint8_t> Out;
  // Two digits make a byte: "0aff" gives 10 and 255. A last odd digit is dropped, and a pair that
  // holds no hex number makes std::stoul throw.
  for (size_t I = 0; I + 1 < Text.size(); I += 2) Out.push_back(static_cast<uint8_t>(std::stoul(Text.substr(I, 2), nullptr, 16)));
  return Out;
}

}  // namespace

std::string TestPkiFile(const std::string& Name) { return std::string(METERIX_TEST_PKI_DIR) + "/" + Name; }

std::vector<TKeyLogEntry> ReadKeyLog(const std::string& Path) {
  std::vector<TKeyLogEntry> Entries;
  std::ifstream In(Path);
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream Words(Line);
    TKeyLogEntry Entry;
    std::string Random, Secret;
    // Skips blank lines, comments and lines with fewer than three words.
    if (!(Words >> Entry.Label >> Random >> Secret) || Entry.Label[0] == '#') continue;
    Entry.ClientRandom = Hex(Random);
    Entry.Secret = Hex(Secret);
    Entries.push_back(Entry);
  }
  return Entries;
}

bool TTlsTestServer::StartOpenSsl(const std::string& Leaf, const std::vector<std::string>& Extra) {
  return StartOpenSslMode(Leaf, Extra, "-www");
}

bool TTlsTestServer::StartOpenSslMode(const std::string& Leaf, const std::vector<std::string>& Extra,
                                      const std::string& Mode, const std::string& StandardInput) {
  FPort = FreeLoopbackPort();
  TPeerOptions Options;
  Options.Args = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(FPort), "-cert",
                  TestPkiFile(Leaf + ".pem"), "-key", TestPkiFile(Leaf + ".key"), "-cert_chain",
                  TestPkiFile("intermediate.pem"), "-keylogfile", "keylog.txt"};
  if (!Mode.empty()) Options.Args.push_back(Mode);
  Options.Args.insert(Options.Args.end(), Extra.begin(), Extra.end());
  Options.StandardInputFile = StandardInput;
  Options.ReadyPort = FPort;
  // The key log is written into the peer's own folder.
  Options.RunInOwnFolder = true;
  const bool Started = FPeer.Start(Options);
  FKeyLog = FPeer.Folder() + "/keylog.txt";
  return Started;
}

bool TTlsTestServer::StartGnutls(const std::string& Leaf, const std::string& Priority,
                                 const std::vector<std::string>& Extra) {
  FPort = FreeLoopbackPort();
  TPeerOptions Options;
  // gnutls-serv gets the leaf and its chain in one file, where s_server takes the intermediate as
  // a separate argument.
  Options.Args = {"gnutls-serv", "--port", std::to_string(FPort), "--x509certfile", TestPkiFile(Leaf + "-chain.pem"),
                  "--x509keyfile", TestPkiFile(Leaf + ".key"), "--priority", Priority, "--echo"};
  Options.Args.insert(Options.Args.end(), Extra.begin(), Extra.end());
  Options.ReadyPort = FPort;
  Options.Environment = {"SSLKEYLOGFILE=keylog.txt"};
  Options.RunInOwnFolder = true;
  const bool Started = FPeer.Start(Options);
  FKeyLog = FPeer.Folder() + "/keylog.txt";
  return Started;
}

std::vector<uint8_t> TTlsTestServer::Secret(const std::string& Label, const std::vector<uint8_t>& ClientRandom) const {
  // The first match wins. A log that cannot be opened has no entries, which gives the same empty
  // result as an unknown label.
  for (const TKeyLogEntry& Entry : ReadKeyLog(FKeyLog))
    if (Entry.Label == Label && Entry.ClientRandom == ClientRandom) return Entry.Secret;
  return {};
}

}  // namespace Meterix::Testing
