// The TLS 1.0-1.2 handshake against real servers on loopback, judged by the
// servers' own key logs: openssl s_server holding an RSA and a P-256 leaf
// with one suite at a time, in every version the suite is valid for; the
// 3DES suites and a server without extended master secret on gnutls-serv;
// ECDHE on each group and DHE on each finite-field size; and the servers we
// must refuse (too old a version, a 1024-bit group, a 1024-bit RSA leaf).
// The test is the transport: it sends what the engine queues and feeds the
// server's records one at a time, so it can read our master secret after
// our flight is out and before the server's Finished wipes it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kinlet/net/tls/tls_certificate_verifier.h"
#include "kinlet/net/tests/tls_loopback_connection.h"
#include "kinlet/net/tests/tls_test_bytes.h"
#include "kinlet/net/tests/tls_test_pins.h"
#include "kinlet/net/tls/tls_client.h"
#include "tests/support/tls_test_server.h"

using namespace Kinlet;
using Meterix::Testing::ClientHelloKeyShare;
using Meterix::Testing::ClientHelloSignatureSchemes;
using Meterix::Testing::LeafPin;
using Meterix::Testing::TestPkiFile;
using Meterix::Testing::TLoopbackConnection;
using Meterix::Testing::TTlsTestServer;

namespace {

TBytes TakeAll(TKinletTlsClient& Client) {
  TBytes Out(static_cast<size_t>(Client.PendingOutput()));
  Client.TakeOutput(Out, 0, static_cast<int32_t>(Out.size()));
  return Out;
}

struct TOptions {
  TKinletTlsVersion MinVersion = TKinletTlsVersion::tvTls12;
  std::string Request;  // sent once established
  bool Echo = false;    // the server echoes instead of closing
};

struct TRun {
  TBytes ClientRandom, MasterSecret;
  std::vector<TBytes> SentRecords, ReceivedHandshake;
  TKinletTlsVersion Version = TKinletTlsVersion::tvNone;
  uint16_t Suite = 0;
  uint16_t Group = 0;
  bool Ems = false;
  bool Established = false;
  bool CheckRan = false;
  std::string Error;
  uint8_t Alert = 0;
  std::string Reply;
  bool ClosedByPeer = false;
};

// Both test leaves are trusted by their pins: the server holds either.
std::shared_ptr<const TKinletTlsPolicy> BothLeaves() {
  auto Policy = std::make_shared<TKinletTlsPolicy>();
  for (const char* Leaf : {"rsa2048", "p256", "rsa1024", "rsa2048-signonly"})
    Policy->PinnedLeaves.push_back(LeafPin(Leaf));
  return Policy;
}

TRun Handshake(uint16_t Port, const TOptions& Options) {
  TRun Run;
  TLoopbackConnection Connection(Port);
  EXPECT_TRUE(Connection.Connected());
  TKinletTlsClient Client("localhost");
  Client.SetMinVersion(Options.MinVersion);
  const TKinletTlsCertificateVerifier Verifier(BothLeaves(), "localhost");
  Client.SetCertificateCheck([&](const std::vector<TBytes>& Certificates, std::string& Text, uint8_t& Alert,
                                 TKinletTlsLeafKeyUsage Usage) {
    Run.CheckRan = true;
    return Verifier.Check(Certificates, Text, Alert, Usage);
  });
  Client.StartHandshake();
  Run.ClientRandom = Client.ClientRandom();
  auto SendQueued = [&] {
    TBytes Out = TakeAll(Client);
    if (Out.empty()) return;
    for (size_t At = 0; At + 5 <= Out.size();) {
      const size_t Length = (static_cast<size_t>(Out[At + 3]) << 8) | Out[At + 4];
      Run.SentRecords.emplace_back(Out.begin() + static_cast<std::ptrdiff_t>(At),
                                   Out.begin() + static_cast<std::ptrdiff_t>(At + 5 + Length));
      At += 5 + Length;
    }
    Connection.Send(Out);
  };
  SendQueued();
  while (Client.State() == TKinletTlsState::tsHandshaking) {
    TBytes Record = Connection.NextRecord();
    if (Record.empty()) {
      ADD_FAILURE() << "the server stopped before the engine ended";
      break;
    }
    if (Record[0] == 22 && Client.ReadProtection() == nullptr) Run.ReceivedHandshake.push_back(Record);
    Client.Feed(Record, 0, static_cast<int32_t>(Record.size()));
    if (Client.Version() != TKinletTlsVersion::tvNone) {
      Run.Version = Client.Version();
      Run.Suite = Client.CipherSuite();
      Run.Group = Client.KeyShareGroup();
      Run.Ems = Client.ExtendedMasterSecret();
    }
    if (Run.MasterSecret.empty() && !Client.LegacyMasterSecret().empty()) Run.MasterSecret = Client.LegacyMasterSecret();
    SendQueued();
  }
  Run.Established = Client.State() == TKinletTlsState::tsEstablished;
  if (Run.Established && !Options.Request.empty()) {
    const TBytes Data(Options.Request.begin(), Options.Request.end());
    Client.WritePlaintext(Data, 0, static_cast<int32_t>(Data.size()));
    SendQueued();
    while (Client.State() == TKinletTlsState::tsEstablished) {
      TBytes Record = Connection.NextRecord();
      if (Record.empty()) break;
      Client.Feed(Record, 0, static_cast<int32_t>(Record.size()));
      TBytes Plain(static_cast<size_t>(Client.PendingPlaintext()));
      Client.ReadPlaintext(Plain, 0, static_cast<int32_t>(Plain.size()));
      Run.Reply.append(Plain.begin(), Plain.end());
      SendQueued();
      if (Options.Echo && Run.Reply.size() >= Options.Request.size()) break;
    }
    Run.ClosedByPeer = Client.PeerClosed() && Client.State() == TKinletTlsState::tsClosed;
  }
  Run.Error = Client.ErrorMessage();
  Run.Alert = Client.ErrorAlert();
  // The master secret never outlives the handshake, whichever way it ended.
  EXPECT_TRUE(Client.LegacyMasterSecret().empty());
  return Run;
}

// The body of the first handshake message of a type we sent, or empty.
TBytes SentMessage(const TRun& Run, uint8_t Type) {
  for (const TBytes& Record : Run.SentRecords)
    if (Record[0] == 22 && Record.size() > 9 && Record[5] == Type) return TBytes(Record.begin() + 9, Record.end());
  return {};
}

// The x25519 key share of our ClientHello.
TBytes HelloShare(const TRun& Run) { return ClientHelloKeyShare(Run.SentRecords.at(0)); }

std::vector<std::string> SServerArgs(const std::string& VersionFlag, const std::string& Cipher,
                                     const std::vector<std::string>& More = {}) {
  std::vector<std::string> Args = {VersionFlag, "-cipher", Cipher, "-dcert", TestPkiFile("p256.pem"), "-dkey",
                                   TestPkiFile("p256.key"), "-dhparam", TestPkiFile("ffdhe2048.pem")};
  Args.insert(Args.end(), More.begin(), More.end());
  return Args;
}

// The same checks for every completed case: the server's key log holds our
// master secret, a request goes out and the answer comes back.
void ExpectGoodSession(const TRun& Run, const TTlsTestServer& Server, bool Echo) {
  EXPECT_TRUE(Run.Established) << Run.Error;
  EXPECT_EQ(Run.Error, "");
  EXPECT_TRUE(Run.CheckRan);
  ASSERT_EQ(Run.MasterSecret.size(), 48u);
  EXPECT_EQ(Run.MasterSecret, Server.Secret("CLIENT_RANDOM", Run.ClientRandom));
  if (Echo) {
    EXPECT_EQ(Run.Reply.rfind("GET / HTTP/1.0", 0), 0u) << Run.Reply;
  } else {
    EXPECT_EQ(Run.Reply.rfind("HTTP/1.0 200 ok", 0), 0u) << Run.Reply;
    EXPECT_TRUE(Run.ClosedByPeer);
  }
}

struct TSuiteCase {
  const char* OpenSslName;
  uint16_t Suite;
  bool AllVersions;  // valid in TLS 1.0 and 1.1 too
};

const TSuiteCase OpenSslSuites[] = {
    {"ECDHE-RSA-AES128-GCM-SHA256", 0xC02F, false},   {"ECDHE-ECDSA-AES128-GCM-SHA256", 0xC02B, false},
    {"ECDHE-RSA-CHACHA20-POLY1305", 0xCCA8, false},   {"ECDHE-ECDSA-CHACHA20-POLY1305", 0xCCA9, false},
    {"ECDHE-RSA-AES256-GCM-SHA384", 0xC030, false},   {"ECDHE-ECDSA-AES256-GCM-SHA384", 0xC02C, false},
    {"DHE-RSA-AES128-GCM-SHA256", 0x009E, false},     {"DHE-RSA-AES256-GCM-SHA384", 0x009F, false},
    {"AES128-GCM-SHA256", 0x009C, false},             {"AES256-GCM-SHA384", 0x009D, false},
    {"ECDHE-RSA-AES128-SHA256", 0xC027, false},       {"ECDHE-RSA-AES256-SHA384", 0xC028, false},
    {"ECDHE-RSA-AES128-SHA", 0xC013, true},           {"ECDHE-RSA-AES256-SHA", 0xC014, true},
    {"ECDHE-ECDSA-AES128-SHA256", 0xC023, false},     {"ECDHE-ECDSA-AES256-SHA384", 0xC024, false},
    {"ECDHE-ECDSA-AES128-SHA", 0xC009, true},         {"ECDHE-ECDSA-AES256-SHA", 0xC00A, true},
    {"DHE-RSA-AES128-SHA256", 0x0067, false},         {"DHE-RSA-AES256-SHA256", 0x006B, false},
    {"DHE-RSA-AES128-SHA", 0x0033, true},             {"DHE-RSA-AES256-SHA", 0x0039, true},
    {"AES128-SHA256", 0x003C, false},                 {"AES256-SHA256", 0x003D, false},
    {"AES128-SHA", 0x002F, true},                     {"AES256-SHA", 0x0035, true},
};

}  // namespace

