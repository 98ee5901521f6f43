/*
 * Wraps the Linux socket, poll and resolver calls so that they return a kind, while Fail keeps the
 * error number in a per-thread variable. Endpoints are converted to system addresses by ToSockAddr
 * and back by FromSockAddr. Calls with a time limit note a monotonic start time and, after an
 * interruption, wait in poll only for what is left of it. Success does not clear the stored error,
 * so it is meaningful only right after a failure on the same thread.
 */
#include "kinlet/net/socket/socket_platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace Kinlet {

namespace {

thread_local int ThreadLastError = 0;
// Replacements for the system's socket and lookup calls, used for the whole process; null selects
// the system's own. They are plain variables without a lock, so they have to be set before other
// threads open sockets or look up names.
TSocketCreateFunction SocketCreateFunction = nullptr;
TResolveFunction ResolveFunction = nullptr;

// Storing the number and deriving the kind in one step keeps the two from disagreeing.
TKinletSocketResult Fail(int Code, bool Connecting = false) {
  ThreadLastError = Code;
  return KindOfError(Code, Connecting);
}

bool WouldBlock(int Code) { return Code == EAGAIN || Code == EWOULDBLOCK; }

// Milliseconds left of TimeoutMs since Start; -1 when there is no time-out.
int RemainingMs(uint64_t Start, int32_t TimeoutMs) {
  // -1 is poll's value for an endless wait. With a limit of 1000, 300 ms elapsed leave 700 and
  // 1200 ms leave 0; comparing before subtracting keeps the unsigned difference from wrapping.
  if (TimeoutMs <= 0) return -1;
  const uint64_t Elapsed = KinletTickCount() - Start;
  return Elapsed >= uint64_t(TimeoutMs) ? 0 : int(uint64_t(TimeoutMs) - Elapsed);
}

// After an interruption: waits for the event for the rest of the time.
// False when that time ran out; true when the call may be repeated (also
// when poll itself failed, so that the repeated call reports why).
bool WaitForRest(int Handle, short Events, uint64_t Start, int32_t TimeoutMs) {
  for (;;) {
    const int Rest = RemainingMs(Start, TimeoutMs);
    if (Rest == 0) return false;
    pollfd P{Handle, Events, 0};
    const int N = poll(&P, 1, Rest);
    // Interrupted again: the loop works out the rest anew, so repeated signals cannot stretch the
    // deadline.
    if (N < 0 && errno == EINTR) continue;
    return N != 0;
  }
}

// A blocking socket reports EAGAIN only when its time-out expired.
int TimeoutCode(int Code, int32_t TimeoutMs) { return WouldBlock(Code) && TimeoutMs > 0 ? ETIMEDOUT : Code; }

// A larger request is cut rather than refused; Done tells the caller how much was really moved.
size_t ClampCount(size_t Count) { return Count > size_t(INT32_MAX) ? size_t(INT32_MAX) : Count; }

// Accepts numeric text only, and its callers report false as EINVAL. An IPv6 interface travels in
// ScopeId, since inet_pton takes no "%" suffix in the text.
bool ToSockAddr(const TEndpoint& Endpoint, sockaddr_storage& Address, socklen_t& Length) {
  std::memset(&Address, 0, sizeof Address);
  if (Endpoint.Host.empty() || Endpoint.Host.size() > 63) return false;
  if (Endpoint.IsIPv6) {
    auto* A = reinterpret_cast<sockaddr_in6*>(&Address);
    A->sin6_family = AF_INET6;
    A->sin6_port = htons(Endpoint.Port);
    A->sin6_scope_id = Endpoint.ScopeId;
    if (inet_pton(AF_INET6, Endpoint.Host.c_str(), &A->sin6_addr) != 1) return false;
    Length = sizeof(sockaddr_in6);
  } else {
    auto* A = reinterpret_cast<sockaddr_in*>(&Address);
    A->sin_family = AF_INET;
    A->sin_port = htons(Endpoint.Port);
    if (inet_pton(AF_INET, Endpoint.Host.c_str(), &A->sin_addr) != 1) return false;
    Length = sizeof(sockaddr_in);
  }
  return true;
}

// The dotted quad of an IPv4 address, as inet_ntop writes it; every
// datagram's sender goes through here, and inet_ntop formats with printf.
size_t DottedQuad(const in_addr& Address, char* Text) {
  // The address is stored in network order, so its bytes in memory are already in reading order on
  // any machine.
  const auto* Octets = reinterpret_cast<const uint8_t*>(&Address.s_addr);
  size_t Length = 0;
  for (int I = 0; I < 4; ++I) {
    if (I > 0) Text[Length++] = '.';
    const unsigned Octet = Octets[I];
    // 192 writes 1, 9, 2; 105 writes 1, 0, 5, the zero being kept because the test is on the whole
    // octet; 7 writes a single digit. The longest result has 15 characters and gets no terminator,
    // so the caller must use the returned length.
    if (Octet >= 100) Text[Length++] = static_cast<char>('0' + Octet / 100);
    if (Octet >= 10) Text[Length++] = static_cast<char>('0' + Octet / 10 % 10);
    Text[Length++] = static_cast<char>('0' + Octet % 10);
  }
  return Length;
}

// The length is checked before the address is read as a family's structure, so a short or absent
// address gives false, as does any other family.
bool FromSockAddr(const sockaddr* Address, socklen_t Length, TEndpoint& Endpoint) {
  char Text[64] = {};
  if (Address->sa_family == AF_INET && Length >= socklen_t(sizeof(sockaddr_in))) {
    const auto* A = reinterpret_cast<const sockaddr_in*>(Address);
    Endpoint.IsIPv6 = false;
    Endpoint.Host.assign(Text, DottedQuad(A->sin_addr, Text));
    Endpoint.Port = ntohs(A->sin_port);
    // Cleared because the caller's endpoint may still hold the scope of an earlier IPv6 peer.
    Endpoint.ScopeId = 0;
    return true;
  }
  if (Address->sa_family == AF_INET6 && Length >= socklen_t(sizeof(sockaddr_in6))) {
    const auto* A = reinterpret_cast<const sockaddr_in6*>(Address);
    if (!inet_ntop(AF_INET6, &A->sin6_addr, Text, sizeof Text)) return false;
    Endpoint = TEndpoint{true, Text, ntohs(A->sin6_port), A->sin6_scope_id};
    return true;
  }
  return false;
}

}  // namespace

