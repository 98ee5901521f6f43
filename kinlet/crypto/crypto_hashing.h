// One-shot hashing routines of the facade, HKDF (RFC 5869) and random
// bytes.  Each routine returns a new array and never changes its inputs;
// each makes its own facade object and frees it, on error paths too.
#pragma once

#include <cstdint>

#include "kinlet/crypto/hash_algorithm_kind.h"

namespace Kinlet::Crypto {

TBytes HashBytes(TKinletCryptoHashAlgorithm Kind, const TBytes& Data);
TBytes HashBuffer(TKinletCryptoHashAlgorithm Kind, const void* Buffer, int64_t Size);
TBytes HmacBytes(TKinletCryptoHashAlgorithm Kind, const TBytes& Key, const TBytes& Data);
// The pseudorandom key: HMAC keyed with Salt over the input key material.
TBytes HkdfExtract(TKinletCryptoHashAlgorithm Kind, const TBytes& Salt, const TBytes& InputKeyMaterial);
// Length bytes of output keying material, at most 255 times the MAC size.
TBytes HkdfExpand(TKinletCryptoHashAlgorithm Kind, const TBytes& PseudoRandomKey, const TBytes& Info,
                  int32_t Length);
TBytes RandomBytes(int32_t Count);

}  // namespace Kinlet::Crypto
