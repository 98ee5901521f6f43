// The padding and MAC check of a decrypted CBC record (MAC-then-encrypt),
// in constant time.  The padding byte is secret until the MAC has been
// verified: a check whose time or memory accesses follow it tells an
// attacker the padding, which is enough to decrypt records byte by byte.
// So the padding is checked over the same 256 positions whatever its
// value, the MAC is computed over the same number of hash blocks for every
// possible content length (HmacSecretLength), the received MAC is taken
// out by a rotation whose memory accesses never depend on where it lies,
// and bad padding and a bad MAC end in the same single outcome.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tls/tls_bytes.h"

namespace Kinlet {

// True when Decrypted (content, MAC, padding) carries good padding and the
// right MAC; ContentLength is then the content's length.  Only the outcome
// and, when it is good, the length become public.
bool CheckCbcRecordConstantTime(Crypto::TKinletCryptoHashAlgorithm MacHash, int32_t MacLength,
                                const TBytes& MacKey, uint64_t Sequence, uint8_t ContentType,
                                uint16_t RecordVersion, const TBytes& Decrypted, size_t& ContentLength);

}  // namespace Kinlet
