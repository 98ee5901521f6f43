// The tls_probe program as a person runs it: against openssl s_server on
// loopback in each TLS 1.3 suite (the server offers only that one), with
// and without --get, against servers it must refuse, and with command
// lines it must reject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinlet/net/tests/tls_test_pins.h"
#include "tests/support/peer_process.h"
#include "tests/support/tls_test_server.h"

using Meterix::Testing::FreeLoopbackPort;
using Meterix::Testing::LeafPin;
using Meterix::Testing::TPeerOptions;
using Meterix::Testing::TPeerProcess;
using Meterix::Testing::TestPkiFile;
using Meterix::Testing::TTlsTestServer;

namespace {

struct TProbeRun {
  int Exit = -1;
  std::string Output;  // standard output and standard error, interleaved
};

TProbeRun RunProbe(const std::vector<std::string>& Args) {
  TPeerOptions Options;
  Options.Args = {TLS_PROBE_FILE};
  Options.Args.insert(Options.Args.end(), Args.begin(), Args.end());
  Options.RunsToCompletion = true;
  TPeerProcess Probe;
  TProbeRun Run;
  if (!Probe.Start(Options)) return Run;
  Run.Exit = Probe.Wait(30000);
  Run.Output = Probe.Log();
  return Run;
}

std::string PinText(const std::string& Leaf) {
  const std::vector<uint8_t> Pin = LeafPin(Leaf);
  static const char Digits[] = "0123456789abcdef";
  std::string Text;
  for (const uint8_t Byte : Pin) {
    Text += Digits[Byte >> 4];
    Text += Digits[Byte & 15];
  }
  return Text;
}

}  // namespace

// Each suite s_server is limited to comes out as the probe's first line;
// with --get the second line is the status line of s_server's -www page.
TEST(TlsProbe, ReportsTheNegotiatedSuiteAndStatusLine) {
  struct TCase {
    const char* OpenSslSuite;
    const char* Leaf;
    const char* Expected;
  };
  const TCase Cases[] = {
      {"TLS_AES_128_GCM_SHA256", "rsa2048", "TLSv1.3 0x1301 TLS_AES_128_GCM_SHA256"},
      {"TLS_AES_256_GCM_SHA384", "p256", "TLSv1.3 0x1302 TLS_AES_256_GCM_SHA384"},
      {"TLS_CHACHA20_POLY1305_SHA256", "p384", "TLSv1.3 0x1303 TLS_CHACHA20_POLY1305_SHA256"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.OpenSslSuite);
    TTlsTestServer Server;
    ASSERT_TRUE(Server.StartOpenSsl(Case.Leaf, {"-tls1_3", "-ciphersuites", Case.OpenSslSuite}));
    const std::string Port = std::to_string(Server.Port());
    const TProbeRun Plain = RunProbe({"--pin", PinText(Case.Leaf), "--name", "localhost", "127.0.0.1", Port});
    EXPECT_EQ(Plain.Exit, 0) << Plain.Output;
    EXPECT_EQ(Plain.Output, std::string(Case.Expected) + "\n");
    const TProbeRun Get = RunProbe({"--pin", PinText(Case.Leaf), "--get", "/", "localhost", Port});
    EXPECT_EQ(Get.Exit, 0) << Get.Output;
    EXPECT_EQ(Get.Output, std::string(Case.Expected) + "\nHTTP/1.0 200 ok\n");
  }
}

