// Arithmetic of TBigInteger.  The operations work on magnitudes (limb runs
// without high zero limbs; zero is the empty run) and set the sign
// afterwards.  Scratch runs are TBigInteger values themselves, so they are
// inline when small and wiped when they die, on error paths too.
#include "kinlet/crypto/big_integer.h"

#include <algorithm>
#include <cstring>

#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/crypto/text_trim.h"

namespace Kinlet::Crypto {

// Mu is floor(b^(2k) / M) for base b = 2^32 and a modulus M of k limbs. With it BarrettReduce can
// replace a division by M with multiplications.
struct TBigInteger::TBarrettCache {
  TBigInteger Mu;
};

namespace {

using TCode = TKinletCryptoErrorCode;

[[noreturn]] void Raise(TCode Code) { throw EKinletCryptoError::CreateCode(Code); }
[[noreturn]] void RaiseDivisionByZero() {
  throw EKinletCryptoError("Division by zero", TCode::seInvalidInputArgs);
}

constexpr uint64_t Base = uint64_t(1) << 32;

size_t Trim(const uint32_t* A, size_t N) {
  while (N > 0 && A[N - 1] == 0) --N;
  return N;
}

// Both runs must be trimmed, because a longer run counts as larger without a look at its limbs:
// with a high zero left in, {1, 0} would rank above {5}.
int CompareMagnitudes(const uint32_t* A, size_t An, const uint32_t* B, size_t Bn) {
  if (An != Bn) return An < Bn ? -1 : 1;
  for (size_t I = An; I-- > 0;)
    if (A[I] != B[I]) return A[I] < B[I] ? -1 : 1;
  return 0;
}

// R (An + 1 limbs) = A + B with An >= Bn.  R may be A.
void AddMagnitudes(uint32_t* R, const uint32_t* A, size_t An, const uint32_t* B, size_t Bn) {
  uint64_t Carry = 0;
  for (size_t I = 0; I < An; ++I) {
    // The sum is at most 2 * (2^32 - 1) + 1, so the accumulator can't overflow and the carry is 0
    // or 1.
    Carry += uint64_t(A[I]) + (I < Bn ? B[I] : 0);
    R[I] = static_cast<uint32_t>(Carry);
    Carry >>= 32;
  }
  R[An] = static_cast<uint32_t>(Carry);
}

// R (An limbs) = A - B with A >= B.  R may be A.
void SubtractMagnitudes(uint32_t* R, const uint32_t* A, size_t An, const uint32_t* B, size_t Bn) {
  uint64_t Borrow = 0;
  for (size_t I = 0; I < An; ++I) {
    // An underflow wraps the 64-bit difference and sets bit 32, which becomes the next borrow: 0 -
    // 1 stores FFFFFFFF and borrows 1. The last borrow is dropped, so A < B would give the
    // difference modulo 2^(32 An), which BarrettReduce relies on.
    const uint64_t D = uint64_t(A[I]) - (I < Bn ? B[I] : 0) - Borrow;
    R[I] = static_cast<uint32_t>(D);
    Borrow = (D >> 32) & 1;
  }
}

// R (An + Bn limbs, zeroed by the caller) = A * B.
void MultiplyMagnitudes(uint32_t* R, const uint32_t* A, size_t An, const uint32_t* B, size_t Bn) {
  for (size_t I = 0; I < An; ++I) {
    const uint64_t Ai = A[I];
    if (Ai == 0) continue;
    uint64_t Carry = 0;
    uint32_t* Row = R + I;
    for (size_t J = 0; J < Bn; ++J) {
      // Product, old limb and carry reach at most (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1, so
      // this never overflows.
      Carry += Ai * B[J] + Row[J];
      Row[J] = static_cast<uint32_t>(Carry);
      Carry >>= 32;
    }
    // Assigned rather than added, because earlier rows end at least one limb lower and this limb
    // is still the caller's zero.
    Row[Bn] = static_cast<uint32_t>(Carry);
  }
}

// R (2 An limbs, zeroed by the caller) = A * A: the cross products once,
// doubled, then the squares on the diagonal.
void SquareMagnitude(uint32_t* R, const uint32_t* A, size_t An) {
  for (size_t I = 0; I + 1 < An; ++I) {
    const uint64_t Ai = A[I];
    if (Ai == 0) continue;
    uint64_t Carry = 0;
    uint32_t* Row = R + 2 * I + 1;
    for (size_t J = I + 1; J < An; ++J) {
      Carry += Ai * A[J] + Row[J - I - 1];
      Row[J - I - 1] = static_cast<uint32_t>(Carry);
      Carry >>= 32;
    }
    Row[An - I - 1] = static_cast<uint32_t>(Carry);
  }
  // Doubling loses no bit, since twice the cross products is at most A * A. For A = 2b + 3 with b
  // = 2^32, the run holds 6b, doubles to 12b, and the diagonal adds 9 and 4b^2.
  uint32_t Top = 0;
  for (size_t I = 0; I < 2 * An; ++I) {
    const uint32_t V = R[I];
    R[I] = (V << 1) | Top;
    Top = V >> 31;
  }
  uint64_t Carry = 0;
  for (size_t I = 0; I < An; ++I) {
    const uint64_t Sq = uint64_t(A[I]) * A[I];
    Carry += uint64_t(R[2 * I]) + static_cast<uint32_t>(Sq);
    R[2 * I] = static_cast<uint32_t>(Carry);
    Carry >>= 32;
    Carry += uint64_t(R[2 * I + 1]) + (Sq >> 32);
    R[2 * I + 1] = static_cast<uint32_t>(Carry);
    Carry >>= 32;
  }
}

// Q = A / D for a one-limb divisor; returns the remainder.  Q may be A.
uint32_t DivideBySmall(uint32_t* Q, const uint32_t* A, size_t An, uint32_t D) {
  uint64_t Rem = 0;
  for (size_t I = An; I-- > 0;) {
    // Rem is below D, so the quotient fits one limb. A[I] is read before Q[I] is stored, which
    // lets Q overlay A.
    const uint64_t Cur = (Rem << 32) | A[I];
    Q[I] = static_cast<uint32_t>(Cur / D);
    Rem = Cur % D;
  }
  return static_cast<uint32_t>(Rem);
}

// Zero is handled apart because __builtin_clz has no defined result for it.
int LeadingZeros(uint32_t X) { return X == 0 ? 32 : __builtin_clz(X); }

}  // namespace

// Limb-level access for the routines of this file.
class TBigIntegerAccess {
 public:
  static uint32_t* Data(TBigInteger& X) { return X.Limbs(); }
  static const uint32_t* Data(const TBigInteger& X) { return X.Limbs(); }
  // The magnitude's limb count without high zeros: 0 for zero and empty.
  static size_t Size(const TBigInteger& X) { return Trim(X.Limbs(), X.Length_); }
  // Count zeroed limbs of room, non-negative.
  static void Make(TBigInteger& X, size_t Count) { X.Reset(std::max<size_t>(Count, 1)); }
  // Has to be the last step of building a value. Normalise clears the sign of a zero, so callers
  // may pass a sign worked out from the operands alone, as for -3 * 0.
  static void Finish(TBigInteger& X, bool Negative) {
    X.Negative = Negative;
    X.Normalise();
  }
  static TBigInteger FromMagnitude(const uint32_t* A, size_t An, bool Negative) {
    TBigInteger R;
    Make(R, An);
    if (An > 0) std::memcpy(Data(R), A, An * sizeof(uint32_t));
    Finish(R, Negative);
    return R;
  }
  static TBigInteger AddSigned(const TBigInteger& A, bool ANeg, const TBigInteger& B, bool BNeg);
  // |A| / |B| and |A| mod |B|; either output may be null.
  static void DivideMagnitudes(const TBigInteger& A, const TBigInteger& B, TBigInteger* Quotient,
                               TBigInteger* Remainder);
  static const TBigInteger& Mu(const TBigInteger& M) { return M.Cache->Mu; }
  static bool Negative(const TBigInteger& X) { return X.Negative; }
};

using Access = TBigIntegerAccess;

// ---------------------------------------------------------------- storage

TBigInteger::TBigInteger() = default;

TBigInteger::TBigInteger(int64_t Value) {
  // Unsigned negation gives the right magnitude even for INT64_MIN, where -Value would overflow.
  const uint64_t Magnitude = Value < 0 ? uint64_t(0) - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  Reset(2);
  // Writing Inline directly relies on Reset(2) staying in inline storage, so InlineLimbs must be
  // at least 2.
  Inline[0] = static_cast<uint32_t>(Magnitude);
  Inline[1] = static_cast<uint32_t>(Magnitude >> 32);
  Negative = Value < 0;
  Normalise();
}

TBigInteger::TBigInteger(const TBytes& Bytes) : TBigInteger(Bytes, 0, static_cast<int64_t>(Bytes.size())) {}

TBigInteger::TBigInteger(const TBytes& Bytes, int64_t Offset, int64_t Count) {
  // Count is compared with the bytes left after Offset, which avoids forming a sum that could
  // overflow.
  if (Offset < 0 || Count < 0 || static_cast<uint64_t>(Offset) > Bytes.size() ||
      static_cast<uint64_t>(Count) > Bytes.size() - static_cast<uint64_t>(Offset))
    Raise(TCode::seInvalidInputArgs);
  const size_t N = static_cast<size_t>(Count);
  Reset((N + 3) / 4);
  uint32_t* L = Limbs();
  const uint8_t* Src = Bytes.data() + Offset;
  for (size_t I = 0; I < N; ++I) {
    // The bytes are big-endian, the limbs little-endian. For 01 02 03 04 05 the first byte has
    // FromEnd 4 and lands in L[1], and the others form L[0] = 02030405.
    const size_t FromEnd = N - 1 - I;
    L[FromEnd / 4] |= uint32_t(Src[I]) << (8 * (FromEnd % 4));
  }
  Normalise();
}

// Copying and moving carry the value but not the Barrett cache, so a copied or moved modulus needs
// its own PrepareBarrett.
TBigInteger::TBigInteger(const TBigInteger& Source) { CopyFrom(Source); }
TBigInteger::TBigInteger(TBigInteger&& Source) noexcept { MoveFrom(Source); }

TBigInteger& TBigInteger::operator=(const TBigInteger& Source) {
  if (this != &Source) Assign(Source);
  return *this;
}

TBigInteger& TBigInteger::operator=(TBigInteger&& Source) noexcept {
  if (this != &Source) {
    // The old buffer must go first, because MoveFrom overwrites Heap without freeing it.
    Release();
    CacheReady.store(false, std::memory_order_release);
    Cache.reset();
    MoveFrom(Source);
  }
  return *this;
}

TBigInteger::~TBigInteger() { Release(); }

// Leaves an empty inline value, so a second call on the same object does no harm. The heap wipe
// has to precede delete[] and covers the whole Capacity, not just Length_.
void TBigInteger::Release() {
  SecureWipe(Inline, sizeof(Inline));
  if (Heap != nullptr) {
    SecureWipe(Heap, Capacity * sizeof(uint32_t));
    delete[] Heap;
    Heap = nullptr;
  }
  Capacity = InlineLimbs;
  Length_ = 0;
  Negative = false;
}

// Gives Count zeroed limbs and a positive sign; the old value is lost. Release runs before the
// allocation, so if new throws, the object is still a valid empty value.
void TBigInteger::Reset(size_t Count) {
  if (Count > Capacity) {
    Release();
    Heap = new uint32_t[Count];
    Capacity = Count;
  } else {
    SecureWipe(Limbs(), Length_ * sizeof(uint32_t));
  }
  std::memset(Limbs(), 0, Count * sizeof(uint32_t));
  Length_ = Count;
  Negative = false;
}

void TBigInteger::CopyFrom(const TBigInteger& Source) {
  // Reset wipes the limbs and clears the sign. Source must therefore be another object, which the
  // assignments check, and Negative can only be copied afterwards.
  Reset(Source.Length_);
  if (Source.Length_ > 0) std::memcpy(Limbs(), Source.Limbs(), Source.Length_ * sizeof(uint32_t));
  Negative = Source.Negative;
}

void TBigInteger::MoveFrom(TBigInteger& Source) noexcept {
  // A heap buffer changes owner without copying; inline limbs are copied and then wiped at the
  // source. This object must not own a heap buffer on entry, or it would leak.
  if (Source.Heap != nullptr) {
    Heap = Source.Heap;
    Capacity = Source.Capacity;
    Source.Heap = nullptr;
    Source.Capacity = InlineLimbs;
  } else {
    std::memcpy(Inline, Source.Inline, Source.Length_ * sizeof(uint32_t));
  }
  Length_ = Source.Length_;
  Negative = Source.Negative;
  SecureWipe(Source.Inline, sizeof(Source.Inline));
  Source.Length_ = 0;
  Source.Negative = false;
}

void TBigInteger::Normalise() {
  // Zero is kept as one 0 limb without a sign. IsEqual compares stored lengths and limbs directly
  // and depends on this single form.
  Length_ = std::max<size_t>(Trim(Limbs(), Length_), 1);
  if (Length_ == 1 && Limbs()[0] == 0) Negative = false;
}

void TBigInteger::Assign(const TBigInteger& Source) {
  if (this == &Source) return;
  // The cached Mu belongs to the old value, so it goes before the limbs change. No lock is taken,
  // so a modulus must not be assigned while another thread reduces by it.
  CacheReady.store(false, std::memory_order_release);
  Cache.reset();
  CopyFrom(Source);
}

void TBigInteger::SetZero() {
  CacheReady.store(false, std::memory_order_release);
  Cache.reset();
  Reset(1);
}

// ------------------------------------------------------- sums and products

TBigInteger TBigIntegerAccess::AddSigned(const TBigInteger& A, bool ANeg, const TBigInteger& B, bool BNeg) {
  const size_t An = Size(A), Bn = Size(B);
  const uint32_t *Ap = Data(A), *Bp = Data(B);
  TBigInteger R;
  // Equal signs add the magnitudes. The swap puts the longer operand first, as AddMagnitudes
  // requires, and recurses only once because the swapped lengths then fit.
  if (ANeg == BNeg) {
    if (An < Bn) return AddSigned(B, BNeg, A, ANeg);
    Make(R, An + 1);
    AddMagnitudes(Data(R), Ap, An, Bp, Bn);
    Finish(R, ANeg);
    return R;
  }
  // Opposite signs subtract the smaller magnitude from the larger, whose sign wins: 3 + (-5) takes
  // the second branch, forms 5 - 3 = 2 and returns -2.
  if (CompareMagnitudes(Ap, An, Bp, Bn) >= 0) {
    Make(R, An);
    SubtractMagnitudes(Data(R), Ap, An, Bp, Bn);
    Finish(R, ANeg);
  } else {
    Make(R, Bn);
    SubtractMagnitudes(Data(R), Bp, Bn, Ap, An);
    Finish(R, BNeg);
  }
  return R;
}

TBigInteger TBigInteger::Add(const TBigInteger& A, const TBigInteger& B) {
  return Access::AddSigned(A, A.Negative, B, B.Negative);
}

TBigInteger TBigInteger::Subtract(const TBigInteger& A, const TBigInteger& B) {
  // Only the sign argument is flipped, so B needs no copy. A zero B arrives here as a negative
  // zero, and Finish settles the sign of the result.
  return Access::AddSigned(A, A.Negative, B, !B.Negative);
}

TBigInteger TBigInteger::Negate(const TBigInteger& A) {
  const size_t An = Access::Size(A);
  return Access::FromMagnitude(A.Limbs(), An, !A.Negative);
}

TBigInteger TBigInteger::Multiply(const TBigInteger& A, const TBigInteger& B) {
  const size_t An = Access::Size(A), Bn = Access::Size(B);
  TBigInteger R;
  Access::Make(R, An + Bn);
  if (An > 0 && Bn > 0) {
    // Only the same object on both sides takes the squaring path, as ModPow's Multiply(X, X) does.
    if (&A == &B)
      SquareMagnitude(R.Limbs(), A.Limbs(), An);
    else
      MultiplyMagnitudes(R.Limbs(), A.Limbs(), An, B.Limbs(), Bn);
  }
  Access::Finish(R, A.Negative != B.Negative);
  return R;
}

TBigInteger TBigInteger::MultiplyInt(const TBigInteger& A, int64_t N) {
  // The constructor takes the magnitude without negating a signed value, so
  // INT64_MIN is as good a factor as any other.
  return Multiply(A, TBigInteger(N));
}

// ------------------------------------------------------------------ division

void TBigIntegerAccess::DivideMagnitudes(const TBigInteger& A, const TBigInteger& B, TBigInteger* Quotient,
                                         TBigInteger* Remainder) {
  const size_t An = Size(A), Bn = Size(B);
  if (Bn == 0) RaiseDivisionByZero();
  const uint32_t *U = Data(A), *V = Data(B);
  // Past this point An >= Bn holds, without which An - Bn + 1 would wrap.
  if (CompareMagnitudes(U, An, V, Bn) < 0) {
    if (Quotient != nullptr) *Quotient = TBigInteger(int64_t(0));
    if (Remainder != nullptr) *Remainder = FromMagnitude(U, An, false);
    return;
  }
  TBigInteger Q;
  Make(Q, An - Bn + 1);
  // The long division reads the divisor's top two limbs, so a one-limb divisor must end here.
  if (Bn == 1) {
    const uint32_t Rem = DivideBySmall(Data(Q), U, An, V[0]);
    Finish(Q, false);
    if (Quotient != nullptr) *Quotient = std::move(Q);
    if (Remainder != nullptr) *Remainder = TBigInteger(int64_t(Rem));
    return;
  }
  // Long division with both operands shifted until the divisor's top bit is
  // set, so each quotient estimate from the top two limbs is at most two
  // too large.
  const int Shift = LeadingZeros(V[Bn - 1]);
  TBigInteger Un, Vn;
  // The shift can push bits out of the dividend's top limb, hence one extra limb. The divisor
  // needs none, since Shift is exactly its count of leading zeros.
  Make(Un, An + 1);
  Make(Vn, Bn);
  uint32_t *Up = Data(Un), *Vp = Data(Vn), *Qp = Data(Q);
  for (size_t I = Bn; I-- > 0;)
    Vp[I] = (V[I] << Shift) | (Shift != 0 && I > 0 ? V[I - 1] >> (32 - Shift) : 0);
  // Shift 0 is tested apart because shifting a 32-bit limb by 32 is undefined.
  Up[An] = Shift != 0 ? U[An - 1] >> (32 - Shift) : 0;
  for (size_t I = An; I-- > 0;)
    Up[I] = (U[I] << Shift) | (Shift != 0 && I > 0 ? U[I - 1] >> (32 - Shift) : 0);

  const uint64_t VTop = Vp[Bn - 1], VNext = Vp[Bn - 2];
  // Each pass divides the window Up[J] to Up[J + Bn] by the divisor and leaves the remainder there
  // for the next lower quotient limb.
  for (size_t J = An - Bn + 1; J-- > 0;) {
    const uint64_t Numerator = (uint64_t(Up[J + Bn]) << 32) | Up[J + Bn - 1];
    uint64_t QHat = Numerator / VTop;
    uint64_t RHat = Numerator % VTop;
    while (QHat >= Base || QHat * VNext > ((RHat << 32) | Up[J + Bn - 2])) {
      --QHat;
      RHat += VTop;
      // Once RHat reaches 2^32 the second test would surely fail, and RHat << 32 would lose its
      // top bits.
      if (RHat >= Base) break;
    }
    // Multiply and subtract; the window may go negative by one divisor.
    int64_t Borrow = 0;
    int64_t T = 0;
    for (size_t I = 0; I < Bn; ++I) {
      const uint64_t P = QHat * Vp[I];
      T = int64_t(Up[I + J]) - Borrow - int64_t(P & 0xFFFFFFFFu);
      Up[I + J] = static_cast<uint32_t>(T);
      Borrow = int64_t(P >> 32) - (T >> 32);
    }
    T = int64_t(Up[J + Bn]) - Borrow;
    Up[J + Bn] = static_cast<uint32_t>(T);
    // A negative window means QHat was still one too large. The divisor is added back once, and
    // the carry out of the top limb cancels the borrow.
    if (T < 0) {
      --QHat;
      uint64_t Carry = 0;
      for (size_t I = 0; I < Bn; ++I) {
        Carry += uint64_t(Up[I + J]) + Vp[I];
        Up[I + J] = static_cast<uint32_t>(Carry);
        Carry >>= 32;
      }
      Up[J + Bn] += static_cast<uint32_t>(Carry);
    }
    Qp[J] = static_cast<uint32_t>(QHat);
  }
  Finish(Q, false);
  // The low Bn limbs of the dividend now hold the shifted remainder, so it is shifted back.
  if (Remainder != nullptr) {
    TBigInteger R;
    Make(R, Bn);
    uint32_t* Rp = Data(R);
    for (size_t I = 0; I < Bn; ++I) Rp[I] = (Up[I] >> Shift) | (Shift != 0 ? Up[I + 1] << (32 - Shift) : 0);
    Finish(R, false);
    *Remainder = std::move(R);
  }
  if (Quotient != nullptr) *Quotient = std::move(Q);
}

TBigInteger TBigInteger::Divide(const TBigInteger& A, const TBigInteger& B) {
  TBigInteger Q;
  Access::DivideMagnitudes(A, B, &Q, nullptr);
  // The quotient is truncated toward zero: -7 / 2 gives -3. Mod gives 1 for the same operands, so
  // the two don't recombine to A when A is negative.
  Access::Finish(Q, A.Negative != B.Negative);
  return Q;
}

TBigInteger TBigInteger::Mod(const TBigInteger& A, const TBigInteger& B) {
  TBigInteger R;
  Access::DivideMagnitudes(A, B, nullptr, &R);
  // The result lies in [0, |B|). For -7 mod 5 the magnitudes leave 2 and 5 - 2 = 3 is returned; a
  // remainder of 0 is kept, as |B| itself would be out of range.
  if (A.Negative && Access::Size(R) > 0) {
    const size_t Bn = Access::Size(B), Rn = Access::Size(R);
    TBigInteger D;
    Access::Make(D, Bn);
    SubtractMagnitudes(D.Limbs(), B.Limbs(), Bn, R.Limbs(), Rn);
    Access::Finish(D, false);
    return D;
  }
  return R;
}

// ------------------------------------------------------------------- shifts

TBigInteger TBigInteger::ShiftLeft(const TBigInteger& A, int32_t N) {
  if (N < 0) Raise(TCode::seInvalidInputArgs);
  const size_t An = Access::Size(A);
  const size_t Words = static_cast<size_t>(N) / 32;
  const int Bits = N % 32;
  TBigInteger R;
  Access::Make(R, An == 0 ? 1 : An + Words + 1);
  uint32_t* Rp = R.Limbs();
  const uint32_t* Ap = A.Limbs();
  for (size_t I = 0; I < An; ++I) {
    // OR, because the previous pass may have put its spilled high bits here. Shifting 80000000
    // left by 33 writes 0 to Rp[1] and 1 to Rp[2].
    Rp[I + Words] |= Ap[I] << Bits;
    if (Bits != 0) Rp[I + Words + 1] = Ap[I] >> (32 - Bits);
  }
  Access::Finish(R, A.Negative);
  return R;
}

TBigInteger TBigInteger::ShiftRight(const TBigInteger& A, int32_t N) {
  if (N < 0) Raise(TCode::seInvalidInputArgs);
  const size_t An = Access::Size(A);
  const size_t Words = static_cast<size_t>(N) / 32;
  const int Bits = N % 32;
  const uint32_t* Ap = A.Limbs();
  TBigInteger R;
  const size_t Rn = An > Words ? An - Words : 0;
  // The spare limb takes the carry if rounding a negative value moves the magnitude past its top
  // limb.
  Access::Make(R, Rn + 1);
  uint32_t* Rp = R.Limbs();
  for (size_t I = 0; I < Rn; ++I)
    Rp[I] = (Ap[I + Words] >> Bits) | (Bits != 0 && I + Words + 1 < An ? Ap[I + Words + 1] << (32 - Bits) : 0);
  if (A.Negative) {
    // Flooring: a negative value whose shifted-out bits are not all zero
    // moves one further from zero.
    bool Lost = false;
    for (size_t I = 0; I < std::min(Words, An); ++I) Lost = Lost || Ap[I] != 0;
    if (Words < An && Bits != 0) Lost = Lost || (Ap[Words] & ((uint32_t(1) << Bits) - 1)) != 0;
    // For -5 >> 1 the magnitude becomes 2, a set bit is lost, and the result is -3. When N exceeds
    // the whole value, Rn is 0 and a negative A ends at -1.
    if (Lost) {
      uint64_t Carry = 1;
      for (size_t I = 0; I <= Rn && Carry != 0; ++I) {
        Carry += Rp[I];
        Rp[I] = static_cast<uint32_t>(Carry);
        Carry >>= 32;
      }
    }
  }
  Access::Finish(R, A.Negative);
  return R;
}

// -------------------------------------------------------------- predicates

bool TBigInteger::TestBit(const TBigInteger& A, int32_t N) {
  if (N < 0 || static_cast<size_t>(N) >= 32 * A.Length_) return false;
  const uint32_t* L = A.Limbs();
  const auto Bit = [L](size_t Index) { return ((L[Index / 32] >> (Index % 32)) & 1) != 0; };
  const size_t Index = static_cast<size_t>(N);
  // The scan below ends because a negative value has a nonzero magnitude.
  if (!A.Negative) return Bit(Index);
  // Two's complement of the magnitude: the bits below its lowest set bit
  // stay zero, that bit stays set, every bit above it is inverted.
  size_t Lowest = 0;
  while (!Bit(Lowest)) ++Lowest;
  // For -6, magnitude 110, Lowest is 1: bit 0 is clear, bit 1 set, bit 2 inverts to clear and bit
  // 3 to set, matching ...11010.
  if (Index <= Lowest) return Index == Lowest;
  return !Bit(Index);
}

bool TBigInteger::IsEqual(const TBigInteger& A, const TBigInteger& B) {
  return A.Length_ == B.Length_ && A.Negative == B.Negative &&
         std::memcmp(A.Limbs(), B.Limbs(), A.Length_ * sizeof(uint32_t)) == 0;
}

namespace {

int CompareSigned(const TBigInteger& A, const TBigInteger& B) {
  const bool ANeg = TBigInteger::IsNegative(A), BNeg = TBigInteger::IsNegative(B);
  if (ANeg != BNeg) return ANeg ? -1 : 1;
  const int C = CompareMagnitudes(Access::Data(A), Access::Size(A), Access::Data(B), Access::Size(B));
  // Between two negatives the larger magnitude is the smaller value, so the order is reversed.
  return ANeg ? -C : C;
}

}  // namespace

bool TBigInteger::GreaterThan(const TBigInteger& A, const TBigInteger& B) { return CompareSigned(A, B) > 0; }
bool TBigInteger::LessThan(const TBigInteger& A, const TBigInteger& B) { return CompareSigned(A, B) < 0; }
bool TBigInteger::GreaterOrEqual(const TBigInteger& A, const TBigInteger& B) { return CompareSigned(A, B) >= 0; }

bool TBigInteger::IsNotPositive(const TBigInteger& A) { return A.Negative || Access::Size(A) == 0; }

int32_t TBigInteger::BitCount(const TBigInteger& A) {
  if (A.Negative) Raise(TCode::seNegativeUnderflow);
  const size_t An = Access::Size(A);
  if (An == 0) return 0;
  return static_cast<int32_t>(32 * An - static_cast<size_t>(LeadingZeros(A.Limbs()[An - 1])));
}

// ------------------------------------------------------------ conversions

TBytes TBigInteger::ToBytes(const TBigInteger& A, int32_t Length) {
  if (Length == 0 || Length < -1) Raise(TCode::seInvalidInputArgs);
  // Length -1 asks for the shortest form, and a longer Length pads in front: 500 needs 2 bytes,
  // and Length 4 gives 00 00 01 F4. A Length that is too short raises instead of truncating, and
  // BitCount refuses a negative A.
  const int32_t Minimal = (BitCount(A) + 7) / 8;
  // Zero has no bits and would come out empty, so it becomes one zero byte, or Length of them.
  if (Minimal == 0) return TBytes(Length == -1 ? 1 : static_cast<size_t>(Length), 0);
  if (Length == -1) Length = Minimal;
  if (Length < Minimal) Raise(TCode::seInvalidInputArgs);
  TBytes Out(static_cast<size_t>(Length), 0);
  const uint32_t* L = A.Limbs();
  for (int32_t I = 0; I < Minimal; ++I)
    Out[static_cast<size_t>(Length - 1 - I)] = static_cast<uint8_t>(L[I / 4] >> (8 * (I % 4)));
  return Out;
}

namespace {

constexpr char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The largest power of Radix that fits one limb, and its exponent.
void RadixChunk(uint32_t Radix, uint32_t& Power, int& Count) {
  Power = Radix;
  Count = 1;
  // Radix 10 stops at 10^9 with Count 9. Radix 16 stops at 16^7, because 16^8 equals Base and no
  // longer fits a limb.
  while (uint64_t(Power) * Radix < Base) {
    Power *= Radix;
    ++Count;
  }
}

}  // namespace

TBigInteger::TBigInteger(const std::string& Text, int32_t Radix) {
  std::string T(TrimControlAndSpace(Text));
  for (char& C : T)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  size_t First = 0, Last = T.size();
  if (Radix < 2 || Radix > 36) Raise(TCode::seInvalidIntegerRadix);
  if (First == Last || (Last - First == 1 && T[First] == '-')) Raise(TCode::seInvalidInputArgs);
  const bool Minus = T[First] == '-';
  if (Minus) ++First;
  while (First < Last && T[First] == '0') ++First;

  const auto DigitValue = [](char C) {
    return C >= '0' && C <= '9' ? C - '0' : (C >= 'A' && C <= 'Z' ? C - 'A' + 10 : 99);
  };
  // Every digit is checked before any room is taken.
  for (size_t Pos = First; Pos < Last; ++Pos)
    if (DigitValue(T[Pos]) >= Radix) Raise(TCode::seInvalidInputArgs);
  // Only zeros followed the minus. Text such as -0 is refused, which also keeps the sign set at
  // the end off a zero.
  if (Minus && First == Last) Raise(TCode::seNegativeUnderflow);

  uint32_t Power;
  int PerChunk;
  RadixChunk(static_cast<uint32_t>(Radix), Power, PerChunk);
  // Room for the digits: each takes at most log2(36) < 6 bits.
  Reset((Last - First) * 6 / 32 + 2);
  size_t Used = 1;
  uint32_t* L = Limbs();
  for (size_t Pos = First; Pos < Last;) {
    uint32_t Chunk = 0, Scale = 1;
    for (int K = 0; K < PerChunk && Pos < Last; ++K, ++Pos) {
      const int D = DigitValue(T[Pos]);
      Chunk = Chunk * static_cast<uint32_t>(Radix) + static_cast<uint32_t>(D);
      // Scale follows the digits actually read, so a short last chunk is weighted correctly. In
      // radix 10, 1234567890123 gives the chunk 123456789, then 0123 as 123 with Scale 10^4.
      Scale *= static_cast<uint32_t>(Radix);
    }
    uint64_t Carry = Chunk;
    for (size_t I = 0; I < Used; ++I) {
      Carry += uint64_t(L[I]) * Scale;
      L[I] = static_cast<uint32_t>(Carry);
      Carry >>= 32;
    }
    if (Carry != 0) L[Used++] = static_cast<uint32_t>(Carry);
  }
  Normalise();
  Negative = Minus;
}

std::string TBigInteger::ToString(int32_t Radix) const {
  if (Radix < 2 || Radix > 36) Raise(TCode::seInvalidIntegerRadix);
  size_t N = Access::Size(*this);
  if (N == 0) return "0";
  uint32_t Power;
  int PerChunk;
  RadixChunk(static_cast<uint32_t>(Radix), Power, PerChunk);
  TBigInteger Work(*this);
  uint32_t* W = Work.Limbs();
  std::string Reversed;
  while (N > 0) {
    uint32_t Rem = DivideBySmall(W, W, N, Power);
    N = Trim(W, N);
    // Lower chunks are padded to PerChunk digits, while the top one stops at its last nonzero
    // digit. For 1000000005 in radix 10 the first chunk emits 5 and eight zeros, the second only
    // 1.
    for (int K = 0; K < PerChunk && (N > 0 || Rem != 0); ++K) {
      Reversed += Digits[Rem % static_cast<uint32_t>(Radix)];
      Rem /= static_cast<uint32_t>(Radix);
    }
  }
  if (Negative) Reversed += '-';
  return std::string(Reversed.rbegin(), Reversed.rend());
}

// ------------------------------------------------------------------ Barrett

void TBigInteger::PrepareBarrett(const TBigInteger& M) {
  // Pairs with the release store below: a thread that sees the flag also sees the finished Mu and
  // can skip the lock.
  if (M.CacheReady.load(std::memory_order_acquire)) return;
  const size_t K = Access::Size(M);
  if (K == 0) RaiseDivisionByZero();
  if (M.Negative) Raise(TCode::seInvalidInputArgs);
  std::lock_guard<std::mutex> Guard(M.CacheLock);
  // Another thread may have filled the cache during the wait. Relaxed order is enough here because
  // the mutex already orders the two threads.
  if (M.CacheReady.load(std::memory_order_relaxed)) return;
  TBigInteger Power;
  Access::Make(Power, 2 * K + 1);
  // A single 1 in limb 2K is b^(2K), the dividend of Mu.
  Power.Limbs()[2 * K] = 1;
  auto NewCache = std::make_unique<TBarrettCache>();
  NewCache->Mu = Divide(Power, M);
  // Stored before the flag is raised. If Divide throws, neither changes and a later call can try
  // again.
  M.Cache = std::move(NewCache);
  M.CacheReady.store(true, std::memory_order_release);
}

TBigInteger TBigInteger::BarrettReduce(const TBigInteger& X, const TBigInteger& M) {
  if (!M.CacheReady.load(std::memory_order_acquire)) Raise(TCode::seInvalidInputArgs);
  const size_t K = Access::Size(M);
  const size_t Xn = Access::Size(X);
  // Two factors below M have a product of at most 2K limbs, the range for which the quotient
  // estimate holds.
  if (X.Negative || Xn > 2 * K) Raise(TCode::seInvalidInputArgs);
  const TBigInteger& Mu = Access::Mu(M);
  const uint32_t *Xp = X.Limbs(), *Mp = M.Limbs();
  const size_t MuN = Access::Size(Mu);

  // q3 = floor(floor(X / b^(k-1)) * mu / b^(k+1)): at most two below X / M.
  const size_t Q1n = Xn > K - 1 ? Xn - (K - 1) : 0;
  TBigInteger Q2;
  // With b = 10 for illustration, M = 7 and X = 45: K is 1, Mu is floor(100 / 7) = 14, and 45 * 14
  // = 630 loses two digits to give q3 = 6. Then r = 45 - 42 = 3.
  Access::Make(Q2, Q1n + MuN);
  if (Q1n > 0) MultiplyMagnitudes(Q2.Limbs(), Xp + (K - 1), Q1n, Mu.Limbs(), MuN);
  const size_t Q2n = Trim(Q2.Limbs(), Q1n + MuN);
  const size_t Q3n = Q2n > K + 1 ? Q2n - (K + 1) : 0;
  const uint32_t* Q3 = Q2.Limbs() + (K + 1);

  // r = (X - q3 * M) mod b^(k+1), the product formed only below b^(k+1).
  TBigInteger R;
  Access::Make(R, K + 2);
  uint32_t* Rp = R.Limbs();
  std::memcpy(Rp, Xp, std::min(Xn, K + 1) * sizeof(uint32_t));
  TBigInteger Q3M;
  Access::Make(Q3M, K + 2);
  uint32_t* Pp = Q3M.Limbs();
  for (size_t I = 0; I < Q3n && I <= K; ++I) {
    uint64_t Carry = 0;
    const uint64_t Qi = Q3[I];
    for (size_t J = 0; J < K && I + J <= K; ++J) {
      Carry += Qi * Mp[J] + Pp[I + J];
      Pp[I + J] = static_cast<uint32_t>(Carry);
      Carry >>= 32;
    }
    // True for I = 0 only. In later rows the carry belongs above limb K, where it has no effect
    // modulo b^(K+1).
    if (I + K <= K) Pp[I + K] += static_cast<uint32_t>(Carry);
  }
  SubtractMagnitudes(Rp, Rp, K + 1, Pp, K + 1);  // wraps modulo b^(k+1)
  size_t Rn = Trim(Rp, K + 1);
  // Runs at most twice, since q3 is at most two too low.
  while (CompareMagnitudes(Rp, Rn, Mp, K) >= 0) {
    SubtractMagnitudes(Rp, Rp, Rn, Mp, K);
    Rn = Trim(Rp, Rn);
  }
  Access::Finish(R, false);
  return R;
}

TBigInteger TBigInteger::MulMod(const TBigInteger& A, const TBigInteger& B, const TBigInteger& M) {
  // M must have been through PrepareBarrett, and the product must be non-negative and within twice
  // M's limbs.
  return BarrettReduce(Multiply(A, B), M);
}

// ------------------------------------------------------ powers and inverses

TBigInteger TBigInteger::ModPow(const TBigInteger& BaseValue, const TBigInteger& Exponent,
                                const TBigInteger& Modulus) {
  if (Exponent.Negative || BaseValue.Negative) Raise(TCode::seNegativeExponent);
  TBigInteger Negated;
  if (Modulus.Negative) Negated = Negate(Modulus);
  // A negative modulus is replaced by a local copy of its magnitude, whose Barrett cache lasts for
  // this call. Otherwise the cache stays in the caller's object for later calls.
  const TBigInteger& M = Modulus.Negative ? Negated : Modulus;
  PrepareBarrett(M);
  const size_t K = Access::Size(M);
  const int32_t Bits = BitCount(Exponent);
  TBigInteger X = Mod(BaseValue, M);
  // Reducing the 1 makes modulus 1 give 0, even for exponent 0.
  TBigInteger Result = Mod(TBigInteger(int64_t(1)), M);
  const auto Reduce = [&M, K](TBigInteger&& Product) {
    // Fewer limbs than M means the product is already below M.
    return Access::Size(Product) < K ? std::move(Product) : BarrettReduce(Product, M);
  };
  const TBigInteger One(int64_t(1));
  for (int32_t I = 0; I < Bits; ++I) {
    // Bits are taken from the lowest up while X is squared. For 3^5 mod 7, X runs 3, 2, 4 and the
    // set bits 0 and 2 give 3, then 3 * 4 = 12, which reduces to 5.
    if (TestBit(Exponent, I)) Result = Reduce(Multiply(Result, X));
    if (I + 1 == Bits) break;
    X = Reduce(Multiply(X, X));
    // Every later factor would be one.
    if (IsEqual(X, One)) break;
  }
  return Result;
}

TBigInteger TBigInteger::ModInverse(const TBigInteger& A, const TBigInteger& M) {
  const TBigInteger One(int64_t(1));
  // Needed as a special case: dividing M by 1 leaves no remainder, so R0 would stay 0 and the
  // check after the loop would raise.
  if (IsEqual(A, One)) return One;
  TBigInteger P0(int64_t(0)), P1(int64_t(1)), Q0(int64_t(0)), Q1(int64_t(0));
  TBigInteger R0(int64_t(0)), R1(int64_t(0));
  TBigInteger Av(M), Bv(A);
  for (int Pass = 1; Access::Size(Bv) != 0; ++Pass) {
    // The coefficients lag two quotients behind, so the first step waits for pass 3 and the last
    // is made after the loop.
    if (Pass >= 3) {
      TBigInteger Next = Mod(Subtract(P0, Multiply(P1, Q0)), M);
      P0 = std::move(P1);
      P1 = std::move(Next);
    }
    // Truncated division: the remainder keeps the dividend's sign.
    TBigInteger Quotient = Divide(Av, Bv);
    TBigInteger Remainder = Subtract(Av, Multiply(Quotient, Bv));
    Q0 = std::move(Q1);
    Q1 = std::move(Quotient);
    R0 = std::move(R1);
    R1 = Remainder;
    Av = std::move(Bv);
    Bv = std::move(Remainder);
  }
  // The loop ends when a remainder is 0, and R0 is the one before it. Anything but 1 means A and M
  // share a factor.
  if (!IsEqual(R0, One)) Raise(TCode::seValueHasNoInverse);
  // For A = 3 and M = 7 the quotients are 2 and 3, so Q0 is 2 and 0 - 1 * 2 = -2 becomes 5. Check:
  // 3 * 5 = 15 leaves 1.
  TBigInteger Result = Mod(Subtract(P0, Multiply(P1, Q0)), M);
  if (Result.Negative) Result = Add(Result, M);
  return Result;
}

}  // namespace Kinlet::Crypto
