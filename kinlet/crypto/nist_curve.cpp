// The fixed-width NIST curve code: records, field, points, key checks and
// the three secret-key operations.  See nist_curve.h for the invariants.
#include "kinlet/crypto/nist_curve.h"

#include <cstring>

#include "kinlet/crypto/constant_time_declassify.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/nist_curve_table.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/crypto/system_random.h"

namespace Kinlet::Crypto {

namespace {

using u128 = unsigned __int128;

// Wipes by sizeof, so it suits only types that hold their data inline, such as the limb arrays.
// For a vector it would overwrite the handle and leave the heap contents in place.
template <typename T>
void WipeValue(T& Value) {
  SecureWipeInline(&Value, sizeof(Value));
}

// Wipes a limb array when the scope ends.
struct TWipedLimbs {
  // The zero start matters beyond wiping: SetOne and FromMont set only L[0] and rely on the other
  // limbs being zero to get the number 1.
  TNistLimbs L{};
  ~TWipedLimbs() { WipeValue(L); }
  operator TNistLimbs&() { return L; }
};

// For X other than 0, either X or its negation has the top bit set, so the shift gives 1; for 0
// both are 0. With X = 1 the OR is 0xFFFFFFFF and the result is 1, without a branch.
uint32_t NonZeroBit(uint32_t X) { return (X | (0u - X)) >> 31; }

// ---- Montgomery products

// Out = A·B·R⁻¹ mod P over K limbs by 64-bit words (K even), the
// coarsely integrated operand scanning form: one row of the product, then
// one row of the reduction, in a buffer of K/2 + 2 words.  T stays below
// 2P, so one masked subtraction finishes.
template <int K>
void MontMulWide(uint32_t* Out, const uint32_t* A32, const uint32_t* B32, const uint32_t* P32, uint64_t NPrime) {
  static_assert(K % 2 == 0);
  constexpr int W = K / 2;
  uint64_t A[W], B[W], P[W], T[W + 2] = {}, D[W];
#pragma GCC unroll 8
  // The operands are copied into local words before Out is written, so Out may be A32 or B32.
  // In-place calls such as MontMul(C, Z3, Z3, Z3) depend on this.
  for (int I = 0; I < W; ++I) {
    A[I] = uint64_t(A32[2 * I]) | uint64_t(A32[2 * I + 1]) << 32;
    B[I] = uint64_t(B32[2 * I]) | uint64_t(B32[2 * I + 1]) << 32;
    P[I] = uint64_t(P32[2 * I]) | uint64_t(P32[2 * I + 1]) << 32;
  }
  for (int I = 0; I < W; ++I) {
    u128 C = 0;
#pragma GCC unroll 8
    for (int J = 0; J < W; ++J) {
      C = u128(A[I]) * B[J] + T[J] + uint64_t(C >> 64);
      T[J] = uint64_t(C);
    }
    u128 S = u128(T[W]) + uint64_t(C >> 64);
    T[W] = uint64_t(S);
    T[W + 1] = uint64_t(S >> 64);
    // M is chosen so that adding M·P makes the lowest word zero. In base 16 with P[0] = 7, NPrime
    // is 9; for T[0] = 5, M = 45 mod 16 = 13 and 13·7 + 5 = 96 = 6·16. Only the carry of that word
    // is kept, and writing to T[J - 1] divides by the word base. After W rows the total division
    // is by 2^(32K), the same R that ToMont uses.
    const uint64_t M = T[0] * NPrime;
    C = u128(M) * P[0] + T[0];
#pragma GCC unroll 8
    for (int J = 1; J < W; ++J) {
      C = u128(M) * P[J] + T[J] + uint64_t(C >> 64);
      T[J - 1] = uint64_t(C);
    }
    S = u128(T[W]) + uint64_t(C >> 64);
    T[W - 1] = uint64_t(S);
    T[W] = T[W + 1] + uint64_t(S >> 64);
  }
  uint64_t Borrow = 0;
#pragma GCC unroll 8
  for (int J = 0; J < W; ++J) {
    const u128 Diff = u128(T[J]) - P[J] - Borrow;
    D[J] = uint64_t(Diff);
    Borrow = uint64_t(Diff >> 64) & 1;
  }
  // The difference is taken when T has an overflow word, which means it exceeds any W-word
  // modulus, or when subtracting P left no borrow, which means T >= P. Otherwise T is already
  // reduced and is kept.
  const uint64_t Mask = 0 - (((T[W] | (0 - T[W])) >> 63) | (Borrow ^ 1));
#pragma GCC unroll 8
  for (int J = 0; J < W; ++J) {
    const uint64_t V = (D[J] & Mask) | (T[J] & ~Mask);
    Out[2 * J] = uint32_t(V);
    Out[2 * J + 1] = uint32_t(V >> 32);
  }
  SecureWipeInline(A, sizeof(A));
  SecureWipeInline(B, sizeof(B));
  SecureWipeInline(T, sizeof(T));
  SecureWipeInline(D, sizeof(D));
}

// The same for an odd width (P-521's 17 limbs) with 32-bit words and a
// compile-time count, which lets the compiler unroll the rows.
template <int K>
void MontMulNarrow(uint32_t* Out, const uint32_t* A, const uint32_t* B, const uint32_t* P, uint32_t NPrime) {
  // T is built completely before Out is written, so Out may be A or B here too. The reduction row
  // shifts T down by one limb each time, which keeps the buffer at K + 2 limbs instead of 2K + 1.
  uint32_t T[K + 2] = {}, D[K];
  for (int I = 0; I < K; ++I) {
    uint64_t C = 0;
    for (int J = 0; J < K; ++J) {
      C = uint64_t(A[I]) * B[J] + T[J] + (C >> 32);
      T[J] = uint32_t(C);
    }
    uint64_t S = uint64_t(T[K]) + (C >> 32);
    T[K] = uint32_t(S);
    T[K + 1] = uint32_t(S >> 32);
    const uint32_t M = T[0] * NPrime;
    C = uint64_t(M) * P[0] + T[0];
    for (int J = 1; J < K; ++J) {
      C = uint64_t(M) * P[J] + T[J] + (C >> 32);
      T[J - 1] = uint32_t(C);
    }
    S = uint64_t(T[K]) + (C >> 32);
    T[K - 1] = uint32_t(S);
    T[K] = T[K + 1] + uint32_t(S >> 32);
  }
  uint64_t Borrow = 0;
  for (int J = 0; J < K; ++J) {
    const uint64_t Diff = uint64_t(T[J]) - P[J] - Borrow;
    D[J] = uint32_t(Diff);
    Borrow = (Diff >> 32) & 1;
  }
  const uint32_t Mask = 0u - (NonZeroBit(T[K]) | uint32_t(Borrow ^ 1));
  for (int J = 0; J < K; ++J) Out[J] = (D[J] & Mask) | (T[J] & ~Mask);
  SecureWipeInline(T, sizeof(T));
  SecureWipeInline(D, sizeof(D));
}

// The override is per thread, so replacing the source on one thread leaves nonces drawn on other
// threads unchanged. While it is empty, FillNonce uses FillRandom.
thread_local Detail::TNonceSource NonceSource;

void FillNonce(uint8_t* Buffer, size_t Size) {
  if (NonceSource)
    NonceSource(Buffer, Size);
  else
    FillRandom(Buffer, static_cast<int64_t>(Size));
}

// Newton's step doubles the number of correct low bits: any odd P0 is its own inverse modulo 2, so
// X = 1 starts with one bit and five rounds give 32. For P0 = 3, X goes 1, -1, -5, and 3·(-5) =
// -15 is 1 modulo 16. An even P0 has no inverse, which SetNPrime rules out first.
uint32_t NewtonInverse32(uint32_t P0) {
  uint32_t X = 1;
  for (int I = 0; I < 5; ++I) X *= 2 - P0 * X;
  return X;
}

// One more round than the 32-bit form, because the correct bits go 1, 2, 4, 8, 16, 32, 64.
uint64_t NewtonInverse64(uint64_t P0) {
  uint64_t X = 1;
  for (int I = 0; I < 6; ++I) X *= 2 - P0 * X;
  return X;
}

// Both constants satisfy P·NPrime = -1 modulo their word size. The 32-bit one serves the narrow
// and generic products, the 64-bit one the wide product, so they must be recomputed together
// whenever P changes.
void SetNPrime(TNistCurveRecord& F) {
  if ((F.P[0] & 1) == 0) throw EKinletCryptoError::Create("Montgomery modulus must be odd");
  F.NPrime = 0u - NewtonInverse32(F.P[0]);
  F.NPrime64 = 0 - NewtonInverse64(uint64_t(F.P[0]) | uint64_t(F.P[1]) << 32);
}

// One is R mod P, the Montgomery form of 1. ToMont works by additions alone, so it can run here
// before One exists.
void SetOne(TNistCurveRecord& F) {
  TWipedLimbs Unit;
  Unit.L[0] = 1;
  ToMont(F, F.One, Unit);
}

}  // namespace

TNistCurveRecord::~TNistCurveRecord() {
  SecureWipeInline(&NPrime, sizeof(NPrime));
  SecureWipeInline(&NPrime64, sizeof(NPrime64));
  WipeValue(P), WipeValue(N), WipeValue(B), WipeValue(Gx), WipeValue(Gy), WipeValue(One);
}

// Ladder temporaries and table entries are all of this type, so the point functions need no wiping
// code of their own for them, on a throw as well as on return.
TNistPoint::~TNistPoint() { WipeValue(X), WipeValue(Y), WipeValue(Z); }

// The current source is kept in Previous and put back by the destructor. Scopes may therefore
// nest, provided they end in reverse order and on the thread that opened them.
Detail::TScopedNonceSource::TScopedNonceSource(TNonceSource Source) : Previous(std::move(NonceSource)) {
  NonceSource = std::move(Source);
}
Detail::TScopedNonceSource::~TScopedNonceSource() { NonceSource = std::move(Previous); }

// ---- records

void HexToLimbs(const char* Text, TNistLimbs& Limbs) {
  Limbs.fill(0);
  const size_t Digits = std::strlen(Text);
  if (Digits % 2 != 0) throw EKinletCryptoError::Create("Curve parameters must contain complete bytes");
  if (Digits > 8 * NistMaxLimbs) throw EKinletCryptoError::Create("Invalid hexadecimal curve parameter");
  for (size_t I = 0; I < Digits; ++I) {
    const char C = Text[Digits - 1 - I];
    uint32_t V;
    if (C >= '0' && C <= '9')
      V = uint32_t(C - '0');
    else if (C >= 'A' && C <= 'F')
      V = uint32_t(C - 'A' + 10);
    else if (C >= 'a' && C <= 'f')
      V = uint32_t(C - 'a' + 10);
    else
      throw EKinletCryptoError::Create("Invalid hexadecimal curve parameter");
    // Digits are taken from the end of the text, eight to a limb. For "1A2B" the digits B, 2, A, 1
    // land at bits 0, 4, 8 and 12, giving 0x1A2B in limb 0.
    Limbs[I / 8] |= V << (4 * (I % 8));
  }
}

// The record is not ready for arithmetic after this: its constants are in plain form and NPrime
// and One are not set. PrepareNistCurve must follow.
void LoadNistCurve(int32_t Index, TNistCurveRecord& Curve) {
  const TNistCurveConstants* C = FindNistCurveConstants(Index);
  if (C == nullptr) throw EKinletCryptoError::Create("Unsupported NIST elliptic curve");
  Curve.LimbCount = C->LimbCount;
  Curve.ByteSize = C->ByteSize;
  HexToLimbs(C->P, Curve.P);
  HexToLimbs(C->N, Curve.N);
  HexToLimbs(C->B, Curve.B);
  HexToLimbs(C->Gx, Curve.Gx);
  HexToLimbs(C->Gy, Curve.Gy);
}

// Call this once per loaded record, since a second call would multiply B, Gx and Gy by R again. P
// and N stay in plain form; the range checks and MakeOrderField read them that way.
void PrepareNistCurve(TNistCurveRecord& Curve) {
  SetNPrime(Curve);
  SetOne(Curve);
  ToMont(Curve, Curve.B, Curve.B);
  ToMont(Curve, Curve.Gx, Curve.Gx);
  ToMont(Curve, Curve.Gy, Curve.Gy);
}

// Putting N in the place of P lets the same field functions compute modulo the group order. The
// curve constants are zeroed, so the result serves field functions only, not point functions.
void MakeOrderField(const TNistCurveRecord& Curve, TNistCurveRecord& OrderField) {
  OrderField.LimbCount = Curve.LimbCount;
  OrderField.ByteSize = Curve.ByteSize;
  OrderField.P = Curve.N;
  OrderField.N.fill(0), OrderField.B.fill(0), OrderField.Gx.fill(0), OrderField.Gy.fill(0);
  SetNPrime(OrderField);
  SetOne(OrderField);
}

// ---- field

void ModAdd(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A, const TNistLimbs& B) {
  const int32_t K = F.LimbCount;
  TWipedLimbs Sum, Diff;
  uint64_t Carry = 0;
  for (int32_t J = 0; J < K; ++J) {
    Carry += uint64_t(A[J]) + B[J];
    Sum.L[J] = uint32_t(Carry);
    Carry >>= 32;
  }
  uint64_t Borrow = 0;
  for (int32_t J = 0; J < K; ++J) {
    const uint64_t D = uint64_t(Sum.L[J]) - F.P[J] - Borrow;
    Diff.L[J] = uint32_t(D);
    Borrow = (D >> 32) & 1;
  }
  // The sum can pass the top limb, so a carry also selects the difference. With P = 7, 5 + 4 = 9
  // gives 2. Both inputs must be below P, because a single subtraction is all that is done.
  const uint32_t Mask = 0u - (uint32_t(Carry) | uint32_t(Borrow ^ 1));
  SelectLimbs(Out, Mask, Diff, Sum);
}

void ModSub(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A, const TNistLimbs& B) {
  const int32_t K = F.LimbCount;
  TWipedLimbs Diff;
  uint64_t Borrow = 0;
  for (int32_t J = 0; J < K; ++J) {
    const uint64_t D = uint64_t(A[J]) - B[J] - Borrow;
    Diff.L[J] = uint32_t(D);
    Borrow = (D >> 32) & 1;
  }
  // A borrow means A < B, and then P is added back; the carry out of that addition cancels the
  // borrow and is dropped. With P = 7, 3 - 5 wraps to -2 and becomes 5. Without a borrow the mask
  // makes the addend zero.
  const uint32_t Mask = 0u - uint32_t(Borrow);
  uint64_t Carry = 0;
  for (int32_t J = 0; J < K; ++J) {
    Carry += uint64_t(Diff.L[J]) + (F.P[J] & Mask);
    Out[J] = uint32_t(Carry);
    Carry >>= 32;
  }
  for (int32_t J = K; J < NistMaxLimbs; ++J) Out[J] = 0;
}

// Multiplies first and reduces afterwards in one buffer of 2K + 1 limbs. Each carry is pushed to
// the top limb even when it is already zero, so the loop counts depend only on K.
void MontMulGeneric(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A, const TNistLimbs& B) {
  const int32_t K = F.LimbCount;
  uint32_t T[2 * NistMaxLimbs + 1] = {};
  for (int32_t I = 0; I < K; ++I) {
    uint64_t Carry = 0;
    for (int32_t J = 0; J < K; ++J) {
      Carry += uint64_t(A[I]) * B[J] + T[I + J];
      T[I + J] = uint32_t(Carry);
      Carry >>= 32;
    }
    for (int32_t J = I + K; J <= 2 * K; ++J) {
      Carry += T[J];
      T[J] = uint32_t(Carry);
      Carry >>= 32;
    }
  }
  for (int32_t I = 0; I < K; ++I) {
    const uint64_t M = uint32_t(T[I] * F.NPrime);
    uint64_t Carry = 0;
    for (int32_t J = 0; J < K; ++J) {
      Carry += M * F.P[J] + T[I + J];
      T[I + J] = uint32_t(Carry);
      Carry >>= 32;
    }
    for (int32_t J = I + K; J <= 2 * K; ++J) {
      Carry += T[J];
      T[J] = uint32_t(Carry);
      Carry >>= 32;
    }
  }
  TWipedLimbs Diff;
  uint64_t Borrow = 0;
  for (int32_t J = 0; J < K; ++J) {
    const uint64_t D = uint64_t(T[K + J]) - F.P[J] - Borrow;
    Diff.L[J] = uint32_t(D);
    Borrow = (D >> 32) & 1;
  }
  const uint32_t Mask = 0u - (NonZeroBit(T[2 * K]) | uint32_t(Borrow ^ 1));
  for (int32_t J = 0; J < K; ++J) Out[J] = (Diff.L[J] & Mask) | (T[K + J] & ~Mask);
  for (int32_t J = K; J < NistMaxLimbs; ++J) Out[J] = 0;
  SecureWipeInline(T, sizeof(T));
}

// Out may be A or B in every case. The fixed-width versions write only LimbCount limbs and leave
// higher ones as they were, while the generic one clears them; zero and equality tests therefore
// look at LimbCount limbs only.
void MontMul(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A, const TNistLimbs& B) {
  // The width is public: it names the curve.
  switch (F.LimbCount) {
    case 8: MontMulWide<8>(Out.data(), A.data(), B.data(), F.P.data(), F.NPrime64); return;
    case 12: MontMulWide<12>(Out.data(), A.data(), B.data(), F.P.data(), F.NPrime64); return;
    case 17: MontMulNarrow<17>(Out.data(), A.data(), B.data(), F.P.data(), F.NPrime); return;
    default: MontMulGeneric(F, Out, A, B); return;
  }
}

void ToMont(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A) {
  TWipedLimbs V;
  V.L = A;
  // Doubling 32·LimbCount times multiplies by R = 2^(32·LimbCount) modulo P, for example 256
  // doublings for 8 limbs. It needs neither NPrime nor R², but A must already be below P for
  // ModAdd to reduce correctly.
  for (int32_t I = 0; I < 32 * F.LimbCount; ++I) ModAdd(F, V, V, V);
  Out = V.L;
}

// A Montgomery product with plain 1 divides by R, which undoes ToMont.
void FromMont(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A) {
  TWipedLimbs Unit;
  Unit.L[0] = 1;
  MontMul(F, Out, A, Unit);
}

void FieldInvert(const TNistCurveRecord& F, TNistLimbs& Out, const TNistLimbs& A) {
  // a^(P − 2): P − 2 never borrows past the lowest limb for an odd P ≥ 3.
  TWipedLimbs E, R, Sq, SqA;
  E.L = F.P;
  E.L[0] -= 2;
  R.L = F.One;
  // By Fermat's theorem this power is the inverse when P is prime. The multiplied value is
  // computed for each bit and then kept or dropped by mask. Zero has no inverse and comes out as
  // zero, so callers must exclude it where that matters.
  for (int32_t Bit = 32 * F.LimbCount - 1; Bit >= 0; --Bit) {
    MontMul(F, Sq, R, R);
    MontMul(F, SqA, Sq, A);
    const uint32_t Mask = 0u - ((E.L[Bit / 32] >> (Bit % 32)) & 1);
    SelectLimbs(R, Mask, SqA, Sq);
  }
  Out = R.L;
}

// All ones for zero, 0 otherwise: NonZeroBit gives 0 or 1 and subtracting 1 turns that into the
// mask. A must be reduced, as the value P itself would count as nonzero.
uint32_t IsZeroMask(const TNistCurveRecord& F, const TNistLimbs& A) {
  uint32_t Any = 0;
  for (int32_t J = 0; J < F.LimbCount; ++J) Any |= A[J];
  return NonZeroBit(Any) - 1;
}

uint32_t EqualMask(const TNistCurveRecord& F, const TNistLimbs& A, const TNistLimbs& B) {
  uint32_t Any = 0;
  for (int32_t J = 0; J < F.LimbCount; ++J) Any |= A[J] ^ B[J];
  return NonZeroBit(Any) - 1;
}

// Mask must be all ones or all zeros; anything else mixes the two inputs bit by bit. Each limb is
// read before it is written, so Out may be either input.
void SelectLimbs(TNistLimbs& Out, uint32_t Mask, const TNistLimbs& IfSet, const TNistLimbs& IfClear) {
  for (int32_t J = 0; J < NistMaxLimbs; ++J) Out[J] = (IfSet[J] & Mask) | (IfClear[J] & ~Mask);
}

void SelectPoint(TNistPoint& Out, uint32_t Mask, const TNistPoint& IfSet, const TNistPoint& IfClear) {
  SelectLimbs(Out.X, Mask, IfSet.X, IfClear.X);
  SelectLimbs(Out.Y, Mask, IfSet.Y, IfClear.Y);
  SelectLimbs(Out.Z, Mask, IfSet.Z, IfClear.Z);
}

// All ones when A < B, 0 when A is equal or larger. 3 against 5 borrows and gives all ones, 5
// against 5 does not.
uint32_t LimbsBelow(const TNistLimbs& A, const TNistLimbs& B, int32_t Count) {
  uint64_t Borrow = 0;
  for (int32_t J = 0; J < Count; ++J) Borrow = ((uint64_t(A[J]) - B[J] - Borrow) >> 32) & 1;
  return 0u - uint32_t(Borrow);
}

// Correct only for A below 2P, since at most one P is taken off. NistEcSign meets this for the
// shortened digest, which has no more bits than N, and for an x coordinate below the field prime.
void ReduceOnce(const TNistCurveRecord& F, TNistLimbs& A) {
  TWipedLimbs Diff;
  uint64_t Borrow = 0;
  for (int32_t J = 0; J < F.LimbCount; ++J) {
    const uint64_t D = uint64_t(A[J]) - F.P[J] - Borrow;
    Diff.L[J] = uint32_t(D);
    Borrow = (D >> 32) & 1;
  }
  SelectLimbs(A, 0u - uint32_t(Borrow ^ 1), Diff, A);
}

void BytesToLimbs(const uint8_t* Bytes, int32_t Count, TNistLimbs& Limbs) {
  Limbs.fill(0);
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t FromEnd = Count - 1 - I;
    Limbs[FromEnd / 4] |= uint32_t(Bytes[I]) << (8 * (FromEnd % 4));
  }
}

