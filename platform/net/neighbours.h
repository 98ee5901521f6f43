// Routes to single addresses and the neighbour table, over rtnetlink.
//
// Linux has no call that resolves a neighbour and waits for the answer.  We
// look the entry up; when it is missing or stale we provoke the kernel into
// resolving it by sending an empty UDP datagram to the address's discard
// port (which needs no privilege, and is what any first packet would do),
// then poll the table until the entry is usable, has failed, or the time is
// up.  All of it acts on the network namespace of the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/net/netlink_reader.h"

namespace Meterix::Platform {

using TAddress16 = std::array<uint8_t, 16>;

// The kernel's answer to "how would a packet to this address leave?".
struct TRouteAnswer {
  // RTN_* route type.
  uint8_t Type = 0;
  uint32_t OutIndex = 0;
  // A next hop other than the target itself.
  bool HasGateway = false;
  TAddress16 Gateway{};
  uint8_t GatewayFamily = 0;
  // The source address the kernel would choose.
  bool HasPreferredSource = false;
  TAddress16 PreferredSource{};
};

// Family AF_INET or AF_INET6; OutIndex 0 lets the kernel choose (an IPv6
// link-local target needs its interface).  Raises ENetlinkError with the
// kernel's errno: ENETUNREACH or EHOSTUNREACH when no route leads there.
TRouteAnswer LookupRoute(int Family, const TAddress16& Target, uint32_t OutIndex = 0);
std::optional<TRouteAnswer> DecodeRouteAnswer(TByteSpan Payload);

struct TNeighbourEntry {
  uint32_t Index = 0;
  uint8_t Family = 0;
  TAddress16 Address{};
  // NUD_* state bits.
  uint16_t State = 0;
  // The link-layer address as the kernel gives it (any length, often none
  // while incomplete).
  std::vector<uint8_t> LinkAddress;
};

std::optional<TNeighbourEntry> DecodeNeighbourMessage(TByteSpan Payload);
// The entry for Target on interface Index (0: on any interface).  Raises
// ENetlinkError when the table cannot be read.
std::optional<TNeighbourEntry> FindNeighbour(int Family, const TAddress16& Target, uint32_t Index);

// NUD_REACHABLE, STALE, DELAY, PROBE, PERMANENT or NOARP: the kernel holds
// an answer for the address.
bool IsUsableNeighbourState(uint16_t State);

enum class TNeighbourOutcome {
  Resolved,     // Entry holds a usable entry
  Failed,       // the kernel tried and got no answer (Entry holds it)
  TimedOut,     // still unresolved at the deadline
  Denied,       // the system refused a socket (EACCES, EPERM)
  Unsupported,  // the family is not available here
  Error,        // anything else
};

// Resolves Target on interface Index, sending the provoking datagram from
// Source when given (the route's preferred source).  Waits at most
// TimeoutMs.
TNeighbourOutcome ResolveNeighbour(int Family, const TAddress16& Target, uint32_t Index,
                                   const std::optional<TAddress16>& Source, int TimeoutMs,
                                   TNeighbourEntry& Entry);

}  // namespace Meterix::Platform
