// HTTP speed beside the references, in one run:
//  - the response parser on canned responses (10 headers and a 1 KiB body;
//    a 64 KiB chunked body) beside http-parser, budget >= 0.5x its rate;
//  - kept-alive GETs of 1 KiB from a local nginx beside libcurl reusing one
//    handle, budget <= 1.5x its time per request;
//  - a 16 MiB download from the same nginx beside libcurl, budget >= 0.5x
//    its throughput.
// nginx is started here with a configuration of its own on a free loopback
// port and stopped by its process id at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <http_parser.h>
#include <netinet/in.h>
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
#include <map>
#include <string>
#include <thread>

#include "kinlet/net/http/http_client.h"
#include "kinlet/net/http/http_response_parser.h"
#include "bench_loopback.h"
#include "ratio_reporter.h"

// Measures the HTTP client at two levels against reference libraries and prints how each result
// stands to its budget. The parse benchmarks run both parsers over the same canned strings in
// memory, while the fetch benchmarks ask one nginx for the same two files over loopback. The main
// function starts that server and stores it in Server, which ServerUrl reads, before it registers
// and runs anything. The reporter collects results by benchmark name, and the closing Ratio calls
// look those names up, so registered names and lookup keys must agree.
extern char** environ;

namespace {

using namespace Kinlet;

std::string CannedSmall() {
  std::string R = "HTTP/1.1 200 OK\r\n";
  const char* Names[] = {"Server", "Date", "Content-Type", "Last-Modified", "ETag",
                         "Accept-Ranges", "Cache-Control", "Connection", "X-Frame-Options", "Content-Length"};
  // The loop stops before the tenth name because Content-Length needs a real number: it is written
  // separately as 1024, the size of the body that follows.
  for (int I = 0; I < 9; ++I) R += std::string(Names[I]) + ": value-of-" + Names[I] + "-" + std::to_string(I) + "\r\n";
  R += "Content-Length: 1024\r\n\r\n" + std::string(1024, 'b');
  return R;
}

std::string CannedChunked() {
  std::string R = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal: 1000 means 4096 bytes, and 16 such chunks make 65536. The
  // zero-sized chunk added on return ends the body.
  for (int I = 0; I < 16; ++I) R += "1000\r\n" + std::string(4096, 'c') + "\r\n";
  return R + "0\r\n\r\n";
}

const std::string& Canned(int64_t Which) {
  // Both strings are built on the first call, which the parse benchmarks make before their timed
  // loops, so building them is not measured.
  static const std::string Small = CannedSmall();
  static const std::string Chunked = CannedChunked();
  return Which == 0 ? Small : Chunked;
}

void OursParse(benchmark::State& State) {
  const std::string& Data = Canned(State.range(0));
  TKinletHttpResponseParser P;
  for (auto _ : State) {
    P.Reset("GET");
    const auto* D = reinterpret_cast<const uint8_t*>(Data.data());
    size_t Pos = 0;
    int64_t Body = 0;
    // Feed can return before it has used all its input, so each call resumes at Pos. Headers and
    // body pieces keep the loop going; any other result ends it.
    for (;;) {
      size_t Consumed = 0;
      const TKinletHttpFeedResult R = P.Feed(D + Pos, Data.size() - Pos, Consumed);
      Pos += Consumed;
      if (R == TKinletHttpFeedResult::hfBody) Body += P.BodyLength();
      else if (R != TKinletHttpFeedResult::hfHeaders) break;
    }
    benchmark::DoNotOptimize(Body);
  }
  State.SetBytesProcessed(int64_t(State.iterations() * Data.size()));
}

// The reference keeps what our parser keeps: header names and values as
// strings, the status, and the body length.
struct TReferenceResult {
  // Indexes wrap at 16, so a seventeenth header would reuse the first slot instead of running past
  // the array.
  std::string Names[16];
  std::string Values[16];
  int Count = 0;
  bool InValue = false;
  int64_t Body = 0;
};

int OnField(http_parser* P, const char* At, size_t Length) {
  auto* R = static_cast<TReferenceResult*>(P->data);
  // http-parser may deliver one name in several pieces. A value seen since the last name, or no
  // header so far, means a new header begins; otherwise the piece extends the current name. After
  // Server and its value, Date finds InValue set, takes slot 1 and raises Count to 2.
  if (R->InValue || R->Count == 0) {
    R->InValue = false;
    R->Names[R->Count % 16].assign(At, Length);
    // The slot can still hold a value from the previous iteration, and OnValue only appends.
    R->Values[R->Count % 16].clear();
    ++R->Count;
  } else {
    R->Names[(R->Count - 1) % 16].append(At, Length);
  }
  return 0;
}
int OnValue(http_parser* P, const char* At, size_t Length) {
  auto* R = static_cast<TReferenceResult*>(P->data);
  R->InValue = true;
  R->Values[(R->Count - 1) % 16].append(At, Length);
  return 0;
}
int OnBody(http_parser* P, const char*, size_t Length) {
  static_cast<TReferenceResult*>(P->data)->Body += int64_t(Length);
  return 0;
}

void ReferenceParse(benchmark::State& State) {
  const std::string& Data = Canned(State.range(0));
  http_parser_settings Settings{};
  Settings.on_header_field = OnField;
  Settings.on_header_value = OnValue;
  Settings.on_body = OnBody;
  TReferenceResult R;
  for (auto _ : State) {
    http_parser P;
    http_parser_init(&P, HTTP_RESPONSE);
    // Only the counters are reset. The strings keep their buffers between iterations, and OnField
    // replaces their contents as it takes each slot again.
    R.Count = 0;
    R.InValue = false;
    R.Body = 0;
    P.data = &R;
    http_parser_execute(&P, &Settings, Data.data(), Data.size());
    benchmark::DoNotOptimize(R.Body);
  }
  State.SetBytesProcessed(int64_t(State.iterations() * Data.size()));
}

// nginx on a free loopback port for the client benchmarks.
struct TNginx {
  // Members are destroyed in reverse order, so Process stops nginx before Folder deletes the files
  // it serves.
  Meterix::Bench::TScratchFolder Folder{"nginx"};
  Meterix::Bench::TBenchChild Process;
  uint16_t Port = 0;

