// Where the cgroup2 hierarchy is mounted.  A stock system mounts it at
// /sys/fs/cgroup; hybrid set-ups put it elsewhere (/sys/fs/cgroup/unified),
// so it is read from the mount table rather than assumed.
#pragma once

#include <string>

namespace Meterix::Platform {

// The mount point of the hierarchy's root, from a mountinfo file; empty
// when cgroup2 is not mounted.
std::string FindCgroup2Root(const std::string& MountInfo = "/proc/self/mountinfo");

}  // namespace Meterix::Platform
