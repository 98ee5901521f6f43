/*
 * Hands out connected streams, reusing an idle one for the same scheme, host and port when it
 * still looks usable and dialing otherwise. Open takes a kept stream out of the map, so the caller
 * owns it alone until Keep gives it back. A new stream is built in layers: TCP to the origin or
 * the proxy, a CONNECT exchange when https goes through a proxy, then TLS to the origin. The
 * sockets share one cancel group, through which Cancel reaches them.
 */
#include "transfer/http_transfer_session.h"

#include <cstring>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/socket/socket_transport.h"
#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/tls/tls_transport.h"

namespace Kinlet {

namespace {

std::string Authority(const std::string& Host, uint16_t Port) {
  // An IPv6 literal needs brackets, or its colons would run into the port: "::1" and 443 give
  // "[::1]:443".
  const bool Literal6 = Host.find(':') != std::string::npos;
  return (Literal6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

// The proxy's answer to CONNECT, read byte by byte so that nothing of the
// tunnel that follows is taken along.  Only a 2xx opens the tunnel.
void ReadConnectAnswer(TKinletStreamTransport& Proxy, const std::string& Target) {
  std::string Head;
  // The size test comes first because the subtraction would wrap on fewer than four bytes.
  while (Head.size() < 4 || Head.compare(Head.size() - 4, 4, "\r\n\r\n") != 0) {
    if (Head.size() >= 16384) throw EKinletException("Proxy answer to CONNECT is too long");
    char C;
    if (Proxy.Read(&C, 1) == 0) throw EKinletDisconnected("Proxy closed the connection during CONNECT");
    Head.push_back(C);
  }
  // "HTTP/1.x NNN reason"
  if (Head.size() < 12 || Head.compare(0, 7, "HTTP/1.") != 0 || Head[8] != ' ')
    throw EKinletException("Proxy sent a malformed answer to CONNECT");
  // The length check above guarantees these three characters; in "HTTP/1.1 200 OK" they are "200".
  const std::string Status = Head.substr(9, 3);
  if (Status[0] != '2')
    throw EKinletException("Proxy refused the tunnel to " + Target + ": " + Head.substr(9, Head.find('\r') - 9));
}

}  // namespace

THttpTransferSession::THttpTransferSession() : FCancel(std::make_shared<TKinletCancelGroup>()) {}
THttpTransferSession::~THttpTransferSession() = default;

bool THttpTransferSession::ThroughHttpProxy(const THttpConnectionKey& Key) const {
  // An https request is left out because its proxy only carries a tunnel, inside which the origin
  // is asked for the plain path.
  return !Key.Secure && !Proxy.ProxyFor(false, Key.Host).Host.empty();
}

std::unique_ptr<TKinletStreamTransport> THttpTransferSession::Connect(const THttpConnectionKey& Key) {
  const THttpProxyEndpoint Via = Proxy.ProxyFor(Key.Secure, Key.Host);
  if (FCancel->Cancelled()) throw EKinletException("The transfer was cancelled");
  auto Socket = std::make_unique<TKinletTcpSocket>();
  // Joined before connecting, so that Cancel can also cut a connection still being made.
  Socket->CancelGroup = FCancel;
  Socket->SetConnectTimeout(ConnectTimeout);
  Socket->ResolveTimeout = ConnectTimeout;
  Socket->SetTimeout(ReceiveTimeout);
  if (Via.Host.empty())
    Socket->ConnectHost(Key.Host, Key.Port);
  else
    Socket->ConnectHost(Via.Host, Via.Port);
  std::unique_ptr<TKinletStreamTransport> Stream = std::make_unique<TKinletSocketTransport>(std::move(Socket));
  if (!Key.Secure) return Stream;
  if (!Via.Host.empty()) {
    const std::string Target = Authority(Key.Host, Key.Port);
    const std::string Ask = "CONNECT " + Target + " HTTP/1.1\r\nHost: " + Target + "\r\n\r\n";
    Stream->SetTimeout(SendTimeout);
    Stream->Write(Ask.data(), Ask.size());
    Stream->SetTimeout(ReceiveTimeout);
    ReadConnectAnswer(*Stream, Target);
  }
  // The name given to TLS is the origin's even behind a proxy, since the tunnel ends there.
  auto Tls = std::make_unique<TKinletTlsTransport>(std::move(Stream), Key.Host, TlsPolicy);
  Tls->SetTimeout(ReceiveTimeout);
  Tls->Handshake();
  return Tls;
}

std::unique_ptr<TKinletStreamTransport> THttpTransferSession::Open(const THttpConnectionKey& Key, bool& Reused) {
  Reused = false;
  auto It = FKept.find(Key);
  if (It != FKept.end()) {
    std::unique_ptr<TKinletStreamTransport> Kept = std::move(It->second);
    // Erased whether or not the stream passes the test below; one that fails it is closed when
    // Kept goes out of scope.
    FKept.erase(It);
    // Bytes or a close from an idle connection mean it is gone or out of
    // step with the server; either way it must not carry a request.
    if (Kept && Kept->Connected() && !Kept->InputPending()) {
      Reused = true;
      return Kept;
    }
  }
  return Connect(Key);
}

void THttpTransferSession::Cancel() { FCancel->Cancel(); }

void THttpTransferSession::ResetCancel() { FCancel->Reset(); }

void THttpTransferSession::Keep(const THttpConnectionKey& Key, std::unique_ptr<TKinletStreamTransport> Connection) {
  // Replaces and closes a stream already kept under this key, so at most one stays idle per key.
  if (Connection) FKept[Key] = std::move(Connection);
}

}  // namespace Kinlet
