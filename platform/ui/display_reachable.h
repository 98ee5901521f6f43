// Whether the toolkit will find a display to open, asked before the
// application object is made: the toolkit ends the process with an abort
// and a message about its plugins when none answers, which tells a user
// at a terminal (or a log-in script) nothing and leaves a core dump.
//
// Only the two display kinds the toolkit falls back on are tried: an X
// server (the -display argument or DISPLAY) and a Wayland compositor
// (WAYLAND_DISPLAY, relative to XDG_RUNTIME_DIR).  A platform chosen by
// -platform or QT_QPA_PLATFORM that is neither (offscreen, vnc, ...) needs
// no display and is left to the toolkit.
#pragma once

#include <string>
#include <vector>

namespace Meterix::Platform {

// The arguments as given (without the program name).  False when no
// display answers; Shown then names what was tried ("DISPLAY=:5", or empty
// when nothing names a display).
bool DisplayReachable(const std::vector<std::string>& Arguments, std::string& Shown);

}  // namespace Meterix::Platform
