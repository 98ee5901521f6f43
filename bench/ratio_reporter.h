// The console reporter of the benchmarks that print ratios against a
// reference measured in the same run: it keeps each run's wall and CPU
// time per iteration and, where the run counted bytes, its bytes per second.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace Meterix::Bench {

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const auto& R : Runs) {
      Seconds[R.benchmark_name()] = R.real_accumulated_time / double(R.iterations);
      CpuSeconds[R.benchmark_name()] = R.cpu_accumulated_time / double(R.iterations);
      auto It = R.counters.find("bytes_per_second");
      if (It != R.counters.end()) Rate[R.benchmark_name()] = It->second.value;
    }
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> Seconds;     // per iteration
  std::map<std::string, double> CpuSeconds;  // per iteration, the benchmark thread's
  std::map<std::string, double> Rate;        // bytes per second
};

}  // namespace Meterix::Bench
