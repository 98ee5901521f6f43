// Byte-array helpers of the TLS units.  Every buffer that may hold key
// material grows only through ReallocateTlsBuffer, which copies into a new
// block and wipes the old one: a vector's own growth would free the old
// block unwiped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kinlet/crypto/crypto_types.h"

namespace Kinlet {

using TBytes = Crypto::TBytes;

// Zero-fills, then releases the array.
void WipeTlsBytes(TBytes& Bytes);
// Constant time over the bytes; False for different lengths.
bool SameTlsBytes(const TBytes& A, const TBytes& B);
TBytes CopyTlsBytes(const TBytes& Source);
// Raises "TLS byte range is out of bounds" (80).
TBytes CopyTlsByteRange(const TBytes& Source, int32_t Offset, int32_t Count);
// Raises "TLS byte string size overflow" (80) above 2^31 - 1 bytes.
TBytes ConcatTlsBytes(const TBytes& A, const TBytes& B);
TBytes StripTlsZeros(const TBytes& Bytes);
// Unsigned big-endian A < B after stripping leading zeros.
bool IsLessTlsNumber(const TBytes& A, const TBytes& B);
bool IsZeroTlsBytes(const TBytes& Bytes);

// Moves the first Used bytes of Buffer into a new block of NewCapacity
// bytes and wipes the old block before it is freed.
void ReallocateTlsBuffer(TBytes& Buffer, size_t Used, size_t NewCapacity);

// True when [Offset, Offset + Count) lies inside a buffer of Size bytes.
inline bool TlsRangeInside(int64_t Size, int64_t Offset, int64_t Count) {
  return Offset >= 0 && Count >= 0 && Offset <= Size && Count <= Size - Offset;
}

}  // namespace Kinlet
