// Who and where we run: the effective user's login name, the machine's
// host name and whether we hold administrator rights (effective root).
// Each answers "" or false when the system cannot say; none throws.
#pragma once

#include <string>

namespace Meterix::Platform {

std::string EffectiveUserName();
std::string HostName();
bool IsEffectiveRoot();

}  // namespace Meterix::Platform
