#include "traffic/platform_if_list.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "platform/net/live_net_snapshot.h"
#include "traffic/ip_addr_text.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Platform::TNetAddr;
using Platform::TNetDefaultRoute;
using Platform::TNetLink;
using Platform::TNetSnapshot;
using Testing::TNetns;
using Testing::TProcNetDev;
using Testing::TVethLab;

constexpr uint32_t Running = IFF_UP | IFF_RUNNING;

TNetLink Link(uint32_t Index, const char* Name, uint8_t OperState, uint32_t Flags = Running,
              uint16_t Type = ARPHRD_ETHER, std::vector<uint8_t> HW = {2, 0, 0, 0, 0, 1}) {
  TNetLink L;
  L.Index = Index;
  L.Name = Name;
  L.OperState = OperState;
  L.Flags = Flags;
  L.Type = Type;
  L.HWAddr = std::move(HW);
  return L;
}

TNetAddr Addr(uint32_t Index, const char* Text, uint8_t Prefix) {
  TNetAddr A;
  A.Index = Index;
  A.PrefixLength = Prefix;
  TIPAddr Parsed;
  EXPECT_TRUE(StrToIPAddr(Text, Parsed)) << Text;
  A.Family = Parsed.Family == IPAddrFamilyIPv4 ? AF_INET : AF_INET6;
  A.Address = Parsed.Address;
  return A;
}

TNetDefaultRoute Route(uint32_t Index, const char* Gateway) {
  const TNetAddr A = Addr(Index, Gateway, 0);
  return {Index, A.Family, A.Address};
}

const TIfItem* Find(const TIfList& List, const std::string& Name) {
  for (int I = 0; I < List.Count(); ++I)
    if (List[I].Name == Name) return &List[I];
  return nullptr;
}

std::vector<std::string> Names(const TIfList& List) {
  std::vector<std::string> Out;
  for (int I = 0; I < List.Count(); ++I) Out.push_back(List[I].Name);
  return Out;
}

