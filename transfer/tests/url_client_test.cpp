// The URL client and the transfer layer under it against real servers on
// loopback: nginx over http and https (the test PKI's RSA-2048 leaf,
// trusted by its pin), tinyproxy for plain proxying and CONNECT, and the
// hostile HTTP server of tests/support for what nginx never sends (a cut
// body, a reflected request head, a kept connection dropped).  What the
// servers received is read back from their own logs and files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/tls/tls_policy.h"
#include "transfer/http_proxy_settings.h"
#include "transfer/http_transfer_request.h"
#include "transfer/http_transfer_session.h"
#include "transfer/url_client.h"
#include "kinlet/net/tests/tls_test_pins.h"
#include "tests/support/nginx_config.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tls_test_server.h"

namespace Meterix {
namespace {

using Kinlet::THttpConnectionKey;
using Kinlet::THttpProxySettings;
using Kinlet::THttpTransferRequest;
using Kinlet::THttpTransferSession;
using Kinlet::TKinletTlsPolicy;
using Kinlet::TKinletUrl;
using Testing::TPeerOptions;
using Testing::TPeerProcess;

void Sleep(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

std::string RandomBytes(size_t Count, unsigned Seed) {
  std::mt19937 Gen(Seed);
  std::string Out(Count, '\0');
  for (char& C : Out) C = char(Gen());
  return Out;
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Out;
  std::istringstream In(Text);
  for (std::string L; std::getline(In, L);) Out.push_back(L);
  return Out;
}

// The proxy variables for the length of a test, then as they were.
class TScopedProxyEnvironment {
 public:
  TScopedProxyEnvironment() {
    for (const char* Name : Names) {
      const char* V = getenv(Name);
      FSaved.emplace_back(V ? std::optional<std::string>(V) : std::nullopt);
      unsetenv(Name);
    }
  }
  ~TScopedProxyEnvironment() {
    for (size_t I = 0; I < std::size(Names); ++I) {
      if (FSaved[I]) setenv(Names[I], FSaved[I]->c_str(), 1);
      else unsetenv(Names[I]);
    }
  }
  static constexpr const char* Names[] = {"http_proxy", "HTTP_PROXY", "https_proxy",
                                          "HTTPS_PROXY", "no_proxy",  "NO_PROXY"};

 private:
  std::vector<std::optional<std::string>> FSaved;
};

class UrlClientPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    Kinlet::TKinletTlsPolicy::Install(Testing::PinnedPolicy("rsa2048"));
    chmod(Folder.Path().c_str(), 0755);
  }
  void TearDown() override { Kinlet::TKinletTlsPolicy::Install(std::make_shared<TKinletTlsPolicy>()); }

  // nginx with one plain and one TLS server on 127.0.0.1, the same
  // locations on both: files, redirect chains (relative Locations), a PUT
  // folder that stores uploads, and an access log of what arrived.  Two
  // different ports, and started once both accept (nginx binds them one by
  // one and retries a taken one while the other already answers).
  void StartNginx() {
    HttpPort = Testing::FreeLoopbackPort();
    do HttpsPort = Testing::FreeLoopbackPort();
    while (HttpsPort == HttpPort);
    const std::string D = Folder.Path();
    mkdir((D + "/html").c_str(), 0755);
    mkdir((D + "/html/put").c_str(), 0777);
    Kilo = RandomBytes(1024, 1);
    Testing::WriteFile(D + "/html/1k.bin", Kilo);
    std::string Hops;
    for (int I = 0; I < 11; ++I)
      Hops += "    location = /hop" + std::to_string(I) + " { return 302 hop" + std::to_string(I + 1) + "; }\n";
    Hops += "    location = /hop11 { return 200 \"arrived\"; }\n";
    const std::string Common =
        "    root " + D + "/html;\n"
        "    absolute_redirect off;\n"
        "    client_max_body_size 300m;\n"
        "    location /put/ { dav_methods PUT; create_full_put_path on; }\n"
        "    location = /moved { return 302 /1k.bin; }\n"
        "    location = /see-other { return 303 /1k.bin; }\n"
        "    location = /keep-post { return 307 /sink; }\n"
        "    location = /sink { return 200 \"sunk\"; }\n"
        "    location = /rel/a/b { return 301 ../.././1k.bin; }\n"
        "    location = /to-http { return 302 http://127.0.0.1:" + std::to_string(HttpPort) + "/1k.bin; }\n"
        "    location = /to-https { return 302 https://127.0.0.1:" + std::to_string(HttpsPort) + "/1k.bin; }\n" +
        Hops;
    const std::string Config =
        "error_log " + D + "/error.log info;\n"
        "pid " + D + "/nginx.pid;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  log_format meterix '$connection $server_port $request $request_length $http_cache_control "
        "$http_pragma';\n"
        "  access_log " + D + "/access.log meterix;\n"
        + Testing::NginxTempPaths(D) +
        "  default_type application/octet-stream;\n"
        "  server {\n"
        "    listen 127.0.0.1:" + std::to_string(HttpPort) + ";\n" + Common +
        "  }\n"
        "  server {\n"
        "    listen 127.0.0.1:" + std::to_string(HttpsPort) + " ssl;\n"
        "    ssl_protocols TLSv1.3;\n"
        "    ssl_certificate " + Testing::TestPkiFile("rsa2048-chain.pem") + ";\n"
        "    ssl_certificate_key " + Testing::TestPkiFile("rsa2048.key") + ";\n" + Common +
        "  }\n"
        "}\n";
    Testing::WriteFile(D + "/nginx.conf", Config);
    TPeerOptions O;
    O.Args = Testing::NginxArgs(D);
    O.ReadyPort = HttpsPort;
    O.AlsoReady = {{"127.0.0.1", HttpPort}};
    ASSERT_TRUE(Nginx.Start(O));
  }

