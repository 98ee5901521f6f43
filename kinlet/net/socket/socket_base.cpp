/*
 * Opens, configures, binds, polls and closes one socket handle, and looks up host names under a
 * time limit. The handle is created on first need by EnsureOpen or by a wildcard Bind, and
 * ApplyOptions then puts the stored settings on it. The setters store their value before they
 * touch an open handle, so settings outlive a close and return with the next open. Failed system
 * calls become exceptions carrying the calling thread's last socket error. Resolve works without
 * the handle; it shares only the socket kind, the time limit and the cancel group.
 */
#include "kinlet/net/socket/socket_base.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace Kinlet {

// An IPv6 host gets no brackets: "::1" with port 80 reads "::1:80", so the text is for messages
// and cannot be split back reliably.
std::string EndpointText(const std::string& Host, uint16_t Port) { return Host + ":" + std::to_string(Port); }

// The single poll item is allocated here because Wait writes to index 0 without checking the size.
TKinletSocketBase::TKinletSocketBase(uint8_t AKind) : FPollItems(1), FKind(AKind) {}

// Calls the non-virtual function: derived parts are already destroyed at this point, so an
// override of Close could not run.
TKinletSocketBase::~TKinletSocketBase() { CloseHandle(); }

void TKinletSocketBase::Close() { CloseHandle(); }

void TKinletSocketBase::CloseHandle() {
  // Makes a repeated close harmless, such as Close followed by the destructor.
  if (FHandle < 0) return;
  if (CancelGroup) CancelGroup->Remove(FHandle);
  // The result is dropped, so a failing close raises nothing, and the object counts as closed
  // either way.
  SysClose(FHandle);
  FHandle = -1;
}

void TKinletSocketBase::RequireOpen() const {
  if (FHandle < 0) throw EKinletSocketError("socket is not open");
}

void TKinletSocketBase::SetTimeout(int32_t Milliseconds) {
  FTimeout = Milliseconds < 0 ? 0 : Milliseconds;
  // Without a handle the stored value waits for ApplyOptions. With one, 0 is passed on too, which
  // switches an earlier limit off.
  if (FHandle < 0) return;
  CheckSocketResult(SysSetTimeout(FHandle, true, FTimeout), TKinletErrorClass::ecSocket, "SO_RCVTIMEO");
  CheckSocketResult(SysSetTimeout(FHandle, false, FTimeout), TKinletErrorClass::ecSocket, "SO_SNDTIMEO");
}

void TKinletSocketBase::SetBroadcast(bool On) {
  FBroadcast = On;
  if (FHandle < 0) return;
  CheckSocketResult(SysSetOption(FHandle, SOL_SOCKET, SO_BROADCAST, On ? 1 : 0), TKinletErrorClass::ecSocket,
                    "setsockopt");
}

// Does nothing when the socket is already open in the wanted family, so it can precede any
// operation. A family cannot be changed on an open handle; the caller has to close first.
void TKinletSocketBase::EnsureOpen(uint8_t AFamily) {
  if (FHandle >= 0) {
    if (FFamily != AFamily) throw EKinletSocketError("socket already open for a different address family");
    return;
  }
  int H = -1;
  CheckSocketResult(SysSocket(AFamily == FamilyIPv6, FKind == KindUdp, H), TKinletErrorClass::ecSocket, "socket");
  // Stored before the options are applied, so that the object owns the handle if one of them
  // throws.
  FHandle = H;
  FFamily = AFamily;
  ApplyOptions();
  if (CancelGroup) CancelGroup->Add(H);
}

