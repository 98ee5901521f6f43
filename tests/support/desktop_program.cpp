#include "tests/support/desktop_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Meterix::Testing {

TDesktopProgram::TDesktopProgram(const std::vector<std::string>& Args, const std::string& Log) {
  std::vector<char*> Argv;
  for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (!Log.empty()) {
    posix_spawn_file_actions_addopen(&Actions, 1, Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&Actions, 1, 2);
  }
  if (posix_spawn(&FPid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0) FPid = -1;
  posix_spawn_file_actions_destroy(&Actions);
}

void TDesktopProgram::Signal(int Number) const {
  if (FPid > 0) kill(FPid, Number);
}

void TDesktopProgram::Stop() {
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  // A panel or window manager that hangs on the request (a panel was once
  // seen to sit in its poll with the signal caught) is killed after five
  // seconds: a test must never wait for its desktop forever.
  int Status = 0;
  for (int Waited = 0; Waited < 5000; Waited += 20) {
    if (waitpid(FPid, &Status, WNOHANG) == FPid) {
      FPid = -1;
      return;
    }
    usleep(20000);
  }
  kill(FPid, SIGKILL);
  waitpid(FPid, &Status, 0);
  FPid = -1;
}

}  // namespace Meterix::Testing
