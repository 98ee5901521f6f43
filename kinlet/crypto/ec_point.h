// Points of the big-integer curve code.  A point owns up to three
// coordinates, each possibly absent, in Jacobian form (affine x = X/Z²,
// y = Y/Z³); Z = 0 is the point at infinity and Z = 1 an affine point.
// Only public values (public keys, signature checks) are ever held here.
#pragma once

#include <memory>

#include "kinlet/crypto/big_integer.h"

namespace Kinlet::Crypto {

class TKinletCryptoCustomECPoint {
 public:
  virtual ~TKinletCryptoCustomECPoint() = default;
  // No source: nothing.  A source of another class raises EConvertError
  // "Cannot assign %s to %s".
  virtual void AssignFrom(const TKinletCryptoCustomECPoint* Source) = 0;
  virtual bool IsEqual(const TKinletCryptoCustomECPoint* Other) const = 0;
  virtual const char* ClassName() const = 0;
};

class TKinletCryptoECPointBI : public TKinletCryptoCustomECPoint {
 public:
  TKinletCryptoECPointBI() = default;
  TKinletCryptoECPointBI(const TBigInteger& X, const TBigInteger& Y, const TBigInteger& Z);
  void AssignFrom(const TKinletCryptoCustomECPoint* Source) override;
  // Every coordinate present here must equal the other's; absent ones are
  // not compared.
  bool IsEqual(const TKinletCryptoCustomECPoint* Other) const override;
  const char* ClassName() const override { return "TKinletCryptoECPointBI"; }

  // Z absent or 0; Z = 1.
  bool AtInfinity() const;
  bool IsAffine() const;

  std::unique_ptr<TBigInteger> X, Y, Z;
};

}  // namespace Kinlet::Crypto
