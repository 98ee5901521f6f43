// Per-application counting's cost.
//
// - UDP datagrams per second from one namespace to another over a veth
//   pair, first with no counting programs linked, then with the collector's
//   helper running (its programs linked to the cgroup2 root); the second
//   reports the ratio to the first, measured in the same run (budget: at
//   least 0.9).
// - The helper's CPU for one look at 2,000 sockets that all carry traffic
//   (budget: at most 5 ms), from its own CPU clock over many looks.
// - The collector's Collect over 2,000 connections.
// - The helper's idle CPU, in per cent of one core, at one look a second.
//
// Needs root (namespaces, BPF); without it each benchmark says so and
// skips.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/cgroup_root.h"
#include "traffic/platform_process_collector.h"

extern char** environ;

namespace {

using namespace Meterix;

bool Run(std::vector<std::string> Args) {
  std::vector<char*> Argv;
  for (auto& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  if (posix_spawnp(&Pid, Argv[0], nullptr, nullptr, Argv.data(), environ) != 0) return false;
  int Status = 0;
  waitpid(Pid, &Status, 0);
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// The peer namespace: a thread that unshared its own and answers nothing,
// only drains a UDP socket.
struct TLab {
  bool Ok = false;
  std::thread Peer;
  std::atomic<bool> Stop{false};
  std::atomic<uint64_t> Received{0};
  int Sender = -1;
  pid_t PeerTid = 0;

  TLab() {
    if (geteuid() != 0 || Platform::FindCgroup2Root().empty() || unshare(CLONE_NEWNET) != 0) return;
    std::promise<pid_t> Tid;
    std::promise<bool> Ready;
    auto ReadyF = Ready.get_future();
    auto TidF = Tid.get_future();
    std::promise<void> Linked;
    auto LinkedF = Linked.get_future().share();
    Peer = std::thread([&, LinkedF] {
      if (unshare(CLONE_NEWNET) != 0) {
        Tid.set_value(0);
        return;
      }
      Tid.set_value(pid_t(gettid()));
      LinkedF.wait();
      Run({"ip", "link", "set", "lo", "up"});
      Run({"ip", "addr", "add", "192.0.2.2/24", "dev", "mtxb"});
      Run({"ip", "link", "set", "mtxb", "up"});
      const int Fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      const int Size = 8 << 20;
      setsockopt(Fd, SOL_SOCKET, SO_RCVBUFFORCE, &Size, sizeof Size);
      sockaddr_in A{};
      A.sin_family = AF_INET;
      A.sin_port = htons(9500);
      inet_pton(AF_INET, "192.0.2.2", &A.sin_addr);
      Ready.set_value(bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0);
      char Buffer[2048];
      while (!Stop) {
        pollfd P{Fd, POLLIN, 0};
        if (poll(&P, 1, 100) <= 0) continue;
        while (recv(Fd, Buffer, sizeof Buffer, MSG_DONTWAIT) > 0) ++Received;
      }
      close(Fd);
    });
    PeerTid = TidF.get();
    if (PeerTid == 0) {
      Linked.set_value();
      return;
    }
    Ok = Run({"ip", "link", "set", "lo", "up"}) &&
         Run({"ip", "link", "add", "mtxa", "type", "veth", "peer", "name", "mtxb", "netns", std::to_string(PeerTid)}) &&
         Run({"ip", "addr", "add", "192.0.2.1/24", "dev", "mtxa"}) && Run({"ip", "link", "set", "mtxa", "up"});
    Linked.set_value();
    Ok = ReadyF.get() && Ok;
    // The link needs a moment for its carrier.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in B{};
    B.sin_family = AF_INET;
    B.sin_port = htons(9500);
    inet_pton(AF_INET, "192.0.2.2", &B.sin_addr);
    Ok = Ok && connect(Sender, reinterpret_cast<sockaddr*>(&B), sizeof B) == 0;
  }
  ~TLab() {
    Stop = true;
    if (Peer.joinable()) Peer.join();
    if (Sender >= 0) close(Sender);
  }
};

TLab& Lab() {
  static TLab L;
  return L;
}

// A collector with its own track and ranges, stopped when it goes.
struct TCollectorRun {
  TProcessTrack Track;
  TCustomRanges Ranges;
  std::unique_ptr<TPlatformProcessCollector> Collector;

  explicit TCollectorRun(int IntervalMs) {
    TPlatformProcessCollector::TOptions O;
    O.HelperPath = METERIX_COLLECTOR_HELPER;
    O.IntervalMs = IntervalMs;
    O.Track = &Track;
    O.Ranges = &Ranges;
    Collector = std::make_unique<TPlatformProcessCollector>(O);
  }
};

// False, with the benchmark marked skipped, where the lab cannot be built.
bool LabReady(benchmark::State& State) {
  if (Lab().Ok) return true;
  State.SkipWithError("needs root, cgroup2 and namespaces");
  return false;
}

double DetachedRate = 0;

void SendDatagrams(benchmark::State& State) {
  const std::string Payload(1200, 'x');
  uint64_t Sent = 0;
  for (auto _ : State) {
    for (int I = 0; I < 1000; ++I)
      if (send(Lab().Sender, Payload.data(), Payload.size(), 0) > 0) ++Sent;
  }
  State.SetItemsProcessed(int64_t(Sent));
}

void BM_UdpThroughVeth_Detached(benchmark::State& State) {
  if (!LabReady(State)) return;
  const auto Begin = std::chrono::steady_clock::now();
  SendDatagrams(State);
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
  DetachedRate = double(State.iterations()) * 1000 / Seconds;
}
BENCHMARK(BM_UdpThroughVeth_Detached)->UseRealTime()->MinTime(2);

void BM_UdpThroughVeth_Attached(benchmark::State& State) {
  if (!LabReady(State)) return;
  TCollectorRun Run(1000);
  const auto Begin = std::chrono::steady_clock::now();
  SendDatagrams(State);
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
  const double Rate = double(State.iterations()) * 1000 / Seconds;
  if (DetachedRate > 0) State.counters["ratio_to_detached"] = Rate / DetachedRate;
}
BENCHMARK(BM_UdpThroughVeth_Attached)->UseRealTime()->MinTime(2);

// The helper's CPU time in milliseconds, from /proc.
double HelperCpuMs(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
  std::string Line;
  std::getline(In, Line);
  const size_t Close = Line.rfind(')');
  std::istringstream Fields(Line.substr(Close + 2));
  std::string F;
  uint64_t UTime = 0, STime = 0;
  for (int I = 3; I <= 15 && Fields >> F; ++I) {
    if (I == 14) UTime = std::stoull(F);
    if (I == 15) STime = std::stoull(F);
  }
  return double(UTime + STime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

void BM_HelperPassOver2000Sockets(benchmark::State& State) {
  if (!LabReady(State)) return;
  // 2,000 connected UDP sockets, each having sent one datagram, so the
  // helper knows and reads every one of them on each look.
  std::vector<int> Sockets;
  sockaddr_in B{};
  B.sin_family = AF_INET;
  B.sin_port = htons(9500);
  inet_pton(AF_INET, "192.0.2.2", &B.sin_addr);
  constexpr int Interval = 50;
  TCollectorRun Run(Interval);
  for (int I = 0; I < 2000; ++I) {
    const int Fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    connect(Fd, reinterpret_cast<sockaddr*>(&B), sizeof B);
    send(Fd, "x", 1, 0);
    Sockets.push_back(Fd);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Run.Collector->Collect();
  size_t Known = 0;
  {
    TProcessTrack::TGuard G(Run.Track);
    for (const auto& [PID, P] : G.Processes()) Known += P->Connections.size();
  }
  const pid_t Helper = Run.Collector->HelperPid();
  double CpuMs = 0, Passes = 0;
  for (auto _ : State) {
    const double Before = HelperCpuMs(Helper);
    const auto Begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
    CpuMs += HelperCpuMs(Helper) - Before;
    Passes += Seconds * 1000 / Interval;
    State.SetIterationTime(Seconds);
  }
  State.counters["cpu_ms_per_pass"] = CpuMs / Passes;
  State.counters["sockets_known"] = double(Known);
  for (int Fd : Sockets) close(Fd);
}
BENCHMARK(BM_HelperPassOver2000Sockets)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CollectOver2000Connections(benchmark::State& State) {
  if (!LabReady(State)) return;
  TCollectorRun Run(1000);
  for (uint32_t I = 0; I < 2000; ++I) {
    TConnectionInfo Info;
    Info.Protocol = 17;
    Run.Track.AddConnection(1000 + I % 50, I + 1, Info, nullptr, [](uint32_t, std::string& Path, std::string&) {
      Path = "/usr/bin/x";
      return true;
    });
  }
  for (auto _ : State) Run.Collector->Collect();
}
BENCHMARK(BM_CollectOver2000Connections)->Unit(benchmark::kMicrosecond);

void BM_HelperIdle(benchmark::State& State) {
  if (!LabReady(State)) return;
  TCollectorRun Run(1000);
  const pid_t Helper = Run.Collector->HelperPid();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double CpuMs = 0, WallMs = 0;
  for (auto _ : State) {
    const double Before = HelperCpuMs(Helper);
    const auto Begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Begin).count();
    CpuMs += HelperCpuMs(Helper) - Before;
    WallMs += Ms;
    State.SetIterationTime(Ms / 1000);
  }
  State.counters["cpu_percent"] = 100 * CpuMs / WallMs;
}
BENCHMARK(BM_HelperIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
