#include "kinlet/crypto/ghash.h"

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/secure_wipe.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Kinlet::Crypto {

void GhashMultiplyPortable(uint8_t* X, const uint8_t* H) {
  const uint64_t x[2] = {LoadUInt64BE(X), LoadUInt64BE(X + 8)};
  uint64_t zHigh = 0, zLow = 0;
  uint64_t vHigh = LoadUInt64BE(H), vLow = LoadUInt64BE(H + 8);
  for (int i = 0; i < 128; ++i) {
    const uint64_t bit = (x[i / 64] >> (63 - i % 64)) & 1;
    const uint64_t take = 0 - bit;
    zHigh ^= vHigh & take;
    zLow ^= vLow & take;
    const uint64_t carry = 0 - (vLow & 1);
    vLow = (vLow >> 1) | (vHigh << 63);
    vHigh = (vHigh >> 1) ^ (0xE100000000000000ULL & carry);
  }
  PutUInt64BE(zHigh, X, 0);
  PutUInt64BE(zLow, X, 8);
  SecureWipe(&zHigh, sizeof zHigh);
  SecureWipe(&zLow, sizeof zLow);
  SecureWipe(&vHigh, sizeof vHigh);
  SecureWipe(&vLow, sizeof vLow);
}

#if defined(__x86_64__)

// Both operands byte-reversed so that each 64-bit half is a little-endian
// number; four carry-less products, a one-bit left shift for GCM's
// reflected bit order, then the reduction modulo x^128 + x^7 + x^2 + x + 1.
__attribute__((target("pclmul,sse4.1,ssse3"))) bool GhashMultiplyClmul(uint8_t* X, const uint8_t* H) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(X)), reverse);
  const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(H)), reverse);
  __m128i t3 = _mm_clmulepi64_si128(a, b, 0x00);
  __m128i t4 = _mm_clmulepi64_si128(a, b, 0x10);
  __m128i t5 = _mm_clmulepi64_si128(a, b, 0x01);
  __m128i t6 = _mm_clmulepi64_si128(a, b, 0x11);
  t4 = _mm_xor_si128(t4, t5);
  t5 = _mm_slli_si128(t4, 8);
  t4 = _mm_srli_si128(t4, 8);
  t3 = _mm_xor_si128(t3, t5);
  t6 = _mm_xor_si128(t6, t4);
  __m128i t7 = _mm_srli_epi32(t3, 31);
  __m128i t8 = _mm_srli_epi32(t6, 31);
  t3 = _mm_slli_epi32(t3, 1);
  t6 = _mm_slli_epi32(t6, 1);
  __m128i t9 = _mm_srli_si128(t7, 12);
  t8 = _mm_slli_si128(t8, 4);
  t7 = _mm_slli_si128(t7, 4);
  t3 = _mm_or_si128(t3, t7);
  t6 = _mm_or_si128(t6, t8);
  t6 = _mm_or_si128(t6, t9);
  t7 = _mm_slli_epi32(t3, 31);
  t8 = _mm_slli_epi32(t3, 30);
  t9 = _mm_slli_epi32(t3, 25);
  t7 = _mm_xor_si128(t7, t8);
  t7 = _mm_xor_si128(t7, t9);
  t8 = _mm_srli_si128(t7, 4);
  t7 = _mm_slli_si128(t7, 12);
  t3 = _mm_xor_si128(t3, t7);
  __m128i t2 = _mm_srli_epi32(t3, 1);
  t4 = _mm_srli_epi32(t3, 2);
  t5 = _mm_srli_epi32(t3, 7);
  t2 = _mm_xor_si128(t2, t4);
  t2 = _mm_xor_si128(t2, t5);
  t2 = _mm_xor_si128(t2, t8);
  t3 = _mm_xor_si128(t3, t2);
  t6 = _mm_xor_si128(t6, t3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(X), _mm_shuffle_epi8(t6, reverse));
  return true;
}

#endif

}  // namespace Kinlet::Crypto