void TKinletSocketBase::ApplyOptions() {
  // A failed option leaves the socket open; the caller's Close or the
  // destructor releases it.
  if (ReuseAddress)
    CheckSocketResult(SysSetOption(FHandle, SOL_SOCKET, SO_REUSEADDR, 1), TKinletErrorClass::ecSocket, "setsockopt");
  if (FBroadcast)
    CheckSocketResult(SysSetOption(FHandle, SOL_SOCKET, SO_BROADCAST, 1), TKinletErrorClass::ecSocket, "setsockopt");
  // IPv6Only has three states: 1 sets the option to 1, 2 sets it to 0, and 0 leaves it alone. It
  // has to be set before the bind, as Linux refuses to change it on a bound socket.
  if (IPv6Only != 0 && FFamily == FamilyIPv6)
    CheckSocketResult(SysSetOption(FHandle, IPPROTO_IPV6, IPV6_V6ONLY, IPv6Only == 1 ? 1 : 0),
                      TKinletErrorClass::ecSocket, "IPV6_V6ONLY");
  // A new socket has no time limits, so 0 needs no call.
  if (FTimeout > 0) {
    CheckSocketResult(SysSetTimeout(FHandle, true, FTimeout), TKinletErrorClass::ecSocket, "SO_RCVTIMEO");
    CheckSocketResult(SysSetTimeout(FHandle, false, FTimeout), TKinletErrorClass::ecSocket, "SO_SNDTIMEO");
  }
}

void TKinletSocketBase::Bind(const std::string& Host, uint16_t Port) {
  TEndpoint Endpoint;
  Endpoint.Port = Port;
  if (!Host.empty()) {
    // A colon selects IPv6. Names are not looked up here: "localhost" is taken for IPv4 and then
    // fails in SysBind with EINVAL, raised as a bind error.
    Endpoint.IsIPv6 = Host.find(':') != std::string::npos;
    Endpoint.Host = Host;
  } else {
    if (FHandle < 0) {
      // Dual-stack when the machine has IPv6: one wildcard socket then
      // serves both families.
      const bool WasDefault = IPv6Only == 0;
      // 2 makes ApplyOptions clear IPV6_V6ONLY whatever the system default is. The value stays
      // when the IPv6 socket opens and goes back to 0 when it does not.
      if (WasDefault) IPv6Only = 2;
      int H = -1;
      if (SysSocket(true, FKind == KindUdp, H) == TKinletSocketResult::srOk) {
        FHandle = H;
        FFamily = FamilyIPv6;
        ApplyOptions();
      } else if (WasDefault) {
        IPv6Only = 0;
      }
    }
    // A socket that was open before the call keeps its family, and the wildcard follows it.
    Endpoint.IsIPv6 = FHandle >= 0 && FFamily == FamilyIPv6;
    Endpoint.Host = Endpoint.IsIPv6 ? "::" : "0.0.0.0";
  }
  // Opens the IPv4 socket if no handle exists yet. For an explicit host it also rejects a socket
  // already open in the other family.
  EnsureOpen(Endpoint.IsIPv6 ? FamilyIPv6 : FamilyIPv4);
  const TKinletSocketResult Kind = SysBind(FHandle, Endpoint);
  if (Kind != TKinletSocketResult::srOk)
    RaiseSocketError(Kind, TKinletErrorClass::ecBind, LastSocketError(), "bind " + EndpointText(Endpoint.Host, Port));
}

bool TKinletSocketBase::Wait(uint8_t Event, int32_t Milliseconds) {
  RequireOpen();
  FPollItems[0] = TPollItem{FHandle, Event, 0};
  int Count = 0;
  CheckSocketResult(SysPoll(FPollItems, Milliseconds, Count), TKinletErrorClass::ecSocket, "poll");
  // Errors and hang-ups count as ready too, since poll reports them unasked; the caller's next
  // read or write then shows the failure. False means the time ran out.
  return Count > 0 && FPollItems[0].ReturnedEvents != 0;
}

bool TKinletSocketBase::WaitReadable(int32_t Milliseconds) { return Wait(peRead, Milliseconds); }
bool TKinletSocketBase::WaitWritable(int32_t Milliseconds) { return Wait(peWrite, Milliseconds); }

namespace {

// One lookup on its helper thread.  Shared by the thread and the waiter,
// so whichever ends last frees it: a waiter that gave up leaves the
// thread nothing to write into that is gone.
struct TLookup {
  // Guards all the fields below. Finished and Cancelled are set under it before Changed is
  // notified, so the waiter cannot miss either.
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Finished = false;
  bool Cancelled = false;
  TKinletSocketResult Result = TKinletSocketResult::srFailed;
  TKinletResolveFailure Failure = TKinletResolveFailure::rfOther;
  int32_t Code = EINVAL;
  TEndpointArray Endpoints;
};

// The resolver's failure in words: a name that does not exist is told so,
// not as the invalid argument the system never reported.  Without a known
// cause, or for a system error, the number and the system's text stay.
[[noreturn]] void ResolveFailed(const std::string& Host, TKinletResolveFailure Failure, int32_t Code) {
  const std::string Words = ResolveFailureWords(Failure);
  // Code 0 keeps the bracketed number out of the message: only "cannot resolve", the host and the
  // words remain.
  if (!Words.empty()) throw EKinletResolveError("cannot resolve " + Host + ": " + Words, 0, Failure, Host);
  const bool System = Failure == TKinletResolveFailure::rfSystem && Code != 0;
  throw EKinletResolveError("cannot resolve " + Host, System ? Code : EINVAL, Failure, Host);
}

}  // namespace

