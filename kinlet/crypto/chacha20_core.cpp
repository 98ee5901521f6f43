#include "kinlet/crypto/chacha20_core.h"

#include <cstring>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/secure_wipe.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Kinlet::Crypto {

namespace {

inline void QuarterRound(uint32_t& A, uint32_t& B, uint32_t& C, uint32_t& D) {
  A += B, D ^= A, D = RotateLeft32(D, 16);
  C += D, B ^= C, B = RotateLeft32(B, 12);
  A += B, D ^= A, D = RotateLeft32(D, 8);
  C += D, B ^= C, B = RotateLeft32(B, 7);
}

}  // namespace

void ChaCha20BlockPortable(uint32_t* Words, const uint32_t* State) {
  uint32_t x[16];
  std::memcpy(x, State, sizeof x);
  for (int i = 0; i < 10; ++i) {
    QuarterRound(x[0], x[4], x[8], x[12]);
    QuarterRound(x[1], x[5], x[9], x[13]);
    QuarterRound(x[2], x[6], x[10], x[14]);
    QuarterRound(x[3], x[7], x[11], x[15]);
    QuarterRound(x[0], x[5], x[10], x[15]);
    QuarterRound(x[1], x[6], x[11], x[12]);
    QuarterRound(x[2], x[7], x[8], x[13]);
    QuarterRound(x[3], x[4], x[9], x[14]);
  }
  for (int i = 0; i < 16; ++i) Words[i] = x[i] + State[i];
  SecureWipe(x, sizeof x);
}

#if defined(__x86_64__)

namespace {

template <int N>
__attribute__((target("sse2"), always_inline)) inline __m128i Rotl128(__m128i V) {
  return _mm_or_si128(_mm_slli_epi32(V, N), _mm_srli_epi32(V, 32 - N));
}
template <int N>
__attribute__((target("avx2"), always_inline)) inline __m256i Rotl256(__m256i V) {
  // Whole-byte rotations are one byte shuffle.
  if constexpr (N == 16)
    return _mm256_shuffle_epi8(V, _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15,
                                                  14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
  else if constexpr (N == 8)
    return _mm256_shuffle_epi8(V, _mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3, 14, 13, 12,
                                                  15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3));
  else
    return _mm256_or_si256(_mm256_slli_epi32(V, N), _mm256_srli_epi32(V, 32 - N));
}

}  // namespace

__attribute__((target("sse2"))) bool ChaCha20BlockSse2(uint32_t* Words, const uint32_t* State) {
  const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State));
  const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 4));
  const __m128i s2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 8));
  const __m128i s3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 12));
  __m128i a = s0, b = s1, c = s2, d = s3;
  for (int i = 0; i < 10; ++i) {
    a = _mm_add_epi32(a, b), d = Rotl128<16>(_mm_xor_si128(d, a));
    c = _mm_add_epi32(c, d), b = Rotl128<12>(_mm_xor_si128(b, c));
    a = _mm_add_epi32(a, b), d = Rotl128<8>(_mm_xor_si128(d, a));
    c = _mm_add_epi32(c, d), b = Rotl128<7>(_mm_xor_si128(b, c));
    // Diagonals: rotate rows 1, 2, 3 by one, two, three words.
    b = _mm_shuffle_epi32(b, 0x39), c = _mm_shuffle_epi32(c, 0x4E), d = _mm_shuffle_epi32(d, 0x93);
    a = _mm_add_epi32(a, b), d = Rotl128<16>(_mm_xor_si128(d, a));
    c = _mm_add_epi32(c, d), b = Rotl128<12>(_mm_xor_si128(b, c));
    a = _mm_add_epi32(a, b), d = Rotl128<8>(_mm_xor_si128(d, a));
    c = _mm_add_epi32(c, d), b = Rotl128<7>(_mm_xor_si128(b, c));
    b = _mm_shuffle_epi32(b, 0x93), c = _mm_shuffle_epi32(c, 0x4E), d = _mm_shuffle_epi32(d, 0x39);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Words), _mm_add_epi32(a, s0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Words + 4), _mm_add_epi32(b, s1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Words + 8), _mm_add_epi32(c, s2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Words + 12), _mm_add_epi32(d, s3));
  return true;
}

#define KINLET_QR(V, R, A, B, C, D, ADD, XOR)  \
  A = ADD(A, B), D = R<16>(XOR(D, A));         \
  C = ADD(C, D), B = R<12>(XOR(B, C));         \
  A = ADD(A, B), D = R<8>(XOR(D, A));          \
  C = ADD(C, D), B = R<7>(XOR(B, C));