  bool Start() {
    if (!Folder.Ok()) return false;
    Port = Meterix::Bench::FreeLoopbackPort();
    std::filesystem::create_directories(Folder.File("html"));
    std::ofstream(Folder.File("html/1k.bin"), std::ios::binary) << std::string(1024, 'k');
    std::ofstream(Folder.File("html/16m.bin"), std::ios::binary) << std::string(16 << 20, 'm');
    // nginx closes a connection after keepalive_requests requests, so a high limit keeps
    // reconnects out of the timing. The last brace closes the http block opened by
    // NginxConfigHead.
    std::ofstream(Folder.File("nginx.conf"))
        << Meterix::Bench::NginxConfigHead(Folder.Path())
        << "  keepalive_timeout 60s;\n  keepalive_requests 10000000;\n  sendfile on;\n"
        << "  server { listen 127.0.0.1:" << Port << "; root " << Folder.File("html") << "; }\n}\n";
    return Process.Start(Meterix::Bench::NginxCommand(Folder.Path()), Folder.File("server.log")) &&
           Meterix::Bench::WaitForLoopbackPort(Port);
  }
};

// Set by main before the benchmarks run; ServerUrl dereferences it without a check.
TNginx* Server = nullptr;

std::string ServerUrl(const char* Path) { return "http://127.0.0.1:" + std::to_string(Server->Port) + Path; }

void OursFetch(benchmark::State& State, const char* Path) {
  TKinletHttpClient C;
  C.KeepAlive = true;
  C.MaxBodySize = 0;
  const std::string Url = ServerUrl(Path);
  size_t Bytes = 0;
  for (auto _ : State) {
    C.Reset();
    if (!C.Execute("GET", Url) || C.StatusCode() != 200) {
      // SkipWithError only marks the run as failed, so the loop must be left explicitly.
      State.SkipWithError(("request failed: " + C.LastError).c_str());
      break;
    }
    Bytes = C.Body.size();
  }
  State.SetBytesProcessed(int64_t(State.iterations() * Bytes));
}

size_t CurlWrite(char* Data, size_t Size, size_t Count, void* Target) {
  static_cast<std::string*>(Target)->append(Data, Size * Count);
  // Returning any other count than was passed in would make libcurl abort the transfer.
  return Size * Count;
}

void CurlFetch(benchmark::State& State, const char* Path) {
  // One handle serves all iterations, which lets libcurl reuse its connection.
  CURL* H = curl_easy_init();
  std::string Body;
  const std::string Url = ServerUrl(Path);
  curl_easy_setopt(H, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, CurlWrite);
  curl_easy_setopt(H, CURLOPT_WRITEDATA, &Body);
  size_t Bytes = 0;
  for (auto _ : State) {
    Body.clear();
    if (curl_easy_perform(H) != CURLE_OK) {
      State.SkipWithError("curl request failed");
      break;
    }
    Bytes = Body.size();
  }
  curl_easy_cleanup(H);
  State.SetBytesProcessed(int64_t(State.iterations() * Bytes));
}

using Meterix::Bench::TRatioReporter;

}  // namespace

