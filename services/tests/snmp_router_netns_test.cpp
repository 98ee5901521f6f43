// The router adapter against a real snmpd serving a real link: snmpd runs
// in the "router" namespace of the lab, whose WAN link (a veth to the
// "ISP" namespace) carries 400 MB each way; what the adapter books must be
// exactly what the router's kernel counted on that link.  snmpd keeps its
// counters for a few seconds, so totals are compared once its answer has
// caught up with the kernel's, never per second.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "services/snmp_query.h"
#include "tests/support/snmp_agent.h"
#include "traffic/adapter_item.h"
#include "traffic/tests/netns_lab.h"

namespace Meterix {
namespace {

using Testing::TVethLab;

constexpr uint64_t Volume = 400u * 1000 * 1000;

void Send(int Socket, uint64_t Bytes) {
  const std::vector<char> Datagram(1472, 'x');
  for (uint64_t Sent = 0; Sent < Bytes; Sent += Datagram.size())
    ASSERT_EQ(::send(Socket, Datagram.data(), Datagram.size(), 0), ssize_t(Datagram.size()));
}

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
    TSnmpQuery Q;
    TCommInfo I;
    I.Target = "127.0.0.1";
    I.Version = C.Version;
    I.Community = C.Community;
    I.UserName = C.User;
    I.AuthPass = "authpass123";
    I.PrivPass = "privpass123";
    I.AuthPriv = 2;
    I.AuthType = 1;
    I.PrivType = 2;
    Q.SetCommInfo(I);
    Q.Client().Port = Agent.Port;
    auto Read = [&](TDeviceReading& R) { return Lab.A.Run([&] { return Q.GetCounters(TVethLab::LinkA, R); }); };
    TAdapterItem Item("{}", "Router", akSNMPRouter);
    TDeviceReading R;
    ASSERT_TRUE(Read(R)) << C.What << ": " << Q.FailureText();
    ASSERT_EQ(R.Width, C.Width) << C.What;
    const Testing::TProcNetDev Before = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
    Item.AddSample(R);

    std::thread Out([&] { Send(ToIsp, Volume); });
    std::thread In([&] { Send(ToRouter, Volume); });
    // Readings go on meanwhile, as the device's would.
    bool Sending = true;
    std::thread Poller([&] {
      while (Sending) {
        TDeviceReading P;
        if (Read(P)) Item.AddSample(P);
      }
    });
    Out.join();
    In.join();
    Sending = false;
    Poller.join();

    const Testing::TProcNetDev After = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
    ASSERT_GE(After.RxBytes - Before.RxBytes, Volume) << C.What;
    ASSERT_GE(After.TxBytes - Before.TxBytes, Volume) << C.What;
    // Until snmpd's answer shows the kernel's final count.
    const uint64_t Mask = C.Width == 64 ? ~0ull : 0xFFFFFFFFull;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      TDeviceReading P;
      if (Read(P)) {
        Item.AddSample(P);
        if (P.InOctets == (After.RxBytes & Mask) && P.OutOctets == (After.TxBytes & Mask)) break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), Deadline) << C.What << ": snmpd never caught up";
    }
    EXPECT_EQ(Item.SessionIn, After.RxBytes - Before.RxBytes) << C.What;
    EXPECT_EQ(Item.SessionOut, After.TxBytes - Before.TxBytes) << C.What;
  }
  for (int S : {Receiver, ReceiverB, ToIsp, ToRouter}) ::close(S);
}

}  // namespace
}  // namespace Meterix
