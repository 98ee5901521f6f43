// TLS 1.2 beside OpenSSL's client in the same run, against the same local
// servers: full handshakes with openssl s_server (RSA-2048 leaf) in
// ECDHE-RSA-AES128-GCM-SHA256 on x25519 (budget: our client CPU per
// handshake at most 3 times OpenSSL's), DHE-RSA on ffdhe2048 and RSA key
// exchange (reported); and bulk downloads from nginx limited to TLS 1.2 in
// AES-128-GCM and AES-128-CBC-SHA (reported: the constant-time CBC MAC
// check costs by design).  Both clients check the server: ours by the
// leaf's pin, OpenSSL's against the leaf as its only trust anchor.  CPU
// time is the client thread's; the servers are other processes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/tls/tls_transport.h"
#include "bench_loopback.h"

// Measures a TLS 1.2 client against OpenSSL's by having both repeat the same handshakes and
// downloads on loopback, then dividing one's figures by the other's. main drives everything in a
// fixed order: scratch folder, certificate, pin, servers, registration, run, ratios. The folder
// path, the pinned policy and the two server tables live at namespace scope, and the benchmark
// functions read them through pointers, so ports and policy have to be filled in before the run
// starts. Results come back through the reporter's maps, keyed by benchmark name, which the
// closing loops rebuild from the same tables.
extern char** environ;

