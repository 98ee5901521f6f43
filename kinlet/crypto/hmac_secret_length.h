// HMAC over a message whose length is itself a secret.
//
// A CBC record's content length follows from its padding byte, which is
// secret until the MAC has been checked.  Hashing just the real content
// would run fewer compression blocks for longer padding, and the time of
// the check would tell the padding (the timing attack on MAC-then-encrypt).
// This routine runs the same compression blocks for every length between a
// public minimum and a public maximum: it feeds Header, then the longest
// possible data with the bytes past the real end masked away, places the
// final padding and length at the real end by masks, and keeps the state
// of the one block that really ends the message, again by masks.  Neither
// a branch nor a memory index depends on SecretLength or on the data.
//
// Header and Data[0 .. MaxLength) must be readable; only Data's first
// SecretLength bytes count.  MinLength only saves work: blocks that lie
// wholly before Header + MinLength are hashed the ordinary way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kinlet/crypto/crypto_types.h"
#include "kinlet/crypto/hash_algorithm_kind.h"

namespace Kinlet::Crypto {

// SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512; any other hash raises
// EKinletCryptoError.  MinLength > MaxLength raises as well.  A
// SecretLength outside [MinLength, MaxLength] gives a wrong digest in the
// same time (callers use that for records already known to be bad).
TBytes HmacSecretLength(TKinletCryptoHashAlgorithm Kind, const TBytes& Key, const TBytes& Header,
                        const uint8_t* Data, size_t SecretLength, size_t MinLength, size_t MaxLength);

// All-ones when A equals B, else zero; no branch.
inline uint64_t ConstantTimeEqualMask(uint64_t A, uint64_t B) {
  const uint64_t X = A ^ B;
  uint64_t Mask = ((X | (0 - X)) >> 63) - 1;
  asm("" : "+r"(Mask));
  return Mask;
}
// All-ones when A < B, else zero; both below 2^63.
inline uint64_t ConstantTimeLessMask(uint64_t A, uint64_t B) {
  uint64_t Mask = 0 - ((A - B) >> 63);
  asm("" : "+r"(Mask));
  return Mask;
}

}  // namespace Kinlet::Crypto