// The test root given as extra authority: the chain is checked to it and
// the name against the leaf's subjectAltName; versions below TLS 1.2 are
// reached only when --min-version allows them, and older suites print by
// the program's short names.
TEST(TlsProbe, ChecksTheChainToTheGivenAuthorityAndKeepsToTheMinimumVersion) {
  const std::string Root = TestPkiFile("root.pem");
  TTlsTestServer Modern;
  ASSERT_TRUE(Modern.StartOpenSsl("rsa2048", {"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}));
  TTlsTestServer Tls12;
  ASSERT_TRUE(Tls12.StartOpenSsl("rsa2048", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}));
  TTlsTestServer Tls10;
  ASSERT_TRUE(Tls10.StartOpenSsl("rsa2048", {"-tls1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}));
  const std::string P13 = std::to_string(Modern.Port()), P12 = std::to_string(Tls12.Port()),
                    P10 = std::to_string(Tls10.Port());
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    int Exit;
    const char* Text;  // the whole output for exit 0, a part of it otherwise
  };
  const TCase Cases[] = {
      {"by name", {"--ca-file", Root, "localhost", P13}, 0, "TLSv1.3 0x1301 TLS_AES_128_GCM_SHA256\n"},
      {"by address", {"--ca-file", Root, "127.0.0.1", P13}, 0, "TLSv1.3 0x1301 TLS_AES_128_GCM_SHA256\n"},
      {"another name", {"--ca-file", Root, "--name", "example.org", "127.0.0.1", P13}, 1,
       "the server certificate is not valid for example.org"},
      {"TLS 1.2", {"--ca-file", Root, "localhost", P12}, 0, "TLSv1.2 0xC02F ECDHE_RSA_WITH_AES_128_GCM_SHA256\n"},
      {"TLS 1.2 above the minimum", {"--ca-file", Root, "--min-version", "1.3", "localhost", P12}, 1, "TLS"},
      {"TLS 1.0 below the default minimum", {"--ca-file", Root, "localhost", P10}, 1, "TLS"},
      {"TLS 1.0 allowed", {"--ca-file", Root, "--min-version", "1.0", "localhost", P10}, 0,
       "TLSv1.0 0xC013 ECDHE_RSA_WITH_AES_128_CBC_SHA\n"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TProbeRun Run = RunProbe(Case.Args);
    EXPECT_EQ(Run.Exit, Case.Exit) << Run.Output;
    if (Case.Exit == 0) {
      EXPECT_EQ(Run.Output, Case.Text);
    } else {
      EXPECT_NE(Run.Output.find(Case.Text), std::string::npos) << Run.Output;
      EXPECT_EQ(Run.Output.find("TLSv1."), std::string::npos) << Run.Output;
    }
  }
}

// Servers the probe must not accept: it prints the refusal and exits 1,
// never a version line.
TEST(TlsProbe, RefusedServersExitWithTheirText) {
  TTlsTestServer Server;
  ASSERT_TRUE(Server.StartOpenSsl("rsa2048", {"-tls1_3"}));
  const std::string Port = std::to_string(Server.Port());
  const uint16_t Closed = FreeLoopbackPort();
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    const char* Text;
  };
  const TCase Cases[] = {
      // The test root is in no system store, and another leaf's pin does
      // not vouch for this one.
      {"pinned another leaf", {"--pin", PinText("p256"), "127.0.0.1", Port}, "server certificate"},
      {"no trust at all", {"localhost", Port}, "server certificate"},
      {"nobody listening", {"127.0.0.1", std::to_string(Closed)}, "refused"},
      {"unreadable extra CA file", {"--ca-file", "/nonexistent/ca.pem", "localhost", Port}, "/nonexistent/ca.pem"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TProbeRun Run = RunProbe(Case.Args);
    EXPECT_EQ(Run.Exit, 1) << Run.Output;
    EXPECT_EQ(Run.Output.find("TLSv1"), std::string::npos) << Run.Output;
    EXPECT_NE(Run.Output.find(Case.Text), std::string::npos) << Run.Output;
  }
}

// Command lines the probe rejects before connecting anywhere: usage, exit 2.
TEST(TlsProbe, BadCommandLines) {
  const std::vector<std::vector<std::string>> Cases = {
      {},
      {"localhost"},
      {"localhost", "0"},
      {"localhost", "65536"},
      {"localhost", "44x"},
      {"localhost", "443", "extra"},
      {"--pin", "localhost", "443"},
      {"--pin", "abcd", "localhost", "443"},
      {"--pin", std::string(63, 'a') + "g", "localhost", "443"},
      {"--get", "index.html", "localhost", "443"},
      {"--get", "/a b", "localhost", "443"},
      {"--name", "", "localhost", "443"},
      {"--verbose", "localhost", "443"},
      {"--min-version", "1.4", "localhost", "443"},
      {"--min-version", "12", "localhost", "443"},
  };
  for (const auto& Args : Cases) {
    std::string Line;
    for (const auto& Word : Args) Line += "[" + Word + "]";
    SCOPED_TRACE(Line);
    const TProbeRun Run = RunProbe(Args);
    EXPECT_EQ(Run.Exit, 2) << Run.Output;
    EXPECT_EQ(Run.Output.find("TLSv1"), std::string::npos);
  }
}
