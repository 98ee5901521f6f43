/*
 * Turns the incremental hash and HMAC objects into single calls: construct, feed, finish, return
 * the digest. HKDF rests on the same HMAC, with extraction as one MAC under the salt and expansion
 * as a chain of MACs cut to the wanted length. Negative lengths and counts are refused by
 * exception before any array is sized from them.
 */
#include "kinlet/crypto/crypto_hashing.h"

#include <algorithm>

#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/kinlet_crypto_hash.h"
#include "kinlet/crypto/kinlet_crypto_hmac.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/crypto/system_random.h"

namespace Kinlet::Crypto {

TBytes HashBytes(TKinletCryptoHashAlgorithm Kind, const TBytes& Data) {
  TKinletCryptoHash Hash(Kind);
  Hash.Update(Data);
  return Hash.Finish();
}

TBytes HashBuffer(TKinletCryptoHashAlgorithm Kind, const void* Buffer, int64_t Size) {
  TKinletCryptoHash Hash(Kind);
  Hash.Update(Buffer, Size);
  return Hash.Finish();
}

TBytes HmacBytes(TKinletCryptoHashAlgorithm Kind, const TBytes& Key, const TBytes& Data) {
  TKinletCryptoHmac Hmac(Kind, Key);
  Hmac.Update(Data);
  return Hmac.Finish();
}

TBytes HkdfExtract(TKinletCryptoHashAlgorithm Kind, const TBytes& Salt, const TBytes& InputKeyMaterial) {
  return HmacBytes(Kind, Salt, InputKeyMaterial);
}

TBytes HkdfExpand(TKinletCryptoHashAlgorithm Kind, const TBytes& PseudoRandomKey, const TBytes& Info,
                  int32_t Length) {
  if (Length < 0) throw EKinletCryptoError::Create("HKDF output length must not be negative");
  TKinletCryptoHmac Hmac(Kind, PseudoRandomKey);
  const auto MacSize = static_cast<size_t>(Hmac.MacSize());
  // The block counter is one byte starting at 1, so 255 blocks are the limit: 8160 bytes for a
  // 32-byte MAC.
  if (static_cast<size_t>(Length) > 255 * MacSize) throw EKinletCryptoError::Create("HKDF output is too long");
  TBytes Result(static_cast<size_t>(Length));
  if (Length == 0) return Result;
  TBytes Previous;
  TWipeGuard WipePrevious(Previous);
  // The result is wiped unless the expansion runs to its end.
  TWipeGuard WipeResult(Result);
  size_t Filled = 0;
  uint8_t Counter = 1;
  while (Filled < Result.size()) {
    // Block n is the MAC of block n − 1, Info and the counter; Previous is still empty for the
    // first.
    Hmac.Reset();
    Hmac.Update(Previous);
    Hmac.Update(Info);
    Hmac.Update(&Counter, 1);
    TBytes Block = Hmac.Finish();
    // The last block may be cut: 42 bytes from a 32-byte MAC take 32, then 10.
    const size_t Take = std::min(Result.size() - Filled, Block.size());
    std::copy_n(Block.begin(), Take, Result.begin() + static_cast<std::ptrdiff_t>(Filled));
    Filled += Take;
    SecureWipe(Previous);
    Previous.swap(Block);
    SecureWipe(Block);
    // Not advanced after the last block, so that a full 255-block output does not wrap the counter
    // to 0.
    if (Filled < Result.size()) ++Counter;
  }
  // Must come before the return, while the guard still refers to Result.
  WipeResult.Dismiss();
  return Result;
}

TBytes RandomBytes(int32_t Count) {
  if (Count < 0) throw EKinletCryptoError::Create("Random byte count must not be negative");
  TBytes Result(static_cast<size_t>(Count));
  if (Count > 0) FillRandom(Result.data(), Count);
  return Result;
}

}  // namespace Kinlet::Crypto