// The choosing and filling rules, fed a snapshot of our own making.
TEST(PlatformIfList, ChoosesTheLinksThatAreUpButNotLoopback) {
  TNetSnapshot S;
  S.Links = {
      Link(1, "lo", IF_OPER_UNKNOWN, Running, ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}),
      Link(2, "eth0", IF_OPER_UP),
      Link(3, "eth1", IF_OPER_DOWN, IFF_UP),
      Link(4, "ifb0", IF_OPER_UNKNOWN),                  // no carrier reporting, running: up
      Link(5, "ifb1", IF_OPER_UNKNOWN, IFF_UP),          // up but not running
      Link(6, "tun0", IF_OPER_UP, Running, ARPHRD_NONE, {}),  // no hardware address
      Link(7, "veth9", IF_OPER_LOWERLAYERDOWN),
      Link(8, "wlan0", IF_OPER_UP),
      Link(9, "ib0", IF_OPER_UP, Running, ARPHRD_INFINIBAND, std::vector<uint8_t>(20, 0xAB)),
      Link(10, "ppp0", IF_OPER_UNKNOWN, Running, ARPHRD_PPP, {}),
      Link(11, "wg0", IF_OPER_UNKNOWN, IFF_UP, ARPHRD_NONE, {}),  // up but not running
  };
  S.Links[1].Alias = "Office uplink";
  S.Links[1].RxBytes = 0x123456789ull;
  S.Links[1].TxBytes = 0xFFFFFFFFull;
  S.Links[1].RxPackets = 0x100000005ull;
  S.Links[1].TxPackets = 7;
  S.Addrs = {Addr(2, "192.168.1.20", 24), Addr(1, "127.0.0.1", 8), Addr(2, "2001:db8::20", 64),
             Addr(2, "10.1.2.3", 33), Addr(3, "10.9.9.9", 8), Addr(2, "172.16.0.1", 0)};
  S.Addrs.push_back(Addr(10, "100.64.7.9", 32));
  // A default route out through the link itself, without a gateway address.
  S.DefaultRoutes = {Route(2, "192.168.1.1"), Route(3, "10.9.9.1"), Route(2, "fe80::1"),
                     Route(2, "192.168.1.1"), Route(10, "0.0.0.0")};

  TPlatformIfList List;
  List.Fill(S, {{8, "Caf\xC3\xA9 \xFF"}});
  EXPECT_EQ(Names(List), (std::vector<std::string>{"eth0", "ifb0", "tun0", "wlan0", "ib0", "ppp0"}));

  const TIfItem* Eth = Find(List, "eth0");
  ASSERT_NE(Eth, nullptr);
  EXPECT_EQ(Eth->IfIndex, 2u);
  EXPECT_EQ(Eth->GetDisplayName(), "Office uplink");
  EXPECT_EQ(Eth->ToString(), "Office uplink");
  EXPECT_EQ(HWAddrToStr(Eth->HWAddr, ':'), "02:00:00:00:00:01");
  // The kernel's 64-bit counters, whole.
  EXPECT_EQ(Eth->InOctets, 0x123456789ull);
  EXPECT_EQ(Eth->OutOctets, 0xFFFFFFFFull);
  EXPECT_EQ(Eth->InPackets, 0x100000005ull);
  EXPECT_EQ(Eth->OutPackets, 7u);
  std::vector<std::string> V4, Masks;
  for (size_t I = 0; I < Eth->IPv4Addrs.size(); ++I) {
    V4.push_back(IPv4ToStr(Eth->IPv4Addrs[I]));
    Masks.push_back(IPv4ToStr(Eth->IPv4Masks.at(I)));
  }
  EXPECT_EQ(V4, (std::vector<std::string>{"192.168.1.20", "10.1.2.3", "172.16.0.1"}));
  EXPECT_EQ(Masks, (std::vector<std::string>{"255.255.255.0", "255.255.255.255", "0.0.0.0"}));
  ASSERT_EQ(Eth->IPv6Addrs.size(), 1u);
  EXPECT_EQ(IPv6ToStr(Eth->IPv6Addrs[0]), "2001:db8::20");
  std::vector<std::string> Gateways;
  for (const auto& G : Eth->Gateways) Gateways.push_back(IPAddrToStr(G));
  EXPECT_EQ(Gateways, (std::vector<std::string>{"192.168.1.1", "fe80::1"}));
  EXPECT_FALSE(Eth->Wireless);
  EXPECT_EQ(Eth->GetSSID(), "");

  const TIfItem* Ifb = Find(List, "ifb0");
  ASSERT_NE(Ifb, nullptr);
  EXPECT_EQ(Ifb->DisplayName, "ifb0") << "without an alias the kernel's name shows";
  EXPECT_TRUE(Ifb->IPv4Addrs.empty());
  EXPECT_TRUE(Ifb->Gateways.empty());

  const TIfItem* Wlan = Find(List, "wlan0");
  ASSERT_NE(Wlan, nullptr);
  EXPECT_TRUE(Wlan->Wireless);
  EXPECT_EQ(Wlan->GetSSID(), "Caf\xC3\xA9 \xEF\xBF\xBD") << "bytes that are no UTF-8 become U+FFFD";
  EXPECT_EQ(Wlan->ToString(), "wlan0 \xE2\x86\x92 Caf\xC3\xA9 \xEF\xBF\xBD");

  const TIfItem* Ib = Find(List, "ib0");
  ASSERT_NE(Ib, nullptr);
  EXPECT_EQ(HWAddrToStr(Ib->HWAddr), "ABABABABABAB") << "the first six bytes of a longer address";

  // Links without a hardware address carry real traffic (dial-up, mobile
  // broadband, VPN tunnels): listed, with the all-zero address.
  const TIfItem* Tun = Find(List, "tun0");
  ASSERT_NE(Tun, nullptr);
  EXPECT_TRUE(IsZeroHWAddr(Tun->HWAddr));
  const TIfItem* Ppp = Find(List, "ppp0");
  ASSERT_NE(Ppp, nullptr);
  EXPECT_TRUE(IsZeroHWAddr(Ppp->HWAddr));
  ASSERT_EQ(Ppp->IPv4Addrs.size(), 1u);
  EXPECT_EQ(IPv4ToStr(Ppp->IPv4Addrs[0]), "100.64.7.9");
  ASSERT_EQ(Ppp->Gateways.size(), 1u) << "the default route through it counts as its gateway";
  EXPECT_EQ(IPAddrToStr(Ppp->Gateways[0]), "0.0.0.0");

  // A second fill starts from an empty list.
  List.Fill(S, {});
  EXPECT_EQ(List.Count(), 6);
  EXPECT_EQ(Find(List, "eth0")->IPv4Addrs.size(), 3u);
  EXPECT_FALSE(Find(List, "wlan0")->Wireless);
}

