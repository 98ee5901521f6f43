// The file capabilities of the per-application counting helper.
//
// Only the helper holds capabilities, never the program itself: a Qt
// program with file capabilities, started by any user, would still load
// plugins from that user's QT_PLUGIN_PATH.  Installing makes the helper
// root:meterix 0750 with cap_bpf, cap_net_admin, cap_sys_ptrace and
// cap_dac_read_search permitted and effective, so only members of the
// system group "meterix" may run it.  A helper that anyone but root could
// have changed (the file, or a folder above it) is refused, since the
// capabilities would go to whatever they put there.  Removing takes the
// capabilities away and leaves root:root 0755.
#pragma once

#include <string>

namespace Meterix::Platform {

constexpr const char* HelperGroupName = "meterix";

// 0 on success, else an errno value; Why tells what failed.  Installing
// over an installed helper changes nothing on disk.  Needs root; makes the
// group (groupadd --system) when it does not exist.
int InstallHelperCapabilities(const std::string& HelperPath, std::string& Why);
int UninstallHelperCapabilities(const std::string& HelperPath, std::string& Why);

// The helper holds exactly the four capabilities, permitted and effective.
bool HelperHoldsCapabilities(const std::string& HelperPath);

}  // namespace Meterix::Platform
