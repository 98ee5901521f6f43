// The chart benchmarks' hour of traffic: a slow wave with bursts.  The
// benchmark and the profiling tool paint the same hour, so a count taken
// with one stands for the other.
#pragma once

#include <cmath>
#include <cstdint>

#include "traffic/rate_history.h"

namespace Meterix {

inline TRateHistory BenchRateHour(uint64_t Seed) {
  TRateHistory H;
  for (int I = 0; I < TRateHistory::Capacity; ++I) {
    const double Wave = 400000 + 300000 * std::sin(I / (40.0 + Seed));
    const uint64_t Burst = ((uint64_t(I) * 2654435761u + Seed) % 97) == 0 ? 600000 : 0;
    H.Push(uint64_t(Wave) + Burst);
  }
  return H;
}

}  // namespace Meterix
