#include "kinlet/crypto/byte_routines.h"

namespace Kinlet::Crypto {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the engines assume a little-endian machine");

void SwapEndian32(const uint32_t* Source, uint32_t* Destination, size_t Count) {
  for (size_t i = 0; i < Count; ++i) Destination[i] = __builtin_bswap32(Source[i]);
}

void SwapEndian64(const uint64_t* Source, uint64_t* Destination, size_t Count) {
  for (size_t i = 0; i < Count; ++i) Destination[i] = __builtin_bswap64(Source[i]);
}

void XorBytes(uint32_t* Buffer, size_t WordOffset, const uint8_t* Data, size_t Count) {
  if (Buffer == nullptr || Count == 0) return;
  uint32_t* words = Buffer + WordOffset;
  const size_t whole = Count / 4;
  for (size_t i = 0; i < whole; ++i) {
    uint32_t w;
    std::memcpy(&w, Data + 4 * i, 4);
    words[i] ^= w;
  }
  auto* tail = reinterpret_cast<uint8_t*>(words + whole);
  for (size_t i = 0; i < Count % 4; ++i) tail[i] ^= Data[4 * whole + i];
}

uint8_t ConstantTimeDiff(const void* A, const void* B, size_t Count) {
  // volatile keeps the compiler from turning the loop into an early-exit compare.
  const volatile uint8_t* a = static_cast<const volatile uint8_t*>(A);
  const volatile uint8_t* b = static_cast<const volatile uint8_t*>(B);
  uint8_t diff = 0;
  for (size_t i = 0; i < Count; ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  return diff;
}

}  // namespace Kinlet::Crypto
