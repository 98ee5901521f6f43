// The guard between outside text and the SMTP command line.  Anything that
// ends up on a command line or in a header (addresses, credentials, names)
// passes CheckNoLineBreak first, so no value can end a line early and
// smuggle a second command or header in behind it.
#pragma once

#include <string>

namespace Kinlet {

// Raises EKinletException "<What> contains a line break" for NUL, CR or LF.
void CheckNoLineBreak(const std::string& Text, const std::string& What);
// The checked command followed by CR LF.
std::string CommandBytes(const std::string& Command);

}  // namespace Kinlet
