// The watch that stands in for the one-second timer while the GUI thread
// rests: when it wakes, what it hands back, and what its probe of the real
// links calls a change, in a lab of network namespaces.
#include "traffic/rest_watch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/net/live_net_snapshot.h"
#include "traffic/link_probe.h"
#include "traffic/tests/netns_lab.h"

namespace Meterix {
namespace {

using Clock = std::chrono::steady_clock;

// A rest with a probe that answers from a script; counts what ran where.
struct TScriptedRest {
  std::atomic<int> Probes{0}, Primes{0};
  std::thread::id PrimeThread, ProbeThread;
  int ChangeAt = 0;  // the probe that finds a change; 0: none
  std::promise<void> Woken;
  std::atomic<int> Wakes{0};
  void Start(TRestWatch& W, uint32_t Seconds) {
    W.Start(
        Seconds,
        [this] {
          PrimeThread = std::this_thread::get_id();
          ++Primes;
          return true;
        },
        [this] {
          ProbeThread = std::this_thread::get_id();
          return ++Probes != ChangeAt;
        },
        [this] {
          if (++Wakes == 1) Woken.set_value();
        });
  }
  bool WaitWoken() { return Woken.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready; }
};

TEST(RestWatch, WakesAfterItsLastSecondOrAtTheFirstChangeAndHandsBackTheQuietSeconds) {
  TRestWatch W;
  {
    TScriptedRest R;
    const auto Before = Clock::now();
    R.Start(W, 2);
    ASSERT_TRUE(R.WaitWoken());
    EXPECT_GE(Clock::now() - Before, std::chrono::seconds(3)) << "woken before the tick after its last second";
    EXPECT_EQ(W.Stop(), 2u);
    EXPECT_EQ(R.Probes, 2) << "no probe at the tick that is due anyway";
    EXPECT_EQ(R.Primes, 1);
    EXPECT_EQ(R.PrimeThread, R.ProbeThread);
    EXPECT_NE(R.ProbeThread, std::this_thread::get_id());
    EXPECT_GE(W.Since(), Before);
  }
  {
    TScriptedRest R;
    R.ChangeAt = 2;
    R.Start(W, 10);
    ASSERT_TRUE(R.WaitWoken());
    EXPECT_EQ(W.Stop(), 1u) << "the second that changed is the woken tick's";
    EXPECT_EQ(R.Probes, 2);
    EXPECT_EQ(R.Wakes, 1);
  }
}

// The GUI thread ends a rest when anything happens on it: the seconds
// found quiet so far are handed back and no wake of that rest comes after.
TEST(RestWatch, AStoppedRestWakesNobodyAndANewOneStartsFromItsOwnTick) {
  TRestWatch W;
  TScriptedRest First;
  First.Start(W, 100);
  EXPECT_EQ(W.Stop(), 0u);
  EXPECT_EQ(First.Wakes, 0);
  TScriptedRest Second;
  Second.ChangeAt = 1;
  Second.Start(W, 100);
  ASSERT_TRUE(Second.WaitWoken());
  EXPECT_EQ(W.Stop(), 0u);
  EXPECT_EQ(First.Wakes, 0) << "the stopped rest went on";
  EXPECT_EQ(First.Probes, 0);
}

const Platform::TNetLink* FindLink(const Platform::TNetSnapshot& S, const std::string& Name) {
  for (const auto& L : S.Links)
    if (L.Name == Name) return &L;
  return nullptr;
}

// What the tick read of the lab's link, as the adapter list hands it over.
TLinkBaseline BaselineOf(const std::string& Name) {
  const Platform::TNetLink* L = FindLink(Platform::ThreadNetSnapshot()->Snapshot(), Name);
  if (!L) throw std::runtime_error("no link " + Name);
  return {{L->Index, L->RxBytes, L->TxBytes, L->RxPackets, L->TxPackets}};
}

TEST(LinkProbe, AnyByteOrPacketALinkChangeOrAnAddressChangeIsAChange) {
  METERIX_REQUIRE_NETNS();
  Testing::TVethLab Lab;
  const int Sender = Testing::OpenUdpSender(Lab.A, Testing::TVethLab::AddrB, 40408);
  // Each step on the namespace's own thread, whose picture the probe keeps.
  TLinkBaseline Baseline;
  Lab.A.Run([&] {
    ASSERT_TRUE(PrimeLinkProbe());
    Baseline = BaselineOf(Testing::TVethLab::LinkA);
    EXPECT_TRUE(LinksAsBefore(Baseline));
    EXPECT_TRUE(LinksAsBefore(Baseline)) << "a quiet link stays quiet";
    TLinkBaseline Missing = Baseline;
    Missing[0].Index += 1000;
    EXPECT_FALSE(LinksAsBefore(Missing)) << "a link that is gone";

    ASSERT_EQ(::send(Sender, "x", 1, 0), 1);
    EXPECT_FALSE(LinksAsBefore(Baseline)) << "one datagram sent";
    Baseline = BaselineOf(Testing::TVethLab::LinkA);
    EXPECT_TRUE(LinksAsBefore(Baseline));
  });
  Lab.A.Ip({"addr", "add", "192.0.2.44/24", "dev", Testing::TVethLab::LinkA});
  Lab.A.Run([&] {
    EXPECT_FALSE(LinksAsBefore(Baseline)) << "an address added";
    EXPECT_TRUE(LinksAsBefore(Baseline)) << "read again, it is the picture now";
  });
  Lab.A.Ip({"link", "set", Testing::TVethLab::LinkA, "down"});
  Lab.A.Run([&] { EXPECT_FALSE(LinksAsBefore(Baseline)) << "the link went down"; });
  ::close(Sender);
}

}  // namespace
}  // namespace Meterix
