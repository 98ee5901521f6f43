// The kept network picture against real links in private namespaces: what
// each refresh asks the kernel, and that every kind of change shows on the
// very next refresh, also when the kernel's announcements were lost.
#include "platform/net/live_net_snapshot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/temp_data_folder.h"
#include "tests/support/netns_lab.h"

namespace Meterix::Platform {
namespace {

using Testing::TNetns;
using Testing::TVethLab;

const TNetLink* FindLink(const TNetSnapshot& S, const std::string& Name) {
  for (const auto& L : S.Links)
    if (L.Name == Name) return &L;
  return nullptr;
}

std::string Text(uint8_t Family, const std::array<uint8_t, 16>& Bytes) {
  char Out[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(Family, Bytes.data(), Out, sizeof Out);
  return Out;
}

// The addresses of one link as text, in the kernel's order.
std::vector<std::string> AddrsOf(const TNetSnapshot& S, const std::string& Name) {
  std::vector<std::string> Out;
  const TNetLink* L = FindLink(S, Name);
  for (const auto& A : S.Addrs)
    if (L && A.Index == L->Index) Out.push_back(Text(A.Family, A.Address));
  return Out;
}

std::vector<std::string> GatewaysOf(const TNetSnapshot& S, const std::string& Name) {
  std::vector<std::string> Out;
  const TNetLink* L = FindLink(S, Name);
  for (const auto& R : S.DefaultRoutes)
    if (L && R.Index == L->Index) Out.push_back(Text(R.Family, R.Gateway));
  return Out;
}

// A namespace without IPv6, so that nothing changes in it but what the
// test does, with one ifb link (up, with a hardware address, no peer).
std::unique_ptr<TNetns> QuietNamespace() {
  auto Ns = std::make_unique<TNetns>();
  if (Ns->Run([] { return ::access("/proc/sys/net/ipv6", F_OK) == 0; })) {
    Ns->WriteNetSysctl("ipv6/conf/all/disable_ipv6", "1");
    Ns->WriteNetSysctl("ipv6/conf/default/disable_ipv6", "1");
  }
  Ns->Ip({"link", "add", "mtxifb", "type", "ifb"});
  Ns->Ip({"link", "set", "mtxifb", "up"});
  return Ns;
}

#define REQUIRE_IFB(Ns)                                                               \
  std::unique_ptr<TNetns> Ns;                                                         \
  try {                                                                               \
    Ns = QuietNamespace();                                                            \
  } catch (const std::exception& E) {                                                 \
    GTEST_SKIP() << "this kernel cannot make the test's namespace: " << E.what();     \
  }

TEST(LiveNetSnapshot, OnlyCountersAreAskedForWhileNothingChanges) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  const int Sender = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, 40407);
  const int Receiver = Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, 40407);
  Lab.A.Run([&] {
    TLiveNetSnapshot Live;
    const TNetSnapshot& First = Live.Refresh();
    EXPECT_EQ(Live.Reads().Links, 1u);
    EXPECT_EQ(Live.Reads().Addrs, 1u);
    EXPECT_EQ(Live.Reads().Routes, 1u);
    EXPECT_EQ(Live.Reads().Counters, 0u) << "the link dump brought the counters";
    EXPECT_TRUE(Live.LinksReread());
    ASSERT_NE(FindLink(First, TVethLab::LinkA), nullptr);
    EXPECT_EQ(GatewaysOf(First, TVethLab::LinkA), std::vector<std::string>{TVethLab::AddrB});

    char Buffer[2048];
    for (int Round = 1; Round <= 3; ++Round) {
      const std::string Bytes(100 * size_t(Round), 'c');
      for (int I = 0; I < 5; ++I) ASSERT_EQ(::send(Sender, Bytes.data(), Bytes.size(), 0), ssize_t(Bytes.size()));
      for (int I = 0; I < 5; ++I) {
        pollfd P{Receiver, POLLIN, 0};
        ASSERT_EQ(::poll(&P, 1, 5000), 1);
        ASSERT_GT(::recv(Receiver, Buffer, sizeof Buffer, 0), 0);
      }
      const TNetSnapshot& S = Live.Refresh();
      const Testing::TProcNetDev Kernel = Testing::ReadProcNetDev(TVethLab::LinkA);
      const TNetLink* L = FindLink(S, TVethLab::LinkA);
      ASSERT_NE(L, nullptr);
      // The full 64-bit counters, fresh although nothing else was read.
      EXPECT_EQ(L->TxBytes, Kernel.TxBytes) << "round " << Round;
      EXPECT_EQ(L->TxPackets, Kernel.TxPackets) << "round " << Round;
      EXPECT_EQ(L->RxBytes, Kernel.RxBytes) << "round " << Round;
      EXPECT_EQ(L->RxPackets, Kernel.RxPackets) << "round " << Round;
      EXPECT_FALSE(Live.LinksReread());
      EXPECT_EQ(Live.Reads().Counters, uint64_t(Round));
    }
    EXPECT_EQ(Live.Reads().Links, 1u);
    EXPECT_EQ(Live.Reads().Addrs, 1u);
    EXPECT_EQ(Live.Reads().Routes, 1u);
    EXPECT_EQ(Live.Reads().Lost, 0u);
  });
  ::close(Sender);
  ::close(Receiver);
}

