/*
 * Appends integers and byte runs to a growing buffer, highest byte first. The public writers end
 * in Put, which has Grow make room before it copies and advances FCount. Limits are checked before
 * anything is written, so a refused value leaves the message as it was. ToBytes hands over the
 * result and wipes the working buffer.
 */
#include "kinlet/net/tls/tls_writer.h"

#include <climits>
#include <cstring>

#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/tls/tls_error.h"

namespace Kinlet {

TKinletTlsWriter::~TKinletTlsWriter() { Crypto::SecureRelease(FBuffer); }

void TKinletTlsWriter::Grow(int64_t N) {
  if (N < 0) throw EKinletTlsError("Negative TLS message growth", TlsAlert::InternalError);
  if (FCount + N > INT32_MAX) throw EKinletTlsError("TLS message size overflow", TlsAlert::InternalError);
  const int64_t Needed = FCount + N;
  int64_t Capacity = static_cast<int64_t>(FBuffer.size());
  if (Needed <= Capacity) return;
  if (Capacity < 64) Capacity = 64;
  // With 100 bytes written and 200 more wanted, a capacity of 128 doubles to 256 and then 512.
  // From 1 GiB up, doubling would pass the INT32_MAX limit, so the exact size is used.
  while (Capacity < Needed) {
    if (Capacity > 1073741823) {
      Capacity = Needed;
      break;
    }
    Capacity *= 2;
  }
  ReallocateTlsBuffer(FBuffer, static_cast<size_t>(FCount), static_cast<size_t>(Capacity));
}

void TKinletTlsWriter::Put(const uint8_t* Data, int32_t Size) {
  Grow(Size);
  // An empty vector may give a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (Size > 0) std::memcpy(FBuffer.data() + FCount, Data, static_cast<size_t>(Size));
  FCount += Size;
}

void TKinletTlsWriter::WriteUInt8(uint8_t Value) { Put(&Value, 1); }

void TKinletTlsWriter::WriteUInt16(uint16_t Value) {
  const uint8_t Bytes[2] = {static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value)};
  Put(Bytes, 2);
}

void TKinletTlsWriter::WriteUInt24(uint32_t Value) {
  if (Value > 0xFFFFFF) throw EKinletTlsError("TLS uint24 value is out of range", TlsAlert::InternalError);
  const uint8_t Bytes[3] = {static_cast<uint8_t>(Value >> 16), static_cast<uint8_t>(Value >> 8),
                            static_cast<uint8_t>(Value)};
  Put(Bytes, 3);
}

void TKinletTlsWriter::WriteBytes(const TBytes& Bytes) { Put(Bytes.data(), static_cast<int32_t>(Bytes.size())); }

void TKinletTlsWriter::WriteBytes(const TBytes& Bytes, int32_t Offset, int32_t Count) {
  if (!TlsRangeInside(static_cast<int64_t>(Bytes.size()), Offset, Count))
    throw EKinletTlsError("TLS message input range is out of bounds", TlsAlert::InternalError);
  Put(Bytes.data() + Offset, Count);
}

void TKinletTlsWriter::WriteVector8(const TBytes& Bytes) {
  if (Bytes.size() > 255) throw EKinletTlsError("TLS vector8 is too long", TlsAlert::InternalError);
  WriteUInt8(static_cast<uint8_t>(Bytes.size()));
  WriteBytes(Bytes);
}

void TKinletTlsWriter::WriteVector16(const TBytes& Bytes) {
  if (Bytes.size() > 65535) throw EKinletTlsError("TLS vector16 is too long", TlsAlert::InternalError);
  WriteUInt16(static_cast<uint16_t>(Bytes.size()));
  WriteBytes(Bytes);
}

TBytes TKinletTlsWriter::ToBytes() {
  // FBuffer is as long as its capacity, so only the first FCount bytes belong to the message.
  TBytes Result(FBuffer.begin(), FBuffer.begin() + FCount);
  Crypto::SecureRelease(FBuffer);
  FCount = 0;
  return Result;
}

}  // namespace Kinlet
