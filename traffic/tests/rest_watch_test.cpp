// The watch that stands in for the one-second timer while the GUI thread
// rests: when it wakes, what it hands back, and what its probe of the real
// links calls a change, in a lab of network namespaces.
#include "traffic/rest_watch.h"

#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <future>
#include <string>
#include <thread>

#include "platform/net/net_snapshot.h"
#include "tests/support/wait_for.h"
#include "traffic/link_probe.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Clock = std::chrono::steady_clock;

// A probe that answers from a script and notes where it ran.
struct TScriptedProbe : TRestProbe {
  std::atomic<int> Probes{0}, Primes{0};
  std::thread::id PrimeThread, ProbeThread;
  int ChangeAt = 0;  // the probe that finds a change; 0: none
  int Fd = -1;
  bool Prime() override {
    PrimeThread = std::this_thread::get_id();
    ++Primes;
    return true;
  }
  bool Probe() override {
    ProbeThread = std::this_thread::get_id();
    return ++Probes != ChangeAt;
  }
  int ChangeFd() const override { return Fd; }
};

// A rest of a scripted probe; counts the wakes.
struct TScriptedRest {
  std::shared_ptr<TScriptedProbe> P = std::make_shared<TScriptedProbe>();
  TScriptedProbe& R = *P;
  std::promise<void> Woken;
  std::atomic<int> Wakes{0};
  void Start(TRestWatch& W, uint32_t Seconds) {
    W.Start(Seconds, P, [this] {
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
    EXPECT_EQ(R.R.Probes, 2) << "no probe at the tick that is due anyway";
    EXPECT_EQ(R.R.Primes, 1);
    EXPECT_EQ(R.R.PrimeThread, R.R.ProbeThread);
    EXPECT_NE(R.R.ProbeThread, std::this_thread::get_id());
    EXPECT_GE(W.Since(), Before);
  }
  {
    TScriptedRest R;
    R.R.ChangeAt = 2;
    R.Start(W, 10);
    ASSERT_TRUE(R.WaitWoken());
    EXPECT_EQ(W.Stop(), 1u) << "the second that changed is the woken tick's";
    EXPECT_EQ(R.R.Probes, 2);
    EXPECT_EQ(R.Wakes, 1);
  }
  {
    // A change the probe's descriptor tells ends the rest before a second.
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    TScriptedRest R;
    R.R.Fd = Pipe[0];
    R.Start(W, 100);
    ASSERT_EQ(::write(Pipe[1], "x", 1), 1);
    ASSERT_TRUE(R.WaitWoken());
    EXPECT_EQ(W.Stop(), 0u);
    EXPECT_EQ(R.R.Probes, 0) << "woken by a probe, not by the descriptor";
    ::close(Pipe[0]);
    ::close(Pipe[1]);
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
  Second.R.ChangeAt = 1;
  Second.Start(W, 100);
  ASSERT_TRUE(Second.WaitWoken());
  EXPECT_EQ(W.Stop(), 0u);
  EXPECT_EQ(First.Wakes, 0) << "the stopped rest went on";
  EXPECT_EQ(First.R.Probes, 0);
}

// What the tick read of a link, as the adapter list hands it over.
TLinkBaseline BaselineOf(const std::string& Name) {
  const Platform::TNetSnapshot S = Platform::ReadNetSnapshot();
  for (const auto& L : S.Links)
    if (L.Name == Name) return {{L.Index, L.Name, L.RxBytes, L.TxBytes}};
  throw std::runtime_error("no link " + Name);
}

bool Readable(int Fd) {
  pollfd P{Fd, POLLIN, 0};
  return ::poll(&P, 1, 0) == 1;
}

// The probe's verdicts on the lab's link, each step on the namespace's own
// thread; Mounted: that thread has sysfs of its namespace, so the
// statistics files are read, else the netlink dump.
void ProbeTheLab(Testing::TVethLab& Lab, bool Mounted) {
  const int Sender = Testing::OpenUdpSender(Lab.A, Testing::TVethLab::AddrB, 40408);
  std::unique_ptr<TLinkRestProbe> P;
  Lab.A.Run([&] {
    P = std::make_unique<TLinkRestProbe>(BaselineOf(Testing::TVethLab::LinkA));
    ASSERT_TRUE(P->Prime());
    EXPECT_EQ(P->ReadsNetlink(), !Mounted);
    EXPECT_TRUE(P->Probe());
    EXPECT_TRUE(P->Probe()) << "a quiet link stays quiet";
    EXPECT_FALSE(Readable(P->ChangeFd()));
    ASSERT_EQ(::send(Sender, "x", 1, 0), 1);
    EXPECT_FALSE(P->Probe()) << "one datagram sent";

    TLinkBaseline Other = BaselineOf(Testing::TVethLab::LinkA);
    Other[0].Index += 1000;
    TLinkRestProbe Gone(Other);
    EXPECT_FALSE(Gone.Prime() && Gone.Probe()) << "a link made again under the same name";

    P = std::make_unique<TLinkRestProbe>(BaselineOf(Testing::TVethLab::LinkA));
    ASSERT_TRUE(P->Prime());
  });
  Lab.A.Ip({"addr", "add", "192.0.2.44/24", "dev", Testing::TVethLab::LinkA});
  Lab.A.Run([&] {
    ASSERT_TRUE(Testing::WaitFor([&] { return Readable(P->ChangeFd()); })) << "an address added";
    P = std::make_unique<TLinkRestProbe>(BaselineOf(Testing::TVethLab::LinkA));
    ASSERT_TRUE(P->Prime());
  });
  Lab.A.Ip({"link", "set", Testing::TVethLab::LinkA, "down"});
  Lab.A.Run([&] {
    EXPECT_TRUE(Testing::WaitFor([&] { return Readable(P->ChangeFd()); })) << "the link went down";
    P.reset();
  });
  ::close(Sender);
}

// A thread moved into a namespace of its own still sees the machine's
// links in /sys: there the counters come from the netlink dump.
TEST(LinkProbe, InANamespaceWithoutItsOwnSysfsTheDumpIsReadAndEveryChangeTold) {
  METERIX_REQUIRE_NETNS();
  Testing::TVethLab Lab;
  ProbeTheLab(Lab, false);
}

// As the program runs: sysfs shows the thread's own links, and their
// statistics files are read.
TEST(LinkProbe, WithItsOwnSysfsTheStatisticsFilesAreReadAndEveryChangeTold) {
  METERIX_REQUIRE_NETNS();
  Testing::TVethLab Lab;
  const std::string Why = Lab.A.Run([]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("private mounts: ") + std::strerror(errno);
    if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) return std::string("sysfs: ") + std::strerror(errno);
    return {};
  });
  if (!Why.empty()) GTEST_SKIP() << "cannot give the namespace's thread its own sysfs: " << Why;
  ProbeTheLab(Lab, true);
}

}  // namespace
}  // namespace Meterix
