// Strict UTF-8 and UTF-16 conversion: the faults a hostile byte stream can
// carry, and the offsets reported for them.
#include <gtest/gtest.h>

#include "core/formats/xml_json_unicode.h"

namespace Meterix {
namespace {

std::string ErrorOf(std::string_view Bytes, bool SkipMark = false) {
  try {
    DecodeUtf8(Bytes, SkipMark);
  } catch (const EXmlJsonUnicodeError& E) {
    std::string Validate;
    try {
      ValidateUtf8(Bytes, SkipMark);
    } catch (const EXmlJsonUnicodeError& V) {
      Validate = V.what();
    }
    EXPECT_EQ(Validate, E.what()) << "validation and decoding disagree";
    return E.what();
  }
  return "";
}

TEST(XmlJsonUnicodeTest, RefusesMalformedUtf8AtTheFaultySequence) {
  struct {
    std::string Bytes;
    std::string Error;
  } Cases[] = {
      {"\xC0\x80", "Invalid UTF-8 at byte 0"},                      // overlong zero
      {"ab\xC1\xBF", "Invalid UTF-8 at byte 2"},                     // overlong, C1 lead
      {"abc\xE0\x80\x80", "Invalid UTF-8 at byte 3"},                // overlong three-byte
      {"\xED\xA0\x80", "Invalid UTF-8 at byte 0"},                   // encoded surrogate
      {"x\xF4\x90\x80\x80", "Invalid UTF-8 at byte 1"},              // above U+10FFFF
      {"x\xF0\x80\x80\x80", "Invalid UTF-8 at byte 1"},              // overlong four-byte
      {"\xF5\x80\x80\x80", "Invalid UTF-8 at byte 0"},               // lead F5
      {"12345678\x80", "Invalid UTF-8 at byte 8"},                   // stray continuation after the fast path
      {"abc\xE2\x82", "Invalid UTF-8 at byte 3"},                    // cut off at the end
      {"\xE2\x82\x41", "Invalid UTF-8 at byte 0"},                   // continuation missing
      {"\xC3\xA9\xFF", "Invalid UTF-8 at byte 2"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ErrorOf(C.Bytes), C.Error) << C.Error;
}

TEST(XmlJsonUnicodeTest, MarkIsSkippedOnRequestButCountedInOffsets) {
  EXPECT_EQ(DecodeUtf8("\xEF\xBB\xBF", true), u"");
  EXPECT_EQ(DecodeUtf8("\xEF\xBB\xBF", false), u"\uFEFF");
  EXPECT_EQ(ValidateUtf8("\xEF\xBB\xBFx", true), 3u);
  EXPECT_EQ(ValidateUtf8("\xEF\xBB\xBFx", false), 0u);
  EXPECT_EQ(ErrorOf("\xEF\xBB\xBF" "ab\xC0\x80", true), "Invalid UTF-8 at byte 5");
}

TEST(XmlJsonUnicodeTest, ConvertsEveryLengthBothWays) {
  const std::string Utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";  // A é € 😀 U+10FFFF
  const std::u16string Utf16 = u"A\u00E9\u20AC\U0001F600\U0010FFFF";
  EXPECT_EQ(DecodeUtf8(Utf8, false), Utf16);
  EXPECT_EQ(EncodeUtf8(Utf16), Utf8);
}

TEST(XmlJsonUnicodeTest, EncodeRefusesUnpairedSurrogates) {
  auto Error = [](std::u16string_view Text) -> std::string {
    try {
      EncodeUtf8(Text);
    } catch (const EXmlJsonUnicodeError& E) {
      return E.what();
    }
    return "";
  };
  EXPECT_EQ(Error(u"ab\xD83D"), "Invalid UTF-16 at character 4");  // high surrogate last
  EXPECT_EQ(Error(u"\xD83Dx"), "Invalid UTF-16 at character 2");   // high followed by no low
  EXPECT_EQ(Error(u"a\xDE00"), "Invalid UTF-16 at character 3");   // low alone
  EXPECT_EQ(Error(u"\xD83D\xDE00"), "");
}

}  // namespace
}  // namespace Meterix
