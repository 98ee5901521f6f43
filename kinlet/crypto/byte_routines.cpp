/*
 * Reverses byte order over runs of words, XORs bytes into word buffers and compares byte runs by
 * accumulating their differences.
 */
#include "kinlet/crypto/byte_routines.h"

namespace Kinlet::Crypto {

// LoadUInt32LE is a plain memory copy, so its result is right only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the engines assume a little-endian machine");

void SwapEndian32(const uint32_t* Source, uint32_t* Destination, size_t Count) {
  for (size_t I = 0; I < Count; ++I) Destination[I] = __builtin_bswap32(Source[I]);
}

void SwapEndian64(const uint64_t* Source, uint64_t* Destination, size_t Count) {
  for (size_t I = 0; I < Count; ++I) Destination[I] = __builtin_bswap64(Source[I]);
}

void XorBytes(uint32_t* Buffer, size_t WordOffset, const uint8_t* Data, size_t Count) {
  if (Buffer == nullptr || Count == 0) return;
  uint32_t* Words = Buffer + WordOffset;
  const size_t Whole = Count / 4;
  for (size_t I = 0; I < Whole; ++I) {
    uint32_t W;
    // Data may sit at an unaligned address, so each word is copied out instead of being read
    // through a cast pointer.
    std::memcpy(&W, Data + 4 * I, 4);
    Words[I] ^= W;
  }
  // With Count 7, one word is done above and bytes 4 to 6 are XORed here.
  auto* Tail = reinterpret_cast<uint8_t*>(Words + Whole);
  for (size_t I = 0; I < Count % 4; ++I) Tail[I] ^= Data[4 * Whole + I];
}

uint8_t ConstantTimeDiff(const void* A, const void* B, size_t Count) {
  // volatile keeps the compiler from turning the loop into an early-exit compare.
  const volatile uint8_t* BytesA = static_cast<const volatile uint8_t*>(A);
  const volatile uint8_t* BytesB = static_cast<const volatile uint8_t*>(B);
  uint8_t Diff = 0;
  for (size_t I = 0; I < Count; ++I) Diff |= static_cast<uint8_t>(BytesA[I] ^ BytesB[I]);
  return Diff;
}

}  // namespace Kinlet::Crypto