void LimbsToBytes(const TNistLimbs& Limbs, uint8_t* Bytes, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t FromEnd = Count - 1 - I;
    Bytes[I] = uint8_t(Limbs[FromEnd / 4] >> (8 * (FromEnd % 4)));
  }
}

// ---- points

void PointDouble(const TNistCurveRecord& C, TNistPoint& Out, const TNistPoint& P) {
  TWipedLimbs Delta, Gamma, Beta, Alpha, T1, T2, X3, Y3, Z3;
  MontMul(C, Delta, P.Z, P.Z);
  MontMul(C, Gamma, P.Y, P.Y);
  MontMul(C, Beta, P.X, Gamma);
  ModSub(C, T1, P.X, Delta);
  ModAdd(C, T2, P.X, Delta);
  MontMul(C, Alpha, T1, T2);
  ModAdd(C, T1, Alpha, Alpha);
  ModAdd(C, Alpha, T1, Alpha);  // α = 3(X − δ)(X + δ)
  ModAdd(C, T1, Beta, Beta);
  ModAdd(C, T1, T1, T1);        // 4β
  ModAdd(C, T2, T1, T1);        // 8β
  MontMul(C, X3, Alpha, Alpha);
  ModSub(C, X3, X3, T2);
  ModAdd(C, Z3, P.Y, P.Z);
  MontMul(C, Z3, Z3, Z3);
  ModSub(C, Z3, Z3, Gamma);
  ModSub(C, Z3, Z3, Delta);
  ModSub(C, T1, T1, X3);        // 4β − X3
  MontMul(C, Y3, Alpha, T1);
  MontMul(C, T2, Gamma, Gamma);
  ModAdd(C, T2, T2, T2);
  ModAdd(C, T2, T2, T2);
  ModAdd(C, T2, T2, T2);        // 8γ²
  ModSub(C, Y3, Y3, T2);
  Out.X = X3.L, Out.Y = Y3.L, Out.Z = Z3.L;
}

