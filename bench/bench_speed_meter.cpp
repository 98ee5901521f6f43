// The speed test's transfers beside libcurl, in one run against the same
// nginx on loopback: 256 MiB each way through TSpeedMeter with its rate
// sampler, and the same through one libcurl handle, over http and https
// (a self-signed certificate made here, trusted by both), and downloads
// paced by nginx at 20 MB/s.  What is compared is CPU time per MiB of the
// thread that moves the bytes; budgets: at most 1.5x libcurl's over http,
// 4x over https; paced 2x and 4x.
//
// Then the rates themselves: one pass each way over https as the speed
// test runs it (RunSpeedPass), at 1, 20 and 80 MB/s and unpaced, sized as
// the test's last pass at that rate, its average held against nginx's own
// figure for the request (the bytes it logged over the time it logged).
// nginx paces the downloads; the uploads go through it to the tests'
// upload sink, which reads them at the pace.  Budget: within 1 %.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "kinlet/net/tls/tls_policy.h"
#include "ratio_reporter.h"
#include "services/rate_sampler.h"
#include "services/speed_meter.h"
#include "services/speed_pass.h"

namespace {

using namespace Meterix;

constexpr int64_t Size = int64_t(256) << 20;
constexpr int64_t LastPass = 524288000;

struct TService {
  Bench::TScratchFolder Folder{"speed-meter"};
  Bench::TBenchChild Process, Sink;
  uint16_t Port = 0, TlsPort = 0, RatePort = 0, SinkPort = 0;

