// The router adapter against a real snmpd serving a real link: snmpd runs
// in the "router" namespace of the lab, whose WAN link (a veth to the
// "ISP" namespace) carries 400 MB each way; what the adapter books must be
// exactly what the router's kernel counted on that link.  snmpd keeps its
// counters for a few seconds, so totals are compared once its answer has
// caught up with the kernel's, never per second.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "services/snmp_query.h"
#include "services/tests/snmp_comm_info.h"
#include "tests/support/snmp_agent.h"
#include "traffic/adapter_item.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Testing::TVethLab;

constexpr uint64_t Volume = 400u * 1000 * 1000;

void Send(int Socket, uint64_t Bytes) {
  const std::vector<char> Datagram(1472, 'x');
  for (uint64_t Sent = 0; Sent < Bytes; Sent += Datagram.size())
    ASSERT_EQ(::send(Socket, Datagram.data(), Datagram.size(), 0), ssize_t(Datagram.size()));
}

// What the router's kernel counted on its WAN link.
Testing::TProcNetDev WanCounters(TVethLab& Lab) {
  return Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
}

// The router adapter of a test: its query of the snmpd in the router's
// namespace about the WAN link, and the item that books the readings.
struct TRouter {
  TRouter(TVethLab& Lab, uint16_t AgentPort, const TCommInfo& Info) : Lab(Lab) {
    Q.SetCommInfo(Info);
    Q.Client().Port = AgentPort;
  }
  bool Read(TDeviceReading& R) {
    return Lab.A.Run([&] { return Q.GetCounters(TVethLab::LinkA, R); });
  }
  // The first answer of an snmpd that starts its pass_persist helpers may
  // take longer than one request's second: ask until it comes.
  bool FirstAnswer(TDeviceReading& R) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Read(R))
      if (std::chrono::steady_clock::now() > Deadline) return false;
    return true;
  }
  // Books readings until one shows what Shows looks for: snmpd keeps its
  // counters a few seconds, so its answer catches up with the kernel late.
  bool CatchUp(const std::function<bool(const TDeviceReading&)>& Shows) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      TDeviceReading P;
      if (Read(P)) {
        Item.AddSample(P);
        if (Shows(P)) return true;
      }
      if (std::chrono::steady_clock::now() > Deadline) return false;
    }
  }
  // Volume each way over the WAN link, with readings booked meanwhile, as
  // the device's would be.
  void SendBothWays(int ToIsp, int ToRouter) {
    std::atomic<bool> Sending{true};
    std::thread Poller([&] {
      while (Sending) {
        TDeviceReading P;
        if (Read(P)) Item.AddSample(P);
      }
    });
    std::thread Out([&] { Send(ToIsp, Volume); });
    std::thread In([&] { Send(ToRouter, Volume); });
    Out.join();
    In.join();
    Sending = false;
    Poller.join();
  }
  TVethLab& Lab;
  TSnmpQuery Q;
  TAdapterItem Item{"{}", "Router", akSNMPRouter};
};

struct TNetnsSide {
  Testing::TNetns* Ns;
  const char* Link;
  const char* Addr;
  const char* Peer;
  const char* PeerMac;
};

