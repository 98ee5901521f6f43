// ICMP and ICMPv6 echo and hardware addresses of neighbours.
//
// TPing declares the operations; CreatePlatform returns the pinger of this
// machine (TPlatformPing).  A pinger keeps no state between calls, so each
// user owns its own and several may run at once.  Nothing here raises:
// every failure is a reply status or a status code.
#pragma once

#include <cstdint>
#include <memory>

#include "traffic/hw_addr.h"
#include "traffic/ip_addr.h"

namespace Meterix {

// Status of a TPingReply.
constexpr uint8_t PingNotSent = 0;
constexpr uint8_t PingSuccess = 1;
constexpr uint8_t PingNoValidReply = 2;  // time-out, unreachable or any failure of the request
constexpr uint8_t PingAccessDenied = 3;  // the system refused every ICMP socket

struct TPingReply {
  uint8_t Status = PingNotSent;
  // Milliseconds from the request to its reply.
  double RoundTrip = 0;
  // The IPv4 reply's time-to-live; 0 for IPv6.
  uint32_t TTL = 0;
};

// Answers of ResolveNextHop.
enum TNextHopStatus : int {
  NextHopResolved = 0,
  NextHopTimedOut = 1,
  NextHopAccessDenied = 2,
  NextHopNotSupported = 3,
  NextHopNotOnLink = 4,        // the best route goes through a gateway, or there is none
  NextHopNotResolvable = 5,    // unspecified, loopback, multicast, broadcast, link-local without zone
  NextHopFailed = 6,           // anything else, including an unusable neighbour entry
};

class TPing {
 public:
  static std::unique_ptr<TPing> CreatePlatform();
  virtual ~TPing() = default;

  // Address: first octet in the lowest byte.  Reply starts all zero.
  virtual void EchoV4(uint32_t Address, uint32_t TimeoutMs, TPingReply& Reply) = 0;
  // A non-zero Zone sends from that interface's link-local address; when
  // it has none, nothing is sent (status 0).
  virtual void EchoV6(const TIn6_addr& Address, uint32_t Zone, uint32_t TimeoutMs, TPingReply& Reply) = 0;
  // Asks the system to resolve a neighbour's hardware address (it may send
  // ARP or neighbour solicitations and wait for the answer).  True with the
  // address when the entry is anything but unreachable.
  virtual bool GetNeighbourHWAddr(const TIPAddr& Address, THWAddr& HWAddr) = 0;
  // The hardware address of an on-link target, within TimeoutMs; one of
  // TNextHopStatus.  HWAddr is NoHWAddr unless the answer is 0.
  virtual int ResolveNextHop(const TIPAddr& Address, uint32_t TimeoutMs, THWAddr& HWAddr) = 0;

  // IPv4 to EchoV4, IPv6 to EchoV6 with the address's zone; true on success.
  bool Echo(const TIPAddr& Address, uint32_t TimeoutMs, TPingReply& Reply);
  // Echo with the round trip rounded to whole milliseconds, halves to even.
  bool Ping(const TIPAddr& Address, uint32_t TimeoutMs, uint32_t& RoundTripMs, uint32_t& TTL);

 protected:
  TPing() = default;
};

// One ping with a pinger of its own.
bool PingHost(const TIPAddr& Address, uint32_t TimeoutMs, uint32_t& RoundTripMs);
// GetNeighbourHWAddr with a pinger of its own.
bool ResolveHWAddr(const TIPAddr& Address, THWAddr& HWAddr);
// The first link-local IPv6 address of the adapter with that index, in a
// fresh adapter list; all zero and false when there is none.
bool FindLinkLocalAddr(uint32_t IfIndex, TIn6_addr& Address);

// Rounds to the nearest whole number, halves to the even neighbour,
// whatever the floating-point rounding mode.
double RoundHalfEven(double Value);

}  // namespace Meterix