namespace {

// The general addition formula as straight-line code: the same operations
// on every input, so it serves secret points as it does public ones.  Sum
// is P1 + P2 only when neither is at infinity and H = U2 − U1 is not zero;
// H and R = S2 − S1 go back to the caller, which settles the other cases
// its own way (masks for secret points, branches for public ones).  Sum
// must not be P1 or P2: their Z is read after Sum.X is written.
void PointAddGeneral(const TNistCurveRecord& C, TNistPoint& Sum, TNistLimbs& H, TNistLimbs& R, const TNistPoint& P1,
                     const TNistPoint& P2) {
  TWipedLimbs Z1Z1, Z2Z2, U1, U2, S1, S2, HH, HHH, V, T;
  // U1 and U2 are the two x coordinates over the common denominator Z1²·Z2², S1 and S2 the y
  // coordinates over Z1³·Z2³. H = 0 thus means equal x, and R = 0 equal y.
  MontMul(C, Z1Z1, P1.Z, P1.Z);
  MontMul(C, Z2Z2, P2.Z, P2.Z);
  MontMul(C, U1, P1.X, Z2Z2);
  MontMul(C, U2, P2.X, Z1Z1);
  MontMul(C, S1, P1.Y, P2.Z);
  MontMul(C, S1, S1, Z2Z2);
  MontMul(C, S2, P2.Y, P1.Z);
  MontMul(C, S2, S2, Z1Z1);
  ModSub(C, H, U2, U1);
  ModSub(C, R, S2, S1);
  MontMul(C, HH, H, H);
  MontMul(C, HHH, H, HH);
  MontMul(C, V, U1, HH);
  // X3 = R² - H³ - 2V and Y3 = R(V - X3) - S1·H³, with V = U1·H². X3 must be finished first
  // because Y3 uses it.
  MontMul(C, Sum.X, R, R);
  ModSub(C, Sum.X, Sum.X, HHH);
  ModAdd(C, T, V, V);
  ModSub(C, Sum.X, Sum.X, T);
  ModSub(C, T, V, Sum.X);
  MontMul(C, Sum.Y, R, T);
  MontMul(C, T, S1, HHH);
  ModSub(C, Sum.Y, Sum.Y, T);
  MontMul(C, Sum.Z, P1.Z, P2.Z);
  MontMul(C, Sum.Z, Sum.Z, H);
}

}  // namespace

