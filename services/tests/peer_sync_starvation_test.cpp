// The real engine against hosts that try to keep it from syncing with a
// genuine peer, on loopback addresses of a network namespace of each
// case's own: hosts that hold connections to the sync port and never send
// a byte, forged senders whose connection attempts go unanswered, and
// replays of a keyed announcement from such senders.  Time is scaled down by the engine's own settings (rounds of
// half a second); the genuine peer must still be fetched at least once
// every two rounds.
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/socket/udp_socket.h"
#include "services/tests/fake_peer.h"
#include "services/tests/peer_instance.h"
#include "tests/support/own_network_namespace.h"

namespace Meterix {
namespace {

class PeerSyncStarvation : public ::testing::Test {
 protected:
  void SetUp() override { METERIX_OWN_NETWORK_NAMESPACE(); }
};

using Kinlet::TKinletTcpSocket;
using Kinlet::TKinletUdpSocket;
using Testing::Told;
using TInstance = Testing::TPeerInstance;

const std::string OfficeKey = "the office's shared key";

// Rounds counted on the fetching side: the answering engine announces to
// the fetching one and to a witness, which sees every round begin.
struct TRoundWatch {
  explicit TRoundWatch(const std::string& Host) { Udp.Bind(Host, PeerSyncPort); }
  // Waits for Rounds announcements; after each, Fetcher's stores so far.
  // True when every two rounds in a row saw a store; Seen says how many
  // each saw.
  bool FetchedEveryTwoRounds(TInstance& Fetcher, int Rounds, std::string& Seen) {
    std::vector<int> Stores;
    std::vector<uint8_t> Buffer(65536);
    const int64_t End = PeerClock() + Testing::FakePeerWaitMs;
    // Rounds that began before the watch are not counted.
    Kinlet::TEndpoint From;
    while (Udp.WaitReadable(0)) Udp.ReceiveFrom(From, Buffer.data(), Buffer.size());
    while (int(Stores.size()) < Rounds) {
      if (Between) Between();
      if (!Udp.WaitReadable(Between ? 10 : Testing::FakePeerWaitMs)) {
        if (PeerClock() > End) return false;
        continue;
      }
      Udp.ReceiveFrom(From, Buffer.data(), Buffer.size());
      Stores.push_back(Fetcher.StoresSoFar());
    }
    bool Every = true;
    for (size_t I = 0; I < Stores.size(); ++I) {
      Seen += std::to_string(Stores[I]) + " ";
      if (I >= 2 && Stores[I] == Stores[I - 2]) Every = false;
    }
    return Every;
  }
  TKinletUdpSocket Udp;
  // What the attackers do between the witness's waits of a hundredth of a
  // second.
  std::function<void()> Between;
};

// Hosts that each hold Each connections to the sync port of To, sending
// nothing: a connection the engine closes is opened again a hundredth of
// a second later, as a hostile host keeping its hold would.
class TConnectionHolders {
 public:
  TConnectionHolders(const std::vector<std::string>& Hosts, const std::string& To, int Each) : FTo(To) {
    for (const std::string& H : Hosts)
      for (int I = 0; I < Each; ++I) FSlots.push_back({H, nullptr, 0});
    FThread = std::thread([this] { Hold(); });
  }
  ~TConnectionHolders() {
    FStop = true;
    FThread.join();
  }
  // Connections opened so far, the first of each slot included.
  int Opened() const { return FOpened; }

