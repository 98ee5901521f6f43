/*
 * Loads JSON texts into TSNMPConfig and compares what it writes back and which credentials it
 * holds. FromJson takes the credentials into CommInfo and ToJson leaves them out, so one load and
 * one write turn an old name into a stripped one while the object keeps the secrets.
 * HeldCredentials tells whether the loaded text carried any. A text that is refused changes
 * nothing, so a new object keeps its defaults and a loaded one its earlier values.
 */
#include "services/snmp_config.h"

#include <gtest/gtest.h>

namespace Meterix {
namespace {

// The index rows mark both sides of the limits: authtype 5 and privtype 6 are kept, while 6 and 7,
// one past them, load as 0, as do 9 and -1. The wanifname, target and version keys are always
// written, even when the text lacked them.
TEST(SnmpConfig, LoadsAndWritesTheTextByteForByte) {
  // What an object writes when nothing was loaded. Rows that expect it are refused as a whole: in
  // the trailing comma row, version 2 is read before the error and still does not take effect.
  const std::string Fresh = R"({"wanifname":"","target":"","version":1})";
  struct Case {
    const char* What;
    // Fields left out at the end of a row are empty strings, so a row without a community expects
    // an empty one and not the default.
    std::string In, Out;
    // As loaded; beyond versions 1 and 2 the community keeps its default.
    std::string Community, AuthPass, PrivPass;
  } Cases[] = {
      {"v2c as stored", R"({"wanifname":"ppp0","target":"192.168.1.1","version":2,"community":"public"})",
       R"({"wanifname":"ppp0","target":"192.168.1.1","version":2})", "public"},
      {"keys in any order and blanks come back in the fixed order, compact",
       " { \"community\" : \"c\" ,\n\"version\":2, \"target\":\"r\", \"wanifname\":\"w\" } ",
       R"({"wanifname":"w","target":"r","version":2})", "c"},
      {"Auto algorithms load as MD5 and DES",
       R"({"version":3,"username":"u","authpass":"a","privpass":"p","authpriv":2,"authtype":6,"privtype":7})",
       R"({"wanifname":"","target":"","version":3,"username":"u","authpriv":2,"authtype":0,"privtype":0})", "public",
       "a", "p"},
      {"levels and indexes out of range load as 0",
       R"({"version":3,"username":"u","authpriv":5,"authtype":9,"privtype":-1})",
       R"({"wanifname":"","target":"","version":3,"username":"u","authpriv":0,"authtype":0,"privtype":0})", "public"},
      {"the last valid indexes", R"({"version":3,"authpriv":1,"authtype":5,"privtype":6})",
       R"({"wanifname":"","target":"","version":3,"username":"","authpriv":1,"authtype":5,"privtype":6})", "public"},
      {"a missing version is 1 and reads the community", R"({"target":"r","community":"c"})",
       R"({"wanifname":"","target":"r","version":1})", "c"},
      {"a version that is not a number is 1", R"({"version":"2","community":"c"})",
       R"({"wanifname":"","target":"","version":1})", "c"},
      {"a missing community is empty, not public", R"({"version":2})",
       R"({"wanifname":"","target":"","version":2})"},
      {"another version writes three keys", R"({"version":4,"community":"c","username":"u"})",
       R"({"wanifname":"","target":"","version":4})", "public"},
      {"a string key of another type reads as empty", R"({"version":1,"target":7,"community":null})",
       R"({"wanifname":"","target":"","version":1})"},
      {"escapes", R"({"wanifname":"a\"b\\c\/d\u0001\n\t","target":"t\u00e9\ud83d\ude00","version":1,"community":"x"})",
       "{\"wanifname\":\"a\\\"b\\\\c/d\\u0001\\n\\t\",\"target\":\"t\xC3\xA9\xF0\x9F\x98\x80\",\"version\":1}", "x"},
      {"not JSON", "wan0", Fresh, "public"},
      {"not an object", "[1,2]", Fresh, "public"},
      {"a trailing comma", R"({"version":2,})", Fresh, "public"},
      {"a member twice", R"({"version":2,"version":3})", Fresh, "public"},
      {"a lone surrogate", R"({"target":"\ud800"})", Fresh, "public"},
      {"invalid UTF-8", "{\"target\":\"\xC3\"}", Fresh, "public"},
      {"text after the object", R"({"version":2} x)", Fresh, "public"},
  };
  for (const auto& C : Cases) {
    TSNMPConfig Config;
    // A new object for each row, so that a refused text shows the defaults and not the values of
    // the row before.
    Config.FromJson(C.In);
    EXPECT_EQ(Config.ToJson(), C.Out) << C.What;
    EXPECT_EQ(Config.CommInfo.Community, C.Community) << C.What;
    EXPECT_EQ(Config.CommInfo.AuthPass, C.AuthPass) << C.What;
    EXPECT_EQ(Config.CommInfo.PrivPass, C.PrivPass) << C.What;
  }
}

