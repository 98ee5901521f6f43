// An X server of a test's own, for a program the test starts as a separate
// process: Xvfb on a display number of the caller's range, ready once its
// socket exists, and killed by its process id (SIGKILL, then waited for)
// on every path out of the test.  Tests that run inside xvfb-run have a
// server already and do not need this.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>

namespace Meterix::Testing {

class TXvfbServer {
 public:
  // The display is ":" DisplayBase + pid % 50, so that test programs
  // running side by side pick different ones.
  TXvfbServer(int DisplayBase, const std::string& Screen = "800x600x24");
  ~TXvfbServer();
  TXvfbServer(const TXvfbServer&) = delete;
  TXvfbServer& operator=(const TXvfbServer&) = delete;

  // Started, and its socket there within five seconds; the failure says
  // which of the two it was not.
  ::testing::AssertionResult Up() const;
  const std::string& Display() const { return FDisplay; }
  pid_t Pid() const { return FPid; }

 private:
  std::string FDisplay;
  pid_t FPid = 0;
  bool FReady = false;
};

}  // namespace Meterix::Testing
