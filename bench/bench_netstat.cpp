// The connection table's cost at 10,000 TCP connections, held by a Python
// process (its descriptor limit raised to the hard maximum) on 127.0.0.2
// in a network namespace of the benchmark's own (the machine's when it
// cannot make one).  CPU time of the reading thread, user and system, the
// least of many rounds, each round beside a round of its reference:
//
// - the window's refresh (listeners and established connections, holders
//   known from the refresh before) against a bare netlink loop asking the
//   kernel for the same rows; budget: at most 1.5 times;
// - a refresh that meets only new sockets (a new table each round, so every
//   holder is looked for) against a bare readdir + readlinkat walk over
//   /proc; budget: at most 1.3 times.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "traffic/net_stat.h"
#include "traffic/platform_net_stat.h"

extern char** environ;

namespace {

using namespace Meterix;

constexpr int Connections = 10000;

double ThreadCpu() {
  timespec Ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Ts);
  return double(Ts.tv_sec) + double(Ts.tv_nsec) * 1e-9;
}

int RunQuietly(std::vector<std::string> Args) {
  std::vector<char*> Argv;
  for (auto& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  if (posix_spawnp(&Pid, Argv[0], nullptr, nullptr, Argv.data(), environ) != 0) return -1;
  int Status = 0;
  waitpid(Pid, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// The holder of the connections: both ends of each in one process, which
// says "ready" once they are all made and lives until its input closes.
const char HolderScript[] = R"(
import resource, socket, sys
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
n = int(sys.argv[1])
l = socket.socket()
l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
l.bind(('127.0.0.2', 0))
l.listen(4096)
keep = []
for i in range(n // 2):
    c = socket.create_connection(('127.0.0.2', l.getsockname()[1]), source_address=('127.0.0.2', 0))
    a, _ = l.accept()
    keep += [c, a]
print('ready', len(keep), flush=True)
sys.stdin.read()
)";

class THolder {
 public:
  bool Start(int Count) {
    int In[2], Out[2];
    if (pipe2(In, O_CLOEXEC) != 0 || pipe2(Out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    std::string Count_ = std::to_string(Count);
    char* Argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(HolderScript),
                    Count_.data(), nullptr};
    const bool Spawned = posix_spawnp(&FPid, "python3", &Actions, nullptr, Argv, environ) == 0;
    posix_spawn_file_actions_destroy(&Actions);
    close(In[0]);
    close(Out[1]);
    FInput = In[1];
    std::string Said;
    char Buf[256];
    ssize_t N = 0;
    while (Spawned && Said.find('\n') == std::string::npos && (N = read(Out[0], Buf, sizeof Buf)) > 0) Said.append(Buf, size_t(N));
    close(Out[0]);
    FReady = Said.rfind("ready ", 0) == 0 && std::stoi(Said.substr(6)) == Count;
    return FReady;
  }
  ~THolder() {
    if (FInput >= 0) close(FInput);
    if (FPid > 0) waitpid(FPid, nullptr, 0);
  }
  bool Ready() const { return FReady; }

 private:
  pid_t FPid = 0;
  int FInput = -1;
  bool FReady = false;
};

THolder& Holder() {
  static THolder H;
  static const bool Started = H.Start(Connections);
  (void)Started;
  return H;
}

// Ours and its reference in turns, round after round, so that both meet
// the same load; the least CPU of each, and their ratio, for the end.
struct TPair {
  double Ours = std::numeric_limits<double>::max(), Reference = Ours;
};
TPair Refresh, NewSockets;

template <typename FOurs, typename FReference>
void Alternate(benchmark::State& State, TPair& Least, FOurs&& Ours, FReference&& Reference) {
  if (!Holder().Ready()) {
    State.SkipWithError("the Python holder of the connections did not start");
    return;
  }
  for (auto _ : State) {
    double Start = ThreadCpu();
    Reference();
    const double ReferenceTook = ThreadCpu() - Start;
    Start = ThreadCpu();
    Ours();
    const double Took = ThreadCpu() - Start;
    State.SetIterationTime(Took);
    Least.Ours = std::min(Least.Ours, Took);
    Least.Reference = std::min(Least.Reference, ReferenceTook);
  }
  State.counters["ours_ms"] = Least.Ours * 1e3;
  State.counters["reference_ms"] = Least.Reference * 1e3;
}

// The reference for the refresh: the same four dumps, straight from the
// kernel, each message looked at once.
size_t BareDumps(int Fd, uint32_t TcpStates) {
  static constexpr struct {
    uint8_t Family, Protocol;
  } Order[] = {{AF_INET, IPPROTO_TCP}, {AF_INET, IPPROTO_UDP}, {AF_INET6, IPPROTO_TCP}, {AF_INET6, IPPROTO_UDP}};
  size_t Rows = 0;
  std::vector<char> Buf(1 << 16);
  for (const auto& Which : Order) {
    struct {
      nlmsghdr Header;
      inet_diag_req_v2 Req;
    } Request{};
    Request.Header.nlmsg_len = sizeof Request;
    Request.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    Request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    Request.Req.sdiag_family = Which.Family;
    Request.Req.sdiag_protocol = Which.Protocol;
    Request.Req.idiag_states = Which.Protocol == IPPROTO_TCP ? TcpStates : ~0u;
    if (send(Fd, &Request, sizeof Request, 0) < 0) return Rows;
    for (bool Done = false; !Done;) {
      const ssize_t Got = recv(Fd, Buf.data(), Buf.size(), 0);
      if (Got <= 0) return Rows;
      size_t Left = size_t(Got);
      for (auto* H = reinterpret_cast<nlmsghdr*>(Buf.data()); NLMSG_OK(H, Left) && !Done; H = NLMSG_NEXT(H, Left)) {
        if (H->nlmsg_type == NLMSG_DONE || H->nlmsg_type == NLMSG_ERROR) Done = true;
        else Rows += reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(H))->idiag_inode != 0;
      }
    }
  }
  return Rows;
}

// The reference for a refresh meeting new sockets: every process's
// descriptor links read once.
size_t BareWalk() {
  size_t Sockets = 0;
  DIR* Proc = opendir("/proc");
  if (!Proc) return 0;
  while (dirent* E = readdir(Proc)) {
    if (E->d_name[0] < '1' || E->d_name[0] > '9') continue;
    char Path[sizeof E->d_name + 4];
    std::snprintf(Path, sizeof Path, "%s/fd", E->d_name);
    const int FdDir = openat(dirfd(Proc), Path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FdDir < 0) continue;
    DIR* Fds = fdopendir(FdDir);
    if (!Fds) {
      close(FdDir);
      continue;
    }
    while (dirent* F = readdir(Fds)) {
      char Link[64];
      if (F->d_name[0] != '.' && readlinkat(FdDir, F->d_name, Link, sizeof Link) > 7 && Link[0] == 's') ++Sockets;
    }
    closedir(Fds);
  }
  closedir(Proc);
  return Sockets;
}

constexpr uint16_t WindowMask = 1 << NetStatListen | 1 << NetStatEstablished;

void BM_WindowRefreshBesideBareDumps(benchmark::State& State) {
  TPlatformNetStat Table;
  Table.StateMask = WindowMask;
  Table.Refresh();  // the holders, as the window's first refresh finds them
  const int Fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  const uint32_t States = TPlatformNetStat::KernelStates(WindowMask);
  size_t Rows = 0;
  Alternate(State, Refresh, [&] { Table.Refresh(); }, [&] { Rows = BareDumps(Fd, States); });
  close(Fd);
  State.counters["rows"] = double(Table.Count());
  State.counters["bare_rows"] = double(Rows);
}
BENCHMARK(BM_WindowRefreshBesideBareDumps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_RefreshMeetingNewSocketsBesideBareWalk(benchmark::State& State) {
  size_t Rows = 0, Sockets = 0;
  Alternate(
      State, NewSockets,
      [&] {
        TPlatformNetStat Table;
        Table.StateMask = WindowMask;
        Table.Refresh();
        Rows = Table.Count();
      },
      [&] { Sockets = BareWalk(); });
  State.counters["rows"] = double(Rows);
  State.counters["walked_sockets"] = double(Sockets);
}
BENCHMARK(BM_RefreshMeetingNewSocketsBesideBareWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void Ratio(const char* What, double Ours, double Reference, double Budget) {
  if (Ours == std::numeric_limits<double>::max() || Reference == std::numeric_limits<double>::max()) return;
  const double R = Ours / Reference;
  std::printf("netstat: %s %.2f ms / %.2f ms = ratio %.2f (budget <= %.1f) %s\n", What, Ours * 1e3, Reference * 1e3,
              R, Budget, R <= Budget ? "within" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
  // A namespace of our own, loopback up, when we may make one: the
  // machine's other sockets stay out of the figures.
  if (unshare(CLONE_NEWNET) == 0) RunQuietly({"ip", "link", "set", "lo", "up"});
  else std::printf("netstat: no namespace of our own; the machine's sockets are counted too\n");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Ratio("refresh / bare dumps", Refresh.Ours, Refresh.Reference, 1.5);
  Ratio("refresh meeting new sockets / bare walk", NewSockets.Ours, NewSockets.Reference, 1.3);
  return 0;
}