uint64_t KinletTickCount() {
  timespec T{};
  clock_gettime(CLOCK_MONOTONIC, &T);
  // Whole milliseconds: 5 s and 250000000 ns give 5250. The clock's starting point is arbitrary,
  // so only differences between two readings mean anything, but setting the system time does not
  // disturb them.
  return uint64_t(T.tv_sec) * 1000u + uint64_t(T.tv_nsec) / 1000000u;
}

int LastSocketError() { return ThreadLastError; }
void SetLastSocketError(int Code) { ThreadLastError = Code; }

void SetSocketCreateFunction(TSocketCreateFunction Function) { SocketCreateFunction = Function; }
void SetResolveFunction(TResolveFunction Function) { ResolveFunction = Function; }

bool IsNumericAddress(const std::string& Host, bool IPv6) {
  if (Host.empty() || Host.size() > 63) return false;
  // Large enough for an address of either family; the parsed bytes are not used.
  unsigned char Buffer[sizeof(in6_addr)];
  return inet_pton(IPv6 ? AF_INET6 : AF_INET, Host.c_str(), Buffer) == 1;
}

TKinletSocketResult SysSocket(bool IPv6, bool Udp, int& Handle) {
  const int Domain = IPv6 ? AF_INET6 : AF_INET;
  // Set in the same call, so that no other thread can start a program that inherits the handle in
  // between.
  const int Type = (Udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC;
  const int Protocol = Udp ? IPPROTO_UDP : IPPROTO_TCP;
  Handle = SocketCreateFunction ? SocketCreateFunction(Domain, Type, Protocol) : socket(Domain, Type, Protocol);
  if (Handle < 0) {
    // Any negative result becomes -1, the value the socket classes hold for no handle.
    Handle = -1;
    return Fail(errno);
  }
  return TKinletSocketResult::srOk;
}

// Blocking describes the mode the handle is already in and does not change it. An undisturbed
// connect is limited by the socket's own send time-out; TimeoutMs is used only for the wait after
// an interruption.
TKinletSocketResult SysConnect(int Handle, const TEndpoint& Endpoint, bool Blocking, int32_t TimeoutMs) {
  sockaddr_storage Address;
  socklen_t Length = 0;
  if (!ToSockAddr(Endpoint, Address, Length)) return Fail(EINVAL, true);
  const uint64_t Start = KinletTickCount();
  if (connect(Handle, reinterpret_cast<sockaddr*>(&Address), Length) == 0) return TKinletSocketResult::srOk;
  int Code = errno;
  if (Code == EINTR) {
    // The kernel goes on connecting; a second connect would only say
    // EALREADY, so wait for the outcome the way a non-blocking connect does.
    if (!Blocking) return Fail(EINPROGRESS, true);
    if (!WaitForRest(Handle, POLLOUT, Start, TimeoutMs)) return Fail(ETIMEDOUT, true);
    // Poll tells only that the attempt has ended; SO_ERROR tells how, with 0 for connected.
    int SoError = 0;
    socklen_t Size = sizeof SoError;
    if (getsockopt(Handle, SOL_SOCKET, SO_ERROR, &SoError, &Size) != 0) return Fail(errno, true);
    if (SoError == 0) return TKinletSocketResult::srOk;
    return Fail(SoError, true);
  }
  // A blocking connect cut short by SO_SNDTIMEO.
  if (Blocking && (Code == EINPROGRESS || WouldBlock(Code))) Code = ETIMEDOUT;
  return Fail(Code, true);
}

TKinletSocketResult SysBind(int Handle, const TEndpoint& Endpoint) {
  sockaddr_storage Address;
  socklen_t Length = 0;
  if (!ToSockAddr(Endpoint, Address, Length)) return Fail(EINVAL);
  if (bind(Handle, reinterpret_cast<sockaddr*>(&Address), Length) == 0) return TKinletSocketResult::srOk;
  return Fail(errno);
}

TKinletSocketResult SysListen(int Handle, int Backlog) {
  if (listen(Handle, Backlog) == 0) return TKinletSocketResult::srOk;
  return Fail(errno);
}

TKinletSocketResult SysAccept(int Handle, int& NewHandle, TEndpoint& Endpoint, bool NonBlocking,
                              int32_t TimeoutMs) {
  NewHandle = -1;
  Endpoint = TEndpoint{};
  // Without a limit the start time is never looked at, so the clock is not read.
  const uint64_t Start = TimeoutMs > 0 ? KinletTickCount() : 0;
  for (;;) {
    sockaddr_storage Address;
    // Set anew on each pass, because the call overwrites it with the real length.
    socklen_t Length = 128;
    const int N = accept4(Handle, reinterpret_cast<sockaddr*>(&Address), &Length,
                          SOCK_CLOEXEC | (NonBlocking ? SOCK_NONBLOCK : 0));
    if (N >= 0) {
      NewHandle = N;
      // The result is ignored on purpose: a peer address that cannot be expressed leaves Endpoint
      // blank, but the connection is still accepted.
      FromSockAddr(reinterpret_cast<sockaddr*>(&Address), Length, Endpoint);
      return TKinletSocketResult::srOk;
    }
    const int Code = errno;
    if (Code == EINTR) {
      if (!WaitForRest(Handle, POLLIN, Start, TimeoutMs)) return Fail(ETIMEDOUT);
      continue;
    }
    return Fail(TimeoutCode(Code, TimeoutMs));
  }
}

namespace {

// One transfer call, repeated while it is interrupted or, once the socket
// has been seen busy, while it would block: the first try blocks as the
// socket is set up to, later tries wait in poll so the deadline holds.
template <typename TTransfer>
TKinletSocketResult Transfer(int Handle, short Events, int Flags, int32_t TimeoutMs, size_t& Done,
                             TTransfer Call) {
  // Zero unless a call succeeds. A success may cover less than was asked for, so a caller with
  // more to move has to call again.
  Done = 0;
  const uint64_t Start = TimeoutMs > 0 ? KinletTickCount() : 0;
  for (;;) {
    const ssize_t N = Call(Flags);
    if (N >= 0) {
      Done = size_t(N);
      return TKinletSocketResult::srOk;
    }
    const int Code = errno;
    if (Code == EINTR || ((Flags & MSG_DONTWAIT) && WouldBlock(Code))) {
      // With a limit of 1000 ms and a signal after 400, poll waits at most 600 ms more.
      if (!WaitForRest(Handle, Events, Start, TimeoutMs)) return Fail(ETIMEDOUT);
      // From now on the call itself must not block, or the socket's own time-out would start
      // afresh and overrun the deadline. If poll reports readiness but the data is gone by then,
      // EAGAIN leads back to waiting for the rest.
      Flags |= MSG_DONTWAIT;
      continue;
    }
    // On the first try EAGAIN becomes ETIMEDOUT only if a limit was given; with none it stays
    // srWouldBlock, as on a non-blocking socket.
    return Fail(TimeoutCode(Code, TimeoutMs));
  }
}

}  // namespace

TKinletSocketResult SysSend(int Handle, const void* Buffer, size_t Count, size_t& Done, int32_t TimeoutMs) {
  Count = ClampCount(Count);
  // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, reported as srConnectionLost,
  // where the default would be a signal that ends the process.
  return Transfer(Handle, POLLOUT, MSG_NOSIGNAL, TimeoutMs, Done,
                  [&](int Flags) { return send(Handle, Buffer, Count, Flags); });
}

// For a non-empty buffer on a TCP socket, srOk with Done at 0 means the peer has closed its
// sending side.
TKinletSocketResult SysReceive(int Handle, void* Buffer, size_t Count, size_t& Done, int32_t TimeoutMs) {
  Count = ClampCount(Count);
  return Transfer(Handle, POLLIN, 0, TimeoutMs, Done, [&](int Flags) { return recv(Handle, Buffer, Count, Flags); });
}

TKinletSocketResult SysSendTo(int Handle, const TEndpoint& Endpoint, const void* Buffer, size_t Count, size_t& Done,
                              int32_t TimeoutMs) {
  Done = 0;
  Count = ClampCount(Count);
  sockaddr_storage Address;
  socklen_t Length = 0;
  // Converted once before the transfer, so that repeated tries reuse the same system address.
  if (!ToSockAddr(Endpoint, Address, Length)) return Fail(EINVAL);
  return Transfer(Handle, POLLOUT, MSG_NOSIGNAL, TimeoutMs, Done, [&](int Flags) {
    return sendto(Handle, Buffer, Count, Flags, reinterpret_cast<sockaddr*>(&Address), Length);
  });
}

// A datagram longer than Size is cut to fit and the rest is discarded by the system; Done does not
// show it.
TKinletSocketResult SysReceiveFrom(int Handle, void* Buffer, size_t Size, size_t& Done, TEndpoint& Endpoint,
                                   int32_t TimeoutMs) {
  Endpoint = TEndpoint{};
  Size = ClampCount(Size);
  sockaddr_storage Address;
  socklen_t Length = sizeof Address;
  const TKinletSocketResult Result = Transfer(Handle, POLLIN, 0, TimeoutMs, Done, [&](int Flags) {
    Length = sizeof Address;
    return recvfrom(Handle, Buffer, Size, Flags, reinterpret_cast<sockaddr*>(&Address), &Length);
  });
  // On a connected TCP socket the system supplies no sender, so Endpoint stays blank while the
  // data still counts as received.
  if (Result == TKinletSocketResult::srOk && !FromSockAddr(reinterpret_cast<sockaddr*>(&Address), Length, Endpoint))
    Endpoint = TEndpoint{};
  return Result;
}

// Takes a datagram only if one is already queued, whatever mode the socket is in, and never waits.
TKinletSocketResult SysReceiveFromNow(int Handle, void* Buffer, size_t Size, size_t& Done, TEndpoint& Endpoint) {
  Endpoint = TEndpoint{};
  Done = 0;
  Size = ClampCount(Size);
  sockaddr_storage Address;
  for (;;) {
    socklen_t Length = sizeof Address;
    const ssize_t N = recvfrom(Handle, Buffer, Size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&Address), &Length);
    if (N >= 0) {
      Done = size_t(N);
      if (!FromSockAddr(reinterpret_cast<sockaddr*>(&Address), Length, Endpoint)) Endpoint = TEndpoint{};
      return TKinletSocketResult::srOk;
    }
    if (errno == EINTR) continue;
    // An empty queue is an ordinary answer here, so it bypasses Fail and the thread's last error
    // keeps its old value.
    if (WouldBlock(errno)) return TKinletSocketResult::srWouldBlock;
    return Fail(errno);
  }
}

