// The program's millisecond tick: a monotonic clock that never jumps with
// the wall clock, for ages such as "idle for a minute".  Tests pin it.
#pragma once

#include <cstdint>
#include <functional>

namespace Meterix {

// Milliseconds of CLOCK_MONOTONIC.
uint64_t GetTickCount64();
// Replaces the clock (an empty function restores the real one).  Set it
// before any other thread reads the tick.
void SetTickCountForTests(std::function<uint64_t()> Clock);

}  // namespace Meterix
