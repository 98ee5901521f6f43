// Socket holders by inode for one refresh of the connection table: open
// addressing with linear probing in one block, sized once for the
// refresh's rows.  At thousands of new sockets a node per inode cost an
// allocation each and a pointer chase at every descriptor the /proc walk
// reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Meterix {

class TInodeOwnerTable {
 public:
  // Eight bytes, so that the table of ten thousand sockets is 128 KiB.
  struct TEntry {
    uint32_t Inode = 0;   // 0 marks a free slot: no held socket has inode 0
    uint32_t Holder = 0;  // the PID in the low 31 bits (Linux's stop far below)

    // 0 where no holder was found.
    uint32_t PID() const { return Holder & PIDMask; }
    void SetPID(uint32_t PID) { Holder = (Holder & ~PIDMask) | (PID & PIDMask); }
    // New in this refresh: the walk looks for its holder.
    bool Walked() const { return (Holder & ~PIDMask) != 0; }
    void MarkWalked() { Holder |= ~PIDMask; }
  };
  static constexpr uint32_t PIDMask = 0x7FFFFFFF;

  // Empties the table, keeping its block when it has room for Count inodes.
  void Reset(size_t Count);
  // The entry of Inode (not 0); a new one (PID 0, not marked) when it was
  // missing.  More inodes than Reset made room for grow the table, which
  // moves its entries: a pointer to one lasts only until the next Add.
  TEntry& Add(uint32_t Inode, bool& Added);
  // The entry of Inode; null when it is missing or 0.
  TEntry* Find(uint64_t Inode);
  const TEntry* Find(uint64_t Inode) const { return const_cast<TInodeOwnerTable*>(this)->Find(Inode); }
  size_t Size() const { return FCount; }

 private:
  size_t Slot(uint32_t Inode) const;
  void Grow();

  std::vector<TEntry> FSlots;
  size_t FCount = 0;
  unsigned FShift = 64;
};

}  // namespace Meterix
