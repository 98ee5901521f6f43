// A desktop program a test runs beside itself on its X server: a window
// manager, a panel, a compositor.  Started with an argument list (never a
// shell), its output appended to a log file the test can print when it
// fails, and ended by its process id: SIGTERM, then a wait for it.  Unlike
// a protocol peer it has no "ready" of its own; the test watches the X
// server for that.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Meterix::Testing {

class TDesktopProgram {
 public:
  // Log empty: the output goes where the test's own goes.
  TDesktopProgram(const std::vector<std::string>& Args, const std::string& Log);
  ~TDesktopProgram() { Stop(); }
  TDesktopProgram(const TDesktopProgram&) = delete;
  TDesktopProgram& operator=(const TDesktopProgram&) = delete;

  bool Started() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }
  // A signal the program acts on (tint2 re-reads its configuration on SIGUSR1).
  void Signal(int Number) const;
  void Stop();

 private:
  pid_t FPid = -1;
};

}  // namespace Meterix::Testing
