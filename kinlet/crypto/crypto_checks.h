// Argument checks shared by the facade routines.  Each raises an
// EKinletCryptoError built from its message (code seInternalError).
#pragma once

#include <cstdint>
#include <string>

#include "kinlet/crypto/crypto_types.h"

namespace Kinlet::Crypto {

// The largest size a single call accepts: lengths travel as 32-bit signed
// values through the engines.
constexpr int64_t MaxCryptoBufferSize = 2147483647;

// Passes when 0 <= Offset, 0 <= Count and Offset + Count <= the array's length.
void CheckBufferRange(const TBytes& Data, int32_t Offset, int32_t Count);
// Negative size first, then a null buffer with data, then the size limit.
void CheckBuffer(const void* Buffer, int64_t Size);
// An array longer than the size limit raises "<Noun> size exceeds the supported limit".
void CheckSizeLimit(const TBytes& Data, const std::string& Noun);

}  // namespace Kinlet::Crypto
