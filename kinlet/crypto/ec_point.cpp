// Point copies and comparisons of the big-integer curve code.
#include "kinlet/crypto/ec_point.h"

#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/hex_text.h"

namespace Kinlet::Crypto {

namespace {

// Deep copy, so two points never own the same coordinate; an absent one stays absent.
std::unique_ptr<TBigInteger> CopyOf(const std::unique_ptr<TBigInteger>& Value) {
  return Value ? std::make_unique<TBigInteger>(*Value) : nullptr;
}

// Not symmetric: an absent Own matches anything, whereas a present Own needs a present, equal
// Other. Through IsEqual, a point without coordinates therefore equals every
// TKinletCryptoECPointBI, while the reverse comparison can be false.
bool SameWhenPresent(const std::unique_ptr<TBigInteger>& Own, const std::unique_ptr<TBigInteger>& Other) {
  if (!Own) return true;
  return Other && TBigInteger::IsEqual(*Own, *Other);
}

const TBigInteger& ConstantZero() {
  static const TBigInteger Value(int64_t(0));
  return Value;
}
const TBigInteger& ConstantOne() {
  static const TBigInteger Value(int64_t(1));
  return Value;
}

}  // namespace

// The absent case is tested first because the comparison dereferences Z.
bool TKinletCryptoECPointBI::AtInfinity() const { return !Z || TBigInteger::IsEqual(*Z, ConstantZero()); }
bool TKinletCryptoECPointBI::IsAffine() const { return Z && TBigInteger::IsEqual(*Z, ConstantOne()); }

TKinletCryptoECPointBI::TKinletCryptoECPointBI(const TBigInteger& X_, const TBigInteger& Y_, const TBigInteger& Z_)
    : X(std::make_unique<TBigInteger>(X_)), Y(std::make_unique<TBigInteger>(Y_)), Z(std::make_unique<TBigInteger>(Z_)) {}

void TKinletCryptoECPointBI::AssignFrom(const TKinletCryptoCustomECPoint* Source) {
  if (Source == nullptr) return;
  const auto* From = dynamic_cast<const TKinletCryptoECPointBI*>(Source);
  // Thrown before any coordinate is replaced, so a rejected source leaves this point unchanged.
  if (From == nullptr)
    throw EConvertError(FormatCryptoMessage("Cannot assign %s to %s", {Source->ClassName(), ClassName()}));
  if (From == this) return;
  X = CopyOf(From->X);
  Y = CopyOf(From->Y);
  Z = CopyOf(From->Z);
}

bool TKinletCryptoECPointBI::IsEqual(const TKinletCryptoCustomECPoint* Other) const {
  const auto* O = dynamic_cast<const TKinletCryptoECPointBI*>(Other);
  // The cast also yields null for a null Other, so comparing with no point answers false.
  if (O == nullptr) return false;
  return SameWhenPresent(X, O->X) && SameWhenPresent(Y, O->Y) && SameWhenPresent(Z, O->Z);
}

}  // namespace Kinlet::Crypto
