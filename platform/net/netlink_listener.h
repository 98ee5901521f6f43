// A netlink socket that listens to the kernel's announcements of changes
// (multicast groups), read without ever waiting.
//
// The kernel queues an announcement for every change; when the queue is
// full it drops them and says so once, with ENOBUFS, on the next read.  A
// listener therefore tells its owner not only what arrived but also
// whether anything was lost, and the owner must then assume that anything
// may have changed.  A read that finds a cut datagram counts as a loss
// too.  Like every netlink socket it belongs to the namespace of the
// thread that opened it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/net/netlink_socket.h"

namespace Meterix::Platform {

class TNetlinkListener {
 public:
  // Groups: the RTMGRP_* style bit mask of the groups (numbers below 32).
  // ReceiveBufferSize: the socket's queue in bytes; 0 keeps the system's.
  // Raises ENetlinkError when the socket cannot be made.
  TNetlinkListener(int Protocol, uint32_t Groups, int ReceiveBufferSize = 0);
  ~TNetlinkListener();
  TNetlinkListener(const TNetlinkListener&) = delete;
  TNetlinkListener& operator=(const TNetlinkListener&) = delete;

  // Passes every announcement that has arrived since the last call to
  // OnMessage.  Returns false when announcements were lost.  Raises
  // ENetlinkError when the socket fails otherwise.
  bool Drain(TMessageSink OnMessage);

 private:
  int FFd = -1;
  std::vector<uint8_t> FBuffer;
};

}  // namespace Meterix::Platform
