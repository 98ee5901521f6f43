// Virtual-key codes, as stored in a shortcut word, to X keysyms.  The
// stored codes name keys by their meaning on a US layout (0x41 is A, 0xBA
// the semicolon key ...); X names them by keysym, and the keyboard map of
// the running server then says which physical keys carry that keysym.
#pragma once

#include <cstdint>

namespace Meterix::Platform {

// 0 when the code names no key we can ask X for.
uint32_t VirtualKeyToKeySym(uint16_t VirtualKey);

}  // namespace Meterix::Platform
