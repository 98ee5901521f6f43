#include "kinlet/crypto/ghash.h"

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/secure_wipe.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Kinlet::Crypto {

void GhashMultiplyPortable(uint8_t* X, const uint8_t* H) {
  const uint64_t XWords[2] = {LoadUInt64BE(X), LoadUInt64BE(X + 8)};
  uint64_t ZHigh = 0, ZLow = 0;
  uint64_t VHigh = LoadUInt64BE(H), VLow = LoadUInt64BE(H + 8);
  for (int I = 0; I < 128; ++I) {
    const uint64_t Bit = (XWords[I / 64] >> (63 - I % 64)) & 1;
    const uint64_t Take = 0 - Bit;
    ZHigh ^= VHigh & Take;
    ZLow ^= VLow & Take;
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

// Both operands byte-reversed so that each 64-bit half is a little-endian
// number; four carry-less products, a one-bit left shift for GCM's
// reflected bit order, then the reduction modulo x^128 + x^7 + x^2 + x + 1.
__attribute__((target("pclmul,sse4.1,ssse3"))) bool GhashMultiplyClmul(uint8_t* X, const uint8_t* H) {
  const __m128i Reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i A = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(X)), Reverse);
  const __m128i B = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(H)), Reverse);
  __m128i T3 = _mm_clmulepi64_si128(A, B, 0x00);
  __m128i T4 = _mm_clmulepi64_si128(A, B, 0x10);
  __m128i T5 = _mm_clmulepi64_si128(A, B, 0x01);
  __m128i T6 = _mm_clmulepi64_si128(A, B, 0x11);
  T4 = _mm_xor_si128(T4, T5);
  T5 = _mm_slli_si128(T4, 8);
  T4 = _mm_srli_si128(T4, 8);
  T3 = _mm_xor_si128(T3, T5);
  T6 = _mm_xor_si128(T6, T4);
  __m128i T7 = _mm_srli_epi32(T3, 31);
  __m128i T8 = _mm_srli_epi32(T6, 31);
  T3 = _mm_slli_epi32(T3, 1);
  T6 = _mm_slli_epi32(T6, 1);
  __m128i T9 = _mm_srli_si128(T7, 12);
  T8 = _mm_slli_si128(T8, 4);
  T7 = _mm_slli_si128(T7, 4);
  T3 = _mm_or_si128(T3, T7);
  T6 = _mm_or_si128(T6, T8);
  T6 = _mm_or_si128(T6, T9);
  T7 = _mm_slli_epi32(T3, 31);
  T8 = _mm_slli_epi32(T3, 30);
  T9 = _mm_slli_epi32(T3, 25);
  T7 = _mm_xor_si128(T7, T8);
  T7 = _mm_xor_si128(T7, T9);
  T8 = _mm_srli_si128(T7, 4);
  T7 = _mm_slli_si128(T7, 12);
  T3 = _mm_xor_si128(T3, T7);
  __m128i T2 = _mm_srli_epi32(T3, 1);
  T4 = _mm_srli_epi32(T3, 2);
  T5 = _mm_srli_epi32(T3, 7);
  T2 = _mm_xor_si128(T2, T4);
  T2 = _mm_xor_si128(T2, T5);
  T2 = _mm_xor_si128(T2, T8);
  T3 = _mm_xor_si128(T3, T2);
  T6 = _mm_xor_si128(T6, T3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(X), _mm_shuffle_epi8(T6, Reverse));
  return true;
}

#endif

}  // namespace Kinlet::Crypto
