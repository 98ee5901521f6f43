// The shared start of the widget tests on a real X server: waiting for
// what the server and the toolkit report while the event loop runs (a
// window is mapped, a property appears), and openbox as the window manager
// that frames the windows.  Needs the application object of the X11 test
// main; the Qt-free parts are in x11_tools.h and desktop_program.h.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/desktop_program.h"
#include "tests/support/wait_for.h"

namespace Meterix::Testing {

// Runs the event loop until Done() or Limit has passed; false on time out.
// The limit only ends a wait for what never comes: a server, window manager
// and program sharing a loaded machine take many seconds for a map.
bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = DefaultWaitLimit);

// Runs the event loop for a while: events the X server has yet to send
// (a map, a move, a repaint) arrive and are handled.
void Pump(int Ms);

// A round trip to the X server on the toolkit's own connection, the event
// loop, and one more round trip: everything the server had sent this
// program before (the input of an xdotool that has ended, a configure, an
// expose) has been handled on return, and what was drawn in answer is on
// the server for an outside client (import, xwininfo) to see.
void SyncWithX();

// Starts openbox into Manager (its output in Log, when given) and waits
// until it manages the screen and frames the windows mapped on it (a probe,
// x11_tools.h); fails with its log when it does not within Limit.  The mark an earlier manager left on the root window is removed
// first, or the wait would pass at once and a window mapped next could
// stay unmapped.
::testing::AssertionResult StartOpenbox(std::unique_ptr<TDesktopProgram>& Manager, const std::string& Log,
                                        std::chrono::milliseconds Limit);

// The openbox the cases of one test program share on their X server: the
// first case that wants a window manager starts it, the next ones find it
// running, a case that must run without one stops it (Wanted false), and
// the X11 test main ends it after the last case.  A case leaves the screen
// as it found it (its windows closed, its struts gone).
::testing::AssertionResult UseSharedOpenbox(bool Wanted, std::chrono::milliseconds Limit);
void StopSharedDesktop();

}  // namespace Meterix::Testing
