// The load a user's build or game puts beside the program: stress-ng with
// one CPU worker per core, in a process group of its own so that its
// workers end with it; started at once, stopped at destruction.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <string>

#include "bench_processes.h"

namespace Meterix::Bench {

class TCpuLoad {
 public:
  // Log takes stress-ng's own messages.
  explicit TCpuLoad(const std::string& Log = "/dev/null") {
    const char* Program = "/usr/bin/stress-ng";
    if (::access(Program, X_OK) != 0) {
      FWhyNot = std::string(Program) + " is not installed (scripts/install-deps brings it)";
      return;
    }
    TSpawnOptions Options;
    Options.Append = true;
    Options.OwnGroup = true;
    FPid = SpawnWithOutput({Program, "--cpu", std::to_string(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))), "--quiet"},
                           Log, Options);
    if (FPid <= 0) FWhyNot = std::string("cannot start ") + Program;
  }
  ~TCpuLoad() {
    if (FPid > 0) StopChild(FPid, -FPid);
  }
  TCpuLoad(const TCpuLoad&) = delete;
  TCpuLoad& operator=(const TCpuLoad&) = delete;

  // Empty while it runs; else why it does not.
  const std::string& WhyNot() const { return FWhyNot; }

 private:
  pid_t FPid = -1;
  std::string FWhyNot;
};

}  // namespace Meterix::Bench
