// Route look-ups and neighbour resolution over rtnetlink.
#include "platform/net/neighbours.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/net/netlink_socket.h"

namespace Meterix::Platform {

namespace {

// Often enough that a quick answer is seen at once, seldom enough that a
// three-second wait costs little.
constexpr int PollIntervalMs = 10;
// The discard service: whatever reaches it is thrown away.
constexpr uint16_t DiscardPort = 9;

size_t AddressSize(int Family) { return Family == AF_INET ? 4 : Family == AF_INET6 ? 16 : 0; }

// Takes only data of exactly the family's length and leaves Out untouched otherwise. An IPv4
// address becomes its four bytes and twelve zeros, so two addresses of one family can be compared
// as whole arrays.
bool CopyAddress(int Family, TByteSpan Data, TAddress16& Out) {
  const size_t Size = AddressSize(Family);
  if (Size == 0 || Data.size() != Size) return false;
  Out = {};
  std::memcpy(Out.data(), Data.data(), Size);
  return true;
}

bool IsZero(const TAddress16& A) {
  for (uint8_t B : A)
    if (B) return false;
  return true;
}

// The monotonic clock keeps a deadline right when the wall clock is set during the wait.
int64_t MonotonicMs() {
  timespec T;
  ::clock_gettime(CLOCK_MONOTONIC, &T);
  return int64_t(T.tv_sec) * 1000 + T.tv_nsec / 1000000;
}

// Closes its descriptor on every way out of a scope. Copying is forbidden because two owners would
// close the same number twice, perhaps after it had been given to another file.
class TFd {
 public:
  explicit TFd(int Fd) : FFd(Fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;

 private:
  int FFd;
};

// An empty UDP datagram to the discard port, leaving through interface
// Index: the kernel must resolve the neighbour before it can go out.
// Answers 0 or the errno of a refused socket.
int Provoke(int Family, const TAddress16& Target, uint32_t Index, const std::optional<TAddress16>& Source) {
  const int Fd = ::socket(Family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (Fd < 0) return errno;
  const TFd Owner(Fd);
  sockaddr_storage To{};
  socklen_t ToLength;
  // Sized for the IPv6 packet info, the larger of the two, so either family's control message
  // fits; the alignment lets the bytes be used as a cmsghdr.
  alignas(cmsghdr) uint8_t Control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
  msghdr M{};
  M.msg_name = &To;
  M.msg_control = Control;
  cmsghdr* C = reinterpret_cast<cmsghdr*>(Control);
  if (Family == AF_INET) {
    auto* A = reinterpret_cast<sockaddr_in*>(&To);
    A->sin_family = AF_INET;
    A->sin_port = htons(DiscardPort);
    std::memcpy(&A->sin_addr, Target.data(), 4);
    ToLength = sizeof *A;
    in_pktinfo Info{};
    Info.ipi_ifindex = int(Index);
    // When sending, ipi_spec_dst is the source address; left zero, the kernel chooses one.
    if (Source) std::memcpy(&Info.ipi_spec_dst, Source->data(), 4);
    C->cmsg_level = IPPROTO_IP;
    C->cmsg_type = IP_PKTINFO;
    C->cmsg_len = CMSG_LEN(sizeof Info);
    std::memcpy(CMSG_DATA(C), &Info, sizeof Info);
    // The total counts the padding after the data, while cmsg_len above does not: on a 64-bit
    // system the 12-byte in_pktinfo gives 32 here and 28 there.
    M.msg_controllen = CMSG_SPACE(sizeof Info);
  } else {
    auto* A = reinterpret_cast<sockaddr_in6*>(&To);
    A->sin6_family = AF_INET6;
    A->sin6_port = htons(DiscardPort);
    std::memcpy(&A->sin6_addr, Target.data(), 16);
    // A link-local target is ambiguous without its interface, so the scope carries the index as
    // well as the packet info.
    A->sin6_scope_id = Index;
    ToLength = sizeof *A;
    in6_pktinfo Info{};
    Info.ipi6_ifindex = Index;
    if (Source) std::memcpy(&Info.ipi6_addr, Source->data(), 16);
    C->cmsg_level = IPPROTO_IPV6;
    C->cmsg_type = IPV6_PKTINFO;
    C->cmsg_len = CMSG_LEN(sizeof Info);
    std::memcpy(CMSG_DATA(C), &Info, sizeof Info);
    M.msg_controllen = CMSG_SPACE(sizeof Info);
  }
  M.msg_namelen = ToLength;
  // A failed send says nothing the neighbour table will not say better.
  (void)::sendmsg(Fd, &M, MSG_NOSIGNAL | MSG_DONTWAIT);
  return 0;
}

}  // namespace

// Gives nothing for a short header, a family other than the two IP ones, broken attributes or a
// route without an output interface. A route with no gateway is still an answer, with HasGateway
// false.
std::optional<TRouteAnswer> DecodeRouteAnswer(TByteSpan Payload) {
  rtmsg Header;
  if (!ReadHeader(Payload, Header) || AddressSize(Header.rtm_family) == 0) return std::nullopt;
  TRouteAnswer R;
  R.Type = Header.rtm_type;
  bool HaveOut = false;
  TNetlinkAttrReader Attrs(AfterHeader(Payload, sizeof Header));
  TNetlinkAttr A;
  while (Attrs.Next(A)) {
    switch (A.Type) {
      case RTA_OIF: HaveOut = AttrU32(A, R.OutIndex); break;
      case RTA_GATEWAY:
        if (CopyAddress(Header.rtm_family, A.Data, R.Gateway)) {
          R.GatewayFamily = Header.rtm_family;
          // An all-zero gateway means the target is reached directly, so it does not count as one.
          R.HasGateway = !IsZero(R.Gateway);
        }
        break;
      case RTA_VIA: {
        // A next hop of the other family: two bytes of family, then it.
        uint16_t Family;
        // This leaves the switch only; the walk goes on with the next attribute.
        if (A.Data.size() < sizeof Family) break;
        std::memcpy(&Family, A.Data.data(), sizeof Family);
        if (CopyAddress(Family, A.Data.subspan(sizeof Family), R.Gateway)) {
          R.GatewayFamily = uint8_t(Family);
          R.HasGateway = !IsZero(R.Gateway);
        }
        break;
      }
      case RTA_PREFSRC:
        R.HasPreferredSource = CopyAddress(Header.rtm_family, A.Data, R.PreferredSource);
        break;
      default: break;
    }
  }
  // Whether the attributes were malformed is known only once the walk has ended, so the check
  // comes after the loop.
  if (Attrs.Malformed() || !HaveOut) return std::nullopt;
  return R;
}

// Asks the kernel which route it would use for one target. OutIndex 0 leaves the interface to the
// kernel. Raises ENetlinkError for another family or when no answer could be decoded.
TRouteAnswer LookupRoute(int Family, const TAddress16& Target, uint32_t OutIndex) {
  const size_t Size = AddressSize(Family);
  if (Size == 0) throw ENetlinkError("Cannot look up a route", EAFNOSUPPORT);
  TNetlinkSocket Socket(NETLINK_ROUTE);
  // A single answer comes without a closing message; the acknowledgement
  // ends it.
  TNetlinkRequest Request(RTM_GETROUTE, NLM_F_ACK);
  rtmsg Header{};
  Header.rtm_family = uint8_t(Family);
  // The full prefix length, 4 * 8 = 32 or 16 * 8 = 128, names a single host.
  Header.rtm_dst_len = uint8_t(Size * 8);
  Request.AddHeader(Header);
  Request.AddAttr(RTA_DST, Target.data(), Size);
  if (OutIndex != 0) Request.AddAttr(RTA_OIF, &OutIndex, sizeof OutIndex);
  std::optional<TRouteAnswer> Answer;
  Socket.Exchange(Request, [&](const TNetlinkMessage& M) {
    if (M.Type == RTM_NEWROUTE && !Answer) Answer = DecodeRouteAnswer(M.Payload);
  });
  if (!Answer) throw ENetlinkError("The kernel gave no usable route answer", EPROTO);
  return *Answer;
}

// An entry must name its address and a positive interface index; the index is signed in the
// header, so it is checked before the cast. The link address may stay empty, as it does while an
// entry is unresolved.
std::optional<TNeighbourEntry> DecodeNeighbourMessage(TByteSpan Payload) {
  ndmsg Header;
  if (!ReadHeader(Payload, Header) || AddressSize(Header.ndm_family) == 0 || Header.ndm_ifindex <= 0)
    return std::nullopt;
  TNeighbourEntry E;
  E.Family = Header.ndm_family;
  E.Index = uint32_t(Header.ndm_ifindex);
  E.State = Header.ndm_state;
  bool HaveDestination = false;
  TNetlinkAttrReader Attrs(AfterHeader(Payload, sizeof Header));
  TNetlinkAttr A;
  while (Attrs.Next(A)) {
    if (A.Type == NDA_DST) HaveDestination = CopyAddress(E.Family, A.Data, E.Address);
    if (A.Type == NDA_LLADDR) E.LinkAddress.assign(A.Data.begin(), A.Data.end());
  }
  if (Attrs.Malformed() || !HaveDestination) return std::nullopt;
  return E;
}

namespace {

// Dumps the family's whole table and filters it here; Index 0 matches the address on any
// interface, and the first match wins. An incomplete dump is asked again, up to five times, after
// which the last one's result stands.
std::optional<TNeighbourEntry> FindNeighbourOn(TNetlinkSocket& Socket, int Family, const TAddress16& Target,
                                               uint32_t Index) {
  std::optional<TNeighbourEntry> Found;
  for (int Attempt = 0; Attempt < 5; ++Attempt) {
    // A match from an interrupted dump may be out of date, so each attempt starts with none.
    Found.reset();
    TNetlinkRequest Request(RTM_GETNEIGH, NLM_F_DUMP);
    ndmsg Header{};
    Header.ndm_family = uint8_t(Family);
    Request.AddHeader(Header);
    const bool Complete = Socket.Exchange(Request, [&](const TNetlinkMessage& M) {
      if (M.Type != RTM_NEWNEIGH || Found) return;
      auto E = DecodeNeighbourMessage(M.Payload);
      if (E && E->Address == Target && (Index == 0 || E->Index == Index)) Found = std::move(E);
    });
    if (Complete) break;
  }
  return Found;
}

}  // namespace

std::optional<TNeighbourEntry> FindNeighbour(int Family, const TAddress16& Target, uint32_t Index) {
  if (AddressSize(Family) == 0) throw ENetlinkError("Cannot read the neighbour table", EAFNOSUPPORT);
  TNetlinkSocket Socket(NETLINK_ROUTE);
  return FindNeighbourOn(Socket, Family, Target, Index);
}

// These are the states in which the kernel can send without first waiting for an answer. A stale
// entry counts, since its link address is still known; incomplete and failed ones do not.
bool IsUsableNeighbourState(uint16_t State) {
  return (State & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT | NUD_NOARP)) != 0;
}

// Looks in the table first and sends nothing if a usable entry is there; otherwise provokes the
// kernel and polls the table until a verdict or the time-out. Entry is written whenever a poll
// finds a match, so after Failed or TimedOut it may hold the last state seen; with no match it is
// left alone. Netlink errors come back as outcomes, not exceptions.
TNeighbourOutcome ResolveNeighbour(int Family, const TAddress16& Target, uint32_t Index,
                                   const std::optional<TAddress16>& Source, int TimeoutMs,
                                   TNeighbourEntry& Entry) {
  // Taken before the first look, so the time that look needs counts against the time-out.
  const int64_t Deadline = MonotonicMs() + TimeoutMs;
  try {
    if (AddressSize(Family) == 0) return TNeighbourOutcome::Unsupported;
    TNetlinkSocket Socket(NETLINK_ROUTE);
    auto Current = FindNeighbourOn(Socket, Family, Target, Index);
    if (Current && IsUsableNeighbourState(Current->State)) {
      Entry = *Current;
      return TNeighbourOutcome::Resolved;
    }
    // Only a refused socket is reported here; a send that failed shows up later as Failed or
    // TimedOut.
    const int Refused = Provoke(Family, Target, Index, Source);
    if (Refused == EACCES || Refused == EPERM) return TNeighbourOutcome::Denied;
    if (Refused == EAFNOSUPPORT) return TNeighbourOutcome::Unsupported;
    if (Refused != 0) return TNeighbourOutcome::Error;
    for (;;) {
      // The send above put a failed entry back to incomplete before it
      // returned, so a failed state seen now is a fresh verdict.
      Current = FindNeighbourOn(Socket, Family, Target, Index);
      if (Current) {
        Entry = *Current;
        if (IsUsableNeighbourState(Current->State)) return TNeighbourOutcome::Resolved;
        if (Current->State & NUD_FAILED) return TNeighbourOutcome::Failed;
      }
      const int64_t Left = Deadline - MonotonicMs();
      // Checked after the table was read, so even a time-out of 0 gets one look after the send.
      if (Left <= 0) return TNeighbourOutcome::TimedOut;
      // The last sleep is cut to what remains: with 4 ms left it sleeps 4, not 10, and the table
      // is read once more before giving up.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(Left, PollIntervalMs)));
    }
  } catch (const ENetlinkError& E) {
    if (E.Error() == EACCES || E.Error() == EPERM) return TNeighbourOutcome::Denied;
    if (E.Error() == EAFNOSUPPORT || E.Error() == EOPNOTSUPP) return TNeighbourOutcome::Unsupported;
    return TNeighbourOutcome::Error;
  }
}

}  // namespace Meterix::Platform