void PointAdd(const TNistCurveRecord& C, TNistPoint& Out, const TNistPoint& P1, const TNistPoint& P2) {
  TWipedLimbs H, R;
  TNistPoint Sum, Doubled, Infinity, Result;
  PointAddGeneral(C, Sum, H, R, P1, P2);
  PointDouble(C, Doubled, P1);
  Infinity.Y = C.One;

  const uint32_t HZero = IsZeroMask(C, H);
  const uint32_t RZero = IsZeroMask(C, R);
  Result = Sum;
  // Later selections override earlier ones, so the infinity tests must come last. With P1 = (0, 1,
  // 0), U1 and U2 are both 0 and R is not, which first selects Infinity; the P1.Z test then
  // replaces it with P2. Equal points take Doubled, opposite points Infinity.
  SelectPoint(Result, HZero & ~RZero, Infinity, Result);
  SelectPoint(Result, HZero & RZero, Doubled, Result);
  SelectPoint(Result, IsZeroMask(C, P1.Z), P2, Result);
  SelectPoint(Result, IsZeroMask(C, P2.Z), P1, Result);
  Out = Result;
}

// Double-and-add from the top bit, with the addition done for each bit and kept by mask. Scalar is
// big-endian and must hold ByteSize bytes. R starts at infinity, so leading zero bits leave it
// there; for 5 = 101 it then goes P, 2P, 4P + P.
void ScalarMult(const TNistCurveRecord& C, TNistPoint& Out, const TNistPoint& P, const uint8_t* Scalar) {
  TNistPoint R, T, S, Base = P;
  R.Y = C.One;
  for (int32_t Bit = 8 * C.ByteSize - 1; Bit >= 0; --Bit) {
    PointDouble(C, T, R);
    PointAdd(C, S, T, Base);
    const uint32_t Mask = 0u - uint32_t((Scalar[C.ByteSize - 1 - Bit / 8] >> (Bit % 8)) & 1);
    SelectPoint(R, Mask, S, T);
  }
  Out = R;
}