TEST(TlsLegacyServer, EverySuiteOfOpenSslInEveryVersionItAllows) {
  struct TVersion {
    const char* Flag;
    TKinletTlsVersion Version;
  };
  const TVersion Versions[] = {{"-tls1_2", TKinletTlsVersion::tvTls12},
                               {"-tls1_1", TKinletTlsVersion::tvTls11},
                               {"-tls1", TKinletTlsVersion::tvTls10}};
  for (const TVersion& V : Versions) {
    for (const TSuiteCase& Case : OpenSslSuites) {
      if (V.Version != TKinletTlsVersion::tvTls12 && !Case.AllVersions) continue;
      SCOPED_TRACE(std::string(Case.OpenSslName) + " " + V.Flag);
      TTlsTestServer Server;
      ASSERT_TRUE(Server.StartOpenSsl("rsa2048", SServerArgs(V.Flag, std::string(Case.OpenSslName) + "@SECLEVEL=0")));
      TOptions Options;
      Options.MinVersion = TKinletTlsVersion::tvTls10;
      Options.Request = "GET / HTTP/1.0\r\n\r\n";
      const TRun Run = Handshake(Server.Port(), Options);
      EXPECT_EQ(Run.Version, V.Version);
      EXPECT_EQ(Run.Suite, Case.Suite);
      // s_server acknowledges extended master secret in every version.
      EXPECT_TRUE(Run.Ems);
      ExpectGoodSession(Run, Server, false);
      // Every record of ours after the hellos carries the chosen version.
      for (size_t I = 1; I < Run.SentRecords.size(); ++I)
        EXPECT_EQ((Run.SentRecords[I][1] << 8) | Run.SentRecords[I][2], VersionCode(V.Version)) << I;
    }
  }
}

