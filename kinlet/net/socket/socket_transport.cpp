#include "kinlet/net/socket/socket_transport.h"

#include <stdexcept>

namespace Kinlet {

TKinletSocketTransport::TKinletSocketTransport(std::unique_ptr<TKinletTcpSocket> ASocket)
    : FSocket(std::move(ASocket)) {
  if (!FSocket) throw std::invalid_argument("socket");
}

size_t TKinletSocketTransport::Read(void* Buffer, size_t Count) { return FSocket->Receive(Buffer, Count); }

void TKinletSocketTransport::Write(const void* Buffer, size_t Count) { FSocket->SendAll(Buffer, Count); }

void TKinletSocketTransport::Close() { FSocket->Close(); }

bool TKinletSocketTransport::Connected() { return FSocket->Connected(); }

void TKinletSocketTransport::SetTimeout(int32_t Milliseconds) { FSocket->SetTimeout(Milliseconds < 0 ? 0 : Milliseconds); }

bool TKinletSocketTransport::InputPending() { return FSocket->IsOpen() && FSocket->WaitReadable(0); }

}  // namespace Kinlet
