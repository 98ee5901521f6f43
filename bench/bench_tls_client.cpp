// The TLS client beside OpenSSL's, in one run, against the same servers on
// loopback:
//  - full handshakes (TCP connect, TLS 1.3 with x25519 and
//    TLS_AES_128_GCM_SHA256, close_notify) against one openssl s_server
//    with an RSA-2048 leaf and one with a P-256 leaf, both under the test
//    PKI's intermediate.  Ours checks the certificates as the program does
//    (the test root as extra CA file); OpenSSL's client verifies the chain
//    and the host name too, and neither resumes.  The CPU time is the
//    client thread's, the wall time includes the server's share.  Budget:
//    our CPU per handshake at most 3 times OpenSSL's with the RSA leaf;
//  - a 256 MiB download from nginx (TLS 1.3 only) under AES-128-GCM and
//    under ChaCha20-Poly1305, each server limited to its suite.  Budget:
//    ours at least 0.25 times OpenSSL's throughput.
// The servers are started here on free loopback ports and stopped by their
// process ids at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/tls/tls_policy.h"
#include "kinlet/net/tls/tls_transport.h"
#include "bench_loopback.h"
#include "ratio_reporter.h"

extern char** environ;

namespace {

using namespace Kinlet;

const std::string Pki = METERIX_TEST_PKI_DIR;
constexpr size_t BulkSize = size_t(256) << 20;

using Meterix::Bench::ConnectLoopback;
using Meterix::Bench::FreeLoopbackPort;

// A server program beside a scratch folder of its own, its output in a
// log there; stopped by its process id before the folder goes.
struct TServer {
  Meterix::Bench::TScratchFolder Folder{"tls"};
  Meterix::Bench::TBenchChild Process;

