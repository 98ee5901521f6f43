// Poly1305 over interleaved block streams: four with AVX2, two with SSE2.  The state is
// carried in five 26-bit limbs during the call; the caller's 32-bit-word
// accumulator is converted on the way in (with a partial reduction) and
// back on the way out.  The table holds r^1..r^4 in 26-bit limbs with
// their multiples by five, rebuilt for every message and wiped with the
// cipher.  Must only be called when the backend selected it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kinlet/crypto/poly1305_core.h"

namespace Kinlet::Crypto {

// 320 bytes: r^1..r^4 in five 26-bit limbs each, the same limbs times five,
// and room the layout leaves free.
struct TPoly1305PowerTable {
  uint32_t Limbs[4][5];    // r^(k+1)
  uint32_t Limbs5[4][5];   // the same times five
  uint8_t Unused[160];
};
static_assert(sizeof(TPoly1305PowerTable) == 320);

void Poly1305BuildPowerTable(const TPoly1305State& State, TPoly1305PowerTable& Table);
#if defined(__x86_64__)
// ByteCount is a multiple of 64; every block gets the 2^128 bit.
bool Poly1305BlocksAvx2(TPoly1305State& State, const TPoly1305PowerTable& Table, const uint8_t* Data,
                        size_t ByteCount);
// ByteCount is a multiple of 32.
bool Poly1305BlocksSse2(TPoly1305State& State, const TPoly1305PowerTable& Table, const uint8_t* Data,
                        size_t ByteCount);
#endif

}  // namespace Kinlet::Crypto