TEST(PlatformIfList, FindOrAddIsExactAndOwning) {
  TPlatformIfList List;
  TIfItem* A = List.FindOrAdd("eth0");
  EXPECT_EQ(List.FindOrAdd("eth0"), A);
  EXPECT_NE(List.FindOrAdd("ETH0"), A) << "names compare case-sensitively";
  EXPECT_EQ(List.Count(), 2);
  EXPECT_NE(dynamic_cast<TPlatformIfItem*>(A), nullptr);
  List.Delete(0);
  EXPECT_EQ(Names(List), std::vector<std::string>{"ETH0"});
  List.Clear();
  EXPECT_EQ(List.Count(), 0);

  TPlatformIfItem Item("wlan1");
  EXPECT_EQ(Item.GetDisplayName(), "wlan1") << "no display name: the name shows";
  Item.Wireless = true;
  EXPECT_EQ(Item.ToString(), "wlan1") << "no arrow without a network name";
  Item.SSID = "Lab";
  EXPECT_EQ(Item.ToString(), "wlan1 \xE2\x86\x92 Lab");
  Item.Wireless = false;
  EXPECT_EQ(Item.GetSSID(), "") << "only a wireless adapter has a network name";
}

// --- real adapters in private network namespaces -------------------------

std::unique_ptr<TIfList> ListIn(TNetns& Ns) {
  return Ns.Run([] { return TIfList::CreatePlatform(); });
}

TEST(PlatformIfListNetns, ListsTheVethWithItsGatewayAndNotLoopback) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  Lab.A.Ip({"link", "set", "dev", TVethLab::LinkA, "alias", "Lab uplink"});

  const auto List = ListIn(Lab.A);
  EXPECT_EQ(Names(*List), std::vector<std::string>{TVethLab::LinkA}) << "lo is up but never listed";
  const TIfItem* V = Find(*List, TVethLab::LinkA);
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->IfIndex, Lab.A.Run([] { return TIfItem::NameToIndex(TVethLab::LinkA); }));
  EXPECT_NE(V->IfIndex, 0u);
  EXPECT_EQ(V->GetDisplayName(), "Lab uplink");
  EXPECT_TRUE(SameHWAddr(V->HWAddr, StrToHWAddr(TVethLab::MacA)));
  ASSERT_EQ(V->IPv4Addrs.size(), 1u);
  EXPECT_EQ(IPv4ToStr(V->IPv4Addrs[0]), TVethLab::AddrA);
  EXPECT_EQ(IPv4ToStr(V->IPv4Masks.at(0)), "255.255.255.0");
  EXPECT_TRUE(V->IPv6Addrs.empty()) << "IPv6 is off in the lab";
  ASSERT_EQ(V->Gateways.size(), 1u);
  EXPECT_EQ(IPAddrToStr(V->Gateways[0]), TVethLab::AddrB);
  EXPECT_FALSE(V->Wireless);

  // The other side sees only its own end, with its own gateway.
  const auto ListB = ListIn(Lab.B);
  ASSERT_EQ(Names(*ListB), std::vector<std::string>{TVethLab::LinkB});
  ASSERT_EQ(ListB->operator[](0).Gateways.size(), 1u);
  EXPECT_EQ(IPAddrToStr((*ListB)[0].Gateways[0]), TVethLab::AddrA);
  EXPECT_EQ((*ListB)[0].DisplayName, TVethLab::LinkB);
}

