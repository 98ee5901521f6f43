// The data folder's IP database as the flag cache sees it: which file is
// taken, which are refused, and the country code of an address.
#include "services/geo_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::RunProgram;

class GeoLocationTest : public Testing::TempDataFolderTest {
 protected:
  // A database where 1.2.0.0/16 is Germany ("DE"), 5.6.0.0/16 France
  // (written "fr") and 9.9.0.0/16 has no country.
  void Write(const std::string& Name, const std::string& German = "DE") {
    const std::string Spec = R"({"ip_version":6,"record_size":24,"alias":1,)"
                             R"("types":{"__record":"map","country":"map","continent":"map"},"networks":[)"
                             R"(["1.2.0.0/16",{"country":{"iso_code":")" + German + R"("}}],)"
                             R"(["5.6.0.0/16",{"country":{"iso_code":"fr","names":{"en":"France"}}}],)"
                             R"(["9.9.0.0/16",{"continent":{"code":"EU"}}]]})";
    std::string Out;
    ASSERT_EQ(RunProgram({"perl", std::string(METERIX_SOURCE_DIR) + "/tests/support/mmdb_writer.pl",
                          DataFolder.File(Name)}, &Out, Spec), 0) << Out;
  }
};

TEST_F(GeoLocationTest, GivesTheLowerCaseCountryOfTheFirstDatabaseByName) {
  Write("b.mmdb", "AT");
  Write("a.mmdb");
  TGeoLocation Geo(DataFolder.Path());
  ASSERT_TRUE(Geo.Available()) << Geo.Error();
  EXPECT_EQ(Geo.FileName(), DataFolder.File("a.mmdb"));
  struct TCase {
    const char* Address;
    const char* Code;
  };
  const TCase Cases[] = {
      {"1.2.3.4", "de"}, {"2002:102:304::1", "de"}, {"5.6.7.8", "fr"}, {"9.9.9.9", ""}, {"10.0.0.1", ""}, {"::1", ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(Geo.CountryCode(C.Address), C.Code) << C.Address;
  EXPECT_THROW(Geo.CountryCode("localhost"), EMMDBError);
}

// Whoever may write the data folder can cut the database short while the
// flag cache has it open: the open database must keep answering from what
// it read, never fault on bytes that left the file.
TEST_F(GeoLocationTest, ADatabaseCutShortUnderAnOpenReaderKeepsAnswering) {
  Write("geo.mmdb");
  const std::string Path = DataFolder.File("geo.mmdb");
  TGeoLocation Geo(DataFolder.Path());
  ASSERT_TRUE(Geo.Available()) << Geo.Error();
  ASSERT_EQ(truncate(Path.c_str(), 0), 0);
  EXPECT_EQ(Geo.CountryCode("1.2.3.4"), "de");
  EXPECT_EQ(Geo.CountryCode("5.6.7.8"), "fr");
  EXPECT_NO_THROW(Geo.Reader()->Verify());
}

TEST_F(GeoLocationTest, RefusesFilesItMustNotTrust) {
  struct TCase {
    const char* Name;
    std::function<void(const std::string&)> Make;  // given the path of "geo.mmdb"
    const char* Error;                              // after the path
  };
  const TCase Cases[] = {
      {"none", [](const std::string& P) { unlink(P.c_str()); }, nullptr},
      {"a link", [&](const std::string& P) {
         rename(P.c_str(), DataFolder.File("real").c_str());
         ASSERT_EQ(symlink(DataFolder.File("real").c_str(), P.c_str()), 0);
       }, ": Too many levels of symbolic links"},
      {"a folder", [](const std::string& P) { unlink(P.c_str()); mkdir(P.c_str(), 0700); }, " is not a regular file"},
      {"writable by others", [](const std::string& P) { chmod(P.c_str(), 0646); }, " is writable by others"},
      {"not a database", [](const std::string& P) { Testing::WriteFile(P, "just text"); }, ": Cannot find metadata"},
      {"empty", [](const std::string& P) { Testing::WriteFile(P, ""); }, ": Cannot find metadata"},
  };
  for (const auto& C : Cases) {
    const std::string Path = DataFolder.File("geo.mmdb");
    Write("geo.mmdb");
    C.Make(Path);
    {
      TGeoLocation Geo(DataFolder.Path());
      EXPECT_FALSE(Geo.Available()) << C.Name;
      EXPECT_EQ(Geo.CountryCode("1.2.3.4"), "") << C.Name;
      EXPECT_EQ(Geo.Error(), C.Error ? Path + C.Error : "") << C.Name;
    }
    rmdir(Path.c_str());
    unlink(Path.c_str());
    unlink(DataFolder.File("real").c_str());
  }
}

}  // namespace
}  // namespace Meterix
