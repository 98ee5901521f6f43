// Whether the program may create files in a folder, found out the only
// reliable way: by creating one.  Permission bits alone do not tell
// (read-only mounts, ACLs, root's override, quota-less network shares).
#pragma once

#include <string>

namespace Meterix::Platform {

// Creates a uniquely named file in Folder (exclusive create, so nothing
// existing is touched) and removes it again.  The name starts with the
// first three characters of the program's name.  False for an empty,
// missing or read-only folder; nothing is left behind either way.
bool IsFolderWritable(const std::string& Folder);

}  // namespace Meterix::Platform
