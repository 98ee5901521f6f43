// ICMP and ICMPv6 echo over datagram or raw sockets.
#include "platform/net/icmp_echo.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace Meterix::Platform {

// Sends one echo request and waits for its reply. SendEcho opens a datagram or raw ICMP socket,
// connects it to the target, sends a header with this payload, then polls until a matching reply
// comes or the deadline passes. What counts as a match is held in TEchoExpectation, whose
// identifier comes from RandomId on a raw socket and from the kernel on a datagram one. Raw IPv4
// replies arrive with their IP header and go through IsRawIPv4EchoReply; the others go through
// FromTarget and IsEchoReply.
const std::array<uint8_t, 32> EchoPayload = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k',
                                             'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
                                             'w', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};

namespace {

constexpr size_t EchoHeaderSize = 8;
// Far more than the 40-byte message expected; a datagram that still does not fit is skipped as
// truncated.
constexpr size_t ReplyBufferSize = 4096;
constexpr uint8_t IcmpEchoRequest = 8;
constexpr uint8_t IcmpEchoReply = 0;

// Owns one socket descriptor.
class TFd {
 public:
  // A negative descriptor means none is owned. Copying is deleted because two owners would close
  // the same number twice, perhaps after it was given to another file.
  explicit TFd(int Fd = -1) : FFd(Fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

// Setting the system's clock does not move this one, so deadlines and round trips stay right.
int64_t MonotonicNs() {
  timespec T;
  ::clock_gettime(CLOCK_MONOTONIC, &T);
  return int64_t(T.tv_sec) * 1000000000 + T.tv_nsec;
}

// Shared by all threads of the process. It starts at 1 and wraps from 65535 to 0, so echoes under
// way at the same time get different numbers.
uint16_t NextSequence() {
  static std::atomic<uint16_t> Counter{0};
  return ++Counter;
}

// A raw socket sees every echo reply that reaches the host; a random
// identifier keeps other programs' replies apart from ours.
uint16_t RandomId() {
  uint16_t Id = 0;
  // GRND_NONBLOCK makes the call fail instead of wait while the kernel's random pool is not ready;
  // the identifier is then mixed from the pid and a fresh sequence number.
  if (::getrandom(&Id, sizeof Id, GRND_NONBLOCK) != ssize_t(sizeof Id))
    Id = uint16_t(::getpid() ^ (NextSequence() << 8));
  return Id;
}

// Denied matters only while Fd is negative: it may also be set when the datagram socket was
// refused and the raw one then opened.
struct TOpened {
  int Fd = -1;
  bool Raw = false;
  bool Denied = false;
};

TOpened OpenEchoSocket(int Family, TEchoSockets Sockets) {
  TOpened R;
  const int Protocol = Family == AF_INET ? int(IPPROTO_ICMP) : int(IPPROTO_ICMPV6);
  // The datagram socket is tried first because it needs no capability; the raw one is the
  // fallback.
  const bool Raws[] = {false, true};
  for (const bool Raw : Raws) {
    if ((Raw && Sockets == TEchoSockets::DatagramOnly) || (!Raw && Sockets == TEchoSockets::RawOnly)) continue;
    const int Fd = ::socket(Family, (Raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, Protocol);
    if (Fd >= 0) {
      R.Fd = Fd;
      R.Raw = Raw;
      return R;
    }
    // A group outside ping_group_range gets EACCES, a raw socket without
    // CAP_NET_RAW gets EPERM.
    if (errno == EACCES || errno == EPERM) R.Denied = true;
  }
  return R;
}

// Only echo replies reach a raw socket; the rest of the host's ICMP traffic
// is filtered in the kernel.
void FilterRawSocket(int Fd, int Family) {
  if (Family == AF_INET) {
    icmp_filter Filter{};
    // A set bit blocks its type. Echo reply is type 0, so the mask is 0xFFFFFFFE: everything but
    // bit 0.
    Filter.data = ~(1u << ICMP_ECHOREPLY);
    ::setsockopt(Fd, SOL_RAW, ICMP_FILTER, &Filter, sizeof Filter);
  } else {
    icmp6_filter Filter;
    // Blocking all must come first; it would wipe out the one type let through below.
    ICMP6_FILTER_SETBLOCKALL(&Filter);
    ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &Filter);
    ::setsockopt(Fd, IPPROTO_ICMPV6, ICMP6_FILTER, &Filter, sizeof Filter);
  }
}

socklen_t FillAddress(int Family, const std::array<uint8_t, 16>& Address, uint32_t Zone, sockaddr_storage& Out) {
  // Clears the port as well, which leaves the choice of a datagram socket's identifier to the
  // kernel when a source is bound.
  std::memset(&Out, 0, sizeof Out);
  if (Family == AF_INET) {
    auto* A = reinterpret_cast<sockaddr_in*>(&Out);
    A->sin_family = AF_INET;
    std::memcpy(&A->sin_addr, Address.data(), 4);
    return sizeof(sockaddr_in);
  }
  auto* A = reinterpret_cast<sockaddr_in6*>(&Out);
  A->sin6_family = AF_INET6;
  std::memcpy(&A->sin6_addr, Address.data(), 16);
  // A link-local address means nothing without its interface; IPv4 has no such field and ignores
  // Zone.
  A->sin6_scope_id = Zone;
  return sizeof(sockaddr_in6);
}

bool FromTarget(const TEchoRequest& Request, const sockaddr_storage& From, socklen_t Length) {
  if (Request.Family == AF_INET) {
    // Length and family are checked before the cast, so the address is read only if the kernel
    // filled it in.
    if (Length < socklen_t(sizeof(sockaddr_in)) || From.ss_family != AF_INET) return false;
    const auto* A = reinterpret_cast<const sockaddr_in*>(&From);
    return std::memcmp(&A->sin_addr, Request.Target.data(), 4) == 0;
  }
  if (Length < socklen_t(sizeof(sockaddr_in6)) || From.ss_family != AF_INET6) return false;
  const auto* A = reinterpret_cast<const sockaddr_in6*>(&From);
  return std::memcmp(&A->sin6_addr, Request.Target.data(), 16) == 0;
}

int TTLFromControl(msghdr& Message) {
  for (cmsghdr* C = CMSG_FIRSTHDR(&Message); C; C = CMSG_NXTHDR(&Message, C)) {
    if (C->cmsg_level == IPPROTO_IP && C->cmsg_type == IP_TTL && C->cmsg_len >= CMSG_LEN(sizeof(int))) {
      int TTL;
      // Copied out because control data need not be aligned for an int.
      std::memcpy(&TTL, CMSG_DATA(C), sizeof TTL);
      return TTL;
    }
  }
  return -1;
}

}  // namespace

// The one's complement sum of big-endian 16-bit words, an odd last byte taken as a high byte. The
// bytes 08 00 00 01 add up to 0x0801 and give 0xF7FE. Summed again with that checksum in place
// they reach 0xFFFF, which gives 0; IsRawIPv4EchoReply relies on this.
uint16_t InternetChecksum(TByteSpan Bytes) {
  uint32_t Sum = 0;
  size_t I = 0;
  for (; I + 1 < Bytes.size(); I += 2) Sum += uint32_t(Bytes[I]) << 8 | Bytes[I + 1];
  if (I < Bytes.size()) Sum += uint32_t(Bytes[I]) << 8;
  while (Sum >> 16) Sum = (Sum & 0xFFFF) + (Sum >> 16);
  return uint16_t(~Sum);
}

bool IsEchoReply(TByteSpan Message, const TEchoExpectation& Expect) {
  if (Message.size() != EchoHeaderSize + EchoPayload.size()) return false;
  if (Message[0] != Expect.ReplyType || Message[1] != 0) return false;
  uint16_t Id;
  // The identifier is compared as it lies in the packet, without byte swapping; Expect.Id must be
  // kept in that form. The sequence number is in host order.
  std::memcpy(&Id, Message.data() + 4, sizeof Id);
  const uint16_t Sequence = uint16_t(Message[6] << 8 | Message[7]);
  if (Id != Expect.Id || Sequence != Expect.Sequence) return false;
  return std::memcmp(Message.data() + EchoHeaderSize, EchoPayload.data(), EchoPayload.size()) == 0;
}

// Takes a whole IP datagram, as a raw IPv4 socket delivers it. TTL is written only when the answer
// is true.
bool IsRawIPv4EchoReply(TByteSpan Datagram, const std::array<uint8_t, 4>& Source,
                        const TEchoExpectation& Expect, int& TTL) {
  constexpr size_t MinHeader = 20;
  if (Datagram.size() < MinHeader || (Datagram[0] >> 4) != 4) return false;
  // The header's length is counted in 4-byte words: a first byte of 0x45 gives 5 * 4 = 20.
  const size_t HeaderSize = size_t(Datagram[0] & 0x0F) * 4;
  const size_t TotalLength = size_t(Datagram[2]) << 8 | Datagram[3];
  // Keeps the subspan below inside the datagram, and its length from wrapping below zero.
  if (HeaderSize < MinHeader || TotalLength < HeaderSize || TotalLength > Datagram.size()) return false;
  if (Datagram[9] != IPPROTO_ICMP) return false;
  if (std::memcmp(Datagram.data() + 12, Source.data(), 4) != 0) return false;
  const TByteSpan Message = Datagram.subspan(HeaderSize, TotalLength - HeaderSize);
  if (InternetChecksum(Message) != 0) return false;
  if (!IsEchoReply(Message, Expect)) return false;
  TTL = Datagram[8];
  return true;
}

TEchoResult SendEcho(const TEchoRequest& Request) {
  TEchoResult Result;
  if (Request.Family != AF_INET && Request.Family != AF_INET6) return Result;
  const TOpened Opened = OpenEchoSocket(Request.Family, Request.Sockets);
  if (Opened.Fd < 0) {
    if (Opened.Denied) Result.Status = TEchoStatus::AccessDenied;
    return Result;
  }
  // Owns the descriptor from here on, so each return below closes it.
  const TFd Socket(Opened.Fd);
  const int Fd = Socket.Get();
  const bool V4 = Request.Family == AF_INET;
  // From here on every failure is a request that got no valid reply.
  Result.Status = TEchoStatus::NoReply;

  if (Opened.Raw) FilterRawSocket(Fd, Request.Family);
  // A datagram socket delivers no IP header, so the TTL has to be asked for as control data. A raw
  // IPv4 socket has it in the header.
  if (V4 && !Opened.Raw) {
    const int On = 1;
    ::setsockopt(Fd, IPPROTO_IP, IP_RECVTTL, &On, sizeof On);
  }
  sockaddr_storage Address;
  if (Request.Source) {
    const socklen_t Length = FillAddress(Request.Family, *Request.Source, Request.Zone, Address);
    if (::bind(Fd, reinterpret_cast<sockaddr*>(&Address), Length) != 0) return Result;
  }
  // Connected, the socket hears of unreachable targets at once and takes
  // replies from the target only.
  const socklen_t TargetLength = FillAddress(Request.Family, Request.Target, Request.Zone, Address);
  if (::connect(Fd, reinterpret_cast<sockaddr*>(&Address), TargetLength) != 0) return Result;

  TEchoExpectation Expect;
  Expect.ReplyType = V4 ? IcmpEchoReply : uint8_t(ICMP6_ECHO_REPLY);
  Expect.Sequence = NextSequence();
  // The 0 is only a placeholder for a datagram socket, replaced after the send by the identifier
  // the kernel uses.
  Expect.Id = Opened.Raw ? RandomId() : 0;
  std::array<uint8_t, EchoHeaderSize + EchoPayload.size()> Packet{};
  Packet[0] = V4 ? IcmpEchoRequest : uint8_t(ICMP6_ECHO_REQUEST);
  std::memcpy(Packet.data() + 4, &Expect.Id, sizeof Expect.Id);
  Packet[6] = uint8_t(Expect.Sequence >> 8);
  Packet[7] = uint8_t(Expect.Sequence);
  std::memcpy(Packet.data() + EchoHeaderSize, EchoPayload.data(), EchoPayload.size());
  // The kernel sums ICMPv6 and datagram ICMP itself; raw IPv4 is ours.
  if (V4 && Opened.Raw) {
    // Comes last because it covers all other bytes, and its own field must still be zero while it
    // is computed.
    const uint16_t Sum = InternetChecksum(TByteSpan(Packet.data(), Packet.size()));
    Packet[2] = uint8_t(Sum >> 8);
    Packet[3] = uint8_t(Sum);
  }

  const int64_t Start = MonotonicNs();
  // Widened before multiplying; in 32 bits a timeout of 3 seconds in nanoseconds would overflow.
  const int64_t Deadline = Start + int64_t(Request.TimeoutMs) * 1000000;
  if (::send(Fd, Packet.data(), Packet.size(), MSG_NOSIGNAL) != ssize_t(Packet.size())) return Result;
  if (!Opened.Raw) {
    // A datagram socket's identifier is its bound "port", which the
    // kernel writes into every request and matches replies against.
    sockaddr_storage Local;
    socklen_t LocalLength = sizeof Local;
    if (::getsockname(Fd, reinterpret_cast<sockaddr*>(&Local), &LocalLength) != 0) return Result;
    // The port is in network order, the same form in which IsEchoReply reads the identifier.
    Expect.Id = V4 ? reinterpret_cast<sockaddr_in*>(&Local)->sin_port
                   : reinterpret_cast<sockaddr_in6*>(&Local)->sin6_port;
  }

  std::vector<uint8_t> Buffer(ReplyBufferSize);
  alignas(cmsghdr) uint8_t Control[256];
  for (;;) {
    // Worked out afresh on each pass, so a stream of unrelated packets cannot stretch the wait.
    const int64_t Left = Deadline - MonotonicNs();
    if (Left <= 0) return Result;
    pollfd P{Fd, POLLIN, 0};
    // Rounded up to whole milliseconds: 300000 ns left waits 1 ms. Rounded down it would be 0, and
    // the loop would spin until the deadline.
    const int Ready = ::poll(&P, 1, int((Left + 999999) / 1000000));
    if (Ready < 0 && errno != EINTR) return Result;
    // A timeout or a signal goes round again, and the check of the time left decides whether to
    // stop.
    if (Ready <= 0) continue;

    sockaddr_storage From{};
    iovec Io{Buffer.data(), Buffer.size()};
    msghdr M{};
    M.msg_name = &From;
    // Set again on each pass, as recvmsg overwrites the lengths with what it stored.
    M.msg_namelen = sizeof From;
    M.msg_iov = &Io;
    M.msg_iovlen = 1;
    M.msg_control = Control;
    M.msg_controllen = sizeof Control;
    // Poll may report a packet that is gone by the time it is read; a blocking read could then
    // wait past the deadline.
    const ssize_t Got = ::recvmsg(Fd, &M, MSG_DONTWAIT);
    if (Got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      // An ICMP error for our request (unreachable, refused): no reply.
      return Result;
    }
    if (M.msg_flags & MSG_TRUNC) continue;
    const TByteSpan Bytes(Buffer.data(), size_t(Got));
    int TTL = -1;
    bool Ours;
    if (V4 && Opened.Raw) {
      std::array<uint8_t, 4> Source;
      std::memcpy(Source.data(), Request.Target.data(), 4);
      Ours = IsRawIPv4EchoReply(Bytes, Source, Expect, TTL);
    } else {
      Ours = FromTarget(Request, From, M.msg_namelen) && IsEchoReply(Bytes, Expect);
      if (V4) TTL = TTLFromControl(M);
    }
    // Another program's reply, or a late one to an earlier request, is passed over and the wait
    // goes on.
    if (!Ours) continue;
    Result.Status = TEchoStatus::Success;
    Result.RoundTripMs = double(MonotonicNs() - Start) / 1e6;
    // IPv6 has no value here and reports -1, as does IPv4 when the kernel attached no TTL.
    Result.TTL = V4 ? TTL : -1;
    return Result;
  }
}

}  // namespace Meterix::Platform