TEST(PlatformIfListNetns, ALinkWithoutCarrierReportingCountsAsUp) {
  METERIX_REQUIRE_NETNS();
  TNetns Ns;
  try {
    Ns.Ip({"link", "add", "mtxifb", "type", "ifb"});
  } catch (const std::exception& E) {
    GTEST_SKIP() << "this kernel cannot make an ifb link: " << E.what();
  }
  Ns.Ip({"link", "set", "mtxifb", "up"});
  ASSERT_NE(Ns.IpOutput({"-o", "link", "show", "dev", "mtxifb"}).find(" state UNKNOWN "),
            std::string::npos);
  EXPECT_EQ(Names(*ListIn(Ns)), std::vector<std::string>{"mtxifb"});
  Ns.Ip({"link", "set", "mtxifb", "down"});
  EXPECT_EQ(ListIn(Ns)->Count(), 0);
}

// Addresses and gateways of both families as the kernel reports them, on a
// link of its own (an ifb link: up, with a hardware address, no peer).
TEST(PlatformIfListNetns, DualStackAddressesAndGatewaysFromTheKernel) {
  METERIX_REQUIRE_NETNS();
  TNetns Ns;
  try {
    Ns.Ip({"link", "add", "mtxifb", "type", "ifb"});
  } catch (const std::exception& E) {
    GTEST_SKIP() << "this kernel cannot make an ifb link: " << E.what();
  }
  if (!Ns.Run([] { return ::access("/proc/sys/net/ipv6", F_OK) == 0; }))
    GTEST_SKIP() << "this kernel has no IPv6";
  Ns.Ip({"link", "set", "mtxifb", "up"});
  Ns.Ip({"addr", "add", "192.0.2.10/24", "dev", "mtxifb"});
  Ns.Ip({"addr", "add", "198.51.100.7/30", "dev", "mtxifb"});
  Ns.Ip({"-6", "addr", "add", "2001:db8::10/64", "dev", "mtxifb", "nodad"});
  Ns.Ip({"route", "add", "default", "nexthop", "via", "192.0.2.1", "dev", "mtxifb", "nexthop", "via", "192.0.2.2",
         "dev", "mtxifb"});
  Ns.Ip({"-6", "route", "add", "default", "via", "2001:db8::1", "dev", "mtxifb"});
  // Default routes of other tables are policy routing, not the gateway.
  Ns.Ip({"route", "add", "default", "via", "192.0.2.3", "dev", "mtxifb", "table", "100"});

  const auto List = ListIn(Ns);
  ASSERT_EQ(List->Count(), 1);
  const TIfItem& Item = (*List)[0];
  std::vector<std::string> V4, Masks, V6, Gateways;
  for (size_t I = 0; I < Item.IPv4Addrs.size(); ++I) {
    V4.push_back(IPv4ToStr(Item.IPv4Addrs[I]));
    Masks.push_back(IPv4ToStr(Item.IPv4Masks.at(I)));
  }
  for (const auto& A : Item.IPv6Addrs) V6.push_back(IPv6ToStr(A));
  for (const auto& G : Item.Gateways) Gateways.push_back(IPAddrToStr(G));
  EXPECT_EQ(V4, (std::vector<std::string>{"192.0.2.10", "198.51.100.7"}));
  EXPECT_EQ(Masks, (std::vector<std::string>{"255.255.255.0", "255.255.255.252"}));
  ASSERT_FALSE(V6.empty());
  EXPECT_EQ(V6[0], "2001:db8::10");
  // The rest are the link's own link-local addresses.
  for (size_t I = 1; I < V6.size(); ++I) EXPECT_EQ(V6[I].rfind("fe80:", 0), 0u) << V6[I];
  EXPECT_EQ(Gateways, (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "2001:db8::1"}));
}

