// X25519 key agreement, modular exponentiation and the byte helpers of the
// public-key facade.  The arithmetic lives in x25519.cpp, montgomery.cpp and
// big_integer.cpp; this file checks arguments and wipes its buffers.
#include "kinlet/crypto/public_key.h"

#include <algorithm>
#include <array>

#include "kinlet/crypto/big_integer.h"
#include "kinlet/crypto/constant_time_declassify.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/nist_curve.h"
#include "kinlet/crypto/nist_curve_table.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/crypto/x25519.h"

namespace Kinlet::Crypto {

namespace {

// Wipes a fixed buffer when the scope ends, on every path.
template <size_t N>
struct TWipedArray {
  std::array<uint8_t, N> Data{};
  ~TWipedArray() { SecureWipe(Data.data(), N); }
};

}  // namespace

void WipeBytes(TBytes& A) { SecureRelease(A); }

void CheckKey32(const TBytes& Key, const char* Noun) {
  if (Key.size() != 32) throw EKinletCryptoError::CreateFmt("%s must be 32 bytes", {Noun});
}

TBytes X25519PublicKey(const TBytes& PrivateKey) {
  CheckKey32(PrivateKey, "X25519 private key");
  TWipedArray<32> Key, Out;
  TWipedArray<32> BasePoint;
  BasePoint.Data[0] = 9;
  std::copy(PrivateKey.begin(), PrivateKey.end(), Key.Data.begin());
  X25519ScalarMult(Out.Data.data(), Key.Data.data(), BasePoint.Data.data());
  return TBytes(Out.Data.begin(), Out.Data.end());
}

TBytes X25519SharedSecret(const TBytes& PrivateKey, const TBytes& PeerPublicKey) {
  CheckKey32(PrivateKey, "X25519 private key");
  CheckKey32(PeerPublicKey, "X25519 public key");
  TWipedArray<32> Key, Peer, Out;
  std::copy(PrivateKey.begin(), PrivateKey.end(), Key.Data.begin());
  std::copy(PeerPublicKey.begin(), PeerPublicKey.end(), Peer.Data.begin());
  X25519ScalarMult(Out.Data.data(), Key.Data.data(), Peer.Data.data());
  uint8_t Any = 0;
  for (uint8_t B : Out.Data) Any |= B;
  // Whether the secret is zero is the one fact about it we act on.
  DeclassifySecretDerived(&Any, sizeof(Any));
  if (Any == 0) throw EKinletCryptoError::Create("X25519 produced an all-zero secret");
  return TBytes(Out.Data.begin(), Out.Data.end());
}

namespace {

int32_t NistCurveIndex(TKinletCryptoEcCurve Curve) {
  const int32_t Index = static_cast<int32_t>(Curve);
  if (FindNistCurveConstants(Index) == nullptr) throw EKinletCryptoError::Create("Unsupported elliptic curve");
  return Index;
}

}  // namespace

TKinletCryptoECParameters NistCurveParameters(TKinletCryptoEcCurve Curve) {
  const TNistCurveConstants& C = *FindNistCurveConstants(NistCurveIndex(Curve));
  TKinletCryptoECParameters Params;
  Params.KeySize = C.ByteSize;
  Params.P = C.P, Params.A = C.A, Params.B = C.B, Params.Gx = C.Gx, Params.Gy = C.Gy, Params.N = C.N;
  return Params;
}

std::unique_ptr<TKinletCryptoECCryptographyFp> CreateNistCurve(TKinletCryptoEcCurve Curve) {
  return std::make_unique<TKinletCryptoECCryptographyFp>(NistCurveParameters(Curve));
}

TBytes NistEcPublicKey(TKinletCryptoEcCurve Curve, const TBytes& PrivateKey) {
  return NistEcDerivePublicKey(NistCurveIndex(Curve), PrivateKey);
}

TBytes NistEcdhSharedSecret(TKinletCryptoEcCurve Curve, const TBytes& PrivateKey, const TBytes& PeerPublicKey) {
  return NistEcSharedX(NistCurveIndex(Curve), PrivateKey, PeerPublicKey);
}

bool NistEcdsaVerify(TKinletCryptoEcCurve Curve, const TBytes& Digest, const TBytes& Signature,
                     const TBytes& PublicKey) {
  NistCurveIndex(Curve);
  if (PublicKey.size() == 1 && PublicKey[0] == 0x00) return false;
  const auto Ec = CreateNistCurve(Curve);
  const auto Point = Ec->DecodePoint(PublicKey, 0, static_cast<int64_t>(PublicKey.size()));
  return Ec->VerifyDigest(Digest, Signature, Point.get());
}

TBytes PublicModPow(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus) {
  if (Exponent.empty() || Modulus.empty()) throw EKinletCryptoError::Create("Exponent and modulus must not be empty");
  const TBigInteger M(Modulus);
  if (TBigInteger::IsNotPositive(M)) throw EKinletCryptoError::Create("Modulus must be positive");
  const TBigInteger Result = TBigInteger::ModPow(TBigInteger(Base), TBigInteger(Exponent), M);
  return TBigInteger::ToBytes(Result, static_cast<int32_t>(Modulus.size()));
}

TBytes SecretModPow(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus) {
  if (Exponent.empty()) throw EKinletCryptoError::Create("Secret exponent must not be empty");
  return MontgomeryModPow(Base, Exponent, Modulus);
}

int32_t HashDigestSize(TKinletCryptoHashAlgorithm Hash) {
  switch (Hash) {
    case TKinletCryptoHashAlgorithm::haMD5: return 16;
    case TKinletCryptoHashAlgorithm::haSHA1: return 20;
    case TKinletCryptoHashAlgorithm::haSHA224: return 28;
    case TKinletCryptoHashAlgorithm::haSHA256: return 32;
    case TKinletCryptoHashAlgorithm::haSHA384: return 48;
    case TKinletCryptoHashAlgorithm::haSHA512: return 64;
  }
  throw EKinletCryptoError::Create("Unsupported hash algorithm");
}

TBytes StripLeadingZeros(const TBytes& A) {
  const auto First = std::find_if(A.begin(), A.end(), [](uint8_t B) { return B != 0; });
  return TBytes(First, A.end());
}

bool BigEndianLess(const TBytes& A, const TBytes& B) {
  if (A.size() != B.size()) return A.size() < B.size();
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end());
}

int32_t BitLength(const TBytes& A) {
  if (A.empty()) return 0;
  int32_t TopBits = 0;
  for (uint8_t B = A[0]; B != 0; B >>= 1) ++TopBits;
  return static_cast<int32_t>(8 * A.size()) - 8 + TopBits;
}

}  // namespace Kinlet::Crypto
