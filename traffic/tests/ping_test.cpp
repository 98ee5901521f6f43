// The pinger against real links: loopback and veth pairs in private network
// namespaces.  Only loopback and the namespaces' own addresses are targets.
#include "traffic/platform_ping.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "traffic/ip_addr_text.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Platform::TEchoSockets;
using Testing::TNetns;
using Testing::TVethLab;

TIPAddr Addr(const std::string& Text) {
  TIPAddr A;
  EXPECT_TRUE(StrToIPAddr(Text, A)) << Text;
  return A;
}

struct TTimedReply {
  TPingReply Reply;
  bool Answer = false;
  double Seconds = 0;
};

TTimedReply EchoWith(TEchoSockets Sockets, const TIPAddr& Target, uint32_t TimeoutMs) {
  TPlatformPing Ping;
  Ping.Sockets = Sockets;
  TTimedReply R;
  const auto Start = std::chrono::steady_clock::now();
  R.Answer = Ping.Echo(Target, TimeoutMs, R.Reply);
  R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  return R;
}

// Runs Fn on a fresh thread of the namespace's worker (threads inherit its
// network namespace) without CAP_NET_RAW in its effective set; the
// capability sets are per thread, so nothing else loses it.
template <class F>
void WithoutRawSockets(F Fn) {
  std::thread T([&] {
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct Data[2] = {};
    ASSERT_EQ(::syscall(SYS_capget, &Header, Data), 0);
    Data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    ASSERT_EQ(::syscall(SYS_capset, &Header, Data), 0);
    Fn();
  });
  T.join();
}

class PingLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    Ns = std::make_unique<TNetns>();
    Ns->Ip({"link", "set", "lo", "up"});
    // Datagram sockets need the caller's group in this namespace's range.
    Ns->WriteNetSysctl("ipv4/ping_group_range", "0 2147483647");
  }
  std::unique_ptr<TNetns> Ns;
};

TEST_F(PingLoopback, BothFamiliesAnswerOverEverySocketKind) {
  for (TEchoSockets Kind : {TEchoSockets::Auto, TEchoSockets::DatagramOnly, TEchoSockets::RawOnly}) {
    SCOPED_TRACE(int(Kind));
    const auto V4 = Ns->Run([&] { return EchoWith(Kind, Addr("127.0.0.1"), 1000); });
    EXPECT_TRUE(V4.Answer);
    EXPECT_EQ(V4.Reply.Status, PingSuccess);
    EXPECT_EQ(V4.Reply.TTL, 64u);
    EXPECT_GE(V4.Reply.RoundTrip, 0.0);
    EXPECT_LT(V4.Reply.RoundTrip, 1000.0);

    const auto V6 = Ns->Run([&] { return EchoWith(Kind, Addr("::1"), 1000); });
    EXPECT_TRUE(V6.Answer);
    EXPECT_EQ(V6.Reply.Status, PingSuccess);
    EXPECT_EQ(V6.Reply.TTL, 0u) << "IPv6 gives no time-to-live";
  }
  uint32_t RoundTrip = 99999;
  EXPECT_TRUE(Ns->Run([&] { return PingHost(Addr("127.0.0.1"), 1000, RoundTrip); }));
  EXPECT_LT(RoundTrip, 1000u);
}

TEST_F(PingLoopback, RefusedSocketsAnswerAccessDenied) {
  Ns->WriteNetSysctl("ipv4/ping_group_range", "1 0");
  // No group may use datagram sockets; root still has raw ones.
  auto Denied = Ns->Run([&] { return EchoWith(TEchoSockets::DatagramOnly, Addr("127.0.0.1"), 500); });
  EXPECT_FALSE(Denied.Answer);
  EXPECT_EQ(Denied.Reply.Status, PingAccessDenied);
  EXPECT_EQ(Ns->Run([&] { return EchoWith(TEchoSockets::Auto, Addr("127.0.0.1"), 500); }).Reply.Status,
            PingSuccess)
      << "the raw socket stands in for the refused datagram socket";

  Ns->Run([&] {
    WithoutRawSockets([&] {
      for (const char* Target : {"127.0.0.1", "::1"}) {
        const auto R = EchoWith(TEchoSockets::Auto, Addr(Target), 500);
        EXPECT_FALSE(R.Answer) << Target;
        EXPECT_EQ(R.Reply.Status, PingAccessDenied) << Target;
      }
    });
  });
}

