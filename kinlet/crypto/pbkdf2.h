// PBKDF2 (RFC 8018) over the facade's HMAC, for any of its hashes, and the
// constant-time comparison a stored password value is checked with.
// PBKDF2-HMAC-SHA256 with a random salt is how the program keeps the
// application password.
#pragma once

#include <cstdint>

#include "kinlet/crypto/hash_algorithm_kind.h"

namespace Kinlet::Crypto {

// Iterations must be at least 1 and Length not negative; raises
// EKinletCryptoError otherwise.
TBytes Pbkdf2(TKinletCryptoHashAlgorithm Kind, const TBytes& Password, const TBytes& Salt, uint32_t Iterations,
              int32_t Length);
inline TBytes Pbkdf2HmacSha256(const TBytes& Password, const TBytes& Salt, uint32_t Iterations, int32_t Length) {
  return Pbkdf2(TKinletCryptoHashAlgorithm::haSHA256, Password, Salt, Iterations, Length);
}

// True when both arrays hold the same bytes.  The time depends on the
// lengths only, never on where the contents differ.
bool ConstantTimeEquals(const TBytes& A, const TBytes& B);

}  // namespace Kinlet::Crypto
