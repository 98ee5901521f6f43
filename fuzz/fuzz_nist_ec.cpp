// Fuzz target: what the NIST curve code takes from a peer.  The first byte
// picks the curve and the entry point: the ECDSA signature parser and
// verification (against the base point as public key, so the signature is
// what varies), the big-integer point decoding at an arbitrary offset and
// count, the fixed-width public-key check, and NistEcdsaVerify with the
// whole input as public key.  Every call answers True or False or raises
// the library's own error; anything else, and every crash, is a fault.
#include <cstdint>
#include <cstdlib>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/nist_curve.h"

using namespace Kinlet::Crypto;

namespace {

template <typename F>
void Guarded(F Call) {
  try {
    Call();
  } catch (const EKinletCryptoError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  const auto Curve = static_cast<TKinletCryptoEcCurve>(Data[0] % 3);
  const int Mode = (Data[0] / 3) % 4;
  const size_t DigestLength = Data[1] % 70;
  const TBytes Rest(Data + 2, Data + Size);
  const auto Ec = CreateNistCurve(Curve);
  switch (Mode) {
    case 0: {
      const TBytes Digest(Rest.begin(), Rest.begin() + long(std::min(DigestLength, Rest.size())));
      const TBytes Signature(Rest.begin() + long(Digest.size()), Rest.end());
      TBigInteger R, S;
      (void)ParseEcdsaSignature(Signature, R, S);
      (void)Ec->VerifyDigest(Digest, Signature, Ec->G.get());
      break;
    }
    case 1:
      // Offset and count may point anywhere, also outside the input.
      Guarded([&] {
        const auto Point = Ec->DecodePoint(Rest, int64_t(Data[1]) - 8, int64_t(Rest.size()) - int64_t(Data[1] % 9));
        (void)Ec->EncodePoint(Point.get());
      });
      break;
    case 2:
      Guarded([&] {
        TNistCurveRecord Record;
        LoadNistCurve(static_cast<int32_t>(Curve), Record);
        PrepareNistCurve(Record);
        TNistPoint Q;
        NistEcCheckPublicKey(Rest, Record, Q);
      });
      break;
    default:
      Guarded([&] { (void)NistEcdsaVerify(Curve, TBytes(32, Data[1]), TBytes{0x30, 0x06, 2, 1, 1, 2, 1, 1}, Rest); });
      break;
  }
  return 0;
}
