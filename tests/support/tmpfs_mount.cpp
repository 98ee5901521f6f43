/*
 * Mounts a small tmpfs, switches it between read-only and writable, and takes it down again. The
 * constructor stops at the first step that fails and leaves the reason in FError. FMounted and
 * FMadeFolder record how far it got, so the destructor undoes just those steps.
 */
#include "tests/support/tmpfs_mount.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Meterix::Testing {

TTmpfsMount::TTmpfsMount(const std::string& Path, const std::string& Size, mode_t Mode) : FPath(Path), FSize(Size) {
  if (geteuid() != 0) {
    FError = "mounting a tmpfs needs root";
    return;
  }
  if (FPath.empty()) {
    const char* Tmp = getenv("TMPDIR");
    std::string Pattern = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/meterix-tmpfs-XXXXXX";
    // mkdtemp replaces the X's in place, so Pattern holds the real path afterwards.
    if (!mkdtemp(Pattern.data())) {
      FError = "cannot make a folder for a tmpfs: " + std::string(strerror(errno));
      return;
    }
    FPath = Pattern;
    FMadeFolder = true;
  } else if (mkdir(FPath.c_str(), 0700) == 0) {
    FMadeFolder = true;
  } else if (errno != EEXIST) {
    FError = "cannot make " + FPath + ": " + strerror(errno);
    return;
  }
  char Octal[16];
  // The mode option is read as octal: 0700 becomes "0700". The mask keeps the permission, set-ID
  // and sticky bits.
  std::snprintf(Octal, sizeof Octal, "%04o", unsigned(Mode & 07777));
  const std::string Options = "size=" + FSize + ",mode=" + Octal;
  if (mount("tmpfs", FPath.c_str(), "tmpfs", 0, Options.c_str()) != 0) {
    FError = "cannot mount a tmpfs (" + Options + ") at " + FPath + ": " + strerror(errno);
    return;
  }
  FMounted = true;
}

TTmpfsMount::~TTmpfsMount() {
  // Detached rather than unmounted: a file the program under test still
  // holds open must not keep the mount, nor fail the next test.
  if (FMounted) umount2(FPath.c_str(), MNT_DETACH);
  // This must follow the unmount, since a folder cannot be removed while it is a mount point.
  if (FMadeFolder) rmdir(FPath.c_str());
}

bool TTmpfsMount::Remount(bool ReadOnly) {
  if (!FMounted) {
    if (FError.empty()) FError = "no tmpfs is mounted at " + FPath;
    return false;
  }
  const std::string Options = "size=" + FSize;
  if (mount("tmpfs", FPath.c_str(), "tmpfs", MS_REMOUNT | (ReadOnly ? MS_RDONLY : 0),
            Options.c_str()) != 0) {
    FError = std::string("cannot remount the tmpfs at ") + FPath + (ReadOnly ? " read-only: " : " writable: ") +
             strerror(errno);
    return false;
  }
  FError.clear();
  return true;
}

}  // namespace Meterix::Testing