TKinletSocketResult SysClose(int Handle) {
  // Linux releases the descriptor even when close is interrupted; repeating
  // it could close a descriptor another thread has just been given.
  if (close(Handle) == 0 || errno == EINTR) return TKinletSocketResult::srOk;
  return Fail(errno);
}

TKinletSocketResult SysSetNonBlocking(int Handle, bool On) {
  const int Flags = fcntl(Handle, F_GETFL);
  if (Flags < 0) return Fail(errno);
  // Only the one bit changes and the other status flags are kept; when it already has the wanted
  // value, the second call is saved.
  const int Wanted = On ? (Flags | O_NONBLOCK) : (Flags & ~O_NONBLOCK);
  if (Wanted != Flags && fcntl(Handle, F_SETFL, Wanted) != 0) return Fail(errno);
  return TKinletSocketResult::srOk;
}

TKinletSocketResult SysSetOption(int Handle, int Level, int Option, int32_t Value) {
  const int V = Value;
  if (setsockopt(Handle, Level, Option, &V, sizeof V) == 0) return TKinletSocketResult::srOk;
  return Fail(errno);
}

TKinletSocketResult SysSetTimeout(int Handle, bool Receive, int32_t Milliseconds) {
  if (Milliseconds < 0) Milliseconds = 0;
  timeval T{};
  T.tv_sec = Milliseconds / 1000;
  // 2500 ms become 2 s and 500000 microseconds. Two zeros remove the limit.
  T.tv_usec = (Milliseconds % 1000) * 1000;
  if (setsockopt(Handle, SOL_SOCKET, Receive ? SO_RCVTIMEO : SO_SNDTIMEO, &T, sizeof T) == 0)
    return TKinletSocketResult::srOk;
  return Fail(errno);
}

