#include "kinlet/crypto/system_random.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include "kinlet/crypto/crypto_error.h"

namespace Kinlet::Crypto {

namespace Detail {

bool GetrandomRequest(uint8_t* Buffer, size_t Size) {
  size_t filled = 0;
  while (filled < Size) {
    const ssize_t n = getrandom(Buffer + filled, Size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<size_t>(n);
  }
  return true;
}

void FillRandomWith(void* Buffer, int64_t Size, const TSystemRandomRequest& Request) {
  if (Size < 0) throw EKinletCryptoError::Create("Random byte count must not be negative");
  if (Size == 0) return;
  if (Buffer == nullptr) throw EKinletCryptoError::Create("Random buffer must not be nil");
  auto* p = static_cast<uint8_t*>(Buffer);
  auto remaining = static_cast<uint64_t>(Size);
  while (remaining > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(remaining, MaxRandomRequest));
    if (!Request(p, chunk)) throw EKinletCryptoError::Create("System entropy request failed");
    p += chunk;
    remaining -= chunk;
  }
}

}  // namespace Detail

void FillRandom(void* Buffer, int64_t Size) { Detail::FillRandomWith(Buffer, Size, &Detail::GetrandomRequest); }

void FillRandom(TBytes& Data, int32_t Offset, int32_t Count) {
  const auto length = static_cast<int64_t>(Data.size());
  if (Offset < 0 || Count < 0 || Offset > length || length - Offset < Count)
    throw EKinletCryptoError::Create("Random buffer range is out of bounds");
  if (Count == 0) return;
  FillRandom(Data.data() + Offset, Count);
}

TKinletCryptoSystemRandom& SystemRandom() {
  static TKinletCryptoSystemRandom instance;
  return instance;
}

}  // namespace Kinlet::Crypto
