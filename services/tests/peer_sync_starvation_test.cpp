// The real engine against hosts that try to keep it from syncing with a
// genuine peer, on loopback addresses of a network namespace of each
// case's own: hosts that hold connections to the sync port and never send
// a byte.  Time is scaled down by the engine's own settings (rounds of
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

}  // namespace
}  // namespace Meterix
