// The speed test's transfers against real servers on loopback: the hostile
// HTTP server of tests/support for what a service may do wrong (a cut body,
// an error status, a redirect, silence), over plain HTTP and over TLS with
// the test PKI's root as the one extra authority.  What arrived is read back
// from the server's own log.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "kinlet/net/tls/tls_policy.h"
#include "services/speed_meter.h"
#include "tests/support/peer_process.h"
#include "tests/support/tls_test_server.h"

namespace Meterix {
namespace {

using Testing::TPeerOptions;
using Testing::TPeerProcess;

std::string Hex(const std::string& Bytes) {
  static const char* Digits = "0123456789abcdef";
  std::string Out;
  for (unsigned char C : Bytes) {
    Out.push_back(Digits[C >> 4]);
    Out.push_back(Digits[C & 15]);
  }
  return Out;
}

int Count(const std::string& Text, const std::string& Pattern) {
  const std::regex R(Pattern);
  return int(std::distance(std::sregex_iterator(Text.begin(), Text.end(), R), std::sregex_iterator()));
}

class SpeedMeterPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>();
    Policy->ExtraCaFile = Testing::TestPkiFile("root.pem");
    Kinlet::TKinletTlsPolicy::Install(Policy);
  }
  void TearDown() override { Kinlet::TKinletTlsPolicy::Install(std::make_shared<Kinlet::TKinletTlsPolicy>()); }

  void Start(bool Tls = false) {
    TPeerOptions O;
    O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/tests/support/hostile_http_server.py",
              "0"};
    if (Tls) {
      O.Args.push_back(Testing::TestPkiFile("rsa2048-chain.pem"));
      O.Args.push_back(Testing::TestPkiFile("rsa2048.key"));
    }
    O.ReadyPattern = R"(READY (\d+))";
    ASSERT_TRUE(Server.Start(O));
    Base = std::string(Tls ? "https" : "http") + "://127.0.0.1:" + Server.ReadyGroups()[1];
  }
  // The server's log once Pattern occurs in it at least Times times.
  std::string LogWith(const std::string& Pattern, int Times = 1) {
    for (int I = 0; I < 2000; ++I) {
      const std::string L = Server.Log();
      if (Count(L, Pattern) >= Times) return L;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Server.Log();
  }

  TPeerProcess Server;
  std::string Base;
  TSpeedMeter Meter;
};

TEST(SpeedMeterUrl, SchemesHostsPortsAndPaths) {
  struct TCase {
    const char* Url;
    bool Secure;
    const char* Host;
    uint16_t Port;
    const char* Path;
  };
  const TCase Cases[] = {
      {"HTTPS://speed.example:8443/x/meta", true, "speed.example", 8443, "/x/meta"},
      {"http://[::1]:8080/__up?measId=1", false, "::1", 8080, "/__up?measId=1"},
      {"speed.example", true, "speed.example", 443, "/"},
      {"Http://speed.example", false, "speed.example", 80, "/"},
      {"http://speed.example:port/p", false, "speed.example", 80, "/p"},
      {"https://[2001:db8::5]/", true, "2001:db8::5", 443, "/"},
  };
  for (const TCase& C : Cases) {
    bool Secure = !C.Secure;
    std::string Host, Path;
    uint16_t Port = 0;
    TSpeedMeter::ParseUrl(C.Url, Secure, Host, Port, Path);
    EXPECT_EQ(Secure, C.Secure) << C.Url;
    EXPECT_EQ(Host, C.Host) << C.Url;
    EXPECT_EQ(Port, C.Port) << C.Url;
    EXPECT_EQ(Path, C.Path) << C.Url;
  }
}

