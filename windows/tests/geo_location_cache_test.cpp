// The flag image list over a database of the real writer: one image per
// lower-case country, no image (and no error) for the rest, the flags'
// pixels at the owner's scale (the cases run at QT_SCALE_FACTOR 1 and 2),
// and the pack's codes.
#include "windows/geo_location_cache.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::RunProgram;

class GeoLocationCacheTest : public Testing::TempDataFolderTest {
 protected:
  // 1.2.0.0/16 "DE", 5.6.0.0/16 "de", 7.7.0.0/16 "ES", 8.8.0.0/16 an unknown
  // code, 9.9.0.0/16 no country; 4.4.0.0/16 a record whose string is not
  // UTF-8, so the database opens but that lookup fails.
  void SetUp() override {
    const std::string Spec = R"({"ip_version":6,"record_size":28,"alias":1,)"
                             R"("types":{"__record":"map","country":"map","continent":"map"},"networks":[)"
                             R"(["1.2.0.0/16",{"country":{"iso_code":"DE"}}],)"
                             R"(["5.6.0.0/16",{"country":{"iso_code":"de"}}],)"
                             R"(["7.7.0.0/16",{"country":{"iso_code":"ES"}}],)"
                             R"(["8.8.0.0/16",{"country":{"iso_code":"QQ"}}],)"
                             R"(["9.9.0.0/16",{"continent":{"code":"EU"}}],)"
                             R"(["4.4.0.0/16",{"country":{"iso_code":"\u00e9\u00e9"}}]]})";
    std::string Out;
    const std::string Path = DataFolder.File("geo.mmdb");
    ASSERT_EQ(RunProgram({"perl", std::string(METERIX_SOURCE_DIR) + "/tests/support/mmdb_writer.pl", Path}, &Out,
                         Spec), 0) << Out;
    // Turn the "éé" (C3 A9 C3 A9) into bytes that are not UTF-8.
    std::string Bytes = Testing::ReadFile(Path);
    const size_t At = Bytes.find("\xC3\xA9\xC3\xA9");
    ASSERT_NE(At, std::string::npos);
    Bytes[At + 1] = '\x29';
    Testing::WriteFile(Path, Bytes);
  }
};

TEST_F(GeoLocationCacheTest, OneImagePerCountryAndNoneForTheRest) {
  TGeoLocationCache Cache(nullptr, DataFolder.Path());
  ASSERT_TRUE(Cache.Available()) << Cache.Geo().Error();
  const int German = Cache.GetImageIndex("1.2.3.4");
  EXPECT_GE(German, 0);
  EXPECT_EQ(Cache.GetImageIndex("5.6.7.8"), German);
  EXPECT_EQ(Cache.GetImageIndex("2002:102:304::"), German);
  EXPECT_EQ(Cache.NameCount(), 1u);
  const int Spanish = Cache.GetImageIndex("7.7.7.7");
  EXPECT_GE(Spanish, 0);
  EXPECT_NE(Spanish, German);
  struct TCase {
    const char* Address;
    const char* Why;
  };
  const TCase None[] = {
      {"8.8.8.8", "a code without a flag"}, {"9.9.9.9", "a record without a country"},
      {"10.0.0.1", "not in the database"},  {"4.4.4.4", "a lookup of a damaged record"},
      {"localhost", "no address"},          {"1:2:3:4:5:6:7:8:9", "too many groups"},
  };
  for (const auto& C : None) EXPECT_EQ(Cache.GetImageIndex(C.Address), -1) << C.Why;
  EXPECT_EQ(Cache.Count(), 2);
}

TEST_F(GeoLocationCacheTest, WithoutADatabaseEveryAddressHasNoFlag) {
  Testing::WriteFile(DataFolder.File("geo.mmdb"), "not a database");
  TGeoLocationCache Cache(nullptr, DataFolder.Path());
  EXPECT_FALSE(Cache.Available());
  EXPECT_EQ(Cache.GetImageIndex("1.2.3.4"), -1);
  EXPECT_TRUE(Cache.CanDownload());
  EXPECT_FALSE(TGeoLocationCache(nullptr, DataFolder.File("missing")).CanDownload());
}

TEST_F(GeoLocationCacheTest, DrawsTheFlagAtTheOwnersScale) {
  const char* Factor = std::getenv("QT_SCALE_FACTOR");
  const double Scale = Factor ? std::atof(Factor) : 1.0;
  QWidget Owner;
  TGeoLocationCache Cache(&Owner, DataFolder.Path());
  ASSERT_DOUBLE_EQ(Cache.GetScaleFactor(), Scale);
  const int Index = Cache.GetImageIndex("1.2.3.4");
  ASSERT_GE(Index, 0);
  const int W = int(std::lround(Cache.BaseWidth() * Scale));
  const QImage P = Cache.Picture(Index, W);
  ASSERT_EQ(P.width(), W);
  ASSERT_EQ(P.height(), W);
  // 4:3, centred on the square: transparent above and below, then the
  // German bands black, red and gold.
  const int H = int(std::lround(W * 3.0 / 4.0)), Top = (W - H) / 2;
  EXPECT_EQ(qAlpha(P.pixel(W / 2, 0)), 0);
  EXPECT_EQ(qAlpha(P.pixel(W / 2, W - 1)), 0);
  auto Near = [](QRgb C, int R, int G, int B) {
    return std::abs(qRed(C) - R) < 40 && std::abs(qGreen(C) - G) < 40 && std::abs(qBlue(C) - B) < 40 && qAlpha(C) == 255;
  };
  const QRgb Black = P.pixel(W / 2, Top + H / 6), Red = P.pixel(W / 2, Top + H / 2), Gold = P.pixel(W / 2, Top + 5 * H / 6);
  EXPECT_TRUE(Near(Black, 0, 0, 0)) << std::hex << Black;
  EXPECT_TRUE(Near(Red, 255, 0, 0)) << std::hex << Red;
  EXPECT_TRUE(Near(Gold, 255, 230, 0)) << std::hex << Gold;
}

TEST(GeoLocationCacheFlags, ThePackHoldsTheCountriesEaAndXx) {
  struct TCase {
    const char* Name;
    bool Present;
  };
  const TCase Cases[] = {{"FLAG_DE", true}, {"flag_de", true}, {"Flag_Gb", true}, {"FLAG_EA", true},
                         {"FLAG_XX", true}, {"FLAG_XK", false}, {"FLAG_QQ", false}, {"FLAG_D", false},
                         {"DE", false},     {"FLAG_DEU", false}};
  for (const auto& C : Cases) EXPECT_EQ(!TGeoLocationCache::FlagResource(C.Name).empty(), C.Present) << C.Name;
  // gzip'd, as Qt's renderer reads them.
  EXPECT_EQ(TGeoLocationCache::FlagResource("FLAG_FR").substr(0, 2), "\x1f\x8b");
}

}  // namespace
}  // namespace Meterix
