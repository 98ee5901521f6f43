#include "tests/support/xvfb_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace Meterix::Testing {

TXvfbServer::TXvfbServer(int DisplayBase, const std::string& Screen)
    : FDisplay(":" + std::to_string(DisplayBase + getpid() % 50)) {
  const std::string Socket = "/tmp/.X11-unix/X" + FDisplay.substr(1);
  const char* Argv[] = {"/usr/bin/Xvfb", FDisplay.c_str(), "-nolisten", "tcp", "-screen", "0", Screen.c_str(), nullptr};
  if (posix_spawn(&FPid, Argv[0], nullptr, nullptr, const_cast<char**>(Argv), environ) != 0) {
    FPid = 0;
    return;
  }
  for (int I = 0; I < 200 && access(Socket.c_str(), F_OK) != 0; ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  FReady = access(Socket.c_str(), F_OK) == 0;
}

::testing::AssertionResult TXvfbServer::Up() const {
  if (FPid <= 0) return ::testing::AssertionFailure() << "Xvfb did not start";
  if (!FReady) return ::testing::AssertionFailure() << "Xvfb did not come up";
  return ::testing::AssertionSuccess();
}

TXvfbServer::~TXvfbServer() {
  if (FPid > 0 && kill(FPid, SIGKILL) == 0) waitpid(FPid, nullptr, 0);
}

}  // namespace Meterix::Testing
