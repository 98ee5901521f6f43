// The transfer layer's streamed paths beside libcurl, in one run, against
// the same local nginx over plain http (TLS would measure the record layer,
// which bench_tls_record does):
//  - a 256 MiB download read in 64 KiB slices, budget >= 0.5x libcurl's
//    throughput;
//  - a 256 MiB upload (PUT, streamed by its declared length in 256 KiB
//    slices, stored by nginx's DAV module), budget >= 0.5x libcurl's.
// Each side keeps one connection (one session, one curl handle).  nginx is
// started here with a configuration of its own on a free loopback port and
// stopped by its process id at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kinlet/net/http/url.h"
#include "transfer/http_transfer_request.h"
#include "transfer/http_transfer_session.h"
#include "bench_loopback.h"
#include "ratio_reporter.h"

// Streams the same 256 MiB through the transfer layer and through libcurl, in both directions, and
// compares the throughputs. The main function starts nginx, then fills Server and UploadData,
// which the benchmark functions read as shared state, so both must be set before anything runs.
// Downloads are counted and thrown away, and uploads are sent from memory, which leaves the disk
// work to nginx. Results are found again by their full benchmark names when the ratios are
// printed.
extern char** environ;

namespace {

using namespace Kinlet;

// 268435456 bytes: the length of the served file, the declared length of each upload and the
// amount a download must deliver.
constexpr int64_t Size = int64_t(256) << 20;

// nginx on a free loopback port: a 256 MiB file to fetch and a folder
// that takes PUTs.
struct TNginx {
  // Declared before Process so that it is destroyed after it: nginx is stopped before its folder
  // is removed.
  Meterix::Bench::TScratchFolder Folder{"transfer"};
  Meterix::Bench::TBenchChild Process;
  uint16_t Port = 0;

