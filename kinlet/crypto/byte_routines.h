// Word and byte helpers of the hash and cipher engines.  They keep no state.
// ConstantTimeDiff reads every pair and never leaves early, so comparing a
// secret tag with it leaks nothing through timing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Kinlet::Crypto {

inline uint32_t RotateLeft32(uint32_t X, unsigned N) {
  N &= 31;
  return (X << N) | (X >> ((32 - N) & 31));
}
inline uint32_t RotateRight32(uint32_t X, unsigned N) {
  N &= 31;
  return (X >> N) | (X << ((32 - N) & 31));
}
inline uint64_t RotateRight64(uint64_t X, unsigned N) {
  N &= 63;
  return (X >> N) | (X << ((64 - N) & 63));
}

inline uint32_t SwapEndian32(uint32_t X) { return __builtin_bswap32(X); }
inline uint64_t SwapEndian64(uint64_t X) { return __builtin_bswap64(X); }

// Source and Destination may be the same memory.
void SwapEndian32(const uint32_t* Source, uint32_t* Destination, size_t Count);
void SwapEndian64(const uint64_t* Source, uint64_t* Destination, size_t Count);

// XORs Count bytes of Data into Buffer from word WordOffset on: the whole
// words first, then the trailing bytes one by one.  A null Buffer is ignored.
void XorBytes(uint32_t* Buffer, size_t WordOffset, const uint8_t* Data, size_t Count);

// OR of the XORs of Count byte pairs: 0 exactly when the runs are equal.
uint8_t ConstantTimeDiff(const void* A, const void* B, size_t Count);

inline void PutUInt32BE(uint32_t Value, uint8_t* Buffer, size_t Position) {
  Buffer[Position] = static_cast<uint8_t>(Value >> 24);
  Buffer[Position + 1] = static_cast<uint8_t>(Value >> 16);
  Buffer[Position + 2] = static_cast<uint8_t>(Value >> 8);
  Buffer[Position + 3] = static_cast<uint8_t>(Value);
}
inline void PutUInt64BE(uint64_t Value, uint8_t* Buffer, size_t Position) {
  PutUInt32BE(static_cast<uint32_t>(Value >> 32), Buffer, Position);
  PutUInt32BE(static_cast<uint32_t>(Value), Buffer, Position + 4);
}
inline void PutUInt64LE(uint64_t Value, uint8_t* Buffer, size_t Position) {
  for (int I = 0; I < 8; ++I) Buffer[Position + I] = static_cast<uint8_t>(Value >> (8 * I));
}

inline uint32_t LoadUInt32BE(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return __builtin_bswap32(V);
}
inline uint32_t LoadUInt32LE(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V;
}
inline uint64_t LoadUInt64BE(const uint8_t* P) {
  uint64_t V;
  std::memcpy(&V, P, 8);
  return __builtin_bswap64(V);
}

}  // namespace Kinlet::Crypto
