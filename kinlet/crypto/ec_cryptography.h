// Elliptic-curve objects over big integers, for ECDSA verification on the
// NIST curves.  Verification sees only public values (keys, signatures,
// digests), so this code is general and variable-time; everything that
// touches a private key or nonce is forwarded to the fixed-width,
// constant-time code of nist_curve.h.
//
// The tree: an abstract curve, the big-integer curve with point decoding
// and encoding, scalar multiplication and ECDSA verification, and the
// prime-field curve with the Jacobian formulas.  Virtual operations are
// declared in the order callers dispatch through them.  The two
// constructors stand where the designed class has its virtual Create.
// A curve object is used by one thread; the facade builds one per call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kinlet/crypto/big_integer.h"
#include "kinlet/crypto/crypto_types.h"
#include "kinlet/crypto/ec_point.h"

namespace Kinlet::Crypto {

// One curve's parameters as upper-case hexadecimal text.
struct TKinletCryptoECParameters {
  int32_t KeySize = 0;  // bytes of a coordinate: 32, 48, 66
  std::string P, A, B, Gx, Gy, N;
};

class TKinletCryptoCustomECCryptography {
 public:
  TKinletCryptoCustomECCryptography() = default;
  explicit TKinletCryptoCustomECCryptography(const TKinletCryptoECParameters& Params) : KeySize(Params.KeySize) {}
  virtual ~TKinletCryptoCustomECCryptography() = default;
  TKinletCryptoCustomECCryptography(const TKinletCryptoCustomECCryptography&) = delete;
  TKinletCryptoCustomECCryptography& operator=(const TKinletCryptoCustomECCryptography&) = delete;

  virtual int32_t GetKeyBits() const = 0;
  // No source: nothing; another class: EConvertError "Cannot assign %s to %s".
  virtual void Assign(const TKinletCryptoCustomECCryptography* Source);
  virtual bool IsEqual(const TKinletCryptoCustomECCryptography* Other) const = 0;
  // Factories of the point and integer classes this curve works with.
  virtual std::unique_ptr<TKinletCryptoCustomECPoint> PointClass() const = 0;
  virtual std::unique_ptr<TBigInteger> IntegerClass() const = 0;
  virtual std::unique_ptr<TKinletCryptoCustomECPoint> MultiplyPoint(const TKinletCryptoCustomECPoint* Point,
                                                                    const TBigInteger* K) = 0;
  virtual std::unique_ptr<TKinletCryptoCustomECPoint> DecodePoint(const TBytes& Bytes, int64_t Offset,
                                                                  int64_t Count) = 0;
  virtual TBytes EncodePoint(const TKinletCryptoCustomECPoint* Point) = 0;
  virtual void GenerateKeyPair() = 0;
  virtual TBytes SignDigest(const TBytes& Digest, const TBigInteger* PrivateKey) = 0;
  virtual bool VerifyDigest(const TBytes& Digest, const TBytes& Signature,
                            const TKinletCryptoCustomECPoint* PublicKey) = 0;
  virtual const char* ClassName() const { return "TKinletCryptoCustomECCryptography"; }

  int32_t KeySize = 0;
};

class TKinletCryptoECCryptographyBI : public TKinletCryptoCustomECCryptography {
 public:
  TKinletCryptoECCryptographyBI() = default;
  // Builds P, A, B, N and G from the texts; the derived class finishes the
  // field (PrepareField) in its own constructor.
  explicit TKinletCryptoECCryptographyBI(const TKinletCryptoECParameters& Params);

  int32_t GetKeyBits() const override;
  void Assign(const TKinletCryptoCustomECCryptography* Source) override;
  bool IsEqual(const TKinletCryptoCustomECCryptography* Other) const override;
  std::unique_ptr<TKinletCryptoCustomECPoint> PointClass() const override;
  std::unique_ptr<TBigInteger> IntegerClass() const override;
  // Width-5 wNAF with a table of odd multiples.  Point must be affine.
  std::unique_ptr<TKinletCryptoCustomECPoint> MultiplyPoint(const TKinletCryptoCustomECPoint* Point,
                                                            const TBigInteger* K) override;
  // 00 for infinity, else 04 | X | Y; anything malformed, off-range or off
  // the curve raises seInvalidEcPointFormat.
  std::unique_ptr<TKinletCryptoCustomECPoint> DecodePoint(const TBytes& Bytes, int64_t Offset,
                                                          int64_t Count) override;
  TBytes EncodePoint(const TKinletCryptoCustomECPoint* Point) override;
  void GenerateKeyPair() override;
  TBytes SignDigest(const TBytes& Digest, const TBigInteger* PrivateKey) override;
  // SEC 1 verification; every failure answers False.
  bool VerifyDigest(const TBytes& Digest, const TBytes& Signature,
                    const TKinletCryptoCustomECPoint* PublicKey) override;
  const char* ClassName() const override { return "TKinletCryptoECCryptographyBI"; }

  virtual void NegatePoint(TKinletCryptoECPointBI& Point) = 0;
  // Result may be P1 or P2.
  virtual void AddPoints(const TKinletCryptoECPointBI& P1, const TKinletCryptoECPointBI& P2,
                         TKinletCryptoECPointBI& Result) = 0;
  virtual void DoublePoint(const TKinletCryptoECPointBI& Point, TKinletCryptoECPointBI& Result) = 0;
  virtual void Normalize(TKinletCryptoECPointBI& Point) = 0;
  virtual bool NeedsNormalize() const { return false; }
  virtual bool IsOnCurve(const TKinletCryptoECPointBI* Point) = 0;
  virtual void PrepareField() = 0;

  std::unique_ptr<TBigInteger> P, A, B, N;
  std::unique_ptr<TKinletCryptoECPointBI> G;
};

class TKinletCryptoECCryptographyFp : public TKinletCryptoECCryptographyBI {
 public:
  TKinletCryptoECCryptographyFp() = default;
  explicit TKinletCryptoECCryptographyFp(const TKinletCryptoECParameters& Params);
  const char* ClassName() const override { return "TKinletCryptoECCryptographyFp"; }

  void NegatePoint(TKinletCryptoECPointBI& Point) override;
  void AddPoints(const TKinletCryptoECPointBI& P1, const TKinletCryptoECPointBI& P2,
                 TKinletCryptoECPointBI& Result) override;
  void DoublePoint(const TKinletCryptoECPointBI& Point, TKinletCryptoECPointBI& Result) override;
  void Normalize(TKinletCryptoECPointBI& Point) override;
  bool IsOnCurve(const TKinletCryptoECPointBI* Point) override;
  void PrepareField() override;

 private:
  // Set by PrepareField: the doubling takes its shorter form for a = −3.
  bool AIsMinusThree = false;
};

// The DER Ecdsa-Sig-Value: false unless the input is exactly one SEQUENCE
// of two minimal, non-negative INTEGERs (short form, or long form with one
// or two length octets).
bool ParseEcdsaSignature(const TBytes& Signature, TBigInteger& R, TBigInteger& S);

}  // namespace Kinlet::Crypto
