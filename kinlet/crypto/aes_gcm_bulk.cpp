/*
 * Runs AES counter mode and GHASH over many blocks at a time with x86-64 instructions.
 * AesCtrBulkNi XORs the keystream into the data in place and advances the caller's counter, so
 * successive calls continue one stream. GhashPowersClmul must first fill the table that
 * GhashBlocksClmul reads to fold data into the running hash. The loops take whole groups, so block
 * counts must be multiples of AesBulkWidth and of four respectively.
 */
#include "kinlet/crypto/aes_gcm_bulk.h"

#include <cstring>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/ghash.h"
#include "kinlet/crypto/ghash_clmul.h"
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
    // The sum wraps within the last four bytes: 0xFFFFFFFF plus 1 gives 0 and the first twelve
    // bytes stay as they were.
    PutUInt32BE(LoadUInt32BE(Counter + 12) + static_cast<uint32_t>(N), Out, 12);
    return;
  }
  const uint64_t Low = LoadUInt64BE(Counter + 8);
  const uint64_t Sum = Low + N;
  PutUInt64BE(Sum, Out, 8);
  // A sum smaller than Low means the lower half overflowed: 2^64 - 1 plus 2 leaves 1 and carries 1
  // into the upper half.
  PutUInt64BE(LoadUInt64BE(Counter) + (Sum < Low ? 1 : 0), Out, 0);
}

}  // namespace

#define KINLET_GCM_TARGET __attribute__((target("pclmul,sse4.1,ssse3")))

// PreIncrement shifts which counters are used, not how far the counter moves. From 5, n blocks use
// 6 to 5 + n with it and 5 to 4 + n without; both store 5 + n, which is then the last value used
// or the next one to use.
__attribute__((target("aes,sse4.1"))) bool AesCtrBulkNi(uint8_t* Data, size_t BlockCount, const uint8_t* Schedule, int Rounds,
                                    uint8_t* Counter, bool PreIncrement, bool Inc32) {
  const auto* K = reinterpret_cast<const __m128i*>(Schedule);
  alignas(16) uint8_t Blocks[AesBulkWidth][16];
  const uint64_t First = PreIncrement ? 1 : 0;
  for (size_t Group = 0; Group < BlockCount; Group += AesBulkWidth, Data += 16 * AesBulkWidth) {
    __m128i B[AesBulkWidth];
    if (Inc32) {
      // Only the last word moves: insert it into the fixed prefix.
      const __m128i Base = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Counter));
      // Counted in host order with 32-bit wrap; the byte swap below restores the big-endian order
      // of the block.
      const uint32_t Start = LoadUInt32BE(Counter + 12) + static_cast<uint32_t>(Group + First);
      for (size_t I = 0; I < AesBulkWidth; ++I)
        B[I] = _mm_xor_si128(
            _mm_insert_epi32(Base, static_cast<int>(__builtin_bswap32(Start + static_cast<uint32_t>(I))), 3),
            _mm_loadu_si128(K));
    } else {
      for (size_t I = 0; I < AesBulkWidth; ++I) {
        AddToCounter(Counter, Group + First + I, Inc32, Blocks[I]);
        B[I] = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(Blocks[I])), _mm_loadu_si128(K));
      }
    }
    for (int Round = 1; Round < Rounds; ++Round) {
      const __m128i Key = _mm_loadu_si128(K + Round);
      for (size_t I = 0; I < AesBulkWidth; ++I) B[I] = _mm_aesenc_si128(B[I], Key);
    }
    const __m128i Last = _mm_loadu_si128(K + Rounds);
    for (size_t I = 0; I < AesBulkWidth; ++I) {
      __m128i* P = reinterpret_cast<__m128i*>(Data + 16 * I);
      _mm_storeu_si128(P, _mm_xor_si128(_mm_loadu_si128(P), _mm_aesenclast_si128(B[I], Last)));
    }
  }
  uint8_t Next[16];
  // Counter keeps its starting value through the loop, since each group offsets from it, so it
  // moves just once, here.
  AddToCounter(Counter, BlockCount, Inc32, Next);
  std::memcpy(Counter, Next, 16);
  SecureWipe(Blocks, sizeof Blocks);
  return true;
}

// Powers receives 64 bytes: H, H^2, H^3 and H^4 in that order, each byte-reversed so that
// GhashBlocksClmul can load them directly.
KINLET_GCM_TARGET bool GhashPowersClmul(const uint8_t* H, uint8_t* Powers) {
  uint8_t Power[16];
  std::memcpy(Power, H, 16);
  for (int I = 0; I < 4; ++I) {
    if (I > 0) GhashMultiplyClmul(Power, H);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Powers + 16 * I),
                     GhashReverseBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Power))));
  }
  SecureWipe(Power, sizeof Power);
  return true;
}

KINLET_GCM_TARGET bool GhashBlocksClmul(uint8_t* X, const uint8_t* Powers, const uint8_t* Data, size_t BlockCount) {
  const __m128i H1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Powers));
  const __m128i H2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Powers + 16));
  const __m128i H3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Powers + 32));
  const __m128i H4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Powers + 48));
  __m128i ReversedX = GhashReverseBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(X)));
  for (size_t I = 0; I < BlockCount; I += 4, Data += 64) {
    const auto* D = reinterpret_cast<const __m128i*>(Data);
    // Four steps of "add a block, multiply by H" expand into the sum below. Reduction is linear,
    // so the four unreduced products can be added up and reduced once per group.
    __m128i Low = _mm_setzero_si128(), High = _mm_setzero_si128();
    // (X ^ D0) H^4 ^ D1 H^3 ^ D2 H^2 ^ D3 H
    GhashMultiplyAccumulate(_mm_xor_si128(ReversedX, GhashReverseBytes(_mm_loadu_si128(D))), H4, Low, High);
    GhashMultiplyAccumulate(GhashReverseBytes(_mm_loadu_si128(D + 1)), H3, Low, High);
    GhashMultiplyAccumulate(GhashReverseBytes(_mm_loadu_si128(D + 2)), H2, Low, High);
    GhashMultiplyAccumulate(GhashReverseBytes(_mm_loadu_si128(D + 3)), H1, Low, High);
    ReversedX = GhashReduce(Low, High);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(X), GhashReverseBytes(ReversedX));
  return true;
}

#undef KINLET_GCM_TARGET

#endif

}  // namespace Kinlet::Crypto
