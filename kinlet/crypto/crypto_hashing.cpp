#include "kinlet/crypto/crypto_hashing.h"

#include <algorithm>

#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/kinlet_crypto_hash.h"
#include "kinlet/crypto/kinlet_crypto_hmac.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/crypto/system_random.h"

namespace Kinlet::Crypto {

TBytes HashBytes(TKinletCryptoHashAlgorithm Kind, const TBytes& Data) {
  TKinletCryptoHash hash(Kind);
  hash.Update(Data);
  return hash.Finish();
}

TBytes HashBuffer(TKinletCryptoHashAlgorithm Kind, const void* Buffer, int64_t Size) {
  TKinletCryptoHash hash(Kind);
  hash.Update(Buffer, Size);
  return hash.Finish();
}

TBytes HmacBytes(TKinletCryptoHashAlgorithm Kind, const TBytes& Key, const TBytes& Data) {
  TKinletCryptoHmac hmac(Kind, Key);
  hmac.Update(Data);
  return hmac.Finish();
}

TBytes HkdfExtract(TKinletCryptoHashAlgorithm Kind, const TBytes& Salt, const TBytes& InputKeyMaterial) {
  return HmacBytes(Kind, Salt, InputKeyMaterial);
}

TBytes HkdfExpand(TKinletCryptoHashAlgorithm Kind, const TBytes& PseudoRandomKey, const TBytes& Info,
                  int32_t Length) {
  if (Length < 0) throw EKinletCryptoError::Create("HKDF output length must not be negative");
  TKinletCryptoHmac hmac(Kind, PseudoRandomKey);
  const auto macSize = static_cast<size_t>(hmac.MacSize());
  if (static_cast<size_t>(Length) > 255 * macSize) throw EKinletCryptoError::Create("HKDF output is too long");
  TBytes result(static_cast<size_t>(Length));
  if (Length == 0) return result;
  TBytes previous;
  TWipeGuard wipePrevious(previous);
  // The result is wiped unless the expansion runs to its end.
  bool complete = false;
  struct TWipeUnlessComplete {
    TBytes& Result;
    const bool& Complete;
    ~TWipeUnlessComplete() {
      if (!Complete) SecureWipe(Result);
    }
  } wipeResult{result, complete};
  size_t filled = 0;
  uint8_t counter = 1;
  while (filled < result.size()) {
    hmac.Reset();
    hmac.Update(previous);
    hmac.Update(Info);
    hmac.Update(&counter, 1);
    TBytes block = hmac.Finish();
    const size_t take = std::min(result.size() - filled, block.size());
    std::copy_n(block.begin(), take, result.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += take;
    SecureWipe(previous);
    previous.swap(block);
    SecureWipe(block);
    if (filled < result.size()) ++counter;
  }
  complete = true;
  return result;
}

TBytes RandomBytes(int32_t Count) {
  if (Count < 0) throw EKinletCryptoError::Create("Random byte count must not be negative");
  TBytes result(static_cast<size_t>(Count));
  if (Count > 0) FillRandom(result.data(), Count);
  return result;
}

}  // namespace Kinlet::Crypto
