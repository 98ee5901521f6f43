// The facade's names for the hash algorithms and the two factories that map
// them onto the engine classes.  A value outside the table raises
// "Unsupported hash algorithm".
#pragma once

#include <cstdint>
#include <memory>

#include "kinlet/crypto/hash_algorithm.h"

namespace Kinlet::Crypto {

enum class TKinletCryptoHashAlgorithm : uint8_t {
  haMD5 = 0,
  haSHA1 = 1,
  haSHA224 = 2,
  haSHA256 = 3,
  haSHA384 = 4,
  haSHA512 = 5,
};

// A new, initialised engine.
std::unique_ptr<THashAlgorithm> CreateHashAlgorithm(TKinletCryptoHashAlgorithm Kind);
// The engine class itself, as HMAC needs it.
THashAlgorithmClass HashAlgorithmClass(TKinletCryptoHashAlgorithm Kind);

}  // namespace Kinlet::Crypto
