// Constant-time modular exponentiation for secret exponents and bases.
//
// All operands of one exponentiation have the modulus's limb count k, every
// loop runs a count fixed by k or by the exponent's byte length, final
// subtractions and table reads are masked selections.  No branch and no
// memory index depends on the base or on the exponent's value.  The
// exponent's length is public: the caller chose it (a TLS client sends a
// 32-byte private value, not one as wide as the modulus), so the work
// follows it instead of always running over the modulus's width.
#include <cstring>

#include "kinlet/crypto/constant_time_declassify.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/public_key.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

namespace {

thread_local uint64_t ProductCount = 0;

constexpr unsigned WindowBits = 4;
constexpr size_t TableSize = size_t(1) << WindowBits;

// Out = A * B / R mod N over K limbs.  T has 2K + 1 limbs of room, Out may
// be A or B.  The reduction keeps the carry out of each row aside and adds
// it one row later, so no carry loop depends on the values.
void MultiplyInto(uint32_t* Out, const uint32_t* A, const uint32_t* B, const uint32_t* N, size_t K,
                  uint32_t NPrime, uint32_t* T) {
  ++ProductCount;
  std::memset(T, 0, (2 * K + 1) * sizeof(uint32_t));
  for (size_t I = 0; I < K; ++I) {
    const uint64_t Ai = A[I];
    uint64_t Carry = 0;
    for (size_t J = 0; J < K; ++J) {
      Carry += Ai * B[J] + T[I + J];
      T[I + J] = static_cast<uint32_t>(Carry);
      Carry >>= 32;
    }
    T[I + K] = static_cast<uint32_t>(Carry);
  }
  uint64_t Pending = 0;
  for (size_t I = 0; I < K; ++I) {
    const uint64_t M = static_cast<uint32_t>(T[I] * NPrime);
    uint64_t Carry = 0;
    for (size_t J = 0; J < K; ++J) {
      Carry += M * N[J] + T[I + J];
      T[I + J] = static_cast<uint32_t>(Carry);
      Carry >>= 32;
    }
    Pending += Carry + T[I + K];
    T[I + K] = static_cast<uint32_t>(Pending);
    Pending >>= 32;
  }
  T[2 * K] = static_cast<uint32_t>(Pending);
  // U = T[K .. 2K] is below 2N: subtract N once when U >= N, chosen by mask.
  const uint32_t* U = T + K;
  uint64_t Borrow = 0;
  uint32_t* D = T;  // the low half is no longer needed
  for (size_t J = 0; J < K; ++J) {
    const uint64_t Diff = uint64_t(U[J]) - N[J] - Borrow;
    D[J] = static_cast<uint32_t>(Diff);
    Borrow = (Diff >> 32) & 1;
  }
  const uint32_t UseDifference = T[2 * K] | static_cast<uint32_t>(Borrow ^ 1);
  const uint32_t Mask = 0u - UseDifference;
  for (size_t J = 0; J < K; ++J) Out[J] = (D[J] & Mask) | (U[J] & ~Mask);
}

// Every limb array of one exponentiation, wiped and released on every path.
struct TLimbArrays {
  std::vector<TLongWordArr*> All;
  ~TLimbArrays() {
    for (TLongWordArr* A : All) WipeLimbs(*A);
  }
};

}  // namespace

uint64_t MontgomeryProductCount() { return ProductCount; }

void WipeLimbs(TLongWordArr& A) {
  SecureWipe(A.data(), A.size() * sizeof(uint32_t));
  A.clear();
  A.shrink_to_fit();
}

TLongWordArr MontgomeryLimbs(const TBytes& Bytes, size_t K) {
  if (Bytes.size() > 4 * K) throw EKinletCryptoError::Create("Integer is wider than the modulus");
  TLongWordArr Out(K, 0);
  const size_t N = Bytes.size();
  for (size_t I = 0; I < N; ++I) {
    const size_t FromEnd = N - 1 - I;
    Out[FromEnd / 4] |= uint32_t(Bytes[I]) << (8 * (FromEnd % 4));
  }
  return Out;
}

bool LimbsLess(const TLongWordArr& A, const TLongWordArr& B) {
  // The borrow out of A - B, computed over every limb.
  uint64_t Borrow = 0;
  for (size_t I = 0; I < A.size(); ++I) Borrow = ((uint64_t(A[I]) - B[I] - Borrow) >> 32) & 1;
  return Borrow != 0;
}

uint32_t MontgomeryInverse(uint32_t N0) {
  if ((N0 & 1) == 0) throw EKinletCryptoError::Create("Modulus must be odd");
  uint32_t X = 1;
  for (int I = 0; I < 5; ++I) X *= 2 - N0 * X;
  return 0u - X;
}

