// A blocking UDP socket.  It opens in the family of its first target or
// bind; a socket opened as IPv6 reaches IPv4 targets through their
// IPv4-mapped addresses, which is what a dual-stack wildcard bind needs.
#pragma once

#include <cstddef>

#include "kinlet/net/socket/socket_base.h"

namespace Kinlet {

class TKinletUdpSocket : public TKinletSocketBase {
 public:
  TKinletUdpSocket();

  size_t SendTo(const TEndpoint& Endpoint, const void* Buffer, size_t Count);
  // Fixes the one peer of a socket that talks to nobody else: the system
  // then looks its route up once instead of for every datagram, drops what
  // other senders send, and tells a refused datagram (ICMP port
  // unreachable) to the next call as an error.
  void Connect(const TEndpoint& Endpoint);
  // A datagram to the connected peer.
  size_t Send(const void* Buffer, size_t Count);
  // One datagram; its sender is also kept in Peer.
  size_t ReceiveFrom(TEndpoint& Sender, void* Buffer, size_t Size);
  // A datagram that has already come, without waiting: false when none
  // has.  One call where a poll and a receive would be two.
  bool ReceiveWaiting(TEndpoint& Sender, void* Buffer, size_t Size, size_t& Count);
};

}  // namespace Kinlet
