// The node pool on its own, at the sizes where it changes how it gets its
// memory: small lists from doubling heap chunks, big ones from huge-page
// chunks that come zeroed from the kernel and are not cleared again.
// Every block must still be zero, inside its chunk and apart from every
// other, and a reused block must be cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vellum/core/vellum_node_pool.h"

namespace Vellum {
namespace {

bool AllZero(const void* Block, size_t Size) {
  const auto* Bytes = static_cast<const unsigned char*>(Block);
  return std::all_of(Bytes, Bytes + Size, [](unsigned char B) { return B == 0; });
}

// Fills each block with its own number and reads them all back: two blocks
// that overlap, or a block that runs past its chunk, show up here (or as
// a fault under AddressSanitizer).
void StampAndCheck(const std::vector<void*>& Blocks, size_t Size) {
  for (size_t I = 0; I < Blocks.size(); ++I) std::memset(Blocks[I], int(I % 251) + 1, Size);
  for (size_t I = 0; I < Blocks.size(); ++I) {
    const auto* Bytes = static_cast<const unsigned char*>(Blocks[I]);
    ASSERT_EQ(Bytes[0], I % 251 + 1) << "block " << I;
    ASSERT_EQ(Bytes[Size - 1], I % 251 + 1) << "block " << I;
  }
}

TEST(NodePool, BlocksStayZeroedAndApartAcrossEveryKindOfChunk) {
  // The record with 8 bytes of user data, an odd size, and a block larger
  // than a whole huge-page chunk.
  const size_t Sizes[] = {72, 200, TVellumNodePool::HugeChunkBytes + 24};
  for (size_t Size : Sizes) {
    SCOPED_TRACE(Size);
    TVellumNodePool Pool(Size);
    // Past the doubling heap chunks and into at least two mapped ones.
    const size_t Count = std::max<size_t>(3, 3 * TVellumNodePool::HugeChunkBytes / Size);
    std::vector<void*> Blocks;
    for (size_t I = 0; I < Count; ++I) {
      void* Block = Pool.Allocate();
      ASSERT_EQ(reinterpret_cast<uintptr_t>(Block) % 8, 0u) << "block " << I;
      ASSERT_TRUE(AllZero(Block, Size)) << "block " << I;
      Blocks.push_back(Block);
    }
    EXPECT_EQ(Pool.LiveBlocks(), Count);
    StampAndCheck(Blocks, Size);
    // Every other block freed and taken again comes back cleared.
    for (size_t I = 0; I < Count; I += 2) Pool.Free(Blocks[I]);
    for (size_t I = 0; I < Count; I += 2) {
      Blocks[I] = Pool.Allocate();
      ASSERT_TRUE(AllZero(Blocks[I], Size)) << "reused block " << I;
    }
    StampAndCheck(Blocks, Size);
    for (void* Block : Blocks) Pool.Free(Block);
    EXPECT_EQ(Pool.LiveBlocks(), 0u);
    // All memory went back; a new fill starts from fresh, zeroed chunks.
    for (size_t I = 0; I < 3; ++I) {
      void* Block = Pool.Allocate();
      ASSERT_TRUE(AllZero(Block, Size));
      Pool.Free(Block);
    }
  }
}

TEST(NodePool, BigFillsLieInChunksOnHugePageBoundaries) {
  constexpr size_t HugePage = size_t{2} << 20;
  const size_t Size = 72;
  TVellumNodePool Pool(Size);
  std::vector<uintptr_t> ChunkStarts;
  uintptr_t Previous = 0;
  for (size_t I = 0; I < 4 * TVellumNodePool::HugeChunkBytes / Size; ++I) {
    const auto Block = reinterpret_cast<uintptr_t>(Pool.Allocate());
    if (Block != Previous + Size) ChunkStarts.push_back(Block);
    Previous = Block;
  }
  // The heap chunks double up to the huge-chunk size; the chunks after
  // them are the mapped ones.
  ASSERT_GE(ChunkStarts.size(), 3u);
  size_t Aligned = 0;
  for (size_t I = ChunkStarts.size() - 2; I < ChunkStarts.size(); ++I) Aligned += ChunkStarts[I] % HugePage == 0;
  EXPECT_EQ(Aligned, 2u);
}

}  // namespace
}  // namespace Vellum
