// The X25519 function of RFC 7748: a 32-byte little-endian scalar times the
// point with the 32-byte little-endian u-coordinate U.  Constant-time: no
// branch and no memory index depends on the scalar or on U.  Key length
// checks and the refusal of an all-zero result belong to the facade.
#pragma once

#include <cstdint>

namespace Kinlet::Crypto {

void X25519ScalarMult(uint8_t Output[32], const uint8_t Scalar[32], const uint8_t U[32]);

}  // namespace Kinlet::Crypto
