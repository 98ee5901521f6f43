// Parses received TLS messages.  The reader is a view over the caller's
// bytes (a pointer and two positions), never a copy, so the caller's array
// must outlive it.  Every shortfall is a decode_error.
#pragma once

#include <cstdint>

#include "kinlet/net/tls/tls_bytes.h"

namespace Kinlet {

class TKinletTlsReader {
 public:
  explicit TKinletTlsReader(const TBytes& Bytes);
  // Raises "TLS message range is out of bounds" (50).
  TKinletTlsReader(const TBytes& Bytes, int32_t Offset, int32_t Count);

  uint8_t ReadUInt8();
  uint16_t ReadUInt16();
  uint32_t ReadUInt24();
  uint32_t ReadUInt32();
  TBytes ReadBytes(int32_t N);
  TBytes ReadVector8();
  TBytes ReadVector16();
  TBytes ReadVector24();
  int32_t Remaining() const { return FLimit - FPosition; }
  void ExpectEnd() const;

  int32_t Position() const { return FPosition; }

 private:
  const uint8_t* Take(int32_t N);

  const TBytes& FData;
  int32_t FPosition;
  int32_t FLimit;
};

}  // namespace Kinlet