// The list is filled from the thread's kept picture: lists made one after
// the other ask the kernel only for the counters, and a change still shows
// in the very next list.
TEST(PlatformIfListNetns, ListsInARowAskOnlyForCountersAndStillSeeChanges) {
  METERIX_REQUIRE_NETNS();
  TNetns Ns;
  try {
    Ns.Ip({"link", "add", "mtxifb", "type", "ifb"});
  } catch (const std::exception& E) {
    GTEST_SKIP() << "this kernel cannot make an ifb link: " << E.what();
  }
  // A link-local IPv6 address is announced by the kernel's own worker after
  // the link is up, late when the machine is busy, and would rightly make a
  // list read the addresses again: the link gets none.
  if (Ns.Run([] { return ::access("/proc/sys/net/ipv6", F_OK) == 0; }))
    Ns.Ip({"link", "set", "mtxifb", "addrgenmode", "none"});
  Ns.Ip({"link", "set", "mtxifb", "up"});
  const auto Reads = [&] {
    return Ns.Run([] {
      const Platform::TLiveNetSnapshot* Live = Platform::ThreadNetSnapshot();
      if (!Live) throw std::runtime_error("the list did not use the thread's kept picture");
      return Live->Reads();
    });
  };
  const auto GatewaysOf = [](const TIfList& List) {
    std::vector<std::string> Out;
    for (const auto& G : List[0].Gateways) Out.push_back(IPAddrToStr(G));
    return Out;
  };

  EXPECT_EQ(Names(*ListIn(Ns)), std::vector<std::string>{"mtxifb"});
  const auto First = Reads();
  for (int I = 0; I < 3; ++I) EXPECT_EQ(ListIn(Ns)->Count(), 1);
  EXPECT_EQ(Reads().Links, First.Links);
  EXPECT_EQ(Reads().Addrs, First.Addrs);
  EXPECT_EQ(Reads().Counters, First.Counters + 3);

  Ns.Ip({"addr", "add", "192.0.2.10/24", "dev", "mtxifb"});
  Ns.Ip({"route", "add", "default", "via", "192.0.2.1", "dev", "mtxifb"});
  auto List = ListIn(Ns);
  ASSERT_EQ(List->Count(), 1);
  ASSERT_EQ((*List)[0].IPv4Addrs.size(), 1u);
  EXPECT_EQ(IPv4ToStr((*List)[0].IPv4Addrs[0]), "192.0.2.10");
  EXPECT_EQ(GatewaysOf(*List), std::vector<std::string>{"192.0.2.1"});

  Ns.Ip({"link", "add", "mtxifb2", "type", "ifb"});
  Ns.Ip({"link", "set", "mtxifb2", "up"});
  EXPECT_EQ(Names(*ListIn(Ns)), (std::vector<std::string>{"mtxifb", "mtxifb2"}));

  Ns.Ip({"route", "del", "default"});
  List = ListIn(Ns);
  EXPECT_TRUE(GatewaysOf(*List).empty());
}

// A tun link as a VPN or PPP daemon leaves it: no hardware address, a
// point-to-point address and the default route through it, written either
// as a route through the link itself (what dial-up and most VPNs set) or
// through the peer's address.
TEST(PlatformIfListNetns, ATunLinkWithTheDefaultRouteIsListedWithItsGateway) {
  METERIX_REQUIRE_NETNS();
  const struct {
    std::vector<std::string> Route;
    std::string Gateway;
  } Cases[] = {
      {{"route", "add", "default", "dev", "mtxtun0"}, "0.0.0.0"},
      {{"route", "add", "default", "via", "10.66.0.1", "dev", "mtxtun0"}, "10.66.0.1"},
      {{"-6", "route", "add", "default", "dev", "mtxtun0"}, "::"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Gateway);
    TNetns Ns;
    if (C.Route[0] == "-6" && !Ns.Run([] { return ::access("/proc/sys/net/ipv6", F_OK) == 0; })) continue;
    Testing::TTunLink Tun(Ns, "mtxtun0");
    Ns.Ip({"addr", "add", "10.66.0.2", "peer", "10.66.0.1", "dev", "mtxtun0"});
    Ns.Ip(C.Route);

    const auto List = ListIn(Ns);
    ASSERT_EQ(Names(*List), std::vector<std::string>{"mtxtun0"});
    const TIfItem& Item = (*List)[0];
    EXPECT_EQ(Item.IfIndex, Ns.Run([] { return TIfItem::NameToIndex("mtxtun0"); }));
    EXPECT_TRUE(IsZeroHWAddr(Item.HWAddr));
    ASSERT_EQ(Item.IPv4Addrs.size(), 1u);
    EXPECT_EQ(IPv4ToStr(Item.IPv4Addrs[0]), "10.66.0.2") << "this end's address, not the peer's";
    ASSERT_EQ(Item.Gateways.size(), 1u);
    EXPECT_EQ(IPAddrToStr(Item.Gateways[0]), C.Gateway);
  }
}

