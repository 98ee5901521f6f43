/*
 * Polls for the child's exit about every 20 ms after SIGTERM; once the grace period is used up,
 * sends SIGKILL and blocks until the child is reaped.
 */
#include "tests/support/stop_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace Meterix::Testing {

int StopChild(pid_t Pid, int GraceMs) {
  // kill() with 0 or a negative pid would signal whole process groups.
  if (Pid <= 0) return -1;
  kill(Pid, SIGTERM);
  int Status = 0;
  for (int Waited = 0; Waited < GraceMs; Waited += 20) {
    const pid_t R = waitpid(Pid, &Status, WNOHANG);
    if (R == Pid) return Status;
    if (R < 0 && errno != EINTR) return -1;
    usleep(20000);
  }
  kill(Pid, SIGKILL);
  for (;;) {
    const pid_t R = waitpid(Pid, &Status, 0);
    if (R == Pid) return Status;
    if (errno != EINTR) return -1;
  }
}

}  // namespace Meterix::Testing