  bool Start(const std::vector<std::string>& Args, uint16_t Port) {
    return Folder.Ok() && Process.Start(Args, Folder.File("server.log")) && Meterix::Bench::WaitForLoopbackPort(Port);
  }
};

// One openssl s_server per leaf kind for the handshakes.
struct THandshakeServer {
  TServer Process;
  uint16_t Port = 0;
  bool Start(const std::string& Leaf) {
    Port = FreeLoopbackPort();
    return Process.Start({"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(Port), "-cert",
                          Pki + "/" + Leaf + ".pem", "-key", Pki + "/" + Leaf + ".key", "-cert_chain",
                          Pki + "/intermediate.pem", "-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256", "-groups",
                          "X25519", "-num_tickets", "0", "-www"},
                         Port);
  }
};

// nginx serving the bulk file on one port per suite.
struct TBulkServer {
  TServer Process;
  uint16_t AesPort = 0;
  uint16_t ChaChaPort = 0;
  bool Start() {
    if (!Process.Folder.Ok()) return false;
    const std::string Folder = Process.Folder.Path();
    std::filesystem::create_directories(Folder + "/html");
    {
      std::ofstream Out(Folder + "/html/256m.bin", std::ios::binary);
      const std::string Block(1 << 20, 'z');
      for (size_t I = 0; I < BulkSize >> 20; ++I) Out << Block;
    }
    AesPort = FreeLoopbackPort();
    ChaChaPort = FreeLoopbackPort();
    auto Server = [&](uint16_t Port, const char* Suite) {
      return "  server {\n    listen 127.0.0.1:" + std::to_string(Port) + " ssl;\n    ssl_certificate " + Pki +
             "/rsa2048-chain.pem;\n    ssl_certificate_key " + Pki + "/rsa2048.key;\n    ssl_protocols TLSv1.3;\n" +
             "    ssl_conf_command Ciphersuites " + Suite + ";\n    root " + Folder + "/html;\n  }\n";
    };
    std::ofstream(Folder + "/nginx.conf")
        << Meterix::Bench::NginxConfigHead(Folder)
        << Server(AesPort, "TLS_AES_128_GCM_SHA256") << Server(ChaChaPort, "TLS_CHACHA20_POLY1305_SHA256") << "}\n";
    // The folder, with its 256 MiB, goes with the server.
    const bool Started = Process.Start(Meterix::Bench::NginxCommand(Folder), AesPort);
    const int Probe = Started ? ConnectLoopback(ChaChaPort) : -1;
    if (Probe >= 0) close(Probe);
    return Probe >= 0;
  }
};

THandshakeServer* RsaServer = nullptr;
THandshakeServer* P256Server = nullptr;
TBulkServer* Bulk = nullptr;

// Our client's trust: the test root as the extra CA file, as a user trusts
// a private authority; the leaf pin only where this build cannot yet check
// a chain (then said so in the output).
std::shared_ptr<const TKinletTlsPolicy> OurPolicy;
bool OurChainChecked = false;

std::unique_ptr<TKinletTlsTransport> OurConnect(uint16_t Port, const std::shared_ptr<const TKinletTlsPolicy>& Policy) {
  auto Socket = std::make_unique<TKinletTcpSocket>();
  Socket->ConnectHost("127.0.0.1", Port);
  auto Transport = std::make_unique<TKinletTlsTransport>(std::move(Socket), "localhost", Policy);
  Transport->SetTimeout(30000);
  Transport->Handshake();
  return Transport;
}

void ChooseOurPolicy() {
  auto ByRoot = std::make_shared<TKinletTlsPolicy>();
  ByRoot->ExtraCaFile = Pki + "/root.pem";
  try {
    OurConnect(RsaServer->Port, ByRoot)->Close();
    OurPolicy = ByRoot;
    OurChainChecked = true;
    return;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "bench_tls_client: the chain through the test root was refused (%s); pinning the leaves\n",
                 E.what());
  }
  auto Pinned = std::make_shared<TKinletTlsPolicy>();
  for (const char* Leaf : {"rsa2048", "p256"}) {
    std::ifstream In(Pki + "/" + Leaf + ".der", std::ios::binary);
    const TBytes Der((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    Pinned->PinnedLeaves.push_back(Crypto::HashBytes(Crypto::TKinletCryptoHashAlgorithm::haSHA256, Der));
  }
  OurPolicy = Pinned;
}

SSL_CTX* ReferenceContext() {
  SSL_CTX* Context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(Context, TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(Context, TLS1_3_VERSION);
  SSL_CTX_set_session_cache_mode(Context, SSL_SESS_CACHE_OFF);
  SSL_CTX_load_verify_locations(Context, (Pki + "/root.pem").c_str(), nullptr);
  SSL_CTX_set_verify(Context, SSL_VERIFY_PEER, nullptr);
  return Context;
}

// A verified OpenSSL connection, or nullptr with the reason in Error.
SSL* ReferenceConnect(SSL_CTX* Context, uint16_t Port, int& Fd, std::string& Error) {
  Fd = ConnectLoopback(Port);
  if (Fd < 0) {
    Error = "connect failed";
    return nullptr;
  }
  SSL* Ssl = SSL_new(Context);
  SSL_set_fd(Ssl, Fd);
  SSL_set_tlsext_host_name(Ssl, "localhost");
  SSL_set1_host(Ssl, "localhost");
  if (SSL_connect(Ssl) != 1) {
    char Text[256];
    ERR_error_string_n(ERR_get_error(), Text, sizeof Text);
    Error = Text;
    SSL_free(Ssl);
    close(Fd);
    return nullptr;
  }
  return Ssl;
}

void OursHandshake(benchmark::State& State, THandshakeServer** Server) {
  for (auto _ : State) {
    try {
      auto Transport = OurConnect((*Server)->Port, OurPolicy);
      if (Transport->Engine().CipherSuite() != 0x1301) {
        State.SkipWithError("unexpected suite");
        break;
      }
      Transport->Close();
    } catch (const std::exception& E) {
      State.SkipWithError(E.what());
      break;
    }
  }
}

void ReferenceHandshake(benchmark::State& State, THandshakeServer** Server) {
  SSL_CTX* Context = ReferenceContext();
  for (auto _ : State) {
    int Fd = -1;
    std::string Error;
    SSL* Ssl = ReferenceConnect(Context, (*Server)->Port, Fd, Error);
    if (!Ssl) {
      State.SkipWithError(Error.c_str());
      break;
    }
    SSL_shutdown(Ssl);
    SSL_free(Ssl);
    close(Fd);
  }
  SSL_CTX_free(Context);
}

const std::string BulkRequest = "GET /256m.bin HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";

// Header and body bytes received, whole response; false when short.
bool ResponseComplete(size_t Total, const std::string& Head) {
  const size_t End = Head.find("\r\n\r\n");
  return End != std::string::npos && Head.rfind("HTTP/1.1 200", 0) == 0 && Total == End + 4 + BulkSize;
}

void OursBulk(benchmark::State& State, uint16_t* Port, uint16_t Suite) {
  std::vector<uint8_t> Buffer(1 << 16);
  for (auto _ : State) {
    try {
      auto Transport = OurConnect(*Port, OurPolicy);
      if (Transport->Engine().CipherSuite() != Suite) {
        State.SkipWithError("unexpected suite");
        break;
      }
      Transport->Write(BulkRequest.data(), BulkRequest.size());
      std::string Head;
      size_t Total = 0;
      for (;;) {
        const size_t Got = Transport->Read(Buffer.data(), Buffer.size());
        if (Got == 0) break;
        if (Head.size() < 512) Head.append(reinterpret_cast<const char*>(Buffer.data()), std::min<size_t>(Got, 512));
        Total += Got;
      }
      if (!ResponseComplete(Total, Head)) {
        State.SkipWithError("short response");
        break;
      }
    } catch (const std::exception& E) {
      State.SkipWithError(E.what());
      break;
    }
  }
  State.SetBytesProcessed(int64_t(State.iterations() * BulkSize));
}

void ReferenceBulk(benchmark::State& State, uint16_t* Port, uint16_t Suite) {
  SSL_CTX* Context = ReferenceContext();
  std::vector<uint8_t> Buffer(1 << 16);
  for (auto _ : State) {
    int Fd = -1;
    std::string Error;
    SSL* Ssl = ReferenceConnect(Context, *Port, Fd, Error);
    if (!Ssl) {
      State.SkipWithError(Error.c_str());
      break;
    }
    bool Ok = (SSL_CIPHER_get_protocol_id(SSL_get_current_cipher(Ssl)) & 0xFFFF) == Suite;
    Ok = Ok && SSL_write(Ssl, BulkRequest.data(), int(BulkRequest.size())) == int(BulkRequest.size());
    std::string Head;
    size_t Total = 0;
    for (;;) {
      const int Got = SSL_read(Ssl, Buffer.data(), int(Buffer.size()));
      if (Got <= 0) {
        Ok = Ok && SSL_get_error(Ssl, Got) == SSL_ERROR_ZERO_RETURN;
        break;
      }
      if (Head.size() < 512) Head.append(reinterpret_cast<const char*>(Buffer.data()), std::min<size_t>(size_t(Got), 512));
      Total += size_t(Got);
    }
    SSL_shutdown(Ssl);
    SSL_free(Ssl);
    close(Fd);
    if (!Ok || !ResponseComplete(Total, Head)) {
      State.SkipWithError("short or unclean response");
      break;
    }
  }
  SSL_CTX_free(Context);
  State.SetBytesProcessed(int64_t(State.iterations() * BulkSize));
}

using Meterix::Bench::TRatioReporter;

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  THandshakeServer Rsa, P256;
  TBulkServer Nginx;
  if (!Rsa.Start("rsa2048") || !P256.Start("p256") || !Nginx.Start()) {
    std::fprintf(stderr, "bench_tls_client: a server did not start\n");
    return 1;
  }
  RsaServer = &Rsa;
  P256Server = &P256;
  Bulk = &Nginx;
  ChooseOurPolicy();

  benchmark::RegisterBenchmark("handshake/ours/RSA-2048 leaf", OursHandshake, &RsaServer)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("handshake/openssl/RSA-2048 leaf", ReferenceHandshake, &RsaServer)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("handshake/ours/P-256 leaf", OursHandshake, &P256Server)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("handshake/openssl/P-256 leaf", ReferenceHandshake, &P256Server)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("bulk/ours/AES-128-GCM 256 MiB", OursBulk, &Nginx.AesPort, uint16_t(0x1301))
      ->UseRealTime()->Iterations(4)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bulk/openssl/AES-128-GCM 256 MiB", ReferenceBulk, &Nginx.AesPort, uint16_t(0x1301))
      ->UseRealTime()->Iterations(4)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bulk/ours/ChaCha20-Poly1305 256 MiB", OursBulk, &Nginx.ChaChaPort, uint16_t(0x1303))
      ->UseRealTime()->Iterations(4)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bulk/openssl/ChaCha20-Poly1305 256 MiB", ReferenceBulk, &Nginx.ChaChaPort,
                               uint16_t(0x1303))
      ->UseRealTime()->Iterations(4)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);