 private:
  struct TSlot {
    std::string Host;
    std::unique_ptr<TKinletTcpSocket> S;
    int64_t ReopenAt;
  };
  void Hold() {
    while (!FStop) {
      const int64_t Now = PeerClock();
      int64_t Next = Now + 100;
      std::vector<pollfd> Polls;
      std::vector<TSlot*> Polled;
      for (TSlot& Slot : FSlots) {
        if (!Slot.S && Now >= Slot.ReopenAt) Open(Slot);
        if (Slot.S) {
          Polls.push_back({Slot.S->Handle(), POLLIN, 0});
          Polled.push_back(&Slot);
        } else {
          Next = std::min(Next, Slot.ReopenAt);
        }
      }
      if (::poll(Polls.data(), Polls.size(), int(std::max<int64_t>(Next - PeerClock(), 0))) <= 0) continue;
      for (size_t I = 0; I < Polls.size(); ++I) {
        if (!(Polls[I].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // The keyed form's challenge is read and dropped; an end or a
        // reset frees the slot.
        uint8_t Bytes[256];
        const ssize_t Got = ::recv(Polls[I].fd, Bytes, sizeof Bytes, MSG_DONTWAIT);
        if (Got > 0 || (Got < 0 && errno == EAGAIN)) continue;
        Polled[I]->S.reset();
        Polled[I]->ReopenAt = PeerClock() + 10;
      }
    }
  }
  void Open(TSlot& Slot) {
    auto S = std::make_unique<TKinletTcpSocket>();
    try {
      S->Bind(Slot.Host, 0);
      S->Connect({false, FTo, PeerSyncPort, 0});
      Slot.S = std::move(S);
      FOpened++;
    } catch (...) {
      Slot.ReopenAt = PeerClock() + 10;
    }
  }
  std::string FTo;
  std::vector<TSlot> FSlots;
  std::atomic<bool> FStop{false};
  std::atomic<int> FOpened{0};
  std::thread FThread;
};

TEST_F(PeerSyncStarvation, ConnectionsThatNeverSendKeepNoPeerFromBeingAnswered) {
  struct TCase {
    const char* What;
    std::string Secret;
    int Hosts;
  };
  const std::vector<TCase> Cases = {
      {"one host, bare", "", 1}, {"one host, keyed", OfficeKey, 1}, {"six hosts, bare", "", 6}};
  int Base = 10;
  for (const TCase& C : Cases) {
    const std::string AHost = "127.0.0." + std::to_string(Base), BHost = "127.0.0." + std::to_string(Base + 1),
                      WitnessHost = "127.0.0." + std::to_string(Base + 2);
    TRoundWatch Rounds(WitnessHost);
    // Alpha answers, beta fetches from it at each of alpha's rounds.
    TInstance A("alpha", AHost, BHost, C.Secret, [&](TPeerSyncConfig& Cfg) {
      Cfg.Targets = [=] { return std::vector<std::string>{BHost, WitnessHost}; };
    });
    TInstance B("beta", BHost, AHost, C.Secret);
    A.Seed("(1, 1, '2026-03-01', 5, 100, 10)");
    A.Sync->SetEnabled(true);
    B.Sync->SetEnabled(true);
    ASSERT_TRUE(B.WaitStores(1)) << C.What << Told(A) << Told(B);
    std::vector<std::string> Hosts;
    for (int H = 0; H < C.Hosts; ++H) Hosts.push_back("127.0.0." + std::to_string(Base + 3 + H));
    TConnectionHolders Holders(Hosts, AHost, 12);
    ASSERT_TRUE(Testing::WaitFor([&] { return Holders.Opened() >= 12 * C.Hosts; })) << C.What;
    std::string Seen;
    EXPECT_TRUE(Rounds.FetchedEveryTwoRounds(B, 16, Seen))
        << C.What << ": beta's stores of alpha at each round: " << Seen << Told(A) << Told(B);
    std::printf("%s: %d hosts holding 12 connections each (%d opened); beta's stores at each of 16 rounds: %s\n",
                C.What, C.Hosts, Holders.Opened(), Seen.c_str());
    Base += 10;
  }
}

// An address whose sync port drops every connection attempt unanswered, as
// a forged sender's address does: a listener whose accept queue one
// connection, never accepted, fills.  Its datagrams come from the sync
// port.
struct TSilentSender {
  explicit TSilentSender(const std::string& AHost) : Host(AHost) {
    Listener.ReuseAddress = true;
    Listener.Bind(Host, PeerSyncPort);
    Listener.Listen(0);
    Filler.Bind(Host, 0);
    Filler.Connect({false, Host, PeerSyncPort, 0});
    Udp.Bind(Host, PeerSyncPort);
  }
  void Send(const std::string& To, const TPeerBytes& D) {
    try {
      Udp.SendTo({false, To, PeerSyncPort, 0}, D.data(), D.size());
    } catch (...) {
      // A full receive queue: the kernel drops what the engine cannot take.
    }
  }
  std::string Host;
  TKinletTcpSocket Listener, Filler;
  TKinletUdpSocket Udp;
};

// One of the kernel's counters for this network namespace, from File's
// lines of names and values under Group.
uint64_t KernelCount(const char* File, const std::string& Group, const std::string& Counter) {
  std::ifstream In(std::string("/proc/thread-self/net/") + File);
  std::string Names, Values;
  while (std::getline(In, Names) && std::getline(In, Values)) {
    if (Names.rfind(Group + ":", 0) != 0) continue;
    std::istringstream N(Names), V(Values);
    for (std::string Name, Value; N >> Name && V >> Value;)
      if (Name == Counter) return std::stoull(Value);
  }
  return 0;
}

// Connection attempts dropped at full accept queues (ListenOverflows):
// each one is a SYN sent to a silent sender.
uint64_t DroppedAttempts() { return KernelCount("netstat", "TcpExt", "ListenOverflows"); }
// Datagrams dropped because a receive queue was full.
uint64_t DroppedDatagrams() { return KernelCount("snmp", "Udp", "RcvbufErrors"); }

// Forged senders far outnumber the fetching slots and their connection
// attempts go unanswered: each round the engine would spend longer on
// them than the round lasts.  Each announces ten times a round.
constexpr int ForgedSenders = 60;
// Rounds of half a second (the instances' own), connection attempts given
// up after a sixth of that: ten seconds of a minute.
constexpr int64_t ScaledConnectMs = 83;

TEST_F(PeerSyncStarvation, SilentForgedSendersKeepNoPeerFromBeingFetched) {
  struct TCase {
    const char* What;
    bool PeersName;  // the forged announcements carry the genuine peer's name
  };
  int Base = 10;
  for (const TCase& C : {TCase{"made-up names", false}, TCase{"the genuine peer's name", true}}) {
    const std::string AHost = "127.0.0." + std::to_string(Base), BHost = "127.0.0." + std::to_string(Base + 1),
                      WitnessHost = "127.0.0." + std::to_string(Base + 2);
    TRoundWatch Rounds(WitnessHost);
    TInstance A("alpha", AHost, BHost, "", [&](TPeerSyncConfig& Cfg) {
      Cfg.Targets = [=] { return std::vector<std::string>{BHost, WitnessHost}; };
    });
    TInstance B("beta", BHost, AHost, "", [](TPeerSyncConfig& Cfg) { Cfg.ConnectMs = ScaledConnectMs; });
    A.Seed("(1, 1, '2026-03-01', 5, 100, 10)");
    A.Sync->SetEnabled(true);
    B.Sync->SetEnabled(true);
    ASSERT_TRUE(B.WaitStores(1)) << C.What << Told(A) << Told(B);
    std::vector<std::unique_ptr<TSilentSender>> Forged;
    for (int I = 0; I < ForgedSenders; ++I)
      Forged.push_back(std::make_unique<TSilentSender>("127.0.0." + std::to_string(100 + I)));
    const uint64_t DroppedBefore = DroppedAttempts(), DatagramsBefore = DroppedDatagrams();
    int Sent = 0;
    int64_t Next = 0;
    Rounds.Between = [&] {
      if (PeerClock() < Next) return;
      Next = PeerClock() + 50;
      for (int I = 0; I < ForgedSenders; ++I, ++Sent)
        Forged[I]->Send(BHost, Testing::Announcement(C.PeersName ? "alpha" : "forged" + std::to_string(I), Today()));
    };
    std::string Seen;
    EXPECT_TRUE(Rounds.FetchedEveryTwoRounds(B, 16, Seen))
        << C.What << ": beta's stores of alpha at each round: " << Seen << Told(B);
    const uint64_t Dropped = DroppedAttempts() - DroppedBefore;
    std::printf("%s: %d announcements from %d silent senders (%llu datagrams dropped), %llu connection attempts "
                "dropped; beta's stores at each of 16 rounds: %s\n",
                C.What, Sent, ForgedSenders, static_cast<unsigned long long>(DroppedDatagrams() - DatagramsBefore),
                static_cast<unsigned long long>(Dropped), Seen.c_str());
    EXPECT_GT(Dropped, 0u) << C.What << ": the forged senders were tried";
    Base += 10;
  }
}

TEST_F(PeerSyncStarvation, AReplayedKeyedAnnouncementDrawsNoConnection) {
  // A keyed announcement of alpha's, recorded and sent again from many
  // silent addresses: its tag verifies, but beta heard it already.
  const std::string AHost = "127.0.0.10", BHost = "127.0.0.11", WitnessHost = "127.0.0.12";
  TRoundWatch Rounds(WitnessHost);
  TInstance A("alpha", AHost, BHost, OfficeKey, [&](TPeerSyncConfig& Cfg) {
    Cfg.Targets = [=] { return std::vector<std::string>{BHost, WitnessHost}; };
  });
  TInstance B("beta", BHost, AHost, OfficeKey, [](TPeerSyncConfig& Cfg) { Cfg.ConnectMs = ScaledConnectMs; });
  A.Seed("(1, 1, '2026-03-01', 5, 100, 10)");
  A.Sync->SetEnabled(true);
  B.Sync->SetEnabled(true);
  ASSERT_TRUE(B.WaitStores(1)) << Told(A) << Told(B);
  // The recording: an announcement beta heard too, sent to both at once.
  TPeerBytes Recorded(65536);
  Kinlet::TEndpoint From;
  while (Rounds.Udp.WaitReadable(0)) Rounds.Udp.ReceiveFrom(From, Recorded.data(), Recorded.size());
  ASSERT_TRUE(Rounds.Udp.WaitReadable(Testing::FakePeerWaitMs));
  Recorded.resize(Rounds.Udp.ReceiveFrom(From, Recorded.data(), Recorded.size()));
  ASSERT_EQ(Recorded.size(), PeerKeyedAnnouncementSize);
  std::vector<std::unique_ptr<TSilentSender>> Replayers;
  for (int I = 0; I < ForgedSenders; ++I)
    Replayers.push_back(std::make_unique<TSilentSender>("127.0.0." + std::to_string(100 + I)));
  const uint64_t DroppedBefore = DroppedAttempts();
  int Sent = 0;
  int64_t Next = 0;
  Rounds.Between = [&] {
    if (PeerClock() < Next) return;
    Next = PeerClock() + 50;
    for (auto& R : Replayers) R->Send(BHost, Recorded), ++Sent;
  };
  std::string Seen;
  EXPECT_TRUE(Rounds.FetchedEveryTwoRounds(B, 16, Seen)) << "beta's stores of alpha at each round: " << Seen << Told(B);
  const uint64_t Dropped = DroppedAttempts() - DroppedBefore;
  std::printf("%d replays of one announcement from %d addresses drew %llu connection attempts; beta's stores at each "
              "of 16 rounds: %s\n",
              Sent, ForgedSenders, static_cast<unsigned long long>(Dropped), Seen.c_str());
  EXPECT_EQ(Dropped, 0u) << "replays drew connection attempts";
  EXPECT_GT(B.Sync->Refused(TPeerRefusal::prStale), 0u) << Told(B);
}

TEST_F(PeerSyncStarvation, AConnectionThatBringsNoRequestIsClosed) {
  // The exchange may last ten minutes; the request must come within a
  // fifth of a second.  Nothing but that limit closes these connections
  // before the test's own limit of a minute.
  int Host = 10;
  for (const std::string& Secret : {std::string(), OfficeKey}) {
    TInstance A("alpha", "127.0.0." + std::to_string(Host), "127.0.0.99", Secret, [](TPeerSyncConfig& Cfg) {
      Cfg.ExchangeMs = 600000;
      Cfg.RequestMs = 200;
    });
    A.Sync->SetEnabled(true);
    for (const size_t Sent : {size_t(0), PeerRequestSizeFor(A.Sync->Config().Key) - 1}) {
      TKinletTcpSocket C;
      C.Bind("127.0.0." + std::to_string(Host + 1), 0);
      C.SetTimeout(Testing::FakePeerWaitMs);
      C.Connect({false, A.Host, PeerSyncPort, 0});
      const TPeerBytes Part(Sent, 0x11);
      if (Sent) C.SendAll(Part.data(), Part.size());
      // The keyed form's challenge comes first; then the end.
      bool Closed = false;
      try {
        uint8_t Bytes[64];
        while (C.WaitReadable(Testing::FakePeerWaitMs))
          if (C.Receive(Bytes, sizeof Bytes) == 0) {
            Closed = true;
            break;
          }
      } catch (...) {
        Closed = true;  // reset
      }
      EXPECT_TRUE(Closed) << (Secret.empty() ? "bare" : "keyed") << ", " << Sent << " bytes of the request sent";
    }
    Host += 10;
  }
}

}  // namespace
}  // namespace Meterix