  bool Start() {
    if (!Folder.Ok()) return false;
    Port = Meterix::Bench::FreeLoopbackPort();
    std::filesystem::create_directories(Folder.File("html/put"));
    {
      // The inner scope closes the stream, so the whole file is written before nginx starts. 256
      // blocks of 1 MiB make exactly Size bytes.
      std::ofstream Out(Folder.File("html/256m.bin"), std::ios::binary);
      const std::string Block(1 << 20, 'd');
      for (int I = 0; I < 256; ++I) Out << Block;
    }
    // Request bodies are buffered in the PUT folder itself, so nginx can store a finished upload
    // by renaming it rather than copying 256 MiB. A client_max_body_size of 0 lifts the limit,
    // which by default would refuse bodies this large.
    std::ofstream(Folder.File("nginx.conf"))
        << Meterix::Bench::NginxConfigHead(Folder.Path(), Folder.File("html/put"))
        << "  keepalive_timeout 60s;\n  keepalive_requests 10000000;\n  sendfile on;\n  client_max_body_size 0;\n"
        << "  server { listen 127.0.0.1:" << Port << "; root " << Folder.File("html") << ";\n"
        << "    location /put/ { dav_methods PUT; } }\n}\n";
    return Process.Start(Meterix::Bench::NginxCommand(Folder.Path()), Folder.File("server.log")) &&
           Meterix::Bench::WaitForLoopbackPort(Port);
  }
};

TNginx* Server = nullptr;
std::vector<char> UploadData;

std::string ServerUrl(const char* Path) { return "http://127.0.0.1:" + std::to_string(Server->Port) + Path; }

void OursDownload(benchmark::State& State) {
  THttpTransferSession Session;
  TKinletUrl Url;
  ParseUrl(ServerUrl("/256m.bin"), Url);
  std::vector<char> Slice(65536);
  for (auto _ : State) {
    THttpTransferRequest R(Session, "GET", Url);
    R.Send(0);
    R.ReceiveResponse();
    int64_t Got = 0;
    // A read may return less than a full slice, so the sizes are added up until a read returns 0.
    // The total is then checked against Size, which catches a download cut short.
    for (size_t N; (N = R.ReadData(Slice.data(), Slice.size())) > 0;) Got += int64_t(N);
    if (R.StatusCode() != 200 || Got != Size) {
      State.SkipWithError("download failed");
      break;
    }
  }
  State.SetBytesProcessed(State.iterations() * Size);
}

void OursUpload(benchmark::State& State) {
  THttpTransferSession Session;
  TKinletUrl Url;
  ParseUrl(ServerUrl("/put/ours.bin"), Url);
  const size_t SliceSize = 256 * 1024;
  for (auto _ : State) {
    THttpTransferRequest R(Session, "PUT", Url);
    // Send declares the full length and already carries the first slice, so the loop starts at
    // SliceSize. With 256 KiB slices that leaves 1023 of the 1024 to WriteData.
    R.Send(Size, UploadData.data(), SliceSize);
    for (int64_t Done = SliceSize; Done < Size; Done += SliceSize)
      R.WriteData(UploadData.data() + Done, size_t(std::min<int64_t>(SliceSize, Size - Done)));
    R.ReceiveResponse();
    char Sink[512];
    // Reads the answer to its end, so that no bytes of it are left on the connection ahead of the
    // next response.
    while (R.ReadData(Sink, sizeof(Sink)) > 0) {
    }
    // nginx answers 201 when the PUT creates the file and 204 when it replaces one, as later
    // iterations do.
    if (R.StatusCode() != 201 && R.StatusCode() != 204) {
      State.SkipWithError("upload failed");
      break;
    }
  }
  State.SetBytesProcessed(State.iterations() * Size);
}

// Size here hides the global constant of that name. Reporting all bytes as taken keeps libcurl
// from aborting the transfer.
size_t CurlDiscard(char*, size_t Size, size_t Count, void* Total) {
  *static_cast<int64_t*>(Total) += int64_t(Size * Count);
  return Size * Count;
}

void CurlDownload(benchmark::State& State) {
  CURL* H = curl_easy_init();
  const std::string Url = ServerUrl("/256m.bin");
  int64_t Got = 0;
  curl_easy_setopt(H, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, CurlDiscard);
  curl_easy_setopt(H, CURLOPT_WRITEDATA, &Got);
  for (auto _ : State) {
    Got = 0;
    if (curl_easy_perform(H) != CURLE_OK || Got != Size) {
      State.SkipWithError("curl download failed");
      break;
    }
  }
  curl_easy_cleanup(H);
  State.SetBytesProcessed(State.iterations() * Size);
}

struct TCurlSource {
  int64_t Offset = 0;
};

size_t CurlRead(char* Buffer, size_t Size, size_t Count, void* Source) {
  auto* S = static_cast<TCurlSource*>(Source);
  // Sends what fits in the buffer or what is left, whichever is less. With 1000 bytes left and
  // room for 65536 it copies 1000, and the next call returns 0, which tells libcurl that the data
  // has ended.
  const size_t N = size_t(std::min<int64_t>(int64_t(Size * Count), ::Size - S->Offset));
  std::memcpy(Buffer, UploadData.data() + S->Offset, N);
  S->Offset += int64_t(N);
  return N;
}

void CurlUpload(benchmark::State& State) {
  CURL* H = curl_easy_init();
  const std::string Url = ServerUrl("/put/curl.bin");
  TCurlSource Source;
  // Only gives CurlDiscard somewhere to count the bytes of the server's answer; the result is not
  // used.
  int64_t Answer = 0;
  curl_easy_setopt(H, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(H, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(H, CURLOPT_READFUNCTION, CurlRead);
  curl_easy_setopt(H, CURLOPT_READDATA, &Source);
  curl_easy_setopt(H, CURLOPT_INFILESIZE_LARGE, curl_off_t(Size));
  curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, CurlDiscard);
  curl_easy_setopt(H, CURLOPT_WRITEDATA, &Answer);
  // Matches the 256 KiB slices of OursUpload, so both sides hand over data in pieces of similar
  // size.
  curl_easy_setopt(H, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
  // No "Expect: 100-continue" round trip: ours does not wait for one either.
  curl_slist* Headers = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(H, CURLOPT_HTTPHEADER, Headers);
  for (auto _ : State) {
    // Each transfer must start from the first byte again; otherwise CurlRead would find nothing
    // left to send.
    Source.Offset = 0;
    long Status = 0;
    if (curl_easy_perform(H) != CURLE_OK ||
        (curl_easy_getinfo(H, CURLINFO_RESPONSE_CODE, &Status), Status != 201 && Status != 204)) {
      State.SkipWithError("curl upload failed");
      break;
    }
  }
  // libcurl does not copy the header list, so it can be freed only after the last transfer.
  curl_slist_free_all(Headers);
  curl_easy_cleanup(H);
  State.SetBytesProcessed(State.iterations() * Size);
}

using Meterix::Bench::TRatioReporter;

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  TNginx Nginx;
  if (!Nginx.Start()) {
    std::fprintf(stderr, "bench_mail_transfer: nginx did not start\n");
    return 1;
  }
  Server = &Nginx;
  UploadData.resize(size_t(Size));
  // Fills the buffer with a changing pattern before any timing: the index times 131, divided by
  // 128 and cut to one byte. Index 42 gives 42, while index 43 gives 44.
  for (size_t I = 0; I < UploadData.size(); ++I) UploadData[I] = char(I * 131 >> 7);
  const auto Ms = benchmark::kMillisecond;
  // A fixed count of 4 moves 1 GiB per benchmark and also becomes part of its name, as
  // /iterations:4 before /real_time. Changing it means changing the keys passed to Ratio below.
  benchmark::RegisterBenchmark("download/ours/256 MiB", OursDownload)->UseRealTime()->Unit(Ms)->Iterations(4);
  benchmark::RegisterBenchmark("download/libcurl/256 MiB", CurlDownload)->UseRealTime()->Unit(Ms)->Iterations(4);
  benchmark::RegisterBenchmark("upload/ours/256 MiB", OursUpload)->UseRealTime()->Unit(Ms)->Iterations(4);
  benchmark::RegisterBenchmark("upload/libcurl/256 MiB", CurlUpload)->UseRealTime()->Unit(Ms)->Iterations(4);
  benchmark::Initialize(&argc, argv);
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);

  auto Ratio = [&](const char* Label, const std::string& Ours, const std::string& Ref, double Budget) {
    const auto O = Reporter.Rate.find(Ours), R = Reporter.Rate.find(Ref);
    // Without both results, or with a zero reference rate, there is nothing to divide, and no line
    // is printed.
    if (O == Reporter.Rate.end() || R == Reporter.Rate.end() || R->second <= 0) return;
    const double X = O->second / R->second;
    std::printf("%-40s %6.2fx rate (budget >= %.1fx) %s\n", Label, X, Budget, X >= Budget ? "within" : "OVER");
  };
  std::printf("\n");
  Ratio("256 MiB streamed download, vs libcurl", "download/ours/256 MiB/iterations:4/real_time",
        "download/libcurl/256 MiB/iterations:4/real_time", 0.5);
  Ratio("256 MiB streamed upload, vs libcurl", "upload/ours/256 MiB/iterations:4/real_time",
        "upload/libcurl/256 MiB/iterations:4/real_time", 0.5);
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