TLongWordArr MontgomeryMultiply(const TLongWordArr& A, const TLongWordArr& B, const TLongWordArr& N,
                                uint32_t NPrime) {
  const size_t K = N.size();
  if (K == 0 || A.size() != K || B.size() != K)
    throw EKinletCryptoError::Create("Invalid Montgomery operand size");
  TLongWordArr T(2 * K + 1), Out(K);
  MultiplyInto(Out.data(), A.data(), B.data(), N.data(), K, NPrime, T.data());
  WipeLimbs(T);
  return Out;
}

TLongWordArr MontgomeryRSquared(const TLongWordArr& N) {
  const size_t K = N.size();
  TLongWordArr R(K, 0), D(K, 0);
  R[0] = 1;
  // One masked subtraction first, so that a modulus of 1 starts from 0.
  const auto Step = [&](uint32_t Carry) {
    uint64_t Borrow = 0;
    for (size_t J = 0; J < K; ++J) {
      const uint64_t Diff = uint64_t(R[J]) - N[J] - Borrow;
      D[J] = static_cast<uint32_t>(Diff);
      Borrow = (Diff >> 32) & 1;
    }
    const uint32_t Mask = 0u - (Carry | static_cast<uint32_t>(Borrow ^ 1));
    for (size_t J = 0; J < K; ++J) R[J] = (D[J] & Mask) | (R[J] & ~Mask);
  };
  Step(0);
  for (size_t Round = 0; Round < 64 * K; ++Round) {
    uint32_t Carry = 0;
    for (size_t J = 0; J < K; ++J) {
      const uint32_t Next = R[J] >> 31;
      R[J] = (R[J] << 1) | Carry;
      Carry = Next;
    }
    Step(Carry);
  }
  WipeLimbs(D);
  return R;
}

TBytes MontgomeryModPow(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus) {
  const size_t K = (Modulus.size() + 3) / 4;
  if (K == 0) throw EKinletCryptoError::Create("Modulus must not be empty");
  TLongWordArr N, B, E, BaseM, R2, One, A, T, Entry, Table;
  TLimbArrays Wipe{{&N, &B, &E, &BaseM, &R2, &One, &A, &T, &Entry, &Table}};
  N = MontgomeryLimbs(Modulus, K);
  B = MontgomeryLimbs(Base, K);
  // Only the width is checked here; the exponent's bytes are read directly.
  if (Exponent.size() > 4 * K) throw EKinletCryptoError::Create("Integer is wider than the modulus");
  bool BaseBelow = LimbsLess(B, N);
  DeclassifySecretDerived(&BaseBelow, sizeof(BaseBelow));
  if (!BaseBelow) throw EKinletCryptoError::Create("Base must be smaller than the modulus");
  const uint32_t NPrime = MontgomeryInverse(N[0]);
  R2 = MontgomeryRSquared(N);
  One.assign(K, 0);
  One[0] = 1;
  BaseM.assign(K, 0);
  A.assign(K, 0);
  T.assign(2 * K + 1, 0);
  Entry.assign(K, 0);
  Table.assign(TableSize * K, 0);
  MultiplyInto(BaseM.data(), B.data(), R2.data(), N.data(), K, NPrime, T.data());
  // Table[w] = Base^w in Montgomery form, Table[0] the form of 1.
  MultiplyInto(Table.data(), One.data(), R2.data(), N.data(), K, NPrime, T.data());
  std::memcpy(Table.data() + K, BaseM.data(), K * sizeof(uint32_t));
  for (size_t W = 2; W < TableSize; ++W)
    MultiplyInto(Table.data() + W * K, Table.data() + (W - 1) * K, BaseM.data(), N.data(), K, NPrime, T.data());
  std::memcpy(A.data(), Table.data(), K * sizeof(uint32_t));

  for (size_t Index = 0; Index < 2 * Exponent.size(); ++Index) {
    const uint32_t Window = (Exponent[Index / 2] >> (Index % 2 == 0 ? 4 : 0)) & 0x0F;
    for (unsigned S = 0; S < WindowBits; ++S) MultiplyInto(A.data(), A.data(), A.data(), N.data(), K, NPrime, T.data());
    // Read every entry; keep the one whose index equals the window.
    std::memset(Entry.data(), 0, K * sizeof(uint32_t));
    for (uint32_t W = 0; W < TableSize; ++W) {
      const uint32_t Differ = W ^ Window;
      const uint32_t Mask = 0u - ((Differ - 1) >> 31);
      const uint32_t* Row = Table.data() + W * K;
      for (size_t J = 0; J < K; ++J) Entry[J] |= Row[J] & Mask;
    }
    MultiplyInto(A.data(), A.data(), Entry.data(), N.data(), K, NPrime, T.data());
  }
  MultiplyInto(A.data(), A.data(), One.data(), N.data(), K, NPrime, T.data());

  TBytes Out(Modulus.size(), 0);
  for (size_t I = 0; I < Out.size(); ++I)
    Out[Out.size() - 1 - I] = static_cast<uint8_t>(A[I / 4] >> (8 * (I % 4)));
  return Out;
}

}  // namespace Kinlet::Crypto
