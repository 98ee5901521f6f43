// The facade's reusable HMAC object: keyed once, any number of messages.
// Reset drops a message half fed; Finish returns the MAC and leaves the
// object keyed and ready.
#pragma once

#include <memory>

#include "kinlet/crypto/hash_algorithm_kind.h"
#include "kinlet/crypto/hmac.h"

namespace Kinlet::Crypto {

class TKinletCryptoHmac {
 public:
  TKinletCryptoHmac(TKinletCryptoHashAlgorithm Kind, const TBytes& Key);
  ~TKinletCryptoHmac();
  TKinletCryptoHmac(const TKinletCryptoHmac&) = delete;
  TKinletCryptoHmac& operator=(const TKinletCryptoHmac&) = delete;

  int MacSize() const;
  TKinletCryptoHashAlgorithm Kind() const { return FKind; }
  void Reset();
  void Update(const TBytes& Data);
  void Update(const TBytes& Data, int32_t Offset, int32_t Count);
  void Update(const void* Buffer, int64_t Size);
  TBytes Finish();
  // The same MAC written to Out, MacSize() bytes, without an array made.
  void Finish(uint8_t* Out);

 private:
  std::unique_ptr<THMAC> FEngine;
  TKinletCryptoHashAlgorithm FKind;
};

}  // namespace Kinlet::Crypto
