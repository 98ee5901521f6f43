/*
 * Turns a 16-word ChaCha20 state into keystream, one block at a time or several side by side. The
 * one-block routines write the keystream words and leave the state and its counter alone, so the
 * caller advances the counter. The bulk routines XOR the keystream straight into the data and move
 * State[12] on themselves. Each path runs ten double rounds, a column pass and then a diagonal
 * pass, and adds the starting state at the end, so they must agree bit for bit.
 */
#include "kinlet/crypto/chacha20_core.h"

#include <cstring>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/secure_wipe.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Kinlet::Crypto {

namespace {

// Works in place on four state words. Additions wrap modulo 2^32, and each step uses the result of
// the one before, so the order is fixed.
inline void QuarterRound(uint32_t& A, uint32_t& B, uint32_t& C, uint32_t& D) {
  A += B, D ^= A, D = RotateLeft32(D, 16);
  C += D, B ^= C, B = RotateLeft32(B, 12);
  A += B, D ^= A, D = RotateLeft32(D, 8);
  C += D, B ^= C, B = RotateLeft32(B, 7);
}

}  // namespace

void ChaCha20BlockPortable(uint32_t* Words, const uint32_t* State) {
  uint32_t X[16];
  std::memcpy(X, State, sizeof X);
  for (int I = 0; I < 10; ++I) {
    // The first four calls mix the columns, the next four the diagonals. Calls within a group
    // touch disjoint words, which lets the SIMD versions run them in parallel.
    QuarterRound(X[0], X[4], X[8], X[12]);
    QuarterRound(X[1], X[5], X[9], X[13]);
    QuarterRound(X[2], X[6], X[10], X[14]);
    QuarterRound(X[3], X[7], X[11], X[15]);
    QuarterRound(X[0], X[5], X[10], X[15]);
    QuarterRound(X[1], X[6], X[11], X[12]);
    QuarterRound(X[2], X[7], X[8], X[13]);
    QuarterRound(X[3], X[4], X[9], X[14]);
  }
  // Adding the input state stops the rounds from being run backwards from the output. State must
  // therefore still hold the values X was copied from.
  for (int I = 0; I < 16; ++I) Words[I] = X[I] + State[I];
  SecureWipe(X, sizeof X);
}

#if defined(__x86_64__)

namespace {

// The target attribute enables the instruction set for this function alone, and forced inlining
// puts the rotation into callers built for the same target.
template <int N>
__attribute__((target("sse2"), always_inline)) inline __m128i Rotl128(__m128i V) {
  return _mm_or_si128(_mm_slli_epi32(V, N), _mm_srli_epi32(V, 32 - N));
}
// In the 16-bit case result byte 0 comes from byte 2 of its word, and in the 8-bit case from byte
// 3. The 12- and 7-bit rotations cross byte boundaries and need the shifts.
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
  // Each register holds one row of the 4x4 state, loaded without any alignment demand on State.
  // The originals stay in S0 to S3 for the final addition.
  const __m128i S0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State));
  const __m128i S1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 4));
  const __m128i S2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 8));
  const __m128i S3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 12));
  __m128i A = S0, B = S1, C = S2, D = S3;
  for (int I = 0; I < 10; ++I) {
    // Lane 0 works on words 0, 4, 8, 12 and lane 1 on words 1, 5, 9, 13, so these four lines do
    // all the column quarter rounds at once.
    A = _mm_add_epi32(A, B), D = Rotl128<16>(_mm_xor_si128(D, A));
    C = _mm_add_epi32(C, D), B = Rotl128<12>(_mm_xor_si128(B, C));
    A = _mm_add_epi32(A, B), D = Rotl128<8>(_mm_xor_si128(D, A));
    C = _mm_add_epi32(C, D), B = Rotl128<7>(_mm_xor_si128(B, C));
    // Diagonals: rotate rows 1, 2, 3 by one, two, three words.
    B = _mm_shuffle_epi32(B, 0x39), C = _mm_shuffle_epi32(C, 0x4E), D = _mm_shuffle_epi32(D, 0x93);
    // Lane 0 now holds words 0, 5, 10, 15, so the same arithmetic performs the diagonal quarter
    // rounds.
    A = _mm_add_epi32(A, B), D = Rotl128<16>(_mm_xor_si128(D, A));
    C = _mm_add_epi32(C, D), B = Rotl128<12>(_mm_xor_si128(B, C));
    A = _mm_add_epi32(A, B), D = Rotl128<8>(_mm_xor_si128(D, A));
    C = _mm_add_epi32(C, D), B = Rotl128<7>(_mm_xor_si128(B, C));
    // The opposite rotations put each word back in its own column, as the next column pass and the
    // final addition expect.
    B = _mm_shuffle_epi32(B, 0x93), C = _mm_shuffle_epi32(C, 0x4E), D = _mm_shuffle_epi32(D, 0x39);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Words), _mm_add_epi32(A, S0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Words + 4), _mm_add_epi32(B, S1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Words + 8), _mm_add_epi32(C, S2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Words + 12), _mm_add_epi32(D, S3));
  return true;
}

