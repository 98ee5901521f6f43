// The pinger of this Linux machine: ICMP datagram sockets with raw sockets
// as the fallback (see platform/net/icmp_echo.h), routes and neighbours
// over rtnetlink (platform/net/neighbours.h).  It acts on the network
// namespace of the calling thread.
#pragma once

#include "platform/net/icmp_echo.h"
#include "traffic/ping.h"

namespace Meterix {

class TPlatformPing : public TPing {
 public:
  // How long GetNeighbourHWAddr waits for an answer: the kernel gives up on
  // an address after three one-second probes.
  static constexpr int NeighbourTimeoutMs = 3500;

  TPlatformPing() = default;
  void EchoV4(uint32_t Address, uint32_t TimeoutMs, TPingReply& Reply) override;
  void EchoV6(const TIn6_addr& Address, uint32_t Zone, uint32_t TimeoutMs, TPingReply& Reply) override;
  bool GetNeighbourHWAddr(const TIPAddr& Address, THWAddr& HWAddr) override;
  int ResolveNextHop(const TIPAddr& Address, uint32_t TimeoutMs, THWAddr& HWAddr) override;

  // Which ICMP sockets the echoes may use; tests pin one kind.
  Platform::TEchoSockets Sockets = Platform::TEchoSockets::Auto;
};

}  // namespace Meterix
