// Netlink request/answer exchange with the kernel.
#include "platform/net/netlink_socket.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace Meterix::Platform {

namespace {

constexpr size_t Align4(size_t N) { return (N + 3) & ~size_t(3); }

// The kernel answers at once; a silent socket means something is badly
// wrong, and the main loop must not hang on it.
constexpr int ReceiveTimeoutMs = 2000;

// The kernel fills a dump's datagrams up to the largest read it has seen
// on the socket, capped at 32 KiB (more only for single messages larger
// than that); a read buffer twice as large takes any of them whole.  A
// smaller first read would spare the kernel a page allocation per dump,
// but a link whose description outgrows the reads seen so far is then
// left out of the link dump without a word, and every link after it.
constexpr size_t FirstBufferSize = 65536;

}  // namespace

ENetlinkError::ENetlinkError(const std::string& What, int Error)
    : std::runtime_error(What + ": " + std::strerror(Error)), FError(Error) {}

TNetlinkRequest::TNetlinkRequest(uint16_t Type, uint16_t Flags) {
  nlmsghdr Header{};
  Header.nlmsg_type = Type;
  Header.nlmsg_flags = uint16_t(Flags | NLM_F_REQUEST);
  AddHeader(Header);
}

void TNetlinkRequest::AddBytes(const void* Data, size_t Size) {
  const auto* P = static_cast<const uint8_t*>(Data);
  FBytes.insert(FBytes.end(), P, P + Size);
  FBytes.resize(Align4(FBytes.size()), 0);
}

void TNetlinkRequest::AddAttr(uint16_t Type, const void* Data, size_t Size) {
  nlattr Attr{};
  Attr.nla_len = uint16_t(sizeof(nlattr) + Size);
  Attr.nla_type = Type;
  const size_t At = FBytes.size();
  FBytes.resize(At + sizeof Attr);
  std::memcpy(FBytes.data() + At, &Attr, sizeof Attr);
  AddBytes(Data, Size);
}

void TNetlinkRequest::AddAttrString(uint16_t Type, const std::string& Text) {
  AddAttr(Type, Text.c_str(), Text.size() + 1);
}

std::vector<uint8_t> TNetlinkRequest::Bytes(uint32_t Seq) const {
  std::vector<uint8_t> Out = FBytes;
  nlmsghdr Header;
  std::memcpy(&Header, Out.data(), sizeof Header);
  Header.nlmsg_len = uint32_t(Out.size());
  Header.nlmsg_seq = Seq;
  std::memcpy(Out.data(), &Header, sizeof Header);
  return Out;
}

TNetlinkSocket::TNetlinkSocket(int Protocol, uint32_t Groups, int ReceiveBufferSize)
    : FGroups(Groups), FBuffer(FirstBufferSize) {
  FFd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, Protocol);
  if (FFd < 0) throw ENetlinkError("Cannot open a netlink socket", errno);
  timeval Timeout{ReceiveTimeoutMs / 1000, (ReceiveTimeoutMs % 1000) * 1000};
  ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof Timeout);
  if (ReceiveBufferSize > 0) ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferSize, sizeof ReceiveBufferSize);
  // Only complete answers interest us; strict checking makes the kernel
  // refuse a malformed request instead of guessing.
  const int One = 1;
  ::setsockopt(FFd, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &One, sizeof One);
  sockaddr_nl Local{};
  Local.nl_family = AF_NETLINK;
  Local.nl_groups = Groups;
  socklen_t Length = sizeof Local;
  if (::bind(FFd, reinterpret_cast<sockaddr*>(&Local), sizeof Local) != 0 ||
      ::getsockname(FFd, reinterpret_cast<sockaddr*>(&Local), &Length) != 0) {
    const int E = errno;
    ::close(FFd);
    throw ENetlinkError("Cannot bind a netlink socket", E);
  }
  FPortId = Local.nl_pid;
  // Distinct sockets of one process start from different numbers, so a
  // stale answer is never taken for a fresh one.
  FSeq = uint32_t(::time(nullptr));
}

TNetlinkSocket::~TNetlinkSocket() {
  if (FFd >= 0) ::close(FFd);
}

