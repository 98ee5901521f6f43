// Ends a child process a test started: SIGTERM, a grace period for it to
// exit, then SIGKILL, and the child reaped either way.  A test must never
// wait forever for a peer, panel or X server that caught the request and
// hangs (a panel was once seen sitting in its poll with SIGTERM caught).
#pragma once

#include <sys/types.h>

namespace Meterix::Testing {

// The wait status of its end, or -1 when there was no child to reap.
int StopChild(pid_t Pid, int GraceMs);

}  // namespace Meterix::Testing
