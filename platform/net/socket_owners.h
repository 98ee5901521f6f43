// Which process holds which socket, from one walk over /proc/[0-9]*/fd.
//
// sock_diag names a socket's inode but not its holder; the holders are
// found by reading every process's descriptor links ("socket:[inode]").
// Processes whose descriptors we may not read (other users' without the
// right capability) are passed over, so their sockets have no owner.  A
// socket held by several processes (inherited across fork) is given to
// the lowest process id, the one that usually made it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace Meterix::Platform {

class TSocketOwners {
 public:
  // Walks /proc now; ProcRoot is for tests that lay out their own tree.
  void Scan(const std::string& ProcRoot = "/proc");
  // The walk alone: Found is told each socket descriptor's inode and the
  // process holding it, as often as the socket is held, for callers that
  // keep their own table; the walk ends early when Found answers false.
  // The kernel lists /proc's processes by rising id, so the first holder
  // of a socket met is its lowest.
  static void Walk(const std::function<bool(uint64_t Inode, uint32_t PID)>& Found,
                   const std::string& ProcRoot = "/proc");
  // The holder of the socket with this inode, 0 when none was seen.
  uint32_t Find(uint64_t Inode) const;
  size_t Size() const { return FOwners.size(); }

 private:
  std::unordered_map<uint64_t, uint32_t> FOwners;
};

// The inode of a descriptor link's text "socket:[12345]"; false for
// anything else.
bool ParseSocketLink(const char* Text, size_t Size, uint64_t& Inode);

// The executable of a process (/proc/PID/exe); false when it cannot be
// read (gone, a kernel thread, or not ours to inspect).  A deleted or
// replaced executable keeps the kernel's " (deleted)" mark.
bool ReadProcessExePath(uint32_t PID, std::string& Path);

}  // namespace Meterix::Platform
