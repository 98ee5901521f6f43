/*
 * Zeroes raw memory; a null buffer or zero size does nothing.
 */
#include "kinlet/crypto/secure_wipe.h"

#include <string.h>

namespace Kinlet::Crypto {

void SecureWipe(void* Buffer, size_t Size) {
  if (Buffer != nullptr && Size > 0) explicit_bzero(Buffer, Size);
}

}  // namespace Kinlet::Crypto