TEST(TlsLegacyServer, EcdheOnEachGroupAndDheOnEachSize) {
  struct TCase {
    const char* Name;
    std::string Cipher;
    std::vector<std::string> More;
    uint16_t Group;        // ECDHE group we must end on
    size_t KeyExchange;    // bytes of our public value in the ClientKeyExchange
  };
  const TCase Cases[] = {
      {"x25519", "ECDHE-RSA-AES128-GCM-SHA256", {"-groups", "X25519"}, 29, 32},
      {"P-256", "ECDHE-RSA-AES128-GCM-SHA256", {"-groups", "P-256"}, 23, 65},
      {"P-384", "ECDHE-ECDSA-AES256-GCM-SHA384", {"-groups", "P-384"}, 24, 97},
      {"ffdhe2048", "DHE-RSA-AES128-GCM-SHA256", {}, 0, 256},
      {"ffdhe4096", "DHE-RSA-AES128-GCM-SHA256", {"-dhparam", TestPkiFile("ffdhe4096.pem")}, 0, 512},
      {"ffdhe8192", "DHE-RSA-AES256-GCM-SHA384", {"-dhparam", TestPkiFile("ffdhe8192.pem")}, 0, 1024},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTlsTestServer Server;
    std::vector<std::string> Args = SServerArgs("-tls1_2", Case.Cipher);
    // A later -dhparam replaces the default one.
    Args.insert(Args.end(), Case.More.begin(), Case.More.end());
    ASSERT_TRUE(Server.StartOpenSsl("rsa2048", Args));
    TOptions Options;
    Options.Request = "GET / HTTP/1.0\r\n\r\n";
    const TRun Run = Handshake(Server.Port(), Options);
    ExpectGoodSession(Run, Server, false);
    const TBytes Exchange = SentMessage(Run, 16);
    if (Case.Group != 0) {
      EXPECT_EQ(Run.Group, Case.Group);
      ASSERT_FALSE(Exchange.empty());
      ASSERT_EQ(Exchange[0], Case.KeyExchange);
      const TBytes Public(Exchange.begin() + 1, Exchange.end());
      if (Case.Group == 29) {
        // The ClientHello's x25519 pair serves again.
        EXPECT_EQ(Public, HelloShare(Run));
      } else {
        EXPECT_EQ(Public[0], 0x04);
      }
    } else {
      // Yc as a vector16, at most the prime's size (leading zeros dropped).
      ASSERT_GE(Exchange.size(), 2u);
      const size_t Length = (static_cast<size_t>(Exchange[0]) << 8) | Exchange[1];
      EXPECT_EQ(Length + 2, Exchange.size());
      EXPECT_LE(Length, Case.KeyExchange);
      EXPECT_GE(Length, Case.KeyExchange - 8);
    }
  }
}

