// The plain byte stream: a connected TCP socket, owned and closed with the
// transport.
#pragma once

#include <memory>

#include "kinlet/net/socket/stream_transport.h"
#include "kinlet/net/socket/tcp_socket.h"

namespace Kinlet {

class TKinletSocketTransport : public TKinletStreamTransport {
 public:
  // A null socket is refused with std::invalid_argument.
  explicit TKinletSocketTransport(std::unique_ptr<TKinletTcpSocket> ASocket);

  size_t Read(void* Buffer, size_t Count) override;
  void Write(const void* Buffer, size_t Count) override;
  void Close() override;
  bool Connected() override;
  void SetTimeout(int32_t Milliseconds) override;
  bool InputPending() override;
  int64_t QueuedOutput() override { return FSocket->QueuedOutput(); }
  int64_t MillisecondsSinceInput() override { return FSocket->MillisecondsSinceInput(); }

  TKinletTcpSocket& Socket() { return *FSocket; }

 private:
  std::unique_ptr<TKinletTcpSocket> FSocket;
};

}  // namespace Kinlet
