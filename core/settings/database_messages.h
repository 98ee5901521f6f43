// What the user is told when the usage cannot be written: what happened,
// what the program does about it (counting goes on, and everything counted
// waits for the next save that works), and, where the program can see it,
// what the user can do (a file or folder whose owner or mode keeps this
// user out, one marked immutable or append-only, a full disk).  Translated; the file names and the system's
// reason are quoted as they are.
#pragma once

#include <string>

namespace Meterix {

// A save of the usage into FileName failed for Reason.
std::string SaveFailureMessage(const std::string& FileName, const std::string& Reason, bool DiskFull);
// Start-up found that FileName cannot be written; the program waits for it.
std::string UnwritableDatabaseMessage(const std::string& FileName, const std::string& Reason, bool DiskFull);

}  // namespace Meterix
