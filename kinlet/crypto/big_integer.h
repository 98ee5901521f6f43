// The library's arbitrary-precision signed integer, for the public-key side:
// RSA signature checks, the public exponentiation of the facade and the
// elliptic-curve code that works over big coordinates.
//
// A value holds a magnitude of 32-bit limbs, least significant first, and a
// sign.  Results are always normalised (no high zero limb, zero is one zero
// limb and never negative), so every reader only reads: several threads may
// read one value at once.  Only an empty value made by the default
// constructor has length 0; every operation treats it as zero.
//
// Limbs live inline up to InlineLimbs words, enough for a 256-bit product
// and its Barrett reduction, so curve arithmetic on such numbers allocates
// nothing.  Every limb buffer is wiped when it is released, also a buffer
// left behind by a move and the intermediates of the division.
//
// A modulus may carry a Barrett cache (mu = floor(2^(64k) / m)).  It is
// built once under the value's own mutex; the ready flag is stored with
// release after mu is complete and loaded with acquire, so a reader that
// sees it set sees all of mu.  mu never changes afterwards, so reductions
// read it without the lock.  A copy takes the limbs only, never the cache.
// SetZero and Assign must not race with readers of the same value.
//
// Nothing here runs in constant time: secret exponents go through the
// Montgomery routines of the facade instead.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kinlet/crypto/crypto_types.h"

namespace Kinlet::Crypto {

class TBigInteger {
 public:
  static constexpr size_t InlineLimbs = 24;

  // Empty (length 0): a container for results.
  TBigInteger();
  explicit TBigInteger(int64_t Value);
  // Text in Radix 2..36 with an optional leading minus sign; blanks and
  // control characters around it are ignored, letters of either case.
  TBigInteger(const std::string& Text, int32_t Radix);
  // The unsigned big-endian magnitude of the bytes; never negative.
  explicit TBigInteger(const TBytes& Bytes);
  TBigInteger(const TBytes& Bytes, int64_t Offset, int64_t Count);
  TBigInteger(const TBigInteger& Source);
  TBigInteger(TBigInteger&& Source) noexcept;
  TBigInteger& operator=(const TBigInteger& Source);
  TBigInteger& operator=(TBigInteger&& Source) noexcept;
  ~TBigInteger();

  void Assign(const TBigInteger& Source);
  void SetZero();

  static TBigInteger Add(const TBigInteger& A, const TBigInteger& B);
  static TBigInteger Subtract(const TBigInteger& A, const TBigInteger& B);
  static TBigInteger Negate(const TBigInteger& A);
  static TBigInteger Multiply(const TBigInteger& A, const TBigInteger& B);
  static TBigInteger MultiplyInt(const TBigInteger& A, int64_t N);
  // Truncated toward zero.  A zero divisor raises seInvalidInputArgs
  // "Division by zero", here and in Mod.
  static TBigInteger Divide(const TBigInteger& A, const TBigInteger& B);
  // In 0 .. |B| - 1, also for a negative A.
  static TBigInteger Mod(const TBigInteger& A, const TBigInteger& B);
  // Base^Exponent mod |Modulus|, variable-time: public values only.
  static TBigInteger ModPow(const TBigInteger& Base, const TBigInteger& Exponent, const TBigInteger& Modulus);
  static TBigInteger ModInverse(const TBigInteger& A, const TBigInteger& M);
  // A * B reduced by M's Barrett cache, which must be prepared.
  static TBigInteger MulMod(const TBigInteger& A, const TBigInteger& B, const TBigInteger& M);
  // Builds M's cache once; M must be positive.  Safe from several threads.
  static void PrepareBarrett(const TBigInteger& M);
  // X mod M for 0 <= X < 2^(64k), k the limb count of M.
  static TBigInteger BarrettReduce(const TBigInteger& X, const TBigInteger& M);
  // A * 2^N.
  static TBigInteger ShiftLeft(const TBigInteger& A, int32_t N);
  // A / 2^N rounded toward minus infinity (-1 stays -1).
  static TBigInteger ShiftRight(const TBigInteger& A, int32_t N);
  // Bit N of the two's-complement form over the used limbs; False at or
  // beyond 32 times the length.
  static bool TestBit(const TBigInteger& A, int32_t N);
  // Same sign, same length, same limbs (an empty value equals only another).
  static bool IsEqual(const TBigInteger& A, const TBigInteger& B);
  static bool GreaterThan(const TBigInteger& A, const TBigInteger& B);
  static bool LessThan(const TBigInteger& A, const TBigInteger& B);
  static bool GreaterOrEqual(const TBigInteger& A, const TBigInteger& B);
  static bool IsNegative(const TBigInteger& A) { return A.Negative; }
  static bool IsNotPositive(const TBigInteger& A);
  static bool IsOdd(const TBigInteger& A) { return A.Length_ > 0 && (A.Limbs()[0] & 1) != 0; }
  static uint32_t LowLimb(const TBigInteger& A) { return A.Length_ > 0 ? A.Limbs()[0] : 0; }
  // Significant bits of a non-negative value; seNegativeUnderflow otherwise.
  static int32_t BitCount(const TBigInteger& A);
  // Big-endian magnitude right-aligned in Length bytes; -1 for the least.
  static TBytes ToBytes(const TBigInteger& A, int32_t Length);

  std::string ToString() const { return ToString(10); }
  std::string ToString(int32_t Radix) const;

  int32_t Length() const { return static_cast<int32_t>(Length_); }
  bool HasBarrettCache() const { return CacheReady.load(std::memory_order_acquire); }

 private:
  struct TBarrettCache;

  uint32_t* Limbs() { return Heap != nullptr ? Heap : Inline; }
  const uint32_t* Limbs() const { return Heap != nullptr ? Heap : Inline; }
  // Room for Count limbs, zero-filled; the old contents are wiped.
  void Reset(size_t Count);
  void Release();
  void CopyFrom(const TBigInteger& Source);
  void MoveFrom(TBigInteger& Source) noexcept;
  void Normalise();

  friend class TBigIntegerAccess;

  uint32_t Inline[InlineLimbs] = {};
  uint32_t* Heap = nullptr;
  size_t Capacity = InlineLimbs;
  size_t Length_ = 0;
  bool Negative = false;

  mutable std::mutex CacheLock;
  mutable std::atomic<bool> CacheReady{false};
  mutable std::unique_ptr<TBarrettCache> Cache;
};

}  // namespace Kinlet::Crypto
