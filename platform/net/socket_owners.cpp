// The /proc walk behind socket owners.  It runs once per table refresh, so
// it reads links with readlinkat on the open folder and never builds a path
// string per descriptor.
#include "platform/net/socket_owners.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Meterix::Platform {

namespace {

// A process folder's name: decimal digits only, fitting 32 bits.
bool ParsePid(const char* Name, uint32_t& PID) {
  uint64_t Value = 0;
  if (*Name == 0) return false;
  for (const char* P = Name; *P; ++P) {
    if (*P < '0' || *P > '9') return false;
    Value = Value * 10 + uint64_t(*P - '0');
    if (Value > 0xFFFFFFFFu) return false;
  }
  PID = uint32_t(Value);
  return PID != 0;
}

}  // namespace

bool ParseSocketLink(const char* Text, size_t Size, uint64_t& Inode) {
  static constexpr char Prefix[] = "socket:[";
  constexpr size_t PrefixSize = sizeof Prefix - 1;
  if (Size < PrefixSize + 2 || std::memcmp(Text, Prefix, PrefixSize) != 0 || Text[Size - 1] != ']') return false;
  uint64_t Value = 0;
  for (size_t I = PrefixSize; I + 1 < Size; ++I) {
    const char C = Text[I];
    if (C < '0' || C > '9') return false;
    const uint64_t Digit = uint64_t(C - '0');
    if (Value > (UINT64_MAX - Digit) / 10) return false;
    Value = Value * 10 + Digit;
  }
  Inode = Value;
  return true;
}

void TSocketOwners::Scan(const std::string& ProcRoot) {
  FOwners.clear();
  Walk(
      [this](uint64_t Inode, uint32_t PID) {
        auto [It, Added] = FOwners.emplace(Inode, PID);
        if (!Added && PID < It->second) It->second = PID;
        return true;
      },
      ProcRoot);
}

void TSocketOwners::Walk(const std::function<bool(uint64_t Inode, uint32_t PID)>& Found,
                         const std::string& ProcRoot) {
  DIR* Proc = ::opendir(ProcRoot.c_str());
  if (!Proc) return;
  const int ProcFd = ::dirfd(Proc);
  while (dirent* Entry = ::readdir(Proc)) {
    uint32_t PID = 0;
    if (!ParsePid(Entry->d_name, PID)) continue;
    // ParsePid let through at most ten digits.
    char FdPath[32];
    std::snprintf(FdPath, sizeof FdPath, "%u/fd", PID);
    const int FdDir = ::openat(ProcFd, FdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FdDir < 0) continue;  // gone meanwhile, or not ours to read
    DIR* Fds = ::fdopendir(FdDir);
    if (!Fds) {
      ::close(FdDir);
      continue;
    }
    bool GoOn = true;
    while (GoOn) {
      const dirent* Fd = ::readdir(Fds);
      if (!Fd) break;
      if (Fd->d_name[0] < '0' || Fd->d_name[0] > '9') continue;
      char Link[64];
      const ssize_t Got = ::readlinkat(FdDir, Fd->d_name, Link, sizeof Link);
      uint64_t Inode = 0;
      if (Got <= 0 || size_t(Got) >= sizeof Link || !ParseSocketLink(Link, size_t(Got), Inode)) continue;
      GoOn = Found(Inode, PID);
    }
    ::closedir(Fds);
    if (!GoOn) break;
  }
  ::closedir(Proc);
}

uint32_t TSocketOwners::Find(uint64_t Inode) const {
  if (Inode == 0) return 0;
  const auto It = FOwners.find(Inode);
  return It == FOwners.end() ? 0 : It->second;
}

bool ReadProcessExePath(uint32_t PID, std::string& Path) {
  Path.clear();
  if (PID == 0) return false;
  const std::string Link = "/proc/" + std::to_string(PID) + "/exe";
  std::string Buffer(256, '\0');
  // Paths may be up to PATH_MAX long; grow until the answer fits.
  for (;;) {
    const ssize_t Got = ::readlink(Link.c_str(), Buffer.data(), Buffer.size());
    if (Got < 0) return false;
    if (size_t(Got) < Buffer.size()) {
      Buffer.resize(size_t(Got));
      break;
    }
    if (Buffer.size() >= 65536) return false;
    Buffer.resize(Buffer.size() * 2);
  }
  if (Buffer.empty()) return false;
  Path = std::move(Buffer);
  return true;
}

}  // namespace Meterix::Platform
