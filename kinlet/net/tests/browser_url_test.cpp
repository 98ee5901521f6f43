// The browser's reading of URLs against a browser's own URL reader (the
// one Node.js carries), case by case: where ours reads a URL, it reads the
// same host, port, path, query and credentials; where it refuses, the
// browser refuses too or reads it as no http URL, except where ours refuses
// on purpose (listed).
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "kinlet/net/http/browser_url.h"
#include "tests/support/temp_data_folder.h"

namespace Kinlet {
namespace {

std::string Json(std::string_view Text) {
  std::string Out = "\"";
  for (unsigned char C : Text) {
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += char(C);
    } else if (C < 0x20) {
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\u%04x", C);
      Out += Buf;
    } else {
      Out += char(C);
    }
  }
  return Out + "\"";
}

// The oracle's line for each (input, base) pair.
std::vector<std::string> BrowserReadings(const std::vector<std::pair<std::string, std::string>>& Pairs) {
  std::string Input = "[";
  for (const auto& [Text, Base] : Pairs)
    Input += (Input.size() > 1 ? "," : "") + ("[" + Json(Text) + "," + (Base.empty() ? "null" : Json(Base)) + "]");
  Input += "]";
  std::string Output;
  EXPECT_EQ(Meterix::Testing::RunProgram({"node", METERIX_SOURCE_DIR "/kinlet/net/tests/browser_url_oracle.js"},
                                         &Output, Input),
            0)
      << "node did not run";
  std::vector<std::string> Lines;
  std::istringstream In(Output);
  for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
  return Lines;
}

std::string OurReading(const std::string& Text, const std::string& BaseText) {
  TBrowserUrl Base, Url;
  if (!BaseText.empty() && !ParseBrowserUrl(BaseText, nullptr, Base)) return "base refused";
  if (!ParseBrowserUrl(Text, BaseText.empty() ? nullptr : &Base, Url)) return "fail";
  return "http\t" + Url.Host + "\t" + std::to_string(Url.Port) + "\t" + Url.Path + "\t" + Url.Query + "\t" +
         (Url.HasCredentials ? "1" : "0");
}

TEST(BrowserUrl, ReadsUrlsAsABrowserDoes) {
  const std::string Device = "http://127.0.0.1:2189/dev/rootDesc.xml?v=1";
  struct TCase {
    std::string Text;
    std::string Base;
    // Refused by ours while a browser reads it: a host beyond ASCII, a
    // punycode label or an IPv6 literal, which nothing here places.
    bool RefusedOnPurpose = false;
  };
  const std::vector<TCase> Cases = {
      {"/ctl/CmnIfCfg", Device},
      {"ctl/relative", Device},
      {"", Device},
      {"?x", Device},
      {"#frag", Device},
      {".", Device},
      {"..", Device},
      {"../../../x", Device},
      {"/a/./b/../c/%2e%2E/d/.%2e/e", Device},
      {"/a/b/%2e", Device},
      {"http://127.0.0.1:2189/ctl", Device},
      {"HTTP://127.0.0.1:2189/ctl", Device},
      {"http://127.0.0.1:02189/ctl", Device},
      {"http://127.0.0.1:/ctl", Device},
      {"http://127.0.0.1:80/ctl", Device},
      {"http://127.0.0.1:65536/ctl", Device},
      {"http://127.0.0.1:2x/ctl", Device},
      {"http://0x7f.1:2189/ctl", Device},
      {"http://0X7F.0.0.1:2189/ctl", Device},
      {"http://2130706433:2189/ctl", Device},
      {"http://0177.0.0.1:2189/ctl", Device},
      {"http://127.1:2189/ctl", Device},
      {"http://127.0.1:2189/ctl", Device},
      {"http://127.0.0.1.:2189/ctl", Device},
      {"http://127.0.0.1..:2189/ctl", Device},
      {"http://127.0.0.256:2189/ctl", Device},
      {"http://127.0.0.0x100:2189/ctl", Device},
      {"http://256.0.0.1:2189/ctl", Device},
      {"http://4294967296/ctl", Device},
      {"http://4294967295/ctl", Device},
      {"http://1.2.3.4.5/ctl", Device},
      {"http://0x/ctl", Device},
      {"http://08/ctl", Device},
      {"http://09.1/ctl", Device},
      {"http://1.0x/ctl", Device},
      {"http://a.0x1g/ctl", Device},
      {"http://a.1/ctl", Device},
      {"http://1.a/ctl", Device},
      {"http://%31%32%37.0.0.1:2189/ctl", Device},
      {"http://%7f.1/ctl", Device},
      {"http://%zz/ctl", Device},
      {"http://ex%2fample/ctl", Device},
      {"http://Example.ORG:2189/ctl", Device},
      {"http://exa_mple-.org/", Device},
      {"http://ex ample/", Device},
      {"http://ex|ample/", Device},
      {"http://192.0.2.9\\@127.0.0.1:2189/ctl", Device},
      {"http://127.0.0.1:2189\\@192.0.2.9/ctl", Device},
      {"http://127.0.0.1:2189@192.0.2.9/ctl", Device},
      {"http://192.0.2.9#@127.0.0.1:2189/ctl", Device},
      {"http://192.0.2.9?@127.0.0.1:2189/ctl", Device},
      {"http://user@127.0.0.1:2189/ctl", Device},
      {"http://user:pw@127.0.0.1:2189/ctl", Device},
      {"http://:pw@127.0.0.1:2189/ctl", Device},
      {"http://:@127.0.0.1:2189/ctl", Device},
      {"http://@127.0.0.1:2189/ctl", Device},
      {"http://@@127.0.0.1:2189/ctl", Device},
      {"http://a@b@127.0.0.1:2189/ctl", Device},
      {"http://127.0.0.1@/ctl", Device},
      {"/\\192.0.2.9/ctl", Device},
      {"\\\\192.0.2.9\\ctl", Device},
      {"\\ctl\\x", Device},
      {"//192.0.2.9:2189/ctl", Device},
      {"///192.0.2.9/ctl", Device},
      {" //192.0.2.9:2189/ctl", Device},
      {"\t\n//192.0.2.9/ctl", Device},
      {"/\t/192.0.2.9/ctl", Device},
      {"http:\\\\192.0.2.9/ctl", Device},
      {"http:/\\192.0.2.9/ctl", Device},
      {"http:/192.0.2.9/ctl", Device},
      {"http:ctl", Device},
      {"http:", Device},
      {"h\nttp://192.0.2.9/ctl", Device},
      {"http://127.0.0.1\t:2189/ctl", Device},
      {"http://127.0.0.1:21\r\n89/ctl", Device},
      {"  /ctl  ", Device},
      {"\x01/ctl\x1f", Device},
      {"/c\x01tl", Device},
      {"/ctl sp\"<>`{}|^", Device},
      {"/caf\xc3\xa9", Device},
      {"/ctl?a b'\"<>`{}\xc3\xa9#x", Device},
      {"/ctl?#", Device},
      {"?", Device},
      {"/ctl%zz%41", Device},
      {"https://127.0.0.1:2189/ctl", Device},
      {"ftp://127.0.0.1/ctl", Device},
      {"javascript:alert(1)", Device},
      {"ctl:2189", Device},
      {"c:/ctl", Device},
      {"1ctl:x", Device},
      {"http+x://127.0.0.1/", Device},
      {"http://127.0.0.1:2189/ctl", ""},
      {"http:127.0.0.1/ctl", ""},
      {"http:\\\\127.0.0.1\\ctl", ""},
      {"/ctl", ""},
      {"http://", ""},
      {"http://[::1]:2189/ctl", Device, true},
      {"http://[::ffff:127.0.0.1]/ctl", Device, true},
      {"http://xn--nxasmq6b/ctl", Device, true},
      {"http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1:2189/ctl", Device, true},
      {"http://127\xe3\x80\x82" "0\xe3\x80\x82" "0\xe3\x80\x82" "1:2189/ctl", Device, true},
      {"http://caf%C3%A9.example/", Device, true},
  };
  std::vector<std::pair<std::string, std::string>> Pairs;
  for (const auto& C : Cases) Pairs.emplace_back(C.Text, C.Base);
  const std::vector<std::string> Theirs = BrowserReadings(Pairs);
  ASSERT_EQ(Theirs.size(), Cases.size());
  for (size_t I = 0; I < Cases.size(); ++I) {
    const auto& C = Cases[I];
    const std::string Ours = OurReading(C.Text, C.Base);
    const std::string Browser = Theirs[I].rfind("http\t", 0) == 0 ? Theirs[I] : "fail";
    if (C.RefusedOnPurpose) {
      EXPECT_EQ(Ours, "fail") << Json(C.Text);
      EXPECT_NE(Browser, "fail") << Json(C.Text) << ": the browser refuses it as well";
    } else {
      EXPECT_EQ(Ours, Browser) << Json(C.Text) << " against " << Json(C.Base);
    }
  }
}

// What a request to the reading asks for: the address, the port always
// written, the path and query as read.
TEST(BrowserUrl, TextIsTheRequestedUrl) {
  TBrowserUrl Base, Url;
  ASSERT_TRUE(ParseBrowserUrl("http://0x7f.1/dev/", nullptr, Base));
  ASSERT_TRUE(ParseBrowserUrl("..\\ctl x?a b", &Base, Url));
  EXPECT_EQ(Url.Text(), "http://127.0.0.1:80/ctl%20x?a%20b");
}

}  // namespace
}  // namespace Kinlet
