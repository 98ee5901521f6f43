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

// Plays a sound file through paplay, falling back to aplay when paplay is
// missing or fails (no sound server).  Only an existing regular file is
// handed over.  True when a player was started.
bool PlaySoundFile(const std::string& FileName);

}  // namespace Meterix::Platform