TEST(SnmpRouterNetns, TheAdapterBooksExactlyWhatTheRoutersWanLinkCarried) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;  // A: the router, its WAN link mtx0; B: the ISP
  Kinlet::Testing::TSnmpdAgent Agent;
  Agent.Ipv6 = false;
  Agent.ExtraLines =
      "view noxtable included .1.3.6.1.2.1\n"
      "view noxtable excluded .1.3.6.1.2.1.31\n"
      "rocommunity noxtable 127.0.0.1 -V noxtable\n";
  ASSERT_TRUE(Lab.A.Run([&] { return Agent.Start(); }));

  struct Case {
    const char* What;
    int32_t Version;
    const char* Community;
    const char* User;
    int Width;
  } Cases[] = {
      {"v1", 1, "pub2", "", 32},
      {"v2c", 2, "pub2", "", 64},
      {"v2c without ifXTable", 2, "noxtable", "", 32},
      {"v3 SHA/AES-128 authPriv", 3, "", "a1p2", 64},
  };
  const uint16_t Port = 40123;
  const int Receiver = Testing::OpenUdpReceiver(Lab.A, TVethLab::AddrA, Port);
  const int ReceiverB = Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, Port);
  const int ToIsp = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port);
  const int ToRouter = Testing::OpenUdpSender(Lab.B, TVethLab::AddrA, Port);
  for (const auto& C : Cases) {
    TRouter Router(Lab, Agent.Port,
                   C.Version == 3 ? Testing::AuthPrivUser(C.User, 1, 2) : Testing::CommunityOf(C.Version, C.Community));
    TDeviceReading R;
    ASSERT_TRUE(Router.Read(R)) << C.What << ": " << Router.Q.FailureText();
    ASSERT_EQ(R.Width, C.Width) << C.What;
    const Testing::TProcNetDev Before = WanCounters(Lab);
    Router.Item.AddSample(R);
    Router.SendBothWays(ToIsp, ToRouter);
    const Testing::TProcNetDev After = WanCounters(Lab);
    ASSERT_GE(After.RxBytes - Before.RxBytes, Volume) << C.What;
    ASSERT_GE(After.TxBytes - Before.TxBytes, Volume) << C.What;
    const uint64_t Mask = C.Width == 64 ? ~0ull : 0xFFFFFFFFull;
    ASSERT_TRUE(Router.CatchUp([&](const TDeviceReading& P) {
      return P.InOctets == (After.RxBytes & Mask) && P.OutOctets == (After.TxBytes & Mask);
    })) << C.What << ": snmpd never caught up";
    EXPECT_EQ(Router.Item.SessionIn, After.RxBytes - Before.RxBytes) << C.What;
    EXPECT_EQ(Router.Item.SessionOut, After.TxBytes - Before.TxBytes) << C.What;
  }
  for (int S : {Receiver, ReceiverB, ToIsp, ToRouter}) ::close(S);
}

// Counter32 columns that wrap during the run: snmpd serves the WAN link's
// 32-bit octet and packet columns through a helper that adds offsets just
// below 2^32 to the kernel's counts (veth hands over large aggregates, so
// 400 MB are a few thousand packets).  Bytes and packets each wrap once;
// nothing may be lost or booked twice.
// snmpd's lines that serve the WAN link's 32-bit columns with offsets.
std::string NearWrapLines(uint64_t ByteOffset, uint64_t PacketOffset) {
  std::string Lines;
  for (const int Column : {10, 11, 16, 17})
    Lines += "pass_persist .1.3.6.1.2.1.2.2.1." + std::to_string(Column) +
             " /usr/bin/python3 " METERIX_SOURCE_DIR "/services/tests/wan_counters_near_wrap.py " +
             std::to_string(Column) + " " + TVethLab::LinkA + " " + std::to_string(ByteOffset) + " " +
             std::to_string(PacketOffset) + "\n";
  return Lines;
}

