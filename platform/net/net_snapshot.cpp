// rtnetlink dumps of links, addresses and default routes, and their
// decoders.
#include "platform/net/net_snapshot.h"

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net/netlink_socket.h"

namespace Meterix::Platform {

namespace {

// Reading again a few times is plenty: a change lands between two dumps
// only while links are being brought up or down.
constexpr int MaxAttempts = 5;

// Zero stands for a family that is not handled here. CopyAddress and the decoders test for it to
// turn such messages away.
size_t AddressSize(uint8_t Family) {
  return Family == AF_INET ? 4 : Family == AF_INET6 ? 16 : 0;
}

// Takes the leading bytes the family needs and ignores longer data. On false, Out is left as it
// was.
bool CopyAddress(uint8_t Family, TByteSpan Data, std::array<uint8_t, 16>& Out) {
  const size_t Size = AddressSize(Family);
  if (Size == 0 || Data.size() < Size) return false;
  // Clearing first gives an IPv4 address zeros in bytes 4 to 15, so nothing of an earlier value
  // remains behind it.
  Out = {};
  std::memcpy(Out.data(), Data.data(), Size);
  return true;
}

// The first four counters of either statistics block, which share their
// order: received packets, sent packets, received bytes, sent bytes.
template <class TCounter>
void ReadStats(TByteSpan Data, TNetLink& Link) {
  // Zeroed because the copy below stops at the shorter of the two sizes: a block with fewer than
  // four counters leaves the missing ones at 0.
  TCounter C[4] = {};
  std::memcpy(C, Data.data(), std::min(Data.size(), sizeof C));
  Link.RxPackets = C[0];
  Link.TxPackets = C[1];
  Link.RxBytes = C[2];
  Link.TxBytes = C[3];
}

void AddGateway(uint32_t Index, uint8_t Family, TByteSpan Data,
                std::vector<TNetDefaultRoute>& Out) {
  TNetDefaultRoute R;
  R.Index = Index;
  R.Family = Family;
  // Index 0 means that no outgoing link was named. Such a route is dropped, as is one whose
  // gateway bytes are too few for the family.
  if (Index != 0 && CopyAddress(Family, Data, R.Gateway)) Out.push_back(R);
}

// A default route out through a link with no gateway address: dial-up,
// mobile broadband and VPN tunnels reach the world through their peer
// without naming it.  The link still is the way out, so it gets the
// unspecified address of the route's family as its gateway.
void AddLinkGateway(uint32_t Index, uint8_t Family, std::vector<TNetDefaultRoute>& Out) {
  if (Index == 0) return;
  TNetDefaultRoute R;
  R.Index = Index;
  R.Family = Family;
  Out.push_back(R);
}

// RTA_VIA: a gateway of another family than the route's (an IPv4 route
// through an IPv6 neighbour).
void AddVia(uint32_t Index, TByteSpan Data, std::vector<TNetDefaultRoute>& Out) {
  // The attribute starts with a two-byte family and the address follows directly, so an IPv6
  // gateway takes 2 + 16 = 18 bytes.
  uint16_t Family;
  if (Data.size() < sizeof Family) return;
  std::memcpy(&Family, Data.data(), sizeof Family);
  if (Family == AF_INET || Family == AF_INET6)
    AddGateway(Index, uint8_t(Family), Data.subspan(sizeof Family), Out);
}

// Data is a run of next-hop records, each a fixed header followed by that hop's own attributes. A
// bad record length ends the walk, but routes already added to Out stay.
void DecodeMultipath(uint8_t Family, TByteSpan Data, std::vector<TNetDefaultRoute>& Out) {
  while (Data.size() >= sizeof(rtnexthop)) {
    rtnexthop Hop;
    std::memcpy(&Hop, Data.data(), sizeof Hop);
    // This must precede the subtraction below, which would wrap around for a length shorter than
    // the header. With the 8-byte header, a hop with one IPv4 gateway has length 16, leaving 8
    // bytes of attributes: 4 of header and 4 of address.
    if (Hop.rtnh_len < sizeof Hop || Hop.rtnh_len > Data.size()) return;
    TNetlinkAttrReader Attrs(Data.subspan(RTNH_ALIGN(sizeof Hop), Hop.rtnh_len - RTNH_ALIGN(sizeof Hop)));
    TNetlinkAttr A;
    bool HaveGateway = false;
    while (Attrs.Next(A)) {
      if (A.Type == RTA_GATEWAY) AddGateway(uint32_t(Hop.rtnh_ifindex), Family, A.Data, Out);
      if (A.Type == RTA_VIA) AddVia(uint32_t(Hop.rtnh_ifindex), A.Data, Out);
      // Set even when the gateway was rejected, so that a hop with an unusable gateway is not
      // reported as one without any.
      HaveGateway |= A.Type == RTA_GATEWAY || A.Type == RTA_VIA;
    }
    // A walk stopped by a bad length may have missed the gateway, so such a hop does not count as
    // link-only.
    if (!HaveGateway && !Attrs.Malformed()) AddLinkGateway(uint32_t(Hop.rtnh_ifindex), Family, Out);
    const size_t Step = RTNH_ALIGN(Hop.rtnh_len);
    // The last record may lack its padding, so the aligned step can reach past the end, where
    // subspan must not be called.
    if (Step >= Data.size()) return;
    Data = Data.subspan(Step);
  }
}

}  // namespace

std::optional<TNetLink> DecodeLinkMessage(TByteSpan Payload) {
  ifinfomsg Header;
  if (!ReadHeader(Payload, Header)) return std::nullopt;
  TNetLink Link;
  Link.Index = uint32_t(Header.ifi_index);
  Link.Type = Header.ifi_type;
  Link.Flags = Header.ifi_flags;
  // Stays in place when the message has no operational state; IsLinkUp then decides by the flags.
  Link.OperState = IF_OPER_UNKNOWN;
  bool HaveStats64 = false;
  TNetlinkAttrReader Attrs(AfterHeader(Payload, sizeof Header));
  TNetlinkAttr A;
  while (Attrs.Next(A)) {
    switch (A.Type) {
      case IFLA_IFNAME: Link.Name = AttrString(A); break;
      case IFLA_IFALIAS: Link.Alias = AttrString(A); break;
      case IFLA_ADDRESS: Link.HWAddr.assign(A.Data.begin(), A.Data.end()); break;
      case IFLA_OPERSTATE: AttrU8(A, Link.OperState); break;
      case IFLA_STATS64:
        ReadStats<uint64_t>(A.Data, Link);
        HaveStats64 = true;
        break;
      case IFLA_STATS:
        // The 64-bit counters win in either order: arriving second they overwrite these, arriving
        // first they block them. The 32-bit byte counters wrap at 4 GiB.
        if (!HaveStats64) ReadStats<uint32_t>(A.Data, Link);
        break;
      default: break;
    }
  }
  // Next returns false both at the end and at a bad length, so only this check after the loop
  // tells a full walk from a broken one.
  if (Attrs.Malformed() || Link.Index == 0 || Link.Name.empty()) return std::nullopt;
  return Link;
}

std::optional<TNetAddr> DecodeAddrMessage(TByteSpan Payload) {
  ifaddrmsg Header;
  if (!ReadHeader(Payload, Header) || AddressSize(Header.ifa_family) == 0) return std::nullopt;
  TNetAddr Addr;
  Addr.Index = Header.ifa_index;
  Addr.Family = Header.ifa_family;
  Addr.PrefixLength = Header.ifa_prefixlen;
  // IFA_LOCAL is the address of this end; IFA_ADDRESS is the peer's on a
  // point-to-point link and the same as IFA_LOCAL elsewhere.
  bool HaveLocal = false, HaveAddress = false;
  // Kept apart from Addr.Address so that the peer's address cannot overwrite the local one,
  // whichever attribute comes first.
  std::array<uint8_t, 16> Address{};
  TNetlinkAttrReader Attrs(AfterHeader(Payload, sizeof Header));
  TNetlinkAttr A;
  while (Attrs.Next(A)) {
    if (A.Type == IFA_LOCAL) HaveLocal = CopyAddress(Addr.Family, A.Data, Addr.Address);
    if (A.Type == IFA_ADDRESS) HaveAddress = CopyAddress(Addr.Family, A.Data, Address);
  }
  if (Attrs.Malformed() || Addr.Index == 0) return std::nullopt;
  if (!HaveLocal) {
    if (!HaveAddress) return std::nullopt;
    Addr.Address = Address;
  }
  return Addr;
}

std::vector<TNetDefaultRoute> DecodeRouteMessage(TByteSpan Payload) {
  std::vector<TNetDefaultRoute> Out;
  rtmsg Header;
  if (!ReadHeader(Payload, Header) || AddressSize(Header.rtm_family) == 0) return Out;
  // A destination prefix of length 0 matches every address, which makes the route a default. The
  // type test drops defaults that reject or discard packets.
  if (Header.rtm_dst_len != 0 || Header.rtm_type != RTN_UNICAST) return Out;
  // The header field has only 8 bits; RTA_TABLE, when present, replaces it with the full 32-bit
  // table number.
  uint32_t Table = Header.rtm_table, Index = 0;
  // The spans are only remembered during the walk, because the interface and the table may come
  // after the gateway and both are needed before a route can be added.
  TByteSpan Gateway, Via, Multipath;
  TNetlinkAttrReader Attrs(AfterHeader(Payload, sizeof Header));
  TNetlinkAttr A;
  while (Attrs.Next(A)) {
    switch (A.Type) {
      case RTA_TABLE: AttrU32(A, Table); break;
      case RTA_OIF: AttrU32(A, Index); break;
      case RTA_GATEWAY: Gateway = A.Data; break;
      case RTA_VIA: Via = A.Data; break;
      case RTA_MULTIPATH: Multipath = A.Data; break;
      default: break;
    }
  }
  if (Attrs.Malformed() || Table != RT_TABLE_MAIN) return Out;
  if (!Gateway.empty()) AddGateway(Index, Header.rtm_family, Gateway, Out);
  if (!Via.empty()) AddVia(Index, Via, Out);
  if (!Multipath.empty()) DecodeMultipath(Header.rtm_family, Multipath, Out);
  if (Gateway.empty() && Via.empty() && Multipath.empty()) AddLinkGateway(Index, Header.rtm_family, Out);
  return Out;
}

std::optional<TNetLinkCounters> DecodeStatsMessage(TByteSpan Payload) {
  if_stats_msg Header;
  if (!ReadHeader(Payload, Header) || Header.ifindex <= 0) return std::nullopt;
  TNetlinkAttrReader Attrs(AfterHeader(Payload, sizeof Header));
  TNetlinkAttr A;
  // Stays empty when the message carries no 64-bit block, which the caller sees as no result.
  std::optional<TNetLinkCounters> Out;
  while (Attrs.Next(A)) {
    if (A.Type != IFLA_STATS_LINK_64) continue;
    TNetLink Link;
    ReadStats<uint64_t>(A.Data, Link);
    // The statistics block has packets before bytes, but this struct takes bytes first; the
    // initialiser must follow the struct's order.
    Out = TNetLinkCounters{uint32_t(Header.ifindex), Link.RxBytes, Link.TxBytes, Link.RxPackets, Link.TxPackets};
  }
  if (Attrs.Malformed()) return std::nullopt;
  return Out;
}

bool IsLinkUp(const TNetLink& Link) {
  if (Link.OperState == IF_OPER_UP) return true;
  // The flags count only for an unknown state. A link reported as down or dormant is not up, even
  // with both flags set.
  return Link.OperState == IF_OPER_UNKNOWN && (Link.Flags & IFF_UP) && (Link.Flags & IFF_RUNNING);
}

bool DumpLinks(TNetlinkSocket& Socket, std::vector<TNetLink>& Links, TMessageSink OnAnnouncement) {
  Links.clear();
  TNetlinkRequest Request(RTM_GETLINK, NLM_F_DUMP);
  Request.AddHeader(ifinfomsg{});
  return Socket.Exchange(Request, [&](const TNetlinkMessage& M) {
    if (M.Type != RTM_NEWLINK) return;
    if (auto L = DecodeLinkMessage(M.Payload)) Links.push_back(std::move(*L));
  }, OnAnnouncement);
}

bool DumpAddrs(TNetlinkSocket& Socket, std::vector<TNetAddr>& Addrs, TMessageSink OnAnnouncement) {
  Addrs.clear();
  TNetlinkRequest Request(RTM_GETADDR, NLM_F_DUMP);
  Request.AddHeader(ifaddrmsg{});
  return Socket.Exchange(Request, [&](const TNetlinkMessage& M) {
    if (M.Type != RTM_NEWADDR) return;
    if (auto A = DecodeAddrMessage(M.Payload)) Addrs.push_back(*A);
  }, OnAnnouncement);
}

bool DumpDefaultRoutes(TNetlinkSocket& Socket, std::vector<TNetDefaultRoute>& Routes, TMessageSink OnAnnouncement) {
  Routes.clear();
  TNetlinkRequest Request(RTM_GETROUTE, NLM_F_DUMP);
  // A zeroed header leaves the family unspecified, which asks for the routes of every family in
  // one dump.
  Request.AddHeader(rtmsg{});
  const uint32_t MainTable = RT_TABLE_MAIN;
  // Asks the kernel for the main table only. DecodeRouteMessage checks the table again, so the
  // result does not depend on the kernel honouring this.
  Request.AddAttr(RTA_TABLE, &MainTable, sizeof MainTable);
  return Socket.Exchange(Request, [&](const TNetlinkMessage& M) {
    if (M.Type != RTM_NEWROUTE) return;
    for (const auto& R : DecodeRouteMessage(M.Payload)) Routes.push_back(R);
  }, OnAnnouncement);
}

TNetSnapshot ReadNetSnapshot() {
  TNetlinkSocket Socket(NETLINK_ROUTE);
  const auto None = [](const TNetlinkMessage&) {};
  for (int Attempt = 0; Attempt < MaxAttempts; ++Attempt) {
    // Each attempt starts from an empty snapshot, so nothing from an interrupted one is carried
    // over.
    TNetSnapshot S;
    bool Complete = DumpLinks(Socket, S.Links, None);
    Complete &= DumpAddrs(Socket, S.Addrs, None);
    Complete &= DumpDefaultRoutes(Socket, S.DefaultRoutes, None);
    if (Complete) return S;
  }
  // Reached only after every attempt was interrupted; other failures leave as exceptions from the
  // dump itself, without a retry.
  throw ENetlinkError("The network configuration kept changing while it was read", EAGAIN);
}

}  // namespace Meterix::Platform
