/*
 * Multiplies two 16-byte GHASH values and writes the product over X, either by 128 shift-and-add
 * steps or by one carry-less product with one reduction. Both routines load their operands before
 * storing, so X and H may be the same block.
 */
#include "kinlet/crypto/ghash.h"

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/ghash_clmul.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

void GhashMultiplyPortable(uint8_t* X, const uint8_t* H) {
  const uint64_t XWords[2] = {LoadUInt64BE(X), LoadUInt64BE(X + 8)};
  uint64_t ZHigh = 0, ZLow = 0;
  uint64_t VHigh = LoadUInt64BE(H), VLow = LoadUInt64BE(H + 8);
  for (int I = 0; I < 128; ++I) {
    // Bits are taken from the top down: I = 0 reads bit 63 of the first word, I = 64 bit 63 of the
    // second.
    const uint64_t Bit = (XWords[I / 64] >> (63 - I % 64)) & 1;
    const uint64_t Take = 0 - Bit;
    ZHigh ^= VHigh & Take;
    ZLow ^= VLow & Take;
    // Taken before the shift drops this bit; it decides whether the reduction constant is folded
    // into VHigh.
    const uint64_t Carry = 0 - (VLow & 1);
    VLow = (VLow >> 1) | (VHigh << 63);
    VHigh = (VHigh >> 1) ^ (0xE100000000000000ULL & Carry);
  }
  PutUInt64BE(ZHigh, X, 0);
  PutUInt64BE(ZLow, X, 8);
  SecureWipe(&ZHigh, sizeof ZHigh);
  SecureWipe(&ZLow, sizeof ZLow);
  SecureWipe(&VHigh, sizeof VHigh);
  SecureWipe(&VLow, sizeof VLow);
}

#if defined(__x86_64__)

// Both operands byte-reversed, one product and one reduction.
__attribute__((target("pclmul,sse4.1,ssse3"))) bool GhashMultiplyClmul(uint8_t* X, const uint8_t* H) {
  const __m128i A = GhashReverseBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(X)));
  const __m128i B = GhashReverseBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(H)));
  __m128i Low = _mm_setzero_si128(), High = _mm_setzero_si128();
  GhashMultiplyAccumulate(A, B, Low, High);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(X), GhashReverseBytes(GhashReduce(Low, High)));
  return true;
}

#endif

}  // namespace Kinlet::Crypto
