// The real engine against peers that mean harm, on loopback addresses of a
// network namespace of each case's own: a keyed insider answering with every value that must not be
// stored, replays of a real exchange, keyed datagrams that must draw no
// connection, and a flood of connections and datagrams after which the
// engine still syncs.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/formats/date_time.h"
#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/socket/udp_socket.h"
#include "services/tests/fake_peer.h"
#include "services/tests/peer_instance.h"
#include "tests/support/own_network_namespace.h"

namespace Meterix {
namespace {

// The fixed sync port is bound in a network namespace of each case's own,
// never in the machine's, where a running program may hold it.
class PeerSyncHostile : public ::testing::Test {
 protected:
  void SetUp() override { METERIX_OWN_NETWORK_NAMESPACE(); }
};

using Kinlet::TKinletTcpSocket;
using Testing::TFakePeer;
using Testing::Told;
using TInstance = Testing::TPeerInstance;

const std::string OfficeKey = "the office's shared key";
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

const TPeerKey& Office() {
  static const TPeerKey K = TPeerKey::Derive(OfficeKey);
  return K;
}

// The server's side of a keyed fetch up to the answer: the challenge sent,
// the engine's request read and checked under the shared key.
struct TKeyedExchange {
  std::unique_ptr<TKinletTcpSocket> S;
  TPeerNonce Ns{}, Nc{};
  double FromDay = -1;