namespace {

bool PublicIsZero(const TNistCurveRecord& C, const TNistLimbs& A) {
  for (int32_t J = 0; J < C.LimbCount; ++J)
    if (A[J] != 0) return false;
  return true;
}

// PointAdd with branches instead of masks, and without the doubling it
// computes on every call; for public points only.
void PointAddPublic(const TNistCurveRecord& C, TNistPoint& Out, const TNistPoint& P1, const TNistPoint& P2) {
  if (PublicIsZero(C, P1.Z)) {
    Out = P2;
    return;
  }
  if (PublicIsZero(C, P2.Z)) {
    Out = P1;
    return;
  }
  TWipedLimbs H, R;
  TNistPoint Sum;
  PointAddGeneral(C, Sum, H, R, P1, P2);
  // Equal x leaves two cases: the same point, which the general formula cannot add and PointDouble
  // handles, or opposite points, whose sum is infinity.
  if (PublicIsZero(C, H)) {
    if (PublicIsZero(C, R)) {
      PointDouble(C, Out, P1);
    } else {
      Out = TNistPoint();
      Out.Y = C.One;
    }
    return;
  }
  Out = Sum;
}

constexpr int32_t WindowBits = 4;
constexpr int32_t WindowSize = 1 << WindowBits;

// 0·P … 15·P, the even entries by doubling.
void FillWindowTable(const TNistCurveRecord& C, TNistPoint (&Table)[WindowSize], const TNistPoint& P) {
  Table[0] = TNistPoint();
  Table[0].Y = C.One;
  Table[1] = P;
  // Entries must be filled in ascending order, as each builds on earlier ones: 6P is twice 3P, and
  // 7P is 6P + P.
  for (int32_t I = 2; I < WindowSize; ++I) {
    if (I % 2 == 0)
      PointDouble(C, Table[I], Table[I / 2]);
    else
      PointAddPublic(C, Table[I], Table[I - 1], P);
  }
}

// Index 0 is the lowest nibble of the big-endian scalar. With ByteSize 32, index 63 is the high
// half of Scalar[0].
uint32_t Nibble(const uint8_t* Scalar, int32_t ByteSize, int32_t Index) {
  const uint8_t Byte = Scalar[ByteSize - 1 - Index / 2];
  return Index % 2 == 0 ? Byte & 0x0F : Byte >> 4;
}

}  // namespace

