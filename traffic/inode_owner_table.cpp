#include "traffic/inode_owner_table.h"

namespace Meterix {

namespace {

// At most three slots in four are used, so a probe meets a free slot soon.
bool Crowded(size_t Count, size_t Slots) { return 4 * Count > 3 * Slots; }

size_t SlotsFor(size_t Count) {
  size_t Slots = 16;
  while (Crowded(Count, Slots)) Slots *= 2;
  return Slots;
}

unsigned Log2(size_t Slots) {
  unsigned Bits = 0;
  while ((size_t(1) << Bits) < Slots) ++Bits;
  return Bits;
}

}  // namespace

void TInodeOwnerTable::Reset(size_t Count) {
  const size_t Slots = SlotsFor(Count);
  if (FSlots.size() >= Slots && FSlots.size() <= 4 * Slots) {
    // The block is reused; its slots are cleared only where used.
    if (FCount > 0)
      for (TEntry& E : FSlots) E = TEntry{};
  } else {
    FSlots.assign(Slots, TEntry{});
  }
  FCount = 0;
  FShift = 64 - Log2(FSlots.size());
}

// Inodes come in runs of neighbours; a multiplicative hash spreads them
// over the table by its high bits.
size_t TInodeOwnerTable::Slot(uint32_t Inode) const {
  return size_t((uint64_t(Inode) * 0x9E3779B97F4A7C15ull) >> FShift);
}

TInodeOwnerTable::TEntry& TInodeOwnerTable::Add(uint32_t Inode, bool& Added) {
  if (FSlots.empty()) Reset(0);
  if (Crowded(FCount + 1, FSlots.size())) Grow();
  const size_t Mask = FSlots.size() - 1;
  for (size_t I = Slot(Inode);; I = (I + 1) & Mask) {
    TEntry& E = FSlots[I];
    if (E.Inode == Inode) {
      Added = false;
      return E;
    }
    if (E.Inode == 0) {
      E = TEntry{Inode, 0};
      ++FCount;
      Added = true;
      return E;
    }
  }
}

TInodeOwnerTable::TEntry* TInodeOwnerTable::Find(uint64_t Inode) {
  if (Inode == 0 || Inode > UINT32_MAX || FSlots.empty()) return nullptr;
  const size_t Mask = FSlots.size() - 1;
  for (size_t I = Slot(uint32_t(Inode));; I = (I + 1) & Mask) {
    TEntry& E = FSlots[I];
    if (E.Inode == Inode) return &E;
    if (E.Inode == 0) return nullptr;
  }
}

void TInodeOwnerTable::Grow() {
  std::vector<TEntry> Old;
  Old.swap(FSlots);
  FSlots.assign(Old.size() * 2, TEntry{});
  FShift = 64 - Log2(FSlots.size());
  FCount = 0;
  bool Added = false;
  for (const TEntry& E : Old)
    if (E.Inode != 0) Add(E.Inode, Added) = E;
}

}  // namespace Meterix
