// geo_probe lookup, the flags' way in until the connection monitor shows
// them, beside the reference C library on a database of the real writer:
// for 20,000 addresses of the mix the country code must be the library's
// "country"/"iso_code" in lower case, and the flag index the same for the
// same code, -1 exactly where there is no code or no flag.
#include <gtest/gtest.h>
#include <maxminddb.h>

#include <cctype>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "services/tests/mmdb_files.h"
#include "tests/support/temp_data_folder.h"
#include "windows/geo_location_cache.h"

namespace Meterix {
namespace {

class GeoProbeTest : public Testing::TempDataFolderTest {};

TEST_F(GeoProbeTest, LookupAgreesWithTheReferenceLibrary) {
  const std::string Path = DataFolder.File("geo.mmdb");
  const auto Networks = Testing::WriteRandomMmdb(Path, {6, 28}, 800, 77);
  std::mt19937 Gen(3);
  std::vector<std::string> Addresses;
  std::string Input;
  for (int I = 0; I < 20000; ++I) {
    Addresses.push_back(Testing::RandomAddress(Gen, Networks, 6));
    Input += Addresses.back() + "\n";
  }
  // Through a file: the probe answers while it reads.
  const std::string List = DataFolder.File("addresses");
  Testing::WriteFile(List, Input);
  std::string Output;
  ASSERT_EQ(Testing::RunProgram({"/bin/sh", "-c", "exec \"$0\" lookup - < \"$1\"", GEO_PROBE, List}, &Output), 0);

  MMDB_s Db;
  ASSERT_EQ(MMDB_open(Path.c_str(), MMDB_MODE_MMAP, &Db), MMDB_SUCCESS);
  std::istringstream Lines(Output);
  std::map<std::string, int> IndexOfCode;
  int Flags = 0;
  for (const std::string& Address : Addresses) {
    std::string Shown, Code;
    int Index = -2;
    ASSERT_TRUE(Lines >> Shown >> Code >> Index) << "no line for " << Address;
    ASSERT_EQ(Shown, Address);
    int GaiError = 0, Error = 0;
    MMDB_lookup_result_s R = MMDB_lookup_string(&Db, Address.c_str(), &GaiError, &Error);
    ASSERT_EQ(Error, MMDB_SUCCESS);
    MMDB_entry_data_s Entry{};
    std::string Theirs = "-";
    if (R.found_entry && MMDB_get_value(&R.entry, &Entry, "country", "iso_code", nullptr) == MMDB_SUCCESS &&
        Entry.has_data && Entry.type == MMDB_DATA_TYPE_UTF8_STRING) {
      Theirs.assign(Entry.utf8_string, Entry.data_size);
      for (char& C : Theirs) C = char(std::tolower(static_cast<unsigned char>(C)));
    }
    EXPECT_EQ(Code, Theirs) << Address;
    const bool HasFlag = Theirs != "-" && !TGeoLocationCache::FlagResource("FLAG_" + Theirs).empty();
    EXPECT_EQ(Index >= 0, HasFlag) << Address;
    if (Index >= 0) {
      auto [It, New] = IndexOfCode.emplace(Code, Index);
      EXPECT_EQ(It->second, Index) << Address;
      ++Flags;
    }
  }
  MMDB_close(&Db);
  EXPECT_GT(Flags, 1000);
  EXPECT_GE(IndexOfCode.size(), 5u);
}

TEST_F(GeoProbeTest, CheckAndHashAnswerAsTheToolsDo) {
  const std::string Path = DataFolder.File("geo.mmdb");
  Testing::WriteRandomMmdb(Path, {4, 32}, 50, 8);
  std::string Out;
  EXPECT_EQ(Testing::RunProgram({GEO_PROBE, "check", Path}, &Out), 0);
  EXPECT_EQ(Out.substr(0, 3), "ok ");
  EXPECT_NE(Out.find(" 4 32\n"), std::string::npos) << Out;
  Testing::WriteFile(DataFolder.File("cut.mmdb"), Testing::ReadFile(Path).substr(0, 100));
  EXPECT_EQ(Testing::RunProgram({GEO_PROBE, "check", DataFolder.File("cut.mmdb")}, &Out), 1);
  EXPECT_EQ(Out, "error: Cannot find metadata\n");
  std::string Tool;
  ASSERT_EQ(Testing::RunProgram({"xxh64sum", Path}, &Tool), 0);
  EXPECT_EQ(Testing::RunProgram({GEO_PROBE, "xxh64", Path}, &Out), 0);
  EXPECT_EQ(Out, Tool);
}

}  // namespace
}  // namespace Meterix