namespace {

using namespace Kinlet;

// Set once in main from the scratch folder; every path to the certificate, key, nginx config and
// bulk file is built from it, so nothing below may run earlier.
std::string Folder;
std::shared_ptr<const TKinletTlsPolicy> Pinned;

using Meterix::Bench::ConnectLoopback;
using Meterix::Bench::FreeLoopbackPort;
using Meterix::Bench::RunToEnd;
using Meterix::Bench::WaitForLoopbackPort;
using TChild = Meterix::Bench::TBenchChild;

// The leaf's DER, for the pin.
TBytes LeafDer() {
  // A file that is absent or doesn't parse gives an empty result instead of an exception.
  FILE* File = std::fopen((Folder + "/cert.pem").c_str(), "r");
  if (!File) return {};
  X509* Certificate = PEM_read_X509(File, nullptr, nullptr, nullptr);
  std::fclose(File);
  TBytes Der;
  unsigned char* Out = nullptr;
  // With Out null, i2d_X509 allocates the buffer itself, which is why it is released with
  // OPENSSL_free. Both frees below accept null, so the failure path needs no branches.
  const int Length = Certificate ? i2d_X509(Certificate, &Out) : 0;
  if (Length > 0) Der.assign(Out, Out + Length);
  OPENSSL_free(Out);
  X509_free(Certificate);
  return Der;
}

// Cipher goes both to s_server and to OpenSSL's client. Name becomes the tail of the benchmark
// names, so it has to be unique within the table.
struct TServer {
  const char* Name;
  const char* Cipher;
  uint16_t Port = 0;
  TChild Process;
};

TServer Servers[] = {
    {"ECDHE-RSA-AES128-GCM-SHA256 x25519", "ECDHE-RSA-AES128-GCM-SHA256"},
    {"DHE-RSA-AES128-GCM-SHA256 ffdhe2048", "DHE-RSA-AES128-GCM-SHA256"},
    {"RSA AES128-GCM-SHA256", "AES128-GCM-SHA256"},
};

// Each iteration pays for a new TCP connection and a full handshake. Our side is given no cipher
// here: the server offers a single one, and that settles the suite.
void OursHandshake(benchmark::State& State, const TServer* Server) {
  for (auto _ : State) {
    auto Socket = std::make_unique<TKinletTcpSocket>();
    Socket->SetConnectTimeout(5000);
    Socket->ConnectHost("127.0.0.1", Server->Port);
    TKinletTlsTransport Transport(std::move(Socket), "localhost", Pinned);
    Transport.SetTimeout(10000);
    try {
      Transport.Handshake();
      // Thrown inside the try so that a wrong version ends in the same skip as a failed handshake,
      // not in a timing for another protocol.
      if (Transport.Engine().Version() != TKinletTlsVersion::tvTls12) throw std::runtime_error("not TLS 1.2");
      Transport.Close();
    } catch (const std::exception& E) {
      // SkipWithError doesn't leave a range-for loop by itself, hence the break.
      State.SkipWithError(E.what());
      break;
    }
  }
}

// Equal minimum and maximum versions leave TLS 1.2 as the only choice. The certificate is
// self-signed, so loading it as the verify location makes it its own issuer in the chain check.
SSL_CTX* OpenSslContext(const char* Cipher) {
  SSL_CTX* Context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(Context, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(Context, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(Context, Cipher);
  SSL_CTX_set_session_cache_mode(Context, SSL_SESS_CACHE_OFF);
  SSL_CTX_load_verify_locations(Context, (Folder + "/cert.pem").c_str(), nullptr);
  SSL_CTX_set_verify(Context, SSL_VERIFY_PEER, nullptr);
  return Context;
}

void OpenSslHandshake(benchmark::State& State, const TServer* Server) {
  // Built before the loop, so its set-up cost stays out of the timing.
  SSL_CTX* Context = OpenSslContext(Server->Cipher);
  for (auto _ : State) {
    const int Fd = ConnectLoopback(Server->Port);
    SSL* Ssl = SSL_new(Context);
    SSL_set_fd(Ssl, Fd);
    SSL_set_tlsext_host_name(Ssl, "localhost");
    SSL_set1_host(Ssl, "localhost");
    const bool Ok = SSL_connect(Ssl) == 1 && SSL_get_verify_result(Ssl) == X509_V_OK;
    // close_notify is sent only after a successful handshake; OpenSSL doesn't allow SSL_shutdown
    // after a fatal error.
    if (Ok) SSL_shutdown(Ssl);
    SSL_free(Ssl);
    // SSL_set_fd leaves ownership of the descriptor with the caller, so SSL_free doesn't close it.
    close(Fd);
    if (!Ok) {
      State.SkipWithError("OpenSSL handshake failed");
      break;
    }
  }
  SSL_CTX_free(Context);
}

// nginx at TLS 1.2 only, one port per cipher, serving one large file.
constexpr size_t BulkSize = 64 << 20;
struct TBulk {
  const char* Name;
  const char* Cipher;
  uint16_t Port = 0;
};
TBulk Bulks[] = {{"AES-128-GCM", "ECDHE-RSA-AES128-GCM-SHA256"}, {"AES-128-CBC-SHA", "ECDHE-RSA-AES128-SHA"}};
TChild Nginx;

bool StartNginx() {
  std::filesystem::create_directories(Folder + "/html");
  // The temporary stream closes at the end of the statement, so the file is complete before nginx
  // starts.
  std::ofstream(Folder + "/html/big.bin", std::ios::binary) << std::string(BulkSize, 'b');
  std::ofstream Conf(Folder + "/nginx.conf");
  Conf << Meterix::Bench::NginxConfigHead(Folder);
  // By reference, because the chosen port must stay in Bulks for the benchmarks.
  for (TBulk& B : Bulks) {
    B.Port = FreeLoopbackPort();
    Conf << "  server { listen 127.0.0.1:" << B.Port << " ssl; ssl_protocols TLSv1.2; ssl_ciphers " << B.Cipher
         << "; ssl_certificate " << Folder << "/cert.pem; ssl_certificate_key " << Folder << "/key.pem; root "
         << Folder << "/html; }\n";
  }
  Conf << "}\n";
  // Flushes the config to disk; left to the destructor, that would happen only after nginx had
  // been told to read it.
  Conf.close();
  if (!Nginx.Start(Meterix::Bench::NginxCommand(Folder)))
    return false;
  for (const TBulk& B : Bulks)
    if (!WaitForLoopbackPort(B.Port)) return false;
  return true;
}

// HTTP/1.0 without keep-alive makes the server close after the response, so reading until the end
// yields exactly one reply.
const std::string Request = "GET /big.bin HTTP/1.0\r\nHost: localhost\r\n\r\n";

void OursBulk(benchmark::State& State, const TBulk* Bulk) {
  std::vector<char> Buffer(1 << 16);
  size_t Total = 0;
  for (auto _ : State) {
    auto Socket = std::make_unique<TKinletTcpSocket>();
    Socket->ConnectHost("127.0.0.1", Bulk->Port);
    TKinletTlsTransport Transport(std::move(Socket), "localhost", Pinned);
    Transport.SetTimeout(30000);
    size_t Got = 0;
    try {
      Transport.Write(Request.data(), Request.size());
      for (size_t N; (N = Transport.Read(Buffer.data(), Buffer.size())) > 0;) Got += N;
    } catch (const std::exception& E) {
      State.SkipWithError(E.what());
      break;
    }
    // Got includes the response headers, so a whole reply is somewhat more than 67108864 bytes and
    // anything below that was cut off.
    if (Got < BulkSize) {
      State.SkipWithError("short download");
      break;
    }
    Total += Got;
  }
  State.SetBytesProcessed(static_cast<int64_t>(Total));
}

void OpenSslBulk(benchmark::State& State, const TBulk* Bulk) {
  SSL_CTX* Context = OpenSslContext(Bulk->Cipher);
  std::vector<char> Buffer(1 << 16);
  size_t Total = 0;
  for (auto _ : State) {
    const int Fd = ConnectLoopback(Bulk->Port);
    SSL* Ssl = SSL_new(Context);
    SSL_set_fd(Ssl, Fd);
    SSL_set1_host(Ssl, "localhost");
    size_t Got = 0;
    // A failed handshake or write leaves Got at 0 and falls through to the same clean-up and size
    // check as a broken download.
    if (SSL_connect(Ssl) == 1 && SSL_write(Ssl, Request.data(), static_cast<int>(Request.size())) > 0)
      for (int N; (N = SSL_read(Ssl, Buffer.data(), static_cast<int>(Buffer.size()))) > 0;) Got += static_cast<size_t>(N);
    SSL_free(Ssl);
    close(Fd);
    if (Got < BulkSize) {
      State.SkipWithError("OpenSSL download failed");
      break;
    }
    Total += Got;
  }
  SSL_CTX_free(Context);
  State.SetBytesProcessed(static_cast<int64_t>(Total));
}

// Keeps each run's CPU time per iteration and its byte rate.
class TCpuReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const auto& R : Runs) {
      // Seconds per iteration, whatever unit the table displays: 0.8 s over 400 iterations is
      // stored as 0.002. A later run of the same name replaces the earlier one.
      Cpu[R.benchmark_name()] = R.cpu_accumulated_time / double(R.iterations);
      // Present only where SetBytesProcessed was called, so handshakes get no rate.
      auto It = R.counters.find("bytes_per_second");
      if (It != R.counters.end()) Rate[R.benchmark_name()] = It->second.value;
    }
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> Cpu, Rate;
};

}  // namespace

