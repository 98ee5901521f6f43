#include "vellum/core/vellum_node_pool.h"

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

// Chunks grow from a few blocks for the many small lists to this size for
// the big ones; larger chunks would not make filling noticeably faster.
constexpr size_t MaxChunkBlocks = 32768;

}  // namespace

TVellumNodePool::TVellumNodePool(size_t BlockSize) : Size((BlockSize + 7) & ~size_t{7}) {}

TVellumNodePool::~TVellumNodePool() { ReleaseChunks(); }

void TVellumNodePool::AddChunk() {
  const size_t Bytes = NextChunkBlocks * Size;
  char* Chunk = static_cast<char*>(std::malloc(Bytes));
  if (!Chunk) throw std::bad_alloc();
  Chunks.push_back({Chunk, Bytes});
  VELLUM_POISON(Chunk, Bytes);
  Cursor = Chunk;
  ChunkEnd = Chunk + Bytes;
  if (NextChunkBlocks < MaxChunkBlocks) NextChunkBlocks *= 2;
}

void* TVellumNodePool::Allocate() {
  void* Block;
  if (!FreeBlocks.empty()) {
    Block = FreeBlocks.back();
    FreeBlocks.pop_back();
  } else {
    if (Cursor == ChunkEnd) AddChunk();
    Block = Cursor;
    Cursor += Size;
  }
  VELLUM_UNPOISON(Block, Size);
  std::memset(Block, 0, Size);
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
    std::free(Chunk.Memory);
  }
  Chunks.clear();
  FreeBlocks.clear();
  FreeBlocks.shrink_to_fit();
  Cursor = ChunkEnd = nullptr;
  NextChunkBlocks = 64;
}

}  // namespace Vellum