  // tinyproxy allowing CONNECT to the https port only.
  void StartProxy() {
    ProxyPort = Testing::FreeLoopbackPort();
    const std::string D = Folder.Path();
    Testing::WriteFile(D + "/tinyproxy.conf", "Port " + std::to_string(ProxyPort) +
                                                  "\n"
                                                  "Listen 127.0.0.1\n"
                                                  "Timeout 30\n"
                                                  "Allow 127.0.0.1\n"
                                                  "LogLevel Info\n"
                                                  "MaxClients 8\n"
                                                  "ConnectPort " +
                                                  std::to_string(HttpsPort) + "\n");
    TPeerOptions O;
    O.Args = {"/usr/bin/tinyproxy", "-d", "-c", D + "/tinyproxy.conf"};
    O.ReadyPort = ProxyPort;
    ASSERT_TRUE(Proxy.Start(O));
  }

  void StartHostile() {
    TPeerOptions O;
    O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/tests/support/hostile_http_server.py",
              "0"};
    O.ReadyPattern = R"(READY (\d+))";
    ASSERT_TRUE(Hostile.Start(O));
    HostilePort = uint16_t(std::stoi(Hostile.ReadyGroups()[1]));
  }

  // The access log once it has at least Count lines.
  std::vector<std::string> AccessLog(size_t Count) {
    std::vector<std::string> L;
    for (int I = 0; I < 300; ++I) {
      L = Lines(Testing::ReadFile(Folder.Path() + "/access.log"));
      if (L.size() >= Count) break;
      Sleep(10);
    }
    return L;
  }
  // The request part ("GET /x HTTP/1.1") of each access-log line.
  std::vector<std::string> Requests(size_t Count) {
    std::vector<std::string> Out;
    static const std::regex Shape(R"(^\d+ \d+ (\S+ \S+ \S+) .*$)");
    for (const std::string& L : AccessLog(Count)) {
      std::smatch M;
      Out.push_back(std::regex_match(L, M, Shape) ? M[1].str() : L);
    }
    return Out;
  }

  std::string Http(const std::string& Path) { return "http://127.0.0.1:" + std::to_string(HttpPort) + Path; }
  std::string Https(const std::string& Path) { return "https://127.0.0.1:" + std::to_string(HttpsPort) + Path; }

  TScopedProxyEnvironment Environment;
  Testing::TTempDataFolder Folder;
  TPeerProcess Nginx, Proxy, Hostile;
  uint16_t HttpPort = 0, HttpsPort = 0, ProxyPort = 0, HostilePort = 0;
  std::string Kilo;
};