TEndpointArray TKinletSocketBase::Resolve(const std::string& Host, uint16_t Port) {
  TEndpointArray Endpoints;
  const bool Udp = FKind == KindUdp;
  if (Host.empty() || IsNumericAddress(Host, false) || IsNumericAddress(Host, true)) {
    TKinletResolveFailure Failure = TKinletResolveFailure::rfOther;
    // A replaced resolver may report success with an empty list, so that is checked as well.
    if (SysResolve(Host, Port, Udp, Endpoints, &Failure) != TKinletSocketResult::srOk || Endpoints.empty())
      ResolveFailed(Host, Failure, LastSocketError());
    return Endpoints;
  }
  if (CancelGroup && CancelGroup->Cancelled()) throw EKinletResolveError("cannot resolve " + Host + ": cancelled");
  auto L = std::make_shared<TLookup>();
  try {
    // Everything is captured by value and the socket itself not at all, because the detached
    // thread may outlive this call and the object.
    std::thread([L, Host, Port, Udp] {
      TEndpointArray Found;
      TKinletResolveFailure Failure = TKinletResolveFailure::rfOther;
      const TKinletSocketResult R = SysResolve(Host, Port, Udp, Found, &Failure);
      // The last error is per thread, so it must be read here and carried over in the shared
      // record.
      const int32_t Code = R == TKinletSocketResult::srOk ? 0 : LastSocketError();
      // Locked only after the lookup is done, so neither a cancel nor an expiring wait is held up
      // by the resolver.
      std::lock_guard<std::mutex> Lock(L->Mutex);
      L->Result = R;
      L->Failure = Failure;
      L->Code = Code;
      L->Endpoints = std::move(Found);
      L->Finished = true;
      L->Changed.notify_all();
    }).detach();
  } catch (const std::system_error& E) {
    throw EKinletResolveError("cannot resolve " + Host + ": " + E.what());
  }
  // A cancel that came after the check above is not lost: AddWaker then runs the waker at once,
  // and the wait below ends immediately.
  const uint64_t Waker = CancelGroup ? CancelGroup->AddWaker([L] {
    std::lock_guard<std::mutex> Lock(L->Mutex);
    L->Cancelled = true;
    L->Changed.notify_all();
  })
                                     : 0;
  bool Finished, Cancelled;
  TKinletResolveFailure Failure = TKinletResolveFailure::rfOther;
  int32_t Code = EINVAL;
  {
    std::unique_lock<std::mutex> Lock(L->Mutex);
    auto Ended = [&] { return L->Finished || L->Cancelled; };
    if (ResolveTimeout > 0)
      L->Changed.wait_for(Lock, std::chrono::milliseconds(ResolveTimeout), Ended);
    else
      L->Changed.wait(Lock, Ended);
    // Both flags are copied under the lock. If both are set, the finished answer wins over the
    // cancel.
    Finished = L->Finished;
    Cancelled = L->Cancelled;
    if (Finished && L->Result == TKinletSocketResult::srOk) Endpoints = std::move(L->Endpoints);
    Failure = L->Failure;
    Code = L->Code;
  }
  // Must come after the lookup's lock is released: Cancel takes the group's lock first and the
  // lookup's second, so the opposite order here could deadlock.
  if (CancelGroup) CancelGroup->RemoveWaker(Waker);
  if (!Finished)
    throw EKinletResolveError("cannot resolve " + Host + (Cancelled ? ": cancelled" : ": the lookup timed out"));
  if (Endpoints.empty()) ResolveFailed(Host, Failure, Code);
  return Endpoints;
}

}  // namespace Kinlet
