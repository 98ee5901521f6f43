// The adapter list as the main loop reads it every second, and its parts:
// the list from the thread's kept picture (counters only while nothing
// changes, the nl80211 query at most every half minute), the kept
// picture's refresh alone, on its own and as the thread's, and one full
// rtnetlink read (links, addresses, default
// routes) on fresh sockets, as every refresh did before the picture was
// kept.
//
// The adapters are veth pairs with addresses and a default route in a
// private network namespace of their own (root only); without root the
// host's own links are read instead, and the label says so.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "bench_processes.h"
#include "platform/net/live_net_snapshot.h"
#include "platform/net/net_snapshot.h"
#include "platform/net/wireless_links.h"
#include "traffic/if_list.h"

namespace {

bool Run(std::vector<std::string> Args) { return Meterix::Bench::RunCaptured(std::move(Args)) == 0; }

int HostNamespace() {
  static const int Fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  return Fd;
}

// A namespace with Links adapters that are up (Links / 2 veth pairs), made
// once per size and kept open by its file; -1 when namespaces cannot be
// made here.
int LabNamespace(int Links) {
  static std::map<int, int> Made;
  if (auto It = Made.find(Links); It != Made.end()) return It->second;
  HostNamespace();
  int Fd = -1;
  if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0) {
    bool Ok = Run({"ip", "link", "set", "lo", "up"});
    for (int Pair = 0; Ok && Pair < Links / 2; ++Pair) {
      const std::string A = "bva" + std::to_string(Pair), B = "bvb" + std::to_string(Pair);
      const std::string Net = "10.88." + std::to_string(Pair) + ".";
      Ok = Run({"ip", "link", "add", A, "type", "veth", "peer", "name", B}) &&
           Run({"ip", "addr", "add", Net + "1/24", "dev", A}) &&
           Run({"ip", "addr", "add", Net + "2/24", "dev", B}) && Run({"ip", "link", "set", A, "up"}) &&
           Run({"ip", "link", "set", B, "up"});
    }
    Ok = Ok && Run({"ip", "route", "add", "default", "via", "10.88.0.2", "dev", "bva0"});
    if (Ok) Fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    setns(HostNamespace(), CLONE_NEWNET);
  }
  Made[Links] = Fd;
  return Fd;
}

// Enters the lab namespace for the benchmark's run and leaves it after.
class TInLab {
 public:
  TInLab(benchmark::State& State, int Links) {
    const int Fd = LabNamespace(Links);
    FEntered = Fd >= 0 && setns(Fd, CLONE_NEWNET) == 0;
    if (!FEntered) State.SetLabel("host links (no private namespace here)");
    // The thread's kept picture belongs to the namespace it was made in.
    Meterix::Platform::ForgetThreadNetSnapshot();
  }
  ~TInLab() {
    if (FEntered) setns(HostNamespace(), CLONE_NEWNET);
    Meterix::Platform::ForgetThreadNetSnapshot();
  }

 private:
  bool FEntered = false;
};

void BM_AdapterList(benchmark::State& State) {
  TInLab Lab(State, int(State.range(0)));
  int Listed = 0;
  for (auto _ : State) {
    auto List = Meterix::TIfList::CreatePlatform();
    Listed = List->Count();
    benchmark::DoNotOptimize(List);
  }
  State.counters["adapters"] = Listed;
}
BENCHMARK(BM_AdapterList)->Arg(4)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_RtnetlinkSnapshot(benchmark::State& State) {
  TInLab Lab(State, int(State.range(0)));
  for (auto _ : State) benchmark::DoNotOptimize(Meterix::Platform::ReadNetSnapshot());
}
BENCHMARK(BM_RtnetlinkSnapshot)->Arg(4)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_KeptSnapshotRefresh(benchmark::State& State) {
  TInLab Lab(State, int(State.range(0)));
  Meterix::Platform::TLiveNetSnapshot Live;
  for (auto _ : State) benchmark::DoNotOptimize(Live.Refresh());
  State.counters["link_reads"] = double(Live.Reads().Links);
}
BENCHMARK(BM_KeptSnapshotRefresh)->Arg(4)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_ThreadSnapshotRefresh(benchmark::State& State) {
  TInLab Lab(State, int(State.range(0)));
  for (auto _ : State) benchmark::DoNotOptimize(Meterix::Platform::RefreshThreadNetSnapshot());
}
BENCHMARK(BM_ThreadSnapshotRefresh)->Arg(4)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_WirelessQuery(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(Meterix::Platform::ReadWirelessLinks());
}
BENCHMARK(BM_WirelessQuery)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
