// HMAC (RFC 2104) as a keyed hash over any hash class.  The key is reduced
// to the block (hashed when longer) and its two pads are absorbed once,
// into two hash objects kept for the object's life; each message starts
// from a copy of the inner one and each digest from a copy of the outer
// one.  A key that signs many messages (PBKDF2's millions of iterations,
// every record of a session) so costs two compressions less per message.
#pragma once

#include "kinlet/crypto/hash_algorithm.h"

namespace Kinlet::Crypto {

class TKeyedHashAlgorithm : public THashAlgorithm {
 protected:
  TKeyedHashAlgorithm() = default;
};

class THMAC final : public TKeyedHashAlgorithm {
 public:
  // A null HashClass raises EKinletCryptoError with seInvalidInputArgs.
  THMAC(THashAlgorithmClass HashClass, const TBytes& Key);
  ~THMAC() override;

  void Initialize() override;
  int GetHashSize() const override;
  // Source must be an HMAC over the same hash class; it takes its key too.
  void AssignState(const THashAlgorithm& Source) override;
  static int HashSize() { return 0; }
  int BlockSize() const { return FBlockSize; }

 protected:
  void HashCore(const uint8_t* Data, int64_t Count) override;
  TBytes HashFinal() override;
  void HashFinalInto(uint8_t* Out) override;

 private:
  // The hash states after the inner and the outer pad, and the two that
  // work from copies of them.
  std::unique_ptr<THashAlgorithm> FInnerKeyed, FOuterKeyed;
  std::unique_ptr<THashAlgorithm> FInner, FOuter;
  int FBlockSize = 64;
};

}  // namespace Kinlet::Crypto
