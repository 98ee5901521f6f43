// The /proc walk behind socket owners.  It runs once per table refresh, so
// it reads links with readlinkat on the open folder and never builds a path
// string per descriptor.
#include "platform/net/socket_owners.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

// A folder's entry names straight from getdents64 into a caller's buffer.
// readdir would do the same with a smaller block and an allocation per
// folder; the process holding thousands of sockets has as many entries.
class TDirectoryReader {
 public:
  TDirectoryReader(int Fd, char* Buffer, size_t Size) : FFd(Fd), FBuffer(Buffer), FSize(Size) {}
  // The next entry's name, "." and ".." included; null at the end or on
  // an error (a process that ended mid-walk reads as empty).
  const char* Next() {
    if (FAt >= FEnd) {
      const long Got = ::syscall(SYS_getdents64, FFd, FBuffer, FSize);
      if (Got <= 0) return nullptr;
      FAt = 0;
      FEnd = size_t(Got);
    }
    // The kernel's record: inode (8), offset (8), length (2), type (1),
    // then the name and its terminating zero.
    constexpr size_t NameAt = 19;
    unsigned short Length = 0;
    if (FEnd - FAt > NameAt) std::memcpy(&Length, FBuffer + FAt + 16, sizeof Length);
    if (Length <= NameAt || Length > FEnd - FAt) return nullptr;
    const char* Name = FBuffer + FAt + NameAt;
    FAt += Length;
    return Name;
  }

 private:
  int FFd;
  char* FBuffer;
  size_t FSize;
  size_t FAt = 0, FEnd = 0;
};

constexpr size_t ProcListSize = 32 * 1024;
constexpr size_t FdListSize = 32 * 1024;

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
  const int ProcFd = ::open(ProcRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (ProcFd < 0) return;
  // One buffer for the walk: the process list and each descriptor list are
  // read in large blocks, and nothing is allocated per process.
  std::unique_ptr<char[]> Buffers(new char[ProcListSize + FdListSize]);
  TDirectoryReader Processes(ProcFd, Buffers.get(), ProcListSize);
  bool GoOn = true;
  while (GoOn) {
    const char* Name = Processes.Next();
    if (!Name) break;
    uint32_t PID = 0;
    if (!ParsePid(Name, PID)) continue;
    // ParsePid let through at most ten digits.
    char FdPath[32];
    std::snprintf(FdPath, sizeof FdPath, "%u/fd", PID);
    const int FdDir = ::openat(ProcFd, FdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FdDir < 0) continue;  // gone meanwhile, or not ours to read
    TDirectoryReader Fds(FdDir, Buffers.get() + ProcListSize, FdListSize);
    while (const char* Fd = Fds.Next()) {
      if (Fd[0] < '0' || Fd[0] > '9') continue;
      char Link[64];
      const ssize_t Got = ::readlinkat(FdDir, Fd, Link, sizeof Link);
      uint64_t Inode = 0;
      if (Got <= 0 || size_t(Got) >= sizeof Link || !ParseSocketLink(Link, size_t(Got), Inode)) continue;
      if (!(GoOn = Found(Inode, PID))) break;
    }
    ::close(FdDir);
  }
  ::close(ProcFd);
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