// Without its daemon a tun link has no carrier: not up, not listed.
TEST(PlatformIfListNetns, ATunLinkWithoutItsDaemonIsNotListed) {
  METERIX_REQUIRE_NETNS();
  TNetns Ns;
  Ns.Ip({"tuntap", "add", "mode", "tun", "name", "mtxtun1"});
  Ns.Ip({"link", "set", "mtxtun1", "up"});
  Ns.Ip({"route", "add", "default", "dev", "mtxtun1"});
  EXPECT_EQ(ListIn(Ns)->Count(), 0);
}

struct TReading {
  uint32_t InOctets = 0, OutOctets = 0, InPackets = 0, OutPackets = 0;
  TProcNetDev Kernel;
};

// The list's counters and the kernel's /proc/net/dev line of one link, read
// together inside the link's namespace.
TReading ReadBoth(TNetns& Ns, const std::string& Name) {
  return Ns.Run([&] {
    TReading R;
    const auto List = TIfList::CreatePlatform();
    const TIfItem* Item = Find(*List, Name);
    if (!Item) throw std::runtime_error(Name + " is not listed");
    R.InOctets = Item->InOctets;
    R.OutOctets = Item->OutOctets;
    R.InPackets = Item->InPackets;
    R.OutPackets = Item->OutPackets;
    R.Kernel = Testing::ReadProcNetDev(Name);
    return R;
  });
}

struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

sockaddr_in Endpoint(const char* Addr, uint16_t Port) {
  sockaddr_in S{};
  S.sin_family = AF_INET;
  S.sin_port = htons(Port);
  ::inet_pton(AF_INET, Addr, &S.sin_addr);
  return S;
}

