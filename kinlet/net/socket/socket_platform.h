// One wrapper per socket call, each returning a result kind instead of an
// errno, with the errno kept per thread (LastSocketError) for the message.
//
// What the wrappers guarantee on Linux, whatever the caller does:
//  - every socket they create or accept is close-on-exec, so a program the
//    notification action starts inherits no connection of ours;
//  - every send carries MSG_NOSIGNAL: a peer's reset is an error, never a
//    SIGPIPE that ends the program;
//  - EINTR is not a failure.  A signal aimed at the process (SIGCHLD,
//    SIGTERM) may land on any worker, and SA_RESTART does not restart socket
//    calls that carry a time-out, so an interrupted call goes on with the
//    time it had left: the wrapper waits with poll for the rest of it and
//    repeats the call without blocking.  An interrupted connect keeps going
//    in the kernel; it is finished by waiting for writability and reading
//    SO_ERROR.
//  - an expired SO_RCVTIMEO/SO_SNDTIMEO (EAGAIN on a blocking socket, or
//    EINPROGRESS from a blocking connect) is reported as ETIMEDOUT, the
//    time-out it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kinlet/net/socket/endpoint.h"
#include "kinlet/net/socket/errors.h"

namespace Kinlet {

// Poll event sets.
enum : uint8_t {
  peRead = 1,
  peWrite = 2,
  peError = 4,
  peHangUp = 8,
  peInvalid = 16,
};

struct TPollItem {
  int Handle = -1;
  uint8_t Events = 0;          // peRead and/or peWrite
  uint8_t ReturnedEvents = 0;  // any of the five
};
using TPollItemArray = std::vector<TPollItem>;

// CLOCK_MONOTONIC in milliseconds.
uint64_t KinletTickCount();

// The errno of this thread's last failed wrapper call.
int LastSocketError();
void SetLastSocketError(int Code);

// There is no start-up on POSIX; kept so callers read like on any platform.
constexpr int WinsockStartResult = 0;

// Seams for tests: socket creation (to play a machine without IPv6) and
// name resolution (to hand out addresses the local resolver does not know).
// Null restores the system call.  Not thread-safe: set them before use.
using TSocketCreateFunction = int (*)(int Domain, int Type, int Protocol);
using TResolveFunction = TKinletSocketResult (*)(const std::string& Host, uint16_t Port, bool Udp,
                                                 TEndpointArray& Endpoints);
void SetSocketCreateFunction(TSocketCreateFunction Function);
void SetResolveFunction(TResolveFunction Function);

// Time-outs passed to the wrappers are the socket's own (milliseconds, 0 =
// none); they bound only the waiting that follows an interruption.
TKinletSocketResult SysSocket(bool IPv6, bool Udp, int& Handle);
TKinletSocketResult SysConnect(int Handle, const TEndpoint& Endpoint, bool Blocking, int32_t TimeoutMs);
TKinletSocketResult SysBind(int Handle, const TEndpoint& Endpoint);
TKinletSocketResult SysListen(int Handle, int Backlog);
TKinletSocketResult SysAccept(int Handle, int& NewHandle, TEndpoint& Endpoint, bool NonBlocking, int32_t TimeoutMs);
TKinletSocketResult SysSend(int Handle, const void* Buffer, size_t Count, size_t& Done, int32_t TimeoutMs);
TKinletSocketResult SysReceive(int Handle, void* Buffer, size_t Count, size_t& Done, int32_t TimeoutMs);
TKinletSocketResult SysSendTo(int Handle, const TEndpoint& Endpoint, const void* Buffer, size_t Count, size_t& Done,
                              int32_t TimeoutMs);
TKinletSocketResult SysReceiveFrom(int Handle, void* Buffer, size_t Size, size_t& Done, TEndpoint& Endpoint,
                                   int32_t TimeoutMs);
// One datagram if one is waiting; srWouldBlock at once when none is.
TKinletSocketResult SysReceiveFromNow(int Handle, void* Buffer, size_t Size, size_t& Done, TEndpoint& Endpoint);
TKinletSocketResult SysClose(int Handle);
TKinletSocketResult SysSetNonBlocking(int Handle, bool On);
TKinletSocketResult SysSetOption(int Handle, int Level, int Option, int32_t Value);
TKinletSocketResult SysSetTimeout(int Handle, bool Receive, int32_t Milliseconds);
TKinletSocketResult SysSocketError(int Handle, int& Code);
TKinletSocketResult SysPoll(TPollItemArray& Items, int32_t TimeoutMs, int& Count);
// On failure Failure (when given) says why, and the thread's last error is
// the system's number for rfSystem, EINVAL otherwise.
TKinletSocketResult SysResolve(const std::string& Host, uint16_t Port, bool Udp, TEndpointArray& Endpoints,
                               TKinletResolveFailure* Failure = nullptr);
TKinletSocketResult SysLocalHostName(std::string& Name);

// The text of a numeric address; false for a name or a text over 63 characters.
bool IsNumericAddress(const std::string& Host, bool IPv6);

}  // namespace Kinlet