TEST(SnmpRouterNetns, Counter32ColumnsThatWrapAreBookedExactly) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  Kinlet::Testing::TSnmpdAgent Agent;
  Agent.Ipv6 = false;
  const uint64_t ByteOffset = 0x100000000ull - 100u * 1000 * 1000;
  const uint64_t PacketOffset = 0x100000000ull - 1500;
  Agent.ExtraLines = NearWrapLines(ByteOffset, PacketOffset);
  ASSERT_TRUE(Lab.A.Run([&] { return Agent.Start(); }));
  TRouter Router(Lab, Agent.Port, Testing::CommunityOf(1, "pub2"));
  TDeviceReading R;
  ASSERT_TRUE(Router.FirstAnswer(R)) << Router.Q.FailureText();
  ASSERT_EQ(R.Width, 32);
  const Testing::TProcNetDev Before = WanCounters(Lab);
  ASSERT_EQ(R.OutOctets, (Before.TxBytes + ByteOffset) & 0xFFFFFFFFull) << "the helper serves the column";
  Router.Item.AddSample(R);
  const uint16_t Port = 40125;
  const int ToIsp = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port);
  const int ToRouter = Testing::OpenUdpSender(Lab.B, TVethLab::AddrA, Port);
  const int Receivers[] = {Testing::OpenUdpReceiver(Lab.A, TVethLab::AddrA, Port),
                           Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, Port)};
  Router.SendBothWays(ToIsp, ToRouter);
  const Testing::TProcNetDev After = WanCounters(Lab);
  ASSERT_GT(After.TxBytes + ByteOffset, 0x100000000ull) << "the sent bytes wrapped";
  ASSERT_GT(After.RxPackets + PacketOffset, 0x100000000ull) << "the received packets wrapped";
  ASSERT_TRUE(Router.CatchUp([&](const TDeviceReading& P) {
    return P.InOctets == ((After.RxBytes + ByteOffset) & 0xFFFFFFFFull) &&
           P.OutOctets == ((After.TxBytes + ByteOffset) & 0xFFFFFFFFull);
  })) << "snmpd never caught up";
  EXPECT_EQ(Router.Item.SessionIn, After.RxBytes - Before.RxBytes);
  EXPECT_EQ(Router.Item.SessionOut, After.TxBytes - Before.TxBytes);
  for (int S : {ToIsp, ToRouter, Receivers[0], Receivers[1]}) ::close(S);
}

// snmpd restarted and its counters started elsewhere (here: the byte
// offset dropped, so every 32-bit counter falls from just below 2^32 to the
// kernel's small count, which reads like a wrap): sysUpTime went back, so
// the reading is a new baseline and no phantom traffic is booked.
TEST(SnmpRouterNetns, ARestartedAgentIsANewBaseline) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  Kinlet::Testing::TSnmpdAgent Agent;
  Agent.Ipv6 = false;
  Agent.ExtraLines = NearWrapLines(0x100000000ull - 100u * 1000 * 1000, 0x100000000ull - 1500);
  ASSERT_TRUE(Lab.A.Run([&] { return Agent.Start(); }));
  TRouter Router(Lab, Agent.Port, Testing::CommunityOf(1, "pub2"));
  TSnmpQuery& Q = Router.Q;
  TDeviceReading R;
  ASSERT_TRUE(Router.FirstAnswer(R)) << Q.FailureText();
  Router.Item.AddSample(R);
  // A router that ran for a while before it rebooted: its sysUpTime (in
  // hundredths) passes what the restarted one will show at its first answer.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto UpTime = [&] {
    return Lab.A.Run([&] {
      return Q.Client().Get({"1.3.6.1.2.1.1.3.0"}) ? Kinlet::VarBindAsUInt64(Q.Client().Results().at(0), 0) : 0;
    });
  };
  while (UpTime() < 500) ASSERT_LT(std::chrono::steady_clock::now(), Deadline);
  ASSERT_TRUE(Router.Read(R)) << Q.FailureText();
  Router.Item.AddSample(R);
  Agent.Stop();
  Agent.ExtraLines.clear();
  ASSERT_TRUE(Lab.A.Run([&] { return Agent.Start(); }));
  TDeviceReading After;
  ASSERT_TRUE(Router.FirstAnswer(After)) << Q.FailureText();
  ASSERT_LT(After.OutOctets, R.OutOctets) << "the counters fell, as after a wrap";
  EXPECT_NE(After.Discontinuities, R.Discontinuities);
  Router.Item.AddSample(After);
  EXPECT_EQ(Router.Item.SessionIn, 0u);
  EXPECT_EQ(Router.Item.SessionOut, 0u);
}

