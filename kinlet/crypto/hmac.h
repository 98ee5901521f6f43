// HMAC (RFC 2104) as a keyed hash over any hash class.  The key is reduced
// to the block (hashed when longer), and the two padded keys are kept for
// the object's life; the inner pad goes into the inner hash lazily, before
// the first byte of each message, and also for an empty message.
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
  static int HashSize() { return 0; }
  int BlockSize() const { return FBlockSize; }

 protected:
  void HashCore(const uint8_t* Data, int64_t Count) override;
  TBytes HashFinal() override;

 private:
  void FeedInnerPad();

  TBytes FKey;
  std::unique_ptr<THashAlgorithm> FInner;
  bool FInnerStarted = false;
  TBytes FInnerPad;
  TBytes FOuterPad;
  int FBlockSize = 64;
};

}  // namespace Kinlet::Crypto