TEST(UrlClientSplit, SchemesHostsPortsAndPaths) {
  struct TCase {
    const char* Url;
    bool Secure;
    const char* Host;
    const char* Path;
    int32_t Port;
  };
  const TCase Cases[] = {
      {"https://Example.org/A/b?c=D", true, "Example.org", "/A/b?c=D", 443},
      {"HTTP://example.org", false, "example.org", "/", 80},
      {"example.org/x", true, "example.org", "/x", 443},  // no scheme: https
      {"http://example.org:8080/p", false, "example.org", "/p", 8080},
      {"http://example.org:http/p", false, "example.org", "/p", 80},  // not a number: the scheme's port
      {"https://example.org:99999/", true, "example.org", "/", 443},
      {"http://[::1]:8080/v6", false, "[::1]", "/v6", 8080},
      {"https://[2001:db8::1]/", true, "[2001:db8::1]", "/", 443},
      {"ftp://example.org/f", true, "ftp", "//example.org/f", 443},  // "ftp:" is the host part
  };
  for (const TCase& C : Cases) {
    bool Secure = !C.Secure;
    std::string Host, Path;
    int32_t Port = -1;
    TUrlClient::SplitUrl(C.Url, Secure, Host, Path, Port);
    EXPECT_EQ(Secure, C.Secure) << C.Url;
    EXPECT_EQ(Host, C.Host) << C.Url;
    EXPECT_EQ(Path, C.Path) << C.Url;
    EXPECT_EQ(Port, C.Port) << C.Url;
  }
}

TEST(HttpProxySettings, EnvironmentInEitherCaseAndNoProxyMatching) {
  const std::map<std::string, std::string> Env = {
      {"HTTP_PROXY", "proxy.lan:3128"}, {"https_proxy", "http://secure.lan:8443/"}, {"NO_PROXY", "localhost, .corp.example,[::1]"}};
  const THttpProxySettings S = THttpProxySettings::FromEnvironment([&](const char* Name) -> const char* {
    auto It = Env.find(Name);
    return It == Env.end() ? nullptr : It->second.c_str();
  });
  struct TCase {
    bool Secure;
    const char* Host;
    const char* ProxyHost;
    uint16_t ProxyPort;
  };
  const TCase Cases[] = {
      {false, "example.org", "proxy.lan", 3128}, {true, "example.org", "secure.lan", 8443},
      {false, "localhost", "", 0},               {true, "a.corp.example", "", 0},
      {false, "corp.example", "", 0},            {false, "notcorp.example", "proxy.lan", 3128},
      {true, "::1", "", 0},
  };
  for (const TCase& C : Cases) {
    const auto P = S.ProxyFor(C.Secure, C.Host);
    EXPECT_EQ(P.Host, C.ProxyHost) << C.Host;
    EXPECT_EQ(P.Port, C.ProxyPort) << C.Host;
  }
  // A proxy with credentials or spoken to over TLS is not half used.
  THttpProxySettings Odd;
  Odd.HttpProxy = "http://user:pw@proxy.lan:3128";
  Odd.HttpsProxy = "https://proxy.lan:443";
  EXPECT_EQ(Odd.ProxyFor(false, "example.org").Host, "");
  EXPECT_EQ(Odd.ProxyFor(true, "example.org").Host, "");
}

TEST_F(UrlClientPeers, FetchesOverBothSchemesAskingCachesToRevalidate) {
  ASSERT_NO_FATAL_FAILURE(StartNginx());
  for (const std::string& Url : {Http("/1k.bin"), Https("/1k.bin")}) {
    TUrlClient C;
    std::string Body;
    EXPECT_TRUE(C.Get(Url, Body)) << Url << ": " << C.LastError();
    EXPECT_EQ(C.StatusCode, 200);
    EXPECT_EQ(Body, Kilo) << Url;
    // A missing page is an answer too: True with the status.
    EXPECT_TRUE(C.Get(Url + ".missing", Body)) << C.LastError();
    EXPECT_EQ(C.StatusCode, 404);
  }
  for (const std::string& L : AccessLog(4)) EXPECT_NE(L.find(" no-cache no-cache"), std::string::npos) << L;
}

