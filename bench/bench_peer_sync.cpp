// Peer sync's costs beside the floor each stands on, measured in one run:
//
// - a whole keyed answer of 87,840 records fetched over loopback (the
//   challenge, the request, the answer read as it arrives, its tag and
//   every record checked, one transaction), beside a bare prepared
//   INSERT OR REPLACE loop of the same rows in one transaction: CPU per
//   record, and the fetch's peak heap (C++ heap; SQLite's page cache is
//   the same on both sides) beside the answer's size;
// - a forged 312-byte announcement received and refused, beside a bare
//   receive of the same datagram;
// - the answer's rows from day 0 over five years of 4 adapters x 3 users,
//   read under the database lock, beside the sqlite3 shell running the
//   same query on the same file.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/formats/date_time.h"
#include "core/storage/meterix_db.h"
#include "core/storage/peer_store.h"
#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/socket/udp_socket.h"
#include "bench_folder.h"
#include "ratio_reporter.h"
#include "services/peer_sync.h"
#include "services/peer_wire.h"
#include "tests/support/heap_peak.h"
#include "tests/support/usage_db_builder.h"

namespace {

using namespace Meterix;
using Kinlet::TKinletTcpSocket;
using Kinlet::TKinletUdpSocket;

// The port the system gave a socket bound to port 0.
uint16_t BoundPort(int Handle) {
  sockaddr_in A{};
  socklen_t N = sizeof A;
  getsockname(Handle, reinterpret_cast<sockaddr*>(&A), &N);
  return ntohs(A.sin_port);
}

Bench::TBenchFolder& Folder() {
  static Bench::TBenchFolder F("meterix-bench-peer");
  return F;
}

const TPeerKey& Key() {
  static const TPeerKey K = TPeerKey::Derive("the benchmark's shared key");
  return K;
}

// Ten years of hours ending today, as a peer offers them.
const std::vector<TPeerUsageRecord>& TenYears() {
  static const std::vector<TPeerUsageRecord> Records = [] {
    std::vector<TPeerUsageRecord> R;
    const double First = Today() - PeerMaxRecords / 24 + 1;
    for (uint32_t I = 0; I < PeerMaxRecords; ++I)
      R.push_back({First + I / 24, int32_t(I % 24), int64_t(I) * 1000 + 7, int64_t(I) * 10 + 3});
    return R;
  }();
  return Records;
}

TMeterixDB& StoreDb() {
  static std::unique_ptr<TMeterixDB> Db = TMeterixDB::Open(Folder().Path + "/store.db3");
  return *Db;
}

// Where the engine and its peer meet: loopback addresses and a port of
// their own, so the benchmark runs beside a running program.
constexpr char EngineHost[] = "127.0.0.60";
constexpr char PeerHost[] = "127.0.0.61";
constexpr uint16_t BenchPort = 48703;

// A peer in a child process, so that neither its CPU nor its heap is
// counted as the engine's: told through a pipe, it announces itself every
// 20 ms until the engine fetches, and answers the fetch with TenYears(),
// keyed.  Made before any thread exists.
class TChildPeer {
 public:
  TChildPeer() {
    if (pipe(FPipe) != 0) std::abort();
    FPid = fork();
    if (FPid == 0) {
      close(FPipe[1]);
      Serve();
      _exit(0);
    }
    close(FPipe[0]);
  }
  ~TChildPeer() {
    close(FPipe[1]);
    waitpid(FPid, nullptr, 0);
  }
  void FetchMe() {
    if (write(FPipe[1], "f", 1) != 1) std::abort();
  }

