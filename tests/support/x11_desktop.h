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

namespace Meterix::Testing {

// Runs the event loop until Done() or Limit has passed; false on time out.
bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = std::chrono::seconds(10));

// Runs the event loop for a while: events the X server has yet to send
// (a map, a move, a repaint) arrive and are handled.
void Pump(int Ms);

// Starts openbox into Manager (its output in Log, when given) and waits
// until it manages the screen; fails with its log when it does not within
// Limit.  The mark an earlier manager left on the root window is removed
// first, or the wait would pass at once and a window mapped next could
// stay unmapped.
::testing::AssertionResult StartOpenbox(std::unique_ptr<TDesktopProgram>& Manager, const std::string& Log,
                                        std::chrono::milliseconds Limit);

}  // namespace Meterix::Testing
