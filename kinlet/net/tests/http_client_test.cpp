// The HTTP client against real servers on loopback: nginx (kept
// connections, statuses without bodies, chunked bodies, IPv6), python's
// http.server (HTTP/1.0 bodies that end at close) and a hostile server of
// our own for what real servers never send.  The peer tests form one
// fixture parametrised by scheme, so that the same cases can run over TLS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "kinlet/net/http/http_client.h"
#include "kinlet/net/http/https_client.h"
#include "kinlet/net/tests/tls_test_pins.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tls_test_server.h"

namespace Kinlet {
namespace {

using Meterix::Testing::CanBind;
using Meterix::Testing::FreeLoopbackPort;
using Meterix::Testing::ReadFile;
using Meterix::Testing::TPeerOptions;
using Meterix::Testing::TPeerProcess;
using Meterix::Testing::WriteFile;

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Out;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Out.push_back(Line);
  return Out;
}

void Sleep(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

std::string RandomBytes(size_t Count, unsigned Seed) {
  std::mt19937 Rng(Seed);
  std::string Out(Count, '\0');
  for (char& C : Out) C = char(Rng());
  return Out;
}

std::string Hex(const std::string& Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string Out;
  for (unsigned char B : Bytes) {
    Out += Digits[B >> 4];
    Out += Digits[B & 15];
  }
  return Out;
}

// Clients that need no peer at all.
TEST(HttpClient, AMalformedUrlIsReportedWithoutItsUserInformation) {
  TKinletHttpClient C;
  struct TCase {
    const char* Url;
    const char* Shown;
  };
  const TCase Cases[] = {
      {"http://user:secret@host:0/", "http://***@host:0/"},
      {"ftp://admin:secret@host/x", "ftp://***@host/x"},
      {"http://a:secret@b:secret2@ho st/", "http://***@ho st/"},
      {"http://user:secret@host\n/", "http://***@host\n/"},
  };
  for (const TCase& Case : Cases) {
    EXPECT_FALSE(C.Execute("GET", Case.Url));
    EXPECT_EQ(C.LastError, std::string("malformed or unsupported URL: ") + Case.Shown);
    EXPECT_EQ(C.LastError.find("secret"), std::string::npos);
  }
}

TEST(HttpClient, PlainClientRefusesHttps) {
  TKinletHttpClient C;
  EXPECT_FALSE(C.Execute("GET", "https://127.0.0.1:1/"));
  EXPECT_EQ(C.LastError, "https is not supported by this client");
  EXPECT_EQ(C.LastErrorCode, 0);
}

TEST(HttpClient, ARefusedConnectionKeepsItsCode) {
  TKinletHttpClient C;
  const uint16_t Dead = FreeLoopbackPort();
  EXPECT_FALSE(C.Execute("GET", "http://127.0.0.1:" + std::to_string(Dead) + "/"));
  EXPECT_EQ(C.LastErrorCode, ECONNREFUSED);
  EXPECT_EQ(C.LastError.rfind("connect 127.0.0.1:" + std::to_string(Dead) + " [", 0), 0u) << C.LastError;
  EXPECT_FALSE(C.HasConnection());
}

TEST(HttpClient, AnExchangeIsBoundedUnlessTheCallerSaysOtherwise) {
  TKinletHttpClient C;
  EXPECT_GT(C.TotalTimeout, 0);
}

class HttpClientPeers : public ::testing::TestWithParam<std::string> {
 protected:
  // "http", "https" (nginx at TLS 1.3) or "https12" (nginx at TLS 1.2 only).
  std::string Scheme() const { return GetParam() == "http" ? "http" : "https"; }

  bool Tls() const { return Scheme() == "https"; }
  bool Tls12() const { return GetParam() == "https12"; }

  // Over https the servers show the test PKI's RSA-2048 leaf and its
  // intermediate, trusted through the test root as extra CA file.
  std::unique_ptr<TKinletHttpClient> NewClient() {
    std::unique_ptr<TKinletHttpClient> C;
    if (Tls()) {
      auto Secure = std::make_unique<TKinletHttpsClient>();
      Secure->Policy = Meterix::Testing::TestRootPolicy();
      C = std::move(Secure);
    } else {
      C = std::make_unique<TKinletHttpClient>();
    }
    C->ConnectTimeout = 5000;
    C->ReadTimeout = 5000;
    return C;
  }

  std::string Url(const std::string& Host, uint16_t Port, const std::string& Path) {
    return Scheme() + "://" + Host + ":" + std::to_string(Port) + Path;
  }

  // nginx with a configuration and prefix of its own, on two ports of
  // 127.0.0.1 and the first one of [::1] as well.  The ports are two
  // different ones, the first free on both addresses when picked, and
  // nginx counts as started only once all three accept: it binds them one
  // by one and retries a taken one while the others already answer.
  void StartNginx() {
    do Port1 = FreeLoopbackPort();
    while (!CanBind("::1", Port1));
    do Port2 = FreeLoopbackPort();
    while (Port2 == Port1);
    NginxFolder = Nginx.Folder().empty() ? MakeFolder() : Nginx.Folder();
    const std::string D = NginxFolder;
    mkdir((D + "/html").c_str(), 0755);
    mkdir((D + "/html/ssi").c_str(), 0755);
    Kilo = RandomBytes(1024, 1);
    WriteFile(D + "/html/1k.bin", Kilo);
    // Server-side includes make nginx send the page chunked.
    std::string Page;
    ChunkedPage.clear();
    for (int I = 0; I < 2000; ++I) {
      Page += "line " + std::to_string(I) + " <!--# echo var=\"none\" default=\"x\" -->\n";
      ChunkedPage += "line " + std::to_string(I) + " x\n";
    }
    WriteFile(D + "/html/ssi/page.html", Page);
    const std::string Ssl = Tls() ? " ssl" : "";
    const std::string Config =
        "error_log " + D + "/error.log info;\n"
        "pid " + D + "/nginx.pid;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  log_format meterix '$connection $connection_requests $request $http_host';\n"
        "  access_log " + D + "/access.log meterix;\n"
        "  log_format protocol '$ssl_protocol';\n"
        "  access_log " + D + "/protocol.log protocol;\n"
        "  client_body_temp_path " + D + "/client_body;\n"
        "  proxy_temp_path " + D + "/proxy;\n"
        "  fastcgi_temp_path " + D + "/fastcgi;\n"
        "  uwsgi_temp_path " + D + "/uwsgi;\n"
        "  scgi_temp_path " + D + "/scgi;\n"
        "  keepalive_timeout 1s;\n"
        "  default_type application/octet-stream;\n"
        "  server {\n"
        "    listen 127.0.0.1:" + std::to_string(Port1) + Ssl + ";\n"
        "    listen [::1]:" + std::to_string(Port1) + Ssl + ";\n"
        "    listen 127.0.0.1:" + std::to_string(Port2) + Ssl + ";\n" +
        (Tls() ? std::string(Tls12() ? "    ssl_protocols TLSv1.2;\n" : "    ssl_protocols TLSv1.3;\n") +
                 "    ssl_certificate " + Meterix::Testing::TestPkiFile("rsa2048-chain.pem") + ";\n"
                 "    ssl_certificate_key " + Meterix::Testing::TestPkiFile("rsa2048.key") + ";\n"
               : std::string()) +
        "    root " + D + "/html;\n"
        "    location /ssi/ { ssi on; ssi_types *; }\n"
        "    location = /empty { return 204; }\n"
        "  }\n"
        "}\n";
    WriteFile(D + "/nginx.conf", Config);
    TPeerOptions O;
    O.Args = {"/usr/sbin/nginx", "-e", D + "/early.log", "-p", D, "-c", D + "/nginx.conf", "-g",
              "daemon off; master_process off;"};
    O.ReadyPort = Port2;
    O.AlsoReady = {{"127.0.0.1", Port1}, {"::1", Port1}};
    ASSERT_TRUE(Nginx.Start(O));
  }

  std::string MakeFolder() {
    Folders.push_back(std::make_unique<Meterix::Testing::TTempDataFolder>());
    chmod(Folders.back()->Path().c_str(), 0755);
    return Folders.back()->Path();
  }

  // The access log once it has at least Count lines (nginx writes a line
  // when it has finished a request, which may be just after the client read
  // the response).
  std::vector<std::string> AccessLog(size_t Count) {
    std::vector<std::string> L;
    for (int I = 0; I < 200; ++I) {
      L = Lines(ReadFile(NginxFolder + "/access.log"));
      if (L.size() >= Count) break;
      Sleep(10);
    }
    return L;
  }

  struct TLogLine {
    std::string Connection;
    std::string Number;  // request on that connection
    std::string Request;
    std::string Host;
  };
  TLogLine Parse(const std::string& Line) {
    static const std::regex Shape(R"(^(\d+) (\d+) (.*) (\S+)$)");
    std::smatch M;
    if (!std::regex_match(Line, M, Shape)) {
      ADD_FAILURE() << "unexpected access log line: " << Line;
      return {};
    }
    return {M[1], M[2], M[3], M[4]};
  }

  void StartHostile() {
    TPeerOptions O;
    O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/tests/support/hostile_http_server.py",
              "0"};
    if (Tls()) {
      O.Args.push_back(Meterix::Testing::TestPkiFile("rsa2048-chain.pem"));
      O.Args.push_back(Meterix::Testing::TestPkiFile("rsa2048.key"));
    }
    O.ReadyPattern = R"(READY (\d+))";
    ASSERT_TRUE(Hostile.Start(O));
    HostilePort = uint16_t(std::stoi(Hostile.ReadyGroups()[1]));
  }

  // The hostile server's "REQ" lines, without the connection numbers'
  // absolute values: "<connection> <n> <method> <target> body=<len>".
  std::vector<std::string> HostileRequests(size_t Count) {
    std::vector<std::string> Out;
    for (int I = 0; I < 200; ++I) {
      Out.clear();
      for (const std::string& L : Lines(Hostile.Log()))
        if (L.rfind("REQ ", 0) == 0) Out.push_back(L.substr(4));
      if (Out.size() >= Count) break;
      Sleep(10);
    }
    return Out;
  }

  std::string Hostile_(const std::string& Path) { return Url("127.0.0.1", HostilePort, Path); }

  std::vector<std::unique_ptr<Meterix::Testing::TTempDataFolder>> Folders;
  TPeerProcess Nginx;
  std::string NginxFolder;
  uint16_t Port1 = 0;
  uint16_t Port2 = 0;
  std::string Kilo;
  std::string ChunkedPage;
  TPeerProcess Hostile;
  uint16_t HostilePort = 0;
};

TEST_P(HttpClientPeers, AKeptConnectionIsReusedAndAnotherPortGetsItsOwn) {
  StartNginx();
  auto C = NewClient();
  C->KeepAlive = true;
  std::vector<int64_t> Expected;
  C->OnProgress = [&](TKinletHttpClient&, int64_t Length, int64_t, bool&) { Expected.push_back(Length); };
  for (uint16_t Port : {Port1, Port1, Port2}) {
    C->Reset();
    ASSERT_TRUE(C->Execute("GET", Url("127.0.0.1", Port, "/1k.bin"))) << C->LastError;
    EXPECT_EQ(C->StatusCode(), 200);
    EXPECT_EQ(C->Body, Kilo);
    EXPECT_TRUE(C->HasConnection());
  }
  for (int64_t E : Expected) EXPECT_EQ(E, 1024);
  const auto Log = AccessLog(3);
  ASSERT_EQ(Log.size(), 3u);
  const TLogLine A = Parse(Log[0]), B = Parse(Log[1]), D = Parse(Log[2]);
  EXPECT_EQ(A.Connection, B.Connection);
  EXPECT_EQ(A.Number, "1");
  EXPECT_EQ(B.Number, "2");
  EXPECT_NE(D.Connection, A.Connection);
  EXPECT_EQ(D.Number, "1");
  EXPECT_EQ(D.Host, "127.0.0.1:" + std::to_string(Port2));
  // nginx names the version each request came over.
  const std::string Protocol = !Tls() ? "-" : Tls12() ? "TLSv1.2" : "TLSv1.3";
  EXPECT_EQ(Lines(ReadFile(NginxFolder + "/protocol.log")), std::vector<std::string>(3, Protocol));
}

TEST_P(HttpClientPeers, WithoutKeepAliveEveryRequestHasItsOwnConnection) {
  StartNginx();
  auto C = NewClient();
  for (int I = 0; I < 2; ++I) {
    C->Reset();
    ASSERT_TRUE(C->Execute("GET", Url("127.0.0.1", Port1, "/1k.bin"))) << C->LastError;
    EXPECT_FALSE(C->HasConnection());
  }
  const auto Log = AccessLog(2);
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_NE(Parse(Log[0]).Connection, Parse(Log[1]).Connection);
}

// nginx drops an idle kept connection after a second.  The client sees that
// before it sends, so even a POST, which is never repeated, gets through,
// once, on a new connection.
TEST_P(HttpClientPeers, ADeadKeptConnectionIsReplacedBeforeItCarriesARequest) {
  StartNginx();
  auto C = NewClient();
  C->KeepAlive = true;
  ASSERT_TRUE(C->Execute("GET", Url("127.0.0.1", Port1, "/1k.bin"))) << C->LastError;
  ASSERT_TRUE(C->HasConnection());
  Sleep(1600);
  C->Reset();
  C->Body = "form=data";
  ASSERT_TRUE(C->Execute("POST", Url("127.0.0.1", Port1, "/1k.bin"))) << C->LastError;
  EXPECT_EQ(C->StatusCode(), 405);
  const auto Log = AccessLog(2);
  ASSERT_EQ(Log.size(), 2u);
  const TLogLine Get = Parse(Log[0]), Post = Parse(Log[1]);
  EXPECT_EQ(Post.Request, "POST /1k.bin HTTP/1.1");
  EXPECT_NE(Post.Connection, Get.Connection);
  EXPECT_EQ(Post.Number, "1");
}

// Responses without a body leave the kept connection in step: every one of
// them travels on the same connection.
TEST_P(HttpClientPeers, StatusesWithoutBodiesKeepTheConnectionInStep) {
  StartNginx();
  auto C = NewClient();
  C->KeepAlive = true;
  struct TCase {
    const char* Method;
    const char* Path;
    int Status;
    bool EmptyBody;
  };
  const TCase Cases[] = {{"GET", "/missing", 404, false},
                         {"HEAD", "/1k.bin", 200, true},
                         {"GET", "/empty", 204, true},
                         {"HEAD", "/missing", 404, true},
                         {"GET", "/1k.bin", 200, false}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Method) + " " + Case.Path);
    C->Reset();
    ASSERT_TRUE(C->Execute(Case.Method, Url("127.0.0.1", Port1, Case.Path))) << C->LastError;
    EXPECT_EQ(C->StatusCode(), Case.Status);
    EXPECT_EQ(C->Body.empty(), Case.EmptyBody);
  }
  EXPECT_EQ(C->Body, Kilo);
  C->Reset();
  C->Execute("HEAD", Url("127.0.0.1", Port1, "/1k.bin"));
  EXPECT_EQ(C->ResponseHeaders().Value("content-length"), "1024");
  const auto Log = AccessLog(6);
  ASSERT_EQ(Log.size(), 6u);
  for (size_t I = 0; I < Log.size(); ++I) {
    EXPECT_EQ(Parse(Log[I]).Connection, Parse(Log[0]).Connection);
    EXPECT_EQ(Parse(Log[I]).Number, std::to_string(I + 1));
  }
}

