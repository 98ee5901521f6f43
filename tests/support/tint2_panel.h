// tint2 as the panel of the X11 tests: its configuration along one edge,
// 30 pixels thick, with a task list and a clock (and a system tray when
// asked), the way a desktop session sets it up; and the program itself,
// started on a configuration file and ended by its process id.
#pragma once

#include <memory>
#include <string>

#include "tests/support/desktop_program.h"

namespace Meterix::Testing {

// Position as tint2 spells it ("bottom center horizontal").
std::string Tint2Config(const std::string& Position, bool WithTray);

// SIGUSR1 makes it read ConfigFile again.
std::unique_ptr<TDesktopProgram> StartTint2(const std::string& ConfigFile, const std::string& Log);

}  // namespace Meterix::Testing
