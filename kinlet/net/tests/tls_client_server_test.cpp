// The engine against real servers on loopback, judged by the servers' own
// key logs: openssl s_server with each TLS 1.3 suite, with groups that force
// a HelloRetryRequest, with TLS 1.2 only and with a group we do not offer;
// gnutls-serv with its normal priority and with P-256 only.  The test is
// the transport: it sends what the engine queues and feeds what arrives,
// one record at a time, so it can read our handshake secrets right after
// the ServerHello's record, before the engine completes the handshake (and
// wipes them); then it speaks one request under the application keys.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kinlet/net/tls/tls_certificate_verifier.h"
#include "kinlet/net/tls/tls_client.h"
#include "kinlet/net/tests/tls_loopback_connection.h"
#include "kinlet/net/tests/tls_test_pins.h"
#include "tests/support/tls_test_server.h"

using namespace Kinlet;
using Meterix::Testing::TLoopbackConnection;
using Meterix::Testing::TTlsTestServer;

namespace {

TBytes TakeAll(TKinletTlsClient& Client) {
  TBytes Out(static_cast<size_t>(Client.PendingOutput()));
  Client.TakeOutput(Out, 0, static_cast<int32_t>(Out.size()));
  return Out;
}

// What one handshake showed.
struct TRun {
  TBytes ClientHandshakeSecret, ServerHandshakeSecret, ClientRandom;
  std::vector<TBytes> SentRecords;
  TKinletTlsVersion Version = TKinletTlsVersion::tvNone;
  uint16_t Suite = 0;
  uint16_t Group = 0;
  bool Retried = false;
  std::string Error;
  uint8_t FailedOnType = 0;          // content type of the record that ended it
  bool KeysBeforeFailure = false;    // read protection was in place then
  bool ServerHelloSeen = false;
  bool Established = false;
  std::string Reply;          // what the application data carried
  bool ClosedByPeer = false;  // the reply ended with close_notify
};

// Drives one handshake; FlipFirstEncrypted spoils the first record that
// arrives under the handshake keys.
// The handshake trusts Leaf by its pin; Request, when given, is sent once
// the handshake is complete and the reply read until the server closes.
TRun Handshake(uint16_t Port, const std::string& Leaf, bool FlipFirstEncrypted = false,
               const std::string& Request = "", bool Echo = false) {
  TRun Run;
  TLoopbackConnection Connection(Port);
  EXPECT_TRUE(Connection.Connected());
  TKinletTlsClient Client("localhost");
  const TKinletTlsCertificateVerifier Verifier(Meterix::Testing::PinnedPolicy(Leaf), "localhost");
  Client.SetCertificateCheck([&](const std::vector<TBytes>& Certificates, std::string& Text, uint8_t& Alert,
                                 TKinletTlsLeafKeyUsage Usage) {
    return Verifier.Check(Certificates, Text, Alert, Usage);
  });
  Client.StartHandshake();
  Run.ClientRandom = Client.ClientRandom();
  auto SendQueued = [&] {
    TBytes Out = TakeAll(Client);
    if (Out.empty()) return;
    // One record per message here, so the record boundaries are known.
    for (size_t At = 0; At + 5 <= Out.size();) {
      const size_t Length = (static_cast<size_t>(Out[At + 3]) << 8) | Out[At + 4];
      Run.SentRecords.emplace_back(Out.begin() + static_cast<std::ptrdiff_t>(At),
                                   Out.begin() + static_cast<std::ptrdiff_t>(At + 5 + Length));
      At += 5 + Length;
    }
    Connection.Send(Out);
  };
  SendQueued();
  bool Flipped = false;
  while (Client.State() != TKinletTlsState::tsFailed && Client.State() != TKinletTlsState::tsClosed &&
         Client.State() != TKinletTlsState::tsEstablished) {
    TBytes Record = Connection.NextRecord();
    if (Record.empty()) {
      ADD_FAILURE() << "the server stopped before the engine ended";
      break;
    }
    const bool Keyed = Client.ReadProtection() != nullptr;
    if (FlipFirstEncrypted && Keyed && Record[0] == 23 && !Flipped) {
      Record[Record.size() / 2] ^= 0x01;
      Flipped = true;
    }
    Client.Feed(Record, 0, static_cast<int32_t>(Record.size()));
    if (Client.Version() != TKinletTlsVersion::tvNone) {
      Run.Version = Client.Version();
      Run.Suite = Client.CipherSuite();
      Run.Group = Client.KeyShareGroup();
      Run.Retried = Client.RetryDone();
    }
    if (Run.ClientHandshakeSecret.empty() && !Client.ClientHandshakeSecret().empty()) {
      Run.ClientHandshakeSecret = Client.ClientHandshakeSecret();
      Run.ServerHandshakeSecret = Client.ServerHandshakeSecret();
    }
    if (Client.State() == TKinletTlsState::tsFailed) {
      Run.FailedOnType = Record[0];
      Run.KeysBeforeFailure = Keyed;
    }
    SendQueued();
  }
  Run.Established = Client.State() == TKinletTlsState::tsEstablished;
  if (Run.Established && !Request.empty()) {
    const TBytes Data(Request.begin(), Request.end());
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
      // An echo server never closes: its whole answer is the request again.
      if (Echo && Run.Reply.size() >= Request.size()) break;
    }
    Run.ClosedByPeer = Client.PeerClosed() && Client.State() == TKinletTlsState::tsClosed;
  }
  Run.Error = Client.ErrorMessage();
  // Handshake secrets never outlive the handshake, whichever way it ended.
  EXPECT_TRUE(Client.ClientHandshakeSecret().empty());
  EXPECT_TRUE(Client.ServerHandshakeSecret().empty());
  if (!Run.Established) {
    EXPECT_EQ(Client.ReadProtection(), nullptr);
  }
  return Run;
}

