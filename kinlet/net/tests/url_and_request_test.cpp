// URLs, header lists, Base64 and request heads: the message side of HTTP,
// without I/O.
#include <gtest/gtest.h>

#include <random>

#include "kinlet/net/socket/base64.h"
#include "kinlet/net/http/http_request.h"
#include "kinlet/net/http/url.h"
#include "tests/support/temp_data_folder.h"

namespace Kinlet {
namespace {

TEST(Url, AcceptedUrlsAndWhatTheyHold) {
  struct TCase {
    const char* Text;
    const char* Scheme;
    const char* Host;
    uint16_t Port;
    const char* Path;
    const char* User;
    const char* Password;
    bool IPv6;
  };
  const TCase Cases[] = {
      {"http://[::1]:8080/a b?q=1#frag", "http", "::1", 8080, "/a%20b?q=1", "", "", true},
      {"https://example.org", "https", "example.org", 443, "/", "", "", false},
      {"HTTP://Example.org?x", "http", "Example.org", 80, "/?x", "", "", false},
      {"http://host#only", "http", "host", 80, "/", "", "", false},
      {"http://u:p%40ss@host/", "http", "host", 80, "/", "u", "p@ss", false},
      {"http://a@b:c@host:81/x", "http", "host", 81, "/x", "a@b", "c", false},
      {"http://user@host", "http", "host", 80, "/", "user", "", false},
      {"http://u:%zz%4@host", "http", "host", 80, "/", "u", "%zz%4", false},
      {"http://%41:%6a@host", "http", "host", 80, "/", "A", "j", false},
      {"http://host:00000000000000000080/", "http", "host", 80, "/", "", "", false},
      {"http://host:65535", "http", "host", 65535, "/", "", "", false},
      {"http://[fe80::1%25eth0]/", "http", "fe80::1%25eth0", 80, "/", "", "", true},
      {"http://h\xc3\xa4st/\xc3\xbc", "http", "h\xc3\xa4st", 80, "/\xc3\xbc", "", "", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    TKinletUrl U;
    ASSERT_TRUE(ParseUrl(C.Text, U));
    EXPECT_EQ(U.Scheme, C.Scheme);
    EXPECT_EQ(U.Host, C.Host);
    EXPECT_EQ(U.Port, C.Port);
    EXPECT_EQ(U.Path, C.Path);
    EXPECT_EQ(U.User, C.User);
    EXPECT_EQ(U.Password, C.Password);
    EXPECT_EQ(U.IsIPv6Literal, C.IPv6);
  }
}

TEST(Url, RejectedUrls) {
  const char* Cases[] = {
      "ftp://host/",          "://host",          "http://",          "http:///path",  "http://host:0/",
      "http://host:65536/",   "http://host:/",    "http://ho st/",    "http://host:8x", "http://host\t/",
      "http://host/\x7f",     "http://host/a\r\n", "http://[]/",       "http://[::1/",   "http://[::1]x/",
      "http://[::1]:/",       "http://user@/",    "http://host:1:2/", "host/path",     "http://host:1000000000000000000080/",
      "http:/host",
  };
  for (const char* C : Cases) {
    TKinletUrl U;
    EXPECT_FALSE(ParseUrl(C, U)) << C;
  }
  TKinletUrl U;
  EXPECT_FALSE(ParseUrl(std::string("http://host/\0x", 14), U));
}

TEST(Url, DefaultPorts) {
  EXPECT_EQ(DefaultPortForScheme("http"), 80);
  EXPECT_EQ(DefaultPortForScheme("HTTPS"), 443);
  EXPECT_EQ(DefaultPortForScheme("ftp"), 0);
  EXPECT_EQ(DefaultPortForScheme("httpx"), 0);
}

TEST(Url, MessagesNeverShowTheUserInformation) {
  struct TCase {
    const char* Text;
    const char* Shown;
  };
  const TCase Cases[] = {
      {"http://user:secret@host/p", "http://***@host/p"},
      {"http://a@b:secret@host:0/x@y", "http://***@host:0/x@y"},
      {"http://user:secret@ho st/", "http://***@ho st/"},
      {"ftp://user:secret@host", "ftp://***@host"},
      {"user:secret@host/x", "***@host/x"},
      {"http://host/p?u=a@b", "http://host/p?u=a@b"},
      {"http://host", "http://host"},
      {"http://u:s@host?x@y", "http://***@host?x@y"},
      {"http://u:s@host#x@y", "http://***@host#x@y"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(UrlForMessage(C.Text), C.Shown) << C.Text;
}

TEST(HttpHeaders, ListOperations) {
  TKinletHttpHeaders H;
  EXPECT_FALSE(H.AppendToLast("x"));
  H.Add("Connection", "keep-alive").Add("X-Multi", "a").Add("connection", " Upgrade ,, close");
  EXPECT_EQ(H.Count(), 3);
  EXPECT_EQ(H.IndexOf("CONNECTION"), 0);
  EXPECT_EQ(H.IndexOf("Connectio"), -1);
  EXPECT_EQ(H.Value("x-multi"), "a");
  EXPECT_EQ(H.Value("absent"), "");
  EXPECT_EQ(H.CombinedValue("Connection"), "keep-alive,  Upgrade ,, close");
  EXPECT_TRUE(H.HasToken("connection", "CLOSE"));
  EXPECT_TRUE(H.HasToken("connection", "upgrade"));
  EXPECT_FALSE(H.HasToken("connection", "keep"));
  EXPECT_TRUE(H.AppendToLast("  more\t"));
  EXPECT_EQ(H.ValueAt(2), " Upgrade ,, close more");
  H.Add("Empty", "");
  EXPECT_TRUE(H.AppendToLast(" folded "));
  EXPECT_EQ(H.Value("empty"), "folded");
  H.Clear();
  EXPECT_EQ(H.Count(), 0);
  EXPECT_FALSE(H.Contains("Connection"));
  // Storage is kept and reused after a clear.
  H.Add("A", "1");
  EXPECT_EQ(H.NameAt(0), "A");
  EXPECT_EQ(H.ValueAt(0), "1");
}

TEST(HttpHeaders, ManyHeadersKeepTheirOrder) {
  TKinletHttpHeaders H;
  for (int I = 0; I < 300; ++I) H.Add(std::string("N").append(std::to_string(I)), std::to_string(I));
  ASSERT_EQ(H.Count(), 300);
  for (int I = 0; I < 300; ++I) EXPECT_EQ(H.ValueAt(I), std::to_string(I));
}

TEST(Base64, PublishedVectorsAndStrictDecoding) {
  // RFC 4648, section 10.
  const std::pair<const char*, const char*> Vectors[] = {{"", ""},         {"f", "Zg=="},     {"fo", "Zm8="},
                                                         {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [Plain, Encoded] : Vectors) {
    EXPECT_EQ(Base64Encode(std::string(Plain)), Encoded);
    std::string Out;
    EXPECT_TRUE(Base64Decode(Encoded, Out));
    EXPECT_EQ(Out, Plain);
  }
  for (const char* Bad : {"Zg=", "Zg", "Z===", "Zh==", "Zm9=", "Zg==Zg==", "Zm9v\n", "Zm 9", "Zm9-", "=Zm9"}) {
    std::string Out = "stale";
    EXPECT_FALSE(Base64Decode(Bad, Out)) << Bad;
    EXPECT_TRUE(Out.empty()) << Bad;
  }
}

TEST(Base64, AgreesWithOpenSslOnRandomBytes) {
  std::mt19937 Rng(7);
  std::string Data;
  for (int I = 0; I < 1000; ++I) Data += char(Rng());
  std::string Reference;
  ASSERT_EQ(Meterix::Testing::RunProgram({"openssl", "base64", "-A"}, &Reference, Data), 0);
  EXPECT_EQ(Base64Encode(Data), Reference);
  std::string Back;
  EXPECT_TRUE(Base64Decode(Reference, Back));
  EXPECT_EQ(Back, Data);
}

TKinletHttpRequest Request(const std::string& Url, const std::string& Method = "GET") {
  TKinletHttpRequest R;
  EXPECT_TRUE(ParseUrl(Url, R.Url)) << Url;
  R.Method = Method;
  return R;
}

TEST(HttpRequest, HeadsAsWritten) {
  struct TCase {
    const char* Name;
    TKinletHttpRequest Request;
    const char* Head;
  };
  TKinletHttpRequest V6 = Request("http://[::1]:8080/a b?q=1#f");
  TKinletHttpRequest Plain = Request("https://example.org");
  Plain.Method = "";
  Plain.KeepAlive = true;
  TKinletHttpRequest Post = Request("http://h:80/x", "post");
  Post.UserAgent = "Agent";
  Post.ContentType = "text/plain";
  TKinletHttpRequest Body = Request("http://h/x", "PUT");
  Body.ContentLength = 12;
  Body.ContentType = "text/plain";
  Body.User = "Aladdin";
  Body.Password = "open sesame";
  TKinletHttpRequest Custom = Request("http://h/", "GET");
  Custom.UserAgent = "Built-in";
  Custom.Headers.Add("user-agent", "Mine").Add("X-A", "1");
  TKinletHttpRequest FromUrl = Request("http://u:p%40@h:8/");
  FromUrl.User = FromUrl.Url.User;
  FromUrl.Password = FromUrl.Url.Password;
  const TCase Cases[] = {
      {"bracketed literal", V6,
       "GET /a%20b?q=1 HTTP/1.1\r\nHost: [::1]:8080\r\nConnection: close\r\n\r\n"},
      {"default port, no method", Plain, "GET / HTTP/1.1\r\nHost: example.org\r\nConnection: keep-alive\r\n\r\n"},
      {"post without body", Post,
       "post /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\nUser-Agent: Agent\r\nContent-Length: 0\r\n\r\n"},
      {"body and credentials", Body,
       "PUT /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n"
       "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n"},
      {"custom header replaces built-in", Custom,
       "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\nuser-agent: Mine\r\nX-A: 1\r\n\r\n"},
      {"credentials from the url", FromUrl,
       "GET / HTTP/1.1\r\nHost: h:8\r\nConnection: close\r\nAuthorization: Basic dTpwQA==\r\n\r\n"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(C.Request.WriteHead(), C.Head) << C.Name;
}

// Line breaks that reach the head through any field are written as spaces:
// the head keeps exactly its own lines.
TEST(HttpRequest, NoFieldCanAddALine) {
  TKinletHttpRequest R = Request("http://h/");
  R.Method = "GET /x HTTP/1.1\r\nX-Evil: 1\r\n\r\nGET";
  R.Url.Path = "/p\r\nX-Evil: 2";
  R.Url.Host = "h\r\nX-Evil: 3";
  R.UserAgent = "ua\nX-Evil: 4";
  R.ContentType = "t\rX-Evil: 5";
  R.ContentLength = 1;
  R.Headers.Add("X-Name\r\nX-Evil", "v\r\nX-Evil: 6");
  const std::string Head = R.WriteHead();
  EXPECT_EQ(Head,
            "GET /x HTTP/1.1  X-Evil: 1    GET /p%20%20X-Evil:%202 HTTP/1.1\r\n"
            "Host: h  X-Evil: 3\r\nConnection: close\r\nUser-Agent: ua X-Evil: 4\r\n"
            "Content-Type: t X-Evil: 5\r\nContent-Length: 1\r\nX-Name  X-Evil: v  X-Evil: 6\r\n\r\n");
}

}  // namespace
}  // namespace Kinlet