// The return value says whether the query worked, while Code receives the socket's own pending
// error, 0 for none. Reading it clears it in the system.
TKinletSocketResult SysSocketError(int Handle, int& Code) {
  Code = 0;
  socklen_t Size = sizeof Code;
  if (getsockopt(Handle, SOL_SOCKET, SO_ERROR, &Code, &Size) == 0) return TKinletSocketResult::srOk;
  return Fail(errno);
}

TKinletSocketResult SysPoll(TPollItemArray& Items, int32_t TimeoutMs, int& Count) {
  Count = 0;
  // Returns at once with Count 0; an empty list is not a way to sleep for TimeoutMs.
  if (Items.empty()) return TKinletSocketResult::srOk;
  std::vector<pollfd> Fds(Items.size());
  for (size_t I = 0; I < Items.size(); ++I) {
    short Wanted = 0;
    if (Items[I].Events & peRead) Wanted |= POLLRDNORM | POLLRDBAND;
    if (Items[I].Events & peWrite) Wanted |= POLLWRNORM;
    Fds[I] = pollfd{Items[I].Handle, Wanted, 0};
    Items[I].ReturnedEvents = 0;
  }
  const uint64_t Start = KinletTickCount();
  int N;
  for (;;) {
    // 0 has to be handled apart, because RemainingMs takes it for no limit and would turn a quick
    // look into an endless wait.
    const int Rest = TimeoutMs < 0 ? -1 : (TimeoutMs == 0 ? 0 : RemainingMs(Start, TimeoutMs));
    N = poll(Fds.data(), Fds.size(), Rest);
    if (N >= 0 || errno != EINTR) break;
    if (TimeoutMs > 0 && RemainingMs(Start, TimeoutMs) == 0) {
      // An interruption that uses up the rest of the time counts as an ordinary time-out, not as a
      // failure.
      N = 0;
      break;
    }
  }
  if (N < 0) return Fail(errno);
  for (size_t I = 0; I < Items.size(); ++I) {
    const short R = Fds[I].revents;
    uint8_t Out = 0;
    if (R & (POLLRDNORM | POLLRDBAND)) Out |= peRead;
    if (R & POLLWRNORM) Out |= peWrite;
    // This flag and the two below can come back without being asked for, even for an item whose
    // Events is 0.
    if (R & POLLERR) Out |= peError;
    if (R & POLLHUP) Out |= peHangUp;
    if (R & POLLNVAL) Out |= peInvalid;
    Items[I].ReturnedEvents = Out;
  }
  // The number of items with at least one event, not the number of events.
  Count = N;
  return TKinletSocketResult::srOk;
}

