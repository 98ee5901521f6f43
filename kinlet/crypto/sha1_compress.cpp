// SHA-1 compression (FIPS 180-4): the portable routine and the one on the
// SHA extensions.  The SHA-NI routine keeps A..D in one register (A in the
// top lane) and E in the top lane of another, four rounds per instruction.
#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/hash_compress.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Kinlet::Crypto {

void Sha1CompressPortable(uint32_t* State, const uint8_t* Data, size_t BlockCount) {
  for (; BlockCount > 0; --BlockCount, Data += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = LoadUInt32BE(Data + 4 * i);
    uint32_t a = State[0], b = State[1], c = State[2], d = State[3], e = State[4];
#pragma GCC unroll 80
    for (int i = 0; i < 80; ++i) {
      if (i >= 16) {
        w[i & 15] = RotateLeft32(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
      }
      uint32_t f, k;
      if (i < 20) {
        f = d ^ (b & (c ^ d));
        k = 0x5a827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
      } else if (i < 60) {
        f = (b & c) | (d & (b | c));
        k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
      }
      const uint32_t t = RotateLeft32(a, 5) + f + e + k + w[i & 15];
      e = d;
      d = c;
      c = RotateLeft32(b, 30);
      b = a;
      a = t;
    }
    State[0] += a;
    State[1] += b;
    State[2] += c;
    State[3] += d;
    State[4] += e;
  }
}

#if defined(__x86_64__)

namespace {

// sha1rnds4 takes its round function as an immediate.
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline __m128i Rounds4(__m128i Abcd, __m128i E,
                                                                                  int Group) {
  switch (Group / 5) {
    case 0: return _mm_sha1rnds4_epu32(Abcd, E, 0);
    case 1: return _mm_sha1rnds4_epu32(Abcd, E, 1);
    case 2: return _mm_sha1rnds4_epu32(Abcd, E, 2);
    default: return _mm_sha1rnds4_epu32(Abcd, E, 3);
  }
}

}  // namespace

__attribute__((target("sha,sse4.1,ssse3"))) bool Sha1CompressShaNi(uint32_t* State, const uint8_t* Data,
                                                                   size_t BlockCount) {
  const __m128i byteReverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(State[4]), 0, 0, 0);
  for (; BlockCount > 0; --BlockCount, Data += 64) {
    const __m128i abcdSave = abcd;
    const __m128i eSave = e0;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * i)), byteReverse);
    __m128i previousAbcd = abcd;
#pragma GCC unroll 20
    for (int g = 0; g < 20; ++g) {
      if (g >= 4) {
        // W[t] = rol1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]), four at a time.
        m[g & 3] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(m[g & 3], m[(g + 1) & 3]), m[(g + 2) & 3]), m[(g + 3) & 3]);
      }
      const __m128i e = g == 0 ? _mm_add_epi32(e0, m[0]) : _mm_sha1nexte_epu32(previousAbcd, m[g & 3]);
      previousAbcd = abcd;
      abcd = Rounds4(abcd, e, g);
    }
    e0 = _mm_sha1nexte_epu32(previousAbcd, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_shuffle_epi32(abcd, 0x1B));
  State[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
  return true;
}

#endif

}  // namespace Kinlet::Crypto
