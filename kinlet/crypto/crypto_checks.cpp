/*
 * Rejects bad ranges, pointers and sizes by throwing EKinletCryptoError, and returns silently
 * otherwise.
 */
#include "kinlet/crypto/crypto_checks.h"

#include "kinlet/crypto/crypto_error.h"

namespace Kinlet::Crypto {

void CheckBufferRange(const TBytes& Data, int32_t Offset, int32_t Count) {
  const auto Length = static_cast<int64_t>(Data.size());
  // The subtraction cannot overflow as a 32-bit Offset + Count could. For 10 bytes, offset 10
  // passes with count 0 and fails with count 1.
  if (Offset < 0 || Count < 0 || Offset > Length || Length - Offset < Count)
    throw EKinletCryptoError::Create("Buffer range is out of bounds");
}

void CheckBuffer(const void* Buffer, int64_t Size) {
  if (Size < 0) throw EKinletCryptoError::Create("Buffer size must not be negative");
  // A null pointer is accepted when Size is zero.
  if (Size > 0 && Buffer == nullptr) throw EKinletCryptoError::Create("Buffer must not be nil");
  if (Size > MaxCryptoBufferSize) throw EKinletCryptoError::Create("Buffer size exceeds the supported limit");
}

void CheckSizeLimit(const TBytes& Data, const std::string& Noun) {
  // Both sides are compared unsigned, so a huge size cannot turn negative and pass.
  if (static_cast<uint64_t>(Data.size()) > static_cast<uint64_t>(MaxCryptoBufferSize))
    throw EKinletCryptoError::CreateFmt("%s size exceeds the supported limit", {Noun});
}

}  // namespace Kinlet::Crypto
