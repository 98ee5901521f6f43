// SHA-1 compression (FIPS 180-4): the portable routine and the one on the
// SHA extensions.  The SHA-NI routine keeps A..D in one register (A in the
// top lane) and E in the top lane of another, four rounds per instruction.
#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/hash_compress.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Kinlet::Crypto {

// Folds each 64-byte block into the five State words; a BlockCount of 0 leaves them unchanged.
void Sha1CompressPortable(uint32_t* State, const uint8_t* Data, size_t BlockCount) {
  for (; BlockCount > 0; --BlockCount, Data += 64) {
    uint32_t W[16];
    for (int I = 0; I < 16; ++I) W[I] = LoadUInt32BE(Data + 4 * I);
    uint32_t A = State[0], B = State[1], C = State[2], D = State[3], E = State[4];
#pragma GCC unroll 80
    for (int I = 0; I < 80; ++I) {
      if (I >= 16) {
        // W is a ring of the last 16 words, so adding 13, 8 and 2 modulo 16 reaches back 3, 8 and
        // 14 words. Round 16 reads slots 13, 8, 2 and 0, then overwrites slot 0.
        W[I & 15] = RotateLeft32(W[(I + 13) & 15] ^ W[(I + 8) & 15] ^ W[(I + 2) & 15] ^ W[I & 15], 1);
      }
      uint32_t F, K;
      if (I < 20) {
        // Takes bits of C where B is set and of D elsewhere, without needing a complement.
        F = D ^ (B & (C ^ D));
        K = 0x5a827999;
      } else if (I < 40) {
        F = B ^ C ^ D;
        K = 0x6ed9eba1;
      } else if (I < 60) {
        F = (B & C) | (D & (B | C));
        K = 0x8f1bbcdc;
      } else {
        F = B ^ C ^ D;
        K = 0xca62c1d6;
      }
      const uint32_t T = RotateLeft32(A, 5) + F + E + K + W[I & 15];
      E = D;
      D = C;
      C = RotateLeft32(B, 30);
      B = A;
      A = T;
    }
    State[0] += A;
    State[1] += B;
    State[2] += C;
    State[3] += D;
    State[4] += E;
  }
}

#if defined(__x86_64__)

namespace {

// sha1rnds4 takes its round function as an immediate.
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline __m128i Rounds4(__m128i Abcd, __m128i E,
                                                                                  int Group) {
  // The immediate must be a compile-time constant, hence one call per value. Five groups of four
  // rounds share a function: group 7 covers rounds 28 to 31 and selects 1. The instruction adds
  // the round constant itself.
  switch (Group / 5) {
    case 0: return _mm_sha1rnds4_epu32(Abcd, E, 0);
    case 1: return _mm_sha1rnds4_epu32(Abcd, E, 1);
    case 2: return _mm_sha1rnds4_epu32(Abcd, E, 2);
    default: return _mm_sha1rnds4_epu32(Abcd, E, 3);
  }
}

}  // namespace

// The caller must have made sure that the processor has these extensions; the result is true
// whenever the routine returns.
__attribute__((target("sha,sse4.1,ssse3"))) bool Sha1CompressShaNi(uint32_t* State, const uint8_t* Data,
                                                                   size_t BlockCount) {
  // Reverses all 16 bytes, which decodes the big-endian words and puts the earliest one in the top
  // lane, matching A and E.
  const __m128i ByteReverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i Abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0x1B);
  // The lower lanes stay zero so that adding M[0] in the first group leaves its other three words
  // intact.
  __m128i E0 = _mm_set_epi32(static_cast<int>(State[4]), 0, 0, 0);
  for (; BlockCount > 0; --BlockCount, Data += 64) {
    const __m128i AbcdSave = Abcd;
    const __m128i ESave = E0;
    __m128i M[4];
    for (int I = 0; I < 4; ++I)
      M[I] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * I)), ByteReverse);
    __m128i PreviousAbcd = Abcd;
#pragma GCC unroll 20
    for (int G = 0; G < 20; ++G) {
      if (G >= 4) {
        // W[t] = rol1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]), four at a time.
        M[G & 3] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(M[G & 3], M[(G + 1) & 3]), M[(G + 2) & 3]), M[(G + 3) & 3]);
      }
      // After four rounds, E is the A from before them rotated left by 30. sha1nexte derives it
      // from PreviousAbcd and adds it to the message words; the first group has no earlier state
      // and adds E directly.
      const __m128i E = G == 0 ? _mm_add_epi32(E0, M[0]) : _mm_sha1nexte_epu32(PreviousAbcd, M[G & 3]);
      PreviousAbcd = Abcd;
      Abcd = Rounds4(Abcd, E, G);
    }
    // The last group's E is still pending, so it is derived here and added to the block's starting
    // E in one step.
    E0 = _mm_sha1nexte_epu32(PreviousAbcd, ESave);
    Abcd = _mm_add_epi32(Abcd, AbcdSave);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_shuffle_epi32(Abcd, 0x1B));
  State[4] = static_cast<uint32_t>(_mm_extract_epi32(E0, 3));
  return true;
}

#endif

}  // namespace Kinlet::Crypto