void DoubleScalarMultPublic(const TNistCurveRecord& C, TNistPoint& Out, const uint8_t* U1, const TNistPoint& Q,
                            const uint8_t* U2) {
  // Verification handles only public values, so this skips the ladder's
  // uniform steps: both scalars share one run of doublings (Shamir's
  // trick) and each 4-bit window adds a table entry only when it is not
  // zero, which takes verification well below the cost of two ladders.
  TNistPoint G, TableG[WindowSize], TableQ[WindowSize], Acc;
  G.X = C.Gx, G.Y = C.Gy, G.Z = C.One;
  FillWindowTable(C, TableG, G);
  FillWindowTable(C, TableQ, Q);
  Acc.Y = C.One;
  bool Started = false;
  for (int32_t Index = 2 * C.ByteSize - 1; Index >= 0; --Index) {
    // Doubling is skipped until a nonzero window has been added, as Acc is still infinity.
    // Afterwards four doublings multiply it by 16: for U1 = 0x12 the first window gives G, the
    // next 16G + 2G = 18G. If both scalars are zero, Out is infinity.
    if (Started)
      for (int32_t D = 0; D < WindowBits; ++D) PointDouble(C, Acc, Acc);
    const uint32_t D1 = Nibble(U1, C.ByteSize, Index), D2 = Nibble(U2, C.ByteSize, Index);
    if (D1 != 0) PointAddPublic(C, Acc, Acc, TableG[D1]);
    if (D2 != 0) PointAddPublic(C, Acc, Acc, TableQ[D2]);
    Started = Started || D1 != 0 || D2 != 0;
  }
  Out = Acc;
}

// X and Y come out still in Montgomery form. A point at infinity would silently give (0, 0),
// because FieldInvert maps 0 to 0, so the key operations test for it before calling.
void ToAffine(const TNistCurveRecord& C, TNistLimbs& X, TNistLimbs& Y, const TNistPoint& P) {
  TWipedLimbs Z, Z2, Z3;
  FieldInvert(C, Z, P.Z);
  MontMul(C, Z2, Z, Z);
  MontMul(C, Z3, Z2, Z);
  MontMul(C, X, P.X, Z2);
  MontMul(C, Y, P.Y, Z3);
}

// Tests y² = x³ - 3x + b and returns a mask. X, Y and C.B must all be in Montgomery form, so the
// curve must have been prepared.
uint32_t IsOnCurvePoint(const TNistCurveRecord& C, const TNistLimbs& X, const TNistLimbs& Y) {
  TWipedLimbs Left, Right, T;
  MontMul(C, Left, Y, Y);
  MontMul(C, Right, X, X);
  MontMul(C, Right, Right, X);
  ModAdd(C, T, X, X);
  ModAdd(C, T, T, X);
  ModSub(C, Right, Right, T);
  ModAdd(C, Right, Right, C.B);
  return EqualMask(C, Left, Right);
}

// ---- keys