// A name that holds a credential has to lose it; one that holds none (or
// only empty ones) is left alone.
TEST(SnmpConfig, TellsWhetherTheTextHeldCredentials) {
  // The answer depends on the text and not on what the version uses: version 4 ignores the
  // community but still counts as holding it. The number 7 is not a string, reads as empty and
  // does not count.
  struct Case {
    const char* Text;
    bool Held;
  } Cases[] = {
      {R"({"version":2,"community":"c"})", true},
      {R"({"version":3,"username":"u","authpass":"a"})", true},
      {R"({"version":3,"username":"u","privpass":"p"})", true},
      {R"({"version":4,"community":"c"})", true},  // not used, but in the clear all the same
      {R"({"version":2,"community":""})", false},
      {R"({"version":2})", false},
      {R"({"version":3,"username":"u","authpriv":2})", false},
      {R"({"version":2,"community":7})", false},
  };
  for (const auto& C : Cases) {
    TSNMPConfig Config;
    Config.FromJson(C.Text);
    EXPECT_EQ(Config.HeldCredentials(), C.Held) << C.Text;
    EXPECT_EQ(Config.ToJson().find("community"), std::string::npos) << C.Text;
    // "pass" is part of both authpass and privpass, so one search covers the two keys.
    EXPECT_EQ(Config.ToJson().find("pass"), std::string::npos) << C.Text;
  }
}

// Unlike the refused rows above, this starts from an object that is already loaded, where falling
// back to the defaults would be an error.
TEST(SnmpConfig, ATextThatIsNotAnObjectKeepsWhatWasLoaded) {
  TSNMPConfig Config;
  Config.FromJson(R"({"wanifname":"ppp0","target":"10.0.0.1","version":2,"community":"c"})");
  const std::string Loaded = Config.ToJson();
  // These are an empty text, two valid JSON values that are not objects, and two objects cut
  // short. The last has a complete member before it breaks off. All go into the same object, so a
  // change made by one is seen at once.
  for (const char* Bad : {"", "null", "\"text\"", "{", "{\"a\":1"}) {
    Config.FromJson(Bad);
    EXPECT_EQ(Config.ToJson(), Loaded) << Bad;
  }
  EXPECT_EQ(Config.WanIfName, "ppp0");
  EXPECT_EQ(Config.CommInfo.Target, "10.0.0.1");
}

TEST(SnmpConfig, ADescriptionThatIsNotUtf8RoundTrips) {
  TSNMPConfig Config;
  // The byte E9 alone is not valid UTF-8, and FromJson refuses a text that contains such a byte.
  // IfDescrText turns it into the character U+00E9, written as C3 A9, so the name can be loaded
  // again.
  Config.WanIfName = IfDescrText("wan\xE9");
  Config.CommInfo.Target = "10.0.0.1";
  const std::string Text = Config.ToJson();
  EXPECT_EQ(Text, "{\"wanifname\":\"wan\xC3\xA9\",\"target\":\"10.0.0.1\",\"version\":1}");
  TSNMPConfig Back;
  Back.FromJson(Text);
  // The loaded name equals the converted description, not the raw bytes, so a comparison has to
  // pass the description through IfDescrText first.
  EXPECT_EQ(Back.WanIfName, IfDescrText("wan\xE9"));
}

}  // namespace
}  // namespace Meterix
