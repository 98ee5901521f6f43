// perf's own count of a running process over a stretch of seconds, printed
// beside the benchmark's reading of the scheduler's clock.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_processes.h"

namespace Meterix::Bench {

// perf stat over one window, attached to a running process.
class TPerfStat {
 public:
  TPerfStat(pid_t Pid, int Seconds, const std::filesystem::path& Output) : FOutput(Output) {
    if (access("/usr/bin/perf", X_OK) != 0) return;
    FPid = SpawnWithOutput({"/usr/bin/perf", "stat", "-x", ",", "-e", "task-clock,context-switches", "-p",
                            std::to_string(Pid), "--", "sleep", std::to_string(Seconds)},
                           Output.string());
  }
  // "task-clock X ms/s, Y context switches/s", or why there is none.
  std::string Figures(int Seconds) {
    if (FPid <= 0) return "perf is not installed";
    waitpid(FPid, nullptr, 0);
    FPid = -1;
    std::ifstream In(FOutput);
    double TaskClockMs = -1, Switches = -1;
    for (std::string Line; std::getline(In, Line);) {
      // value,unit,event,...
      std::vector<std::string> F;
      std::stringstream S(Line);
      for (std::string Field; std::getline(S, Field, ',');) F.push_back(Field);
      if (F.size() < 3) continue;
      if (F[2].rfind("task-clock", 0) == 0) TaskClockMs = std::atof(F[0].c_str());
      if (F[2].rfind("context-switches", 0) == 0) Switches = std::atof(F[0].c_str());
    }
    if (TaskClockMs < 0 || Switches < 0) return "no figures from perf (see " + FOutput.string() + ")";
    char Text[160];
    std::snprintf(Text, sizeof Text, "perf stat: task-clock %.3f ms/s, %.2f context switches/s", TaskClockMs / Seconds,
                  Switches / Seconds);
    return Text;
  }
  ~TPerfStat() {
    if (FPid > 0) waitpid(FPid, nullptr, 0);
  }

 private:
  pid_t FPid = -1;
  std::filesystem::path FOutput;
};

}  // namespace Meterix::Bench