// Failures the service may cause, each with its text; a status that is
// not 2xx counts nothing, and a redirect is not followed.
TEST_F(SpeedMeterPeer, ServiceFailuresGiveTheirTexts) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string Cut = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(600, 'c');
  const std::string Missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
  const std::string Moved = "HTTP/1.1 302 Found\r\nLocation: /ok\r\nContent-Length: 0\r\n\r\n";
  struct TCase {
    std::string Path;
    bool KeepBody;
    const char* Error;
    int32_t Status;
    uint64_t Counted;
  };
  const TCase Cases[] = {
      {"/canned/" + Hex(Cut), false, "the transfer was cut short", 200, 600},
      {"/canned/" + Hex(Missing), false, "unexpected HTTP status", 404, 0},
      {"/canned/" + Hex(Moved), false, "unexpected HTTP status", 302, 0},
      {"/large?size=262145", true, "the response body is too large", 200, 0},
  };
  for (const TCase& C : Cases) {
    uint64_t Handed = 0;
    std::string Body = "stale";
    const bool Ok = C.KeepBody ? Meter.Get(Base + C.Path, Body)
                               : Meter.Download(Base + C.Path, [&](uint32_t N) { Handed += N; });
    EXPECT_FALSE(Ok) << C.Path;
    EXPECT_EQ(Meter.LastError, C.Error) << C.Path;
    EXPECT_EQ(Meter.StatusCode, C.Status) << C.Path;
    if (C.KeepBody) {
      EXPECT_EQ(Body, "");
    } else {
      EXPECT_EQ(Meter.ByteCount, C.Counted) << C.Path;
      EXPECT_EQ(Handed, C.Counted) << C.Path;
    }
  }
  // The 302 was not followed: /ok was never asked for.
  EXPECT_EQ(Count(Server.Log(), "REQ \\d+ \\d+ GET /ok "), 0) << Server.Log();
  // A body of exactly the cap is kept whole.
  std::string Body;
  ASSERT_TRUE(Meter.Get(Base + "/large?size=262144", Body)) << Meter.LastError;
  EXPECT_EQ(Body, std::string(262144, 'x'));
}

// A cut transfer closes its connection; a clean one leaves it for the next
// request to the same host and port, and another port replaces it.
TEST_F(SpeedMeterPeer, KeepsTheConnectionOnlyAfterACleanExchange) {
  ASSERT_NO_FATAL_FAILURE(Start());
  TPeerProcess Other;
  TPeerOptions O;
  O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/tests/support/hostile_http_server.py", "0"};
  O.ReadyPattern = R"(READY (\d+))";
  ASSERT_TRUE(Other.Start(O));
  std::string Body;
  ASSERT_TRUE(Meter.Get(Base + "/ok", Body));
  ASSERT_TRUE(Meter.Get(Base + "/ok", Body));
  EXPECT_EQ(Count(LogWith("REQ \\d+ 2 GET /ok"), "CONN "), 1);
  EXPECT_FALSE(Meter.Get(Base + "/truncated", Body));
  EXPECT_EQ(Meter.LastError, "the transfer was cut short");
  ASSERT_TRUE(Meter.Get(Base + "/ok", Body));
  EXPECT_EQ(Count(LogWith("CONN ", 2), "CONN "), 2);
  ASSERT_TRUE(Meter.Get("http://127.0.0.1:" + Other.ReadyGroups()[1] + "/ok", Body));
  ASSERT_TRUE(Meter.Get(Base + "/ok", Body));
  EXPECT_EQ(Count(LogWith("CONN ", 3), "CONN "), 3) << Server.Log();
}

// Every request carries the referrer and asks caches to revalidate; an
// upload's zero bytes all arrive and are all handed to the counter.
TEST_F(SpeedMeterPeer, UploadsZerosAndSendsTheServiceHeaders) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Meter.Referer = Base + "/";
  std::string Head;
  ASSERT_TRUE(Meter.Get(Base + "/reflect", Head)) << Meter.LastError;
  EXPECT_NE(Head.find("\r\nReferer: " + Base + "/\r\n"), std::string::npos) << Head;
  EXPECT_NE(Head.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << Head;
  EXPECT_NE(Head.find("\r\nPragma: no-cache\r\n"), std::string::npos) << Head;
  for (int64_t Size : {int64_t(1), int64_t(262144), int64_t(262145), int64_t(3 * 1048576 + 7)}) {
    uint64_t Handed = 0;
    ASSERT_TRUE(Meter.Upload(Base + "/ok", Size, [&](uint32_t N) { Handed += N; })) << Meter.LastError;
    EXPECT_EQ(Handed, uint64_t(Size));
    EXPECT_EQ(Meter.ByteCount, uint64_t(Size));
    EXPECT_EQ(Count(LogWith("POST /ok body=" + std::to_string(Size)), "POST /ok body=" + std::to_string(Size)), 1);
  }
  uint64_t Handed = 0;
  ASSERT_TRUE(Meter.Download(Base + "/large?size=1000000", [&](uint32_t N) { Handed += N; }));
  EXPECT_EQ(Handed, 1000000u);
  EXPECT_EQ(Meter.ByteCount, 1000000u);
}

