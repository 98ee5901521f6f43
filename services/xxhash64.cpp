/*
 * Hashes a buffer in up to three stages: 32-byte blocks through four parallel lanes, then the
 * remaining bytes in shrinking steps, then a final mix. All arithmetic is unsigned and relies on
 * wrapping modulo 2^64. Changing a constant, a rotation or the order of steps changes the hashes.
 */
#include "services/xxhash64.h"

#include <cstring>

namespace Meterix {
namespace {

constexpr uint64_t Prime1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t Prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t Prime3 = 0x165667B19E3779F9ULL;
constexpr uint64_t Prime4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t Prime5 = 0x27D4EB2F165667C5ULL;

// R must stay within 1 to 63, since a shift by 64 is undefined.
inline uint64_t Rotl(uint64_t X, int R) { return (X << R) | (X >> (64 - R)); }

// Little-endian loads through memcpy: any alignment, no aliasing trouble.
inline uint64_t Read64(const uint8_t* P) {
  uint64_t V;
  std::memcpy(&V, P, 8);
  // Bytes are swapped on big-endian machines so that the hash is the same on both.
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) V = __builtin_bswap64(V);
  return V;
}
inline uint32_t Read32(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) V = __builtin_bswap32(V);
  return V;
}

inline uint64_t Round(uint64_t Acc, uint64_t Input) {
  Acc += Input * Prime2;
  Acc = Rotl(Acc, 31);
  return Acc * Prime1;
}

inline uint64_t MergeRound(uint64_t Acc, uint64_t Val) {
  Acc ^= Round(0, Val);
  return Acc * Prime1 + Prime4;
}

}  // namespace

uint64_t XXHash64(const void* Data, size_t Length, uint64_t Seed) {
  const auto* P = static_cast<const uint8_t*>(Data);
  const uint8_t* const End = P + Length;
  uint64_t H;
  if (Length >= 32) {
    uint64_t V1 = Seed + Prime1 + Prime2, V2 = Seed + Prime2, V3 = Seed, V4 = Seed - Prime1;
    // Computed only once Length is known to be at least 32; for a shorter buffer it would point
    // before the start.
    const uint8_t* const Limit = End - 32;
    do {
      V1 = Round(V1, Read64(P));
      V2 = Round(V2, Read64(P + 8));
      V3 = Round(V3, Read64(P + 16));
      V4 = Round(V4, Read64(P + 24));
      P += 32;
    } while (P <= Limit);
    H = Rotl(V1, 1) + Rotl(V2, 7) + Rotl(V3, 12) + Rotl(V4, 18);
    H = MergeRound(H, V1);
    H = MergeRound(H, V2);
    H = MergeRound(H, V3);
    H = MergeRound(H, V4);
  } else {
    H = Seed + Prime5;
  }
  H += static_cast<uint64_t>(Length);
  // The tail goes by 8, then at most one 4, then single bytes: 15 left over are taken as 8 + 4 + 3
  // times 1.
  while (End - P >= 8) {
    H ^= Round(0, Read64(P));
    H = Rotl(H, 27) * Prime1 + Prime4;
    P += 8;
  }
  if (End - P >= 4) {
    H ^= static_cast<uint64_t>(Read32(P)) * Prime1;
    H = Rotl(H, 23) * Prime2 + Prime3;
    P += 4;
  }
  while (P < End) {
    H ^= static_cast<uint64_t>(*P) * Prime5;
    H = Rotl(H, 11) * Prime1;
    ++P;
  }
  // Shifts and multiplications alternate so that high bits also reach the low ones.
  H ^= H >> 33;
  H *= Prime2;
  H ^= H >> 29;
  H *= Prime3;
  H ^= H >> 32;
  return H;
}

}  // namespace Meterix
