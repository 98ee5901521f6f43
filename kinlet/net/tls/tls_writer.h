// Builds handshake messages and records: big-endian integers and vectors
// with 1-, 2- or 3-byte length prefixes.  The buffer's length is its
// capacity; it grows by doubling through a wiping reallocation, since the
// messages it builds carry randoms, key shares and Finished values.
#pragma once

#include <cstdint>

#include "kinlet/net/tls/tls_bytes.h"

namespace Kinlet {

class TKinletTlsWriter {
 public:
  TKinletTlsWriter() = default;
  ~TKinletTlsWriter();
  TKinletTlsWriter(const TKinletTlsWriter&) = delete;
  TKinletTlsWriter& operator=(const TKinletTlsWriter&) = delete;

  void WriteUInt8(uint8_t Value);
  void WriteUInt16(uint16_t Value);
  void WriteUInt24(uint32_t Value);
  void WriteBytes(const TBytes& Bytes);
  void WriteBytes(const TBytes& Bytes, int32_t Offset, int32_t Count);
  void WriteVector8(const TBytes& Bytes);
  void WriteVector16(const TBytes& Bytes);
  // The bytes written; the writer is left empty.
  TBytes ToBytes();

  int32_t Count() const { return FCount; }
  int64_t Capacity() const { return static_cast<int64_t>(FBuffer.size()); }
  void Grow(int64_t N);

 private:
  void Put(const uint8_t* Data, int32_t Size);

  TBytes FBuffer;
  int32_t FCount = 0;
};

}  // namespace Kinlet