// The group and the key-share length of a ClientHello record.
std::pair<uint16_t, size_t> HelloKeyShare(const TBytes& Record) {
  // record header 5, handshake header 4, version 2, random 32
  size_t At = 5 + 4 + 2 + 32;
  At += 1 + Record[At];
  At += 2 + ((Record[At] << 8) | Record[At + 1]);
  At += 1 + Record[At];
  const size_t End = At + 2 + ((Record[At] << 8) | Record[At + 1]);
  At += 2;
  while (At < End) {
    const uint16_t Type = static_cast<uint16_t>((Record[At] << 8) | Record[At + 1]);
    const size_t Length = (static_cast<size_t>(Record[At + 2]) << 8) | Record[At + 3];
    if (Type == 51) {
      const uint16_t Group = static_cast<uint16_t>((Record[At + 6] << 8) | Record[At + 7]);
      return {Group, (static_cast<size_t>(Record[At + 8]) << 8) | Record[At + 9]};
    }
    At += 4 + Length;
  }
  return {0, 0};
}

struct TServerCase {
  const char* Name;
  bool Gnutls;
  std::string Leaf;
  std::vector<std::string> Args;  // s_server arguments, or the gnutls priority first
  uint16_t Suite;                 // 0: any TLS 1.3 suite
  uint16_t RetryGroup;            // 0: no HelloRetryRequest
};

void Start(TTlsTestServer& Server, const TServerCase& Case) {
  if (Case.Gnutls)
    ASSERT_TRUE(Server.StartGnutls(Case.Leaf, Case.Args[0]));
  else
    ASSERT_TRUE(Server.StartOpenSsl(Case.Leaf, Case.Args));
}

}  // namespace

