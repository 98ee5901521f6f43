/*
 * Spawns a program directly from its argument list, with optional logging, and keeps its process
 * id as the only state. An id of -1 means nothing is running, which turns Signal and Stop into
 * no-ops.
 */
#include "tests/support/desktop_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include "tests/support/stop_child.h"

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
    // Must follow the open above: stderr becomes a copy of the stdout just redirected to the log.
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
  StopChild(FPid, 5000);
  // Forgetting the id makes a second Stop, such as the destructor's, harmless.
  FPid = -1;
}

}  // namespace Meterix::Testing