// snmpd alone restarted on a router that kept running: its sysUpTime went
// back, but it serves the kernel's counters, which went on, so what the
// link carried while the agent was away is booked, to the byte.  The same
// outage with the counters started over is the test above.
TEST(SnmpRouterNetns, AnAgentRestartedUnderTrafficLosesNothingOfTheOutage) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  Kinlet::Testing::TSnmpdAgent Agent;
  Agent.Ipv6 = false;
  ASSERT_TRUE(Lab.A.Run([&] { return Agent.Start(); }));
  for (const int32_t Version : {2, 1}) {
    TRouter Router(Lab, Agent.Port, Testing::CommunityOf(Version, "pub2"));
    TSnmpQuery& Q = Router.Q;
    TDeviceReading R;
    ASSERT_TRUE(Router.FirstAnswer(R)) << Q.FailureText();
    const Testing::TProcNetDev Before = WanCounters(Lab);
    ASSERT_TRUE(Router.CatchUp([&](const TDeviceReading& P) {
      return P.InOctets == (Before.RxBytes & (R.Width == 64 ? ~0ull : 0xFFFFFFFFull)) &&
             P.OutOctets == (Before.TxBytes & (R.Width == 64 ? ~0ull : 0xFFFFFFFFull));
    })) << Version;
    const uint64_t InBefore = Router.Item.SessionIn, OutBefore = Router.Item.SessionOut;
    // Long enough up that the restarted agent's first sysUpTime is lower.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto UpTime = [&] {
      return Lab.A.Run([&] {
        return Q.Client().Get({"1.3.6.1.2.1.1.3.0"}) ? Kinlet::VarBindAsUInt64(Q.Client().Results().at(0), 0) : 0;
      });
    };
    while (UpTime() < 500) ASSERT_LT(std::chrono::steady_clock::now(), Deadline);
    // The last reading before the outage, at that sysUpTime.
    TDeviceReading Last;
    ASSERT_TRUE(Router.Read(Last)) << Q.FailureText();
    Router.Item.AddSample(Last);
    const uint16_t Port = 40126;
    const int Receivers[] = {Testing::OpenUdpReceiver(Lab.A, TVethLab::AddrA, Port),
                             Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, Port)};
    const int ToIsp = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port);
    const int ToRouter = Testing::OpenUdpSender(Lab.B, TVethLab::AddrA, Port);
    Agent.Stop();
    // The polls meanwhile go unanswered.
    TDeviceReading Silent;
    EXPECT_FALSE(Router.Read(Silent));
    Send(ToIsp, 32u * 1000 * 1000);
    Send(ToRouter, 32u * 1000 * 1000);
    EXPECT_FALSE(Router.Read(Silent));
    ASSERT_TRUE(Lab.A.Run([&] { return Agent.Start(); }));
    TDeviceReading Back;
    ASSERT_TRUE(Router.FirstAnswer(Back)) << Q.FailureText();
    Router.Item.AddSample(Back);
    const Testing::TProcNetDev After = WanCounters(Lab);
    ASSERT_GE(After.TxBytes - Before.TxBytes, 32u * 1000 * 1000);
    const uint64_t Mask = Back.Width == 64 ? ~0ull : 0xFFFFFFFFull;
    ASSERT_TRUE(Router.CatchUp([&](const TDeviceReading& P) {
      return P.InOctets == (After.RxBytes & Mask) && P.OutOctets == (After.TxBytes & Mask);
    })) << Version << ": snmpd never caught up";
    EXPECT_EQ(Back.Discontinuities, Last.Discontinuities) << Version << ": only the agent restarted";
    EXPECT_EQ(Router.Item.SessionIn - InBefore, After.RxBytes - Before.RxBytes) << Version;
    EXPECT_EQ(Router.Item.SessionOut - OutBefore, After.TxBytes - Before.TxBytes) << Version;
    std::printf("v%d: %llu bytes in, %llu out booked; the router's kernel counted %llu in, %llu out\n", Version,
                static_cast<unsigned long long>(Router.Item.SessionIn - InBefore),
                static_cast<unsigned long long>(Router.Item.SessionOut - OutBefore),
                static_cast<unsigned long long>(After.RxBytes - Before.RxBytes),
                static_cast<unsigned long long>(After.TxBytes - Before.TxBytes));
    for (int S : {ToIsp, ToRouter, Receivers[0], Receivers[1]}) ::close(S);
  }
}