TEST_P(HttpClientPeers, AChunkedBody) {
  StartNginx();
  auto C = NewClient();
  C->KeepAlive = true;
  int Calls = 0;
  bool OnlyUnknownLengths = true;
  int64_t LastReceived = 0;
  C->OnProgress = [&](TKinletHttpClient& Sender, int64_t Length, int64_t Received, bool&) {
    ++Calls;
    OnlyUnknownLengths = OnlyUnknownLengths && Length == -1;
    EXPECT_EQ(Received, int64_t(Sender.Body.size()));
    EXPECT_GT(Received, LastReceived);
    LastReceived = Received;
  };
  ASSERT_TRUE(C->Execute("GET", Url("127.0.0.1", Port1, "/ssi/page.html"))) << C->LastError;
  EXPECT_EQ(C->ResponseHeaders().Value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(C->Body, ChunkedPage);
  EXPECT_GT(Calls, 0);
  EXPECT_TRUE(OnlyUnknownLengths);
  EXPECT_TRUE(C->HasConnection());
  C->OnProgress = nullptr;
  C->Reset();
  ASSERT_TRUE(C->Execute("GET", Url("127.0.0.1", Port1, "/1k.bin"))) << C->LastError;
  EXPECT_EQ(C->Body, Kilo);
}

TEST_P(HttpClientPeers, ABracketedIPv6Url) {
  StartNginx();
  auto C = NewClient();
  ASSERT_TRUE(C->Execute("GET", Url("[::1]", Port1, "/1k.bin"))) << C->LastError;
  EXPECT_EQ(C->Body, Kilo);
  const auto Log = AccessLog(1);
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Parse(Log[0]).Host, "[::1]:" + std::to_string(Port1));
}

