// The tmpfs helper itself: the tests that lean on it only notice a mount
// that is missing, not one that outlives them, nor one of the wrong size or
// mode, so those are checked here against what the kernel reports.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_data_folder.h"
#include "tests/support/tmpfs_mount.h"

namespace Meterix::Testing {
namespace {

// True when Path is the mount point of some mount of this process.
bool IsMountPoint(const std::string& Path) {
  std::ifstream In("/proc/self/mountinfo");
  for (std::string Line; std::getline(In, Line);) {
    std::istringstream Fields(Line);
    std::string Id, Parent, Device, Root, Point;
    Fields >> Id >> Parent >> Device >> Root >> Point;
    if (Point == Path) return true;
  }
  return false;
}

bool Exists(const std::string& Path) {
  struct stat St;
  return lstat(Path.c_str(), &St) == 0;
}

class TmpfsMount : public TempDataFolderTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  }
};

TEST_F(TmpfsMount, SizeModeAndPlaceAsAskedAndNothingLeftAfterwards) {
  struct TCase {
    const char* Name;
    std::string Where;  // "" for a fresh folder
    bool FolderExists;
    std::string Size;
    uint64_t Bytes;
    mode_t Mode;
  };
  const std::string Made = DataFolder.File("made");
  const std::string Existing = DataFolder.File("existing");
  ASSERT_EQ(mkdir(Existing.c_str(), 0755), 0);
  const TCase Cases[] = {
      {"a fresh folder", "", false, "64k", 64 * 1024, 0700},
      {"a folder it makes", Made, false, "4m", 4 * 1024 * 1024, 0750},
      {"a folder that was there", Existing, true, "128k", 128 * 1024, 01777},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string Path;
    {
      TTmpfsMount Mount(Case.Where, Case.Size, Case.Mode);
      ASSERT_TRUE(Mount.Mounted()) << Mount.Error();
      EXPECT_EQ(Mount.Error(), "");
      Path = Mount.Path();
      if (!Case.Where.empty()) {
        EXPECT_EQ(Path, Case.Where);
      }
      EXPECT_TRUE(IsMountPoint(Path));
      struct statfs Fs;
      ASSERT_EQ(statfs(Path.c_str(), &Fs), 0);
      EXPECT_EQ(Fs.f_type, TMPFS_MAGIC);
      struct statvfs Vfs;
      ASSERT_EQ(statvfs(Path.c_str(), &Vfs), 0);
      EXPECT_EQ(uint64_t(Vfs.f_blocks) * Vfs.f_frsize, Case.Bytes);
      struct stat St;
      ASSERT_EQ(stat(Path.c_str(), &St), 0);
      EXPECT_EQ(St.st_mode & 07777, Case.Mode);
      WriteFile(Mount.File("left.txt"), "left behind");
    }
    EXPECT_FALSE(IsMountPoint(Path));
    EXPECT_EQ(Exists(Path), Case.FolderExists);
    if (Case.FolderExists) {
      EXPECT_FALSE(Exists(Path + "/left.txt")) << "the tmpfs's file shows through";
    }
  }
}

// A file still open on the tmpfs (a program that has not ended yet) does
// not keep the mount, and the holder can still use it.
TEST_F(TmpfsMount, AFileStillOpenDoesNotKeepTheMount) {
  std::string Path;
  int Fd = -1;
  {
    TTmpfsMount Mount(DataFolder.File("busy"));
    ASSERT_TRUE(Mount.Mounted()) << Mount.Error();
    Path = Mount.Path();
    Fd = open(Mount.File("open").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(Fd, 0) << strerror(errno);
  }
  EXPECT_FALSE(IsMountPoint(Path));
  EXPECT_FALSE(Exists(Path));
  EXPECT_EQ(write(Fd, "x", 1), 1);
  close(Fd);
}

TEST_F(TmpfsMount, ReadOnlyAndBackKeepSizeAndContents) {
  TTmpfsMount Mount({}, "64k");
  ASSERT_TRUE(Mount.Mounted()) << Mount.Error();
  WriteFile(Mount.File("kept"), "kept bytes");
  ASSERT_TRUE(Mount.Remount(true)) << Mount.Error();
  EXPECT_LT(open(Mount.File("new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), 0);
  EXPECT_EQ(errno, EROFS);
  ASSERT_TRUE(Mount.Remount(false)) << Mount.Error();
  WriteFile(Mount.File("new"), "new bytes");
  EXPECT_EQ(ReadFile(Mount.File("kept")), "kept bytes");
  struct statvfs Vfs;
  ASSERT_EQ(statvfs(Mount.Path().c_str(), &Vfs), 0);
  EXPECT_EQ(uint64_t(Vfs.f_blocks) * Vfs.f_frsize, 64u * 1024);
}

// What cannot be mounted says why, and leaves no folder of its making.
TEST_F(TmpfsMount, AFailedMountExplainsItself) {
  const std::string Where = DataFolder.File("bad");
  {
    TTmpfsMount Mount(Where, "lots");
    EXPECT_FALSE(Mount.Mounted());
    EXPECT_NE(Mount.Error().find("cannot mount a tmpfs (size=lots,mode=0700) at " + Where), std::string::npos)
        << Mount.Error();
    EXPECT_FALSE(Mount.Remount(true));
    EXPECT_FALSE(IsMountPoint(Where));
  }
  EXPECT_FALSE(Exists(Where));
  TTmpfsMount Nowhere(DataFolder.File("no/such/parent"));
  EXPECT_FALSE(Nowhere.Mounted());
  EXPECT_NE(Nowhere.Error().find("No such file or directory"), std::string::npos) << Nowhere.Error();
}

}  // namespace
}  // namespace Meterix::Testing