TEST(TlsClientServer, Tls13HandshakeSecretsMatchTheServersKeyLog) {
  const TServerCase Cases[] = {
      {"s_server AES-128-GCM", false, "rsa2048", {"-ciphersuites", "TLS_AES_128_GCM_SHA256"}, 0x1301, 0},
      {"s_server AES-256-GCM", false, "p256", {"-ciphersuites", "TLS_AES_256_GCM_SHA384"}, 0x1302, 0},
      {"s_server ChaCha20", false, "rsa2048", {"-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"}, 0x1303, 0},
      {"s_server P-256 only", false, "p384", {"-groups", "P-256"}, 0, 23},
      {"s_server P-384 only", false, "rsa2048", {"-groups", "secp384r1"}, 0, 24},
      {"gnutls-serv NORMAL", true, "rsa2048", {"NORMAL"}, 0, 0},
      {"gnutls-serv P-256 only", true, "p256", {"NORMAL:-GROUP-ALL:+GROUP-SECP256R1"}, 0, 23},
  };
  for (const TServerCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTlsTestServer Server;
    Start(Server, Case);
    const TRun Run = Handshake(Server.Port(), Case.Leaf, false, "GET / HTTP/1.0\r\n\r\n", Case.Gnutls);
    EXPECT_EQ(Run.Version, TKinletTlsVersion::tvTls13);
    if (Case.Suite != 0) {
      EXPECT_EQ(Run.Suite, Case.Suite);
    } else {
      EXPECT_TRUE(Run.Suite == 0x1301 || Run.Suite == 0x1302 || Run.Suite == 0x1303) << Run.Suite;
    }
    EXPECT_EQ(Run.Retried, Case.RetryGroup != 0);
    if (Case.RetryGroup != 0) {
      // The second ClientHello: version 0x0303 on the record, the asked group.
      ASSERT_GE(Run.SentRecords.size(), 3u);  // two hellos, then protected records
      const TBytes& Second = Run.SentRecords[1];
      EXPECT_EQ(Second[0], 22);
      EXPECT_EQ((Second[1] << 8) | Second[2], 0x0303);
      EXPECT_EQ((Run.SentRecords[0][1] << 8) | Run.SentRecords[0][2], 0x0301);
      const auto [Group, Length] = HelloKeyShare(Second);
      EXPECT_EQ(Group, Case.RetryGroup);
      EXPECT_EQ(Length, Case.RetryGroup == 23 ? 65u : 97u);
      EXPECT_EQ(Run.Group, Case.RetryGroup);
    } else {
      EXPECT_EQ(Run.Group, 29);
    }
    ASSERT_FALSE(Run.ClientHandshakeSecret.empty());
    EXPECT_EQ(Run.ClientHandshakeSecret, Server.Secret("CLIENT_HANDSHAKE_TRAFFIC_SECRET", Run.ClientRandom));
    EXPECT_EQ(Run.ServerHandshakeSecret, Server.Secret("SERVER_HANDSHAKE_TRAFFIC_SECRET", Run.ClientRandom));
    // The handshake completes and the application keys carry a request
    // both ways: the server's answer is readable only under them.
    EXPECT_TRUE(Run.Established) << Run.Error;
    EXPECT_EQ(Run.Error, "");
    if (Case.Gnutls) {
      EXPECT_EQ(Run.Reply.rfind("GET / HTTP/1.0", 0), 0u) << Run.Reply;  // the echo
    } else {
      EXPECT_EQ(Run.Reply.rfind("HTTP/1.0 200 ok", 0), 0u) << Run.Reply;
      EXPECT_TRUE(Run.ClosedByPeer);
    }
    // Everything we sent after the hellos is protected.
    EXPECT_EQ(Run.SentRecords.back()[0], 23);

    // The same server with the first encrypted record spoiled: the record
    // layer refuses it before any handler sees it.
    const TRun Spoiled = Handshake(Server.Port(), Case.Leaf, true);
    EXPECT_EQ(Spoiled.Error, "TLS record authentication failed");
    EXPECT_EQ(Spoiled.FailedOnType, 23);
  }
}

TEST(TlsClientServer, ServersChoosingTls12OrAGroupWeLack) {
  struct TCase {
    const char* Name;
    bool Gnutls;
    std::vector<std::string> Args;
    TKinletTlsVersion Version;
    std::string Error;
  };
  const TCase Cases[] = {
      // TLS 1.2 completes (its suites are proven one by one elsewhere).
      {"s_server TLS 1.2", false, {"-tls1_2"}, TKinletTlsVersion::tvTls12, ""},
      {"gnutls-serv TLS 1.2", true, {"NORMAL:-VERS-ALL:+VERS-TLS1.2"}, TKinletTlsVersion::tvTls12, ""},
      {"s_server ffdhe2048 only", false, {"-groups", "ffdhe2048"}, TKinletTlsVersion::tvNone, "the server sent alert 40 (handshake_failure)"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTlsTestServer Server;
    if (Case.Gnutls)
      ASSERT_TRUE(Server.StartGnutls("rsa2048", Case.Args[0]));
    else
      ASSERT_TRUE(Server.StartOpenSsl("rsa2048", Case.Args));
    const TRun Run = Handshake(Server.Port(), "rsa2048");
    EXPECT_EQ(Run.Error, Case.Error);
    EXPECT_EQ(Run.Version, Case.Version);
  }
}
