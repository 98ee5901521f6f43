#include "vellum/core/vellum_node_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VELLUM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLUM_ASAN 1
#endif
#endif

#ifdef VELLUM_ASAN
#include <sanitizer/asan_interface.h>
#define VELLUM_POISON(P, N) ASAN_POISON_MEMORY_REGION(P, N)
#define VELLUM_UNPOISON(P, N) ASAN_UNPOISON_MEMORY_REGION(P, N)
#else
#define VELLUM_POISON(P, N) ((void)(P), (void)(N))
#define VELLUM_UNPOISON(P, N) ((void)(P), (void)(N))
#endif

namespace Vellum {

namespace {

constexpr size_t HugePage = size_t{2} << 20;

// A chunk of Bytes (a multiple of the huge page) at a huge-page boundary,
// zero-filled by the kernel.  Over-mapping by one huge page and cutting off
// both ends is the portable way to get the alignment; the kernel backs the
// range with huge pages only when it is aligned.
void* MapHugeChunk(size_t Bytes) {
  const size_t Span = Bytes + HugePage;
  void* Raw = mmap(nullptr, Span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Raw == MAP_FAILED) throw std::bad_alloc();
  const auto Start = reinterpret_cast<uintptr_t>(Raw);
  const uintptr_t Aligned = (Start + HugePage - 1) & ~uintptr_t(HugePage - 1);
  if (Aligned > Start) munmap(Raw, Aligned - Start);
  const uintptr_t End = Start + Span, ChunkEnd = Aligned + Bytes;
  if (End > ChunkEnd) munmap(reinterpret_cast<void*>(ChunkEnd), End - ChunkEnd);
  // Only advice: without transparent huge pages the chunk is an ordinary
  // mapping and works the same.
  madvise(reinterpret_cast<void*>(Aligned), Bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(Aligned);
}

}  // namespace

TVellumNodePool::TVellumNodePool(size_t BlockSize) : Size((BlockSize + 7) & ~size_t{7}) {}

TVellumNodePool::~TVellumNodePool() { ReleaseChunks(); }

void TVellumNodePool::AddChunk() {
  // Chunks double from a few blocks for the many small lists; once one
  // would reach the huge-chunk size, every further chunk is a mapped one
  // of that size.
  size_t Bytes = NextChunkBlocks * Size;
  const bool Mapped = Bytes >= HugeChunkBytes;
  char* Chunk;
  if (Mapped) {
    // A block larger than a chunk (a huge user data size) gets a chunk of
    // its own size.
    Bytes = std::max(HugeChunkBytes, (Size + HugePage - 1) & ~(HugePage - 1));
    Chunk = static_cast<char*>(MapHugeChunk(Bytes));
  } else {
    Chunk = static_cast<char*>(std::calloc(1, Bytes));
    if (!Chunk) throw std::bad_alloc();
    NextChunkBlocks *= 2;
  }
  Chunks.push_back({Chunk, Bytes, Mapped});
  VELLUM_POISON(Chunk, Bytes);
  Cursor = Chunk;
  ChunkEnd = Chunk + Bytes / Size * Size;
}

void* TVellumNodePool::Allocate() {
  void* Block;
  if (!FreeBlocks.empty()) {
    Block = FreeBlocks.back();
    FreeBlocks.pop_back();
    VELLUM_UNPOISON(Block, Size);
    std::memset(Block, 0, Size);
  } else {
    if (Cursor == ChunkEnd) AddChunk();
    Block = Cursor;
    Cursor += Size;
    // Never handed out before: still as zero as the chunk came.
    VELLUM_UNPOISON(Block, Size);
  }
  ++Live;
  return Block;
}

void TVellumNodePool::Free(void* Block) {
  if (!Block) return;
  VELLUM_POISON(Block, Size);
  --Live;
  // The last block gone: give the memory back instead of keeping a free
  // list as long as the largest fill the tree ever had.
  if (Live == 0) {
    ReleaseChunks();
    return;
  }
  FreeBlocks.push_back(Block);
}

void TVellumNodePool::ReleaseChunks() {
  for (const TChunk& Chunk : Chunks) {
    VELLUM_UNPOISON(Chunk.Memory, Chunk.Bytes);
    if (Chunk.Mapped)
      munmap(Chunk.Memory, Chunk.Bytes);
    else
      std::free(Chunk.Memory);
  }
  Chunks.clear();
  FreeBlocks.clear();
  FreeBlocks.shrink_to_fit();
  Cursor = ChunkEnd = nullptr;
  NextChunkBlocks = 64;
}

}  // namespace Vellum
