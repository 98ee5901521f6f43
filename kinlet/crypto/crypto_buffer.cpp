/*
 * Copies bytes between word arrays after checking both ranges, so a rejected call leaves the
 * destination unchanged.
 */
#include "kinlet/crypto/crypto_buffer.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace Kinlet::Crypto {

namespace {

bool RangeFits(size_t Words, int32_t Offset, int32_t Count) {
  const auto Length = static_cast<int64_t>(Words) * 4;
  // Subtracting in 64 bits avoids an overflowing Offset + Count. Three words give 12 bytes: offset
  // 8 with count 4 fits, count 5 does not.
  return Offset >= 0 && Count >= 0 && Offset <= Length && Length - Offset >= Count;
}

}  // namespace

void TKinletCryptoBuffer::BlockCopy(const std::vector<uint32_t>& Source, int32_t SourceOffset,
                                    std::vector<uint32_t>& Destination, int32_t DestinationOffset,
                                    int32_t Count) {
  if (!RangeFits(Source.size(), SourceOffset, Count))
    throw std::out_of_range("Source buffer range is out of bounds");
  if (!RangeFits(Destination.size(), DestinationOffset, Count))
    throw std::out_of_range("Destination buffer range is out of bounds");
  // An empty vector may return a null data pointer, which memmove must not receive even for zero
  // bytes.
  if (Count == 0) return;
  // memmove: source and destination may be the same array.
  std::memmove(reinterpret_cast<uint8_t*>(Destination.data()) + DestinationOffset,
               reinterpret_cast<const uint8_t*>(Source.data()) + SourceOffset, static_cast<size_t>(Count));
}

}  // namespace Kinlet::Crypto
