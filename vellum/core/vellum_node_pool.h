// Where node blocks come from.  A tree with a million rows makes a million
// blocks of one size; taking them one by one from malloc costs a header per
// block and a call per block, so the pool carves them out of large chunks and
// keeps freed blocks for reuse.  Every block handed out is zero-filled.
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

 private:
  void AddChunk();
  void ReleaseChunks();

  size_t Size;
  size_t Live = 0;
  size_t NextChunkBlocks = 64;
  char* Cursor = nullptr;  // next never-used block of the newest chunk
  char* ChunkEnd = nullptr;
  struct TChunk {
    void* Memory;
    size_t Bytes;
  };
  std::vector<TChunk> Chunks;
  std::vector<void*> FreeBlocks;
};

}  // namespace Vellum
