// The one way the library clears memory that held secrets.  explicit_bzero
// is never optimised away, unlike a memset before a free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Wipes an array when the scope ends, on every path out of it.
class TWipeGuard {
 public:
  explicit TWipeGuard(std::vector<uint8_t>& Bytes) : Target(Bytes) {}
  ~TWipeGuard() { SecureWipe(Target); }
  TWipeGuard(const TWipeGuard&) = delete;
  TWipeGuard& operator=(const TWipeGuard&) = delete;

 private:
  std::vector<uint8_t>& Target;
};

}  // namespace Kinlet::Crypto
