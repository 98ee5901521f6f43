// The speed test's transfers beside libcurl, in one run against the same
// nginx on loopback: 256 MiB each way through TSpeedMeter with its rate
// sampler, and the same through one libcurl handle, over http and https
// (a self-signed certificate made here, trusted by both), and downloads
// paced by nginx at 20 MB/s.  What is compared is CPU time per MiB of the
// thread that moves the bytes; budgets: at most 1.5x libcurl's over http,
// 4x over https; paced 2x and 4x.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "kinlet/net/tls/tls_policy.h"
#include "ratio_reporter.h"
#include "services/rate_sampler.h"
#include "services/speed_meter.h"

namespace {

using namespace Meterix;

constexpr int64_t Size = int64_t(256) << 20;

struct TService {
  Bench::TScratchFolder Folder{"speed-meter"};
  Bench::TBenchChild Process;
  uint16_t Port = 0, TlsPort = 0;

  bool Start() {
    if (!Folder.Ok()) return false;
    Port = Bench::FreeLoopbackPort();
    TlsPort = Bench::FreeLoopbackPort();
    std::filesystem::create_directories(Folder.File("down"));
    // Sparse: the download takes no room on disk.
    const std::string Down = Folder.File("down/" + std::to_string(Size));
    std::ofstream{Down};
    std::filesystem::resize_file(Down, uintmax_t(Size));
    if (!Bench::RunToEnd({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                          "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                          "-keyout", Folder.File("key.pem"), "-out", Folder.File("cert.pem")}))
      return false;
    auto Base = [&](const std::string& Name, const std::string& Pace) {
      return "    location = /" + Name + "/__down { rewrite ^ /f-" + Name + "/$arg_bytes last; }\n"
             "    location /f-" + Name + "/ { internal; alias " + Folder.File("down/") + "; " + Pace + "}\n"
             "    location = /" + Name + "/__up { client_max_body_size 0; return 200 'ok'; }\n";
    };
    const std::string Locations = Base("svc", "") + Base("r20", "limit_rate 20000000; sendfile_max_chunk 2000000; ");
    std::ofstream(Folder.File("nginx.conf"))
        << Bench::NginxConfigHead(Folder.Path()) << "  sendfile on;\n  keepalive_requests 100000;\n"
        << "  server {\n    listen 127.0.0.1:" << Port << ";\n    listen 127.0.0.1:" << TlsPort << " ssl;\n"
        << "    ssl_certificate " << Folder.File("cert.pem") << ";\n    ssl_certificate_key "
        << Folder.File("key.pem") << ";\n"
        << Locations << "  }\n}\n";
    return Process.Start(Bench::NginxCommand(Folder.Path()), Folder.File("server.log")) &&
           Bench::WaitForLoopbackPort(Port) && Bench::WaitForLoopbackPort(TlsPort);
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
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