 private:
  void Serve() {
    TKinletTcpSocket Listener;
    Listener.ReuseAddress = true;
    Listener.Bind(PeerHost, BenchPort);
    Listener.Listen(4);
    TKinletUdpSocket Udp;
    Udp.Bind(PeerHost, BenchPort);
    TPeerAnnouncement A;
    A.InstanceId.fill(0x61);
    A.MaxDay = Today();
    A.Name = "archive";
    for (char Command; read(FPipe[0], &Command, 1) == 1;) {
      // A keyed announcement is taken once: each goes out anew.
      do {
        A.Sent++;
        const TPeerBytes Announcement = EncodePeerAnnouncement(A, Key());
        Udp.SendTo({false, EngineHost, BenchPort, 0}, Announcement.data(), Announcement.size());
      } while (!Listener.WaitReadable(20));
      std::unique_ptr<TKinletTcpSocket> S = Listener.Accept();
      TPeerNonce Ns;
      Ns.fill(0x4E);
      S->SendAll(Ns.data(), Ns.size());
      uint8_t Request[PeerKeyedRequestSize];
      S->ReceiveExact(Request, sizeof Request);
      double FromDay = 0;
      TPeerNonce Nc;
      if (DecodePeerRequest(Request, sizeof Request, Key(), Ns, Today(), FromDay, Nc) != TPeerRefusal::prNone)
        std::abort();
      const TPeerBytes D = EncodePeerAnswer(TenYears(), Key(), Ns, Nc);
      S->SendAll(D.data(), D.size());
    }
  }
  int FPipe[2] = {-1, -1};
  pid_t FPid = -1;
};

TChildPeer* ThePeer = nullptr;

void EmptyCopies(TMeterixDB& Db) {
  TSQLiteDBEx::TGuard G(Db);
  Db.Exec("DELETE FROM PEER_USAGE");
}

int64_t FetchPeakHeap = 0;

// The real engine fetching the peer's whole answer: received as it comes,
// tag and every record checked, stored in one transaction.  The CPU is the
// process's, the engine's threads included.
void BM_FetchWholeKeyedAnswer(benchmark::State& State) {
  std::mutex Lock;
  std::condition_variable Stored;
  int Stores = 0;
  TPeerSyncConfig C;
  C.Db = &StoreDb();
  C.Name = "bench";
  C.Key = Key();
  C.BindHost = EngineHost;
  C.Port = BenchPort;
  // A fetched name waits half of this before it is fetched again.
  C.AnnounceMs = 100;
  C.Targets = [] { return std::vector<std::string>{}; };
  C.Subnets = [] { return std::vector<TPeerSubnet>{{0x0000007F, 0x00FFFFFF}}; };  // 127.0.0.0/24
  C.OnStored = [&](const std::string&, size_t Count) {
    if (Count != PeerMaxRecords) std::abort();
    std::lock_guard<std::mutex> G(Lock);
    Stores++;
    Stored.notify_all();
  };
  TPeerSync Sync(std::move(C));
  Sync.SetEnabled(true);
  for (auto _ : State) {
    State.PauseTiming();
    EmptyCopies(StoreDb());
    const int Before = Stores;
    const int64_t HeapBefore = Testing::ResetHeapPeak();
    State.ResumeTiming();
    ThePeer->FetchMe();
    std::unique_lock<std::mutex> G(Lock);
    Stored.wait(G, [&] { return Stores > Before; });
    FetchPeakHeap = std::max(FetchPeakHeap, Testing::HeapPeak - HeapBefore);
  }
  State.SetItemsProcessed(State.iterations() * PeerMaxRecords);
}
BENCHMARK(BM_FetchWholeKeyedAnswer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The reference: the same rows through one prepared statement in one
// transaction, nothing received or checked.
void BM_BareInsertLoop(benchmark::State& State) {
  TMeterixDB& Db = StoreDb();
  for (auto _ : State) {
    State.PauseTiming();
    EmptyCopies(Db);
    State.ResumeTiming();
    TSQLiteDBEx::TGuard G(Db);
    Db.BeginTransaction();
    Db.Exec("INSERT OR IGNORE INTO PEER (NAME) VALUES ('peer')");
    Db.Prepare(
        "INSERT OR REPLACE INTO PEER_USAGE (PEER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES "
        "((SELECT ID FROM PEER WHERE NAME = :NAME), :DAY, :HOUR, :DATA_IN, :DATA_OUT)");
    for (const TPeerUsageRecord& R : TenYears()) {
      Db.BindTextByName("NAME", "peer");
      Db.BindDateByName("DAY", R.Day);
      Db.BindIntByName("HOUR", R.Hour);
      Db.BindInt64ByName("DATA_IN", R.DataIn);
      Db.BindInt64ByName("DATA_OUT", R.DataOut);
      Db.ExecPrepared();
    }
    Db.CloseQuery();
    Db.Commit();
  }
  State.SetItemsProcessed(State.iterations() * PeerMaxRecords);
}
BENCHMARK(BM_BareInsertLoop)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Datagrams per timed batch: queued first, then received in the batch.
constexpr int Batch = 1000;

struct TDatagramPair {
  TKinletUdpSocket Sender, Receiver;
  TPeerBytes Forged = TPeerBytes(PeerKeyedAnnouncementSize, 0x5A);
  TDatagramPair() {
    Receiver.Bind("127.0.0.1", 0);
    const int Size = 32 << 20;
    setsockopt(Receiver.Handle(), SOL_SOCKET, SO_RCVBUF, &Size, sizeof Size);
    Sender.Bind("127.0.0.1", 0);
  }
  void Queue() {
    for (int I = 0; I < Batch; ++I)
      Sender.SendTo({false, "127.0.0.1", BoundPort(Receiver.Handle()), 0}, Forged.data(), Forged.size());
  }
};

// Receives every queued datagram of each batch and hands it to Take.
template <class F>
void ReceiveBatches(benchmark::State& State, F Take) {
  TDatagramPair P;
  std::vector<uint8_t> Buffer(65535);
  for (auto _ : State) {
    State.PauseTiming();
    P.Queue();
    State.ResumeTiming();
    for (int I = 0; I < Batch; ++I) {
      Kinlet::TEndpoint From;
      Take(Buffer.data(), P.Receiver.ReceiveFrom(From, Buffer.data(), Buffer.size()));
    }
  }
  State.SetItemsProcessed(State.iterations() * Batch);
}

void BM_ForgedAnnouncementRefused(benchmark::State& State) {
  TPeerLimits Limits;
  Limits.Today = Today();
  Limits.OwnName = "desk";
  ReceiveBatches(State, [&](const uint8_t* Data, size_t Size) {
    TPeerAnnouncement A;
    if (DecodePeerAnnouncement(Data, Size, Key(), Limits, A) != TPeerRefusal::prTag) std::abort();
  });
}
BENCHMARK(BM_ForgedAnnouncementRefused);

void BM_BareReceive(benchmark::State& State) {
  ReceiveBatches(State, [](const uint8_t* Data, size_t Size) { benchmark::DoNotOptimize(Data[Size - 1]); });
}
BENCHMARK(BM_BareReceive);

std::string& FiveYearsFile() {
  static std::string File = [] {
    Testing::TUsageDbShape Shape;
    Shape.LastDay = Today();
    Shape.Years = 5;
    Shape.Adapters = 4;
    Shape.Users = 3;
    const std::string Copy = Folder().Path + "/five-years.db3";
    std::filesystem::copy_file(Testing::CachedUsageDb(METERIX_BENCH_CACHE_DIR, Shape), Copy);
    return Copy;
  }();
  return File;
}

void BM_AnswerRowsFromDayZero(benchmark::State& State) {
  static std::unique_ptr<TMeterixDB> Db = TMeterixDB::Open(FiveYearsFile());
  size_t Rows = 0;
  for (auto _ : State) {
    const std::vector<TPeerUsageRecord> R = LoadPeerAnswerRows(*Db, 0, PeerMaxRecords, PeerMaxHourBytes);
    Rows = R.size();
    benchmark::DoNotOptimize(R.data());
  }
  State.counters["hours"] = double(Rows);
}
BENCHMARK(BM_AnswerRowsFromDayZero)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sqlite3 shell's time for the same query on the same file, output
// thrown away; its start-up is part of it, which favours neither side
// much at half a second.
void BM_Sqlite3ShellSameQuery(benchmark::State& State) {
  const std::string Command =
      "sqlite3 '" + FiveYearsFile() +
      "' \"SELECT DAY, HOUR, SUM(DATA_IN), SUM(DATA_OUT) FROM USAGE WHERE DAY >= '1899-12-30' GROUP BY DAY, HOUR "
      "ORDER BY DAY DESC, HOUR DESC LIMIT 87840\" > /dev/null";
  for (auto _ : State)
    if (std::system(Command.c_str()) != 0) State.SkipWithError("the sqlite3 shell failed");
}
BENCHMARK(BM_Sqlite3ShellSameQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TChildPeer Peer;
  ThePeer = &Peer;
  Meterix::Bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  auto Ratio = [&](const std::map<std::string, double>& Of, const char* A, const char* B) {
    return Of.count(A) && Of.count(B) && Of.at(B) > 0 ? Of.at(A) / Of.at(B) : 0.0;
  };
  const auto& Cpu = Reporter.CpuSeconds;
  const auto& Wall = Reporter.Seconds;
  std::printf("whole answer vs bare insert loop, CPU per record: %.2fx (at most 1.5x)\n",
              Ratio(Cpu, "BM_FetchWholeKeyedAnswer/process_time", "BM_BareInsertLoop/process_time"));
  std::printf("fetch peak heap: %lld bytes, %.2fx the answer's %zu (at most 2x)\n",
              static_cast<long long>(FetchPeakHeap), double(FetchPeakHeap) / double(PeerAnswerSize(PeerMaxRecords, TPeerKey())),
              PeerAnswerSize(PeerMaxRecords, TPeerKey()));
  std::printf("forged announcement refused vs bare receive, CPU per datagram: %.2fx (at most 2x)\n",
              Ratio(Cpu, "BM_ForgedAnnouncementRefused", "BM_BareReceive"));
  std::printf("answer rows from day 0 vs the sqlite3 shell, time: %.2fx (at most 1.3x)\n",
              Ratio(Wall, "BM_AnswerRowsFromDayZero/real_time", "BM_Sqlite3ShellSameQuery/real_time"));
  benchmark::Shutdown();
  return 0;
}
