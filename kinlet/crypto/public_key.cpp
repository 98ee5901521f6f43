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

namespace {

// A prepared curve record and its order field per curve, built once: they
// hold only public constants, and preparing them costs more than the rest
// of a verification's conversions.
struct TPreparedNistCurve {
  TNistCurveRecord Curve, Order;
  explicit TPreparedNistCurve(int32_t Index) {
    LoadNistCurve(Index, Curve);
    PrepareNistCurve(Curve);
    MakeOrderField(Curve, Order);
  }
};

const TPreparedNistCurve& PreparedNistCurve(int32_t Index) {
  static const TPreparedNistCurve P256(0), P384(1), P521(2);
  return Index == 0 ? P256 : Index == 1 ? P384 : P521;
}

bool PublicLimbsZero(const TNistCurveRecord& F, const TNistLimbs& A) {
  for (int32_t J = 0; J < F.LimbCount; ++J)
    if (A[size_t(J)] != 0) return false;
  return true;
}

bool PublicLimbsEqual(const TNistCurveRecord& F, const TNistLimbs& A, const TNistLimbs& B) {
  for (int32_t J = 0; J < F.LimbCount; ++J)
    if (A[size_t(J)] != B[size_t(J)]) return false;
  return true;
}

}  // namespace

bool NistEcdsaVerify(TKinletCryptoEcCurve Curve, const TBytes& Digest, const TBytes& Signature,
                     const TBytes& PublicKey) {
  const int32_t Index = NistCurveIndex(Curve);
  if (PublicKey.size() == 1 && PublicKey[0] == 0x00) return false;
  const TPreparedNistCurve& Prepared = PreparedNistCurve(Index);
  const TNistCurveRecord& C = Prepared.Curve;
  const TNistCurveRecord& O = Prepared.Order;
  const auto PointFormat = [] { return EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seInvalidEcPointFormat); };
  if (static_cast<int32_t>(PublicKey.size()) != 2 * C.ByteSize + 1 || PublicKey[0] != 0x04) throw PointFormat();
  TNistPoint Q;
  BytesToLimbs(PublicKey.data() + 1, C.ByteSize, Q.X);
  BytesToLimbs(PublicKey.data() + 1 + C.ByteSize, C.ByteSize, Q.Y);
  if (LimbsBelow(Q.X, C.P, C.LimbCount) == 0 || LimbsBelow(Q.Y, C.P, C.LimbCount) == 0) throw PointFormat();
  ToMont(C, Q.X, Q.X);
  ToMont(C, Q.Y, Q.Y);
  Q.Z = C.One;
  if (IsOnCurvePoint(C, Q.X, Q.Y) == 0) throw PointFormat();

  TBytes OrderBytes(size_t(C.ByteSize));
  LimbsToBytes(C.N, OrderBytes.data(), C.ByteSize);
  const TBigInteger N(OrderBytes);
  // e: the digest's leftmost bitlen(n) bits, below 2n, so one subtraction
  // of n reduces it.
  const size_t Used = std::min(Digest.size(), size_t(C.ByteSize));
  TBigInteger E(Digest, 0, static_cast<int64_t>(Used));
  const int32_t Shift = static_cast<int32_t>(8 * Used) - TBigInteger::BitCount(N);
  if (Shift > 0) E = TBigInteger::ShiftRight(E, Shift);

  TBigInteger R, S;
  if (!ParseEcdsaSignature(Signature, R, S)) return false;
  if (TBigInteger::IsNotPositive(R) || TBigInteger::IsNotPositive(S) || TBigInteger::GreaterOrEqual(R, N) ||
      TBigInteger::GreaterOrEqual(S, N))
    return false;
  // w = s⁻¹, u1 = e·w, u2 = r·w mod n in the order's Montgomery field: a
  // Montgomery product of a plain value and one in Montgomery form is plain.
  TNistLimbs ELimbs{}, RLimbs{}, SLimbs{}, W{}, U1{}, U2{};
  const TBytes EBytes = TBigInteger::ToBytes(E, C.ByteSize);
  const TBytes RBytes = TBigInteger::ToBytes(R, C.ByteSize);
  const TBytes SBytes = TBigInteger::ToBytes(S, C.ByteSize);
  BytesToLimbs(EBytes.data(), C.ByteSize, ELimbs);
  BytesToLimbs(RBytes.data(), C.ByteSize, RLimbs);
  BytesToLimbs(SBytes.data(), C.ByteSize, SLimbs);
  ReduceOnce(O, ELimbs);
  ToMont(O, SLimbs, SLimbs);
  FieldInvert(O, W, SLimbs);
  MontMul(O, U1, ELimbs, W);
  MontMul(O, U2, RLimbs, W);
  // u1 = 0 puts u1·G at infinity, which verification refuses outright
  // (u2 cannot be zero: r and s are units mod n).
  if (PublicLimbsZero(O, U1)) return false;
  uint8_t U1Bytes[NistMaxLimbs * 4], U2Bytes[NistMaxLimbs * 4];
  LimbsToBytes(U1, U1Bytes, C.ByteSize);
  LimbsToBytes(U2, U2Bytes, C.ByteSize);
  TNistPoint Sum;
  DoubleScalarMultPublic(C, Sum, U1Bytes, Q, U2Bytes);
  if (PublicLimbsZero(C, Sum.Z)) return false;

  // x(Sum) mod n = r without leaving Jacobian form: X = x·Z² for x = r or,
  // when it is still below p, x = r + n.
  TNistLimbs ZZ{}, Candidate{}, Scaled{};
  MontMul(C, ZZ, Sum.Z, Sum.Z);
  Candidate = RLimbs;
  for (int Turn = 0; Turn < 2; ++Turn) {
    ToMont(C, Scaled, Candidate);
    MontMul(C, Scaled, Scaled, ZZ);
    if (PublicLimbsEqual(C, Scaled, Sum.X)) return true;
    uint64_t Carry = 0;
    for (int32_t J = 0; J < C.LimbCount; ++J) {
      Carry += uint64_t(Candidate[size_t(J)]) + C.N[size_t(J)];
      Candidate[size_t(J)] = uint32_t(Carry);
      Carry >>= 32;
    }
    if (Carry != 0 || LimbsBelow(Candidate, C.P, C.LimbCount) == 0) return false;
  }
  return false;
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