void NistEcCheckPrivateKey(const TBytes& Key, const TNistCurveRecord& Curve, TNistLimbs& D) {
  if (static_cast<int32_t>(Key.size()) != Curve.ByteSize)
    throw EKinletCryptoError::CreateFmt("EC private key must be %d bytes", {std::to_string(Curve.ByteSize)});
  BytesToLimbs(Key.data(), Curve.ByteSize, D);
  // The valid range is 1 to N - 1. D is compared and returned in plain form, and it has already
  // been written when the check throws.
  uint32_t InRange = ~IsZeroMask(Curve, D) & LimbsBelow(D, Curve.N, Curve.LimbCount);
  // Only whether the key is usable becomes public.
  DeclassifySecretDerived(&InRange, sizeof(InRange));
  if (InRange == 0) throw EKinletCryptoError::Create("EC private key is outside the valid range");
}

void NistEcCheckPublicKey(const TBytes& Key, const TNistCurveRecord& Curve, TNistPoint& Q) {
  if (static_cast<int32_t>(Key.size()) != 2 * Curve.ByteSize + 1)
    throw EKinletCryptoError::Create("EC public key must be an uncompressed point");
  // The peer knows whether its own key is acceptable, so the outcome of
  // each check below is public; the coordinates themselves never steer.
  uint8_t Prefix = Key[0];
  DeclassifySecretDerived(&Prefix, sizeof(Prefix));
  if (Prefix != 0x04) throw EKinletCryptoError::Create("EC public key must be an uncompressed point");
  BytesToLimbs(Key.data() + 1, Curve.ByteSize, Q.X);
  BytesToLimbs(Key.data() + 1 + Curve.ByteSize, Curve.ByteSize, Q.Y);
  // This check must come before ToMont, whose additions expect values below P. Without it, x and x
  // + P would also pass as two encodings of one coordinate.
  uint32_t Inside = LimbsBelow(Q.X, Curve.P, Curve.LimbCount) & LimbsBelow(Q.Y, Curve.P, Curve.LimbCount);
  DeclassifySecretDerived(&Inside, sizeof(Inside));
  if (Inside == 0) throw EKinletCryptoError::Create("EC public key coordinates are outside the field");
  ToMont(Curve, Q.X, Q.X);
  ToMont(Curve, Q.Y, Q.Y);
  Q.Z = Curve.One;
  // The doubling and addition formulas never use B, so nothing later would notice a point that
  // belongs to a different curve.
  uint32_t OnCurve = IsOnCurvePoint(Curve, Q.X, Q.Y);
  DeclassifySecretDerived(&OnCurve, sizeof(OnCurve));
  if (OnCurve == 0) throw EKinletCryptoError::Create("EC public key is not on the selected curve");
}

namespace {

// Whether a point is at infinity, made public: callers refuse such results.
bool PublicAtInfinity(const TNistCurveRecord& C, const TNistPoint& P) {
  uint32_t AtInfinity = IsZeroMask(C, P.Z);
  DeclassifySecretDerived(&AtInfinity, sizeof(AtInfinity));
  return AtInfinity != 0;
}

// The key as a ByteSize buffer that wipes itself.
struct TWipedBytes {
  TBytes B;
  explicit TWipedBytes(size_t Size) : B(Size, 0) {}
  ~TWipedBytes() { SecureRelease(B); }
};

// Minimal DER INTEGER of a public value.
void AppendDerInteger(TBytes& Out, const TBytes& BigEndian) {
  size_t First = 0;
  while (First + 1 < BigEndian.size() && BigEndian[First] == 0) ++First;
  // DER integers are signed, so a top bit of 1 needs a zero byte in front. 00 80 becomes 02 02 00
  // 80, while 00 00 7F becomes 02 01 7F. The input must not be empty, and the single length byte
  // limits the content to 127 bytes.
  const bool Pad = (BigEndian[First] & 0x80) != 0;
  Out.push_back(0x02);
  Out.push_back(uint8_t(BigEndian.size() - First + (Pad ? 1 : 0)));
  if (Pad) Out.push_back(0x00);
  Out.insert(Out.end(), BigEndian.begin() + static_cast<std::ptrdiff_t>(First), BigEndian.end());
}

}  // namespace

TBytes NistEcDerivePublicKey(int32_t Index, const TBytes& PrivateKey) {
  TNistCurveRecord C;
  LoadNistCurve(Index, C);
  PrepareNistCurve(C);
  TWipedLimbs D, X, Y;
  NistEcCheckPrivateKey(PrivateKey, C, D);
  TNistPoint G, Q;
  G.X = C.Gx, G.Y = C.Gy, G.Z = C.One;
  // The ladder reads the key's own bytes; D serves only the range check. The result is 0x04, x and
  // y, so 65 bytes for a ByteSize of 32.
  ScalarMult(C, Q, G, PrivateKey.data());
  if (PublicAtInfinity(C, Q))
    throw EKinletCryptoError::Create("EC public-key derivation produced the point at infinity");
  ToAffine(C, X, Y, Q);
  FromMont(C, X, X);
  FromMont(C, Y, Y);
  TBytes Out(size_t(2 * C.ByteSize + 1), 0);
  Out[0] = 0x04;
  LimbsToBytes(X, Out.data() + 1, C.ByteSize);
  LimbsToBytes(Y, Out.data() + 1 + C.ByteSize, C.ByteSize);
  return Out;
}

