// The reader beside the reference C library on databases of the real
// writer, in every layout (IPv4 and IPv6 trees, records of 24, 28 and 32
// bits): for 20,000 random addresses each, hits, misses, IPv4 in IPv6
// trees and the writer's 6to4 aliases, found or not must agree and the
// record must be the same JSON.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <maxminddb.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "services/tests/mmdb_files.h"
#include "services/mmdb_reader.h"

namespace Meterix {
namespace {

using Testing::TMmdbLayout;
using Testing::TMmdbNetwork;
using Testing::RandomAddress;

// Reduces both libraries' answers to one text form, so that a string comparison decides agreement.
// FromList rebuilds a TJsonNode tree from the C library's flattened entry list, and Json prints
// that tree and the reader's own through the same serialiser. The test writes one file, opens it
// from memory with the reader and by path with the C library, then asks both for each address.
// FromList takes its cursor by reference and leaves it on the entry after the value it consumed;
// the map and array cases rely on that to find their next element.
std::unique_ptr<TJsonNode> FromList(MMDB_entry_data_list_s*& L) {
  const MMDB_entry_data_s D = L->entry_data;
  L = L->next;
  auto Number = [](uint64_t V) {
    auto N = std::make_unique<TJsonNode>(TJsonKind::jkNumber);
    N->SetInteger(V);
    return N;
  };
  switch (D.type) {
    case MMDB_DATA_TYPE_MAP: {
      auto N = std::make_unique<TJsonNode>(TJsonKind::jkObject);
      // For a map data_size counts pairs, so 2 means key, value, key, value in the list, where a
      // value may itself span many entries.
      for (uint32_t I = 0; I < D.data_size; ++I) {
        // The library's strings carry a length and no terminating null.
        const std::string Key(L->entry_data.utf8_string, L->entry_data.data_size);
        L = L->next;
        N->AddNode(Key, FromList(L));
      }
      return N;
    }
    case MMDB_DATA_TYPE_ARRAY: {
      auto N = std::make_unique<TJsonNode>(TJsonKind::jkArray);
      for (uint32_t I = 0; I < D.data_size; ++I) N->AppendNode(FromList(L));
      return N;
    }
    case MMDB_DATA_TYPE_UTF8_STRING: {
      auto N = std::make_unique<TJsonNode>(TJsonKind::jkString);
      N->SetString(std::string(D.utf8_string, D.data_size));
      return N;
    }
    case MMDB_DATA_TYPE_DOUBLE: {
      auto N = std::make_unique<TJsonNode>(TJsonKind::jkNumber);
      N->SetFloat(D.double_value);
      return N;
    }
    case MMDB_DATA_TYPE_UINT16: return Number(D.uint16);
    case MMDB_DATA_TYPE_UINT32: return Number(D.uint32);
    case MMDB_DATA_TYPE_UINT64: return Number(D.uint64);
    case MMDB_DATA_TYPE_UINT128: {
      auto N = std::make_unique<TJsonNode>(TJsonKind::jkArray);
      // Low half first, as the reader lays it out: 18446744073709551616 (2^64) becomes [0,1].
      N->AppendNode(Number(uint64_t(D.uint128)));
      N->AppendNode(Number(uint64_t(D.uint128 >> 64)));
      return N;
    }
    case MMDB_DATA_TYPE_BOOLEAN: {
      auto N = std::make_unique<TJsonNode>(TJsonKind::jkBoolean);
      N->SetBoolean(D.boolean);
      return N;
    }
    default: ADD_FAILURE() << "type " << D.type << " in a written database"; return nullptr;
  }
}

std::string Json(std::unique_ptr<TJsonNode> Node) {
  TJsonDocument Doc;
  Doc.SetRoot(std::move(Node));
  return Doc.SaveToString(false);
}

class MmdbDifferentialTest : public Testing::TempDataFolderTest, public ::testing::WithParamInterface<TMmdbLayout> {};

TEST_P(MmdbDifferentialTest, AgreesWithTheReferenceLibrary) {
  const TMmdbLayout Layout = GetParam();
  const std::string Path = DataFolder.File("random.mmdb");
  // The seed differs by layout but is the same on every run: IPv4 with 24-bit records gives 424,
  // IPv6 with 32-bit records 632.
  const auto Networks = Testing::WriteRandomMmdb(Path, Layout, 600, uint32_t(Layout.IpVersion * 100 + Layout.RecordSize));
  const std::string Bytes = Testing::ReadFile(Path);
  // The reader is given a span over Bytes, which therefore has to outlive it.
  TMMDBReader Reader({reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()});
  ASSERT_NO_THROW(Reader.Verify());
  MMDB_s Db;
  ASSERT_EQ(MMDB_open(Path.c_str(), MMDB_MODE_MMAP, &Db), MMDB_SUCCESS);
  EXPECT_EQ(Reader.NodeCount(), Db.metadata.node_count);
  EXPECT_EQ(Reader.RecordSize(), Layout.RecordSize);

  std::mt19937 Gen(12345);
  int Found = 0, Countries = 0;
  const std::string_view CountryPath[] = {"country", "iso_code"};
  for (int I = 0; I < 20000; ++I) {
    const std::string Address = RandomAddress(Gen, Networks, Layout.IpVersion);
    int GaiError = 0, Error = 0;
    MMDB_lookup_result_s R = MMDB_lookup_string(&Db, Address.c_str(), &GaiError, &Error);
    ASSERT_EQ(GaiError, 0) << Address;
    ASSERT_EQ(Error, MMDB_SUCCESS) << Address;
    std::unique_ptr<TJsonNode> Value;
    const bool Ours = Reader.Lookup(Address, Value);
    ASSERT_EQ(Ours, R.found_entry) << Address;
    std::string Code;
    const bool OurCode = Reader.LookupString(Address, CountryPath, Code);
    // On a miss R.entry refers to no record, so the comparisons below must be skipped.
    if (!Ours) {
      EXPECT_FALSE(OurCode);
      continue;
    }
    ++Found;
    MMDB_entry_data_list_s* List = nullptr;
    ASSERT_EQ(MMDB_get_entry_data_list(&R.entry, &List), MMDB_SUCCESS);
    // FromList moves Walk to the end; List keeps the head, which the free call needs.
    MMDB_entry_data_list_s* Walk = List;
    const std::string Theirs = Json(FromList(Walk));
    MMDB_free_entry_data_list(List);
    ASSERT_EQ(Json(std::move(Value)), Theirs) << Address;

    MMDB_entry_data_s Entry;
    // A record without a country makes the call fail, and Entry is then not examined.
    const bool TheirCode = MMDB_get_value(&R.entry, &Entry, "country", "iso_code", nullptr) == MMDB_SUCCESS &&
                           Entry.has_data && Entry.type == MMDB_DATA_TYPE_UTF8_STRING;
    ASSERT_EQ(OurCode, TheirCode) << Address;
    if (TheirCode) {
      ++Countries;
      // Compared byte for byte: the written codes include "se" and "Gb", so a change of case would
      // show.
      EXPECT_EQ(Code, std::string(Entry.utf8_string, Entry.data_size)) << Address;
    }
  }
  MMDB_close(&Db);
  // The mix must have had both outcomes in bulk, or it proved little.
  EXPECT_GT(Found, 2000);
  // Half the draws aim inside a written network, so roughly 10,000 hits or more are expected.
  EXPECT_LT(Found, 18000);
  EXPECT_GT(Countries, 1000);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MmdbDifferentialTest,
                         ::testing::Values(TMmdbLayout{4, 24}, TMmdbLayout{4, 28}, TMmdbLayout{4, 32},
                                           TMmdbLayout{6, 24}, TMmdbLayout{6, 28}, TMmdbLayout{6, 32}),
                         [](const auto& Info) {
                           // Gives names such as Ipv6Record28; GoogleTest requires them to be
                           // unique and free of punctuation.
                           return "Ipv" + std::to_string(Info.param.IpVersion) + "Record" +
                                  std::to_string(Info.param.RecordSize);
                         });

}  // namespace
}  // namespace Meterix
