/*
 * Builds netlink messages byte by byte, hands them to the message reader, the attribute reader and
 * the decoders, and checks the fields that come back. A payload starts with the fixed header of
 * its kind, then attributes are appended in order; decoder tests pass that payload directly, while
 * tests of the message walk first put a netlink header in front. The spans point into the
 * builder's vector, so a builder must stay alive and unchanged while its span is read. The last
 * two tests ask the running kernel instead, so their answers depend on the machine.
 */
#include <arpa/inet.h>
#include <linux/genetlink.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <linux/rtnetlink.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/net/net_snapshot.h"
#include "platform/net/netlink_reader.h"
#include "platform/net/netlink_socket.h"
#include "platform/net/wireless_links.h"

namespace Meterix::Platform {
namespace {

// Little builder of netlink bytes, padding like the kernel does.
struct TBytes {
  std::vector<uint8_t> B;
  // Copies the object's bytes as they lie in memory, so T must be a plain struct or number. The
  // padding afterwards lets an attribute follow directly.
  template <class T>
  TBytes& Put(const T& V) {
    const auto* P = reinterpret_cast<const uint8_t*>(&V);
    B.insert(B.end(), P, P + sizeof V);
    Pad();
    return *this;
  }
  TBytes& Raw(const void* Data, size_t Size) {
    const auto* P = static_cast<const uint8_t*>(Data);
    B.insert(B.end(), P, P + Size);
    return *this;
  }
  TBytes& Pad() {
    // Rounds up to a multiple of four counted from the start of this buffer: 5 becomes 8, and 8
    // stays 8. Nested blocks are built in their own buffer, which keeps their alignment right once
    // copied in.
    B.resize((B.size() + 3) & ~size_t(3), 0);
    return *this;
  }
  TBytes& Attr(uint16_t Type, const void* Data, size_t Size) {
    // The length counts the 4-byte header and the data but not the padding: a 5-byte value gives
    // length 9 and takes up 12 bytes.
    nlattr A{uint16_t(sizeof(nlattr) + Size), Type};
    Raw(&A, sizeof A).Raw(Data, Size).Pad();
    return *this;
  }
  // The type of V sets the width on the wire, so callers spell it out for plain literals:
  // AttrOf<uint16_t> writes two bytes where a bare literal would write an int.
  template <class T>
  TBytes& AttrOf(uint16_t Type, const T& V) {
    return Attr(Type, &V, sizeof V);
  }
  // Sends the closing NUL as part of the data, so "eth3" is five bytes.
  TBytes& AttrText(uint16_t Type, const char* Text) { return Attr(Type, Text, std::strlen(Text) + 1); }
  TBytes& Nested(uint16_t Type, const TBytes& Inner) { return Attr(Type, Inner.B.data(), Inner.B.size()); }
  TByteSpan Span() const { return TByteSpan(B.data(), B.size()); }
};

// The header's length leaves out the padding at the end. With PadEnd false the buffer stops
// exactly at that length, as the last message of an answer may; any message that another one
// follows needs the padding.
std::vector<uint8_t> Message(uint16_t Type, const TBytes& Payload, bool PadEnd = true) {
  nlmsghdr H{};
  H.nlmsg_len = uint32_t(sizeof H + Payload.B.size());
  H.nlmsg_type = Type;
  TBytes M;
  M.Put(H).Raw(Payload.B.data(), Payload.B.size());
  if (PadEnd) M.Pad();
  return M.B;
}

// The bytes are in network order, ready to be written as an attribute value of exactly four bytes.
std::array<uint8_t, 4> V4(const char* Text) {
  std::array<uint8_t, 4> A;
  inet_pton(AF_INET, Text, A.data());
  return A;
}

std::array<uint8_t, 16> V6(const char* Text) {
  std::array<uint8_t, 16> A;
  inet_pton(AF_INET6, Text, A.data());
  return A;
}

// The decoders return 16 bytes for both families: an IPv4 address fills the first four and the
// rest are zero. This gives the expected value in that form.
std::array<uint8_t, 16> Padded(std::array<uint8_t, 4> A) {
  std::array<uint8_t, 16> R{};
  std::memcpy(R.data(), A.data(), 4);
  return R;
}

TEST(NetlinkReader, WalksMessagesAndStopsAtABadLength) {
  TBytes One, Two;
  One.AttrOf<uint32_t>(1, 7);
  // Written by hand because Attr would pad it: length 5 is the 4-byte header plus one byte of
  // data.
  const nlattr Byte{5, 2};
  const uint8_t Nine = 9;
  Two.Raw(&Byte, sizeof Byte).Raw(&Nine, 1);  // 5 bytes of payload: the message ends unpadded
  std::vector<uint8_t> Buffer = Message(RTM_NEWLINK, One);
  // This message is 16 + 5 = 21 bytes long. The reader must accept it although rounding up to 24
  // would pass the end of the buffer.
  const auto Last = Message(RTM_NEWADDR, Two, false);
  Buffer.insert(Buffer.end(), Last.begin(), Last.end());

  TNetlinkMessageReader R(TByteSpan(Buffer.data(), Buffer.size()));
  TNetlinkMessage M;
  ASSERT_TRUE(R.Next(M));
  EXPECT_EQ(M.Type, RTM_NEWLINK);
  EXPECT_EQ(M.Payload.size(), 8u);
  ASSERT_TRUE(R.Next(M));
  EXPECT_EQ(M.Type, RTM_NEWADDR);
  EXPECT_EQ(M.Payload.size(), 5u);
  EXPECT_FALSE(R.Next(M));
  // Next returns false both at a proper end and at damage; Malformed tells the two apart.
  EXPECT_FALSE(R.Malformed());

  // Each row breaks one length rule. The huge value would be -16 as a signed 32-bit number, so a
  // signed comparison would take it for small.
  const struct {
    const char* What;
    uint32_t Length;
    size_t BufferSize;
  } Bad[] = {
      {"length below the header", 8, 32},
      {"length beyond the buffer", 64, 32},
      {"huge length", 0xFFFFFFF0u, 32},
      {"buffer shorter than a header", 16, 10},
  };
  for (const auto& C : Bad) {
    std::vector<uint8_t> Bytes(C.BufferSize, 0);
    nlmsghdr H{};
    H.nlmsg_len = C.Length;
    // The smaller size keeps the copy inside the 10-byte buffer of the last row, which then holds
    // just part of a header.
    std::memcpy(Bytes.data(), &H, std::min(sizeof H, Bytes.size()));
    TNetlinkMessageReader Reader(TByteSpan(Bytes.data(), Bytes.size()));
    EXPECT_FALSE(Reader.Next(M)) << C.What;
    EXPECT_TRUE(Reader.Malformed()) << C.What;
  }
}

TEST(NetlinkReader, WalksAttributesAndStopsAtABadLength) {
  TBytes Good;
  // Three shapes in a row: a plain number, an attribute that is a header with no data, and one
  // whose type carries a flag in its top bit.
  Good.AttrOf<uint32_t>(IFLA_MTU, 1500).Attr(IFLA_IFNAME, "", 0).AttrText(uint16_t(IFLA_IFALIAS | NLA_F_NESTED), "x");
  TNetlinkAttrReader R(Good.Span());
  TNetlinkAttr A;
  uint32_t V = 0;
  ASSERT_TRUE(R.Next(A));
  EXPECT_TRUE(AttrU32(A, V));
  EXPECT_EQ(V, 1500u);
  uint16_t Short;
  ASSERT_TRUE(R.Next(A));
  EXPECT_EQ(A.Data.size(), 0u);
  EXPECT_FALSE(AttrU16(A, Short)) << "an empty attribute holds no number";
  EXPECT_EQ(AttrString(A), "");
  ASSERT_TRUE(R.Next(A));
  EXPECT_EQ(A.Type, IFLA_IFALIAS) << "flag bits are not part of the type";
  EXPECT_FALSE(R.Next(A));
  EXPECT_FALSE(R.Malformed());

  // Length 0 would keep a careless walk on the same spot forever, 3 is less than the attribute
  // header, and 200 runs past the 12 bytes there are. The sound attribute behind must not be
  // reached, since its start can't be known.
  for (uint16_t Length : {uint16_t(0), uint16_t(3), uint16_t(200)}) {
    TBytes Bad;
    nlattr H{Length, 1};
    Bad.Raw(&H, sizeof H).AttrOf<uint32_t>(2, 0);
    TNetlinkAttrReader Reader(Bad.Span());
    EXPECT_FALSE(Reader.Next(A)) << Length;
    EXPECT_TRUE(Reader.Malformed()) << Length;
  }
  // A string attribute without its NUL stops at the attribute's end.
  TBytes NoNul;
  // The name fills its four bytes, so no padding zero follows it. A read up to the next NUL would
  // run on into the header of the next attribute.
  NoNul.Attr(IFLA_IFNAME, "eth0", 4).AttrOf<uint32_t>(9, 0x41414141);
  TNetlinkAttrReader Reader(NoNul.Span());
  ASSERT_TRUE(Reader.Next(A));
  EXPECT_EQ(AttrString(A), "eth0");
}

TEST(NetlinkDecode, Links) {
  ifinfomsg Header{};
  Header.ifi_index = 3;
  Header.ifi_type = ARPHRD_ETHER;
  Header.ifi_flags = IFF_UP | IFF_RUNNING;
  rtnl_link_stats64 Stats64{};
  // Needs more than 32 bits: a counter cut to its low half would read 1.
  Stats64.rx_packets = 0x100000001ull;
  Stats64.tx_packets = 2;
  Stats64.rx_bytes = 0x123456789ull;
  Stats64.tx_bytes = 4;
  rtnl_link_stats Stats32{};
  // A decoy: this block comes after the 64-bit one in the message, so a decoder that let the last
  // block win would report 99.
  Stats32.rx_bytes = 99;
  const uint8_t Mac[6] = {2, 0, 0, 0, 0, 9};
  TBytes P;
  P.Put(Header).AttrText(IFLA_IFNAME, "eth3").AttrText(IFLA_IFALIAS, "Desk").Attr(IFLA_ADDRESS, Mac, 6)
      .AttrOf<uint8_t>(IFLA_OPERSTATE, IF_OPER_UP).AttrOf(IFLA_STATS64, Stats64).AttrOf(IFLA_STATS, Stats32);
  auto L = DecodeLinkMessage(P.Span());
  ASSERT_TRUE(L);
  EXPECT_EQ(L->Index, 3u);
  EXPECT_EQ(L->Name, "eth3");
  EXPECT_EQ(L->Alias, "Desk");
  EXPECT_EQ(L->HWAddr, std::vector<uint8_t>(Mac, Mac + 6));
  EXPECT_EQ(L->OperState, IF_OPER_UP);
  EXPECT_EQ(L->RxBytes, 0x123456789ull) << "the 32-bit block does not override the 64-bit one";
  EXPECT_EQ(L->RxPackets, 0x100000001ull);
  EXPECT_EQ(L->TxPackets, 2u);
  EXPECT_EQ(L->TxBytes, 4u);
  EXPECT_TRUE(IsLinkUp(*L));

  // Only the 32-bit block, and no operational state.
  Stats32 = {};
  Stats32.rx_packets = 5, Stats32.tx_packets = 6, Stats32.rx_bytes = 7, Stats32.tx_bytes = 8;
  TBytes Old;
  Old.Put(Header).AttrText(IFLA_IFNAME, "eth3").AttrOf(IFLA_STATS, Stats32);
  L = DecodeLinkMessage(Old.Span());
  ASSERT_TRUE(L);
  EXPECT_EQ(L->OperState, IF_OPER_UNKNOWN);
  // Gives each counter its own decimal digit, 5 + 60 + 700 + 8000 = 8765, so two swapped counters
  // change the sum.
  EXPECT_EQ(L->RxPackets + L->TxPackets * 10 + L->RxBytes * 100 + L->TxBytes * 1000, 8765u);
  EXPECT_TRUE(L->HWAddr.empty());

  // A cut-short statistics block gives what it holds and zeros after.
  TBytes Short;
  // Twelve bytes hold the whole first counter and half of the second. On a little-endian machine
  // that half is the low one, so the 2 survives.
  Short.Put(Header).AttrText(IFLA_IFNAME, "eth3").Attr(IFLA_STATS64, &Stats64, 12);
  L = DecodeLinkMessage(Short.Span());
  ASSERT_TRUE(L);
  EXPECT_EQ(L->RxPackets, 0x100000001ull);
  EXPECT_EQ(L->TxPackets, 2u) << "the low half of the second counter";
  EXPECT_EQ(L->RxBytes, 0u);

  // A name is required: a link message without one is refused even though its header is sound.
  TBytes NoName;
  NoName.Put(Header).AttrOf<uint32_t>(IFLA_MTU, 1500);
  EXPECT_FALSE(DecodeLinkMessage(NoName.Span()));
  TBytes Broken = P;
  // The cut falls in the data of the last attribute, whose length now passes the end. The whole
  // message is refused, although the attributes before it are intact.
  Broken.B.resize(Broken.B.size() - 2);
  EXPECT_FALSE(DecodeLinkMessage(Broken.Span()));
  EXPECT_FALSE(DecodeLinkMessage(TByteSpan(P.B.data(), 10)));
}

TEST(NetlinkDecode, LinkUpRule) {
  // A known operational state decides by itself, whatever the flags say. The flags count when the
  // state is unknown, and then both IFF_UP and IFF_RUNNING are needed.
  const struct {
    uint8_t OperState;
    uint32_t Flags;
    bool Up;
  } Cases[] = {
      {IF_OPER_UP, IFF_UP | IFF_RUNNING, true},
      {IF_OPER_UP, 0, true},
      {IF_OPER_UNKNOWN, IFF_UP | IFF_RUNNING, true},
      {IF_OPER_UNKNOWN, IFF_UP, false},
      {IF_OPER_UNKNOWN, IFF_RUNNING, false},
      {IF_OPER_DOWN, IFF_UP | IFF_RUNNING, false},
      {IF_OPER_LOWERLAYERDOWN, IFF_UP, false},
      {IF_OPER_DORMANT, IFF_UP, false},
  };
  for (const auto& C : Cases) {
    TNetLink L;
    L.OperState = C.OperState;
    L.Flags = C.Flags;
    EXPECT_EQ(IsLinkUp(L), C.Up) << int(C.OperState) << " " << C.Flags;
  }
}

TEST(NetlinkDecode, Addresses) {
  ifaddrmsg H{};
  H.ifa_family = AF_INET;
  H.ifa_prefixlen = 32;
  H.ifa_index = 4;
  // Point-to-point: IFA_ADDRESS is the peer, IFA_LOCAL our end.
  TBytes Ptp;
  Ptp.Put(H).AttrOf(IFA_ADDRESS, V4("10.0.0.2")).AttrOf(IFA_LOCAL, V4("10.0.0.1"));
  auto A = DecodeAddrMessage(Ptp.Span());
  ASSERT_TRUE(A);
  EXPECT_EQ(A->Index, 4u);
  EXPECT_EQ(A->Family, AF_INET);
  EXPECT_EQ(A->PrefixLength, 32);
  EXPECT_EQ(A->Address, Padded(V4("10.0.0.1")));

  H.ifa_family = AF_INET6;
  H.ifa_prefixlen = 64;
  TBytes Six;
  // With no IFA_LOCAL present, IFA_ADDRESS is the link's own address.
  Six.Put(H).AttrOf(IFA_ADDRESS, V6("2001:db8::7"));
  A = DecodeAddrMessage(Six.Span());
  ASSERT_TRUE(A);
  EXPECT_EQ(A->Address, V6("2001:db8::7"));

  TBytes ShortAddress;
  ShortAddress.Put(H).AttrOf(IFA_ADDRESS, V4("10.0.0.2"));  // four bytes for IPv6
  EXPECT_FALSE(DecodeAddrMessage(ShortAddress.Span()));
  H.ifa_family = AF_PACKET;
  TBytes OtherFamily;
  // The address has a full 16 bytes, so the family alone is the reason for the refusal.
  OtherFamily.Put(H).AttrOf(IFA_ADDRESS, V6("::1"));
  EXPECT_FALSE(DecodeAddrMessage(OtherFamily.Span()));
}

// The zeroed rtm_dst_len is what makes this a default route: a prefix of no bits matches every
// destination. Tests change one field to get a route that must be ignored.
rtmsg DefaultRoute(uint8_t Family) {
  rtmsg R{};
  R.rtm_family = Family;
  R.rtm_table = RT_TABLE_MAIN;
  R.rtm_type = RTN_UNICAST;
  return R;
}

TEST(NetlinkDecode, DefaultRoutes) {
  TBytes Plain;
  Plain.Put(DefaultRoute(AF_INET)).AttrOf<uint32_t>(RTA_TABLE, RT_TABLE_MAIN)
      .AttrOf(RTA_GATEWAY, V4("192.0.2.1")).AttrOf<uint32_t>(RTA_OIF, 5);
  auto R = DecodeRouteMessage(Plain.Span());
  ASSERT_EQ(R.size(), 1u);
  EXPECT_EQ(R[0].Index, 5u);
  EXPECT_EQ(R[0].Family, AF_INET);
  EXPECT_EQ(R[0].Gateway, Padded(V4("192.0.2.1")));

  // Two next hops, one of them through an IPv6 neighbour.
  TBytes Hop1Attrs, Hop2Attrs;
  Hop1Attrs.AttrOf(RTA_GATEWAY, V4("198.51.100.1"));
  // The value of RTA_VIA: two bytes of family, then the address, 18 bytes together. It lets an
  // IPv4 route name an IPv6 gateway.
  struct {
    uint16_t Family;
    std::array<uint8_t, 16> Addr;
  } __attribute__((packed)) Via{AF_INET6, V6("fe80::9")};
  Hop2Attrs.AttrOf(RTA_VIA, Via);
  TBytes Hops;
  for (auto [Index, Attrs] : {std::pair{6, &Hop1Attrs}, std::pair{7, &Hop2Attrs}}) {
    rtnexthop N{};
    // The length covers the hop's header and its attributes, and leads to the next hop: 8 + 8 = 16
    // for the first, 8 + 24 = 32 for the second, whose 22-byte attribute is padded.
    N.rtnh_len = uint16_t(sizeof N + Attrs->B.size());
    N.rtnh_ifindex = Index;
    Hops.Put(N).Raw(Attrs->B.data(), Attrs->B.size());
  }
  TBytes Multi;
  Multi.Put(DefaultRoute(AF_INET)).Nested(RTA_MULTIPATH, Hops);
  R = DecodeRouteMessage(Multi.Span());
  ASSERT_EQ(R.size(), 2u);
  EXPECT_EQ(R[0].Index, 6u);
  EXPECT_EQ(R[0].Gateway, Padded(V4("198.51.100.1")));
  EXPECT_EQ(R[1].Index, 7u);
  // The family comes from the hop's own RTA_VIA, not from the route header, which says AF_INET.
  EXPECT_EQ(R[1].Family, AF_INET6);
  EXPECT_EQ(R[1].Gateway, V6("fe80::9"));

  // A next hop whose length runs past the attribute is dropped quietly.
  TBytes BadHops = Hops;
  rtnexthop Lying{};
  // Just 8 bytes are left for this hop. The two good hops before it must still be returned.
  Lying.rtnh_len = 400;
  BadHops.Put(Lying);
  TBytes BadMulti;
  BadMulti.Put(DefaultRoute(AF_INET)).Nested(RTA_MULTIPATH, BadHops);
  EXPECT_EQ(DecodeRouteMessage(BadMulti.Span()).size(), 2u);

  // Not a default route of the main table: nothing.
  rtmsg Subnet = DefaultRoute(AF_INET);
  // The one field that differs from the header of the accepted route above.
  Subnet.rtm_dst_len = 24;
  rtmsg Blackhole = DefaultRoute(AF_INET6);
  Blackhole.rtm_type = RTN_BLACKHOLE;
  for (const rtmsg& Header : {Subnet, Blackhole}) {
    TBytes B;
    B.Put(Header).AttrOf(RTA_GATEWAY, V4("192.0.2.1")).AttrOf<uint32_t>(RTA_OIF, 5);
    EXPECT_TRUE(DecodeRouteMessage(B.Span()).empty());
  }
  TBytes OtherTable;
  // The header still names the main table. The attribute overrules it, because the header's
  // one-byte field can't hold 1000.
  OtherTable.Put(DefaultRoute(AF_INET)).AttrOf<uint32_t>(RTA_TABLE, 1000)
      .AttrOf(RTA_GATEWAY, V4("192.0.2.1")).AttrOf<uint32_t>(RTA_OIF, 5);
  EXPECT_TRUE(DecodeRouteMessage(OtherTable.Span()).empty());

  // Out through a link without a gateway address (dial-up, VPN tunnels):
  // the link is the way out; its gateway is the unspecified address.
  TBytes DeviceOnly;
  DeviceOnly.Put(DefaultRoute(AF_INET6)).AttrOf<uint32_t>(RTA_OIF, 5);
  R = DecodeRouteMessage(DeviceOnly.Span());
  ASSERT_EQ(R.size(), 1u);
  EXPECT_EQ(R[0].Index, 5u);
  EXPECT_EQ(R[0].Family, AF_INET6);
  EXPECT_EQ(R[0].Gateway, (std::array<uint8_t, 16>{}));
  TBytes DeviceHops;
  for (int Index : {8, 9}) {
    rtnexthop N{};
    // A hop with no attributes is just its header, so its length is 8.
    N.rtnh_len = sizeof N;
    N.rtnh_ifindex = Index;
    DeviceHops.Put(N);
  }
  TBytes DeviceMulti;
  DeviceMulti.Put(DefaultRoute(AF_INET)).Nested(RTA_MULTIPATH, DeviceHops);
  R = DecodeRouteMessage(DeviceMulti.Span());
  ASSERT_EQ(R.size(), 2u);
  EXPECT_EQ(R[0].Index, 8u);
  EXPECT_EQ(R[1].Index, 9u);
  EXPECT_EQ(R[1].Family, AF_INET);
  EXPECT_EQ(R[1].Gateway, (std::array<uint8_t, 16>{}));
  // Neither a link nor a gateway: nothing to tie it to.
  TBytes Nowhere;
  Nowhere.Put(DefaultRoute(AF_INET));
  EXPECT_TRUE(DecodeRouteMessage(Nowhere.Span()).empty());
}

TEST(NetlinkDecode, Wireless) {
  TBytes Family;
  Family.Put(genlmsghdr{CTRL_CMD_NEWFAMILY, 2, 0}).AttrText(CTRL_ATTR_FAMILY_NAME, "nl80211")
      .AttrOf<uint16_t>(CTRL_ATTR_FAMILY_ID, 0x1C);
  // The decoder takes the number from the id attribute and does not compare the name. The kernel
  // hands out such ids at run time, so 0x1C is merely an example.
  EXPECT_EQ(DecodeGenlFamilyId(Family.Span()), std::optional<uint16_t>(0x1C));

  TBytes Iface;
  Iface.Put(genlmsghdr{NL80211_CMD_NEW_INTERFACE, 1, 0}).AttrOf<uint32_t>(NL80211_ATTR_IFINDEX, 3)
      .Attr(NL80211_ATTR_SSID, "Home\0Net", 8);
  auto W = DecodeWirelessInterface(Iface.Span());
  ASSERT_TRUE(W);
  EXPECT_EQ(W->Index, 3u);
  EXPECT_EQ(W->SSID, std::string("Home\0Net", 8)) << "a network name is bytes, not a C string";

  // One byte over the limit of 32. The decoder drops the name but keeps the link, so the interface
  // still counts as wireless.
  const std::string TooLong(33, 'n');
  TBytes Long;
  Long.Put(genlmsghdr{NL80211_CMD_NEW_INTERFACE, 1, 0}).AttrOf<uint32_t>(NL80211_ATTR_IFINDEX, 3)
      .Attr(NL80211_ATTR_SSID, TooLong.data(), TooLong.size());
  W = DecodeWirelessInterface(Long.Span());
  ASSERT_TRUE(W);
  EXPECT_EQ(W->SSID, "");

  TBytes NoIndex;
  // The index stays at its default of 0, which the decoder takes as missing.
  NoIndex.Put(genlmsghdr{NL80211_CMD_NEW_INTERFACE, 1, 0});
  EXPECT_FALSE(DecodeWirelessInterface(NoIndex.Span()));
}

// An empty part passes wherever it points, since it gives nothing to read. Otherwise both of its
// ends must lie within the buffer.
bool Inside(TByteSpan Part, const std::vector<uint8_t>& Whole) {
  return Part.empty() || (Part.data() >= Whole.data() && Part.data() + Part.size() <= Whole.data() + Whole.size());
}

// Damaged answers: valid messages with bytes changed, cut short or lengths
// enlarged.  Every piece the readers hand out must lie inside the buffer
// (the sanitizers watch the decoders' reads), and the walks must end.
TEST(NetlinkDecode, DamagedAnswersStayInsideTheirBuffer) {
  ifinfomsg Link{};
  Link.ifi_index = 2;
  rtnl_link_stats64 Stats{};
  TBytes LinkPayload;
  LinkPayload.Put(Link).AttrText(IFLA_IFNAME, "eth0").AttrOf(IFLA_STATS64, Stats)
      .AttrOf<uint8_t>(IFLA_OPERSTATE, IF_OPER_UP);
  TBytes Hops;
  rtnexthop N{};
  // Set before the gateway is appended, so its size is written out: a 4-byte attribute header and
  // a 4-byte address.
  N.rtnh_len = sizeof N + 8;
  N.rtnh_ifindex = 2;
  Hops.Put(N).AttrOf(RTA_GATEWAY, V4("192.0.2.1"));
  TBytes RoutePayload;
  RoutePayload.Put(DefaultRoute(AF_INET)).Nested(RTA_MULTIPATH, Hops).AttrOf<uint32_t>(RTA_OIF, 2);
  ifaddrmsg Addr{};
  Addr.ifa_family = AF_INET6;
  Addr.ifa_index = 2;
  TBytes AddrPayload;
  AddrPayload.Put(Addr).AttrOf(IFA_ADDRESS, V6("2001:db8::1"));
  TBytes WifiPayload;
  WifiPayload.Put(genlmsghdr{NL80211_CMD_NEW_INTERFACE, 1, 0}).AttrOf<uint32_t>(NL80211_ATTR_IFINDEX, 3)
      .Attr(NL80211_ATTR_SSID, "net", 3);

  std::vector<uint8_t> Clean;
  const std::pair<uint16_t, const TBytes*> Parts[] = {
      {RTM_NEWLINK, &LinkPayload}, {RTM_NEWROUTE, &RoutePayload}, {RTM_NEWADDR, &AddrPayload}, {0x1C, &WifiPayload}};
  for (const auto& [Type, Payload] : Parts) {
    const auto M = Message(Type, *Payload);
    Clean.insert(Clean.end(), M.begin(), M.end());
  }

  uint32_t Seed = 12345;
  // A fixed seed makes every run repeat the same damage, so a reported round can be replayed. The
  // low 8 bits are shifted away because in this kind of generator they repeat after short cycles.
  const auto Random = [&] { return Seed = Seed * 1103515245u + 12345u, Seed >> 8; };
  int Decoded = 0;
  for (int Round = 0; Round < 20000; ++Round) {
    std::vector<uint8_t> Bytes = Clean;
    for (uint32_t Changes = Random() % 4 + 1; Changes-- > 0;) {
      const size_t At = Random() % Bytes.size();
      // About a third of the changes write 0xFF, which turns a length field into a very large one
      // more often than random bytes would.
      Bytes[At] = Random() % 3 == 0 ? 0xFF : uint8_t(Random());
    }
    // The new size runs from 0 to the full length, so the cut can fall inside any header or leave
    // nothing.
    Bytes.resize(Random() % (Bytes.size() + 1));
    TNetlinkMessageReader Reader(TByteSpan(Bytes.data(), Bytes.size()));
    TNetlinkMessage M;
    int Messages = 0;
    while (Reader.Next(M)) {
      ASSERT_TRUE(Inside(M.Payload, Bytes)) << "round " << Round;
      // Also stops a walk that no longer advances: it fails here instead of looping forever.
      ASSERT_LE(++Messages, 4) << "round " << Round;
      // Four bytes is the size of the generic header. For the other kinds the walk starts inside
      // their longer headers, which gives the reader more odd input.
      TNetlinkAttrReader Attrs(AfterHeader(M.Payload, 4));
      TNetlinkAttr A;
      int Count = 0;
      while (Attrs.Next(A)) {
        ASSERT_TRUE(Inside(A.Data, Bytes)) << "round " << Round;
        // Each attribute takes at least its 4-byte header, so 100 bytes can't hold more than 25.
        ASSERT_LE(++Count, int(Bytes.size() / 4)) << "round " << Round;
      }
      // Every decoder gets every message whatever its type, so each one also meets payloads laid
      // out for another.
      Decoded += DecodeLinkMessage(M.Payload).has_value();
      Decoded += DecodeAddrMessage(M.Payload).has_value();
      Decoded += int(DecodeRouteMessage(M.Payload).size());
      Decoded += DecodeWirelessInterface(M.Payload).has_value();
      Decoded += DecodeGenlFamilyId(M.Payload).has_value();
    }
  }
  EXPECT_GT(Decoded, 0) << "the damage left nothing decodable: the test proves nothing";
}

// The kernel of the test's own namespace: every namespace has a loopback
// link, and no root is needed to read it.
TEST(NetSnapshot, ReadsThisNamespace) {
  const TNetSnapshot S = ReadNetSnapshot();
  const TNetLink* Lo = nullptr;
  for (const auto& L : S.Links)
    if (L.Name == "lo") Lo = &L;
  ASSERT_NE(Lo, nullptr);
  EXPECT_EQ(Lo->Type, ARPHRD_LOOPBACK);
  for (const auto& A : S.Addrs) EXPECT_TRUE(A.Family == AF_INET || A.Family == AF_INET6);
  // Best effort: no wireless stack is no error.
  EXPECT_NO_THROW(ReadWirelessLinks());
}

TEST(NetlinkSocket, AnErrorAnswerRaises) {
  TNetlinkSocket Socket(NETLINK_ROUTE);
  // Asking for a link index that cannot exist.
  TNetlinkRequest Request(RTM_GETLINK, NLM_F_ACK);
  ifinfomsg H{};
  H.ifi_index = 0x7FFFFFF0;
  Request.AddHeader(H);
  try {
    Socket.Exchange(Request, [](const TNetlinkMessage&) {});
    FAIL() << "no error raised";
  } catch (const ENetlinkError& E) {
    // The kernel sends the error as a negative number; the exception carries the positive errno
    // value.
    EXPECT_EQ(E.Error(), ENODEV) << E.what();
  }
}

}  // namespace
}  // namespace Meterix::Platform
