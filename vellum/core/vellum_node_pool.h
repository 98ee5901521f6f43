// Where node blocks come from.  A tree with a million rows makes a million
// blocks of one size; taking them one by one from malloc costs a header per
// block and a call per block, so the pool carves them out of large chunks and
// keeps freed blocks for reuse.  Every block handed out is zero-filled.
//
// Filling a big list is mostly the cost of the first touch of its memory: a
// page fault per 4 KiB page, each of them dear on a virtual machine.  So the
// large chunks come straight from the kernel, aligned to and sized in huge
// pages and marked for them, which turns some 18,000 faults for a million
// rows into a few dozen; and since fresh chunks are already zero, a block
// never handed out before is not cleared again (only reused ones are).
//
// A freed block is poisoned for AddressSanitizer until it is handed out
// again, and so is the unused tail of each chunk: a reference to a deleted
// node that the tree forgot to drop is reported at the first read, just as
// if the block had gone back to malloc.
#pragma once

#include <cstddef>
#include <vector>

namespace Vellum {

class TVellumNodePool {
 public:
  explicit TVellumNodePool(size_t BlockSize);
  ~TVellumNodePool();
  TVellumNodePool(const TVellumNodePool&) = delete;
  TVellumNodePool& operator=(const TVellumNodePool&) = delete;

  size_t BlockSize() const { return Size; }
  size_t LiveBlocks() const { return Live; }

  void* Allocate();
  void Free(void* Block);

  // The size from which chunks are mapped in huge pages: a tree whose
  // blocks fill more than this has its rows' memory in such chunks.
  static constexpr size_t HugeChunkBytes = size_t{4} << 20;

 private:
  void AddChunk();
  void ReleaseChunks();

  size_t Size;
  size_t Live = 0;
  size_t NextChunkBlocks = 64;
  char* Cursor = nullptr;  // next never-used (still zero) block of the newest chunk
  char* ChunkEnd = nullptr;
  struct TChunk {
    void* Memory;
    size_t Bytes;
    bool Mapped;  // from mmap (huge-page chunk), else from calloc
  };
  std::vector<TChunk> Chunks;
  std::vector<void*> FreeBlocks;
};

}  // namespace Vellum
