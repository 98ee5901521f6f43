// A blocking TCP connection or listener.  A connect either blocks (no
// connect time-out) or runs non-blocking under a poll for writability, and
// a failed connect closes the socket, so ConnectHost can try the next
// address of a name on a fresh one.
#pragma once

#include <cstddef>
#include <memory>

#include "kinlet/net/socket/socket_base.h"

namespace Kinlet {

class TKinletTcpSocket : public TKinletSocketBase {
 public:
  TKinletTcpSocket();

  void Close() override;
  bool Connected() const { return FConnected; }
  int32_t ConnectTimeout() const { return FConnectTimeout; }
  // Negative becomes 0: a plain blocking connect.
  void SetConnectTimeout(int32_t Milliseconds) { FConnectTimeout = Milliseconds < 0 ? 0 : Milliseconds; }

  // One numeric endpoint; a host name is refused (ConnectHost resolves).
  void Connect(const TEndpoint& Endpoint);
  // Resolves and tries every address in the resolver's order.
  void ConnectHost(const std::string& Host, uint16_t Port);
  void Listen(int Backlog);
  std::unique_ptr<TKinletTcpSocket> Accept();

  size_t SendAll(const void* Buffer, size_t Count);
  // One receive; 0 when the peer has closed.
  size_t Receive(void* Buffer, size_t Count);
  void ReceiveExact(void* Buffer, size_t Count);
  // Bytes written but not yet acknowledged by the peer; -1 when unknown.
  int64_t QueuedOutput() const;
  // Since the latest data segment arrived; -1 when it cannot tell.
  int64_t MillisecondsSinceInput() const;

 private:
  TKinletSocketResult RawConnect(const TEndpoint& Endpoint, int32_t& Code);
  // Writes go out as soon as they are made (TCP_NODELAY).
  void SendAtOnce();

  bool FConnected = false;
  int32_t FConnectTimeout = 0;
};

}  // namespace Kinlet
