// Constant-time arithmetic on the NIST prime curves P-256, P-384 and P-521
// for everything that touches a secret: public-key derivation, ECDH and
// ECDSA signing, and the variable-time double product that ECDSA
// verification runs on public data (DoubleScalarMultPublic).
//
// Every field element is the same array of 17 32-bit limbs, least
// significant first; only the curve's first LimbCount limbs take part, the
// rest stay zero.  Elements are kept in Montgomery form (x·R mod P with
// R = 2^(32·LimbCount)), points in Jacobian coordinates with Z = 0 for the
// point at infinity.
//
// Invariants the code keeps, so that timing and memory access say nothing
// about private keys, nonces or peer points:
//  - every loop runs a count fixed by the curve (8·ByteSize ladder steps,
//    32·LimbCount inversion steps, carries always run to the top limb);
//  - every choice that depends on a value is a masked selection; the only
//    branches on secret-derived facts are the declassified ones: the
//    private key's range, a result at infinity, a nonce retry, and whether
//    a peer key is acceptable (which the peer already knows);
//  - records and points are built on the stack for every call and wipe
//    themselves when they go out of scope, on every path.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "kinlet/crypto/crypto_types.h"

namespace Kinlet::Crypto {

constexpr int32_t NistMaxLimbs = 17;
using TNistLimbs = std::array<uint32_t, NistMaxLimbs>;

struct TNistCurveRecord {
  int32_t LimbCount = 0;
  int32_t ByteSize = 0;
  uint32_t NPrime = 0;
  // -P^-1 mod 2^64, for the 64-bit products of the even widths.
  uint64_t NPrime64 = 0;
  TNistLimbs P{}, N{}, B{}, Gx{}, Gy{}, One{};
  TNistCurveRecord() = default;
  TNistCurveRecord(const TNistCurveRecord&) = delete;
  TNistCurveRecord& operator=(const TNistCurveRecord&) = delete;
  ~TNistCurveRecord();
};

struct TNistPoint {
  TNistLimbs X{}, Y{}, Z{};
  TNistPoint() = default;
  TNistPoint(const TNistPoint&) = default;
  TNistPoint& operator=(const TNistPoint&) = default;
  ~TNistPoint();
};

// ---- curve records

// Index 0 (P-256), 1 (P-384), 2 (P-521); others raise "Unsupported NIST elliptic curve".
void LoadNistCurve(int32_t Index, TNistCurveRecord& Curve);
void HexToLimbs(const char* Text, TNistLimbs& Limbs);
void PrepareNistCurve(TNistCurveRecord& Curve);
void MakeOrderField(const TNistCurveRecord& Curve, TNistCurveRecord& OrderField);

// ---- field arithmetic over one record's modulus P

void ModAdd(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A, const TNistLimbs& B);
void ModSub(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A, const TNistLimbs& B);
// A·B·R⁻¹ mod P through the product specialised for the record's width.
void MontMul(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A, const TNistLimbs& B);
// The same value by the plain 32-bit operand-scanning product for any
// width; the specialised products are held equal to it.
void MontMulGeneric(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A, const TNistLimbs& B);
void ToMont(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A);
void FromMont(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A);
void FieldInvert(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A);
uint32_t IsZeroMask(const TNistCurveRecord& F, const TNistLimbs& A);
uint32_t EqualMask(const TNistCurveRecord& F, const TNistLimbs& A, const TNistLimbs& B);
void SelectLimbs(TNistLimbs& Out, uint32_t Mask, const TNistLimbs& IfSet, const TNistLimbs& IfClear);
void SelectPoint(TNistPoint& Out, uint32_t Mask, const TNistPoint& IfSet, const TNistPoint& IfClear);
// All ones when A < B over Count limbs, from the borrow of A − B.
uint32_t LimbsBelow(const TNistLimbs& A, const TNistLimbs& B, int32_t Count);
// A − M when that does not borrow, else A; M is the record's P.
void ReduceOnce(const TNistCurveRecord& F, TNistLimbs& A);
void BytesToLimbs(const uint8_t* Bytes, int32_t Count, TNistLimbs& Limbs);
void LimbsToBytes(const TNistLimbs& Limbs, uint8_t* Bytes, int32_t Count);

// ---- points (a = −3)

void PointDouble(const TNistCurveRecord& C, TNistPoint& Out, const TNistPoint& P);
void PointAdd(const TNistCurveRecord& C, TNistPoint& Out, const TNistPoint& P1, const TNistPoint& P2);
// Scalar is ByteSize big-endian bytes; every bit runs the same steps.
void ScalarMult(const TNistCurveRecord& C, TNistPoint& Out, const TNistPoint& P, const uint8_t* Scalar);
// U1·G + U2·Q with U1, U2 ByteSize big-endian bytes.  Variable time: for
// signature verification only, where the scalars and points are public.
void DoubleScalarMultPublic(const TNistCurveRecord& C, TNistPoint& Out, const uint8_t* U1, const TNistPoint& Q,
                            const uint8_t* U2);
void ToAffine(const TNistCurveRecord& C, TNistLimbs& X, TNistLimbs& Y, const TNistPoint& P);
uint32_t IsOnCurvePoint(const TNistCurveRecord& C, const TNistLimbs& X, const TNistLimbs& Y);

// ---- keys and operations

void NistEcCheckPrivateKey(const TBytes& Key, const TNistCurveRecord& Curve, TNistLimbs& D);
void NistEcCheckPublicKey(const TBytes& Key, const TNistCurveRecord& Curve, TNistPoint& Q);
TBytes NistEcDerivePublicKey(int32_t Index, const TBytes& PrivateKey);
TBytes NistEcSharedX(int32_t Index, const TBytes& PrivateKey, const TBytes& PeerPublicKey);
// A DER SEQUENCE { r INTEGER, s INTEGER }; nonces from the system generator.
TBytes NistEcSign(int32_t Index, const TBytes& Digest, const TBytes& PrivateKey);

namespace Detail {
// Fills a nonce buffer.  Tests install a source that replays published
// nonces; everything else uses FillRandom.
using TNonceSource = std::function<void(uint8_t* Buffer, size_t Size)>;
// Installs Source for this thread until the returned object is destroyed.
class TScopedNonceSource {
 public:
  explicit TScopedNonceSource(TNonceSource Source);
  ~TScopedNonceSource();
  TScopedNonceSource(const TScopedNonceSource&) = delete;
  TScopedNonceSource& operator=(const TScopedNonceSource&) = delete;

 private:
  TNonceSource Previous;
};
}  // namespace Detail

}  // namespace Kinlet::Crypto
