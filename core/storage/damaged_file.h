// A database file the program cannot trust any more is never written over
// nor deleted: it is kept beside its old place under a name that says what
// it is and when it was found ("Meterix.db3.damaged-20260314-083015"), so
// that the user (or a recovery tool) still has every byte of it.
#pragma once

#include <string>

namespace Meterix {

// The name a file found damaged now is kept under; never a name in use
// ("-2", "-3", ... are added when one is).
std::string DamagedFileName(const std::string& FileName);

// Moves FileName aside to DamagedFileName, and its journal, when there is
// one, to that name's journal, so the two stay a pair.  Nothing is ever
// replaced.  Returns the new name; raises std::system_error when the file
// could not be moved (the file is then where it was).
std::string MoveDamagedAside(const std::string& FileName);

// Renames From to To, which must not exist (nothing is ever replaced);
// raises std::system_error.
void PutInPlace(const std::string& From, const std::string& To);

}  // namespace Meterix
