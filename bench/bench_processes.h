// The benchmarks' child processes: started from an argument list with their
// output in a file, run to their end with their output read back, or kept
// in the background and stopped by process id; and what a process has cost
// so far.  Every benchmark that runs a reference or a desktop beside the
// program starts and stops it here, so a child left running or a stop that
// waits forever is a fault in one place.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Meterix::Bench {

struct TSpawnOptions {
  // Adds to Output instead of replacing it (a log several children share).
  bool Append = false;
  // In a process group of its own, so that stopping it stops its workers.
  bool OwnGroup = false;
  // The child's whole environment; this process's when none.
  const std::vector<std::string>* Environment = nullptr;
  // Where its errors go, when not with its output.
  std::string Errors;
};

// Starts Args[0] (looked up on PATH when it holds no slash) with Args, its
// input from /dev/null and its output and errors into the file Output (or
// its errors where Options say); -1 when it cannot start.
inline pid_t SpawnWithOutput(std::vector<std::string> Args, const std::string& Output,
                             const TSpawnOptions& Options = {}) {
  std::vector<char*> Argv;
  for (auto& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  std::vector<std::string> EnvCopy = Options.Environment ? *Options.Environment : std::vector<std::string>{};
  std::vector<char*> Envp;
  for (auto& E : EnvCopy) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, Output.c_str(),
                                   O_WRONLY | O_CREAT | (Options.Append ? O_APPEND : O_TRUNC), 0600);
  if (Options.Errors.empty()) posix_spawn_file_actions_adddup2(&Actions, 1, 2);
  else posix_spawn_file_actions_addopen(&Actions, 2, Options.Errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawnattr_t Attr;
  posix_spawnattr_init(&Attr);
  if (Options.OwnGroup) {
    posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&Attr, 0);
  }
  pid_t Pid = -1;
  if (posix_spawnp(&Pid, Argv[0], &Actions, &Attr, Argv.data(), Options.Environment ? Envp.data() : environ) != 0)
    Pid = -1;
  posix_spawnattr_destroy(&Attr);
  posix_spawn_file_actions_destroy(&Actions);
  return Pid;
}

// Runs a program to its end; its standard output, when asked for (its
// errors are discarded: a tool's complaint is no answer to parse).  The
// exit status, -1 when it could not start or did not exit.
inline int RunCaptured(std::vector<std::string> Args, std::string* Output = nullptr) {
  const std::filesystem::path Capture =
      std::filesystem::temp_directory_path() / ("meterix-bench-run-" + std::to_string(getpid()));
  TSpawnOptions Options;
  Options.Errors = "/dev/null";
  const pid_t Pid = SpawnWithOutput(std::move(Args), Output ? Capture.string() : "/dev/null", Options);
  if (Pid < 0) return -1;
  int Status = 0;
  waitpid(Pid, &Status, 0);
  if (Output) {
    std::ifstream In(Capture);
    std::stringstream S;
    S << In.rdbuf();
    *Output = S.str();
    std::error_code Error;
    std::filesystem::remove(Capture, Error);
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Stops a child: SIGTERM to Target (the child's pid, or its group's as a
// negative number), SIGKILL when it has not ended within ten seconds.
inline void StopChild(pid_t Pid, pid_t Target) {
  if (kill(Target, SIGTERM) != 0) return;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(Pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > Deadline) {
      kill(Target, SIGKILL);
      waitpid(Pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Programs started in the background, stopped by pid in the reverse order
// of their start (at the latest at destruction); a group leader's whole
// group with it.
class TChildren {
 public:
  TChildren() = default;
  TChildren(const TChildren&) = delete;
  TChildren& operator=(const TChildren&) = delete;
  ~TChildren() { StopAll(); }

  // Its output appended to Log.
  pid_t Start(std::vector<std::string> Args, const std::string& Log, bool OwnGroup = false) {
    TSpawnOptions Options;
    Options.Append = true;
    Options.OwnGroup = OwnGroup;
    const pid_t Pid = SpawnWithOutput(std::move(Args), Log, Options);
    if (Pid > 0) FList.push_back({Pid, OwnGroup});
    return Pid;
  }
  void Stop(pid_t Pid) {
    auto It = std::find_if(FList.begin(), FList.end(), [Pid](const TChild& C) { return C.Pid == Pid; });
    if (It == FList.end()) return;
    const pid_t Target = It->Group ? -It->Pid : It->Pid;
    FList.erase(It);
    StopChild(Pid, Target);
  }
  void StopAll() {
    while (!FList.empty()) Stop(FList.back().Pid);
  }

 private:
  struct TChild {
    pid_t Pid;
    bool Group;
  };
  std::vector<TChild> FList;
};

// Polls Done five times a second for up to Seconds; its last answer.
inline bool WaitUntil(const std::function<bool()>& Done, int Seconds) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (!Done() && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return Done();
}

// This program's own path, for child runs of itself.
inline std::string SelfPath() {
  char Self[4096];
  const ssize_t N = ::readlink("/proc/self/exe", Self, sizeof Self - 1);
  Self[N > 0 ? N : 0] = 0;
  return Self;
}

inline double ClockSeconds(clockid_t Clock) {
  timespec Ts{};
  if (clock_gettime(Clock, &Ts) != 0) return -1;
  return static_cast<double>(Ts.tv_sec) + static_cast<double>(Ts.tv_nsec) / 1e9;
}

// The scheduler's exact run time of this whole process so far, threads
// that ended included.
inline double ProcessCpuSeconds() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// The same of another process, -1 when it is gone.
inline double ProcessCpuSeconds(pid_t Pid) {
  clockid_t Id;
  return clock_getcpuclockid(Pid, &Id) == 0 ? ClockSeconds(Id) : -1;
}

// Context switches of the threads of a process alive now: every time one
// went to sleep (voluntary) or was put off the processor.
struct TContextSwitches {
  unsigned long long All = 0, Voluntary = 0;
};

inline TContextSwitches ContextSwitches(pid_t Pid) {
  TContextSwitches S;
  std::error_code Error;
  for (const auto& Task : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/task", Error)) {
    std::ifstream In(Task.path() / "status");
    for (std::string Line; std::getline(In, Line);) {
      if (Line.find("ctxt_switches:") == std::string::npos) continue;
      const unsigned long long N = std::strtoull(Line.c_str() + Line.find(':') + 1, nullptr, 10);
      S.All += N;
      if (Line.rfind("voluntary_", 0) == 0) S.Voluntary += N;
    }
  }
  return S;
}

}  // namespace Meterix::Bench
