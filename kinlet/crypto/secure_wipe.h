// The one way the library clears memory that held secrets.  explicit_bzero
// is never optimised away, unlike a memset before a free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace Kinlet::Crypto {

void SecureWipe(void* Buffer, size_t Size);

// The same guarantee for the small stack buffers of inner loops (field
// products run thousands of times per operation), without a call: the
// barrier tells the compiler the zeroed memory is read, so the stores stay.
inline void SecureWipeInline(void* Buffer, size_t Size) {
  std::memset(Buffer, 0, Size);
  asm volatile("" : : "r"(Buffer) : "memory");
}

inline void SecureWipe(std::vector<uint8_t>& Bytes) {
  SecureWipe(Bytes.data(), Bytes.size());
}
// Zeroes and releases the array.
inline void SecureRelease(std::vector<uint8_t>& Bytes) {
  SecureWipe(Bytes);
  Bytes.clear();
  Bytes.shrink_to_fit();
}

// Wipes one or more arrays when the scope ends, on every path out of it
// (an exception included): TWipeGuard Wipe(Key, Iv, Block).  Dismiss() is
// for an array the scope hands back whole, such as a result it returns,
// that must be wiped only when the scope fails before it is complete.
template <size_t Count>
class TWipeGuard {
 public:
  template <class... TArrays>
    requires(sizeof...(TArrays) == Count && (std::is_same_v<TArrays, std::vector<uint8_t>> && ...))
  explicit TWipeGuard(TArrays&... Arrays) : Targets{&Arrays...} {}
  ~TWipeGuard() {
    if (!Dismissed)
      for (std::vector<uint8_t>* Target : Targets) SecureWipe(*Target);
  }
  TWipeGuard(const TWipeGuard&) = delete;
  TWipeGuard& operator=(const TWipeGuard&) = delete;

  void Dismiss() { Dismissed = true; }

 private:
  std::array<std::vector<uint8_t>*, Count> Targets;
  bool Dismissed = false;
};

template <class... TArrays>
TWipeGuard(TArrays&...) -> TWipeGuard<sizeof...(TArrays)>;

}  // namespace Kinlet::Crypto
