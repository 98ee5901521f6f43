// Non-blocking reads of kernel announcements.
#include "platform/net/netlink_listener.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace Meterix::Platform {

namespace {

// Announcements are single messages of at most a few KiB.
constexpr size_t BufferSize = 16384;

// Past this many datagrams in one call the owner re-reads everything
// anyway; the rest can wait for the next call.
constexpr int MaxDatagramsPerDrain = 256;

}  // namespace

TNetlinkListener::TNetlinkListener(int Protocol, uint32_t Groups, int ReceiveBufferSize) : FBuffer(BufferSize) {
  FFd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, Protocol);
  if (FFd < 0) throw ENetlinkError("Cannot open a netlink socket", errno);
  // Set before bind, so the larger queue is in place when the first announcement can arrive. The
  // result is not checked: on failure the system's size stays.
  if (ReceiveBufferSize > 0) ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferSize, sizeof ReceiveBufferSize);
  sockaddr_nl Local{};
  Local.nl_family = AF_NETLINK;
  Local.nl_groups = Groups;
  if (::bind(FFd, reinterpret_cast<sockaddr*>(&Local), sizeof Local) != 0) {
    // Saved because close may change errno. The descriptor is closed by hand since a constructor
    // that throws never runs its destructor.
    const int E = errno;
    ::close(FFd);
    throw ENetlinkError("Cannot listen to netlink announcements", E);
  }
}

TNetlinkListener::~TNetlinkListener() {
  if (FFd >= 0) ::close(FFd);
}

bool TNetlinkListener::Drain(TMessageSink OnMessage) {
  bool Complete = true;
  for (int Datagrams = 0;; ++Datagrams) {
    // Here false does not mean a loss: the remaining datagrams stay queued for the next call.
    if (Datagrams == MaxDatagramsPerDrain) return false;
    sockaddr_nl From{};
    socklen_t FromLength = sizeof From;
    // MSG_TRUNC returns the datagram's real length even when it exceeds the buffer, which the size
    // check below relies on.
    const ssize_t Got = ::recvfrom(FFd, FBuffer.data(), FBuffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&From), &FromLength);
    if (Got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Complete;
      if (errno == EINTR) continue;
      if (errno == ENOBUFS) {
        Complete = false;
        continue;
      }
      throw ENetlinkError("Cannot read netlink announcements", errno);
    }
    // Port 0 is the kernel; datagrams from other processes are ignored.
    if (From.nl_pid != 0) continue;
    if (size_t(Got) > FBuffer.size()) {
      Complete = false;
      continue;
    }
    // Payloads point into FBuffer, which the next read overwrites, so OnMessage must copy whatever
    // it wants to keep.
    TNetlinkMessageReader Reader(TByteSpan(FBuffer.data(), size_t(Got)));
    TNetlinkMessage M;
    while (Reader.Next(M)) OnMessage(M);
    if (Reader.Malformed()) Complete = false;
  }
}

}  // namespace Meterix::Platform
