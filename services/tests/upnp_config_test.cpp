/*
 * Checks how TUPnPConfig reads and writes its JSON text. Each case loads a text over a
 * configuration that already holds values, compares what is written back, and then loads that
 * output into a fresh object. The old values tell a refused text, which leaves them standing, from
 * an accepted one with missing keys, which empties them.
 */
#include "services/upnp_config.h"

#include <gtest/gtest.h>

namespace Meterix {
namespace {

TEST(UPnPConfig, LoadsAndWritesTheTextByteForByte) {
  // Must match the UDN and Name set in the loop; no host is set there, so none is written.
  const std::string Kept = R"({"udn":"uuid:old","name":"Old Gateway"})";
  struct Case {
    const char* What;
    std::string In, Out;
  } Cases[] = {
      {"as stored", R"({"udn":"uuid:3d3cec3a-8cf0-11e0-98ee-001a6bd2d07c","name":"Lab Gateway"})",
       R"({"udn":"uuid:3d3cec3a-8cf0-11e0-98ee-001a6bd2d07c","name":"Lab Gateway"})"},
      {"keys in any order and blanks come back udn first, compact", " {\n \"name\" : \"N\" , \"udn\":\"U\" } ",
       R"({"udn":"U","name":"N"})"},
      {"missing keys are empty", "{}", R"({"udn":"","name":""})"},
      {"a key of another type is empty", R"({"udn":7,"name":null})", R"({"udn":"","name":""})"},
      {"other keys are dropped", R"({"udn":"U","name":"N","version":2})", R"({"udn":"U","name":"N"})"},
      {"the bound address comes last", R"({"host":"10.77.0.1","name":"N","udn":"U"})",
       R"({"udn":"U","name":"N","host":"10.77.0.1"})"},
      {"an empty or wrong address is none", R"({"udn":"U","name":"N","host":7})", R"({"udn":"U","name":"N"})"},
      {"escapes", R"({"udn":"a\"b\\c\/d\u0001\n","name":"R\u00e9seau \ud83d\ude00"})",
       "{\"udn\":\"a\\\"b\\\\c/d\\u0001\\n\",\"name\":\"R\xC3\xA9seau \xF0\x9F\x98\x80\"}"},
      {"not JSON", "Lab Gateway", Kept},
      {"not an object", R"(["U","N"])", Kept},
      {"a string", R"("U")", Kept},
      {"a trailing comma", R"({"udn":"U",})", Kept},
      {"a member twice", R"({"udn":"U","udn":"V"})", Kept},
      {"invalid UTF-8", "{\"name\":\"\xC3\"}", Kept},
      {"text after the object", R"({"udn":"U"} x)", Kept},
  };
  for (const auto& C : Cases) {
    TUPnPConfig Config;
    Config.UDN = "uuid:old";
    Config.Name = "Old Gateway";
    // Nothing is taken over until the whole text has proved valid: {"udn":"U"} x leaves uuid:old
    // in place, not U.
    Config.FromJson(C.In);
    EXPECT_EQ(Config.ToJson(), C.Out) << C.What;
    // What is written reads back as the same configuration.
    TUPnPConfig Again;
    Again.FromJson(Config.ToJson());
    EXPECT_EQ(Again.UDN, Config.UDN) << C.What;
    EXPECT_EQ(Again.Name, Config.Name) << C.What;
    EXPECT_EQ(Again.Host, Config.Host) << C.What;
  }
}

}  // namespace
}  // namespace Meterix
