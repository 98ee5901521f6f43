// Query values and file URIs as the browser and the file manager read them
// back: a table of awkward texts, and Python's own URI decoder as the
// judge of the round trip.
#include "platform/os/uri_encoding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/os/process_spawn.h"

namespace Meterix::Platform {
namespace {

TEST(UriEncoding, EncodesEverythingButTheUnreservedCharacters) {
  struct TCase {
    std::string Text;
    const char* Keep;
    const char* Encoded;
  };
  const TCase Cases[] = {
      {"a b&c", "", "a%20b%26c"},
      {"Tool-1.2_x~", "", "Tool-1.2_x~"},
      {"q=1+2/3?#%", "", "q%3D1%2B2%2F3%3F%23%25"},
      {"Grüße", "", "Gr%C3%BC%C3%9Fe"},
      {std::string("nul\0byte", 8), "", "nul%00byte"},
      {"\xff\x80", "", "%FF%80"},
      {"/usr/lib/a b/c", "/", "/usr/lib/a%20b/c"},
      {"", "", ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(PercentEncode(C.Text, C.Keep), C.Encoded) << C.Text;
}

TEST(UriEncoding, FileUrisOfAbsolutePathsOnly) {
  EXPECT_EQ(FileUri("/opt/My App/bin/a#b%c"), "file:///opt/My%20App/bin/a%23b%25c");
  EXPECT_EQ(FileUri("relative/path"), "");
  EXPECT_EQ(FileUri(""), "");
}

// Whatever goes in comes back byte for byte through a decoder that is not
// ours, and nothing outside the unreserved set (and "/" for paths) is left
// bare.
TEST(UriEncoding, PythonDecodesWhatWeEncode) {
  const std::string Texts[] = {"a b&c", "C++ \"quoted\" 'name'", "Ünïcödé ☃ 名前", "100% #1?x=y;z",
                               "\x01\x1f\x7f tabs\tand\nlines", "/usr/lib/x y/z%20w"};
  for (const auto& Text : Texts) {
    for (const char* Keep : {"", "/"}) {
      const std::string Encoded = PercentEncode(Text, Keep);
      for (const char C : Encoded) {
        const bool Plain = std::isalnum(static_cast<unsigned char>(C)) || std::string("-._~%").find(C) != std::string::npos ||
                           (C == '/' && *Keep == '/');
        EXPECT_TRUE(Plain) << "bare '" << C << "' in " << Encoded;
      }
      std::string Decoded;
      ASSERT_TRUE(RunCaptured({"/usr/bin/python3", "-c",
                               "import sys, urllib.parse; "
                               "sys.stdout.buffer.write(urllib.parse.unquote_to_bytes(sys.argv[1]))",
                               Encoded},
                              Decoded, 20000))
          << Encoded;
      EXPECT_EQ(Decoded, Text) << Encoded;
    }
  }
}

}  // namespace
}  // namespace Meterix::Platform