// Each change, made with `ip` between two refreshes, must show on the
// very next one; and what was read for it says that it came through the
// announcements, not through a read of everything.
TEST(LiveNetSnapshot, EveryKindOfChangeShowsOnTheNextRefresh) {
  METERIX_REQUIRE_NETNS();
  REQUIRE_IFB(Ns);
  Ns->Run([&] {
    TLiveNetSnapshot Live;
    Live.Refresh();
    Live.Refresh();
    ASSERT_EQ(Live.Reads().Counters, 1u);
  });

  struct TStep {
    const char* What;
    std::vector<std::string> Command;
    std::function<void(const TNetSnapshot&)> Check;
    // What the refresh after the change reads again.
    bool Links, Addrs, Routes;
  };
  const TStep Steps[] = {
      {"address added", {"addr", "add", "192.0.2.10/24", "dev", "mtxifb"},
       [](const TNetSnapshot& S) { EXPECT_EQ(AddrsOf(S, "mtxifb"), std::vector<std::string>{"192.0.2.10"}); },
       false, true, true},
      {"default route added", {"route", "add", "default", "via", "192.0.2.1", "dev", "mtxifb", "src", "192.0.2.10"},
       [](const TNetSnapshot& S) { EXPECT_EQ(GatewaysOf(S, "mtxifb"), std::vector<std::string>{"192.0.2.1"}); },
       false, false, true},
      {"a route that is no default route", {"route", "add", "198.51.100.0/24", "via", "192.0.2.3", "dev", "mtxifb"},
       [](const TNetSnapshot& S) { EXPECT_EQ(GatewaysOf(S, "mtxifb"), std::vector<std::string>{"192.0.2.1"}); },
       false, false, false},
      {"gateway changed", {"route", "replace", "default", "via", "192.0.2.2", "dev", "mtxifb", "src", "192.0.2.10"},
       [](const TNetSnapshot& S) { EXPECT_EQ(GatewaysOf(S, "mtxifb"), std::vector<std::string>{"192.0.2.2"}); },
       false, false, true},
      {"second address", {"addr", "add", "198.51.100.7/30", "dev", "mtxifb"},
       [](const TNetSnapshot& S) {
         EXPECT_EQ(AddrsOf(S, "mtxifb"), (std::vector<std::string>{"192.0.2.10", "198.51.100.7"}));
       },
       false, true, true},
      {"alias given", {"link", "set", "mtxifb", "alias", "Lab uplink"},
       [](const TNetSnapshot& S) {
         ASSERT_NE(FindLink(S, "mtxifb"), nullptr);
         EXPECT_EQ(FindLink(S, "mtxifb")->Alias, "Lab uplink");
       },
       true, true, true},
      {"new link", {"link", "add", "mtxifb2", "type", "ifb"},
       [](const TNetSnapshot& S) { EXPECT_NE(FindLink(S, "mtxifb2"), nullptr); }, true, true, true},
      {"first address deleted", {"addr", "del", "192.0.2.10/24", "dev", "mtxifb"},
       [](const TNetSnapshot& S) {
         EXPECT_EQ(AddrsOf(S, "mtxifb"), std::vector<std::string>{"198.51.100.7"});
         // The default route that had it as its source went with it.
         EXPECT_TRUE(GatewaysOf(S, "mtxifb").empty());
       },
       false, true, true},
      {"link down", {"link", "set", "mtxifb", "down"},
       [](const TNetSnapshot& S) {
         ASSERT_NE(FindLink(S, "mtxifb"), nullptr);
         EXPECT_FALSE(FindLink(S, "mtxifb")->Flags & IFF_UP);
         EXPECT_FALSE(IsLinkUp(*FindLink(S, "mtxifb")));
       },
       true, true, true},
      {"link deleted", {"link", "del", "mtxifb2"},
       [](const TNetSnapshot& S) { EXPECT_EQ(FindLink(S, "mtxifb2"), nullptr); }, true, true, true},
  };

  Ns->Run([&] {
    TLiveNetSnapshot Live;
    Live.Refresh();
    for (const auto& Step : Steps) {
      SCOPED_TRACE(Step.What);
      const TLiveNetSnapshot::TReads Before = Live.Reads();
      Live.Refresh();
      ASSERT_EQ(Live.Reads().Links, Before.Links) << "nothing changed, nothing is read";
      // `ip` runs as a child process in this thread's namespace.
      std::string Output;
      std::vector<std::string> Command{"ip"};
      Command.insert(Command.end(), Step.Command.begin(), Step.Command.end());
      ASSERT_EQ(Testing::RunProgram(Command, &Output), 0);
      const TLiveNetSnapshot::TReads Middle = Live.Reads();
      const TNetSnapshot& S = Live.Refresh();
      Step.Check(S);
      EXPECT_EQ(Live.Reads().Links - Middle.Links, Step.Links ? 1u : 0u);
      EXPECT_EQ(Live.Reads().Addrs - Middle.Addrs, Step.Addrs ? 1u : 0u);
      EXPECT_EQ(Live.Reads().Routes - Middle.Routes, Step.Routes ? 1u : 0u);
      EXPECT_EQ(Live.LinksReread(), Step.Links);
    }
    EXPECT_EQ(Live.Reads().Lost, 0u);
  });
}

