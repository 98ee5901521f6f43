// Pins what every test program must see before its first test: the time
// zone (local-time rules are part of what we test) and, for GUI tests, the
// offscreen Qt platform.  Values already set by the caller are kept.
#pragma once

namespace Meterix::Testing {

void PrepareTestEnvironment();

}  // namespace Meterix::Testing