  enum TKind { kCpu, kWall, kRate };
  auto Ratio = [&](const char* Label, const std::string& Ours, const std::string& Ref, TKind Kind, double Budget) {
    const auto& M = Kind == kCpu ? Reporter.CpuSeconds : Kind == kWall ? Reporter.Seconds : Reporter.Rate;
    const auto O = M.find(Ours), R = M.find(Ref);
    if (O == M.end() || R == M.end() || R->second <= 0) {
      std::printf("%-52s not measured\n", Label);
      return;
    }
    const double X = O->second / R->second;
    const char* What = Kind == kCpu ? "CPU" : Kind == kWall ? "wall" : "rate";
    if (Budget <= 0) {
      std::printf("%-52s %6.2fx %s (no budget)\n", Label, X, What);
      return;
    }
    const bool Time = Kind != kRate;
    std::printf("%-52s %6.2fx %s (budget %s %.2fx) %s\n", Label, X, What, Time ? "<=" : ">=", Budget,
                (Time ? X <= Budget : X >= Budget) ? "within" : "OVER");
  };
  std::printf("\nour client %s\n", OurChainChecked ? "checks the chain through the test root"
                                                    : "trusts the pinned leaves (no chain check in this build)");
  Ratio("handshake, RSA-2048 leaf, CPU vs OpenSSL", "handshake/ours/RSA-2048 leaf", "handshake/openssl/RSA-2048 leaf",
        kCpu, 3.0);
  Ratio("handshake, RSA-2048 leaf, wall vs OpenSSL", "handshake/ours/RSA-2048 leaf",
        "handshake/openssl/RSA-2048 leaf", kWall, 0);
  Ratio("handshake, P-256 leaf, CPU vs OpenSSL", "handshake/ours/P-256 leaf", "handshake/openssl/P-256 leaf", kCpu, 0);
  Ratio("handshake, P-256 leaf, wall vs OpenSSL", "handshake/ours/P-256 leaf", "handshake/openssl/P-256 leaf", kWall,
        0);
  Ratio("256 MiB AES-128-GCM from nginx vs OpenSSL", "bulk/ours/AES-128-GCM 256 MiB/iterations:4/real_time",
        "bulk/openssl/AES-128-GCM 256 MiB/iterations:4/real_time", kRate, 0.25);
  Ratio("256 MiB ChaCha20-Poly1305 from nginx vs OpenSSL",
        "bulk/ours/ChaCha20-Poly1305 256 MiB/iterations:4/real_time",
        "bulk/openssl/ChaCha20-Poly1305 256 MiB/iterations:4/real_time", kRate, 0.25);
  benchmark::Shutdown();
  return 0;
}