// With a queue of announcements too small for a burst of changes the
// kernel drops some.  The burst is of routes that are no default routes,
// which alone would need no read, and ends in an address whose
// announcement is lost: only the loss can tell that it exists.
TEST(LiveNetSnapshot, LostAnnouncementsReadEverythingAgain) {
  METERIX_REQUIRE_NETNS();
  REQUIRE_IFB(Ns);
  Ns->Run([&] {
    TLiveNetSnapshot Live(1);  // the kernel's smallest queue
    Live.Refresh();
    const TLiveNetSnapshot::TReads Before = Live.Reads();
    std::string Batch;
    for (int I = 0; I < 64; ++I) Batch += "route add 10.55." + std::to_string(I) + ".0/24 dev mtxifb\n";
    Batch += "addr add 192.0.2.77/24 dev mtxifb\n";
    std::string Output;
    ASSERT_EQ(Testing::RunProgram({"ip", "-batch", "-"}, &Output, Batch), 0);
    const TNetSnapshot& S = Live.Refresh();
    EXPECT_EQ(AddrsOf(S, "mtxifb"), std::vector<std::string>{"192.0.2.77"});
    EXPECT_GT(Live.Reads().Lost, Before.Lost);
    EXPECT_EQ(Live.Reads().Links, Before.Links + 1);
    EXPECT_EQ(Live.Reads().Addrs, Before.Addrs + 1);
    // The queue has been emptied: the next refresh is a quiet one again.
    const TLiveNetSnapshot::TReads After = Live.Reads();
    Live.Refresh();
    EXPECT_EQ(Live.Reads().Links, After.Links);
    EXPECT_EQ(Live.Reads().Counters, After.Counters + 1);
  });
}

