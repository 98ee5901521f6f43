// XXHash64 against the two outside references: xxh64sum for every length
// where the algorithm changes path (0 to 100 bytes, stripes of 32, the 8-,
// 4- and 1-byte tails) and for a long input, and libxxhash's XXH64() for
// seeds, which the command-line tool cannot set.
#include "services/xxhash64.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::RunProgram;
using Testing::TempDataFolderTest;
using Testing::WriteFile;

std::string RandomBytes(size_t Length, uint32_t Seed) {
  std::mt19937 Gen(Seed);
  std::string S(Length, '\0');
  for (auto& C : S) C = static_cast<char>(Gen());
  return S;
}

std::string Hex(uint64_t V) {
  char Buf[17];
  std::snprintf(Buf, sizeof Buf, "%016llx", static_cast<unsigned long long>(V));
  return Buf;
}

// xxh64sum's hash of a file, as printed (16 lower-case hex digits).
std::string ToolHash(const std::string& Path) {
  std::string Out;
  EXPECT_EQ(RunProgram({"xxh64sum", Path}, &Out), 0);
  return Out.substr(0, Out.find(' '));
}

class XXHash64Test : public TempDataFolderTest {};

TEST_F(XXHash64Test, MatchesTheCommandLineToolForEveryShortLengthAndOneMebibyte) {
  std::vector<size_t> Lengths;
  for (size_t L = 0; L <= 100; ++L) Lengths.push_back(L);
  Lengths.push_back(1 << 20);
  for (size_t L : Lengths) {
    const std::string Bytes = RandomBytes(L, static_cast<uint32_t>(L + 1));
    const std::string Path = DataFolder.File("in" + std::to_string(L));
    WriteFile(Path, Bytes);
    EXPECT_EQ(Hex(XXHash64(Bytes.data(), Bytes.size(), 0)), ToolHash(Path)) << "length " << L;
  }
}

TEST_F(XXHash64Test, EmptyInputGivesThePublishedValue) {
  const std::string Path = DataFolder.File("empty");
  WriteFile(Path, "");
  EXPECT_EQ(ToolHash(Path), "ef46db3751d8e999");
  EXPECT_EQ(XXHash64("", 0, 0), 0xef46db3751d8e999ULL);
}

TEST(XXHash64, SeedsAndAlignmentsMatchTheLibrary) {
  const std::string Bytes = RandomBytes(300, 7);
  const uint64_t Seeds[] = {0, 1, 0x9E3779B185EBCA87ULL, ~0ULL, 0x0123456789ABCDEFULL};
  for (uint64_t Seed : Seeds) {
    for (size_t Offset = 0; Offset < 8; ++Offset) {
      for (size_t L : {size_t(0), size_t(3), size_t(4), size_t(16), size_t(31), size_t(32), size_t(63),
                       size_t(200), size_t(292)}) {
        const char* P = Bytes.data() + Offset;
        EXPECT_EQ(XXHash64(P, L, Seed), XXH64(P, L, Seed)) << "seed " << Seed << " offset " << Offset << " length " << L;
      }
    }
  }
}

}  // namespace
}  // namespace Meterix
