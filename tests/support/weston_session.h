// A Wayland desktop of a test's own: weston on its headless back end, in a
// runtime folder of its own, with XWayland when asked (DISPLAY is then the
// X display weston chose and announced in its log).  The debug protocol is
// on, so weston-screenshooter can take pictures of the whole output.
// Stopped on every path out of the test; its log is printed when the test
// failed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/peer_process.h"

namespace Meterix::Testing {

class TWestonSession {
 public:
  explicit TWestonSession(bool WithXWayland, int Width = 800, int Height = 600);
  ~TWestonSession();
  TWestonSession(const TWestonSession&) = delete;
  TWestonSession& operator=(const TWestonSession&) = delete;

  // Started and accepting clients; the failure says why not.
  ::testing::AssertionResult Up() const;

  // What a client of this desktop needs in its environment: the runtime
  // folder and socket, and DISPLAY with XWayland.
  const std::string& RuntimeDir() const { return FRuntimeDir; }
  const std::string& WaylandDisplay() const { return FSocket; }
  const std::string& XDisplay() const { return FXDisplay; }
  std::vector<std::string> ClientEnvironment() const;

  // A picture of the output as a PNG file in the runtime folder; empty when
  // the screenshooter failed (the failure is added to the test).
  std::string Screenshot();
  std::string Log() const { return FWeston.Log(); }

 private:
  TPeerProcess FWeston;
  std::string FRuntimeDir, FSocket, FXDisplay, FError;
  int FShots = 0;
};

}  // namespace Meterix::Testing