  bool Begin(TFakePeer& Peer, const std::string& To, const TPeerBytes& Announcement, uint8_t Challenge) {
    S = Peer.AnnounceUntilFetched(To, Announcement);
    if (!S) return false;
    Ns.fill(Challenge);
    S->SendAll(Ns.data(), Ns.size());
    uint8_t Request[PeerKeyedRequestSize];
    S->ReceiveExact(Request, sizeof Request);
    return DecodePeerRequest(Request, sizeof Request, Office(), Ns, Today(), FromDay, Nc) == TPeerRefusal::prNone;
  }
  void Send(const TPeerBytes& D) { S->SendAll(D.data(), D.size()); }
};

TEST_F(PeerSyncHostile, AKeyedInsiderStoresOnlyWholeGoodAnswers) {
  TInstance A("alpha", "127.0.0.20", "127.0.0.99", OfficeKey);
  A.Sync->SetEnabled(true);
  TFakePeer Insider("127.0.0.21");
  const double Day = Today();
  const TPeerBytes Ann = Testing::Announcement("insider", Day, Office());

  // The control: a good answer is stored.
  TKeyedExchange X;
  ASSERT_TRUE(X.Begin(Insider, A.Host, Ann, 1)) << "the engine's request does not verify";
  EXPECT_EQ(X.FromDay, 0) << "never fetched: from day 0";
  const std::vector<TPeerUsageRecord> Good = {{Day - 1, 22, 10, 20}, {Day - 1, 23, 11, 21}, {Day, 0, 12, 22}};
  X.Send(EncodePeerAnswer(Good, Office(), X.Ns, X.Nc));
  ASSERT_TRUE(A.WaitStores(1)) << Told(A);
  const std::string Stored = A.Copy("insider");
  ASSERT_EQ(std::count(Stored.begin(), Stored.end(), '\n'), 3) << Stored;

  // From here on the engine asks from today, the latest day it holds.
  using TAnswer = std::function<TPeerBytes(const TKeyedExchange&)>;
  auto With = [&](TPeerUsageRecord Bad) {
    return [=](const TKeyedExchange& E) {
      return EncodePeerAnswer({{Day, 1, 5, 5}, Bad}, Office(), E.Ns, E.Nc);
    };
  };
  struct TCase {
    const char* What;
    TAnswer Answer;
    TPeerRefusal Reason;
  };
  const std::vector<TCase> Cases = {
      {"fractional day", With({Day + 0.5, 2, 1, 1}), TPeerRefusal::prRecord},
      {"NaN day", With({NaN, 2, 1, 1}), TPeerRefusal::prRecord},
      {"infinite day", With({Inf, 2, 1, 1}), TPeerRefusal::prRecord},
      {"day before the one asked from", With({Day - 1, 2, 1, 1}), TPeerRefusal::prRecord},
      {"day after tomorrow + 1", With({Day + 3, 2, 1, 1}), TPeerRefusal::prRecord},
      {"hour 24", With({Day, 24, 1, 1}), TPeerRefusal::prRecord},
      {"hour -1", With({Day, -1, 1, 1}), TPeerRefusal::prRecord},
      {"negative bytes received", With({Day, 2, -1, 1}), TPeerRefusal::prRecord},
      {"2^47 bytes sent", With({Day, 2, 1, int64_t(1) << 47}), TPeerRefusal::prRecord},
      {"one hour twice", With({Day, 1, 6, 6}), TPeerRefusal::prRecord},
      {"87,841 records",
       [](const TKeyedExchange&) {
         return TPeerBytes{0x21, 0x57, 0x01, 0x00};
       },
       TPeerRefusal::prRecordCount},
      {"wrong tag",
       [&](const TKeyedExchange& E) {
         TPeerBytes D = EncodePeerAnswer({{Day, 1, 5, 5}}, Office(), E.Ns, E.Nc);
         D.back() ^= 1;
         return D;
       },
       TPeerRefusal::prTag},
      {"another key's tag",
       [&](const TKeyedExchange& E) {
         return EncodePeerAnswer({{Day, 1, 5, 5}}, TPeerKey::Derive("not the office key"), E.Ns, E.Nc);
       },
       TPeerRefusal::prTag},
      // The count promises more than comes: the engine waits, and ends the
      // fetch when the insider closes.
      {"cut answer",
       [&](const TKeyedExchange& E) {
         TPeerBytes D = EncodePeerAnswer({{Day, 1, 5, 5}, {Day, 2, 5, 5}}, Office(), E.Ns, E.Nc);
         D.resize(D.size() / 2);
         return D;
       },
       TPeerRefusal::prNone},
  };
  uint8_t Challenge = 2;
  for (const TCase& C : Cases) {
    const uint64_t Before = A.Sync->Refused(C.Reason);
    TKeyedExchange E;
    ASSERT_TRUE(E.Begin(Insider, A.Host, Ann, Challenge++)) << C.What;
    EXPECT_EQ(E.FromDay, Day) << C.What;
    E.Send(C.Answer(E));
    if (C.Reason == TPeerRefusal::prNone) ::shutdown(E.S->Handle(), SHUT_WR);
    EXPECT_TRUE(TFakePeer::ClosedByEngine(*E.S)) << C.What;
    if (C.Reason != TPeerRefusal::prNone) {
      EXPECT_TRUE(Testing::WaitFor([&] { return A.Sync->Refused(C.Reason) > Before; })) << C.What << Told(A);
    }
    EXPECT_EQ(A.Copy("insider"), Stored) << C.What;
  }

  // Still syncing: a good answer after all of them is stored.
  TKeyedExchange Last;
  ASSERT_TRUE(Last.Begin(Insider, A.Host, Ann, Challenge));
  Last.Send(EncodePeerAnswer({{Day, 1, 5, 5}}, Office(), Last.Ns, Last.Nc));
  ASSERT_TRUE(A.WaitStores(2)) << Told(A);
  const std::string Now = A.Copy("insider");
  EXPECT_EQ(Now.substr(0, Stored.size()), Stored);
  EXPECT_EQ(std::count(Now.begin(), Now.end(), '\n'), 4) << Now;
  EXPECT_NE(Now.find("|1|5|5\n"), std::string::npos) << Now;
}

TEST_F(PeerSyncHostile, ReplayedMessagesFailTheFreshChallenge) {
  // Alpha announces to where the eavesdropper listens.
  TInstance A("alpha", "127.0.0.22", "127.0.0.25", OfficeKey), B("beta", "127.0.0.24", "127.0.0.99", OfficeKey);
  A.Seed("(1, 1, '2026-03-01', 5, 100, 10), (2, 2, '2026-03-02', 7, 20, 2)");
  A.Sync->SetEnabled(true);
  B.Sync->SetEnabled(true);
  TFakePeer Eve("127.0.0.25");

  // What an eavesdropper records: alpha's announcement and one whole
  // exchange of a computer that holds the key.
  ASSERT_TRUE(Eve.Udp.WaitReadable(Testing::FakePeerWaitMs));
  TPeerBytes Ann(65536);
  Kinlet::TEndpoint From;
  Ann.resize(Eve.Udp.ReceiveFrom(From, Ann.data(), Ann.size()));
  ASSERT_EQ(Ann.size(), PeerKeyedAnnouncementSize);
  EXPECT_EQ(From.Host, A.Host);
  EXPECT_EQ(From.Port, PeerSyncPort);
  TPeerNonce Ns1, Nc1;
  Nc1.fill(0xC1);
  TPeerBytes Request1, Answer1;
  {
    TKinletTcpSocket C;
    C.Bind("127.0.0.23", 0);
    C.SetTimeout(Testing::FakePeerWaitMs);
    C.Connect({false, A.Host, PeerSyncPort, 0});
    C.ReceiveExact(Ns1.data(), Ns1.size());
    Request1 = EncodePeerRequest(0, Office(), Ns1, Nc1);
    C.SendAll(Request1.data(), Request1.size());
    Answer1.resize(4);
    C.ReceiveExact(Answer1.data(), 4);
    Answer1.resize(PeerAnswerSize(PeerAnswerCount(Answer1.data()), Office()));
    C.ReceiveExact(Answer1.data() + 4, Answer1.size() - 4);
    std::vector<TPeerUsageRecord> Records;
    ASSERT_EQ(DecodePeerAnswer(Answer1.data(), Answer1.size(), Office(), Ns1, Nc1, 0, Today(), Records),
              TPeerRefusal::prNone);
    ASSERT_EQ(Records.size(), 2u);
  }

  // The recorded request, replayed: alpha's challenge is new, so it closes
  // without a byte of usage.
  {
    TKinletTcpSocket C;
    C.Bind("127.0.0.23", 0);
    C.SetTimeout(Testing::FakePeerWaitMs);
    C.Connect({false, A.Host, PeerSyncPort, 0});
    TPeerNonce Ns2;
    C.ReceiveExact(Ns2.data(), Ns2.size());
    EXPECT_NE(Ns2, Ns1);
    C.SendAll(Request1.data(), Request1.size());
    EXPECT_TRUE(TFakePeer::ClosedByEngine(C)) << "alpha answered a replayed request";
    EXPECT_TRUE(Testing::WaitFor([&] { return A.Sync->Refused(TPeerRefusal::prTag) >= 1; })) << Told(A);
  }

  // Alpha's announcement replayed to beta from the eavesdropper's address:
  // its tag verifies, so beta fetches from there; the recorded answer
  // covers the old nonces, not beta's fresh one, and nothing is stored.
  std::unique_ptr<TKinletTcpSocket> S = Eve.AnnounceUntilFetched(B.Host, Ann);
  ASSERT_TRUE(S);
  S->SendAll(Ns1.data(), Ns1.size());
  uint8_t Request2[PeerKeyedRequestSize];
  S->ReceiveExact(Request2, sizeof Request2);
  TPeerNonce Nc2;
  std::copy(Request2 + PeerRequestSize, Request2 + PeerRequestSize + PeerNonceSize, Nc2.begin());
  EXPECT_NE(Nc2, Nc1);
  S->SendAll(Answer1.data(), Answer1.size());
  EXPECT_TRUE(TFakePeer::ClosedByEngine(*S));
  EXPECT_TRUE(Testing::WaitFor([&] { return B.Sync->Refused(TPeerRefusal::prTag) >= 1; })) << Told(B);
  EXPECT_EQ(B.Copy("alpha"), "");
}

TEST_F(PeerSyncHostile, KeyedDatagramsThatFailACheckDrawNoConnection) {
  TInstance A("alpha", "127.0.0.30", "127.0.0.99", OfficeKey);
  A.Sync->SetEnabled(true);
  TFakePeer Stranger("127.0.0.31"), Sentinel("127.0.0.32");
  const double Day = Today();
  // Up and listening: a good announcement is fetched.
  {
    std::unique_ptr<TKinletTcpSocket> S = Sentinel.AnnounceUntilFetched(A.Host, Testing::Announcement("sentinel", Day, Office()));
    ASSERT_TRUE(S);
  }
  Kinlet::TKinletUdpSocket OtherPort, Outside;
  OtherPort.Bind(Stranger.Host, 4444);
  Outside.Bind("127.0.2.9", PeerSyncPort);
  auto Keyed = [&](double MaxDay, const std::string& Name) { return Testing::Announcement(Name, MaxDay, Office()); };
  auto Tagged = [&](const TPeerBytes& Body) {
    TPeerBytes D = Body;
    const TPeerBytes T = Office().Tag({{reinterpret_cast<const uint8_t*>("MXP1A"), 5}, {D.data(), D.size()}});
    D.insert(D.end(), T.begin(), T.end());
    return D;
  };
  TPeerBytes UnusableName = Testing::Announcement("x", Day);
  UnusableName[24] = 3, UnusableName[25] = 'a', UnusableName[26] = 0x07, UnusableName[27] = 'b';
  TPeerBytes BadUtf8 = Testing::Announcement("x", Day);
  BadUtf8[24] = 2, BadUtf8[25] = 0xC0, BadUtf8[26] = 0x80;
  TPeerBytes Empty = Testing::Announcement("x", Day);
  Empty[24] = 0, Empty[25] = 0;
  TPeerBytes MadeUpTag = Testing::Announcement("stranger", Day);
  MadeUpTag.resize(PeerKeyedAnnouncementSize, 0x5A);

  struct TCase {
    const char* What;
    TPeerBytes Bytes;
    Kinlet::TKinletUdpSocket* Via;
    TPeerRefusal Reason;
  };
  Kinlet::TKinletUdpSocket* Inside = &Stranger.Udp;
  const std::vector<TCase> Cases = {
      {"empty datagram", {}, Inside, TPeerRefusal::prLength},
      {"bare 280-byte announcement", Testing::Announcement("stranger", Day), Inside, TPeerRefusal::prLength},
      {"311 bytes", TPeerBytes(311, 1), Inside, TPeerRefusal::prLength},
      {"313 bytes", TPeerBytes(313, 1), Inside, TPeerRefusal::prLength},
      {"1,472 bytes of garbage", TPeerBytes(1472, 0xEE), Inside, TPeerRefusal::prLength},
      {"65,000 bytes of garbage", TPeerBytes(65000, 0xEE), Inside, TPeerRefusal::prLength},
      {"made-up tag", MadeUpTag, Inside, TPeerRefusal::prTag},
      {"another key", Testing::Announcement("stranger", Day, TPeerKey::Derive("the neighbours' key")), Inside,
       TPeerRefusal::prTag},
      {"MaxDay NaN", Keyed(NaN, "stranger"), Inside, TPeerRefusal::prMaxDay},
      {"MaxDay +inf", Keyed(Inf, "stranger"), Inside, TPeerRefusal::prMaxDay},
      {"MaxDay -inf", Keyed(-Inf, "stranger"), Inside, TPeerRefusal::prMaxDay},
      {"MaxDay 1e300", Keyed(1e300, "stranger"), Inside, TPeerRefusal::prMaxDay},
      {"MaxDay -5", Keyed(-5, "stranger"), Inside, TPeerRefusal::prMaxDay},
      {"MaxDay today + 400", Keyed(Day + 400, "stranger"), Inside, TPeerRefusal::prMaxDay},
      {"empty name", Tagged(Empty), Inside, TPeerRefusal::prName},
      {"control character in the name", Tagged(UnusableName), Inside, TPeerRefusal::prName},
      {"name not UTF-8", Tagged(BadUtf8), Inside, TPeerRefusal::prName},
      {"this computer's own name", Keyed(Day, "alpha"), Inside, TPeerRefusal::prOwnName},
      {"from port 4444", Keyed(Day, "stranger"), &OtherPort, TPeerRefusal::prSourcePort},
      {"from outside the subnets", Keyed(Day, "stranger"), &Outside, TPeerRefusal::prOutsideSubnets},
  };
  for (const TCase& C : Cases) {
    const uint64_t Before = A.Sync->Refused(C.Reason);
    C.Via->SendTo({false, A.Host, PeerSyncPort, 0}, C.Bytes.data(), C.Bytes.size());
    EXPECT_TRUE(Testing::WaitFor([&] { return A.Sync->Refused(C.Reason) > Before; })) << C.What << Told(A);
  }
  // Datagrams are taken in order, so a fetch any of them had drawn would
  // have been started before the one a good announcement draws now.
  std::unique_ptr<TKinletTcpSocket> S =
      Sentinel.AnnounceUntilFetched(A.Host, Testing::Announcement("sentinel", Day, Office()));
  ASSERT_TRUE(S);
  uint8_t Challenge[PeerNonceSize] = {};
  S->SendAll(Challenge, sizeof Challenge);
  uint8_t Request[PeerKeyedRequestSize];
  S->ReceiveExact(Request, sizeof Request);
  EXPECT_FALSE(Stranger.Listener.WaitReadable(0)) << "a refused datagram drew a connection";
  EXPECT_EQ(A.Copy("stranger"), "");
}

TEST_F(PeerSyncHostile, FloodsOfConnectionsAndDatagramsLeaveItSyncing) {
  // Idle connections hold a server slot for a whole exchange; a short one
  // keeps the test short.
  auto Short = [](TPeerSyncConfig& C) { C.ExchangeMs = 3000; };
  TInstance A("alpha", "127.0.0.26", "127.0.0.27", "", Short), B("beta", "127.0.0.27", "127.0.0.26", "");
  A.Seed("(1, 1, '2026-03-01', 5, 100, 10), (2, 2, '2026-03-02', 7, 20, 2)");
  B.Seed("(1, 1, '2026-03-02', 1, 5, 50)");
  A.Sync->SetEnabled(true);
  B.Sync->SetEnabled(true);
  ASSERT_TRUE(A.WaitStores(1) && B.WaitStores(1)) << Told(A) << Told(B);

  std::atomic<bool> Done{false};
  std::atomic<int> Most{0};
  std::thread Watch([&] {
    while (!Done) {
      Most = std::max(Most.load(), A.Sync->Connections());
      std::this_thread::yield();
    }
  });
  // 450 connections from inside: every other one sends 65,000 bytes of
  // garbage, the rest stay idle.
  std::vector<std::unique_ptr<TKinletTcpSocket>> Held;
  const TPeerBytes Garbage(65000, 0xEE);
  for (int I = 0; I < 450; ++I) {
    auto C = std::make_unique<TKinletTcpSocket>();
    C->Bind("127.0.0.28", 0);
    try {
      C->Connect({false, A.Host, PeerSyncPort, 0});
      if (I % 2) C->SendAll(Garbage.data(), Garbage.size());
    } catch (...) {
      // Closed by alpha as too many: what it should do.
    }
    Held.push_back(std::move(C));
  }
  // 20,000 datagrams from inside and from the peer port: garbage of every
  // size up to a full Ethernet frame's payload, and announcements with
  // impossible days.
  Kinlet::TKinletUdpSocket U;
  U.Bind("127.0.0.28", PeerSyncPort);
  const TPeerBytes Lie = Testing::Announcement("liar", 1e300);
  for (int I = 0; I < 20000; ++I) {
    try {
      if (I % 4 == 0)
        U.SendTo({false, A.Host, PeerSyncPort, 0}, Lie.data(), Lie.size());
      else
        U.SendTo({false, A.Host, PeerSyncPort, 0}, Garbage.data(), size_t(I) % 1473);
    } catch (...) {
      // A full receive queue: the kernel drops what alpha cannot take.
    }
  }
  // Still syncing both ways, and a new hour spreads.
  const int StoredA = A.StoresSoFar(), StoredB = B.StoresSoFar();
  ASSERT_TRUE(A.WaitStores(StoredA + 1) && B.WaitStores(StoredB + 1)) << Told(A) << Told(B);
  A.Seed("(1, 1, '2026-03-02', 8, 1000, 1000)");
  EXPECT_TRUE(Testing::WaitFor([&] { return B.Copy("alpha") == A.Offered(); }));
  Done = true;
  Watch.join();
  EXPECT_LE(Most.load(), 2 * MaxPeerConnections);
  EXPECT_GT(A.Sync->Refused(TPeerRefusal::prLength), 0u);
  EXPECT_GT(A.Sync->Refused(TPeerRefusal::prMaxDay), 0u);
  EXPECT_EQ(A.Copy("liar"), "");
}

}  // namespace
}  // namespace Meterix
