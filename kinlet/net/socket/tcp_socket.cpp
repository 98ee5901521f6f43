#include "kinlet/net/socket/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstddef>

namespace Kinlet {

TKinletTcpSocket::TKinletTcpSocket() : TKinletSocketBase(KindTcp) {}

void TKinletTcpSocket::Close() {
  CloseHandle();
  FConnected = false;
}

TKinletSocketResult TKinletTcpSocket::RawConnect(const TEndpoint& Endpoint, int32_t& Code) {
  Code = 0;
  if (FConnectTimeout <= 0) {
    const TKinletSocketResult Kind = SysConnect(FHandle, Endpoint, true, FTimeout);
    if (Kind != TKinletSocketResult::srOk) Code = LastSocketError();
    return Kind;
  }
  TKinletSocketResult Kind = SysSetNonBlocking(FHandle, true);
  if (Kind != TKinletSocketResult::srOk) {
    Code = LastSocketError();
    return Kind;
  }
  Kind = SysConnect(FHandle, Endpoint, false, 0);
  if (Kind != TKinletSocketResult::srOk) Code = LastSocketError();
  if (Kind == TKinletSocketResult::srInProgress) {
    FPollItems[0] = TPollItem{FHandle, peWrite, 0};
    int Count = 0;
    const bool Ready = SysPoll(FPollItems, FConnectTimeout, Count) == TKinletSocketResult::srOk && Count > 0 &&
                       FPollItems[0].ReturnedEvents != 0;
    int SoError = 0;
    if (!Ready) {
      if (SysSocketError(FHandle, SoError) == TKinletSocketResult::srOk && SoError != 0) {
        Code = SoError;
        Kind = KindOfError(SoError, true);
      } else {
        // Nothing went wrong yet: the time simply ran out, which no system
        // code describes, so the message carries none.
        Code = 0;
        Kind = TKinletSocketResult::srTimedOut;
      }
    } else if (SysSocketError(FHandle, SoError) != TKinletSocketResult::srOk) {
      Code = LastSocketError();
      Kind = TKinletSocketResult::srFailed;
    } else {
      Code = SoError;
      Kind = KindOfError(SoError, true);
    }
  }
  SysSetNonBlocking(FHandle, false);
  return Kind;
}

// The protocols on top write whole commands and records and then wait for
// the answer: holding a short write back until the previous one is
// acknowledged (Nagle) only meets the peer's delayed acknowledgement, some
// 40 ms for each step of an SMTP or TLS exchange.  A failure leaves the
// socket as it was; it works either way.
void TKinletTcpSocket::SendAtOnce() { SysSetOption(FHandle, IPPROTO_TCP, TCP_NODELAY, 1); }

void TKinletTcpSocket::Connect(const TEndpoint& Endpoint) {
  EnsureOpen(Endpoint.IsIPv6 ? FamilyIPv6 : FamilyIPv4);
  int32_t Code = 0;
  const TKinletSocketResult Kind = RawConnect(Endpoint, Code);
  if (Kind != TKinletSocketResult::srOk) {
    Close();
    RaiseSocketError(Kind, TKinletErrorClass::ecConnect, Code, "connect " + EndpointText(Endpoint.Host, Endpoint.Port));
  }
  SendAtOnce();
  FConnected = true;
  FPeer = Endpoint;
}

void TKinletTcpSocket::ConnectHost(const std::string& Host, uint16_t Port) {
  const TEndpointArray Endpoints = Resolve(Host, Port);
  TKinletSocketResult LastKind = TKinletSocketResult::srFailed;
  int32_t LastCode = 0;
  for (const TEndpoint& Endpoint : Endpoints) {
    Close();
    int32_t Code = 0;
    TKinletSocketResult Kind;
    try {
      EnsureOpen(Endpoint.IsIPv6 ? FamilyIPv6 : FamilyIPv4);
      Kind = RawConnect(Endpoint, Code);
    } catch (const EKinletSocketError& E) {
      // A family this machine cannot open (a name with an IPv6 address on
      // a host without IPv6) is one failed address, not the end of the list.
      Kind = TKinletSocketResult::srFailed;
      Code = E.Code;
    }
    if (Kind == TKinletSocketResult::srOk) {
      SendAtOnce();
      FConnected = true;
      FPeer = Endpoint;
      return;
    }
    LastKind = Kind;
    if (Code != 0) LastCode = Code;
  }
  Close();
  RaiseSocketError(LastKind, TKinletErrorClass::ecConnect, LastCode, "connect " + EndpointText(Host, Port));
}

void TKinletTcpSocket::Listen(int Backlog) {
  RequireOpen();
  CheckSocketResult(SysListen(FHandle, Backlog), TKinletErrorClass::ecSocket, "listen");
}

std::unique_ptr<TKinletTcpSocket> TKinletTcpSocket::Accept() {
  RequireOpen();
  int NewHandle = -1;
  TEndpoint Endpoint;
  TKinletSocketResult Kind;
  // A connection reset before it was taken is no reason to stop listening.
  do {
    Kind = SysAccept(FHandle, NewHandle, Endpoint, false, FTimeout);
  } while (Kind == TKinletSocketResult::srConnectionLost);
  CheckSocketResult(Kind, TKinletErrorClass::ecSocket, "accept");
  auto Socket = std::make_unique<TKinletTcpSocket>();
  Socket->FHandle = NewHandle;
  Socket->FFamily = FFamily;
  Socket->SetTimeout(FTimeout);
  Socket->FConnected = true;
  Socket->FPeer = Endpoint;
  return Socket;
}

size_t TKinletTcpSocket::SendAll(const void* Buffer, size_t Count) {
  RequireOpen();
  const auto* P = static_cast<const uint8_t*>(Buffer);
  size_t Sent = 0;
  while (Sent < Count) {
    size_t Done = 0;
    CheckSocketResult(SysSend(FHandle, P + Sent, Count - Sent, Done, FTimeout), TKinletErrorClass::ecSend, "send");
    Sent += Done;
  }
  return Count;
}

int64_t TKinletTcpSocket::QueuedOutput() const {
  int Queued = 0;
  if (FHandle < 0 || ioctl(FHandle, SIOCOUTQ, &Queued) != 0) return -1;
  return Queued;
}

int64_t TKinletTcpSocket::MillisecondsSinceInput() const {
  tcp_info Info{};
  socklen_t Size = sizeof Info;
  if (FHandle < 0 || getsockopt(FHandle, IPPROTO_TCP, TCP_INFO, &Info, &Size) != 0 ||
      Size < socklen_t(offsetof(tcp_info, tcpi_last_data_recv) + sizeof Info.tcpi_last_data_recv))
    return -1;
  return Info.tcpi_last_data_recv;
}

size_t TKinletTcpSocket::Receive(void* Buffer, size_t Count) {
  RequireOpen();
  size_t Done = 0;
  CheckSocketResult(SysReceive(FHandle, Buffer, Count, Done, FTimeout), TKinletErrorClass::ecReceive, "recv");
  if (Done == 0 && Count > 0) FConnected = false;
  return Done;
}

void TKinletTcpSocket::ReceiveExact(void* Buffer, size_t Count) {
  auto* P = static_cast<uint8_t*>(Buffer);
  size_t Got = 0;
  while (Got < Count) {
    const size_t Done = Receive(P + Got, Count - Got);
    if (Done == 0) {
      FConnected = false;
      throw EKinletDisconnected("peer closed after " + std::to_string(Got) + " of " + std::to_string(Count) +
                                " bytes");
    }
    Got += Done;
  }
}

}  // namespace Kinlet
