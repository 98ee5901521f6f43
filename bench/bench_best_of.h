// What the window benchmarks share: the best wall time of a few runs (and
// the best CPU time of the thread, which a busy machine disturbs less), and
// a row of figures beside the reference measured in the same run.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace Meterix::Bench {

using TClock = std::chrono::steady_clock;

inline double Ms(TClock::time_point Start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

inline double Best(const std::function<void()>& Run, int Runs = 7) {
  double B = 1e300;
  for (int I = 0; I < Runs; ++I) {
    const auto Start = TClock::now();
    Run();
    B = std::min(B, Ms(Start));
  }
  return B;
}

inline double ThreadCpuMs() {
  timespec Now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
  return double(Now.tv_sec) * 1e3 + double(Now.tv_nsec) / 1e6;
}

struct TBestTimes {
  double Wall = 1e300;
  double Cpu = 1e300;
};

inline TBestTimes BestTimes(const std::function<void()>& Run, int Runs = 7) {
  TBestTimes B;
  for (int I = 0; I < Runs; ++I) {
    const double Cpu = ThreadCpuMs();
    const auto Start = TClock::now();
    Run();
    B.Wall = std::min(B.Wall, Ms(Start));
    B.Cpu = std::min(B.Cpu, ThreadCpuMs() - Cpu);
  }
  return B;
}

inline void Row(const char* What, double Value, const char* Reference, double ReferenceValue, const char* Budget) {
  std::printf("%-40s %9.3f ms  %-24s %9.3f ms  ratio %.2f  budget %s\n", What, Value, Reference, ReferenceValue,
              ReferenceValue > 0 ? Value / ReferenceValue : 0.0, Budget);
}

}  // namespace Meterix::Bench
