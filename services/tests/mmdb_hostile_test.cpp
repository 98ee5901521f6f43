// Files made to hurt a reader: cycles and blow-ups of pointers, nesting
// and counts far past the end, trees that lead outside, truncations and
// bit flips of a real database.  Each must end in EMMDBError, never in a
// crash, a hang or a sanitizer report, and never in another exception.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "services/mmdb_reader.h"
#include "services/tests/mmdb_files.h"
#include "tests/support/mmdb_builder.h"

namespace Meterix {
namespace {

namespace M = Testing::Mmdb;

std::span<const uint8_t> Span(const std::string& S) {
  return {reinterpret_cast<const uint8_t*>(S.data()), S.size()};
}

// Opens the file, looks up a few addresses and verifies it.  Returns the
// first EMMDBError's text, or "" when the file read as sound.
std::string Outcome(const std::string& File) {
  static const char* Addresses[] = {"1.2.3.4", "0.0.0.0", "255.255.255.255", "128.0.0.1", "::1", "2001:db8::1",
                                    "ffff::"};
  try {
    TMMDBReader Reader(Span(File));
    const std::string_view Path[] = {"country", "iso_code"};
    for (const char* A : Addresses) {
      if (Reader.IpVersion() == 4 && std::string_view(A).find(':') != std::string_view::npos) continue;
      std::unique_ptr<TJsonNode> Value;
      std::string Code;
      Reader.Lookup(A, Value);
      Reader.LookupString(A, Path, Code);
    }
    Reader.Verify();
  } catch (const EMMDBError& E) {
    return E.what();
  }
  return "";
}

// A one-node IPv4 tree whose left record is the data section's offset 0.
std::string WithData(const std::string& Data, uint32_t NodeCount = 1) {
  return M::File(M::Node(NodeCount + 16, NodeCount, 24), Data, M::Metadata(NodeCount, 24, 4));
}

// Level 0 is a long string; each further level is an array of Fan pointers
// to the level below, so the top stands for Fan^Levels strings.
std::string ExponentialPointers(int Levels, int Fan, size_t Leaf) {
  std::vector<size_t> Offsets;
  std::string Body;
  size_t Base = 8;  // room for the top's pointer at offset 0
  Offsets.push_back(Base);
  Body += M::Str(std::string(Leaf, 'z'));
  for (int L = 1; L <= Levels; ++L) {
    const size_t At = Base + Body.size();
    Body += M::ArrayHeader(uint32_t(Fan));
    for (int I = 0; I < Fan; ++I) Body += M::Ptr(Offsets.back(), 3);
    Offsets.push_back(At);
  }
  std::string Head = M::ArrayHeader(1) + M::Ptr(Offsets.back(), 3);
  Head.resize(Base, '\0');
  return Head + Body;
}

TEST(MmdbHostile, EveryMadeFileEndsInAnError) {
  struct TCase {
    const char* Name;
    std::string File;
    const char* Error;
  };
  std::string Nested;
  for (int I = 0; I < 100000; ++I) Nested += M::ArrayHeader(1);
  Nested += M::Bool(true);
  std::string NestedMaps;
  for (int I = 0; I < 1000; ++I) NestedMaps += M::MapHeader(1) + M::Str("k");
  NestedMaps += M::Bool(true);
  const TCase Cases[] = {
      {"a map that points back to itself", WithData(M::MapHeader(1) + M::Str("self") + M::Ptr(0, 0)),
       "The data is nested too deeply"},
      // The array header takes 2 bytes, the pointer the next 2.
      {"a pointer to a pointer", WithData(M::ArrayHeader(1) + M::Ptr(5, 0) + std::string(1, '\0') + M::Ptr(0, 0)),
       "A pointer points to another pointer"},
      {"a key through a pointer to a pointer",
       WithData(M::MapHeader(1) + M::Ptr(5, 0) + M::Bool(true) + M::Ptr(1, 0)),
       "A pointer points to another pointer"},
      {"2^40 nodes from a few hundred bytes", WithData(ExponentialPointers(40, 2, 1)), "A data record is too large"},
      {"64 MiB of text from 60 KiB", WithData(ExponentialPointers(2, 32, 65000)), "A data record is too large"},
      {"100,000 nested arrays", WithData(Nested), "The data is nested too deeply"},
      {"1,000 nested maps", WithData(NestedMaps), "The data is nested too deeply"},
      {"a map of 16 million entries", WithData(M::MapHeader(16000000) + M::Str("k")), "The data section is corrupt"},
      {"an array of 16 million entries", WithData(M::ArrayHeader(16000000) + M::Bool(true)),
       "The data section is corrupt"},
      {"a string past the end", WithData(M::Header(2, 1000) + "abc"), "The data section is corrupt"},
      {"a size field cut off", WithData(std::string("\x5F\x00", 2)), "The data section is corrupt"},
      {"a pointer past the data", WithData(M::ArrayHeader(1) + M::Ptr(5000, 1)), "The data section is corrupt"},
      {"a pointer cut off", WithData(M::ArrayHeader(1) + std::string("\x38\x00", 2)), "The data section is corrupt"},
      {"a value running into the metadata", WithData(M::Header(2, 20) + "ab"), "The data section is corrupt"},
      {"node count beyond the file",
       M::File(M::Node(17, 1, 24), M::Str("x"), M::Metadata(0xFFFFFFFF, 24, 6)), "The search tree is corrupt"},
      {"a record into the separator", M::File(M::Node(1 + 8, 1, 24), M::Str("x"), M::Metadata(1, 24, 4)),
       "The search tree is corrupt"},
      {"a record past the data", M::File(M::Node(1 + 16 + 3, 1, 24), M::Str("x"), M::Metadata(1, 24, 4)),
       "The search tree is corrupt"},
      {"a right record past the data", M::File(M::Node(17, 0xFFFFFF, 24), M::Str("x"), M::Metadata(1, 24, 4)),
       "The search tree is corrupt"},
      {"a tree into the separator of an IPv6 file",
       M::File(M::Node(1, 1 + 10, 32), M::Str("x"), M::Metadata(1, 32, 6)), "The search tree is corrupt"},
      {"a metadata map that points back to itself",
       M::Node(1, 1, 24) + std::string(16, '\0') + M::Marker() + M::MapHeader(1) + M::Str("a") + M::Ptr(0, 0),
       "The data is nested too deeply"},
      {"metadata of 16 million entries", M::Node(1, 1, 24) + std::string(16, '\0') + M::Marker() + M::MapHeader(16000000),
       "The data section is corrupt"},
      {"a file over 256 MiB", std::string(TMMDBReader::MaxFileSize + 1, '\0'), "The database is too large"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Outcome(C.File), C.Error) << C.Name;
}

class MmdbDamagedTest : public Testing::TempDataFolderTest {
 protected:
  std::string Written(Testing::TMmdbLayout Layout) {
    const std::string Path = DataFolder.File("db.mmdb");
    Testing::WriteRandomMmdb(Path, Layout, 60, 99);
    return Testing::ReadFile(Path);
  }
};

TEST_F(MmdbDamagedTest, EveryTruncationIsRefused) {
  const std::string File = Written({6, 28});
  ASSERT_EQ(Outcome(File), "");
  // Cutting the file anywhere removes the metadata or part of it.
  for (size_t Length = 0; Length < File.size(); Length += Length < File.size() - 400 ? 97 : 1) {
    const std::string Error = Outcome(File.substr(0, Length));
    EXPECT_NE(Error, "") << "cut at " << Length;
  }
}

TEST_F(MmdbDamagedTest, BitFlipsEndInAnErrorOrASoundRead) {
  for (Testing::TMmdbLayout Layout : {Testing::TMmdbLayout{4, 24}, Testing::TMmdbLayout{6, 32}}) {
    const std::string File = Written(Layout);
    std::mt19937 Gen(7);
    int Refused = 0;
    for (int I = 0; I < 3000; ++I) {
      std::string Damaged = File;
      for (int F = 0, N = 1 + int(Gen() % 4); F < N; ++F) Damaged[Gen() % Damaged.size()] ^= char(1 << (Gen() % 8));
      // Outcome lets only EMMDBError out: anything else fails the test.
      Refused += Outcome(Damaged) != "";
    }
    EXPECT_GT(Refused, 0);
  }
}

}  // namespace
}  // namespace Meterix