  bool Start() {
    if (!Folder.Ok()) return false;
    Port = Bench::FreeLoopbackPort();
    TlsPort = Bench::FreeLoopbackPort();
    RatePort = Bench::FreeLoopbackPort();
    SinkPort = Bench::FreeLoopbackPort();
    if (!Sink.Start({"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/services/tests/upload_sink.py",
                     std::to_string(SinkPort)},
                    Folder.File("sink.log")) ||
        !Bench::WaitForLoopbackPort(SinkPort))
      return false;
    std::filesystem::create_directories(Folder.File("down"));
    // Sparse: the download takes no room on disk.
    for (int64_t N : {Size, int64_t(8) << 20, int64_t(LastPass)}) {
      const std::string Down = Folder.File("down/" + std::to_string(N));
      std::ofstream{Down};
      std::filesystem::resize_file(Down, uintmax_t(N));
    }
    if (!Bench::RunToEnd({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                          "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                          "-keyout", Folder.File("key.pem"), "-out", Folder.File("cert.pem")}))
      return false;
    // svc discards uploads in nginx itself; the other bases pass them to
    // the sink, which reads them at the pace its path names (none for u).
    auto Base = [&](const std::string& Name, const std::string& Pace) {
      const std::string Up = Name == "svc" ? "return 200 'ok'; "
                                           : "proxy_request_buffering off; proxy_http_version 1.1; "
                                             "proxy_set_header Connection ''; proxy_pass http://sink; ";
      return "    location = /" + Name + "/__down { rewrite ^ /f-" + Name + "/$arg_bytes last; }\n"
             "    location /f-" + Name + "/ { internal; alias " + Folder.File("down/") + "; " + Pace + "}\n"
             "    location = /" + Name + "/__up { client_max_body_size 0; " + Up + "}\n";
    };
    const std::string Locations = Base("svc", "") + Base("r20", "limit_rate 20000000; sendfile_max_chunk 2000000; ") +
                                  Base("r1", "limit_rate 1000000; sendfile_max_chunk 50000; ") +
                                  Base("r80", "limit_rate 80000000; sendfile_max_chunk 800000; ") + Base("u", "");
    std::ofstream(Folder.File("nginx.conf"))
        << Bench::NginxConfigHead(Folder.Path()) << "  sendfile on;\n  keepalive_requests 100000;\n"
        << "  log_format speed '$request_uri $body_bytes_sent $request_length $request_time';\n"
        << "  upstream sink { server 127.0.0.1:" << SinkPort << "; keepalive 4; }\n"
        << "  server {\n    listen 127.0.0.1:" << Port << ";\n    listen 127.0.0.1:" << TlsPort << " ssl;\n"
        // nginx's figure for a request ends when its last byte is in (or
        // out of) its own socket's buffer, which would grow to megabytes:
        // the rates are held against it on a listener whose buffers are
        // kept small, so that its figure is the line's.
        << "    listen 127.0.0.1:" << RatePort << " ssl sndbuf=16k rcvbuf=64k;\n"
        << "    access_log " << Folder.File("access.log") << " speed;\n"
        << "    ssl_certificate " << Folder.File("cert.pem") << ";\n    ssl_certificate_key "
        << Folder.File("key.pem") << ";\n"
        << Locations << "  }\n}\n";
    return Process.Start(Bench::NginxCommand(Folder.Path()), Folder.File("server.log")) &&
           Bench::WaitForLoopbackPort(Port) && Bench::WaitForLoopbackPort(TlsPort) &&
           Bench::WaitForLoopbackPort(RatePort);
  }
  std::string Url(bool Tls, const char* Base, bool Upload) const {
    return std::string(Tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Tls ? TlsPort : Port) + "/" + Base +
           (Upload ? "/__up" : "/__down?bytes=" + std::to_string(Size));
  }
};

TService* Service = nullptr;

struct TCase {
  bool Tls;
  const char* Base;
  bool Upload;
};

void Ours(benchmark::State& State, TCase C) {
  TSpeedMeter Meter;
  const std::string Url = Service->Url(C.Tls, C.Base, C.Upload);
  for (auto _ : State) {
    TRateSampler Sampler(C.Upload);
    auto Count = [&Sampler](uint32_t Bytes) { Sampler.AddData(Bytes); };
    const bool Done = C.Upload ? Meter.Upload(Url, Size, Count) : Meter.Download(Url, Count);
    Sampler.Finish();
    if (!Done || Meter.ByteCount != uint64_t(Size)) {
      State.SkipWithError(("meter: " + Meter.LastError).c_str());
      break;
    }
    benchmark::DoNotOptimize(Sampler.Average());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * Size);
}

size_t Discard(char*, size_t Size, size_t Count, void* Total) {
  *static_cast<int64_t*>(Total) += int64_t(Size * Count);
  return Size * Count;
}

struct TZeros {
  int64_t Left = 0;
  std::vector<char> Buffer = std::vector<char>(TSpeedMeter::BufferSize, 0);
};

size_t ReadZeros(char* Out, size_t Size, size_t Count, void* Data) {
  auto* Z = static_cast<TZeros*>(Data);
  const size_t N = size_t(std::min<int64_t>(Z->Left, int64_t(Size * Count)));
  std::memcpy(Out, Z->Buffer.data(), std::min(N, Z->Buffer.size()));
  if (N > Z->Buffer.size()) std::memset(Out + Z->Buffer.size(), 0, N - Z->Buffer.size());
  Z->Left -= int64_t(N);
  return N;
}

void Curl(benchmark::State& State, TCase C) {
  CURL* H = curl_easy_init();
  const std::string Url = Service->Url(C.Tls, C.Base, C.Upload);
  const std::string Ca = Service->Folder.File("cert.pem");
  curl_slist* Headers = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(H, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(H, CURLOPT_CAINFO, Ca.c_str());
  curl_easy_setopt(H, CURLOPT_HTTPHEADER, Headers);
  curl_easy_setopt(H, CURLOPT_BUFFERSIZE, long(TSpeedMeter::BufferSize));
  int64_t Received = 0;
  curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(H, CURLOPT_WRITEDATA, &Received);
  TZeros Zeros;
  if (C.Upload) {
    curl_easy_setopt(H, CURLOPT_POST, 1L);
    curl_easy_setopt(H, CURLOPT_READFUNCTION, ReadZeros);
    curl_easy_setopt(H, CURLOPT_READDATA, &Zeros);
    curl_easy_setopt(H, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(Size));
  }
  for (auto _ : State) {
    Zeros.Left = Size;
    Received = 0;
    if (curl_easy_perform(H) != CURLE_OK || (!C.Upload && Received != Size)) {
      State.SkipWithError("curl transfer failed");
      break;
    }
  }
  curl_slist_free_all(Headers);
  curl_easy_cleanup(H);
  State.SetBytesProcessed(int64_t(State.iterations()) * Size);
}

struct TPair {
  const char* Label;
  TCase Case;
  double Budget;
};

const TPair Pairs[] = {
    {"download http", {false, "svc", false}, 1.5},
    {"upload http", {false, "svc", true}, 1.5},
    {"download https", {true, "svc", false}, 4.0},
    {"upload https", {true, "svc", true}, 4.0},
    {"download http at 20 MB/s", {false, "r20", false}, 2.0},
    {"download https at 20 MB/s", {true, "r20", false}, 4.0},
};

// nginx's line for the request whose path and query is Path: its bytes
// (the body sent for a download, the whole request read for an upload)
// over its time.  nginx writes the line once the answer is out, which may
// be a moment after the client has it.
double ServerRate(const TService& S, const std::string& Path, bool Upload) {
  for (int Try = 0; Try < 500; ++Try) {
    std::ifstream In(S.Folder.File("access.log"));
    for (std::string Line; std::getline(In, Line);) {
      std::istringstream F(Line);
      std::string Uri;
      uint64_t Sent = 0, Length = 0;
      double Seconds = 0;
      if (F >> Uri >> Sent >> Length >> Seconds && Uri == Path && Seconds > 0)
        return double(Upload ? Length : Sent) / Seconds;
    }
    struct timespec Pause {0, 10000000};
    nanosleep(&Pause, nullptr);
  }
  return 0;
}

struct TRateCase {
  const char* Label;
  const char* Base;
  int64_t Size;  // the speed test's last pass at this rate
};

// Each rate each way over https; true when every ratio is within 1 %.
bool CompareRates(const TService& S) {
  const TRateCase Cases[] = {
      {"1 MB/s", "r1", int64_t(8) << 20},
      {"20 MB/s", "r20", Size},
      {"80 MB/s", "r80", LastPass},
      {"unpaced", "u", LastPass},
  };
  TSpeedMeter Meter;
  bool All = true;
  int Id = 0;
  std::printf("\nRates against nginx's log, one pass each over https (budget: within 1 %%):\n");
  for (const TRateCase& C : Cases) {
    for (const bool Upload : {true, false}) {
      const std::string Query =
          "?measId=" + std::to_string(++Id) + (Upload ? "" : "&bytes=" + std::to_string(C.Size));
      const std::string Path = std::string("/") + C.Base + (Upload ? "/__up" : "/__down") + Query;
      const std::string Url = "https://127.0.0.1:" + std::to_string(S.RatePort) + Path;
      const TSpeedPass P = RunSpeedPass(Meter, Upload, Url, C.Size, nullptr);
      const double Server = P.Done ? ServerRate(S, Path, Upload) : 0;
      if (!P.Done || Server <= 0) {
        std::printf("%-8s %-8s failed: %s\n", Upload ? "upload" : "download", C.Label, Meter.LastError.c_str());
        All = false;
        continue;
      }
      const double Ratio = double(P.Average) / Server;
      const bool Within = Ratio >= 0.99 && Ratio <= 1.01;
      All = All && Within;
      std::printf("%-8s %-8s %4lld MiB: pass %12llu B/s, nginx %14.0f B/s, ratio %.4f, best second %12llu B/s %s\n",
                  Upload ? "upload" : "download", C.Label, static_cast<long long>(C.Size >> 20),
                  static_cast<unsigned long long>(P.Average), Server, Ratio,
                  static_cast<unsigned long long>(P.Maximum), Within ? "within" : "OUT");
    }
  }
  return All;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  TService S;
  if (!S.Start()) {
    std::fprintf(stderr, "bench_speed_meter: nginx did not start\n");
    return 1;
  }
  Service = &S;
  auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>(*Kinlet::TKinletTlsPolicy::Current());
  Policy->ExtraCaFile = S.Folder.File("cert.pem");
  Kinlet::TKinletTlsPolicy::Install(Policy);
  for (const TPair& P : Pairs) {
    for (const char* Who : {"meter", "libcurl"}) {
      const std::string Name = std::string(P.Label) + "/" + Who;
      auto* B = std::strcmp(Who, "meter") == 0 ? benchmark::RegisterBenchmark(Name.c_str(), Ours, P.Case)
                                               : benchmark::RegisterBenchmark(Name.c_str(), Curl, P.Case);
      B->Iterations(1)->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  Bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);

  std::printf("\n");
  for (const TPair& P : Pairs) {
    const std::string Ours = std::string(P.Label) + "/meter/iterations:1";
    const std::string Ref = std::string(P.Label) + "/libcurl/iterations:1";
    const auto O = Reporter.CpuSeconds.find(Ours), R = Reporter.CpuSeconds.find(Ref);
    if (O == Reporter.CpuSeconds.end() || R == Reporter.CpuSeconds.end() || R->second <= 0) continue;
    const double X = O->second / R->second;
    std::printf("%-34s CPU per MiB %6.2fx libcurl's (%.2f s vs %.2f s per 256 MiB, budget <= %.1fx) %s\n", P.Label, X,
                O->second, R->second, P.Budget, X <= P.Budget ? "within" : "OVER");
  }
  CompareRates(S);
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
