// Multi-block routines for AES in the counter modes: eight AES-NI blocks
// in flight at once for the keystream, and GHASH over four blocks per
// reduction with precomputed powers of H.  They compute exactly what the
// block-by-block engine computes and must only be called when the backend
// selected them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kinlet::Crypto {

constexpr size_t AesBulkWidth = 8;

#if defined(__x86_64__)
// XORs BlockCount (a multiple of 8) keystream blocks into Data.  The
// counter blocks are Counter + PreIncrement, + 1, ...; Counter ends at its
// value plus BlockCount.  Inc32 steps only the last four bytes (GCM);
// otherwise the whole block is one big-endian number.
bool AesCtrBulkNi(uint8_t* Data, size_t BlockCount, const uint8_t* Schedule, int Rounds, uint8_t* Counter,
                  bool PreIncrement, bool Inc32);
// Powers H, H^2, H^3, H^4 in the routine's own layout (64 bytes).
bool GhashPowersClmul(const uint8_t* H, uint8_t* Powers);
// X := GHASH of BlockCount (a multiple of 4) whole blocks continuing from X.
bool GhashBlocksClmul(uint8_t* X, const uint8_t* Powers, const uint8_t* Data, size_t BlockCount);
#endif

}  // namespace Kinlet::Crypto