size_t TNetlinkSocket::Receive(bool Peek, bool& Truncated, bool& Announcement) {
  for (;;) {
    if (Peek) {
      const ssize_t Peeked = ::recv(FFd, FBuffer.data(), FBuffer.size(), MSG_PEEK | MSG_TRUNC);
      if (Peeked < 0) {
        if (errno == EINTR) continue;
        if (errno == ENOBUFS && FGroups != 0) {
          FAnnouncementsLost = true;
          continue;
        }
        throw ENetlinkError("Cannot read a netlink answer", errno);
      }
      if (size_t(Peeked) > FBuffer.size()) FBuffer.resize(size_t(Peeked));
    }
    sockaddr_nl From{};
    socklen_t FromLength = sizeof From;
    const ssize_t Got = ::recvfrom(FFd, FBuffer.data(), FBuffer.size(), MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&From), &FromLength);
    if (Got < 0) {
      if (errno == EINTR) continue;
      // The kernel dropped announcements for want of room and says so
      // once; answers to our own requests are never dropped.
      if (errno == ENOBUFS && FGroups != 0) {
        FAnnouncementsLost = true;
        continue;
      }
      throw ENetlinkError("Cannot read a netlink answer", errno);
    }
    if (From.nl_pid != 0) continue;
    Announcement = From.nl_groups != 0;
    Truncated = size_t(Got) > FBuffer.size();
    if (!Truncated) return size_t(Got);
    // The tail is lost: grow for the next time and keep what arrived.
    const size_t Kept = FBuffer.size();
    FBuffer.resize(size_t(Got));
    return Kept;
  }
}

bool TNetlinkSocket::TakeAnnouncementsLost() {
  const bool Lost = FAnnouncementsLost;
  FAnnouncementsLost = false;
  return Lost;
}

bool TNetlinkSocket::Exchange(const TNetlinkRequest& Request, TMessageSink OnMessage) {
  return Exchange(Request, OnMessage, [](const TNetlinkMessage&) {});
}

bool TNetlinkSocket::Exchange(const TNetlinkRequest& Request, TMessageSink OnMessage,
                              TMessageSink OnAnnouncement) {
  const uint32_t Seq = ++FSeq;
  FRequest.assign(Request.Draft().begin(), Request.Draft().end());
  nlmsghdr Header;
  std::memcpy(&Header, FRequest.data(), sizeof Header);
  Header.nlmsg_len = uint32_t(FRequest.size());
  Header.nlmsg_seq = Seq;
  std::memcpy(FRequest.data(), &Header, sizeof Header);
  const bool Dump = (Header.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
  sockaddr_nl Kernel{};
  Kernel.nl_family = AF_NETLINK;
  for (;;) {
    const ssize_t Sent = ::sendto(FFd, FRequest.data(), FRequest.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&Kernel), sizeof Kernel);
    if (Sent == ssize_t(FRequest.size())) break;
    if (Sent < 0 && errno == EINTR) continue;
    throw ENetlinkError("Cannot send a netlink request", Sent < 0 ? errno : EMSGSIZE);
  }

  bool Complete = true;
  for (;;) {
    bool Truncated = false, Announcement = false;
    const size_t Got = Receive(!Dump, Truncated, Announcement);
    TNetlinkMessageReader Reader(TByteSpan(FBuffer.data(), Got));
    TNetlinkMessage M;
    if (Announcement) {
      // Queued before, between or after the parts of our answer.
      while (Reader.Next(M)) OnAnnouncement(M);
      if (Truncated || Reader.Malformed()) FAnnouncementsLost = true;
      continue;
    }
    while (Reader.Next(M)) {
      if (M.Seq != Seq || M.PortId != FPortId) continue;
      if (M.Flags & NLM_F_DUMP_INTR) Complete = false;
      if (M.Type == NLMSG_NOOP) continue;
      if (M.Type == NLMSG_ERROR) {
        nlmsgerr Error;
        if (!ReadHeader(M.Payload, Error)) throw ENetlinkError("Malformed netlink answer", EPROTO);
        if (Error.error != 0) throw ENetlinkError("The kernel refused a netlink request", -Error.error);
        return Complete;
      }
      if (M.Type == NLMSG_DONE) {
        int Status = 0;
        if (ReadHeader(M.Payload, Status) && Status < 0)
          throw ENetlinkError("A netlink dump failed", -Status);
        return Complete;
      }
      OnMessage(M);
    }
    // A cut datagram ends in a message that runs past the bytes we have;
    // the rest of the dump still follows and must be taken off the socket.
    if (Truncated) {
      Complete = false;
      continue;
    }
    if (Reader.Malformed()) throw ENetlinkError("Malformed netlink answer", EPROTO);
  }
}

}  // namespace Meterix::Platform
