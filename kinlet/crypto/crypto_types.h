// The byte array every routine of the crypto library takes and returns: the
// length travels with the array, and an empty array stands for "no data".
#pragma once

#include <cstdint>
#include <vector>

namespace Kinlet::Crypto {

using TBytes = std::vector<uint8_t>;

}  // namespace Kinlet::Crypto