TKinletSocketResult SysResolve(const std::string& Host, uint16_t Port, bool Udp, TEndpointArray& Endpoints,
                               TKinletResolveFailure* Failure) {
  Endpoints.clear();
  if (Failure) *Failure = TKinletResolveFailure::rfOther;
  // The replacement is not given Failure, so the cause stays rfOther whatever it returns.
  if (ResolveFunction) return ResolveFunction(Host, Port, Udp, Endpoints);
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps the resolver from listing each address once per type.
  Hints.ai_socktype = Udp ? SOCK_DGRAM : SOCK_STREAM;
  Hints.ai_protocol = Udp ? IPPROTO_UDP : IPPROTO_TCP;
  addrinfo* List = nullptr;
  const std::string Service = std::to_string(Port);
  int Rc;
  do {
    Rc = getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &List);
  } while (Rc == EAI_SYSTEM && errno == EINTR);
  if (Rc != 0) {
    // errno belongs to this failure only for EAI_SYSTEM, and is saved before later calls can
    // change it.
    const int System = Rc == EAI_SYSTEM ? errno : 0;
    const TKinletResolveFailure Why = ResolveFailureOf(Rc);
    if (Failure) *Failure = Why;
    // The resolver's codes are not errno values, so EINVAL stands in for them and the real cause
    // travels in Failure.
    return Fail(Why == TKinletResolveFailure::rfSystem && System != 0 ? System : EINVAL);
  }
  for (addrinfo* A = List; A; A = A->ai_next) {
    if (!A->ai_addr || A->ai_addrlen > 128) continue;
    TEndpoint E;
    // Addresses of families other than IPv4 and IPv6 are left out; the others keep the resolver's
    // order.
    if (FromSockAddr(A->ai_addr, A->ai_addrlen, E)) Endpoints.push_back(E);
  }
  freeaddrinfo(List);
  // The lookup itself worked but nothing in the list could be converted, which callers can tell
  // from a missing name by the failure.
  if (Endpoints.empty()) {
    if (Failure) *Failure = TKinletResolveFailure::rfNoUsableAddress;
    return Fail(EINVAL);
  }
  return TKinletSocketResult::srOk;
}

TKinletSocketResult SysLocalHostName(std::string& Name) {
  char Buffer[256] = {};
  if (gethostname(Buffer, sizeof Buffer) != 0) return Fail(errno);
  // POSIX leaves open whether a name cut to fit is terminated, so the last byte is set here.
  Buffer[255] = '\0';
  Name = Buffer;
  return TKinletSocketResult::srOk;
}

}  // namespace Kinlet
