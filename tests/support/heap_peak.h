// Counts the C++ heap a program holds and the most it held since the last
// reset, by replacing the global operator new and delete: include it in
// exactly one source file of a program.  Allocations straight through
// malloc (SQLite's page cache, for one) are not counted.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace Meterix::Testing {

inline std::atomic<int64_t> HeapNow{0}, HeapPeak{0};

// The heap held now; the peak starts again from here.
inline int64_t ResetHeapPeak() {
  const int64_t Now = HeapNow.load();
  HeapPeak = Now;
  return Now;
}

}  // namespace Meterix::Testing

// Not inlined, so the compiler does not pair the malloc and free inside
// them with the callers' new and delete and warn about a mismatch.
__attribute__((noinline)) void* operator new(size_t Size) {
  void* P = std::malloc(Size ? Size : 1);
  if (!P) throw std::bad_alloc();
  using namespace Meterix::Testing;
  const int64_t Now = HeapNow += int64_t(malloc_usable_size(P));
  for (int64_t Peak = HeapPeak; Now > Peak && !HeapPeak.compare_exchange_weak(Peak, Now);) {
  }
  return P;
}
__attribute__((noinline)) void operator delete(void* P) noexcept {
  if (P) Meterix::Testing::HeapNow -= int64_t(malloc_usable_size(P));
  std::free(P);
}
void operator delete(void* P, size_t) noexcept { operator delete(P); }
