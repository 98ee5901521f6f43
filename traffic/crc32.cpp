// Table-driven CRC-32; the table is built once, at first use.
#include "traffic/crc32.h"

#include <array>

namespace Meterix {

namespace {

const std::array<uint32_t, 256>& Table() {
  static const std::array<uint32_t, 256> T = [] {
    std::array<uint32_t, 256> R{};
    for (uint32_t N = 0; N < 256; ++N) {
      uint32_t C = N;
      // Eight shifts, low bit first, reduce one byte value to its table entry, so the loop in
      // Crc32 can take a whole byte per step.
      for (int K = 0; K < 8; ++K) C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
      R[N] = C;
    }
    return R;
  }();
  return T;
}

}  // namespace

uint32_t Crc32(uint32_t Crc, const void* Data, size_t Size) {
  const auto& T = Table();
  const auto* P = static_cast<const uint8_t*>(Data);
  // Undoes the closing complement of the previous call, which is what lets checksums chain; with
  // Size 0 the two complements cancel and Crc comes back unchanged.
  Crc = ~Crc;
  for (size_t I = 0; I < Size; ++I) Crc = T[(Crc ^ P[I]) & 0xFF] ^ (Crc >> 8);
  return ~Crc;
}

}  // namespace Meterix
