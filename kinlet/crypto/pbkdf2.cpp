#include "kinlet/crypto/pbkdf2.h"

#include <algorithm>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/kinlet_crypto_hmac.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

TBytes Pbkdf2(TKinletCryptoHashAlgorithm Kind, const TBytes& Password, const TBytes& Salt, uint32_t Iterations,
              int32_t Length) {
  if (Iterations == 0) throw EKinletCryptoError::Create("PBKDF2 iteration count must be positive");
  if (Length < 0) throw EKinletCryptoError::Create("PBKDF2 output length must not be negative");
  TKinletCryptoHmac hmac(Kind, Password);
  TBytes result(static_cast<size_t>(Length));
  TBytes u, t;
  TWipeGuard wipeU(u), wipeT(t);
  bool complete = false;
  struct TWipeUnlessComplete {
    TBytes& Result;
    const bool& Complete;
    ~TWipeUnlessComplete() {
      if (!Complete) SecureWipe(Result);
    }
  } wipeResult{result, complete};
  size_t filled = 0;
  for (uint32_t blockIndex = 1; filled < result.size(); ++blockIndex) {
    uint8_t index[4];
    PutUInt32BE(blockIndex, index, 0);
    hmac.Update(Salt);
    hmac.Update(index, 4);
    SecureWipe(u);
    u = hmac.Finish();
    SecureWipe(t);
    t = u;
    for (uint32_t i = 1; i < Iterations; ++i) {
      hmac.Update(u);
      TBytes next = hmac.Finish();
      SecureWipe(u);
      u.swap(next);
      for (size_t k = 0; k < t.size(); ++k) t[k] ^= u[k];
    }
    const size_t take = std::min(result.size() - filled, t.size());
    std::copy_n(t.begin(), take, result.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += take;
  }
  complete = true;
  return result;
}

bool ConstantTimeEquals(const TBytes& A, const TBytes& B) {
  if (A.size() != B.size()) return false;
  return ConstantTimeDiff(A.data(), B.data(), A.size()) == 0;
}

}  // namespace Kinlet::Crypto
