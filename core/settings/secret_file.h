// Small per-user files for secrets that must stay recoverable (the mail
// password) but must not sit in the database all users share.  A file is
// readable by its owner only (0600, in a 0700 folder), written to a temporary
// file and renamed into place, and never followed through a link.
#pragma once

#include <string>

namespace Meterix {

// The user's configuration folder for the program:
// $XDG_CONFIG_HOME/Larkfield/Meterix (default ~/.config/...).  Raises when
// neither that variable nor a home folder is there.
std::string UserConfigFolder();

// Empty when the file is missing; raises std::runtime_error when it exists
// but cannot be read, or is not a private regular file.
std::string ReadSecretFile(const std::string& FileName);
// An empty value removes the file.
void WriteSecretFile(const std::string& FileName, const std::string& Value);

}  // namespace Meterix
