// Finding the cgroup2 hierarchy in mount tables of the set-ups we meet.
#include "platform/net/cgroup_root.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace Meterix::Platform {
namespace {

// Writes each mount table to a scratch file, has FindCgroup2Root parse it and compares the mount
// point it returns, where an empty string means no usable cgroup2 mount.
TEST(CgroupRoot, FindsTheHierarchysRootMount) {
  struct TCase {
    const char* What;
    const char* Table;
    const char* Root;
  };
  // In the sub-tree case the first line's root field is /user.slice, so the second line, whose
  // root is /, must win; its \040 is mountinfo's octal escape for a space and must come back
  // decoded.
  const TCase Cases[] = {
      {"unified", "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n", "/sys/fs/cgroup"},
      {"hybrid",
       "31 22 0:28 / /sys/fs/cgroup ro,nosuid - tmpfs tmpfs ro,mode=755\n"
       "32 31 0:29 / /sys/fs/cgroup/unified rw,nosuid shared:5 - cgroup2 cgroup2 rw\n"
       "33 31 0:30 / /sys/fs/cgroup/memory rw shared:6 - cgroup cgroup rw,memory\n",
       "/sys/fs/cgroup/unified"},
      {"a sub-tree mounted first", "40 1 0:26 /user.slice /mnt/part rw - cgroup2 cgroup2 rw\n"
                                   "41 1 0:26 / /mnt/whole\\040tree rw - cgroup2 cgroup2 rw\n",
       "/mnt/whole tree"},
      {"only cgroup v1", "33 31 0:30 / /sys/fs/cgroup/memory rw shared:6 - cgroup cgroup rw,memory\n", ""},
      {"a mount whose options name cgroup2", "50 1 0:40 / /mnt/x rw - tmpfs cgroup2 rw\n", ""},
      {"garbage", "no dash here\n - \n\n", ""},
  };
  // The process id keeps test processes running in parallel off each other's file.
  const std::string Path = "/tmp/meterix-mountinfo-" + std::to_string(::getpid());
  for (const auto& C : Cases) {
    // The temporary stream closes at the semicolon, so the table is flushed before it is read;
    // reopening truncates the previous case's.
    std::ofstream(Path) << C.Table;
    EXPECT_EQ(FindCgroup2Root(Path), C.Root) << C.What;
  }
  ::unlink(Path.c_str());
  EXPECT_EQ(FindCgroup2Root("/nonexistent/mountinfo"), "");
}

}  // namespace
}  // namespace Meterix::Platform
