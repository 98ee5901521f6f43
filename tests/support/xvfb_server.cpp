#include "tests/support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include "tests/support/stop_child.h"
#include "tests/support/wait_for.h"

#include <chrono>

extern char** environ;

namespace Meterix::Testing {

namespace {

// The display number Xvfb writes ("162\n") once it is ready; empty when it
// closed the pipe or stayed silent.
std::string ReadDisplayNumber(int Fd) {
  std::string Number;
  const auto Deadline = std::chrono::steady_clock::now() + DefaultWaitLimit;
  while (std::chrono::steady_clock::now() < Deadline) {
    pollfd P{Fd, POLLIN, 0};
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (poll(&P, 1, int(Left.count()) + 1) <= 0) break;
    char C;
    if (read(Fd, &C, 1) != 1) break;
    if (C == '\n') return Number;
    Number += C;
  }
  return {};
}

}  // namespace

TXvfbServer::TXvfbServer(const std::string& Screen) {
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) return;
  const std::string Fd = std::to_string(Pipe[1]);
  // -noreset: the tests hold no connection of their own, only tools that
  // come and go; a server that resets when its last client leaves drops a
  // program that is still connecting at that moment.
  const char* Argv[] = {"/usr/bin/Xvfb", "-displayfd", Fd.c_str(), "-nolisten", "tcp", "-noreset",
                        "-screen", "0", Screen.c_str(), nullptr};
  // Only the write end goes to the server, kept open across its exec.
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], Pipe[1]);
  if (posix_spawn(&FPid, Argv[0], &Actions, nullptr, const_cast<char**>(Argv), environ) != 0) FPid = 0;
  posix_spawn_file_actions_destroy(&Actions);
  close(Pipe[1]);
  if (FPid > 0) {
    const std::string Number = ReadDisplayNumber(Pipe[0]);
    if (!Number.empty()) FDisplay = ":" + Number;
  }
  close(Pipe[0]);
}

::testing::AssertionResult TXvfbServer::Up() const {
  if (FPid <= 0) return ::testing::AssertionFailure() << "Xvfb did not start";
  if (FDisplay.empty()) return ::testing::AssertionFailure() << "Xvfb did not come up";
  return ::testing::AssertionSuccess();
}

TXvfbServer::~TXvfbServer() {
  StopChild(FPid, 2000);
}

}  // namespace Meterix::Testing
