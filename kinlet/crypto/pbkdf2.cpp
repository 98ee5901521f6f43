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
  TKinletCryptoHmac Hmac(Kind, Password);
  TBytes Result(static_cast<size_t>(Length));
  // Sized once and finished into, so that the millions of iterations make
  // no array and leave no key bytes behind in freed memory.
  const auto MacSize = static_cast<size_t>(Hmac.MacSize());
  TBytes U(MacSize), T(MacSize);
  TWipeGuard WipeU(U), WipeT(T);
  // The result is wiped unless the derivation runs to its end.
  TWipeGuard WipeResult(Result);
  size_t Filled = 0;
  for (uint32_t BlockIndex = 1; Filled < Result.size(); ++BlockIndex) {
    uint8_t Index[4];
    PutUInt32BE(BlockIndex, Index, 0);
    Hmac.Update(Salt);
    Hmac.Update(Index, 4);
    Hmac.Finish(U.data());
    T = U;
    for (uint32_t I = 1; I < Iterations; ++I) {
      Hmac.Update(U.data(), static_cast<int64_t>(MacSize));
      Hmac.Finish(U.data());
      for (size_t K = 0; K < MacSize; ++K) T[K] ^= U[K];
    }
    const size_t Take = std::min(Result.size() - Filled, T.size());
    std::copy_n(T.begin(), Take, Result.begin() + static_cast<std::ptrdiff_t>(Filled));
    Filled += Take;
  }
  WipeResult.Dismiss();
  return Result;
}

bool ConstantTimeEquals(const TBytes& A, const TBytes& B) {
  if (A.size() != B.size()) return false;
  return ConstantTimeDiff(A.data(), B.data(), A.size()) == 0;
}

}  // namespace Kinlet::Crypto