// A 4 MiB file through each name of the server, on one kept connection
// per name: over https that is many full records and the server's tickets
// between responses.
TEST_P(HttpClientPeers, AFourMebibyteFileByEachName) {
  StartNginx();
  const std::string Big = RandomBytes(4 * 1024 * 1024, 9);
  WriteFile(NginxFolder + "/html/4m.bin", Big);
  for (const std::string Host : {"localhost", "127.0.0.1", "[::1]"}) {
    SCOPED_TRACE(Host);
    auto C = NewClient();
    C->KeepAlive = true;
    for (int Round = 0; Round < 2; ++Round) {
      C->Reset();
      ASSERT_TRUE(C->Execute("GET", Url(Host, Port1, "/4m.bin"))) << C->LastError;
      EXPECT_EQ(C->StatusCode(), 200);
      EXPECT_TRUE(C->Body == Big);
      EXPECT_TRUE(C->HasConnection());
    }
  }
}

TEST_P(HttpClientPeers, ABodyOverTheLimitFails) {
  StartNginx();
  auto C = NewClient();
  C->KeepAlive = true;
  C->MaxBodySize = 1000;
  struct TCase {
    const char* Path;
    const char* Error;
  };
  const TCase Cases[] = {{"/1k.bin", "Content-Length exceeds 1000 bytes"}, {"/ssi/page.html", "body exceeds 1000 bytes"}};
  for (const TCase& Case : Cases) {
    C->Reset();
    EXPECT_FALSE(C->Execute("GET", Url("127.0.0.1", Port1, Case.Path)));
    EXPECT_EQ(C->LastError, Case.Error);
    EXPECT_FALSE(C->HasConnection());
  }
  C->MaxBodySize = 1024;
  C->Reset();
  EXPECT_TRUE(C->Execute("GET", Url("127.0.0.1", Port1, "/1k.bin"))) << C->LastError;
}

