#include "platform/os/process_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace Meterix::Platform {

namespace {

// Spawns with stdin from /dev/null and, when OutFd >= 0, stdout into it.
// Program, when given, is the file to start; else Args[0] is looked up on
// PATH.  The signal mask and dispositions the program runs with (GUI
// threads may block signals) must not leak into the child.
bool Spawn(const std::vector<std::string>& Args, int OutFd, pid_t& Pid, const std::string* Program = nullptr) {
  if (Args.empty() || Args[0].empty() || (Program && Program->empty())) return false;
  std::vector<char*> Argv;
  for (const auto& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);

  posix_spawn_file_actions_t Actions;
  posix_spawnattr_t Attr;
  posix_spawn_file_actions_init(&Actions);
  posix_spawnattr_init(&Attr);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  if (OutFd >= 0) posix_spawn_file_actions_adddup2(&Actions, OutFd, 1);
  sigset_t Empty, Defaults;
  sigemptyset(&Empty);
  sigemptyset(&Defaults);
  sigaddset(&Defaults, SIGPIPE);
  sigaddset(&Defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&Attr, &Empty);
  posix_spawnattr_setsigdefault(&Attr, &Defaults);
  posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int Rc = Program ? posix_spawn(&Pid, Program->c_str(), &Actions, &Attr, Argv.data(), environ)
                        : posix_spawnp(&Pid, Argv[0], &Actions, &Attr, Argv.data(), environ);
  posix_spawnattr_destroy(&Attr);
  posix_spawn_file_actions_destroy(&Actions);
  return Rc == 0;
}

int WaitFor(pid_t Pid) {
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

long long NowMs() {
  timespec Ts;
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return static_cast<long long>(Ts.tv_sec) * 1000 + Ts.tv_nsec / 1000000;
}

bool StartDetached(const std::vector<std::string>& Args, const std::string* Program,
                   std::function<void(int ExitCode)> OnExit) {
  pid_t Pid;
  if (!Spawn(Args, -1, Pid, Program)) return false;
  try {
    std::thread([Pid, OnExit = std::move(OnExit)] {
      const int Code = WaitFor(Pid);
      if (OnExit) OnExit(Code);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: waiting here is better than leaving a zombie.
    WaitFor(Pid);
  }
  return true;
}

}  // namespace

bool SpawnDetached(const std::vector<std::string>& Args, std::function<void(int ExitCode)> OnExit) {
  return StartDetached(Args, nullptr, std::move(OnExit));
}

bool SpawnProgramDetached(const std::string& Program, const std::vector<std::string>& Args,
                          std::function<void(int ExitCode)> OnExit) {
  return StartDetached(Args, &Program, std::move(OnExit));
}

bool RunCaptured(const std::vector<std::string>& Args, std::string& Output, int TimeoutMs, size_t MaxOutput) {
  Output.clear();
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) return false;
  pid_t Pid;
  const bool Started = Spawn(Args, Pipe[1], Pid);
  close(Pipe[1]);
  if (!Started) {
    close(Pipe[0]);
    return false;
  }
  const long long Deadline = NowMs() + TimeoutMs;
  bool TimedOut = false;
  char Buf[1024];
  for (;;) {
    const long long Left = Deadline - NowMs();
    if (Left <= 0) {
      TimedOut = true;
      break;
    }
    pollfd P{Pipe[0], POLLIN, 0};
    const int R = poll(&P, 1, static_cast<int>(Left));
    if (R < 0 && errno == EINTR) continue;
    if (R <= 0) {
      TimedOut = true;  // out of time, or poll failed: either way stop the child
      break;
    }
    const ssize_t N = read(Pipe[0], Buf, sizeof Buf);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    if (Output.size() < MaxOutput) Output.append(Buf, std::min(static_cast<size_t>(N), MaxOutput - Output.size()));
  }
  close(Pipe[0]);
  // A child may close its output and linger; the deadline still holds.
  int Status = 0;
  for (;;) {
    if (TimedOut) {
      kill(Pid, SIGKILL);
      WaitFor(Pid);
      return false;
    }
    const pid_t W = waitpid(Pid, &Status, WNOHANG);
    if (W == Pid) break;
    if (W < 0 && errno != EINTR) return false;
    if (W == 0) {
      if (NowMs() >= Deadline) TimedOut = true;
      else usleep(5000);
    }
  }
  return !TimedOut && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

}  // namespace Meterix::Platform