TEST_F(SpeedMeterPeer, RefusesBadSizesAndAFailingHandlerWithoutCrossingTheCaller) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_FALSE(Meter.Upload(Base + "/ok", -1, nullptr));
  EXPECT_EQ(Meter.LastError, "negative size");
  EXPECT_FALSE(Meter.Upload(Base + "/ok", 4294967296, nullptr));
  EXPECT_EQ(Meter.LastError, "body too large");
  EXPECT_EQ(Count(Server.Log(), "REQ "), 0);
  EXPECT_FALSE(Meter.Download(Base + "/large?size=3000000", [](uint32_t) { throw std::runtime_error("full"); }));
  EXPECT_EQ(Meter.LastError, "the byte handler failed");
  std::string Body;
  EXPECT_TRUE(Meter.Get(Base + "/ok", Body));
  EXPECT_EQ(Body, "ok");
}

// A stop from another thread ends a transfer blocked on a silent server at
// once (not at the time-out), and the meter stays stopped until Reset.
TEST_F(SpeedMeterPeer, AbortWakesATransferBlockedOnASilentServer) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Meter.Timeout = 120;
  const auto Began = std::chrono::steady_clock::now();
  auto Done = std::async(std::launch::async, [&] { return Meter.Download(Base + "/silent", nullptr); });
  LogWith("REQ \\d+ 1 GET /silent");
  Meter.Abort();
  EXPECT_FALSE(Done.get());
  EXPECT_LT(std::chrono::steady_clock::now() - Began, std::chrono::seconds(60));
  EXPECT_EQ(Meter.LastError, "aborted");
  std::string Body;
  EXPECT_FALSE(Meter.Get(Base + "/ok", Body));
  EXPECT_EQ(Meter.LastError, "aborted");
  Meter.Reset();
  EXPECT_TRUE(Meter.Get(Base + "/ok", Body)) << Meter.LastError;
  EXPECT_EQ(Body, "ok");
}

// The same abort in the middle of an upload ends it between chunks.
TEST_F(SpeedMeterPeer, AbortEndsAnUploadAtTheNextChunk) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::promise<void> Started;
  bool Told = false;
  auto Done = std::async(std::launch::async, [&] {
    return Meter.Upload(Base + "/ok", 1LL << 31, [&](uint32_t) {
      if (!Told) Started.set_value();
      Told = true;
    });
  });
  Started.get_future().wait();
  Meter.Abort();
  EXPECT_FALSE(Done.get());
  EXPECT_EQ(Meter.LastError, "aborted");
  EXPECT_LT(Meter.ByteCount, 1ULL << 31);
}

// Over TLS the failures are the layer's own: an authority we do not trust
// is named as such, and a refused connection says so.
TEST_F(SpeedMeterPeer, TlsWorksWithTheTrustedRootAndNamesAnUntrustedOne) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  std::string Body;
  ASSERT_TRUE(Meter.Get(Base + "/ok", Body)) << Meter.LastError;
  EXPECT_EQ(Body, "ok");
  uint64_t Handed = 0;
  ASSERT_TRUE(Meter.Upload(Base + "/ok", 1048576, [&](uint32_t N) { Handed += N; })) << Meter.LastError;
  EXPECT_EQ(Handed, 1048576u);
  Kinlet::TKinletTlsPolicy::Install(std::make_shared<Kinlet::TKinletTlsPolicy>());
  TSpeedMeter Fresh;
  EXPECT_FALSE(Fresh.Get(Base + "/ok", Body));
  EXPECT_NE(Fresh.LastError.find("not issued by a trusted authority"), std::string::npos) << Fresh.LastError;
  const uint16_t Closed = Testing::FreeLoopbackPort();
  EXPECT_FALSE(Fresh.Get("http://127.0.0.1:" + std::to_string(Closed) + "/meta", Body));
  EXPECT_NE(Fresh.LastError.find("refused"), std::string::npos) << Fresh.LastError;
}

}  // namespace
}  // namespace Meterix
