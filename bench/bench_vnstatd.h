// The reference daemon the idle figures are read against: vnstatd at its
// shortest update interval, with a configuration file, database folder and
// pid file of its own in a temporary folder (no system service is
// touched); our child, started at once and stopped by its pid at
// destruction.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_processes.h"

namespace Meterix::Bench {

class TVnstatd {
 public:
  static constexpr int UpdateSeconds = 2;

  // Its output goes to Output, Folder/vnstatd.out when none is given.
  explicit TVnstatd(const std::filesystem::path& Folder, std::string Output = {}) {
    const char* Program = "/usr/sbin/vnstatd";
    if (::access(Program, X_OK) != 0) {
      FWhyNot = std::string(Program) + " is not installed (scripts/install-deps brings it)";
      return;
    }
    std::filesystem::create_directories(Folder / "db");
    const std::string Config = Folder / "vnstat.conf";
    {
      // 2 is the shortest interval it takes: a 1 silently becomes 20.
      std::ofstream Out(Config);
      Out << "DatabaseDir \"" << (Folder / "db").string() << "\"\n"
          << "UpdateInterval " << UpdateSeconds << "\n"
          << "PollInterval " << UpdateSeconds << "\n"
          << "UseLogging 0\n"
          << "LogFile \"" << (Folder / "vnstat.log").string() << "\"\n"
          << "PidFile \"" << (Folder / "vnstat.pid").string() << "\"\n";
    }
    if (Output.empty()) Output = Folder / "vnstatd.out";
    FPid = SpawnWithOutput({Program, "--nodaemon", "--config", Config}, Output);
    if (FPid < 0) FWhyNot = std::string("cannot start ") + Program;
  }
  ~TVnstatd() {
    if (FPid > 0) StopChild(FPid, FPid);
  }
  TVnstatd(const TVnstatd&) = delete;
  TVnstatd& operator=(const TVnstatd&) = delete;

  // Empty while the daemon runs; else why it does not.
  std::string WhyNot() const {
    if (!FWhyNot.empty()) return FWhyNot;
    if (::waitpid(FPid, nullptr, WNOHANG) == FPid) {
      FPid = -1;
      FWhyNot = "vnstatd stopped early (see its output in the temporary folder)";
    }
    return FWhyNot;
  }

  pid_t Pid() const { return FPid; }

 private:
  mutable pid_t FPid = -1;
  mutable std::string FWhyNot;
};

}  // namespace Meterix::Bench