int main(int argc, char** argv) {
  // Writing to a connection the server has closed then returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  const Meterix::Bench::TScratchFolder Scratch("tls12");
  if (!Scratch.Ok()) return 1;
  Folder = Scratch.Path();
  // Both commands must finish before any server starts, since the servers read these files. The
  // subjectAltName is what the clients' "localhost" is matched against.
  if (!RunToEnd({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Folder + "/key.pem", "-out",
            Folder + "/cert.pem", "-subj", "/CN=localhost", "-days", "2", "-addext", "subjectAltName=DNS:localhost"}) ||
      !RunToEnd({"openssl", "genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048", "-out",
            Folder + "/ffdhe2048.pem"})) {
    std::fprintf(stderr, "bench_tls_legacy: openssl could not make the server's key\n");
    return 1;
  }
  auto Policy = std::make_shared<TKinletTlsPolicy>();
  // Needs cert.pem on disk, so it follows the key generation.
  Policy->PinnedLeaves.push_back(Crypto::HashBytes(Crypto::TKinletCryptoHashAlgorithm::haSHA256, LeafDer()));
  Pinned = Policy;
  for (TServer& S : Servers) {
    S.Port = FreeLoopbackPort();
    if (!S.Process.Start({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(S.Port), "-cert",
                          Folder + "/cert.pem", "-key", Folder + "/key.pem", "-tls1_2", "-cipher", S.Cipher,
                          "-dhparam", Folder + "/ffdhe2048.pem", "-groups", "X25519", "-www", "-quiet"}) ||
        !WaitForLoopbackPort(S.Port)) {
      std::fprintf(stderr, "bench_tls_legacy: s_server did not start\n");
      return 1;
    }
  }
  if (!StartNginx()) {
    std::fprintf(stderr, "bench_tls_legacy: nginx did not start\n");
    return 1;
  }
  for (const TServer& S : Servers) {
    benchmark::RegisterBenchmark((std::string("handshake/ours/") + S.Name).c_str(), OursHandshake, &S)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("handshake/openssl/") + S.Name).c_str(), OpenSslHandshake, &S)
        ->Unit(benchmark::kMillisecond);
  }
  for (const TBulk& B : Bulks) {
    // With real time the byte rate is taken over wall time, including waits for the server, and
    // "/real_time" is appended to the name.
    benchmark::RegisterBenchmark((std::string("bulk/ours/") + B.Name).c_str(), OursBulk, &B)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("bulk/openssl/") + B.Name).c_str(), OpenSslBulk, &B)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  TCpuReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);

  std::printf("\n");
  for (const TServer& S : Servers) {
    const std::string Ours = std::string("handshake/ours/") + S.Name, Ref = std::string("handshake/openssl/") + S.Name;
    // A benchmark filter can leave either side out; count also avoids operator[] inserting a zero
    // to divide by.
    if (!Reporter.Cpu.count(Ours) || !Reporter.Cpu.count(Ref)) continue;
    // Below 1 means ours used less CPU: 1.5 ms against 0.6 ms gives 2.50x, within the budget of 3.
    const double Ratio = Reporter.Cpu[Ours] / Reporter.Cpu[Ref];
    // The std::string makes this compare text rather than pointers.
    const bool Budgeted = S.Cipher == std::string("ECDHE-RSA-AES128-GCM-SHA256");
    std::printf("handshake CPU %-40s ours/OpenSSL = %.2fx%s\n", S.Name, Ratio,
                Budgeted ? (Ratio <= 3.0 ? "  (budget <= 3x: met)" : "  (budget <= 3x: MISSED)") : "  (reported)");
  }
  for (const TBulk& B : Bulks) {
    // Real-time runs carry that in their names.
    const std::string Ours = std::string("bulk/ours/") + B.Name + "/real_time",
                      Ref = std::string("bulk/openssl/") + B.Name + "/real_time";
    if (!Reporter.Rate.count(Ours) || !Reporter.Rate.count(Ref)) continue;
    // Here a higher ratio is better, unlike the CPU one. MB is decimal: 67108864 bytes in 0.1 s
    // prints as 671 MB/s.
    std::printf("bulk %-16s ours %.0f MB/s, OpenSSL %.0f MB/s, ours/OpenSSL = %.2fx  (reported)\n", B.Name,
                Reporter.Rate[Ours] / 1e6, Reporter.Rate[Ref] / 1e6, Reporter.Rate[Ours] / Reporter.Rate[Ref]);
  }
  return 0;
}
