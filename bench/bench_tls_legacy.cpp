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
#include "kinlet/net/kinlet_tcp_socket.h"
#include "kinlet/net/kinlet_tls_transport.h"

extern char** environ;

namespace {

using namespace Kinlet;

std::string Folder;
std::shared_ptr<const TKinletTlsPolicy> Pinned;

uint16_t FreePort() {
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t L = sizeof A;
  bind(Fd, reinterpret_cast<sockaddr*>(&A), L);
  getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &L);
  close(Fd);
  return ntohs(A.sin_port);
}

int ConnectLoopback(uint16_t Port) {
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  A.sin_port = htons(Port);
  if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
    close(Fd);
    return -1;
  }
  return Fd;
}

// A child process with its output discarded; Wait runs it to the end.
struct TChild {
  pid_t Pid = -1;
  bool Start(const std::vector<std::string>& Args) {
    std::vector<char*> Argv;
    for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    const int Result = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    return Result == 0;
  }
  bool Wait() {
    int Status = 0;
    const bool Ok = Pid > 0 && waitpid(Pid, &Status, 0) == Pid && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    Pid = -1;
    return Ok;
  }
  ~TChild() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
  }
};

bool Run(const std::vector<std::string>& Args) {
  TChild C;
  return C.Start(Args) && C.Wait();
}

