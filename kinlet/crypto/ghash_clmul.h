// The carry-less product and reduction of GHASH, shared by the one-block
// multiply and the four-block bulk routine.  Values are byte-reversed so
// that each 64-bit half is a little-endian number.  Both are forced inline:
// they sit in the innermost loop, and a call there costs more than the
// work.  Callers must carry the same target attribute and run only when
// the backend selected PCLMULQDQ.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

namespace Kinlet::Crypto {

#define KINLET_GHASH_CLMUL_TARGET __attribute__((target("pclmul,sse4.1,ssse3"), always_inline))

KINLET_GHASH_CLMUL_TARGET inline __m128i GhashReverseBytes(__m128i V) {
  return _mm_shuffle_epi8(V, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// Adds the 256-bit carry-less product A·B into Low:High, so that several
// products can share one reduction.
KINLET_GHASH_CLMUL_TARGET inline void GhashMultiplyAccumulate(__m128i A, __m128i B, __m128i& Low, __m128i& High) {
  const __m128i Lo = _mm_clmulepi64_si128(A, B, 0x00);
  const __m128i Hi = _mm_clmulepi64_si128(A, B, 0x11);
  const __m128i Mid = _mm_xor_si128(_mm_clmulepi64_si128(A, B, 0x10), _mm_clmulepi64_si128(A, B, 0x01));
  Low = _mm_xor_si128(Low, _mm_xor_si128(Lo, _mm_slli_si128(Mid, 8)));
  High = _mm_xor_si128(High, _mm_xor_si128(Hi, _mm_srli_si128(Mid, 8)));
}

// Shifts Low:High left by one bit (GCM's reflected bit order) and reduces
// it modulo x^128 + x^7 + x^2 + x + 1; the result stays byte-reversed.
KINLET_GHASH_CLMUL_TARGET inline __m128i GhashReduce(__m128i Low, __m128i High) {
  __m128i T7 = _mm_srli_epi32(Low, 31);
  __m128i T8 = _mm_srli_epi32(High, 31);
  Low = _mm_slli_epi32(Low, 1);
  High = _mm_slli_epi32(High, 1);
  __m128i T9 = _mm_srli_si128(T7, 12);
  T8 = _mm_slli_si128(T8, 4);
  T7 = _mm_slli_si128(T7, 4);
  Low = _mm_or_si128(Low, T7);
  High = _mm_or_si128(High, T8);
  High = _mm_or_si128(High, T9);
  T7 = _mm_slli_epi32(Low, 31);
  T8 = _mm_slli_epi32(Low, 30);
  T9 = _mm_slli_epi32(Low, 25);
  T7 = _mm_xor_si128(T7, T8);
  T7 = _mm_xor_si128(T7, T9);
  T8 = _mm_srli_si128(T7, 4);
  T7 = _mm_slli_si128(T7, 12);
  Low = _mm_xor_si128(Low, T7);
  __m128i T2 = _mm_srli_epi32(Low, 1);
  const __m128i T4 = _mm_srli_epi32(Low, 2);
  const __m128i T5 = _mm_srli_epi32(Low, 7);
  T2 = _mm_xor_si128(T2, T4);
  T2 = _mm_xor_si128(T2, T5);
  T2 = _mm_xor_si128(T2, T8);
  Low = _mm_xor_si128(Low, T2);
  return _mm_xor_si128(High, Low);
}

#undef KINLET_GHASH_CLMUL_TARGET

}  // namespace Kinlet::Crypto

#endif
