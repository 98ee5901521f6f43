#include "kinlet/net/socket/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace Kinlet {

namespace {

// "::ffff:a.b.c.d" as the system writes it; false when Host is no IPv4 address.
bool MappedAddress(const std::string& Host, std::string& Mapped) {
  in_addr V4{};
  if (Host.size() > 63 || inet_pton(AF_INET, Host.c_str(), &V4) != 1) return false;
  in6_addr V6{};
  V6.s6_addr[10] = 0xff;
  V6.s6_addr[11] = 0xff;
  std::memcpy(&V6.s6_addr[12], &V4, 4);
  char Text[64] = {};
  if (!inet_ntop(AF_INET6, &V6, Text, sizeof Text)) return false;
  Mapped = Text;
  return true;
}

}  // namespace

TKinletUdpSocket::TKinletUdpSocket() : TKinletSocketBase(KindUdp) {}

size_t TKinletUdpSocket::SendTo(const TEndpoint& Endpoint, const void* Buffer, size_t Count) {
  TEndpoint Target = Endpoint;
  std::string Mapped;
  if (FHandle >= 0 && FFamily == FamilyIPv6 && !Endpoint.IsIPv6 && MappedAddress(Endpoint.Host, Mapped)) {
    Target.IsIPv6 = true;
    Target.ScopeId = 0;
    Target.Host = Mapped;
  }
  EnsureOpen(Target.IsIPv6 ? FamilyIPv6 : FamilyIPv4);
  size_t Done = 0;
  const TKinletSocketResult Kind = SysSendTo(FHandle, Target, Buffer, Count, Done, FTimeout);
  if (Kind != TKinletSocketResult::srOk)
    RaiseSocketError(Kind, TKinletErrorClass::ecSend, LastSocketError(), "sendto " + EndpointText(Target.Host, Target.Port));
  return Done;
}

void TKinletUdpSocket::Connect(const TEndpoint& Endpoint) {
  EnsureOpen(Endpoint.IsIPv6 ? FamilyIPv6 : FamilyIPv4);
  const TKinletSocketResult Kind = SysConnect(FHandle, Endpoint, true, FTimeout);
  if (Kind != TKinletSocketResult::srOk)
    RaiseSocketError(Kind, TKinletErrorClass::ecConnect, LastSocketError(),
                     "connect " + EndpointText(Endpoint.Host, Endpoint.Port));
  FPeer = Endpoint;
}

size_t TKinletUdpSocket::Send(const void* Buffer, size_t Count) {
  RequireOpen();
  size_t Done = 0;
  const TKinletSocketResult Kind = SysSend(FHandle, Buffer, Count, Done, FTimeout);
  if (Kind != TKinletSocketResult::srOk)
    RaiseSocketError(Kind, TKinletErrorClass::ecSend, LastSocketError(), "send " + EndpointText(FPeer.Host, FPeer.Port));
  return Done;
}

size_t TKinletUdpSocket::ReceiveFrom(TEndpoint& Sender, void* Buffer, size_t Size) {
  RequireOpen();
  size_t Done = 0;
  CheckSocketResult(SysReceiveFrom(FHandle, Buffer, Size, Done, Sender, FTimeout), TKinletErrorClass::ecReceive,
                    "recvfrom");
  FPeer = Sender;
  return Done;
}

bool TKinletUdpSocket::ReceiveWaiting(TEndpoint& Sender, void* Buffer, size_t Size, size_t& Count) {
  RequireOpen();
  Count = 0;
  const TKinletSocketResult Kind = SysReceiveFromNow(FHandle, Buffer, Size, Count, Sender);
  if (Kind == TKinletSocketResult::srWouldBlock) return false;
  CheckSocketResult(Kind, TKinletErrorClass::ecReceive, "recvfrom");
  FPeer = Sender;
  return true;
}

}  // namespace Kinlet
