// A byte queue between the network and the TLS engine: Data[Head .. Tail)
// are queued, Head = Tail = 0 whenever it is empty.  Bytes that leave the
// queue are wiped inside it, and it grows only by a wiping reallocation,
// so decrypted application data and handshake secrets never linger in
// freed memory.  Before growing, the queued bytes move to the front: a
// queue drained as fast as it fills never grows.
#pragma once

#include <cstdint>

#include "kinlet/net/tls/tls_bytes.h"

namespace Kinlet {

class TKinletTlsByteQueue {
 public:
  TKinletTlsByteQueue() = default;
  ~TKinletTlsByteQueue();
  TKinletTlsByteQueue(const TKinletTlsByteQueue&) = delete;
  TKinletTlsByteQueue& operator=(const TKinletTlsByteQueue&) = delete;

  int32_t Count() const { return FTail - FHead; }
  void Append(const TBytes& Bytes, int32_t Offset, int32_t Count);
  void Append(const TBytes& Bytes) { Append(Bytes, 0, static_cast<int32_t>(Bytes.size())); }
  int32_t Read(TBytes& Dest, int32_t Offset, int32_t Count);
  TBytes Peek(int32_t Offset, int32_t Count) const;
  uint8_t PeekByte(int32_t Offset) const;
  void Discard(int32_t N);
  void Clear();

  // For tests of the growth rules.
  int32_t Head() const { return FHead; }
  int32_t Tail() const { return FTail; }
  int64_t Capacity() const { return static_cast<int64_t>(FData.size()); }
  // The whole block, queued or not, for tests of the wiping rules.
  const TBytes& Storage() const { return FData; }

 private:
  void EnsureSpace(int64_t N);

  TBytes FData;
  int32_t FHead = 0;
  int32_t FTail = 0;
};

}  // namespace Kinlet