TEST_P(HttpClientPeers, TheRequestHeadAsNginxLoggedIt) {
  StartNginx();
  auto C = NewClient();
  ASSERT_TRUE(C->Execute("GET", Url("127.0.0.1", Port2, "/1k.bin?q=a b&r=1#fragment"))) << C->LastError;
  const auto Log = AccessLog(1);
  ASSERT_EQ(Log.size(), 1u);
  const TLogLine L = Parse(Log[0]);
  EXPECT_EQ(L.Request, "GET /1k.bin?q=a%20b&r=1 HTTP/1.1");
  EXPECT_EQ(L.Host, "127.0.0.1:" + std::to_string(Port2));
}

// python's http.server answers in HTTP/1.0; its CGI output has no length
// and ends when the connection does.
// Over https the same server sits behind TLS and ends each body with
// close_notify (a cut without it is refused elsewhere).
TEST_P(HttpClientPeers, Http10BodiesThatEndAtClose) {
  const std::string D = MakeFolder();
  mkdir((D + "/cgi-bin").c_str(), 0755);
  const std::string Script = D + "/cgi-bin/stream.py";
  WriteFile(Script,
            "#!/usr/bin/python3\nimport sys\nsys.stdout.write('Content-Type: text/plain\\r\\n\\r\\n')\n"
            "sys.stdout.write(''.join('row %d\\n' % i for i in range(5000)))\n");
  chmod(Script.c_str(), 0755);
  const std::string File = RandomBytes(3000, 2);
  WriteFile(D + "/file.bin", File);
  chmod((D + "/file.bin").c_str(), 0644);
  TPeerProcess Server;
  TPeerOptions O;
  if (Tls())
    O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/tests/support/https_http10_server.py", D,
              Meterix::Testing::TestPkiFile("rsa2048-chain.pem"), Meterix::Testing::TestPkiFile("rsa2048.key")};
  else
    O.Args = {"/usr/bin/python3", "-u", "-m", "http.server", "--cgi", "--bind", "127.0.0.1", "--directory", D, "0"};
  O.ReadyPattern = R"(port (\d+))";
  O.WorkingDirectory = D;
  ASSERT_TRUE(Server.Start(O));
  const uint16_t Port = uint16_t(std::stoi(Server.ReadyGroups()[1]));
  auto C = NewClient();
  C->KeepAlive = true;
  std::string Expected;
  for (int I = 0; I < 5000; ++I) Expected += "row " + std::to_string(I) + "\n";
  std::vector<int64_t> Lengths;
  C->OnProgress = [&](TKinletHttpClient&, int64_t Length, int64_t, bool&) { Lengths.push_back(Length); };
  ASSERT_TRUE(C->Execute("GET", Url("127.0.0.1", Port, "/cgi-bin/stream.py"))) << C->LastError;
  EXPECT_EQ(C->Response().Version(), 1);
  EXPECT_EQ(C->Response().BodyKind(), TKinletHttpBodyKind::bkUntilClose);
  EXPECT_EQ(C->Body, Expected);
  EXPECT_FALSE(C->HasConnection());
  ASSERT_FALSE(Lengths.empty());
  EXPECT_EQ(Lengths.front(), -1);
  C->Reset();
  ASSERT_TRUE(C->Execute("GET", Url("127.0.0.1", Port, "/file.bin"))) << C->LastError;
  EXPECT_EQ(C->Body, File);
  EXPECT_FALSE(C->HasConnection());
}

