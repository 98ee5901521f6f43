// A shortcut word as the user reads it ("Ctrl+Alt+G", "Shift+BkSp").  The
// word is the program's: a virtual-key code in the low byte (letters and
// digits as their capital ASCII codes, F1 = 0x70 ...) and the modifier
// bits 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt, 0x1000 Meta.
//
// The hot-key field and the main window's hot-key messages share it.  A
// key with no name gives an empty text, which is how the field knows a key
// cannot be recorded.
#pragma once

#include <cstdint>
#include <string>

namespace Meterix::Platform {

std::string ShortCutToText(uint16_t ShortCut);

}  // namespace Meterix::Platform
