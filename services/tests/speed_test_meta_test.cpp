// The speed-test service's meta answer as the test reads it: the members it
// takes, what makes a lookup fail, and every text member cut to 255 bytes
// of valid UTF-8, whatever the service sent.
#include "services/speed_test_meta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formats/json_xml_common.h"

namespace Meterix {
namespace {

// Whole UTF-8 sequences only: no stray continuation byte, no overlong
// form, no surrogate, nothing past U+10FFFF (the decoder's own rule).
bool ValidUtf8(const std::string& S) { return ValidUtf8Prefix(S) == S.size(); }

std::string Meta(const std::string& Isp) {
  return R"({"clientIp":"192.0.2.7","asOrganization":")" + Isp + R"(","colo":{"iata":"AMS","city":"Amsterdam","cca2":"NL"}})";
}

TEST(SpeedTestMeta, TheMembersAndWhatALookupNeeds) {
  struct TCase {
    std::string Body;
    bool Located;
    const char* Ip;
    const char* Location;
  };
  const std::vector<TCase> Cases = {
      {Meta("Example Net"), true, "192.0.2.7", "Amsterdam"},
      {R"({"clientIp":"192.0.2.7","colo":{"iata":"AMS"}})", true, "192.0.2.7", "AMS"},
      {R"({"clientIp":"192.0.2.7"})", false, "192.0.2.7", ""},
      {R"({"clientIp":7,"colo":{"iata":"AMS"}})", false, "", "AMS"},
      {R"({"clientIp":"192.0.2.7","colo":"AMS"})", false, "192.0.2.7", ""},
      {R"(["192.0.2.7"])", false, "", ""},
      {"not json", false, "", ""},
      {"", false, "", ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Body);
    TSpeedTestInfo I;
    I.ErrorText = "left over";
    EXPECT_EQ(ReadSpeedTestMeta(C.Body, I), C.Located);
    EXPECT_EQ(I.ClientIp, C.Ip);
    EXPECT_EQ(I.Location(), C.Location);
    EXPECT_EQ(I.ErrorText, "");
  }
}

TEST(SpeedTestMeta, TextMembersAreAtMost255BytesOfValidUtf8) {
  struct TCase {
    const char* Name;
    std::string Isp;  // as written in the JSON text
    std::string Expected;
    bool Read = true;  // false: the whole answer is refused
  };
  std::string Accents;
  for (int I = 0; I < 200; ++I) Accents += "\xC3\xA9";
  std::string Euros;
  for (int I = 0; I < 100; ++I) Euros += "\xE2\x82\xAC";
  const std::vector<TCase> Cases = {
      {"short", "Example Net", "Example Net"},
      {"300 ASCII", std::string(300, 'a'), std::string(255, 'a')},
      {"two-byte characters", Accents, Accents.substr(0, 254)},
      {"three-byte characters", Euros, Euros.substr(0, 255)},
      {"escaped characters", std::string(250, 'b') + "\\u00e9\\u00e9\\u00e9", std::string(250, 'b') + "\xC3\xA9\xC3\xA9"},
      {"a stray continuation byte", "Net\x80work", "", false},
      {"a cut sequence", "Net\xE2\x82", "", false},
      {"an overlong slash", "Net\xC0\xAFwork", "", false},
      {"invalid bytes past the cut", std::string(260, 'c') + "\xFF", "", false},
      {"a lone surrogate escape", "Net\\ud800work", "", false},
      {"a lone low surrogate escape past the cut", std::string(254, 'd') + "\\udc00", "", false},
      {"an escaped pair", "\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSpeedTestInfo I;
    EXPECT_EQ(ReadSpeedTestMeta(Meta(C.Isp), I), C.Read);
    EXPECT_LE(I.IspName.size(), 255u);
    EXPECT_TRUE(ValidUtf8(I.IspName));
    EXPECT_EQ(I.IspName, C.Expected);
    // The other members are not touched by a bad one.
    EXPECT_EQ(I.City, C.Read ? "Amsterdam" : "");
  }
}

}  // namespace
}  // namespace Meterix
