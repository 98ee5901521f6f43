// An X server of a test's own, for a program the test starts as a separate
// process.  Xvfb chooses a free display itself and writes its number to a
// pipe once it accepts connections: a socket file left by an earlier server
// that was killed is neither mistaken for a running server nor a reason for
// two test programs to share a display.  The server is stopped on every path
// out of the test (SIGTERM so it removes its lock and socket, SIGKILL if it
// does not go).  Tests that run inside xvfb-run have a server already.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>

namespace Meterix::Testing {

class TXvfbServer {
 public:
  explicit TXvfbServer(const std::string& Screen = "800x600x24");
  ~TXvfbServer();
  TXvfbServer(const TXvfbServer&) = delete;
  TXvfbServer& operator=(const TXvfbServer&) = delete;

  // Started, and ready within the default wait limit (a loaded machine
  // takes seconds); the failure says which of the two it was not.
  ::testing::AssertionResult Up() const;
  const std::string& Display() const { return FDisplay; }
  pid_t Pid() const { return FPid; }

 private:
  std::string FDisplay;
  pid_t FPid = 0;
};

}  // namespace Meterix::Testing
