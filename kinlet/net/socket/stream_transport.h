// A connected, blocking byte stream that the protocol clients read and
// write without knowing whether TLS sits in between.  The plain form runs
// over a TCP socket; the TLS form wraps any other transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kinlet {

class TKinletStreamTransport {
 public:
  virtual ~TKinletStreamTransport() = default;

  // One read; 0 means the peer has closed.
  virtual size_t Read(void* Buffer, size_t Count) = 0;
  virtual void Write(const void* Buffer, size_t Count) = 0;
  virtual void Close() = 0;
  virtual bool Connected() = 0;
  // Per operation, milliseconds; 0 = none.
  virtual void SetTimeout(int32_t Milliseconds) = 0;
  // True when a read would not wait: bytes arrived, or the peer closed or
  // reset the stream.  An idle kept connection for which this holds is dead
  // (or out of step with its peer) and must not carry another request.
  virtual bool InputPending() = 0;

  // Bytes written to the connection that the peer has not acknowledged
  // yet; -1 when the stream cannot tell.
  virtual int64_t QueuedOutput() { return -1; }
  // How long ago the peer's latest data reached this system, in
  // milliseconds (to the system's clock tick); -1 when the stream cannot
  // tell.  A reader held up learns when what it reads now arrived.
  virtual int64_t MillisecondsSinceInput() { return -1; }

  virtual bool IsSecure() { return false; }
  virtual int32_t PeerCertificateCount() { return 0; }
  // DER bytes as the peer sent them; the plain stream has none.
  virtual std::vector<uint8_t> PeerCertificate(int32_t Index);
};

}  // namespace Kinlet
