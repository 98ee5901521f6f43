// The main of the test programs that need a real X server: they run under
// xvfb-run, never on the desktop of whoever runs the tests.  Without an X
// server every test skips with XvfbSkipReason().
#pragma once

namespace Meterix::Testing {

// Null when an X server is there.
const char* XvfbSkipReason();

}  // namespace Meterix::Testing
