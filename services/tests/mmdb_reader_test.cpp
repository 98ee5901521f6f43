// The reader on hand-laid files: address texts, every encoding of a value,
// the tree's edges (the IPv4 part of an IPv6 tree, records at and just
// above the node count) and where the metadata is found.
#include "services/mmdb_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/mmdb_builder.h"

namespace Meterix {
namespace {

namespace M = Testing::Mmdb;

std::span<const uint8_t> Span(const std::string& S) {
  return {reinterpret_cast<const uint8_t*>(S.data()), S.size()};
}

// The value as compact JSON text.
std::string Json(std::unique_ptr<TJsonNode>& Value) {
  TJsonDocument Doc;
  Doc.SetRoot(std::move(Value));
  return Doc.SaveToString(false);
}

std::string Hex(const TMMDBAddress& A) {
  std::string S;
  static const char* Digits = "0123456789abcdef";
  for (int I = 0; I < A.Length; ++I) {
    S += Digits[A.Bytes[I] >> 4];
    S += Digits[A.Bytes[I] & 15];
  }
  return S;
}

TEST(MmdbReader, ParsesAddressTexts) {
  struct TCase {
    const char* Text;
    const char* Bytes;  // hex, or empty when the text is refused
    const char* Error;
  };
  const TCase Cases[] = {
      {"2001:db8::8a2e:370:7334", "20010db80000000000008a2e03707334", ""},
      {"::1", "00000000000000000000000000000001", ""},
      {"::", "00000000000000000000000000000000", ""},
      {"fe80::", "fe800000000000000000000000000000", ""},
      {"1:2:3:4:5:6:7:8", "00010002000300040005000600070008", ""},
      {"1.2.3", "01020300", ""},
      {"192.168.0.1", "c0a80001", ""},
      {"256.1.1.1", "00010101", ""},
      {"1.2.3.4.5.x", "01020304", ""},
      {"1:2:3:4:5:6:7::", "00010002000300040005000600070000", ""},
      {"localhost", "", "Invalid address format"},
      {"1:2:3:4:5:6:7:8:9", "", "Invalid address format"},
      {"1::2::3", "", "Invalid address format"},
      {":::", "", "Invalid address format"},
      {"12345::1", "", "Invalid address format"},
      {"1:2:3:4:5:6:7:8:9:a:b:c:d:e:f:10:11", "", "Invalid address format"},
      {"1.x.3.4", "", "'x' is not a valid integer value"},
      {"1..3.4", "", "'' is not a valid integer value"},
      {"g::1", "", "'g' is not a valid integer value"},
  };
  for (const auto& C : Cases) {
    if (*C.Bytes) {
      EXPECT_EQ(Hex(TMMDBReader::ParseAddress(C.Text)), C.Bytes) << C.Text;
    } else {
      try {
        TMMDBReader::ParseAddress(C.Text);
        ADD_FAILURE() << C.Text << " was read";
      } catch (const EMMDBError& E) {
        EXPECT_EQ(std::string(E.what()), C.Error) << C.Text;
      }
    }
  }
}

// An IPv4 tree of one node whose left record is the first value of the
// data section and whose right one is "not found".
std::string OneValueFile(const std::string& Data, int RecordSize = 24) {
  return M::File(M::Node(1 + 16, 1, RecordSize), Data, M::Metadata(1, RecordSize, 4));
}

TEST(MmdbReader, DecodesEveryValueType) {
  struct TCase {
    const char* Name;
    std::string Data;
    std::string Json;
  };
  const std::string Long(65822, 'x');
  const TCase Cases[] = {
      {"string", M::Str("Ünïcode"), "\"Ünïcode\""},
      {"size byte 31 then 00 00 01", std::string("\x5F\x00\x00\x01", 4) + Long, "\"" + Long + "\""},
      {"size byte 29", M::Str(std::string(100, 'a')), "\"" + std::string(100, 'a') + "\""},
      {"size byte 30", M::Str(std::string(300, 'b')), "\"" + std::string(300, 'b') + "\""},
      {"double", M::Dbl(52.52), "52.52"},
      {"uint16", M::U16(65535), "65535"},
      {"short uint32", M::UInt(6, 7, 1), "7"},
      {"empty uint32", M::Header(6, 0), "0"},
      {"uint64 is unsigned", M::U64(~0ULL), "18446744073709551615"},
      {"uint128: low, then high", M::Header(10, 16) + M::BigEndian(2, 8) + M::BigEndian(1, 8), "[1,2]"},
      {"short uint128", M::Header(10, 9) + M::BigEndian(3, 1) + M::BigEndian(4, 8), "[4,3]"},
      {"booleans", M::ArrayHeader(2) + M::Bool(true) + M::Bool(false), "[true,false]"},
      {"nested", M::Map({{"country", M::Map({{"iso_code", M::Str("DE")}})}, {"list", M::ArrayHeader(1) + M::U16(1)}}),
       "{\"country\":{\"iso_code\":\"DE\"},\"list\":[1]}"},
      {"extended type byte 0 is a map", M::Header(7, 1) + M::Str("k") + M::Bool(true), "{\"k\":true}"},
  };
  for (const auto& C : Cases) {
    const std::string File = OneValueFile(C.Data);
    TMMDBReader Reader(Span(File));
    std::unique_ptr<TJsonNode> Value;
    ASSERT_TRUE(Reader.Lookup("1.2.3.4", Value)) << C.Name;
    EXPECT_EQ(Json(Value), C.Json) << C.Name;
    EXPECT_NO_THROW(Reader.Verify()) << C.Name;
  }
}

TEST(MmdbReader, FollowsPointersOfEverySize) {
  // The record at offset 0 is a map whose values point to strings laid at
  // the far ends of each pointer size class.
  struct TCase {
    int SS;
    uint32_t Target;
  };
  const TCase Cases[] = {{0, 200}, {0, 2047}, {1, 2048}, {1, 526335}, {2, 526336}, {3, 600000}};
  for (const auto& C : Cases) {
    std::string Data = M::Map({{"p", M::Ptr(C.Target, C.SS)}});
    Data.resize(C.Target, '\0');
    Data += M::Str("far");
    const std::string File = OneValueFile(Data);
    TMMDBReader Reader(Span(File));
    std::unique_ptr<TJsonNode> Value;
    ASSERT_TRUE(Reader.Lookup("1.2.3.4", Value)) << C.Target;
    EXPECT_EQ(Json(Value), "{\"p\":\"far\"}") << "SS " << C.SS << " target " << C.Target;
  }
  // SS 1, VVV 0 and the bytes 00 00 point at 2048.
  EXPECT_EQ(M::Ptr(2048, 1), std::string("\x28\x00\x00", 3));
}

TEST(MmdbReader, WalksTheIpv4PartOfAnIpv6TreeAndItsEdges) {
  // Nodes 0 to 95 lead left to the next one (right: not found); node 96
  // holds the IPv4 tree's two halves.
  const uint32_t Count = 97;
  for (int RecordSize : {24, 28, 32}) {
    std::string Tree;
    for (uint32_t N = 0; N < 96; ++N) Tree += M::Node(N + 1, Count, RecordSize);
    const std::string Low = M::Str("low half"), High = M::Str("high half");
    Tree += M::Node(Count + 16, Count + 16 + uint32_t(Low.size()), RecordSize);
    const std::string File = M::File(Tree, Low + High, M::Metadata(Count, RecordSize, 6));
    TMMDBReader Reader(Span(File));
    EXPECT_EQ(Reader.SearchTreeSize(), Count * uint64_t(RecordSize / 4));
    struct TLookup {
      const char* Address;
      const char* Found;  // empty: not found
    };
    const TLookup Lookups[] = {
        {"1.2.3.4", "\"low half\""},       {"200.1.1.1", "\"high half\""}, {"::1.2.3.4", ""},
        {"::102:304", "\"low half\""},     {"::c801:101", "\"high half\""}, {"8000::", ""},
        {"0:0:0:0:1::", ""},
    };
    for (const auto& L : Lookups) {
      std::unique_ptr<TJsonNode> Value;
      bool Found = false;
      try {
        Found = Reader.Lookup(L.Address, Value);
      } catch (const EMMDBError&) {
        // "::1.2.3.4" has a dot: it is read as IPv4 and its first part is
        // no number.
        EXPECT_STREQ(L.Address, "::1.2.3.4");
        continue;
      }
      EXPECT_EQ(Found, *L.Found != 0) << L.Address << " record size " << RecordSize;
      if (Found) {
        EXPECT_EQ(Json(Value), L.Found) << L.Address;
      }
    }
  }
}

TEST(MmdbReader, Ipv4InIpv6TreeStopsWhereTheLeftStepsLeaveTheTree) {
  // Node 0's left record is data: every IPv4 address has that record, and
  // nothing beyond the one node is read.
  const std::string File = M::File(M::Node(1 + 16, 1, 24), M::Str("all of IPv4"), M::Metadata(1, 24, 6));
  TMMDBReader Reader(Span(File));
  std::unique_ptr<TJsonNode> Value;
  ASSERT_TRUE(Reader.Lookup("10.0.0.1", Value));
  EXPECT_EQ(Json(Value), "\"all of IPv4\"");
  EXPECT_FALSE(Reader.Lookup("8000::", Value));
}

TEST(MmdbReader, RecordsAtAndAroundTheNodeCount) {
  struct TCase {
    uint32_t Left;
    const char* Outcome;  // "found", "not found" or the error
  };
  // One node, so the node count is 1: 1 is "not found", 17 the first value.
  const TCase Cases[] = {
      {1, "not found"},
      {17, "found"},
      {2, "The search tree is corrupt"},
      {16, "The search tree is corrupt"},
      {17 + 5, "The search tree is corrupt"},  // past the five bytes of data
      {0xFFFFFF, "The search tree is corrupt"},
  };
  for (const auto& C : Cases) {
    const std::string File = M::File(M::Node(C.Left, 1, 24), M::Str("abcd"), M::Metadata(1, 24, 4));
    TMMDBReader Reader(Span(File));
    std::string Outcome;
    try {
      std::unique_ptr<TJsonNode> Value;
      Outcome = Reader.Lookup("1.1.1.1", Value) ? "found" : "not found";
      Reader.Verify();
    } catch (const EMMDBError& E) {
      Outcome = E.what();
    }
    EXPECT_EQ(Outcome, C.Outcome) << "left record " << C.Left;
  }
}

TEST(MmdbReader, Ipv6InAnIpv4TreeIsRefused) {
  const std::string File = OneValueFile(M::Str("x"));
  TMMDBReader Reader(Span(File));
  std::unique_ptr<TJsonNode> Value;
  EXPECT_THROW(
      {
        try {
          Reader.Lookup("::1", Value);
        } catch (const EMMDBError& E) {
          EXPECT_STREQ(E.what(), "Cannot lookup IPv6 in IPv4 database");
          throw;
        }
      },
      EMMDBError);
}

TEST(MmdbReader, TakesTheLastMarkerOfTheFile) {
  // A first metadata with node count 5 inside the data section, the real
  // one with 1 at the end: the reader must use the later.
  const std::string Decoy = M::Str("pad") + M::Marker() + M::Metadata(5, 24, 4);
  const std::string File = OneValueFile(Decoy);
  TMMDBReader Reader(Span(File));
  EXPECT_EQ(Reader.NodeCount(), 1u);
  EXPECT_EQ(Reader.MetadataStart(), File.size() - M::Metadata(1, 24, 4).size());
}

TEST(MmdbReader, RefusesBadMetadata) {
  struct TCase {
    const char* Name;
    std::string File;
    const char* Error;
  };
  const std::string Tree = M::Node(1, 1, 24);
  auto Meta = [](std::initializer_list<std::pair<std::string, M::Bytes>> E) { return M::Map(E); };
  const TCase Cases[] = {
      {"no marker", Tree + std::string(16, '\0') + M::Metadata(1, 24, 4), "Cannot find metadata"},
      {"marker at the very end", Tree + std::string(16, '\0') + M::Marker(), "Cannot find metadata"},
      {"not a map", M::File(Tree, "", M::Str("x")), "Metadata is not a map"},
      {"no major version", M::File(Tree, "", Meta({{"node_count", M::U32(1)}})),
       "Missing metadata field: binary_format_major_version"},
      {"version 3",
       M::File(Tree, "", Meta({{"binary_format_major_version", M::U16(3)}, {"binary_format_minor_version", M::U16(0)}})),
       "Unknown database version"},
      {"no ip_version",
       M::File(Tree, "",
               Meta({{"binary_format_major_version", M::U16(2)},
                     {"binary_format_minor_version", M::U16(0)},
                     {"node_count", M::U32(1)},
                     {"record_size", M::U16(24)}})),
       "Missing metadata field: ip_version"},
      {"record size 30", M::File(Tree, "", M::Metadata(1, 30, 4)), "Unknown record size 30"},
      {"ip version 5", M::File(Tree, "", M::Metadata(1, 24, 5)), "Unknown IP version 5"},
      {"node count is a string",
       M::File(Tree, "",
               Meta({{"binary_format_major_version", M::U16(2)},
                     {"binary_format_minor_version", M::U16(0)},
                     {"node_count", M::Str("1")}})),
       "Metadata field is not a number: node_count"},
      {"tree beyond the metadata", M::File(Tree, "", M::Metadata(2, 24, 4)), "The search tree is corrupt"},
      {"node count beyond 32 bits", M::File(Tree, "",
                                                          Meta({{"binary_format_major_version", M::U16(2)},
                                                                {"binary_format_minor_version", M::U16(0)},
                                                                {"node_count", M::U64(1ULL << 32)},
                                                                {"record_size", M::U16(24)},
                                                                {"ip_version", M::U16(4)}})),
       "The search tree is corrupt"},
  };
  for (const auto& C : Cases) {
    try {
      TMMDBReader Reader(Span(C.File));
      ADD_FAILURE() << C.Name << " was opened";
    } catch (const EMMDBError& E) {
      EXPECT_STREQ(E.what(), C.Error) << C.Name;
    }
  }
}

TEST(MmdbReader, RefusesWhatTheFormatDoesNotAllow) {
  struct TCase {
    const char* Name;
    std::string Data;
    const char* Error;
  };
  const TCase Cases[] = {
      {"bytes", M::Header(4, 1) + "x", "Unknown data type 4"},
      {"int32", M::Header(8, 1) + "x", "Unknown data type 8"},
      {"float", M::Header(15, 4) + "abcd", "Unknown data type 15"},
      {"uint16 of 3 bytes", M::UInt(5, 1, 3), "An integer is wider than its type"},
      {"uint32 of 5 bytes", M::UInt(6, 1, 5), "An integer is wider than its type"},
      {"uint64 of 9 bytes", M::UInt(9, 1, 9), "An integer is wider than its type"},
      {"uint128 of 17 bytes", M::Header(10, 17) + std::string(17, '\1'), "An integer is wider than its type"},
      {"double of 4 bytes", M::Header(3, 4) + "abcd", "Invalid size of a double"},
      {"map key is a number", M::MapHeader(1) + M::U16(1) + M::U16(2), "Map key is not a string"},
      {"string that is not UTF-8", M::Str("\xC0\x80"),
       "A string of the database is not UTF-8: Invalid UTF-8 at byte 0"},
      // Longer strings are looked at eight bytes at a time: a bad byte at
      // the end of the first eight, inside a later eight, and after them.
      {"not UTF-8 at byte 7", M::Str("abcdefg\xFFhijklmnop"),
       "A string of the database is not UTF-8: Invalid UTF-8 at byte 7"},
      {"not UTF-8 at byte 10", M::Str("abcdefghij\xC0\x80klmnopqrst"),
       "A string of the database is not UTF-8: Invalid UTF-8 at byte 10"},
      {"not UTF-8 at byte 16", M::Str("abcdefghijklmnop\xFFq"),
       "A string of the database is not UTF-8: Invalid UTF-8 at byte 16"},
  };
  for (const auto& C : Cases) {
    const std::string File = OneValueFile(C.Data);
    TMMDBReader Reader(Span(File));
    for (bool ByVerify : {false, true}) {
      try {
        std::unique_ptr<TJsonNode> Value;
        if (ByVerify) Reader.Verify();
        else Reader.Lookup("1.2.3.4", Value);
        ADD_FAILURE() << C.Name << " was read";
      } catch (const EMMDBError& E) {
        EXPECT_STREQ(E.what(), C.Error) << C.Name;
      }
    }
  }
}

TEST(MmdbReader, ReadsLongStringsOutsideAscii) {
  // Past the first eight bytes, and in the tail after the last eight.
  for (const std::string Text : {"Zuerich Stra\xC3\x9F" "e 12345", "abcdefghijklmnopq\xC3\xA9", "\xE6\x9D\xB1\xE4\xBA\xAC"}) {
    const std::string File = OneValueFile(M::Str(Text));
    TMMDBReader Reader(Span(File));
    std::unique_ptr<TJsonNode> Value;
    ASSERT_TRUE(Reader.Lookup("1.2.3.4", Value)) << Text;
    EXPECT_EQ(Value->GetString(), Text);
    EXPECT_NO_THROW(Reader.Verify()) << Text;
  }
}

// A record is kept after its reader and the file's bytes are gone (a
// caller may hold a lookup's result as long as it likes): nothing of it
// may still lie in the file.  Large enough to take several blocks of
// storage, with texts and keys both in place and behind pointers.
TEST(MmdbReader, ARecordOutlivesItsReaderAndTheFile) {
  std::string Data = M::MapHeader(301);
  std::string Expected = "{";
  for (int I = 0; I < 300; ++I) {
    const std::string Key = "key " + std::to_string(I);
    Data += M::Str(Key) + M::Str("value " + std::to_string(I) + " \xC3\xA9t\xC3\xA9");
    Expected += "\"" + Key + "\":\"value " + std::to_string(I) + " \xC3\xA9t\xC3\xA9\",";
  }
  // The last member's key and value both behind pointers, past the map.
  const size_t KeyAt = 1000000;
  Data += M::Ptr(KeyAt, 3) + M::Ptr(KeyAt + 8, 3);
  Data.resize(KeyAt, '\0');
  Data += M::Str("pointed") + M::Map({{"lat", M::Dbl(52.52)}, {"big", M::Header(10, 9) + M::BigEndian(3, 1) + M::BigEndian(4, 8)}});
  Expected += R"("pointed":{"lat":52.52,"big":[4,3]}})";

  std::string File = OneValueFile(Data, 32);
  auto Reader = std::make_unique<TMMDBReader>(Span(File));
  std::unique_ptr<TJsonNode> Value;
  ASSERT_TRUE(Reader->Lookup("1.2.3.4", Value));
  const TJsonNode* Last = Value->LastChild();
  Reader.reset();
  File.assign(File.size(), '\xFF');
  File.clear();
  File.shrink_to_fit();
  ASSERT_NE(Last, nullptr);
  EXPECT_EQ(Last->Name(), "pointed");
  EXPECT_EQ(Last->Find("lat")->Value(), "52.52");
  EXPECT_EQ(Value->FirstChild()->GetString(), "value 0 \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Json(Value), Expected);
}

}  // namespace
}  // namespace Meterix