TEST(PlatformIfListNetns, CounterGrowthEqualsTheKernelsToTheByte) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  constexpr uint16_t Port = 40404;
  constexpr int Datagrams = 300;
  constexpr size_t Payload = 1000;
  // Ethernet 14 + IPv4 20 + UDP 8 bytes of headers on the wire.
  constexpr uint32_t WireBytes = Datagrams * (Payload + 42);

  // A socket belongs to the namespace it was made in, wherever it is used.
  TFd Receiver, Sender;
  Receiver.Fd = Lab.B.Run([&] {
    const int Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in Local = Endpoint(TVethLab::AddrB, Port);
    const int Big = 4 << 20;
    ::setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &Big, sizeof Big);
    if (Fd < 0 || ::bind(Fd, reinterpret_cast<const sockaddr*>(&Local), sizeof Local) != 0)
      throw std::runtime_error(std::string("receiver: ") + std::strerror(errno));
    return Fd;
  });
  Sender.Fd = Lab.A.Run([&] { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
  ASSERT_GE(Sender.Fd, 0);
  const sockaddr_in Target = Endpoint(TVethLab::AddrB, Port);
  ASSERT_EQ(::connect(Sender.Fd, reinterpret_cast<const sockaddr*>(&Target), sizeof Target), 0);

  const TReading A0 = ReadBoth(Lab.A, TVethLab::LinkA), B0 = ReadBoth(Lab.B, TVethLab::LinkB);
  const std::string Bytes(Payload, 'x');
  for (int I = 0; I < Datagrams; ++I) ASSERT_EQ(::send(Sender.Fd, Bytes.data(), Bytes.size(), 0), ssize_t(Payload));
  // Everything sent has crossed the link once the receiver holds it all.
  char Buffer[2048];
  for (int Got = 0; Got < Datagrams; ++Got) {
    pollfd P{Receiver.Fd, POLLIN, 0};
    ASSERT_EQ(::poll(&P, 1, 5000), 1) << "only " << Got << " datagrams arrived";
    ASSERT_EQ(::recv(Receiver.Fd, Buffer, sizeof Buffer, 0), ssize_t(Payload));
  }
  const TReading A1 = ReadBoth(Lab.A, TVethLab::LinkA), B1 = ReadBoth(Lab.B, TVethLab::LinkB);

  // Differences of the kernel's 64-bit readings, as the adapter item takes them.
  const auto Delta = [](uint64_t New, uint64_t Old) { return New - Old; };
  EXPECT_EQ(A1.OutOctets - A0.OutOctets, WireBytes);
  EXPECT_EQ(A1.OutOctets - A0.OutOctets, Delta(A1.Kernel.TxBytes, A0.Kernel.TxBytes));
  EXPECT_EQ(A1.InOctets - A0.InOctets, Delta(A1.Kernel.RxBytes, A0.Kernel.RxBytes));
  EXPECT_EQ(A1.OutPackets - A0.OutPackets, uint64_t(Datagrams));
  EXPECT_EQ(A1.OutPackets - A0.OutPackets, Delta(A1.Kernel.TxPackets, A0.Kernel.TxPackets));
  EXPECT_EQ(B1.InOctets - B0.InOctets, WireBytes);
  EXPECT_EQ(B1.InOctets - B0.InOctets, Delta(B1.Kernel.RxBytes, B0.Kernel.RxBytes));
  EXPECT_EQ(B1.OutOctets - B0.OutOctets, Delta(B1.Kernel.TxBytes, B0.Kernel.TxBytes));
  EXPECT_EQ(B1.InPackets - B0.InPackets, Delta(B1.Kernel.RxPackets, B0.Kernel.RxPackets));
  // The readings are the kernel's own.
  EXPECT_EQ(A1.OutOctets, A1.Kernel.TxBytes);
  EXPECT_EQ(B1.InOctets, B1.Kernel.RxBytes);
}

// The adapter list keeps one list and refreshes it every second.  While
// the kernel announces nothing, a refresh writes only the counters into the
// items it has; those must be the kernel's, and every kind of change must
// still show in the same list.
TEST(PlatformIfListNetns, AListKeptFromSecondToSecondFollowsCountersAndChanges) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  constexpr uint16_t Port = 40405;
  const std::unique_ptr<TIfList> Kept = ListIn(Lab.A);
  ASSERT_EQ(Names(*Kept), std::vector<std::string>{TVethLab::LinkA});
  TFd Receiver, Sender;
  Receiver.Fd = Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, Port);
  Sender.Fd = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port);
  // Datagrams that all crossed the link once the receiver holds them.
  const auto Send = [&](int Count, size_t Size) {
    const std::string Bytes(Size, 'x');
    char Buffer[2048];
    for (int I = 0; I < Count; ++I) {
      ASSERT_EQ(::send(Sender.Fd, Bytes.data(), Bytes.size(), 0), ssize_t(Size));
      pollfd P{Receiver.Fd, POLLIN, 0};
      ASSERT_EQ(::poll(&P, 1, 10000), 1);
      ASSERT_EQ(::recv(Receiver.Fd, Buffer, sizeof Buffer, 0), ssize_t(Size));
    }
  };
  // The kept list refreshed and the kernel's line, read together.
  struct TSeen {
    uint64_t In = 0, Out = 0, InPackets = 0, OutPackets = 0;
    TProcNetDev Kernel;
    Platform::TLiveNetSnapshot::TReads Reads;
    std::string Display;
    std::vector<std::string> V4;
    int Count = 0;
  };
  const auto Refresh = [&] {
    return Lab.A.Run([&] {
      TSeen S;
      Kept->Refresh();
      S.Count = Kept->Count();
      S.Reads = Platform::ThreadNetSnapshot()->Reads();
      if (const TIfItem* Item = Find(*Kept, TVethLab::LinkA)) {
        S.In = Item->InOctets;
        S.Out = Item->OutOctets;
        S.InPackets = Item->InPackets;
        S.OutPackets = Item->OutPackets;
        S.Display = Item->GetDisplayName();
        for (uint32_t A : Item->IPv4Addrs) S.V4.push_back(IPv4ToStr(A));
        S.Kernel = Testing::ReadProcNetDev(TVethLab::LinkA);
      }
      return S;
    });
  };
  const auto ExpectKernels = [](const TSeen& S, const char* Step) {
    EXPECT_EQ(S.In, S.Kernel.RxBytes) << Step;
    EXPECT_EQ(S.Out, S.Kernel.TxBytes) << Step;
    EXPECT_EQ(S.InPackets, S.Kernel.RxPackets) << Step;
    EXPECT_EQ(S.OutPackets, S.Kernel.TxPackets) << Step;
  };

  const TSeen First = Refresh();
  Send(50, 700);
  const TSeen Counted = Refresh();
  ExpectKernels(Counted, "after traffic");
  EXPECT_GE(Counted.Out - First.Out, 50u * 742) << "the datagrams and their headers";
  EXPECT_EQ(Counted.Reads.Links, First.Reads.Links) << "only the counters were asked for";
  EXPECT_EQ(Counted.Reads.Counters, First.Reads.Counters + 1);

  // A new address and a new name for the link: both in the kept list.
  Lab.A.Ip({"addr", "add", "192.0.2.44/24", "dev", TVethLab::LinkA});
  Lab.A.Ip({"link", "set", "dev", TVethLab::LinkA, "alias", "Kept uplink"});
  Send(5, 300);
  const TSeen Changed = Refresh();
  EXPECT_EQ(Changed.V4, (std::vector<std::string>{TVethLab::AddrA, "192.0.2.44"}));
  EXPECT_EQ(Changed.Display, "Kept uplink");
  ExpectKernels(Changed, "after the changes");

  // Down: gone from the list; up again: back, with the kernel's counters.
  Lab.A.Ip({"link", "set", TVethLab::LinkA, "down"});
  EXPECT_EQ(Refresh().Count, 0);
  Lab.A.Ip({"link", "set", TVethLab::LinkA, "up"});
  TVethLab::WaitUntilUp(Lab.A, TVethLab::LinkA);
  TVethLab::WaitUntilUp(Lab.B, TVethLab::LinkB);
  Send(5, 300);
  const TSeen Back = Refresh();
  EXPECT_EQ(Back.Count, 1);
  ExpectKernels(Back, "after the link came back");
  Send(5, 300);
  ExpectKernels(Refresh(), "a second later");
}

TEST(PlatformIfListNetns, ALinkTakenDownDisappears) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  ASSERT_EQ(ListIn(Lab.A)->Count(), 1);
  Lab.A.Ip({"link", "set", TVethLab::LinkA, "down"});
  EXPECT_EQ(ListIn(Lab.A)->Count(), 0);
  // The peer has lost its carrier: down too, as far as the list goes.
  TVethLab::WaitUntilNotUp(Lab.B, TVethLab::LinkB);
  EXPECT_EQ(ListIn(Lab.B)->Count(), 0);

  Lab.A.Ip({"link", "set", TVethLab::LinkA, "up"});
  TVethLab::WaitUntilUp(Lab.A, TVethLab::LinkA);
  TVethLab::WaitUntilUp(Lab.B, TVethLab::LinkB);
  EXPECT_EQ(Names(*ListIn(Lab.A)), std::vector<std::string>{TVethLab::LinkA});
  EXPECT_EQ(Names(*ListIn(Lab.B)), std::vector<std::string>{TVethLab::LinkB});
}

}  // namespace
}  // namespace Meterix
