// Peer sync's costs beside the floor each stands on, measured in one run:
//
// - a whole keyed answer of 87,840 records fetched over loopback (the
//   challenge, the request, the answer read as it arrives, its tag and
//   every record checked, one transaction), beside a bare prepared
//   INSERT OR REPLACE loop of the same rows in one transaction: CPU per
//   record, and the fetch's peak heap beside the answer's size;
// - a forged 312-byte announcement received and refused, beside a bare
//   receive of the same datagram;
// - the answer's rows from day 0 over five years of 4 adapters x 3 users,
//   read under the database lock, beside the sqlite3 shell running the
//   same query on the same file.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
#include "ratio_reporter.h"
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

struct TBenchFolder {
  std::string Path = std::filesystem::temp_directory_path() / ("meterix-bench-peer-" + std::to_string(getpid()));
  TBenchFolder() { std::filesystem::create_directories(Path); }
  ~TBenchFolder() { std::filesystem::remove_all(Path); }
};
TBenchFolder& Folder() {
  static TBenchFolder F;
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

// A peer on loopback that answers every fetch with TenYears(), keyed.
class TAnsweringPeer {
 public:
  TAnsweringPeer() {
    FListener.Bind("127.0.0.1", 0);
    FListener.Listen(4);
    FPort = BoundPort(FListener.Handle());
    FThread = std::thread([this] {
      while (FListener.WaitReadable(-1)) {
        std::unique_ptr<TKinletTcpSocket> S = FListener.Accept();
        if (FStop) return;
        TPeerNonce Ns;
        Ns.fill(0x4E);
        S->SendAll(Ns.data(), Ns.size());
        uint8_t Request[PeerKeyedRequestSize];
        S->ReceiveExact(Request, sizeof Request);
        double FromDay = 0;
        TPeerNonce Nc;
        if (DecodePeerRequest(Request, sizeof Request, Key(), Ns, Today(), FromDay, Nc) != TPeerRefusal::prNone)
          continue;
        const TPeerBytes D = EncodePeerAnswer(TenYears(), Key(), Ns, Nc);
        S->SendAll(D.data(), D.size());
      }
    });
  }
  ~TAnsweringPeer() {
    FStop = true;
    TKinletTcpSocket Wake;
    Wake.Connect({false, "127.0.0.1", FPort, 0});
    FThread.join();
  }
  uint16_t Port() const { return FPort; }

 private:
  TKinletTcpSocket FListener;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// One fetch as the engine's client makes it: the answer grows with what
// arrives, is checked whole, then stored in one transaction.
size_t FetchAndStore(uint16_t Port) {
  TKinletTcpSocket S;
  S.Connect({false, "127.0.0.1", Port, 0});
  TPeerNonce Ns, Nc;
  Nc.fill(0x43);
  S.ReceiveExact(Ns.data(), Ns.size());
  const TPeerBytes Request = EncodePeerRequest(0, Key(), Ns, Nc);
  S.SendAll(Request.data(), Request.size());
  TPeerBytes Answer(4);
  S.ReceiveExact(Answer.data(), 4);
  const size_t Size = PeerAnswerSize(PeerAnswerCount(Answer.data()), Key());
  while (Answer.size() < Size) {
    const size_t At = Answer.size();
    Answer.resize(At + std::min<size_t>(Size - At, 65536));
    S.ReceiveExact(Answer.data() + At, Answer.size() - At);
  }
  std::vector<TPeerUsageRecord> Records;
  if (DecodePeerAnswer(Answer.data(), Answer.size(), Key(), Ns, Nc, 0, Today(), Records) != TPeerRefusal::prNone)
    std::abort();
  if (StorePeerUsage(StoreDb(), "peer", Records) != TPeerStoreResult::psStored) std::abort();
  return Records.size();
}

void EmptyCopies(TMeterixDB& Db) {
  TSQLiteDBEx::TGuard G(Db);
  Db.Exec("DELETE FROM PEER_USAGE");
}

int64_t FetchPeakHeap = 0;

void BM_FetchWholeKeyedAnswer(benchmark::State& State) {
  TAnsweringPeer Peer;
  for (auto _ : State) {
    State.PauseTiming();
    EmptyCopies(StoreDb());
    const int64_t Before = Testing::ResetHeapPeak();
    State.ResumeTiming();
    benchmark::DoNotOptimize(FetchAndStore(Peer.Port()));
    FetchPeakHeap = std::max(FetchPeakHeap, Testing::HeapPeak - Before);
  }
  State.SetItemsProcessed(State.iterations() * PeerMaxRecords);
}
BENCHMARK(BM_FetchWholeKeyedAnswer)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_BareInsertLoop)->Unit(benchmark::kMillisecond);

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

void BM_ForgedAnnouncementRefused(benchmark::State& State) {
  TDatagramPair P;
  std::vector<uint8_t> Buffer(65535);
  TPeerLimits Limits;
  Limits.Today = Today();
  Limits.OwnName = "desk";
  for (auto _ : State) {
    State.PauseTiming();
    P.Queue();
    State.ResumeTiming();
    for (int I = 0; I < Batch; ++I) {
      Kinlet::TEndpoint From;
      const size_t N = P.Receiver.ReceiveFrom(From, Buffer.data(), Buffer.size());
      TPeerAnnouncement A;
      if (DecodePeerAnnouncement(Buffer.data(), N, Key(), Limits, A) != TPeerRefusal::prTag) std::abort();
    }
  }
  State.SetItemsProcessed(State.iterations() * Batch);
}
BENCHMARK(BM_ForgedAnnouncementRefused);

void BM_BareReceive(benchmark::State& State) {
  TDatagramPair P;
  std::vector<uint8_t> Buffer(65535);
  for (auto _ : State) {
    State.PauseTiming();
    P.Queue();
    State.ResumeTiming();
    for (int I = 0; I < Batch; ++I) {
      Kinlet::TEndpoint From;
      benchmark::DoNotOptimize(P.Receiver.ReceiveFrom(From, Buffer.data(), Buffer.size()));
    }
  }
  State.SetItemsProcessed(State.iterations() * Batch);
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
  Meterix::Bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  auto Ratio = [&](const std::map<std::string, double>& Of, const char* A, const char* B) {
    return Of.count(A) && Of.count(B) && Of.at(B) > 0 ? Of.at(A) / Of.at(B) : 0.0;
  };
  const auto& Cpu = Reporter.CpuSeconds;
  const auto& Wall = Reporter.Seconds;
  std::printf("whole answer vs bare insert loop, CPU per record: %.2fx (at most 1.5x)\n",
              Ratio(Cpu, "BM_FetchWholeKeyedAnswer", "BM_BareInsertLoop"));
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
