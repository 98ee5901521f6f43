// Expansion of environment-variable references in stored texts (log file
// paths, report targets) without a shell: nothing is executed, no word is
// split, no wildcard matched.
//
// Both notations are understood: %NAME% (settings written on Windows keep
// them) and $NAME or ${NAME}.  A reference to a variable that is not set
// stays exactly as written; a variable set to "" expands to nothing.  The
// result has no length limit.
#pragma once

#include <string>
#include <string_view>

namespace Meterix::Platform {

std::string ExpandEnvironmentText(std::string_view Text);

}  // namespace Meterix::Platform