// gnutls-serv with the suites OpenSSL 3 dropped, and without the session
// hash: the master secret then comes from the two randoms.
TEST(TlsLegacyServer, GnutlsTripleDesAndNoExtendedMasterSecret) {
  struct TCase {
    const char* Name;
    std::string Leaf;
    std::string Priority;
    TKinletTlsVersion Version;
    uint16_t Suite;
    bool Ems;
  };
  const std::string Base = ":+3DES-CBC:+SHA1:+SIGN-ALL:+GROUP-ALL:+COMP-NULL";
  std::vector<TCase> Cases;
  // Each 3DES suite in each version.
  struct TExchange {
    const char* Name;
    const char* Leaf;
    uint16_t Suite;
  };
  const TExchange Exchanges[] = {{"ECDHE-RSA", "rsa2048", 0xC012},
                                 {"DHE-RSA", "rsa2048", 0x0016},
                                 {"RSA", "rsa2048", 0x000A},
                                 {"ECDHE-ECDSA", "p256", 0xC008}};
  const std::pair<const char*, TKinletTlsVersion> Versions[] = {{"TLS1.2", TKinletTlsVersion::tvTls12},
                                                                {"TLS1.1", TKinletTlsVersion::tvTls11},
                                                                {"TLS1.0", TKinletTlsVersion::tvTls10}};
  for (const TExchange& X : Exchanges)
    for (const auto& [VersionName, Version] : Versions)
      Cases.push_back({"3DES", X.Leaf, std::string("NONE:+VERS-") + VersionName + ":+" + X.Name + Base, Version,
                       X.Suite, true});
  // Without the session hash the master secret comes from the randoms.
  Cases.push_back({"no EMS, TLS 1.2 GCM", "rsa2048", "NORMAL:-VERS-ALL:+VERS-TLS1.2:%NO_SESSION_HASH",
                   TKinletTlsVersion::tvTls12, 0, false});
  Cases.push_back({"no EMS, TLS 1.0 3DES", "rsa2048", "NONE:+VERS-TLS1.0:+RSA" + Base + ":%NO_SESSION_HASH",
                   TKinletTlsVersion::tvTls10, 0x000A, false});
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Name) + " " + Case.Priority);
    TTlsTestServer Server;
    ASSERT_TRUE(Server.StartGnutls(Case.Leaf, Case.Priority, {"--crlf", "--dhparams", TestPkiFile("ffdhe2048.pem")}));
    TOptions Options;
    Options.MinVersion = TKinletTlsVersion::tvTls10;
    Options.Request = "GET / HTTP/1.0\r\n\r\n";
    Options.Echo = true;
    const TRun Run = Handshake(Server.Port(), Options);
    EXPECT_EQ(Run.Version, Case.Version);
    if (Case.Suite != 0) {
      EXPECT_EQ(Run.Suite, Case.Suite);
    }
    EXPECT_EQ(Run.Ems, Case.Ems);
    ExpectGoodSession(Run, Server, true);
  }
}

