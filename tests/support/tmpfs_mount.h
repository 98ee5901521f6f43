// A small tmpfs for one test, so that a full or read-only file system is a
// real one and not a mock: mounted at construction, lazily unmounted at
// destruction on every path out of the test, failed assertions included.
// A detached mount leaves the path at once even while the program under
// test still holds a file on it, so the folder can go with it.
//
// Mounting needs root.  The constructor never fails the test itself: the
// caller decides between GTEST_SKIP() << Error() and a hard failure, since
// some tests may run without it and others may not.
#pragma once

#include <sys/types.h>

#include <string>

namespace Meterix::Testing {

class TTmpfsMount {
 public:
  // Mounts a tmpfs of Size (as tmpfs takes it: "64k", "4m") whose root has
  // Mode, at Path, which is made when missing; an empty Path mounts at a
  // fresh folder under $TMPDIR.  A folder this object made is removed with
  // the mount; one that existed before stays.
  explicit TTmpfsMount(const std::string& Path = {}, const std::string& Size = "64k", mode_t Mode = 0700);
  ~TTmpfsMount();
  TTmpfsMount(const TTmpfsMount&) = delete;
  TTmpfsMount& operator=(const TTmpfsMount&) = delete;

  bool Mounted() const { return FMounted; }
  // Why the last mount or remount failed, "" when it did not.
  const std::string& Error() const { return FError; }
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

  // Makes the mounted file system read-only or writable again, keeping its
  // size and contents; false with Error() when the kernel refuses.
  bool Remount(bool ReadOnly);

 private:
  std::string FPath;
  std::string FSize;
  bool FMounted = false;
  bool FMadeFolder = false;
  std::string FError;
};

}  // namespace Meterix::Testing