TBytes NistEcSharedX(int32_t Index, const TBytes& PrivateKey, const TBytes& PeerPublicKey) {
  TNistCurveRecord C;
  LoadNistCurve(Index, C);
  PrepareNistCurve(C);
  TWipedLimbs D, X, Y;
  NistEcCheckPrivateKey(PrivateKey, C, D);
  TNistPoint Q, S;
  NistEcCheckPublicKey(PeerPublicKey, C, Q);
  ScalarMult(C, S, Q, PrivateKey.data());
  // Only x is returned, with leading zeros kept, so the length is ByteSize for any result.
  if (PublicAtInfinity(C, S)) throw EKinletCryptoError::Create("ECDH produced the point at infinity");
  ToAffine(C, X, Y, S);
  FromMont(C, X, X);
  TBytes Out(size_t(C.ByteSize), 0);
  LimbsToBytes(X, Out.data(), C.ByteSize);
  return Out;
}

TBytes NistEcSign(int32_t Index, const TBytes& Digest, const TBytes& PrivateKey) {
  TNistCurveRecord C, O;
  LoadNistCurve(Index, C);
  PrepareNistCurve(C);
  MakeOrderField(C, O);
  TWipedLimbs D, E, DM, EM, K, KM, KInv, R, RM, S, X, Y, T;
  NistEcCheckPrivateKey(PrivateKey, C, D);

  // e: the digest's leftmost bitlen(N) bits, reduced once modulo N.
  int32_t OrderBits = 32 * (C.LimbCount - 1);
  // Counts the significant bits of N's top limb. For P-521 that limb has 9 bits, so OrderBits =
  // 512 + 9 = 521.
  for (uint32_t Top = C.N[size_t(C.LimbCount - 1)]; Top != 0; Top >>= 1) ++OrderBits;
  const int32_t Used = std::min<int32_t>(static_cast<int32_t>(Digest.size()), C.ByteSize);
  BytesToLimbs(Digest.data(), Used, E);
  // Positive only if the bytes used hold more bits than N. For P-521 a digest of 66 bytes or more
  // gives 528 - 521 = 7, a 64-byte one gives -9 and is left unshifted. Used is capped at ByteSize,
  // which keeps the shift below 32.
  const int32_t Shift = 8 * Used - OrderBits;
  if (Shift > 0) {
    for (int32_t J = 0; J < NistMaxLimbs; ++J)
      E.L[J] = (E.L[J] >> Shift) | (J + 1 < NistMaxLimbs ? E.L[J + 1] << (32 - Shift) : 0);
  }
  ReduceOnce(O, E);
  ToMont(O, DM, D);
  ToMont(O, EM, E);

  TWipedBytes Nonce(size_t(C.ByteSize));
  const int32_t ClearBits = 8 * C.ByteSize - OrderBits;
  TNistPoint G, P;
  G.X = C.Gx, G.Y = C.Gy, G.Z = C.One;
  bool Done = false;
  for (int Attempt = 0; Attempt < 128 && !Done; ++Attempt) {
    FillNonce(Nonce.B.data(), Nonce.B.size());
    // Clears the bits above N's length so that a draw seldom falls outside the range: for P-521
    // ClearBits is 7 and one bit of the first byte stays. Values still at or above N are drawn
    // again, not reduced, which would favour small nonces.
    Nonce.B[0] &= uint8_t(0xFF >> ClearBits);
    BytesToLimbs(Nonce.B.data(), C.ByteSize, K);
    uint32_t Usable = ~IsZeroMask(O, K) & LimbsBelow(K, C.N, C.LimbCount);
    DeclassifySecretDerived(&Usable, sizeof(Usable));
    if (Usable == 0) continue;
    ScalarMult(C, P, G, Nonce.B.data());
    ToAffine(C, X, Y, P);
    FromMont(C, R, X);
    // r is x modulo N. x is reduced modulo the field prime, which can be larger than N, so one
    // subtraction may be due.
    ReduceOnce(O, R);
    uint32_t RZero = IsZeroMask(O, R);
    DeclassifySecretDerived(&RZero, sizeof(RZero));
    if (RZero != 0) continue;
    ToMont(O, KM, K);
    FieldInvert(O, KInv, KM);
    ToMont(O, RM, R);
    // Computes s = k⁻¹(r·d + e) modulo N. All factors are in Montgomery form under O, so T and S
    // stay in that form until FromMont. Using C here would reduce modulo the wrong prime.
    MontMul(O, T, RM, DM);
    ModAdd(O, T, T, EM);
    MontMul(O, S, KInv, T);
    FromMont(O, S, S);
    uint32_t SZero = IsZeroMask(O, S);
    DeclassifySecretDerived(&SZero, sizeof(SZero));
    // A zero r or s makes the signature invalid, so the whole attempt is repeated with a new
    // nonce; rejected draws count towards the 128 attempts too.
    if (SZero != 0) continue;
    Done = true;
  }
  if (!Done) throw EKinletCryptoError::Create("Unable to generate an ECDSA nonce");

  // r and s are the signature the caller publishes.
  TBytes RBytes(size_t(C.ByteSize)), SBytes(size_t(C.ByteSize));
  LimbsToBytes(R, RBytes.data(), C.ByteSize);
  LimbsToBytes(S, SBytes.data(), C.ByteSize);
  DeclassifySecretDerived(RBytes.data(), RBytes.size());
  DeclassifySecretDerived(SBytes.data(), SBytes.size());
  TBytes Content;
  AppendDerInteger(Content, RBytes);
  AppendDerInteger(Content, SBytes);
  TBytes Out{0x30};
  // DER lengths from 128 up need the 0x81 prefix. Two P-521 integers can take 2·(2 + 66) = 136
  // bytes, whereas P-256 reaches at most 2·(2 + 33) = 70 and uses one length byte.
  if (Content.size() >= 128) Out.push_back(0x81);
  Out.push_back(uint8_t(Content.size()));
  Out.insert(Out.end(), Content.begin(), Content.end());
  return Out;
}

}  // namespace Kinlet::Crypto
