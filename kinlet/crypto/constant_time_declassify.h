// Marks a fact derived from secrets as public, at the few places where the
// library branches on one on purpose (the all-zero test of an X25519
// result, whether a secret base lies below its modulus).  In normal builds
// this is nothing.  The constant-time check builds the library with
// KINLET_CRYPTO_DECLASSIFY_ACTIVE and runs it under valgrind with the
// secrets marked undefined: there it tells memcheck that branching on
// these bytes is intended, so any other branch or table index that
// depends on a secret is reported.
#pragma once

#include <cstddef>

#if defined(KINLET_CRYPTO_DECLASSIFY_ACTIVE)
#include <valgrind/memcheck.h>
#endif

namespace Kinlet::Crypto {

inline void DeclassifySecretDerived([[maybe_unused]] const void* Data, [[maybe_unused]] size_t Size) {
#if defined(KINLET_CRYPTO_DECLASSIFY_ACTIVE)
  VALGRIND_MAKE_MEM_DEFINED(Data, Size);
#endif
}

}  // namespace Kinlet::Crypto
