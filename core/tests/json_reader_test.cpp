/*
 * Checks that ParseJson accepts strict JSON and returns false for the rest, by parsing a table of
 * texts into fresh documents and comparing the compact form of the accepted ones.
 */
#include "core/formats/json_reader.h"

#include <gtest/gtest.h>

namespace Meterix {
namespace {

// A text must hold one value and nothing after it, and names in an object may not repeat. Arrays
// may nest 64 deep; 65 is refused, so 100000 open brackets end at the limit instead of using up
// the stack.
TEST(JsonReader, ReadsValidTextsAndRefusesTheRestWhole) {
  struct Case {
    std::string Text;
    bool Valid;
    std::string Written;  // the compact form of what was read
  } Cases[] = {
      {R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true, R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})"},
      {" \t\r\n[ -0.5e+3 , 0 , 12 ] ", true, "[-0.5e+3,0,12]"},
      {R"("\u00e9\ud83d\ude00\/")", true, "\"\xC3\xA9\xF0\x9F\x98\x80/\""},
      {"\"caf\xC3\xA9\"", true, "\"caf\xC3\xA9\""},
      {"{}", true, "{}"},
      {"", false, ""},
      {"01", false, ""},
      {"1.", false, ""},
      {"+1", false, ""},
      {"[1,]", false, ""},
      {"{\"a\":1,}", false, ""},
      {"{\"a\" 1}", false, ""},
      {"{a:1}", false, ""},
      {"{\"a\":1,\"a\":2}", false, ""},
      {"\"\\ud800\"", false, ""},
      {"\"\\udc00\"", false, ""},
      {"\"\\ud800\\u0041\"", false, ""},
      {"\"\\x\"", false, ""},
      {"\"a\nb\"", false, ""},
      {"\"\xC3\"", false, ""},
      {"\"\xED\xA0\x80\"", false, ""},
      {"[1] 2", false, ""},
      {"tru", false, ""},
      {std::string(64, '[') + std::string(64, ']'), true, std::string(64, '[') + std::string(64, ']')},
      {std::string(65, '[') + std::string(65, ']'), false, ""},
      {std::string(100000, '['), false, ""},
  };
  for (const auto& C : Cases) {
    TJsonDocument Doc;
    // The message shows the first 40 characters, as some texts are very long.
    EXPECT_EQ(ParseJson(C.Text, Doc), C.Valid) << C.Text.substr(0, 40);
    if (C.Valid) {
      EXPECT_EQ(Doc.SaveToString(false), C.Written) << C.Text.substr(0, 40);
    }
  }
}

}  // namespace
}  // namespace Meterix