// The counters of many links come in several datagrams, and a link whose
// description is larger than the socket's first read arrives cut once:
// both are read whole, and the refreshes after them ask for the counters
// alone.
TEST(LiveNetSnapshot, ManyLinksAndALinkLargerThanTheFirstReadAreReadWhole) {
  METERIX_REQUIRE_NETNS();
  REQUIRE_IFB(Ns);
  constexpr int Links = 60;
  for (int I = 0; I < Links; ++I) Ns->Ip({"link", "add", "mtxmany" + std::to_string(I), "type", "ifb"});
  // Seventy alternative names of 114 letters: some 8 KB of one message.
  Ns->Ip({"link", "add", "mtxlarge", "type", "ifb"});
  for (int I = 0; I < 70; ++I) {
    std::string Name = "n" + std::to_string(1000 + I);
    Name.resize(114, 'x');
    Ns->Ip({"link", "property", "add", "dev", "mtxlarge", "altname", Name});
  }
  Ns->Ip({"link", "set", "mtxlarge", "up"});
  Ns->Run([&] {
    TLiveNetSnapshot Live;
    const TNetSnapshot& First = Live.Refresh();
    for (int I = 0; I < Links; ++I) EXPECT_NE(FindLink(First, "mtxmany" + std::to_string(I)), nullptr) << I;
    ASSERT_NE(FindLink(First, "mtxlarge"), nullptr);
    const size_t Seen = First.Links.size();
    EXPECT_EQ(Seen, size_t(Links) + 3) << "lo, the namespace's own ifb and the large one";
    const uint64_t LinkReads = Live.Reads().Links;
    for (int Round = 1; Round <= 3; ++Round) {
      const TNetSnapshot& S = Live.Refresh();
      EXPECT_FALSE(Live.LinksReread()) << "round " << Round << ": a counter went unmatched";
      EXPECT_EQ(S.Links.size(), Seen);
      const Testing::TProcNetDev Kernel = Testing::ReadProcNetDev("mtxlarge");
      const TNetLink* L = FindLink(S, "mtxlarge");
      ASSERT_NE(L, nullptr);
      EXPECT_EQ(L->TxPackets, Kernel.TxPackets);
      EXPECT_EQ(L->RxPackets, Kernel.RxPackets);
    }
    EXPECT_EQ(Live.Reads().Links, LinkReads);
    EXPECT_EQ(Live.Reads().Counters, 3u);
  });
}

// The thread's kept picture is kept (not made anew) while the thread
// stays, and a thread that moves to another namespace and says so reads
// the new one.
TEST(LiveNetSnapshot, AThreadThatMovesForgetsItsPicture) {
  METERIX_REQUIRE_NETNS();
  TNetns A, B;
  try {
    A.Ip({"link", "add", "mtxifba", "type", "ifb"});
    B.Ip({"link", "add", "mtxifbb", "type", "ifb"});
  } catch (const std::exception& E) {
    GTEST_SKIP() << "this kernel cannot make an ifb link: " << E.what();
  }
  const auto NamespaceFile = [](TNetns& Ns) {
    return ::open(("/proc/" + std::to_string(Ns.ThreadId()) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
  };
  const int FileA = NamespaceFile(A), FileB = NamespaceFile(B);
  ASSERT_GE(FileA, 0);
  ASSERT_GE(FileB, 0);
  std::thread Mover([&] {
    ASSERT_EQ(::setns(FileA, CLONE_NEWNET), 0);
    EXPECT_EQ(ThreadNetSnapshot(), nullptr);
    bool Reread = false;
    EXPECT_NE(FindLink(RefreshThreadNetSnapshot(&Reread), "mtxifba"), nullptr);
    EXPECT_TRUE(Reread);
    const TLiveNetSnapshot* First = ThreadNetSnapshot();
    ASSERT_NE(First, nullptr);
    RefreshThreadNetSnapshot(&Reread);
    EXPECT_FALSE(Reread);
    EXPECT_EQ(ThreadNetSnapshot(), First);
    EXPECT_EQ(First->Reads().Counters, 1u);

    ASSERT_EQ(::setns(FileB, CLONE_NEWNET), 0);
    ForgetThreadNetSnapshot();
    EXPECT_EQ(ThreadNetSnapshot(), nullptr);
    const TNetSnapshot& S = RefreshThreadNetSnapshot(&Reread);
    EXPECT_TRUE(Reread);
    EXPECT_EQ(FindLink(S, "mtxifba"), nullptr);
    EXPECT_NE(FindLink(S, "mtxifbb"), nullptr);
  });
  Mover.join();
  ::close(FileA);
  ::close(FileB);
}

}  // namespace
}  // namespace Meterix::Platform
