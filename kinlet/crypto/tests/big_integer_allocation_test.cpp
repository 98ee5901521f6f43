// Curve arithmetic multiplies and reduces 256-bit numbers thousands of times
// per signature check: those values must live in the integers' inline limbs
// and never reach the heap.  This program counts every operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstdlib>
#include <new>

#include "kinlet/crypto/big_integer.h"

namespace {
std::atomic<long> Allocations{0};
}

// Out of line: GCC inlines a replaced delete into the caller of new and
// then takes the malloc behind it for a mismatch with free.
[[gnu::noinline]] void* operator new(std::size_t Size) {
  ++Allocations;
  if (void* P = std::malloc(Size == 0 ? 1 : Size)) return P;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t Size) { return operator new(Size); }
[[gnu::noinline]] void operator delete(void* P) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete(void* P, std::size_t) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete[](void* P) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete[](void* P, std::size_t) noexcept { std::free(P); }

namespace Kinlet::Crypto {
namespace {

using B = TBigInteger;

long AllocationsDuring(const std::function<void()>& Work) {
  const long Before = Allocations.load();
  Work();
  return Allocations.load() - Before;
}

TEST(BigIntegerAllocation, CurveSizedProductsAndReductionsStayInline) {
  // The P-256 prime and two field elements.
  const B P("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF", 16);
  const B X("6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296", 16);
  const B Y("4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5", 16);
  B::PrepareBarrett(P);  // builds the cache once, on the heap
  B Result;
  const long Count = AllocationsDuring([&] {
    for (int I = 0; I < 100; ++I) {
      B Product = B::Multiply(X, Y);
      Result = B::BarrettReduce(Product, P);
      Result = B::MulMod(Result, X, P);
      Result = B::Subtract(B::Add(Result, Y), X);
      Result = B::Mod(Result, P);
      Result = B::ShiftRight(B::ShiftLeft(Result, 1), 1);
    }
  });
  EXPECT_EQ(Count, 0);
  EXPECT_FALSE(B::IsNegative(Result));
  // The counter itself works: a product beyond the inline limbs allocates.
  const B Wide = B::ShiftLeft(X, 1200);
  EXPECT_GT(AllocationsDuring([&] { Result = B::Multiply(Wide, Wide); }), 0);
}

}  // namespace
}  // namespace Kinlet::Crypto
