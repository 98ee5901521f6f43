#include "platform/os/data_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/os/user_info.h"

namespace Meterix::Platform {

namespace {

bool IsFolder(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

std::string Join(std::string Base, const std::string& Company, const std::string& Product) {
  for (const std::string* Word : {&Company, &Product}) {
    if (Word->empty()) continue;
    if (Base.empty() || Base.back() != '/') Base += '/';
    Base += *Word;
  }
  return Base;
}

}  // namespace

std::string DataFileRefusal(const std::string& FileName) { return TrustedFileRefusal(FileName, "The data folder"); }

std::string TrustedFileRefusal(const std::string& FileName, const std::string& FolderText) {
  const size_t Slash = FileName.find_last_of('/');
  const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : FileName.substr(0, Slash);
  struct stat Dir;
  if (stat(Folder.c_str(), &Dir) != 0) return {};  // the caller's own open reports a missing folder
  if (Dir.st_mode & S_IWOTH) return FolderText + " " + Folder + " is writable by other users";
  const bool Shared = (Dir.st_mode & S_IWGRP) != 0;
  struct stat St;
  if (lstat(FileName.c_str(), &St) != 0) return {};
  if (S_ISLNK(St.st_mode)) return FileName + " is a symbolic link";
  if (!S_ISREG(St.st_mode)) return FileName + " is not a regular file";
  if (St.st_mode & S_IWOTH) return FileName + " is writable by other users";
  if ((St.st_mode & S_IWGRP) && !Shared) return FileName + " is writable by its group";
  return {};
}

namespace {

// Whether the owner and mode bits let this process's user write St's file
// (root may write whatever the bits say).
bool ModeLetsWrite(const struct stat& St) {
  const uid_t Uid = geteuid();
  if (Uid == 0) return true;
  if (St.st_uid == Uid) return (St.st_mode & S_IWUSR) != 0;
  bool InGroup = St.st_gid == getegid();
  if (!InGroup) {
    const int Count = getgroups(0, nullptr);
    std::vector<gid_t> Groups(Count > 0 ? static_cast<size_t>(Count) : 0);
    const int Got = Count > 0 ? getgroups(Count, Groups.data()) : 0;
    for (int I = 0; I < Got && !InGroup; ++I) InGroup = Groups[static_cast<size_t>(I)] == St.st_gid;
  }
  return (St.st_mode & (InGroup ? S_IWGRP : S_IWOTH)) != 0;
}

}  // namespace

bool WriteBlockedByOwnerOrMode(const std::string& Path, std::string& Owner, std::string& Mode) {
  struct stat St;
  if (stat(Path.c_str(), &St) != 0) return false;
  // A read-only file system is no matter of owner or mode.
  if (access(Path.c_str(), W_OK) == 0 || (errno != EACCES && errno != EPERM)) return false;
  // Owner and mode would let this user write: something else refuses (a
  // mark of the file system, see MarkedUnchangeable), which chown or chmod
  // would not mend.
  if (ModeLetsWrite(St)) return false;
  char Text[8];
  std::snprintf(Text, sizeof Text, "%04o", unsigned(St.st_mode & 07777));
  Mode = Text;
  Owner = std::to_string(St.st_uid);
  passwd Entry;
  passwd* Found = nullptr;
  std::vector<char> Buffer(16384);
  if (getpwuid_r(St.st_uid, &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found && Found->pw_name &&
      *Found->pw_name)
    Owner = Found->pw_name;
  return true;
}

TUnchangeableMark MarkedUnchangeable(const std::string& Path) {
  // O_PATH would not do for the ioctl; a file the user may not even read
  // cannot be looked at, and is then told by its owner and mode instead.
  const int Fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) return TUnchangeableMark::None;
  int Flags = 0;
  const bool Got = ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0;
  close(Fd);
  if (!Got) return TUnchangeableMark::None;
  if (Flags & FS_IMMUTABLE_FL) return TUnchangeableMark::Immutable;
  if (Flags & FS_APPEND_FL) return TUnchangeableMark::AppendOnly;
  return TUnchangeableMark::None;
}

bool CreatePrivateFolders(const std::string& Path) {
  if (Path.empty()) return false;
  if (IsFolder(Path)) return true;
  // Walk down from the root so each missing level is made by us with 0700.
  size_t Pos = 0;
  for (;;) {
    Pos = Path.find('/', Pos + 1);
    const std::string Part = Path.substr(0, Pos);
    if (!Part.empty() && !IsFolder(Part)) {
      if (mkdir(Part.c_str(), 0700) == 0) chmod(Part.c_str(), 0700);
      else if (errno != EEXIST) return false;
    }
    if (Pos == std::string::npos) break;
  }
  return IsFolder(Path);
}

std::string UserDataHome() {
  std::string Folder;
  if (const char* Xdg = getenv("XDG_DATA_HOME"); Xdg && *Xdg == '/') {
    Folder = Xdg;
  } else {
    const std::string Home = UserHomeFolder();
    if (Home.empty()) return {};
    Folder = Home + (Home.back() == '/' ? "" : "/") + ".local/share";
  }
  CreatePrivateFolders(Folder);
  return Folder;
}

std::string ProductDataFolder(const std::string& Company, const std::string& Product,
                              const std::string& SystemBase) {
  if (const char* Fixed = getenv("METERIX_DATA_DIR"); Fixed && *Fixed) {
    CreatePrivateFolders(Fixed);
    return Fixed;
  }
  if (!Company.empty() || !Product.empty()) {
    const std::string Shared = Join(SystemBase, Company, Product);
    if (IsFolder(Shared) && faccessat(AT_FDCWD, Shared.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return Shared;
  }
  const std::string Home = UserDataHome();
  if (Home.empty()) return {};
  const std::string Folder = Join(Home, Company, Product);
  CreatePrivateFolders(Folder);
  return Folder;
}

}  // namespace Meterix::Platform
