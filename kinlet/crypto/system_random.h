// All randomness of the library comes from the kernel's generator through
// FillRandom: getrandom(2) in requests of at most one mebibyte, each request
// retried on short reads and EINTR until it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "kinlet/crypto/crypto_types.h"

namespace Kinlet::Crypto {

constexpr size_t MaxRandomRequest = 1048576;

void FillRandom(void* Buffer, int64_t Size);
void FillRandom(TBytes& Data, int32_t Offset, int32_t Count);

// The source as an object, for code that takes a random source as a value.
class TKinletCryptoSystemRandom {
 public:
  void GetBytes(TBytes& Data, int32_t Offset, int32_t Count) { FillRandom(Data, Offset, Count); }
  void GetBytes(void* Buffer, int64_t Size) { FillRandom(Buffer, Size); }
};

// The process-wide instance.
TKinletCryptoSystemRandom& SystemRandom();

namespace Detail {
// One request to the system: fills all Size bytes (Size <= MaxRandomRequest)
// or returns false.
using TSystemRandomRequest = std::function<bool(uint8_t* Buffer, size_t Size)>;
bool GetrandomRequest(uint8_t* Buffer, size_t Size);
// FillRandom over a given request function, so tests can count the requests.
void FillRandomWith(void* Buffer, int64_t Size, const TSystemRandomRequest& Request);
}  // namespace Detail

}  // namespace Kinlet::Crypto
