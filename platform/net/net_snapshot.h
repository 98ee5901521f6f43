// One consistent picture of this network namespace's links, addresses and
// default routes, read from rtnetlink.
//
// The three dumps run back to back on one socket; when the kernel marks any
// of them as interrupted by a change, the whole picture is read again, so
// the caller never pairs addresses of one moment with links of another.
// The decoders are separate from the socket so that crafted messages can
// be fed to them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/netlink_reader.h"
#include "platform/net/netlink_socket.h"

namespace Meterix::Platform {

struct TNetLink {
  uint32_t Index = 0;
  std::string Name;
  // The user's description of the link ("ip link set ... alias"), if any.
  std::string Alias;
  // ARPHRD_* link type.
  uint16_t Type = 0;
  // IFF_* flags.
  uint32_t Flags = 0;
  // IF_OPER_* state; IF_OPER_UNKNOWN when the kernel does not say.
  uint8_t OperState = 0;
  std::vector<uint8_t> HWAddr;
  uint64_t RxBytes = 0, TxBytes = 0, RxPackets = 0, TxPackets = 0;
};

struct TNetAddr {
  uint32_t Index = 0;
  // AF_INET or AF_INET6.
  uint8_t Family = 0;
  uint8_t PrefixLength = 0;
  std::array<uint8_t, 16> Address{};
};

struct TNetDefaultRoute {
  uint32_t Index = 0;
  // AF_INET or AF_INET6: the family of the gateway address.
  uint8_t Family = 0;
  // All zero when the route leads out through the link itself, without a
  // gateway address (point-to-point links).
  std::array<uint8_t, 16> Gateway{};
};

struct TNetSnapshot {
  std::vector<TNetLink> Links;
  std::vector<TNetAddr> Addrs;
  std::vector<TNetDefaultRoute> DefaultRoutes;
};

// The four counters of one link, from a statistics dump.
struct TNetLinkCounters {
  uint32_t Index = 0;
  uint64_t RxBytes = 0, TxBytes = 0, RxPackets = 0, TxPackets = 0;
};

// Reads the namespace of the calling thread.  Raises ENetlinkError when the
// kernel cannot be asked or answers with malformed bytes.
TNetSnapshot ReadNetSnapshot();

// The single dumps behind it, on the caller's socket.  Each empties its
// list first and returns false when the kernel flagged the dump as
// interrupted by a change (the list is then incomplete).  Announcements
// that arrive meanwhile go to OnAnnouncement.
bool DumpLinks(TNetlinkSocket& Socket, std::vector<TNetLink>& Links, TMessageSink OnAnnouncement);
bool DumpAddrs(TNetlinkSocket& Socket, std::vector<TNetAddr>& Addrs, TMessageSink OnAnnouncement);
bool DumpDefaultRoutes(TNetlinkSocket& Socket, std::vector<TNetDefaultRoute>& Routes, TMessageSink OnAnnouncement);

// Decoders of one message payload each (the bytes after the netlink
// header).  Malformed payloads give nothing.
std::optional<TNetLink> DecodeLinkMessage(TByteSpan Payload);
std::optional<TNetAddr> DecodeAddrMessage(TByteSpan Payload);
// A default route of the main table yields one entry per next hop: its
// gateway, or the unspecified address when the hop names only its link;
// other routes yield none.
std::vector<TNetDefaultRoute> DecodeRouteMessage(TByteSpan Payload);
// A message of a link statistics dump (RTM_NEWSTATS) that carries the
// 64-bit link counters.
std::optional<TNetLinkCounters> DecodeStatsMessage(TByteSpan Payload);

// The link is up: operational state up, or unknown on a link that is
// administratively up and running (drivers without carrier reporting).
bool IsLinkUp(const TNetLink& Link);

}  // namespace Meterix::Platform