int main(int argc, char** argv) {
  // Writing to a connection the peer has closed then gives an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  TNginx Nginx;
  if (!Nginx.Start()) {
    std::fprintf(stderr, "bench_http: nginx did not start\n");
    return 1;
  }
  Server = &Nginx;
  benchmark::RegisterBenchmark("parse/ours/10 headers + 1 KiB", OursParse)->Arg(0);
  benchmark::RegisterBenchmark("parse/http-parser/10 headers + 1 KiB", ReferenceParse)->Arg(0);
  benchmark::RegisterBenchmark("parse/ours/64 KiB chunked", OursParse)->Arg(1);
  benchmark::RegisterBenchmark("parse/http-parser/64 KiB chunked", ReferenceParse)->Arg(1);
  // Most of a fetch may be spent waiting on the server, which CPU time would miss, so wall time is
  // used.
  benchmark::RegisterBenchmark("get/ours/1 KiB kept alive", OursFetch, "/1k.bin")->UseRealTime();
  benchmark::RegisterBenchmark("get/libcurl/1 KiB kept alive", CurlFetch, "/1k.bin")->UseRealTime();
  benchmark::RegisterBenchmark("get/ours/16 MiB", OursFetch, "/16m.bin")->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("get/libcurl/16 MiB", CurlFetch, "/16m.bin")->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);

  auto Ratio = [&](const char* Label, const std::string& Ours, const std::string& Ref, bool Time, double Budget) {
    const auto& M = Time ? Reporter.Seconds : Reporter.Rate;
    const auto O = M.find(Ours), R = M.find(Ref);
    // A benchmark left out, for example by a filter on the command line, has no entry, and its
    // comparison is silently dropped.
    if (O == M.end() || R == M.end() || R->second <= 0) return;
    // For times lower is better: 60 us against 50 us gives 1.20x, within 1.5x. For rates higher is
    // better: 300 MB/s against 500 MB/s gives 0.60x, within 0.5x.
    const double X = O->second / R->second;
    std::printf("%-40s %6.2fx %s (budget %s %.1fx) %s\n", Label, X, Time ? "time" : "rate", Time ? "<=" : ">=", Budget,
                (Time ? X <= Budget : X >= Budget) ? "within" : "OVER");
  };
  std::printf("\n");
  // The library appends the argument to the name, hence the final /0 here and /1 below;
  // UseRealTime appends /real_time in the same way.
  Ratio("parser, 10 headers + 1 KiB, vs http-parser", "parse/ours/10 headers + 1 KiB/0",
        "parse/http-parser/10 headers + 1 KiB/0", false, 0.5);
  Ratio("parser, 64 KiB chunked, vs http-parser", "parse/ours/64 KiB chunked/1", "parse/http-parser/64 KiB chunked/1",
        false, 0.5);
  Ratio("kept-alive GET of 1 KiB, vs libcurl", "get/ours/1 KiB kept alive/real_time",
        "get/libcurl/1 KiB kept alive/real_time", true, 1.5);
  Ratio("16 MiB download, vs libcurl", "get/ours/16 MiB/real_time", "get/libcurl/16 MiB/real_time", false, 0.5);
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