TEST_F(UrlClientPeers, RedirectsFollowTheRules) {
  ASSERT_NO_FATAL_FAILURE(StartNginx());
  struct TCase {
    const char* Name;
    std::string Verb;
    std::string Url;
    bool Allow;
    bool Result;
    int32_t Status;
    std::string Body;
    std::string LastRequest;  // as nginx logged it
    size_t Logged;            // requests it caused
  };
  const TCase Cases[] = {
      {"ten hops", "GET", Http("/hop1"), true, true, 200, "arrived", "GET /hop11 HTTP/1.1", 11},
      {"eleven hops", "GET", Http("/hop0"), true, false, 0, "", "GET /hop10 HTTP/1.1", 11},
      {"relative to the folder", "GET", Https("/rel/a/b"), true, true, 200, Kilo, "GET /1k.bin HTTP/1.1", 2},
      {"303 after POST is a GET", "POST", Http("/see-other"), true, true, 200, Kilo, "GET /1k.bin HTTP/1.1", 2},
      {"307 keeps the POST", "POST", Https("/keep-post"), true, true, 200, "sunk", "POST /sink HTTP/1.1", 2},
      {"http to https", "GET", Http("/to-https"), true, true, 200, Kilo, "GET /1k.bin HTTP/1.1", 2},
      {"https to http refused", "GET", Https("/to-http"), true, false, 0, "", "GET /to-http HTTP/1.1", 1},
  };
  size_t Seen = 0;
  for (const TCase& C : Cases) {
    TUrlClient Client;
    Client.AllowRedirects = C.Allow;
    std::string Body;
    EXPECT_EQ(Client.Request(C.Verb, C.Url, C.Verb == "POST" ? "a=1" : "", Body), C.Result)
        << C.Name << ": " << Client.LastError();
    EXPECT_EQ(Client.StatusCode, C.Status) << C.Name;
    EXPECT_TRUE(Body == C.Body) << C.Name << ": " << Body.size() << " bytes, " << Body.substr(0, 60);
    const auto All = Requests(Seen + C.Logged);
    ASSERT_EQ(All.size(), Seen + C.Logged) << C.Name;
    EXPECT_EQ(All.back(), C.LastRequest) << C.Name;
    Seen = All.size();
  }
  // Not followed when off: the redirect itself is the answer, body and all.
  TUrlClient Client;
  Client.AllowRedirects = false;
  std::string Body;
  EXPECT_TRUE(Client.Get(Http("/moved"), Body)) << Client.LastError();
  EXPECT_EQ(Client.StatusCode, 302);
  EXPECT_NE(Body.find("<title>302 Found</title>"), std::string::npos) << Body;
  EXPECT_EQ(Requests(Seen + 1).back(), "GET /moved HTTP/1.1");
}

// A redirect's own body is thrown away, so only a bounded part of it is
// read: one that never ends does not hold the request back from the
// location it names.
TEST_F(UrlClientPeers, AnEndlessRedirectBodyDoesNotHoldTheRequest) {
  ASSERT_NO_FATAL_FAILURE(StartHostile());
  TUrlClient Client;
  std::string Body;
  EXPECT_TRUE(Client.Get("http://127.0.0.1:" + std::to_string(HostilePort) + "/endless-redirect", Body))
      << Client.LastError();
  EXPECT_EQ(Client.StatusCode, 200);
  EXPECT_EQ(Body, "ok");
}

TEST_F(UrlClientPeers, CutShortOrTooLargeAnswersFailAndIgnoringCertificatesNeverConnects) {
  ASSERT_NO_FATAL_FAILURE(StartNginx());
  ASSERT_NO_FATAL_FAILURE(StartHostile());
  const std::string Cap(16 * 1024 * 1024, 'c');
  Testing::WriteFile(Folder.Path() + "/html/cap.bin", Cap);
  Testing::WriteFile(Folder.Path() + "/html/over.bin", Cap + "!");
  const std::string Hostile = "http://127.0.0.1:" + std::to_string(HostilePort);
  struct TCase {
    const char* Name;
    std::string Url;
    bool Result;
    size_t BodySize;
  };
  const TCase Cases[] = {
      {"exactly the cap", Http("/cap.bin"), true, Cap.size()},
      {"one byte over the cap", Https("/over.bin"), false, 0},
      {"body cut before its length", Hostile + "/truncated", false, 0},
      {"streamed beyond the cap", Hostile + "/large?size=" + std::to_string(Cap.size() + 1000), false, 0},
  };
  for (const TCase& C : Cases) {
    TUrlClient Client;
    std::string Body = "stale";
    EXPECT_EQ(Client.Get(C.Url, Body), C.Result) << C.Name << ": " << Client.LastError();
    EXPECT_EQ(Body.size(), C.BodySize) << C.Name;
  }
  const size_t Before = AccessLog(2).size();
  TUrlClient Careless;
  Careless.IgnoreCertificateErrors = true;
  std::string Body;
  EXPECT_FALSE(Careless.Get(Https("/1k.bin"), Body));
  EXPECT_EQ(Careless.StatusCode, 0);
  Sleep(100);
  EXPECT_EQ(AccessLog(0).size(), Before) << "a request with IgnoreCertificateErrors reached the server";
  // Without the pin nothing vouches for the test PKI: refused.
  Kinlet::TKinletTlsPolicy::Install(std::make_shared<TKinletTlsPolicy>());
  TUrlClient Strict;
  EXPECT_FALSE(Strict.Get(Https("/1k.bin"), Body));
  EXPECT_TRUE(Body.empty());
}