TEST(TlsLegacyServer, ServersWeRefuse) {
  struct TCase {
    const char* Name;
    bool Gnutls;
    std::string Leaf;
    std::vector<std::string> Args;  // s_server arguments, or the gnutls priority then extra arguments
    TKinletTlsVersion MinVersion;
    std::string Error;
    uint8_t Alert;
    bool CheckRan;
  };
  const std::string Dh1024 = TestPkiFile("dh1024.pem");
  const TCase Cases[] = {
      // Versions below the default minimum are not even offered.
      {"s_server TLS 1.0", false, "rsa2048", {"-tls1", "-cipher", "DEFAULT@SECLEVEL=0"}, TKinletTlsVersion::tvTls12,
       "the server sent alert 70 (protocol_version)", 70, false},
      {"s_server TLS 1.1", false, "rsa2048", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, TKinletTlsVersion::tvTls12,
       "the server sent alert 70 (protocol_version)", 70, false},
      {"s_server TLS 1.2 at minimum 1.3", false, "rsa2048", {"-tls1_2"}, TKinletTlsVersion::tvTls13,
       "the server sent alert 70 (protocol_version)", 70, false},
      {"s_server 1024-bit DHE", false, "rsa2048",
       {"-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256@SECLEVEL=0", "-dhparam", Dh1024}, TKinletTlsVersion::tvTls12,
       "TLS DHE group has fewer than 2048 bits", 71, true},
      {"gnutls-serv 1024-bit DHE", true, "rsa2048",
       {"NONE:+VERS-TLS1.2:+DHE-RSA:+AES-128-GCM:+AEAD:+SIGN-ALL:+GROUP-ALL:+COMP-NULL:%PROFILE_VERY_WEAK", "--dhparams",
        Dh1024},
       TKinletTlsVersion::tvTls12, "TLS DHE group has fewer than 2048 bits", 71, true},
      {"s_server RSA-1024 leaf, RSA key exchange", false, "rsa1024",
       {"-tls1_2", "-cipher", "AES128-SHA@SECLEVEL=0"}, TKinletTlsVersion::tvTls12,
       "the server certificate has a key that is not accepted: RSA key has fewer than 2048 bits", 43, true},
      // A leaf that may only sign cannot receive the premaster.
      {"s_server signing-only leaf, RSA key exchange", false, "rsa2048-signonly",
       {"-tls1_2", "-cipher", "AES128-SHA@SECLEVEL=0"}, TKinletTlsVersion::tvTls12,
       "the server certificate's key usage does not allow key encipherment", 43, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTlsTestServer Server;
    if (Case.Gnutls) {
      const std::vector<std::string> Extra(Case.Args.begin() + 1, Case.Args.end());
      ASSERT_TRUE(Server.StartGnutls(Case.Leaf, Case.Args[0], Extra));
    } else {
      ASSERT_TRUE(Server.StartOpenSsl(Case.Leaf, Case.Args));
    }
    TOptions Options;
    Options.MinVersion = Case.MinVersion;
    const TRun Run = Handshake(Server.Port(), Options);
    EXPECT_FALSE(Run.Established);
    EXPECT_EQ(Run.Error, Case.Error);
    EXPECT_EQ(Run.Alert, Case.Alert);
    EXPECT_EQ(Run.CheckRan, Case.CheckRan);
    // No key material of ours ever left: no ClientKeyExchange was sent.
    EXPECT_TRUE(SentMessage(Run, 16).empty());
  }
}

// The signing-only leaf serves where it signs the key exchange.
TEST(TlsLegacyServer, ASigningOnlyLeafServesEcdheAndDhe) {
  for (const char* Cipher : {"ECDHE-RSA-AES128-SHA", "DHE-RSA-AES128-GCM-SHA256"}) {
    SCOPED_TRACE(Cipher);
    TTlsTestServer Server;
    ASSERT_TRUE(Server.StartOpenSsl("rsa2048-signonly",
                                    {"-tls1_2", "-cipher", Cipher, "-dhparam", TestPkiFile("ffdhe2048.pem")}));
    TOptions Options;
    Options.Request = "GET / HTTP/1.0\r\n\r\n";
    ExpectGoodSession(Handshake(Server.Port(), Options), Server, false);
  }
}

// SHA-1 signatures of the key exchange are as weak as SHA-1 signatures of
// certificates: offered (and accepted) only once the user lowers the
// minimum below TLS 1.2.  A TLS 1.2 server that signs only with SHA-1 is
// refused at the default, by the server itself since we offer nothing it
// can sign with.
TEST(TlsLegacyServer, Sha1KeyExchangeSignaturesOnlyBelowTheDefaultMinimum) {
  struct TCase {
    TKinletTlsVersion MinVersion;
    bool Sha1Offered;
    std::string Error;  // empty: established
  };
  const TCase Cases[] = {
      {TKinletTlsVersion::tvTls12, false, "the server sent alert 40 (handshake_failure)"},
      {TKinletTlsVersion::tvTls11, true, ""},
      {TKinletTlsVersion::tvTls10, true, ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(VersionCode(Case.MinVersion));
    TTlsTestServer Server;
    ASSERT_TRUE(Server.StartOpenSsl("rsa2048", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256@SECLEVEL=0",
                                                "-sigalgs", "RSA+SHA1"}));
    TOptions Options;
    Options.MinVersion = Case.MinVersion;
    Options.Request = "GET / HTTP/1.0\r\n\r\n";
    const TRun Run = Handshake(Server.Port(), Options);
    const std::vector<uint16_t> Offered = ClientHelloSignatureSchemes(Run.SentRecords.at(0));
    ASSERT_FALSE(Offered.empty());
    for (const uint16_t Sha1 : {uint16_t(0x0201), uint16_t(0x0203)})
      EXPECT_EQ(std::count(Offered.begin(), Offered.end(), Sha1), Case.Sha1Offered ? 1 : 0) << std::hex << Sha1;
    if (Case.Error.empty()) {
      ExpectGoodSession(Run, Server, false);
    } else {
      EXPECT_FALSE(Run.Established);
      EXPECT_EQ(Run.Error, Case.Error);
      EXPECT_TRUE(SentMessage(Run, 16).empty());
    }
  }
}

// The same old servers are reached once the user lowers the minimum.
TEST(TlsLegacyServer, LoweredMinimumReachesOldServers) {
  for (const char* Flag : {"-tls1", "-tls1_1"}) {
    SCOPED_TRACE(Flag);
    TTlsTestServer Server;
    ASSERT_TRUE(Server.StartOpenSsl("rsa2048", {Flag, "-cipher", "DEFAULT@SECLEVEL=0"}));
    TOptions Options;
    Options.MinVersion = std::string(Flag) == "-tls1" ? TKinletTlsVersion::tvTls10 : TKinletTlsVersion::tvTls11;
    Options.Request = "GET / HTTP/1.0\r\n\r\n";
    const TRun Run = Handshake(Server.Port(), Options);
    EXPECT_EQ(Run.Version, Options.MinVersion);
    ExpectGoodSession(Run, Server, false);
  }
}

// s_server's "r" command sends a HelloRequest.  We answer with a warning
// no_renegotiation and never a ClientHello; OpenSSL then ends the
// connection with a fatal handshake_failure.
TEST(TlsLegacyServer, HelloRequestFromOpenSslIsDeclined) {
  char Folder[] = "/tmp/tls-legacy-XXXXXX";
  ASSERT_NE(mkdtemp(Folder), nullptr);
  const std::string Fifo = std::string(Folder) + "/stdin";
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  // Holding the FIFO open for writing keeps s_server's input alive.
  std::ofstream* Commands = nullptr;
  std::thread Opener([&] { Commands = new std::ofstream(Fifo); });
  TTlsTestServer Server;
  ASSERT_TRUE(Server.StartOpenSslMode("rsa2048", {"-tls1_2"}, "", Fifo));
  Opener.join();
  ASSERT_TRUE(Commands && Commands->good());

  TLoopbackConnection Connection(Server.Port());
  ASSERT_TRUE(Connection.Connected());
  TKinletTlsClient Client("localhost");
  const TKinletTlsCertificateVerifier Verifier(BothLeaves(), "localhost");
  Client.SetCertificateCheck([&](const std::vector<TBytes>& Certificates, std::string& Text, uint8_t& Alert,
                                 TKinletTlsLeafKeyUsage Usage) {
    return Verifier.Check(Certificates, Text, Alert, Usage);
  });
  Client.StartHandshake();
  Connection.Send(TakeAll(Client));
  while (Client.State() == TKinletTlsState::tsHandshaking) {
    const TBytes Record = Connection.NextRecord();
    ASSERT_FALSE(Record.empty());
    Client.Feed(Record, 0, static_cast<int32_t>(Record.size()));
    Connection.Send(TakeAll(Client));
  }
  ASSERT_EQ(Client.State(), TKinletTlsState::tsEstablished) << Client.ErrorMessage();
  *Commands << "r\n" << std::flush;
  // The HelloRequest, then our answer, then the server's alert.
  const TBytes HelloRequest = Connection.NextRecord();
  ASSERT_FALSE(HelloRequest.empty());
  Client.Feed(HelloRequest, 0, static_cast<int32_t>(HelloRequest.size()));
  EXPECT_EQ(Client.State(), TKinletTlsState::tsEstablished) << Client.ErrorMessage();
  const TBytes Answer = TakeAll(Client);
  ASSERT_FALSE(Answer.empty());
  EXPECT_EQ(Answer[0], 21);  // one protected alert record and nothing else
  EXPECT_EQ(Answer.size(), 5u + ((static_cast<size_t>(Answer[3]) << 8) | Answer[4]));
  Connection.Send(Answer);
  while (Client.State() == TKinletTlsState::tsEstablished) {
    const TBytes Record = Connection.NextRecord();
    if (Record.empty()) break;
    Client.Feed(Record, 0, static_cast<int32_t>(Record.size()));
  }
  EXPECT_EQ(Client.ErrorMessage(), "the server sent alert 40 (handshake_failure)");
  delete Commands;
  Server.Stop();
  std::remove(Fifo.c_str());
  rmdir(Folder);
}
