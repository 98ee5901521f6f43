// Background processing while the program builds its main form at log-in,
// so that it does not slow down the rest of the session's start.
//
// Only the I/O priority is lowered, to the idle class.  The CPU side is
// left alone on purpose: any user may lower a thread's scheduling
// (SCHED_IDLE, a higher nice value), but an ordinary user may not raise it
// again (RLIMIT_NICE is 0 by default), and every thread started in the
// meantime would inherit it for the whole session.  The I/O class can be
// raised back from idle by any user.
//
// Threads inherit the I/O priority too, so leaving gives the caller's
// former priority back to the caller and to every thread of the process
// that was started while the mode lasted and still carries the inherited
// idle class.  Threads that existed before are not touched.
//
// Called from one thread (start-up); not to be nested.
#pragma once

namespace Meterix::Platform {

// Both return false when the system refused; neither raises.  Leaving
// without having entered changes nothing and answers true.
bool EnterBackgroundMode();
bool LeaveBackgroundMode();

}  // namespace Meterix::Platform
