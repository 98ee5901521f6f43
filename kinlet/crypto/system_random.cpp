/*
 * Fills buffers from getrandom. Both FillRandom forms end in FillRandomWith, which cuts the size
 * into chunks and throws as soon as one request fails.
 */
#include "kinlet/crypto/system_random.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include "kinlet/crypto/crypto_error.h"

namespace Kinlet::Crypto {

namespace Detail {

bool GetrandomRequest(uint8_t* Buffer, size_t Size) {
  size_t Filled = 0;
  while (Filled < Size) {
    const ssize_t N = getrandom(Buffer + Filled, Size - Filled, 0);
    if (N < 0) {
      // A signal interrupted the call before it delivered anything, so the same range is requested
      // again.
      if (errno == EINTR) continue;
      return false;
    }
    Filled += static_cast<size_t>(N);
  }
  return true;
}

void FillRandomWith(void* Buffer, int64_t Size, const TSystemRandomRequest& Request) {
  if (Size < 0) throw EKinletCryptoError::Create("Random byte count must not be negative");
  // Tested before the pointer, so a null buffer with size 0 is accepted.
  if (Size == 0) return;
  if (Buffer == nullptr) throw EKinletCryptoError::Create("Random buffer must not be nil");
  auto* P = static_cast<uint8_t*>(Buffer);
  auto Remaining = static_cast<uint64_t>(Size);
  while (Remaining > 0) {
    // A size of 2500000 gives two requests of 1048576 bytes and one of 402848.
    const size_t Chunk = static_cast<size_t>(std::min<uint64_t>(Remaining, MaxRandomRequest));
    if (!Request(P, Chunk)) throw EKinletCryptoError::Create("System entropy request failed");
    P += Chunk;
    Remaining -= Chunk;
  }
}

}  // namespace Detail

void FillRandom(void* Buffer, int64_t Size) { Detail::FillRandomWith(Buffer, Size, &Detail::GetrandomRequest); }

void FillRandom(TBytes& Data, int32_t Offset, int32_t Count) {
  const auto Length = static_cast<int64_t>(Data.size());
  // Subtracting instead of adding Offset and Count avoids int32_t overflow.
  if (Offset < 0 || Count < 0 || Offset > Length || Length - Offset < Count)
    throw EKinletCryptoError::Create("Random buffer range is out of bounds");
  if (Count == 0) return;
  FillRandom(Data.data() + Offset, Count);
}

TKinletCryptoSystemRandom& SystemRandom() {
  // Created on first use; C++ makes that initialisation thread-safe.
  static TKinletCryptoSystemRandom Instance;
  return Instance;
}

}  // namespace Kinlet::Crypto
