// The facade's reusable hash object.  It buffers nothing itself: what it is
// fed goes straight to its engine, so feeding never allocates or copies.
// Finish returns the digest and leaves the object ready for a new message.
#pragma once

#include <memory>

#include "kinlet/crypto/hash_algorithm_kind.h"

namespace Kinlet::Crypto {

class TKinletCryptoHash {
 public:
  explicit TKinletCryptoHash(TKinletCryptoHashAlgorithm Kind);
  ~TKinletCryptoHash();
  TKinletCryptoHash(const TKinletCryptoHash&) = delete;
  TKinletCryptoHash& operator=(const TKinletCryptoHash&) = delete;

  int HashSize() const;
  TKinletCryptoHashAlgorithm Kind() const { return FKind; }
  void Update(const TBytes& Data);
  void Update(const TBytes& Data, int32_t Offset, int32_t Count);
  void Update(const void* Buffer, int64_t Size);
  TBytes Finish();

 private:
  std::unique_ptr<THashAlgorithm> FEngine;
  TKinletCryptoHashAlgorithm FKind;
};

}  // namespace Kinlet::Crypto
