// Multiplication in GF(2^128) as GCM defines it (NIST SP 800-38D): X := X * H
// with both values as 16 bytes in GCM's bit order.  The portable routine is
// algorithm 1 bit by bit with masks for the conditional steps, so it runs in
// constant time; the PCLMULQDQ routine must only be called when the backend
// selected it.
#pragma once

#include <cstdint>

namespace Kinlet::Crypto {

void GhashMultiplyPortable(uint8_t* X, const uint8_t* H);
#if defined(__x86_64__)
bool GhashMultiplyClmul(uint8_t* X, const uint8_t* H);
#endif

}  // namespace Kinlet::Crypto