bool WaitForPort(uint16_t Port) {
  for (int I = 0; I < 500; ++I) {
    const int Fd = ConnectLoopback(Port);
    if (Fd >= 0) {
      close(Fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The leaf's DER, for the pin.
TBytes LeafDer() {
  FILE* File = std::fopen((Folder + "/cert.pem").c_str(), "r");
  if (!File) return {};
  X509* Certificate = PEM_read_X509(File, nullptr, nullptr, nullptr);
  std::fclose(File);
  TBytes Der;
  unsigned char* Out = nullptr;
  const int Length = Certificate ? i2d_X509(Certificate, &Out) : 0;
  if (Length > 0) Der.assign(Out, Out + Length);
  OPENSSL_free(Out);
  X509_free(Certificate);
  return Der;
}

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

void OursHandshake(benchmark::State& State, const TServer* Server) {
  for (auto _ : State) {
    auto Socket = std::make_unique<TKinletTcpSocket>();
    Socket->SetConnectTimeout(5000);
    Socket->ConnectHost("127.0.0.1", Server->Port);
    TKinletTlsTransport Transport(std::move(Socket), "localhost", Pinned);
    Transport.SetTimeout(10000);
    try {
      Transport.Handshake();
      if (Transport.Engine().Version() != TKinletTlsVersion::tvTls12) throw std::runtime_error("not TLS 1.2");
      Transport.Close();
    } catch (const std::exception& E) {
      State.SkipWithError(E.what());
      break;
    }
  }
}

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
  SSL_CTX* Context = OpenSslContext(Server->Cipher);
  for (auto _ : State) {
    const int Fd = ConnectLoopback(Server->Port);
    SSL* Ssl = SSL_new(Context);
    SSL_set_fd(Ssl, Fd);
    SSL_set_tlsext_host_name(Ssl, "localhost");
    SSL_set1_host(Ssl, "localhost");
    const bool Ok = SSL_connect(Ssl) == 1 && SSL_get_verify_result(Ssl) == X509_V_OK;
    if (Ok) SSL_shutdown(Ssl);
    SSL_free(Ssl);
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
  std::ofstream(Folder + "/html/big.bin", std::ios::binary) << std::string(BulkSize, 'b');
  std::ofstream Conf(Folder + "/nginx.conf");
  Conf << "error_log " << Folder << "/error.log;\npid " << Folder << "/nginx.pid;\n"
       << "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
       << "  client_body_temp_path " << Folder << "/cb;\n  proxy_temp_path " << Folder << "/p;\n"
       << "  fastcgi_temp_path " << Folder << "/f;\n  uwsgi_temp_path " << Folder << "/u;\n"
       << "  scgi_temp_path " << Folder << "/s;\n  default_type application/octet-stream;\n";
  for (TBulk& B : Bulks) {
    B.Port = FreePort();
    Conf << "  server { listen 127.0.0.1:" << B.Port << " ssl; ssl_protocols TLSv1.2; ssl_ciphers " << B.Cipher
         << "; ssl_certificate " << Folder << "/cert.pem; ssl_certificate_key " << Folder << "/key.pem; root "
         << Folder << "/html; }\n";
  }
  Conf << "}\n";
  Conf.close();
  if (!Nginx.Start({"/usr/sbin/nginx", "-e", Folder + "/early.log", "-p", Folder, "-c", Folder + "/nginx.conf", "-g",
                    "daemon off; master_process off;"}))
    return false;
  for (const TBulk& B : Bulks)
    if (!WaitForPort(B.Port)) return false;
  return true;
}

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
      Cpu[R.benchmark_name()] = R.cpu_accumulated_time / double(R.iterations);
      auto It = R.counters.find("bytes_per_second");
      if (It != R.counters.end()) Rate[R.benchmark_name()] = It->second.value;
    }
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> Cpu, Rate;
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  char Pattern[] = "/tmp/meterix-bench-tls12-XXXXXX";
  if (!mkdtemp(Pattern)) return 1;
  Folder = Pattern;
  struct TCleanup {
    ~TCleanup() { std::filesystem::remove_all(Folder); }
  } Cleanup;
  if (!Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Folder + "/key.pem", "-out",
            Folder + "/cert.pem", "-subj", "/CN=localhost", "-days", "2", "-addext", "subjectAltName=DNS:localhost"}) ||
      !Run({"openssl", "genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048", "-out",
            Folder + "/ffdhe2048.pem"})) {
    std::fprintf(stderr, "bench_tls_legacy: openssl could not make the server's key\n");
    return 1;
  }
  auto Policy = std::make_shared<TKinletTlsPolicy>();
  Policy->PinnedLeaves.push_back(Crypto::HashBytes(Crypto::TKinletCryptoHashAlgorithm::haSHA256, LeafDer()));
  Pinned = Policy;
  for (TServer& S : Servers) {
    S.Port = FreePort();
    if (!S.Process.Start({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(S.Port), "-cert",
                          Folder + "/cert.pem", "-key", Folder + "/key.pem", "-tls1_2", "-cipher", S.Cipher,
                          "-dhparam", Folder + "/ffdhe2048.pem", "-groups", "X25519", "-www", "-quiet"}) ||
        !WaitForPort(S.Port)) {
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
    if (!Reporter.Cpu.count(Ours) || !Reporter.Cpu.count(Ref)) continue;
    const double Ratio = Reporter.Cpu[Ours] / Reporter.Cpu[Ref];
    const bool Budgeted = S.Cipher == std::string("ECDHE-RSA-AES128-GCM-SHA256");
    std::printf("handshake CPU %-40s ours/OpenSSL = %.2fx%s\n", S.Name, Ratio,
                Budgeted ? (Ratio <= 3.0 ? "  (budget <= 3x: met)" : "  (budget <= 3x: MISSED)") : "  (reported)");
  }
  for (const TBulk& B : Bulks) {
    // Real-time runs carry that in their names.
    const std::string Ours = std::string("bulk/ours/") + B.Name + "/real_time",
                      Ref = std::string("bulk/openssl/") + B.Name + "/real_time";
    if (!Reporter.Rate.count(Ours) || !Reporter.Rate.count(Ref)) continue;
    std::printf("bulk %-16s ours %.0f MB/s, OpenSSL %.0f MB/s, ours/OpenSSL = %.2fx  (reported)\n", B.Name,
                Reporter.Rate[Ours] / 1e6, Reporter.Rate[Ref] / 1e6, Reporter.Rate[Ours] / Reporter.Rate[Ref]);
  }
  return 0;
}
