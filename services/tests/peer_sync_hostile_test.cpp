// The real engine against peers that mean harm, on loopback addresses of a
// network namespace of each case's own: a keyed insider answering with
// every value that must not be stored, replays of a real exchange, keyed
// datagrams that must draw no connection, a flood of connections and
// datagrams after which the engine still syncs, forged announcements that
// may draw one connection attempt a round, empty answers that take no
// slot, an hour stored ahead of today, and a port it cannot listen on.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

  bool Begin(TFakePeer& Peer, const std::string& To, const std::function<TPeerBytes()>& Announcement,
             uint8_t Challenge) {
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
  const auto Ann = [&] { return Testing::Announcement("insider", Day, Office()); };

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
    std::unique_ptr<TKinletTcpSocket> S =
        Sentinel.AnnounceUntilFetched(A.Host, [&] { return Testing::Announcement("sentinel", Day, Office()); });
    ASSERT_TRUE(S);
  }
  Kinlet::TKinletUdpSocket OtherPort, Outside;
  OtherPort.Bind(Stranger.Host, 4444);
  Outside.Bind("127.0.2.9", PeerSyncPort);
  auto Keyed = [&](double MaxDay, const std::string& Name) { return Testing::Announcement(Name, MaxDay, Office()); };
  auto Tagged = [&](const TPeerBytes& Body) {
    TPeerBytes D = Body;
    for (int I = 0; I < 8; ++I) D.push_back(uint8_t(Testing::SentNow() >> (8 * I)));
    const TPeerBytes T = Office().Tag({{reinterpret_cast<const uint8_t*>("MXP2A"), 5}, {D.data(), D.size()}});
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
      {"the 312-byte keyed form of before", TPeerBytes(312, 1), Inside, TPeerRefusal::prLength},
      {"319 bytes", TPeerBytes(319, 1), Inside, TPeerRefusal::prLength},
      {"321 bytes", TPeerBytes(321, 1), Inside, TPeerRefusal::prLength},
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
      Sentinel.AnnounceUntilFetched(A.Host, [&] { return Testing::Announcement("sentinel", Day, Office()); });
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

// Connection attempts this network namespace has made (the kernel's
// ActiveOpens): a refused one counts as much as one that was answered.
uint64_t ConnectionAttempts() {
  std::ifstream In("/proc/thread-self/net/snmp");
  std::string Names, Values;
  while (std::getline(In, Names) && std::getline(In, Values)) {
    if (Names.rfind("Tcp:", 0) != 0) continue;
    std::istringstream N(Names), V(Values);
    for (std::string Name, Value; N >> Name && V >> Value;)
      if (Name == "ActiveOpens") return std::stoull(Value);
  }
  return 0;
}

TEST_F(PeerSyncHostile, ForgedAnnouncementsDrawOneConnectionAttemptPerAddressAndRound) {
  // Alpha's announcements reach the witness, once a round: they count the
  // rounds.  The two forged senders are addresses where nothing listens on
  // TCP, so every connection attempt at them is refused at once.
  TInstance A("alpha", "127.0.0.50", "127.0.0.51", "");
  A.Sync->SetEnabled(true);
  TFakePeer Witness("127.0.0.51");
  Kinlet::TKinletUdpSocket Forged[2];
  Forged[0].Bind("127.0.0.52", PeerSyncPort);
  Forged[1].Bind("127.0.0.53", PeerSyncPort);
  ASSERT_TRUE(Witness.Udp.WaitReadable(Testing::FakePeerWaitMs));
  const uint64_t Before = ConnectionAttempts();
  int Rounds = 0, Sent = 0;
  std::vector<uint8_t> Buffer(65536);
  // Valid announcements under ever new names, as fast as the witness's
  // wait lets them go, for five of alpha's rounds.
  while (Rounds < 5) {
    const TPeerBytes D = Testing::Announcement("forged" + std::to_string(Sent), Today());
    Forged[Sent % 2].SendTo({false, A.Host, PeerSyncPort, 0}, D.data(), D.size());
    ++Sent;
    if (Witness.Udp.WaitReadable(1)) {
      Kinlet::TEndpoint From;
      Witness.Udp.ReceiveFrom(From, Buffer.data(), Buffer.size());
      ++Rounds;
    }
  }
  // Whatever the engine started is over when its connections are.
  ASSERT_TRUE(Testing::WaitFor([&] { return A.Sync->Connections() == 0; }));
  const uint64_t Attempts = ConnectionAttempts() - Before;
  std::printf("%d announcements from 2 forged senders over %d rounds drew %llu connection attempts\n", Sent, Rounds,
              static_cast<unsigned long long>(Attempts));
  EXPECT_GE(Attempts, 2u) << "each forged sender is tried";
  // A round less a tenth apart: a little more than one a round at most.
  EXPECT_LE(Attempts, uint64_t(2 * (Rounds + 2))) << Sent << " announcements";
  EXPECT_EQ(Testing::Sqlite3(A.File(), "SELECT COUNT(*) FROM PEER"), "0\n");
}

TEST_F(PeerSyncHostile, EmptyAnswersTakeNoSlotAndRealComputersStillSync) {
  // More computers than there are slots announce and answer "0 records";
  // a real one comes after them.
  TInstance A("alpha", "127.0.0.60", "127.0.0.99", "");
  A.Sync->SetEnabled(true);
  const int Empty = MaxPeerNames + 6;
  std::vector<std::unique_ptr<TFakePeer>> Peers;
  for (int I = 0; I < Empty; ++I) Peers.push_back(std::make_unique<TFakePeer>("127.0.0." + std::to_string(100 + I)));
  // Every fake peer announces until it was fetched, then answers nothing.
  std::vector<bool> Fetched(Empty, false);
  int Left = Empty;
  const int64_t End = PeerClock() + Testing::FakePeerWaitMs;
  while (Left > 0 && PeerClock() < End) {
    for (int I = 0; I < Empty; ++I)
      if (!Fetched[I]) Peers[I]->Send(A.Host, Testing::Announcement("empty" + std::to_string(I), Today()));
    bool First = true;
    for (int I = 0; I < Empty; ++I) {
      if (Fetched[I]) continue;
      const bool Ready = Peers[I]->Listener.WaitReadable(First ? 50 : 0);
      First = false;
      if (!Ready) continue;
      std::unique_ptr<TKinletTcpSocket> S = Peers[I]->Listener.Accept();
      S->SetTimeout(Testing::FakePeerWaitMs);
      uint8_t Request[PeerRequestSize];
      S->ReceiveExact(Request, sizeof Request);
      const uint8_t None[4] = {0, 0, 0, 0};
      S->SendAll(None, sizeof None);
      EXPECT_TRUE(TFakePeer::ClosedByEngine(*S));
      Fetched[I] = true;
      --Left;
    }
  }
  ASSERT_EQ(Left, 0) << "fake peers never fetched";
  // A fetch a late datagram drew ends when its peer is gone.
  Peers.clear();
  ASSERT_TRUE(Testing::WaitFor([&] { return A.Sync->Connections() == 0; }));
  const std::string Slots = Testing::Sqlite3(A.File(), "SELECT COUNT(*) FROM PEER");
  std::printf("%d computers answering 0 records hold %d slots of %d\n", Empty, std::atoi(Slots.c_str()), MaxPeerNames);
  EXPECT_EQ(Slots, "0\n");
  // A real computer is stored.
  TFakePeer Real("127.0.0.61");
  std::unique_ptr<TKinletTcpSocket> S = Real.AnnounceUntilFetched(A.Host, Testing::Announcement("real", Today()));
  ASSERT_TRUE(S);
  uint8_t Request[PeerRequestSize];
  S->ReceiveExact(Request, sizeof Request);
  const TPeerBytes Answer = EncodePeerAnswer({{Today(), 3, 30, 3}}, TPeerKey(), {}, {});
  S->SendAll(Answer.data(), Answer.size());
  ASSERT_TRUE(A.WaitStores(1)) << Told(A);
  EXPECT_EQ(Testing::Sqlite3(A.File(), "SELECT NAME FROM PEER"), "real\n");
}

TEST_F(PeerSyncHostile, AnHourAheadOfTodayDoesNotFreezeTheCopy) {
  // Someone stores an hour two days ahead under a computer's name, and
  // one late today: an impostor from another address (bare form), or the
  // computer itself while its clock ran ahead (keyed).  Afterwards the
  // computer announces today as its latest day: it is fetched from today,
  // and the hours after its answer's last one, which it does not have, go.
  struct TCase {
    const char* What;
    std::string Secret, Ahead, Genuine;
  };
  for (const TCase& C : {TCase{"impostor", "", "127.0.0.63", "127.0.0.64"},
                         TCase{"clock ahead", OfficeKey, "127.0.0.65", "127.0.0.65"}}) {
    const TPeerKey Key = TPeerKey::Derive(C.Secret);
    TInstance A("alpha", "127.0.0.62", "127.0.0.99", C.Secret);
    A.Sync->SetEnabled(true);
    const double Day = Today();
    // One exchange as the fake peer at Host: the answer Records to the
    // engine's request, which must ask from FromDay.
    auto Exchange = [&](TFakePeer& Peer, double MaxDay, double FromDay, const std::vector<TPeerUsageRecord>& Records) {
      std::unique_ptr<TKinletTcpSocket> S =
          Peer.AnnounceUntilFetched(A.Host, [&] { return Testing::Announcement("beta", MaxDay, Key); });
      if (!S) return false;
      TPeerNonce Ns, Nc{};
      Ns.fill(0x33);
      if (Key.Keyed()) S->SendAll(Ns.data(), Ns.size());
      TPeerBytes Request(PeerRequestSizeFor(Key));
      S->ReceiveExact(Request.data(), Request.size());
      double Asked = -1;
      EXPECT_EQ(DecodePeerRequest(Request.data(), Request.size(), Key, Ns, Day, Asked, Nc), TPeerRefusal::prNone);
      EXPECT_EQ(Asked, FromDay) << C.What;
      const TPeerBytes Answer = EncodePeerAnswer(Records, Key, Ns, Nc);
      S->SendAll(Answer.data(), Answer.size());
      return TFakePeer::ClosedByEngine(*S);
    };
    {
      TFakePeer Ahead(C.Ahead);
      ASSERT_TRUE(Exchange(Ahead, Day + 2, 0, {{Day - 1, 4, 7, 7}, {Day, 23, 1, 1}, {Day + 2, 5, 1, 1}})) << C.What;
      ASSERT_TRUE(A.WaitStores(1)) << C.What << Told(A);
    }
    TFakePeer Genuine(C.Genuine);
    ASSERT_TRUE(Exchange(Genuine, Day, Day, {{Day, 1, 100, 10}})) << C.What << ": the genuine computer was not fetched";
    ASSERT_TRUE(A.WaitStores(2)) << C.What << Told(A);
    const std::string Copy = A.Copy("beta");
    EXPECT_EQ(std::count(Copy.begin(), Copy.end(), '\n'), 2) << C.What << "\n" << Copy;
    EXPECT_NE(Copy.find("|4|7|7\n"), std::string::npos) << C.What << ": the day before stays\n" << Copy;
    EXPECT_NE(Copy.find("|1|100|10\n"), std::string::npos) << C.What << "\n" << Copy;
    EXPECT_EQ(Copy.find("|5|1|1\n"), std::string::npos) << C.What << ": the hour ahead stays\n" << Copy;
    EXPECT_EQ(Copy.find("|23|1|1\n"), std::string::npos) << C.What << ": today's later hour stays\n" << Copy;
  }
}

// Whether this thread's network namespace has a TCP socket listening on
// the sync port.
bool SyncPortListening() {
  std::ifstream In("/proc/thread-self/net/tcp");
  char Local[16];
  std::snprintf(Local, sizeof Local, ":%04X ", PeerSyncPort);
  for (std::string Line; std::getline(In, Line);) {
    const size_t At = Line.find(Local);
    // "local rem_address st": the state follows the remote address; 0A is
    // LISTEN.
    if (At != std::string::npos && At < 40 && Line.find(" 0A ", At) != std::string::npos) return true;
  }
  return false;
}

TEST_F(PeerSyncHostile, ItListensBeforeItAnnounces) {
  // Every announcement, from the first on, goes out while the port is
  // listening: checked where the targets are taken, on the locator's
  // thread, over many switch-ons.
  std::atomic<int> Announced{0}, Unready{0};
  auto Watch = [&](TPeerSyncConfig& C) {
    C.Targets = [&] {
      Announced++;
      if (!SyncPortListening()) Unready++;
      return std::vector<std::string>{"127.0.0.71"};
    };
  };
  {
    TInstance A("alpha", "127.0.0.70", "127.0.0.71", "", Watch);
    for (int I = 0; I < 40; ++I) {
      const int Before = Announced;
      A.Sync->SetEnabled(true);
      ASSERT_TRUE(Testing::WaitFor([&] { return Announced > Before; }));
      A.Sync->SetEnabled(false);
    }
  }
  std::printf("%d of %d announcements went out before the port listened\n", Unready.load(), Announced.load());
  EXPECT_EQ(Unready.load(), 0) << "of " << Announced.load() << " announcements";

  // A port it cannot listen on: it announces nothing, yet still hears and
  // fetches the others.
  TFakePeer Witness("127.0.0.71"), Sentinel("127.0.0.72");
  TKinletTcpSocket Holder;
  Holder.Bind("127.0.0.73", PeerSyncPort);
  Holder.Listen(1);
  TInstance B("beta", "127.0.0.73", "127.0.0.71", "");
  B.Sync->SetEnabled(true);
  ASSERT_TRUE(Sentinel.AnnounceUntilFetched(B.Host, Testing::Announcement("sentinel", Today())));
  // The locator announces before it takes the first datagram in: none came.
  EXPECT_FALSE(Witness.Udp.WaitReadable(0)) << "announced while another program held the port";
}

}  // namespace
}  // namespace Meterix
