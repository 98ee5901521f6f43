// Echo, neighbour look-up and next-hop resolution on Linux.
#include "traffic/platform_ping.h"

#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/net/neighbours.h"
#include "platform/net/netlink_socket.h"

namespace Meterix {

namespace {

// Every family other than IPv4 is taken as IPv6, so callers must not pass an address whose family
// is unset.
int FamilyOf(const TIPAddr& A) { return A.Family == IPAddrFamilyIPv4 ? AF_INET : AF_INET6; }

// An IPv4 address fills the first 4 of the 16 bytes and the rest stay zero; an IPv6 address fills
// all 16.
Platform::TAddress16 BytesOf(const TIPAddr& A) {
  Platform::TAddress16 Out{};
  const size_t Size = A.Family == IPAddrFamilyIPv4 ? 4 : 16;
  std::copy_n(A.Address.begin(), Size, Out.begin());
  return Out;
}

// On failure only the status is written, so the caller must have reset Reply first, or an old
// round trip would survive.
void FillReply(const Platform::TEchoResult& Result, TPingReply& Reply) {
  Reply.Status = uint8_t(Result.Status);
  if (Result.Status != Platform::TEchoStatus::Success) return;
  Reply.RoundTrip = Result.RoundTripMs;
  // A TTL of zero or below becomes 0; cast directly, -1 would turn into 4294967295.
  Reply.TTL = Result.TTL > 0 ? uint32_t(Result.TTL) : 0;
}

}  // namespace

void TPlatformPing::EchoV4(uint32_t Address, uint32_t TimeoutMs, TPingReply& Reply) {
  Reply = TPingReply();
  Platform::TEchoRequest Request;
  Request.Family = AF_INET;
  // The lowest byte of Address is the first octet: 0x04030201 gives the target bytes 1, 2, 3, 4.
  for (int I = 0; I < 4; ++I) Request.Target[size_t(I)] = uint8_t(Address >> (8 * I));
  // The cap keeps the cast from going negative: 0xFFFFFFFF would otherwise become -1.
  Request.TimeoutMs = int(std::min<uint32_t>(TimeoutMs, INT32_MAX));
  Request.Sockets = Sockets;
  FillReply(Platform::SendEcho(Request), Reply);
}

void TPlatformPing::EchoV6(const TIn6_addr& Address, uint32_t Zone, uint32_t TimeoutMs, TPingReply& Reply) {
  Reply = TPingReply();
  Platform::TEchoRequest Request;
  Request.Family = AF_INET6;
  std::copy(Address.begin(), Address.end(), Request.Target.begin());
  // A zone needs a source address on that same link. Where FindLinkLocalAddr finds none, nothing
  // is sent and the caller gets the freshly reset Reply.
  if (Zone != 0) {
    TIn6_addr Source;
    if (!FindLinkLocalAddr(Zone, Source)) return;
    Request.Source.emplace();
    std::copy(Source.begin(), Source.end(), Request.Source->begin());
    Request.Zone = Zone;
  }
  Request.TimeoutMs = int(std::min<uint32_t>(TimeoutMs, INT32_MAX));
  Request.Sockets = Sockets;
  FillReply(Platform::SendEcho(Request), Reply);
  // IPv6 replies carry no time-to-live for the caller.
  Reply.TTL = 0;
}

// Routes first, then asks for the neighbour on the interface the route names. Each failure gives
// plain false; ResolveNextHop runs the same two steps but tells the causes apart.
bool TPlatformPing::GetNeighbourHWAddr(const TIPAddr& Address, THWAddr& HWAddr) {
  HWAddr = NoHWAddr;
  // The gateway of a default route that leads out through a point-to-point
  // link without naming a peer: nothing to look up, and an IPv6 lookup of
  // it would only wait for the time-out.
  if (IsUnspecifiedAddr(Address)) return false;
  const int Family = FamilyOf(Address);
  const Platform::TAddress16 Target = BytesOf(Address);
  Platform::TRouteAnswer Route;
  try {
    Route = Platform::LookupRoute(Family, Target, Family == AF_INET6 ? Address.ScopeId : 0);
  } catch (const Platform::ENetlinkError&) {
    return false;
  }
  // Only an address on one of our links can be a neighbour; asking for one
  // behind a router would only make us wait for nothing.
  if (Route.HasGateway || Route.Type != RTN_UNICAST) return false;
  std::optional<Platform::TAddress16> Source;
  if (Route.HasPreferredSource) Source = Route.PreferredSource;
  Platform::TNeighbourEntry Entry;
  const auto Outcome =
      Platform::ResolveNeighbour(Family, Target, Route.OutIndex, Source, NeighbourTimeoutMs, Entry);
  if (Outcome != Platform::TNeighbourOutcome::Resolved) return false;
  // A link address shorter than 6 bytes leaves the remaining bytes as NoHWAddr has them, a longer
  // one is cut. The copy comes before the state test, so callers must go by the result, not by
  // HWAddr.
  std::copy_n(Entry.LinkAddress.begin(), std::min<size_t>(Entry.LinkAddress.size(), 6), HWAddr.Bytes.begin());
  return (Entry.State & NUD_FAILED) == 0;
}

int TPlatformPing::ResolveNextHop(const TIPAddr& Address, uint32_t TimeoutMs, THWAddr& HWAddr) {
  HWAddr = NoHWAddr;
  // These targets are turned down before the kernel is asked. A link-local IPv6 address without a
  // scope does not say which link it is on.
  if (IsUnspecifiedAddr(Address) || IsLoopbackAddr(Address) || IsMulticastAddr(Address) ||
      IsBroadcastAddr(Address) ||
      (Address.Family == IPAddrFamilyIPv6 && IsLinkLocalAddr(Address) && Address.ScopeId == 0))
    return NextHopNotResolvable;
  // Tested after the address kinds, so an unresolvable address is reported as such even with a
  // zero time-out.
  if (TimeoutMs == 0) return NextHopTimedOut;

  const int Family = FamilyOf(Address);
  const Platform::TAddress16 Target = BytesOf(Address);
  Platform::TRouteAnswer Route;
  try {
    Route = Platform::LookupRoute(Family, Target, Family == AF_INET6 ? Address.ScopeId : 0);
  } catch (const Platform::ENetlinkError& E) {
    switch (E.Error()) {
      // A prohibit route answers EACCES: the system refuses that target.
      case EACCES:
      case EPERM: return NextHopAccessDenied;
      case EOPNOTSUPP:
      case EAFNOSUPPORT: return NextHopNotSupported;
      case ENETUNREACH:
      case EHOSTUNREACH:
      case ENOENT:
      case ESRCH: return NextHopNotOnLink;
      default: return NextHopFailed;
    }
  }
  // Only a target directly on a link is resolved; the gateway's own hardware address is not
  // offered in its place.
  if (Route.HasGateway) return NextHopNotOnLink;
  // Our own addresses, broadcast and the like have no neighbour entry.
  if (Route.Type != RTN_UNICAST) return NextHopFailed;

  std::optional<Platform::TAddress16> Source;
  if (Route.HasPreferredSource) Source = Route.PreferredSource;
  Platform::TNeighbourEntry Entry;
  const int Timeout = int(std::min<uint32_t>(TimeoutMs, INT32_MAX));
  switch (Platform::ResolveNeighbour(Family, Target, Route.OutIndex, Source, Timeout, Entry)) {
    case Platform::TNeighbourOutcome::Resolved: break;
    // A neighbour that failed to resolve and one that ran out of time look the same to the caller:
    // nobody answered.
    case Platform::TNeighbourOutcome::Failed:
    case Platform::TNeighbourOutcome::TimedOut: return NextHopTimedOut;
    case Platform::TNeighbourOutcome::Denied: return NextHopAccessDenied;
    case Platform::TNeighbourOutcome::Unsupported: return NextHopNotSupported;
    case Platform::TNeighbourOutcome::Error: return NextHopFailed;
  }
  const auto& L = Entry.LinkAddress;
  const bool Zero = std::all_of(L.begin(), L.end(), [](uint8_t B) { return B == 0; });
  // Bit 0 of the first octet marks a group address: 0x01 is refused, 0x02 passes. HWAddr is
  // written only after these tests, so it stays NoHWAddr on every other result.
  if (L.size() != 6 || Zero || (L[0] & 1) != 0 || !Platform::IsUsableNeighbourState(Entry.State))
    return NextHopFailed;
  std::copy_n(L.begin(), 6, HWAddr.Bytes.begin());
  return NextHopResolved;
}

}  // namespace Meterix
