#include "kinlet/crypto/aes_gcm_bulk.h"

#include <cstring>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/ghash.h"
#include "kinlet/crypto/secure_wipe.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Kinlet::Crypto {

#if defined(__x86_64__)

namespace {

// The counter block plus N, in the counter's own stepping.
void AddToCounter(const uint8_t* Counter, uint64_t N, bool Inc32, uint8_t* Out) {
  std::memcpy(Out, Counter, 16);
  if (Inc32) {
    PutUInt32BE(LoadUInt32BE(Counter + 12) + static_cast<uint32_t>(N), Out, 12);
    return;
  }
  const uint64_t low = LoadUInt64BE(Counter + 8);
  const uint64_t sum = low + N;
  PutUInt64BE(sum, Out, 8);
  PutUInt64BE(LoadUInt64BE(Counter) + (sum < low ? 1 : 0), Out, 0);
}

#define KINLET_GCM_TARGET __attribute__((target("pclmul,sse4.1,ssse3")))

KINLET_GCM_TARGET inline __m128i Reverse(__m128i V) {
  return _mm_shuffle_epi8(V, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// The 256-bit carry-less product of two byte-reversed values, accumulated.
KINLET_GCM_TARGET inline void MultiplyAccumulate(__m128i A, __m128i B, __m128i& Low, __m128i& High) {
  const __m128i lo = _mm_clmulepi64_si128(A, B, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(A, B, 0x11);
  const __m128i mid = _mm_xor_si128(_mm_clmulepi64_si128(A, B, 0x10), _mm_clmulepi64_si128(A, B, 0x01));
  Low = _mm_xor_si128(Low, _mm_xor_si128(lo, _mm_slli_si128(mid, 8)));
  High = _mm_xor_si128(High, _mm_xor_si128(hi, _mm_srli_si128(mid, 8)));
}

// Shift left by one (GCM's reflected bit order) and reduce modulo
// x^128 + x^7 + x^2 + x + 1; the result stays byte-reversed.
KINLET_GCM_TARGET inline __m128i Reduce(__m128i T3, __m128i T6) {
  __m128i t7 = _mm_srli_epi32(T3, 31);
  __m128i t8 = _mm_srli_epi32(T6, 31);
  T3 = _mm_slli_epi32(T3, 1);
  T6 = _mm_slli_epi32(T6, 1);
  __m128i t9 = _mm_srli_si128(t7, 12);
  t8 = _mm_slli_si128(t8, 4);
  t7 = _mm_slli_si128(t7, 4);
  T3 = _mm_or_si128(T3, t7);
  T6 = _mm_or_si128(T6, t8);
  T6 = _mm_or_si128(T6, t9);
  t7 = _mm_slli_epi32(T3, 31);
  t8 = _mm_slli_epi32(T3, 30);
  t9 = _mm_slli_epi32(T3, 25);
  t7 = _mm_xor_si128(t7, t8);
  t7 = _mm_xor_si128(t7, t9);
  t8 = _mm_srli_si128(t7, 4);
  t7 = _mm_slli_si128(t7, 12);
  T3 = _mm_xor_si128(T3, t7);
  __m128i t2 = _mm_srli_epi32(T3, 1);
  __m128i t4 = _mm_srli_epi32(T3, 2);
  __m128i t5 = _mm_srli_epi32(T3, 7);
  t2 = _mm_xor_si128(t2, t4);
  t2 = _mm_xor_si128(t2, t5);
  t2 = _mm_xor_si128(t2, t8);
  T3 = _mm_xor_si128(T3, t2);
  return _mm_xor_si128(T6, T3);
}

}  // namespace

__attribute__((target("aes,sse4.1"))) bool AesCtrBulkNi(uint8_t* Data, size_t BlockCount, const uint8_t* Schedule, int Rounds,
                                    uint8_t* Counter, bool PreIncrement, bool Inc32) {
  const auto* k = reinterpret_cast<const __m128i*>(Schedule);
  alignas(16) uint8_t blocks[AesBulkWidth][16];
  const uint64_t first = PreIncrement ? 1 : 0;
  for (size_t group = 0; group < BlockCount; group += AesBulkWidth, Data += 16 * AesBulkWidth) {
    __m128i b[AesBulkWidth];
    if (Inc32) {
      // Only the last word moves: insert it into the fixed prefix.
      const __m128i base = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Counter));
      const uint32_t start = LoadUInt32BE(Counter + 12) + static_cast<uint32_t>(group + first);
      for (size_t i = 0; i < AesBulkWidth; ++i)
        b[i] = _mm_xor_si128(
            _mm_insert_epi32(base, static_cast<int>(__builtin_bswap32(start + static_cast<uint32_t>(i))), 3),
            _mm_loadu_si128(k));
    } else {
      for (size_t i = 0; i < AesBulkWidth; ++i) {
        AddToCounter(Counter, group + first + i, Inc32, blocks[i]);
        b[i] = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(blocks[i])), _mm_loadu_si128(k));
      }
    }
    for (int round = 1; round < Rounds; ++round) {
      const __m128i key = _mm_loadu_si128(k + round);
      for (size_t i = 0; i < AesBulkWidth; ++i) b[i] = _mm_aesenc_si128(b[i], key);
    }
    const __m128i last = _mm_loadu_si128(k + Rounds);
    for (size_t i = 0; i < AesBulkWidth; ++i) {
      __m128i* p = reinterpret_cast<__m128i*>(Data + 16 * i);
      _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), _mm_aesenclast_si128(b[i], last)));
    }
  }
  uint8_t next[16];
  AddToCounter(Counter, BlockCount, Inc32, next);
  std::memcpy(Counter, next, 16);
  SecureWipe(blocks, sizeof blocks);
  return true;
}

KINLET_GCM_TARGET bool GhashPowersClmul(const uint8_t* H, uint8_t* Powers) {
  uint8_t power[16];
  std::memcpy(power, H, 16);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) GhashMultiplyClmul(power, H);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Powers + 16 * i),
                     Reverse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(power))));
  }
  SecureWipe(power, sizeof power);
  return true;
}

KINLET_GCM_TARGET bool GhashBlocksClmul(uint8_t* X, const uint8_t* Powers, const uint8_t* Data, size_t BlockCount) {
  const __m128i h1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Powers));
  const __m128i h2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Powers + 16));
  const __m128i h3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Powers + 32));
  const __m128i h4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Powers + 48));
  __m128i x = Reverse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(X)));
  for (size_t i = 0; i < BlockCount; i += 4, Data += 64) {
    const auto* d = reinterpret_cast<const __m128i*>(Data);
    __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
    // (X ^ D0) H^4 ^ D1 H^3 ^ D2 H^2 ^ D3 H
    MultiplyAccumulate(_mm_xor_si128(x, Reverse(_mm_loadu_si128(d))), h4, low, high);
    MultiplyAccumulate(Reverse(_mm_loadu_si128(d + 1)), h3, low, high);
    MultiplyAccumulate(Reverse(_mm_loadu_si128(d + 2)), h2, low, high);
    MultiplyAccumulate(Reverse(_mm_loadu_si128(d + 3)), h1, low, high);
    x = Reduce(low, high);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(X), Reverse(x));
  return true;
}

#undef KINLET_GCM_TARGET

#endif

}  // namespace Kinlet::Crypto
