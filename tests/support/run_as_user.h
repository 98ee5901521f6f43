// Running some test code as another user.  Some behaviour differs only
// for an ordinary user (what the kernel refuses, a user without a home or
// without a password-database entry), and the tests run as root: the code
// runs in a forked child that first gives up root for good.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace Meterix::Testing {

// The ids of the "nobody" account.
constexpr uid_t NobodyUid = 65534;
constexpr gid_t NobodyGid = 65534;

// True when this process may take other user ids (it is root).
bool CanRunAsOtherUser();

// Forks; the child drops its supplementary groups, sets its real, effective
// and saved ids to Gid and Uid (which takes every capability away), runs
// Body and hands Body's text back.  The text tells what went wrong instead
// when the ids cannot be set, Body throws, or the child dies.  The child
// ends with _exit, so nothing of the parent's state is torn down twice.
std::string RunAsUser(uid_t Uid, gid_t Gid, const std::function<std::string()>& Body);

}  // namespace Meterix::Testing