// ADD, XOR and the rotation R are parameters so that one text serves both register widths. It
// expands to several statements, so a loop around it needs braces.
#define KINLET_QR(V, R, A, B, C, D, ADD, XOR)  \
  A = ADD(A, B), D = R<16>(XOR(D, A));         \
  C = ADD(C, D), B = R<12>(XOR(B, C));         \
  A = ADD(A, B), D = R<8>(XOR(D, A));          \
  C = ADD(C, D), B = R<7>(XOR(B, C));

// Each vector holds the same state word of four blocks. Blocks beyond a multiple of 4 are left
// untouched although the result is still true: with BlockCount 6 four are processed, so callers
// round down first.
__attribute__((target("sse2"))) bool ChaCha20BulkSse2(uint8_t* Data, uint32_t* State, size_t BlockCount) {
  for (size_t Group = 0; Group < BlockCount / 4; ++Group, Data += 256) {
    __m128i X[16], S[16];
    for (int I = 0; I < 16; ++I) S[I] = _mm_set1_epi32(static_cast<int>(State[I]));
    // The lanes get consecutive counters: State[12] = 7 gives 7, 8, 9, 10. The addition wraps at
    // 2^32 without a carry into word 13.
    S[12] = _mm_add_epi32(S[12], _mm_set_epi32(3, 2, 1, 0));
    for (int I = 0; I < 16; ++I) X[I] = S[I];
    for (int R = 0; R < 10; ++R) {
      KINLET_QR(X, Rotl128, X[0], X[4], X[8], X[12], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(X, Rotl128, X[1], X[5], X[9], X[13], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(X, Rotl128, X[2], X[6], X[10], X[14], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(X, Rotl128, X[3], X[7], X[11], X[15], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(X, Rotl128, X[0], X[5], X[10], X[15], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(X, Rotl128, X[1], X[6], X[11], X[12], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(X, Rotl128, X[2], X[7], X[8], X[13], _mm_add_epi32, _mm_xor_si128)
      KINLET_QR(X, Rotl128, X[3], X[4], X[9], X[14], _mm_add_epi32, _mm_xor_si128)
    }
    // S already has the counter of each lane, so every block gets its own starting state added.
    for (int I = 0; I < 16; ++I) X[I] = _mm_add_epi32(X[I], S[I]);
    // Four 4x4 transposes turn word-major lanes into whole blocks.
    for (int Quarter = 0; Quarter < 4; ++Quarter) {
      __m128i* Q = X + 4 * Quarter;
      // Interleaving pairs of words and then pairs of 64-bit halves gathers four words of one
      // block: Q[0] ends up with those of block 0, Q[3] with those of block 3.
      const __m128i T0 = _mm_unpacklo_epi32(Q[0], Q[1]), T1 = _mm_unpackhi_epi32(Q[0], Q[1]);
      const __m128i T2 = _mm_unpacklo_epi32(Q[2], Q[3]), T3 = _mm_unpackhi_epi32(Q[2], Q[3]);
      Q[0] = _mm_unpacklo_epi64(T0, T2), Q[1] = _mm_unpackhi_epi64(T0, T2);
      Q[2] = _mm_unpacklo_epi64(T1, T3), Q[3] = _mm_unpackhi_epi64(T1, T3);
    }
    for (int Block = 0; Block < 4; ++Block)
      for (int Quarter = 0; Quarter < 4; ++Quarter) {
        // Block 2, Quarter 1 takes X[6], words 4 to 7 of that block, and lands at byte 144 of the
        // group.
        __m128i* P = reinterpret_cast<__m128i*>(Data + 64 * Block + 16 * Quarter);
        _mm_storeu_si128(P, _mm_xor_si128(_mm_loadu_si128(P), X[4 * Quarter + Block]));
      }
    // The caller's state moves on per group, so the next group and the next call continue the
    // keystream without overlap.
    State[12] += 4;
  }
  return true;
}

// The same word-per-vector layout as the SSE2 version with eight lanes, so BlockCount must be a
// multiple of 8 for the whole range to be covered.
__attribute__((target("avx2"))) bool ChaCha20BulkAvx2(uint8_t* Data, uint32_t* State, size_t BlockCount) {
  for (size_t Group = 0; Group < BlockCount / 8; ++Group, Data += 512) {
    __m256i X[16], S[16];
    for (int I = 0; I < 16; ++I) S[I] = _mm256_set1_epi32(static_cast<int>(State[I]));
    S[12] = _mm256_add_epi32(S[12], _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    for (int I = 0; I < 16; ++I) X[I] = S[I];
    for (int R = 0; R < 10; ++R) {
      KINLET_QR(X, Rotl256, X[0], X[4], X[8], X[12], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(X, Rotl256, X[1], X[5], X[9], X[13], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(X, Rotl256, X[2], X[6], X[10], X[14], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(X, Rotl256, X[3], X[7], X[11], X[15], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(X, Rotl256, X[0], X[5], X[10], X[15], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(X, Rotl256, X[1], X[6], X[11], X[12], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(X, Rotl256, X[2], X[7], X[8], X[13], _mm256_add_epi32, _mm256_xor_si256)
      KINLET_QR(X, Rotl256, X[3], X[4], X[9], X[14], _mm256_add_epi32, _mm256_xor_si256)
    }
    for (int I = 0; I < 16; ++I) X[I] = _mm256_add_epi32(X[I], S[I]);
    // 4x4 transposes inside each 128-bit lane: afterwards X[4 * Quarter + J]
    // holds words 4 * Quarter to 4 * Quarter + 3 of block J (low lane) and of
    // block J + 4 (high lane).
    for (int Quarter = 0; Quarter < 4; ++Quarter) {
      __m256i* Q = X + 4 * Quarter;
      const __m256i T0 = _mm256_unpacklo_epi32(Q[0], Q[1]), T1 = _mm256_unpackhi_epi32(Q[0], Q[1]);
      const __m256i T2 = _mm256_unpacklo_epi32(Q[2], Q[3]), T3 = _mm256_unpackhi_epi32(Q[2], Q[3]);
      Q[0] = _mm256_unpacklo_epi64(T0, T2), Q[1] = _mm256_unpackhi_epi64(T0, T2);
      Q[2] = _mm256_unpacklo_epi64(T1, T3), Q[3] = _mm256_unpackhi_epi64(T1, T3);
    }
    for (int J = 0; J < 4; ++J) {
      // Selector 0x20 joins the two low lanes and 0x31 the two high ones. Low01 is thus words 0 to
      // 7 of block J, and High01 the same words of block J + 4.
      const __m256i Low01 = _mm256_permute2x128_si256(X[J], X[4 + J], 0x20);
      const __m256i Low23 = _mm256_permute2x128_si256(X[8 + J], X[12 + J], 0x20);
      const __m256i High01 = _mm256_permute2x128_si256(X[J], X[4 + J], 0x31);
      const __m256i High23 = _mm256_permute2x128_si256(X[8 + J], X[12 + J], 0x31);
      __m256i* Lo = reinterpret_cast<__m256i*>(Data + 64 * J);
      // For J = 1 the low halves go to byte 64 and the high halves to byte 320, the start of block
      // 5.
      __m256i* Hi = reinterpret_cast<__m256i*>(Data + 64 * (J + 4));
      _mm256_storeu_si256(Lo, _mm256_xor_si256(_mm256_loadu_si256(Lo), Low01));
      _mm256_storeu_si256(Lo + 1, _mm256_xor_si256(_mm256_loadu_si256(Lo + 1), Low23));
      _mm256_storeu_si256(Hi, _mm256_xor_si256(_mm256_loadu_si256(Hi), High01));
      _mm256_storeu_si256(Hi + 1, _mm256_xor_si256(_mm256_loadu_si256(Hi + 1), High23));
    }
    State[12] += 8;
  }
  return true;
}

#undef KINLET_QR

#endif

}  // namespace Kinlet::Crypto
