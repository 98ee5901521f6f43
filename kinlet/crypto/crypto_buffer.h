// Range-checked byte copy between arrays of 32-bit words, for code that
// keeps its numbers as word limbs but moves them by the byte.
#pragma once

#include <cstdint>
#include <vector>

namespace Kinlet::Crypto {

class TKinletCryptoBuffer {
 public:
  // Offsets and Count in bytes; each array holds four bytes per word.  The
  // source range is checked before the destination range; a failure raises
  // std::out_of_range naming "Source" or "Destination".
  static void BlockCopy(const std::vector<uint32_t>& Source, int32_t SourceOffset,
                        std::vector<uint32_t>& Destination, int32_t DestinationOffset, int32_t Count);
};

}  // namespace Kinlet::Crypto
