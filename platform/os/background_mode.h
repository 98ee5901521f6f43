// Background processing for the calling thread: the lowest CPU and I/O
// priority, used while the program builds its main form at log-in so that
// it does not slow down the rest of the session's start.
#pragma once

namespace Meterix::Platform {

// Both return false when the system refused (the thread keeps its
// priority); neither raises.
bool EnterBackgroundMode();
bool LeaveBackgroundMode();

}  // namespace Meterix::Platform