// Responses that real servers do not send, each delivered one byte per
// segment so that the client's buffer handling sees every cut.
TEST_P(HttpClientPeers, OddResponsesArrivingByteByByte) {
  StartHostile();
  struct TCase {
    const char* Name;
    std::string Response;
    bool Ok;
    int Status;
    std::string BodyOrError;
  };
  const TCase Cases[] = {
      {"chunked with extensions and trailers",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n1\r\n!\r\n0\r\nT: 1\r\n\r\n", true, 200,
       "hello!"},
      {"interim blocks first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       true, 200, "ok"},
      {"bare line feeds and a folded header", "HTTP/1.1 201 Made\nX: a\n b\nContent-Length: 3\n\nabc", true, 201, "abc"},
      {"HTTP/1.0 until close", "HTTP/1.0 200 OK\r\n\r\nto the end", true, 200, "to the end"},
      {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, 0,
       "conflicting Content-Length values"},
      {"a smuggling colon", "HTTP/1.1 200 OK\r\nTransfer-Encoding : chunked\r\n\r\n", false, 0,
       "whitespace before the colon on Transfer-Encoding"},
      {"a bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, 0,
       "malformed chunk size"},
      {"no HTTP at all", "SSH-2.0-OpenSSH\r\n", false, 0, "not an HTTP/1.x response"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto C = NewClient();
    const bool Ok = C->Execute("GET", Hostile_("/canned/" + Hex(Case.Response) + "?split=1"));
    EXPECT_EQ(Ok, Case.Ok) << C->LastError;
    if (Case.Ok) {
      EXPECT_EQ(C->StatusCode(), Case.Status);
      EXPECT_EQ(C->Body, Case.BodyOrError);
    } else {
      EXPECT_EQ(C->LastError, Case.BodyOrError);
    }
  }
}

TEST_P(HttpClientPeers, AFloodOfInterimResponsesEnds) {
  StartHostile();
  auto C = NewClient();
  EXPECT_TRUE(C->Execute("GET", Hostile_("/interim/16"))) << C->LastError;
  EXPECT_EQ(C->Body, "ok");
  C->Reset();
  EXPECT_FALSE(C->Execute("GET", Hostile_("/interim/17")));
  EXPECT_EQ(C->LastError, "too many interim responses");
  C->Reset();
  C->TotalTimeout = 0;
  EXPECT_FALSE(C->Execute("GET", Hostile_("/interim-flood")));
  EXPECT_EQ(C->LastError, "too many interim responses");
}

// A head trickled at one byte per 500 ms never completes in time, whether
// the exchange has a total bound or only the per-read one.  The bounds are
// five seconds: they hold the TLS handshake too, which the sanitizer build
// on a loaded machine stretches past a second or two.
TEST_P(HttpClientPeers, ATrickledHeadIsCutOff) {
  StartHostile();
  struct TCase {
    int32_t TotalTimeout;
    int32_t ReadTimeout;
    std::vector<std::string> Errors;
  };
  const std::string Timed = " [" + std::to_string(ETIMEDOUT) + "]: " + SystemErrorText(ETIMEDOUT);
  const TCase Cases[] = {
      {5000, 10000, {"exchange exceeded its total timeout", "recv timed out" + Timed}},
      {0, 5000, {"response head not complete within 5000 ms", "recv timed out" + Timed}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE("total " + std::to_string(Case.TotalTimeout));
    auto C = NewClient();
    C->TotalTimeout = Case.TotalTimeout;
    C->ReadTimeout = Case.ReadTimeout;
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(C->Execute("GET", Hostile_("/trickle")));
    const auto Ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_NE(std::find(Case.Errors.begin(), Case.Errors.end(), C->LastError), Case.Errors.end()) << C->LastError;
    // Well before the 19 s the whole head takes.
    EXPECT_LT(Ms, 14000);
    EXPECT_GE(Ms, 4900);
  }
}

// Time-outs of seconds: they bound the TLS handshake as well, which a
// loaded machine stretches.
TEST_P(HttpClientPeers, ASilentServerTimesOut) {
  StartHostile();
  const std::string Timed = " [" + std::to_string(ETIMEDOUT) + "]: " + SystemErrorText(ETIMEDOUT);
  for (int32_t Total : {0, 7500}) {
    auto C = NewClient();
    C->TotalTimeout = Total;
    C->ReadTimeout = 5000;
    EXPECT_FALSE(C->Execute("GET", Hostile_("/silent")));
    EXPECT_EQ(C->LastError, "recv timed out" + Timed) << "total " << Total;
    EXPECT_EQ(C->LastErrorCode, ETIMEDOUT);
    EXPECT_FALSE(C->HasConnection());
  }
}

// The server takes the request on a kept connection and closes without an
// answer.  A GET may be asked again on a new connection; a POST may have
// been acted on and is not sent twice.
TEST_P(HttpClientPeers, ACloseAfterTheRequestOnAKeptConnection) {
  StartHostile();
  auto C = NewClient();
  C->KeepAlive = true;
  ASSERT_TRUE(C->Execute("GET", Hostile_("/drop-when-kept"))) << C->LastError;
  C->Reset();
  ASSERT_TRUE(C->Execute("GET", Hostile_("/drop-when-kept"))) << C->LastError;
  EXPECT_EQ(C->Body, "first");
  EXPECT_EQ(C->LastError, "");
  auto Requests = HostileRequests(3);
  ASSERT_EQ(Requests.size(), 3u);
  EXPECT_EQ(Requests[0], "1 1 GET /drop-when-kept body=0");
  EXPECT_EQ(Requests[1], "1 2 GET /drop-when-kept body=0");
  EXPECT_EQ(Requests[2], "2 1 GET /drop-when-kept body=0");

  C->Reset();
  C->Body = "pay=1";
  EXPECT_FALSE(C->Execute("POST", Hostile_("/drop-when-kept")));
  EXPECT_EQ(C->LastError, "connection closed before the response was complete");
  EXPECT_FALSE(C->HasConnection());
  Sleep(300);
  Requests = HostileRequests(4);
  ASSERT_EQ(Requests.size(), 4u);
  EXPECT_EQ(Requests[3], "2 2 POST /drop-when-kept body=5");
}

TEST_P(HttpClientPeers, ATruncatedBody) {
  StartHostile();
  auto C = NewClient();
  EXPECT_FALSE(C->Execute("GET", Hostile_("/truncated")));
  EXPECT_EQ(C->LastError, "connection closed before the response was complete");
  EXPECT_EQ(C->Body, "0123456789");
}

// Without a limit the announced length is only a promise: a length past
// any memory is not reserved up front, the body grows as it arrives.
TEST_P(HttpClientPeers, AnAnnouncedLengthPastAnyMemoryIsNotReservedWithoutALimit) {
  StartHostile();
  auto C = NewClient();
  C->MaxBodySize = 0;
  const std::string Response = "HTTP/1.1 200 OK\r\nContent-Length: 999999999999999999\r\n\r\nabc";
  EXPECT_FALSE(C->Execute("GET", Hostile_("/canned/" + Hex(Response))));
  EXPECT_EQ(C->LastError, "connection closed before the response was complete");
  EXPECT_EQ(C->Body, "abc");
}

TEST_P(HttpClientPeers, AProgressHandlerCancels) {
  StartHostile();
  auto C = NewClient();
  C->KeepAlive = true;
  int64_t SeenLength = 0;
  C->OnProgress = [&](TKinletHttpClient&, int64_t Length, int64_t Received, bool& Cancel) {
    SeenLength = Length;
    Cancel = Received >= 100000;
  };
  EXPECT_FALSE(C->Execute("GET", Hostile_("/large?size=4194304")));
  EXPECT_EQ(C->LastError, "request cancelled");
  EXPECT_EQ(SeenLength, 4194304);
  EXPECT_LT(C->Body.size(), 4194304u);
  EXPECT_FALSE(C->HasConnection());
}

// Line breaks in the method or in header values reach the server inside
// the lines they were given in; a URL with one is refused before any byte
// is sent.
TEST_P(HttpClientPeers, LineBreaksInRequestFieldsStayInsideTheirLines) {
  StartHostile();
  auto C = NewClient();
  C->UserAgent = "agent\r\nX-Evil: agent";
  C->ContentType = "text/plain\nX-Evil: type";
  C->RequestHeaders().Add("X-Custom", "value\r\n\r\nGET /evil HTTP/1.1");
  C->Body = "body";
  ASSERT_TRUE(C->Execute("PATCH\r\nX-Evil: method\r\n", Hostile_("/reflect"))) << C->LastError;
  const std::string Port = std::to_string(HostilePort);
  EXPECT_EQ(C->Body, "PATCH  X-Evil: method   /reflect HTTP/1.1\r\n"
                     "Host: 127.0.0.1:" + Port + "\r\nConnection: close\r\n"
                     "User-Agent: agent  X-Evil: agent\r\nContent-Type: text/plain X-Evil: type\r\n"
                     "Content-Length: 4\r\nX-Custom: value    GET /evil HTTP/1.1\r\n\r\n");
  C->Reset();
  EXPECT_FALSE(C->Execute("GET", Hostile_("/reflect\r\nX-Evil: path")));
  EXPECT_EQ(C->LastError.rfind("malformed or unsupported URL: ", 0), 0u);
  const auto Requests = HostileRequests(1);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0], "1 1 PATCH  X-Evil: method   /reflect body=4");
}

INSTANTIATE_TEST_SUITE_P(Plain, HttpClientPeers, ::testing::Values(std::string("http")),
                         [](const ::testing::TestParamInfo<std::string>& Info) { return Info.param; });
INSTANTIATE_TEST_SUITE_P(Tls, HttpClientPeers, ::testing::Values(std::string("https"), std::string("https12")),
                         [](const ::testing::TestParamInfo<std::string>& Info) { return Info.param; });

}  // namespace
}  // namespace Kinlet