TEST_F(UrlClientPeers, TheRequestHeadCarriesNoCacheAndTheContentType) {
  ASSERT_NO_FATAL_FAILURE(StartHostile());
  TUrlClient C;
  C.ContentType = "application/json";
  std::string Head;
  ASSERT_TRUE(C.Post("http://127.0.0.1:" + std::to_string(HostilePort) + "/reflect", "{}", Head)) << C.LastError();
  EXPECT_NE(Head.find("POST /reflect HTTP/1.1\r\n"), std::string::npos) << Head;
  EXPECT_NE(Head.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << Head;
  EXPECT_NE(Head.find("\r\nPragma: no-cache\r\n"), std::string::npos) << Head;
  EXPECT_NE(Head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << Head;
  EXPECT_NE(Head.find("\r\nContent-Length: 2\r\n"), std::string::npos) << Head;
}

TEST_F(UrlClientPeers, ProxiedThroughTinyproxyPlainAndByConnectUnlessBypassed) {
  ASSERT_NO_FATAL_FAILURE(StartNginx());
  ASSERT_NO_FATAL_FAILURE(StartProxy());
  const std::string ProxyUrl = "http://127.0.0.1:" + std::to_string(ProxyPort);
  setenv("HTTP_PROXY", ProxyUrl.c_str(), 1);
  setenv("https_proxy", ProxyUrl.c_str(), 1);
  struct TCase {
    const char* Name;
    std::string Url;
    std::string ProxyLine;  // what tinyproxy must have logged; empty: nothing
  };
  const TCase Cases[] = {
      {"plain, absolute form", Http("/1k.bin"), "GET http://127.0.0.1:" + std::to_string(HttpPort) + "/1k.bin"},
      {"https through CONNECT", Https("/1k.bin"), "CONNECT 127.0.0.1:" + std::to_string(HttpsPort)},
  };
  for (const TCase& C : Cases) {
    TUrlClient Client;
    std::string Body;
    EXPECT_TRUE(Client.Get(C.Url, Body)) << C.Name << ": " << Client.LastError();
    EXPECT_EQ(Body, Kilo) << C.Name;
    EXPECT_NE(Proxy.Log().find(C.ProxyLine), std::string::npos) << C.Name << "\n" << Proxy.Log();
  }
  // A tunnel the proxy refuses (CONNECT only to the https port) is a
  // failure with the proxy's answer, and nothing reaches the origin.
  TUrlClient Refused;
  std::string Nothing;
  EXPECT_FALSE(Refused.Get("https://127.0.0.1:" + std::to_string(HttpPort) + "/1k.bin", Nothing));
  EXPECT_EQ(Refused.LastError().rfind("Proxy refused the tunnel to 127.0.0.1:" + std::to_string(HttpPort) + ": 403", 0),
            0u)
      << Refused.LastError();
  EXPECT_TRUE(Nothing.empty());
  // Bypassed by no_proxy, and not used at all when UseProxy is off.
  const std::string Before = Proxy.Log();
  setenv("no_proxy", "127.0.0.1", 1);
  TUrlClient Bypassing;
  std::string Body;
  EXPECT_TRUE(Bypassing.Get(Http("/1k.bin"), Body)) << Bypassing.LastError();
  unsetenv("no_proxy");
  TUrlClient Direct;
  Direct.UseProxy = false;
  EXPECT_TRUE(Direct.Get(Https("/1k.bin"), Body)) << Direct.LastError();
  Sleep(100);
  EXPECT_EQ(Proxy.Log().find("Request (file descriptor", Before.size()), std::string::npos) << Proxy.Log();
  EXPECT_EQ(AccessLog(4).size(), 4u);
}

// The transfer layer's streamed paths: a 10 MiB body written in slices by
// its declared length and stored by nginx, then read back in slices, on
// one kept connection per scheme.
TEST_F(UrlClientPeers, StreamedUploadAndDownloadOnAKeptConnection) {
  ASSERT_NO_FATAL_FAILURE(StartNginx());
  const std::string Data = RandomBytes(10 * 1024 * 1024, 7);
  for (bool Secure : {false, true}) {
    THttpTransferSession Session;
    Session.ConnectTimeout = Session.SendTimeout = Session.ReceiveTimeout = 10000;
    const std::string Name = Secure ? "https" : "http";
    TKinletUrl Url;
    ASSERT_TRUE(Kinlet::ParseUrl((Secure ? Https("/put/") : Http("/put/")) + Name + ".bin", Url));
    {
      THttpTransferRequest Put(Session, "PUT", Url);
      Put.Send(int64_t(Data.size()), Data.data(), 1000);
      for (size_t Done = 1000; Done < Data.size(); Done += 65536)
        Put.WriteData(Data.data() + Done, std::min<size_t>(65536, Data.size() - Done));
      Put.ReceiveResponse();
      EXPECT_EQ(Put.StatusCode(), 201) << Name;
      char Sink[256];
      while (Put.ReadData(Sink, sizeof(Sink)) > 0) {
      }
    }
    EXPECT_EQ(Testing::ReadFile(Folder.Path() + "/html/put/" + Name + ".bin"), Data) << Name;
    EXPECT_EQ(Session.KeptConnections(), 1) << Name;

    THttpTransferRequest Get(Session, "GET", Url);
    Get.Send(0);
    Get.ReceiveResponse();
    EXPECT_TRUE(Get.ReusedConnection()) << Name;
    EXPECT_EQ(Get.StatusCode(), 200);
    EXPECT_EQ(Get.ContentLength(), int64_t(Data.size()));
    std::string Back;
    char Slice[10000];  // not a divisor of anything the server or TLS uses
    for (size_t Got; (Got = Get.ReadData(Slice, sizeof(Slice))) > 0;) Back.append(Slice, Got);
    EXPECT_TRUE(Back == Data) << Name << ": " << Back.size() << " bytes back";
    // A body shorter than declared never reaches the server as a request.
    THttpTransferRequest Short(Session, "PUT", Url);
    Short.Send(100, "abc", 3);
    EXPECT_THROW(Short.ReceiveResponse(), Kinlet::EKinletException);
  }
  // Both uploads and both downloads: one connection per scheme.
  std::set<std::string> Connections;
  for (const std::string& L : AccessLog(4)) Connections.insert(L.substr(0, L.find(' ')));
  EXPECT_EQ(Connections.size(), 2u);
}

TEST_F(UrlClientPeers, AKeptConnectionTheServerDroppedIsReplacedOnce) {
  ASSERT_NO_FATAL_FAILURE(StartHostile());
  THttpTransferSession Session;
  Session.ConnectTimeout = Session.SendTimeout = Session.ReceiveTimeout = 5000;
  TKinletUrl Url;
  ASSERT_TRUE(Kinlet::ParseUrl("http://127.0.0.1:" + std::to_string(HostilePort) + "/drop-when-kept", Url));
  for (int I = 0; I < 2; ++I) {
    THttpTransferRequest R(Session, "GET", Url);
    R.Send(0);
    R.ReceiveResponse();
    EXPECT_EQ(R.StatusCode(), 200) << I;
    char Sink[64];
    while (R.ReadData(Sink, sizeof(Sink)) > 0) {
    }
  }
  // Second request: first tried on the kept connection (dropped without a
  // word), then once on a new one.
  int Connections = 0;
  for (const std::string& L : Lines(Hostile.Log())) Connections += L.rfind("CONN ", 0) == 0;
  EXPECT_EQ(Connections, 2);
}

}  // namespace
}  // namespace Meterix