// The WAN link deleted and made again (a reconnecting PPP link does this):
// snmpd keeps the dead interface listed, down, at its old index, beside the
// new one.  The adapter must go on with the new index and book neither
// phantom traffic nor lose the new link's.
TEST(SnmpRouterNetns, AWanLinkMadeAgainIsReadAtItsNewIndexWithoutPhantomTraffic) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  Kinlet::Testing::TSnmpdAgent Agent;
  Agent.Ipv6 = false;
  ASSERT_TRUE(Lab.A.Run([&] { return Agent.Start(); }));
  TRouter Router(Lab, Agent.Port, Testing::CommunityOf(2, "pub2"));
  TSnmpQuery& Q = Router.Q;
  Q.RewalkMs = 0;  // look for the up namesake at once
  // Reads until snmpd shows the kernel's count of the link.
  auto Settle = [&](const Testing::TProcNetDev& Want) {
    return Router.CatchUp(
        [&](const TDeviceReading& P) { return P.InOctets == Want.RxBytes && P.OutOctets == Want.TxBytes; });
  };
  auto Proc = [&] { return WanCounters(Lab); };
  const uint16_t Port = 40124;
  const int Receiver = Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, Port);
  TDeviceReading R;
  ASSERT_TRUE(Router.Read(R)) << Q.FailureText();
  Router.Item.AddSample(R);
  const Testing::TProcNetDev Start = Proc();
  {
    const int ToIsp = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port);
    Send(ToIsp, 50u * 1000 * 1000);
    ::close(ToIsp);
  }
  const Testing::TProcNetDev OldEnd = Proc();
  ASSERT_TRUE(Settle(OldEnd));
  const std::string OldIndex = Q.CachedIndex();

  Lab.A.Ip({"link", "del", TVethLab::LinkA});
  Lab.A.Ip({"link", "add", TVethLab::LinkA, "address", TVethLab::MacA, "type", "veth", "peer", "name", TVethLab::LinkB,
            "address", TVethLab::MacB, "netns", std::to_string(Lab.B.ThreadId())});
  for (TNetnsSide S : {TNetnsSide{&Lab.A, TVethLab::LinkA, TVethLab::AddrA, TVethLab::AddrB, TVethLab::MacB},
                       TNetnsSide{&Lab.B, TVethLab::LinkB, TVethLab::AddrB, TVethLab::AddrA, TVethLab::MacA}}) {
    S.Ns->Ip({"addr", "add", std::string(S.Addr) + "/24", "dev", S.Link});
    S.Ns->Ip({"link", "set", S.Link, "up"});
    S.Ns->Ip({"neigh", "replace", S.Peer, "lladdr", S.PeerMac, "dev", S.Link, "nud", "permanent"});
  }
  TVethLab::WaitUntilUp(Lab.A, TVethLab::LinkA);
  TVethLab::WaitUntilUp(Lab.B, TVethLab::LinkB);
  // The new link has carried nothing yet: its readings are the new baseline.
  const Testing::TProcNetDev Fresh = Proc();
  ASSERT_TRUE(Settle(Fresh));
  EXPECT_NE(Q.CachedIndex(), OldIndex) << "the new link, not its faded-out namesake";
  {
    const int ToIsp = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port);
    Send(ToIsp, 50u * 1000 * 1000);
    ::close(ToIsp);
  }
  const Testing::TProcNetDev NewEnd = Proc();
  ASSERT_TRUE(Settle(NewEnd));
  EXPECT_EQ(Router.Item.SessionOut, (OldEnd.TxBytes - Start.TxBytes) + (NewEnd.TxBytes - Fresh.TxBytes));
  EXPECT_EQ(Router.Item.SessionIn, (OldEnd.RxBytes - Start.RxBytes) + (NewEnd.RxBytes - Fresh.RxBytes));
  ::close(Receiver);
}

}  // namespace
}  // namespace Meterix
