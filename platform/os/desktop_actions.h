// Opening documents and playing sounds by handing them to the desktop's
// own programs, started with argument lists so that no character of a
// file name or address is ever read by a shell.  Neither waits for the
// program to finish.
#pragma once

#include <string>

namespace Meterix::Platform {

// Opens a file, folder or web address with its associated program through
// xdg-open.  True when xdg-open was started.  A text starting with "-"
// would read as an option: an existing path of that kind is passed as
// "./-…", anything else of that kind is refused.
bool OpenDocument(const std::string& FileOrUrl);

// Shows the installed manual page Name in Section through the desktop's
// handler for man: addresses (a help browser), by xdg-open.  True when it
// was started; false, with nothing started, when man finds no such page
// (its own search path, MANPATH and language included) or the desktop
// names no program for man: addresses.  Name and Section are words of
// letters, digits, ".", "_" and "-", not starting with "-".
bool OpenManualPage(const std::string& Name, const std::string& Section);

// Plays a sound file through paplay, falling back to aplay when paplay is
// missing or fails (no sound server).  Only an existing regular file is
// handed over.  True when a player was started.
bool PlaySoundFile(const std::string& FileName);

}  // namespace Meterix::Platform