TEST_F(PingLoopback, NoRouteAndNoLinkLocalSource) {
  // Nothing but loopback: no route leads to this documentation address.
  // A long time-out: waiting for it could not pass for the refusal's
  // return, however slow the machine.
  const auto NoRoute = Ns->Run([&] { return EchoWith(TEchoSockets::Auto, Addr("192.0.2.1"), 20000); });
  EXPECT_EQ(NoRoute.Reply.Status, PingNoValidReply);
  EXPECT_LT(NoRoute.Seconds, 10.0) << "a refused send does not wait for the time-out";
  // Loopback has no link-local address: nothing is sent.
  TPingReply Reply;
  Reply.Status = 9;
  const bool Answer = Ns->Run([&] {
    TPlatformPing Ping;
    return Ping.Echo(Addr("fe80::1%1"), 1000, Reply);
  });
  EXPECT_FALSE(Answer);
  EXPECT_EQ(Reply.Status, PingNotSent);
}

class PingVeth : public ::testing::Test {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    Lab = std::make_unique<TVethLab>();
    // The lab pins the neighbours; these tests want them resolved for real.
    Lab->A.Ip({"neigh", "del", TVethLab::AddrB, "dev", TVethLab::LinkA});
    Lab->B.Ip({"neigh", "del", TVethLab::AddrA, "dev", TVethLab::LinkB});
  }
  std::unique_ptr<TVethLab> Lab;
};

TEST_F(PingVeth, APeerThatIgnoresEchoGivesNoValidReplyAfterTheTimeOut) {
  const auto Up = Lab->A.Run([&] { return EchoWith(TEchoSockets::Auto, Addr(TVethLab::AddrB), 1000); });
  EXPECT_EQ(Up.Reply.Status, PingSuccess);
  EXPECT_EQ(Up.Reply.TTL, 64u);

  Lab->B.WriteNetSysctl("ipv4/icmp_echo_ignore_all", "1");
  for (TEchoSockets Kind : {TEchoSockets::RawOnly, TEchoSockets::Auto}) {
    const auto Silent = Lab->A.Run([&] { return EchoWith(Kind, Addr(TVethLab::AddrB), 1000); });
    EXPECT_FALSE(Silent.Answer);
    EXPECT_EQ(Silent.Reply.Status, PingNoValidReply);
    EXPECT_EQ(Silent.Reply.RoundTrip, 0.0);
    EXPECT_GE(Silent.Seconds, 0.95) << "the reply is awaited for the whole time-out";
    EXPECT_LT(Silent.Seconds, 2.0);
  }
}

TEST_F(PingVeth, ThePeersHardwareAddressResolves) {
  THWAddr HW;
  ASSERT_TRUE(Lab->A.Run([&] { return ResolveHWAddr(Addr(TVethLab::AddrB), HW); }));
  EXPECT_EQ(HWAddrToStr(HW, ':'), "02:00:00:77:00:02");
  EXPECT_NE(Lab->A.IpOutput({"neigh", "show", TVethLab::AddrB}).find("REACHABLE"), std::string::npos)
      << "the address was resolved by the kernel, not found pinned";
  // Now in the table, it is answered from there.
  HW = NoHWAddr;
  ASSERT_TRUE(Lab->A.Run([&] { return ResolveHWAddr(Addr(TVethLab::AddrB), HW); }));
  EXPECT_EQ(HWAddrToStr(HW, ':'), "02:00:00:77:00:02");

  Lab->A.Ip({"neigh", "flush", "dev", TVethLab::LinkA});
  const int Code = Lab->A.Run([&] {
    TPlatformPing Ping;
    return Ping.ResolveNextHop(Addr(TVethLab::AddrB), 1000, HW);
  });
  EXPECT_EQ(Code, NextHopResolved);
  EXPECT_EQ(HWAddrToStr(HW, ':'), "02:00:00:77:00:02");
}

TEST_F(PingVeth, NextHopAnswersForTargetsThatAreNotNeighbours) {
  struct TCase {
    const char* Target;
    uint32_t TimeoutMs;
    int Expected;
  };
  const TCase Cases[] = {
      {"192.0.2.1", 1000, NextHopNotOnLink},       // behind the default gateway
      {"224.0.0.1", 1000, NextHopNotResolvable},   // multicast
      {"10.77.0.255", 1000, NextHopNotResolvable}, // broadcast
      {"127.0.0.1", 1000, NextHopNotResolvable},
      {"0.0.0.0", 1000, NextHopNotResolvable},
      {"fe80::1", 1000, NextHopNotResolvable},     // link-local without zone
      {TVethLab::AddrB, 0, NextHopTimedOut},       // a time-out of 0
      {"10.77.0.9", 300, NextHopTimedOut},         // on the link, but nobody answers
      {TVethLab::AddrA, 1000, NextHopFailed},      // our own address
  };
  for (const auto& C : Cases) {
    THWAddr HW = BroadcastHWAddr;
    const int Code = Lab->A.Run([&] {
      TPlatformPing Ping;
      return Ping.ResolveNextHop(Addr(C.Target), C.TimeoutMs, HW);
    });
    EXPECT_EQ(Code, C.Expected) << C.Target;
    EXPECT_TRUE(IsZeroHWAddr(HW)) << C.Target;
  }
  // Without a default route nothing leads off the link.
  Lab->A.Ip({"route", "del", "default"});
  THWAddr HW;
  EXPECT_EQ(Lab->A.Run([&] { return TPlatformPing().ResolveNextHop(Addr("192.0.2.1"), 1000, HW); }),
            NextHopNotOnLink);
  EXPECT_FALSE(Lab->A.Run([&] { return ResolveHWAddr(Addr("192.0.2.1"), HW); }));
}

