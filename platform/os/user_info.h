// Who and where we run: the effective user's login name and home folder,
// the machine's host name and whether we hold administrator rights
// (effective root).  Each answers "" or false when the system cannot say;
// none throws.
#pragma once

#include <string>

namespace Meterix::Platform {

std::string EffectiveUserName();
// The name, or the user's number where the user has no name: never "".
std::string EffectiveUserNameOrNumber();
// $HOME when it is an absolute path, else the home folder of the effective
// user's password-database entry when that is absolute; "" when neither
// names one.  Every per-user path of the program (data, configuration,
// autostart entry) starts here, so "" must be refused by the caller, never
// taken for the root folder.
std::string UserHomeFolder();
std::string HostName();
bool IsEffectiveRoot();

}  // namespace Meterix::Platform
