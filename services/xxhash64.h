// The published 64-bit xxHash (XXH64) over a byte buffer.  The connection
// monitor keys its per-address cache of flag indexes with it (the 4 or 16
// address bytes, seed 0), so it must be cheap for short inputs and equal to
// the published function for every length, alignment and seed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Meterix {

uint64_t XXHash64(const void* Data, size_t Length, uint64_t Seed);

}  // namespace Meterix
