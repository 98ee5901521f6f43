// SHA-256 compression (FIPS 180-4): the portable routine and the one on the
// SHA extensions.  The SHA-NI routine keeps the state as ABEF and CDGH, the
// layout sha256rnds2 works on, and converts at entry and exit only.
#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/hash_compress.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Kinlet::Crypto {

namespace {

// The alignment is required by the aligned loads in Sha256CompressShaNi, which step through the
// table 16 bytes at a time.
alignas(16) constexpr uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

}  // namespace

// Adds the result of 64 rounds per block to the eight State words, keeping only a 16-word window
// of the message schedule.
void Sha256CompressPortable(uint32_t* State, const uint8_t* Data, size_t BlockCount) {
  for (; BlockCount > 0; --BlockCount, Data += 64) {
    uint32_t W[16];
    for (int I = 0; I < 16; ++I) W[I] = LoadUInt32BE(Data + 4 * I);
    uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
    uint32_t E = State[4], F = State[5], G = State[6], H = State[7];
#pragma GCC unroll 64
    for (int I = 0; I < 64; ++I) {
      if (I >= 16) {
        // Slots are taken modulo 16, so I + 1, I + 14 and I + 9 mean 15, 2 and 7 words back. For
        // round 16 these are slots 1, 14 and 9, and the += below supplies the word 16 back, still
        // in slot 0.
        const uint32_t W15 = W[(I + 1) & 15], W2 = W[(I + 14) & 15];
        const uint32_t S0 = RotateRight32(W15, 7) ^ RotateRight32(W15, 18) ^ (W15 >> 3);
        const uint32_t S1 = RotateRight32(W2, 17) ^ RotateRight32(W2, 19) ^ (W2 >> 10);
        W[I & 15] += S0 + W[(I + 9) & 15] + S1;
      }
      const uint32_t T1 = H + (RotateRight32(E, 6) ^ RotateRight32(E, 11) ^ RotateRight32(E, 25)) +
                          (G ^ (E & (F ^ G))) + K256[I] + W[I & 15];
      const uint32_t T2 =
          (RotateRight32(A, 2) ^ RotateRight32(A, 13) ^ RotateRight32(A, 22)) + ((A & B) | (C & (A | B)));
      // The shift runs from H upward so that each variable is read before it is overwritten; E
      // needs the old D.
      H = G;
      G = F;
      F = E;
      E = D + T1;
      D = C;
      C = B;
      B = A;
      A = T1 + T2;
    }
    State[0] += A;
    State[1] += B;
    State[2] += C;
    State[3] += D;
    State[4] += E;
    State[5] += F;
    State[6] += G;
    State[7] += H;
  }
}

#if defined(__x86_64__)

// Must run only on a processor with these extensions. It returns true once all blocks are
// absorbed.
__attribute__((target("sha,sse4.1,ssse3"))) bool Sha256CompressShaNi(uint32_t* State, const uint8_t* Data,
                                                                     size_t BlockCount) {
  // Reverses the bytes within each word but keeps the word order, so the earliest word sits in the
  // lowest lane, where sha256rnds2 takes its first input.
  const __m128i ByteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // Written from the top lane down, this shuffle gives CDAB and the next one EFGH; joining their
  // halves yields the two layouts named below.
  __m128i Tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0xB1);
  __m128i State1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 4)), 0x1B);
  __m128i State0 = _mm_alignr_epi8(Tmp, State1, 8);  // ABEF
  State1 = _mm_blend_epi16(State1, Tmp, 0xF0);      // CDGH
  for (; BlockCount > 0; --BlockCount, Data += 64) {
    const __m128i Save0 = State0, Save1 = State1;
    __m128i M[4];
    for (int I = 0; I < 4; ++I)
      M[I] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * I)), ByteSwap);
#pragma GCC unroll 16
    for (int G = 0; G < 16; ++G) {
      __m128i Wk = _mm_add_epi32(M[G & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(K256 + 4 * G)));
      // Two rounds use the two low lanes of Wk and return the new ABEF. The old ABEF is then the
      // new CDGH, so the registers swap roles here and the second call swaps them back.
      State1 = _mm_sha256rnds2_epu32(State1, State0, Wk);
      // Moves the upper two words down for the second pair of rounds.
      Wk = _mm_shuffle_epi32(Wk, 0x0E);
      State0 = _mm_sha256rnds2_epu32(State0, State1, Wk);
      // Group G prepares words 16 + 4G to 19 + 4G, so group 11 makes the last ones, 60 to 63, and
      // later groups need none.
      if (G < 12) {
        // W[t..t+3] from W[t-16..t-1]: sigma0 terms, W[t-7], then sigma1 terms.
        const __m128i W7 = _mm_alignr_epi8(M[(G + 3) & 3], M[(G + 2) & 3], 4);
        M[G & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(M[G & 3], M[(G + 1) & 3]), W7),
                                        M[(G + 3) & 3]);
      }
    }
    // The saved state has the same lane layout, so blocks chain without converting back to A..H
    // order.
    State0 = _mm_add_epi32(State0, Save0);
    State1 = _mm_add_epi32(State1, Save1);
  }
  // Undoes the entry shuffles so that A and E end in the lowest lanes and the stores write State
  // in index order.
  Tmp = _mm_shuffle_epi32(State0, 0x1B);          // FEBA
  State1 = _mm_shuffle_epi32(State1, 0xB1);       // DCHG
  State0 = _mm_blend_epi16(Tmp, State1, 0xF0);    // DCBA
  State1 = _mm_alignr_epi8(State1, Tmp, 8);       // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State), State0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State + 4), State1);
  return true;
}

#endif

}  // namespace Kinlet::Crypto