__attribute__((target("sse2"))) bool ChaCha20BulkSse2(uint8_t* Data, uint32_t* State, size_t BlockCount) {
  for (size_t group = 0; group < BlockCount / 4; ++group, Data += 256) {
    __m128i x[16], s[16];
    for (int i = 0; i < 16; ++i) s[i] = _mm_set1_epi32(static_cast<int>(State[i]));
    s[12] = _mm_add_epi32(s[12], _mm_set_epi32(3, 2, 1, 0));
    for (int i = 0; i < 16; ++i) x[i] = s[i];
    for (int r = 0; r < 10; ++r) {
      KINLET_QR(x, Rotl128, x[0], x[4], x[8], x[12], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(x, Rotl128, x[1], x[5], x[9], x[13], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(x, Rotl128, x[2], x[6], x[10], x[14], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(x, Rotl128, x[3], x[7], x[11], x[15], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(x, Rotl128, x[0], x[5], x[10], x[15], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(x, Rotl128, x[1], x[6], x[11], x[12], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(x, Rotl128, x[2], x[7], x[8], x[13], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(x, Rotl128, x[3], x[4], x[9], x[14], _mm_add_epi32, _mm_xor_si128)
    }
    for (int i = 0; i < 16; ++i) x[i] = _mm_add_epi32(x[i], s[i]);
    // Four 4x4 transposes turn word-major lanes into whole blocks.
    for (int quarter = 0; quarter < 4; ++quarter) {
      __m128i* q = x + 4 * quarter;
      const __m128i t0 = _mm_unpacklo_epi32(q[0], q[1]), t1 = _mm_unpackhi_epi32(q[0], q[1]);
      const __m128i t2 = _mm_unpacklo_epi32(q[2], q[3]), t3 = _mm_unpackhi_epi32(q[2], q[3]);
      q[0] = _mm_unpacklo_epi64(t0, t2), q[1] = _mm_unpackhi_epi64(t0, t2);
      q[2] = _mm_unpacklo_epi64(t1, t3), q[3] = _mm_unpackhi_epi64(t1, t3);
    }
    for (int block = 0; block < 4; ++block)
      for (int quarter = 0; quarter < 4; ++quarter) {
        __m128i* p = reinterpret_cast<__m128i*>(Data + 64 * block + 16 * quarter);
        _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), x[4 * quarter + block]));
      }
    State[12] += 4;
  }
  return true;
}

__attribute__((target("avx2"))) bool ChaCha20BulkAvx2(uint8_t* Data, uint32_t* State, size_t BlockCount) {
  for (size_t group = 0; group < BlockCount / 8; ++group, Data += 512) {
    __m256i x[16], s[16];
    for (int i = 0; i < 16; ++i) s[i] = _mm256_set1_epi32(static_cast<int>(State[i]));
    s[12] = _mm256_add_epi32(s[12], _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    for (int i = 0; i < 16; ++i) x[i] = s[i];
    for (int r = 0; r < 10; ++r) {
      KINLET_QR(x, Rotl256, x[0], x[4], x[8], x[12], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(x, Rotl256, x[1], x[5], x[9], x[13], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(x, Rotl256, x[2], x[6], x[10], x[14], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(x, Rotl256, x[3], x[7], x[11], x[15], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(x, Rotl256, x[0], x[5], x[10], x[15], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(x, Rotl256, x[1], x[6], x[11], x[12], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(x, Rotl256, x[2], x[7], x[8], x[13], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(x, Rotl256, x[3], x[4], x[9], x[14], _mm256_add_epi32, _mm256_xor_si256)
    }
    for (int i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], s[i]);
    // 4x4 transposes inside each 128-bit lane: afterwards x[4q + j] holds
    // words 4q..4q+3 of block j (low lane) and of block j + 4 (high lane).
    for (int quarter = 0; quarter < 4; ++quarter) {
      __m256i* q = x + 4 * quarter;
      const __m256i t0 = _mm256_unpacklo_epi32(q[0], q[1]), t1 = _mm256_unpackhi_epi32(q[0], q[1]);
      const __m256i t2 = _mm256_unpacklo_epi32(q[2], q[3]), t3 = _mm256_unpackhi_epi32(q[2], q[3]);
      q[0] = _mm256_unpacklo_epi64(t0, t2), q[1] = _mm256_unpackhi_epi64(t0, t2);
      q[2] = _mm256_unpacklo_epi64(t1, t3), q[3] = _mm256_unpackhi_epi64(t1, t3);
    }
    for (int j = 0; j < 4; ++j) {
      const __m256i low01 = _mm256_permute2x128_si256(x[j], x[4 + j], 0x20);
      const __m256i low23 = _mm256_permute2x128_si256(x[8 + j], x[12 + j], 0x20);
      const __m256i high01 = _mm256_permute2x128_si256(x[j], x[4 + j], 0x31);
      const __m256i high23 = _mm256_permute2x128_si256(x[8 + j], x[12 + j], 0x31);
      __m256i* lo = reinterpret_cast<__m256i*>(Data + 64 * j);
      __m256i* hi = reinterpret_cast<__m256i*>(Data + 64 * (j + 4));
      _mm256_storeu_si256(lo, _mm256_xor_si256(_mm256_loadu_si256(lo), low01));
      _mm256_storeu_si256(lo + 1, _mm256_xor_si256(_mm256_loadu_si256(lo + 1), low23));
      _mm256_storeu_si256(hi, _mm256_xor_si256(_mm256_loadu_si256(hi), high01));
      _mm256_storeu_si256(hi + 1, _mm256_xor_si256(_mm256_loadu_si256(hi + 1), high23));
    }
    State[12] += 8;
  }
  return true;
}

#undef KINLET_QR

#endif

}  // namespace Kinlet::Crypto