// A default route through a point-to-point link names no gateway, and the
// adapter list reports the unspecified address for it: that is no
// neighbour to look up, in either family.
TEST(PingTun, AnUnspecifiedGatewayIsNoNeighbour) {
  METERIX_REQUIRE_NETNS();
  TNetns Ns;
  const bool HasIPv6 = Ns.Run([] { return ::access("/proc/sys/net/ipv6", F_OK) == 0; });
  Testing::TTunLink Tun(Ns, "mtxtun0");
  Ns.Ip({"addr", "add", "10.66.0.2", "peer", "10.66.0.1", "dev", "mtxtun0"});
  Ns.Ip({"route", "add", "default", "dev", "mtxtun0"});
  if (HasIPv6) Ns.Ip({"-6", "route", "add", "default", "dev", "mtxtun0"});
  for (const char* Gateway : {"0.0.0.0", "::"}) {
    if (!HasIPv6 && Gateway[0] == ':') continue;
    THWAddr HW = BroadcastHWAddr;
    EXPECT_FALSE(Ns.Run([&] { return ResolveHWAddr(Addr(Gateway), HW); })) << Gateway;
    EXPECT_TRUE(IsZeroHWAddr(HW)) << Gateway;
  }
}

// Two namespaces with IPv6 on one veth pair, fixed link-local addresses and
// no duplicate detection, so the addresses work at once.
class PingVeth6 : public ::testing::Test {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    if (::access("/proc/sys/net/ipv6", F_OK) != 0) GTEST_SKIP() << "the kernel has no IPv6";
    for (TNetns* Ns : {&A, &B}) {
      Ns->WriteNetSysctl("ipv6/conf/default/accept_dad", "0");
      Ns->WriteNetSysctl("ipv6/conf/default/addr_gen_mode", "1");
      Ns->WriteNetSysctl("ipv4/ping_group_range", "0 2147483647");
      Ns->Ip({"link", "set", "lo", "up"});
    }
    A.Ip({"link", "add", "mtx6a", "address", "02:00:00:66:00:01", "type", "veth", "peer", "name", "mtx6b",
          "address", "02:00:00:66:00:02", "netns", std::to_string(B.ThreadId())});
    A.Ip({"addr", "add", "fe80::1/64", "dev", "mtx6a"});
    B.Ip({"addr", "add", "fe80::2/64", "dev", "mtx6b"});
    A.Ip({"link", "set", "mtx6a", "up"});
    B.Ip({"link", "set", "mtx6b", "up"});
    TVethLab::WaitUntilUp(A, "mtx6a");
    TVethLab::WaitUntilUp(B, "mtx6b");
    Zone = std::stoul(A.IpOutput({"-o", "link", "show", "dev", "mtx6a"}));
  }
  TNetns A, B;
  uint32_t Zone = 0;
};

TEST_F(PingVeth6, LinkLocalTargetsWithTheirZone) {
  const TIPAddr Peer = Addr("fe80::2%" + std::to_string(Zone));
  for (TEchoSockets Kind : {TEchoSockets::DatagramOnly, TEchoSockets::RawOnly}) {
    const auto R = A.Run([&] { return EchoWith(Kind, Peer, 1000); });
    EXPECT_EQ(R.Reply.Status, PingSuccess) << int(Kind);
  }
  TIn6_addr Source;
  ASSERT_TRUE(A.Run([&] { return FindLinkLocalAddr(Zone, Source); }));
  EXPECT_EQ(IPv6ToStr(Source), "fe80::1");
  EXPECT_FALSE(A.Run([&] { return FindLinkLocalAddr(Zone + 100, Source); }));
  EXPECT_EQ(IPv6ToStr(Source), "::");

  THWAddr HW;
  EXPECT_EQ(A.Run([&] { return TPlatformPing().ResolveNextHop(Peer, 1000, HW); }), NextHopResolved);
  EXPECT_EQ(HWAddrToStr(HW, ':'), "02:00:00:66:00:02");
  HW = NoHWAddr;
  A.Ip({"neigh", "flush", "dev", "mtx6a"});
  EXPECT_TRUE(A.Run([&] { return ResolveHWAddr(Peer, HW); }));
  EXPECT_EQ(HWAddrToStr(HW, ':'), "02:00:00:66:00:02");
}

}  // namespace
}  // namespace Meterix
