// The steady-state soak: the real program on a real X server with a window
// manager and a panel, the tray graph, two pinned graph windows and the
// taskbar widget on, while a veth it counts carries steady UDP traffic.  In
// the same run, beside it, the tray-only program and vnstatd count the same
// adapter, so the figures can be read against a quiet instance of our own
// and against a daemon that does nothing but count.
//
// After a warm-up, each process's CPU time (utime + stime in /proc/PID/stat)
// and resident set (VmRSS) are sampled once a second.  The budget: under 1 %
// of one core, and the resident set grows by less than 1 MB after warm-up.
//
// Needs root (network namespaces) and Xvfb, openbox, tint2, vnstatd, ip and
// xdotool; without them it says what is missing and ends with status 0, as
// the other benchmarks do when their reference is absent.  The lengths can
// be shortened for a trial run: METERIX_SOAK_WARMUP and METERIX_SOAK_SECONDS.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_desktop.h"
#include "bench_processes.h"
#include "core/storage/meterix_db.h"

namespace {

namespace fs = std::filesystem;
using Meterix::Bench::DockWindowsOf;
using Meterix::Bench::RunCaptured;
using Meterix::Bench::TChildren;
using Meterix::Bench::WaitUntil;

// Two namespaces joined by two veth pairs: mtx0 and mtx1 in A (the counted
// side), their peers in B.  Removed at exit.
struct TNamespaces {
  std::string A, B;
  bool Ready = false;
  explicit TNamespaces(const std::string& Tag) : A("mtxsoakA" + Tag), B("mtxsoakB" + Tag) {
    Ready = RunCaptured({"ip", "netns", "add", A}) == 0 && RunCaptured({"ip", "netns", "add", B}) == 0;
    for (const char* Link : {"mtx0", "mtx1"}) {
      const std::string Peer = std::string(Link) + "b";
      Ready = Ready &&
              RunCaptured({"ip", "link", "add", Link, "netns", A, "type", "veth", "peer", "name", Peer, "netns", B}) == 0;
    }
    Ready = Ready && RunCaptured({"ip", "-n", A, "addr", "add", "10.231.0.1/24", "dev", "mtx0"}) == 0 &&
            RunCaptured({"ip", "-n", B, "addr", "add", "10.231.0.2/24", "dev", "mtx0b"}) == 0 &&
            RunCaptured({"ip", "-n", A, "addr", "add", "10.231.1.1/24", "dev", "mtx1"}) == 0 &&
            RunCaptured({"ip", "-n", B, "addr", "add", "10.231.1.2/24", "dev", "mtx1b"}) == 0;
    for (const auto& [Ns, Link] : {std::pair{A, "mtx0"}, {A, "mtx1"}, {A, "lo"}, {B, "mtx0b"}, {B, "mtx1b"}, {B, "lo"}})
      Ready = Ready && RunCaptured({"ip", "-n", Ns, "link", "set", Link, "up"}) == 0;
  }
  ~TNamespaces() {
    RunCaptured({"ip", "netns", "del", A});
    RunCaptured({"ip", "netns", "del", B});
  }
};

// A UDP socket made inside a named namespace (a socket stays in the
// namespace it was made in, whichever one the thread moves to later).
int SocketIn(const std::string& Ns, const char* Address, uint16_t Port, bool Bind) {
  const int Home = open("/proc/self/ns/net", O_RDONLY);
  const int Target = open(("/var/run/netns/" + Ns).c_str(), O_RDONLY);
  int Fd = -1;
  if (Home >= 0 && Target >= 0 && setns(Target, CLONE_NEWNET) == 0) {
    Fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(Port);
    inet_pton(AF_INET, Address, &Addr.sin_addr);
    const int Done = Bind ? bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr)
                          : connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr);
    if (Done != 0) {
      close(Fd);
      Fd = -1;
    }
    setns(Home, CLONE_NEWNET);
  }
  if (Home >= 0) close(Home);
  if (Target >= 0) close(Target);
  return Fd;
}

struct TSample {
  double CpuSeconds = 0;
  long RssKb = 0;
  bool Alive = false;
};

TSample Sample(pid_t Pid) {
  TSample S;
  std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string Line;
  if (!std::getline(Stat, Line)) return S;
  // The command name may hold spaces: the fields counted from after its ')'.
  std::istringstream Fields(Line.substr(Line.rfind(')') + 2));
  std::string Field;
  unsigned long long UTime = 0, STime = 0;
  for (int I = 3; I <= 15 && Fields >> Field; ++I) {
    if (I == 3 && Field == "Z") return S;
    if (I == 14) UTime = std::stoull(Field);
    if (I == 15) STime = std::stoull(Field);
  }
  S.CpuSeconds = double(UTime + STime) / double(sysconf(_SC_CLK_TCK));
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  while (std::getline(Status, Line))
    if (Line.rfind("VmRSS:", 0) == 0) S.RssKb = std::stol(Line.substr(6));
  S.Alive = true;
  return S;
}

std::string ToolMissing() {
  for (const char* Tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/tint2", "/usr/sbin/vnstatd", "/usr/bin/xdotool",
                           "/usr/bin/xprop"})
    if (access(Tool, X_OK) != 0) return Tool;
  if (RunCaptured({"ip", "-V"}) != 0) return "ip";
  return "";
}

// A data folder with the program's database, set up before the start the
// way a user would have left it.
void PrepareFolder(const std::string& Folder, const std::string& SQL) {
  fs::create_directories(Folder);
  auto Db = Meterix::TMeterixDB::Open(Folder + "/Meterix.db3");
  Meterix::TSQLiteDBEx::TGuard Guard(*Db);
  Db->Exec(SQL);
}

long EnvSeconds(const char* Name, long Default) {
  const char* V = getenv(Name);
  return V && *V ? std::max(1L, std::atol(V)) : Default;
}

std::string Visible(const std::string& Pattern) {
  std::string Out;
  RunCaptured({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", Pattern}, &Out);
  return Out;
}

}  // namespace

int main() {
  if (geteuid() != 0) {
    std::cout << "soak: skipped, network namespaces need root\n";
    return 0;
  }
  if (const std::string Missing = ToolMissing(); !Missing.empty()) {
    std::cout << "soak: skipped, " << Missing << " is not installed (scripts/install-deps brings it)\n";
    return 0;
  }
  const long WarmUp = EnvSeconds("METERIX_SOAK_WARMUP", 20), Length = EnvSeconds("METERIX_SOAK_SECONDS", 120);
  const std::string Tag = std::to_string(getpid());
  const fs::path Root = fs::temp_directory_path() / ("meterix-soak-" + Tag);
  fs::create_directories(Root);
  const std::string Logs = (Root / "logs").string();
  fs::create_directories(Logs);

  TNamespaces Ns(Tag);
  if (!Ns.Ready) {
    std::cout << "soak: could not make the namespaces and veth pairs\n";
    return 1;
  }
  const int Receiver0 = SocketIn(Ns.B, "10.231.0.2", 40501, true);
  const int Receiver1 = SocketIn(Ns.B, "10.231.1.2", 40502, true);
  const int Sender0 = SocketIn(Ns.A, "10.231.0.2", 40501, false);
  const int Sender1 = SocketIn(Ns.A, "10.231.1.2", 40502, false);
  if (Receiver0 < 0 || Receiver1 < 0 || Sender0 < 0 || Sender1 < 0) {
    std::cout << "soak: could not open the UDP pair\n";
    return 1;
  }

  // The whole soak: tray graph (histogram), the widget on (stored default),
  // both adapters' graph windows pinned at start.
  const std::string Full = (Root / "full").string(), Tray = (Root / "tray").string();
  PrepareFolder(Full,
                "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE, GRAPH_PINNED, GRAPH_LEFT, GRAPH_TOP, GRAPH_WIDTH, "
                "GRAPH_HEIGHT) VALUES ('mtx0', 0, 'mtx0', 1, 1, 40, 60, 320, 140), "
                "('mtx1', 0, 'mtx1', 1, 1, 400, 60, 320, 140); "
                "INSERT INTO CONFIG VALUES ('GraphIconKind', '3'), ('TaskBar', '1');");
  // The tray-only instance: the same tray graph, no window, no widget.
  PrepareFolder(Tray,
                "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1), ('mtx1', 0, 'mtx1', 1); "
                "INSERT INTO CONFIG VALUES ('GraphIconKind', '3'), ('TaskBar', '0');");
  const std::string VnstatDir = (Root / "vnstat").string();
  fs::create_directories(VnstatDir);
  {
    std::ofstream Conf(Root / "vnstat.conf");
    Conf << "DatabaseDir \"" << VnstatDir << "\"\nUseLogging 0\nAlwaysAddNewInterfaces 1\nUpdateInterval 20\n"
         << "SaveInterval 5\nPollInterval 5\n";
  }

  TChildren Programs;
  const std::string Display = Meterix::Bench::StartXvfb(Programs, Logs + "/xvfb.log");
  if (Display.empty()) {
    std::cout << "soak: Xvfb did not come up\n";
    return 1;
  }
  setenv("DISPLAY", Display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  Meterix::Bench::StartWindowManagerAndPanel(Programs, Root, Logs);
  if (!WaitUntil([] { return !Visible("^tint2$").empty(); }, 30)) std::cout << "soak: tint2's panel not seen\n";

  std::atomic<bool> Sending{true};
  std::thread Traffic([&] {
    const std::string Bytes(900, 's');
    while (Sending) {
      for (int I = 0; I < 4; ++I) {
        (void)!send(Sender0, Bytes.data(), Bytes.size(), 0);
        (void)!send(Sender1, Bytes.data(), Bytes.size() / 3, 0);
      }
      // Drain the receivers so the buffers never fill.
      char Sink[2048];
      while (recv(Receiver0, Sink, sizeof Sink, MSG_DONTWAIT) > 0) {}
      while (recv(Receiver1, Sink, sizeof Sink, MSG_DONTWAIT) > 0) {}
      std::this_thread::sleep_for(std::chrono::milliseconds(37));
    }
  });

  struct TEntry {
    std::string Name;
    pid_t Pid;
    bool Budgeted;
    TSample First, Last;
  };
  std::vector<TEntry> Entries;
  setenv("METERIX_DATA_DIR", Full.c_str(), 1);
  Entries.push_back({"meterix (tray graph, 2 graphs, widget)",
                     Programs.Start({"ip", "netns", "exec", Ns.A, METERIX_PROGRAM}, Logs + "/meterix-full.log"), true, {}, {}});
  setenv("METERIX_DATA_DIR", Tray.c_str(), 1);
  Entries.push_back({"meterix (tray graph only)",
                     Programs.Start({"ip", "netns", "exec", Ns.A, METERIX_PROGRAM}, Logs + "/meterix-tray.log"), true, {}, {}});
  Entries.push_back({"vnstatd (reference)",
                     Programs.Start({"ip", "netns", "exec", Ns.A, "/usr/sbin/vnstatd", "-n", "--config",
                                     (Root / "vnstat.conf").string()},
                                    Logs + "/vnstatd.log"),
                     false, {}, {}});

  std::this_thread::sleep_for(std::chrono::seconds(WarmUp));
  // What is on screen after the warm-up: the soak means nothing unless the
  // full instance really shows its graph windows and its widget.
  const std::string Graphs0 = Visible("^mtx0$"), Graphs1 = Visible("^mtx1$");
  const std::string FullDocks = DockWindowsOf(Entries[0].Pid), TrayDocks = DockWindowsOf(Entries[1].Pid);
  std::cout << "soak: warm-up " << WarmUp << " s, measured " << Length << " s, display " << Display << "\n"
            << "soak: graph windows mtx0 " << (Graphs0.empty() ? "MISSING" : "shown") << ", mtx1 "
            << (Graphs1.empty() ? "MISSING" : "shown") << "; widget (dock window) of the full instance "
            << (FullDocks.empty() ? "MISSING" : "shown") << ", of the tray-only one "
            << (TrayDocks.empty() ? "none" : "SHOWN") << "\n";

  for (auto& E : Entries) E.First = Sample(E.Pid);
  std::vector<std::vector<long>> Rss(Entries.size());
  for (long S = 0; S < Length; ++S) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (size_t I = 0; I < Entries.size(); ++I) {
      Entries[I].Last = Sample(Entries[I].Pid);
      Rss[I].push_back(Entries[I].Last.RssKb);
    }
  }
  Sending = false;
  Traffic.join();

  bool AllOk = true;
  std::printf("\n%-40s %9s %14s %12s %10s %12s %12s %4s\n", "program", "CPU %core", "RSS warm-up kB", "RSS end kB",
              "growth kB", "RSS peak kB", "budget", "ok");
  for (size_t I = 0; I < Entries.size(); ++I) {
    const TEntry& E = Entries[I];
    long Peak = 0;
    for (long R : Rss[I]) Peak = std::max(Peak, R);
    if (!E.First.Alive || !E.Last.Alive) {
      std::printf("%-40s ended during the soak (log in %s)\n", E.Name.c_str(), Logs.c_str());
      AllOk = AllOk && !E.Budgeted;
      continue;
    }
    const double Cpu = 100.0 * (E.Last.CpuSeconds - E.First.CpuSeconds) / double(Length);
    const long Growth = E.Last.RssKb - E.First.RssKb;
    const bool Ok = Cpu < 1.0 && Growth < 1024;
    if (E.Budgeted) AllOk = AllOk && Ok;
    std::printf("%-40s %9.3f %14ld %12ld %10ld %12ld %12s %4s\n", E.Name.c_str(), Cpu, E.First.RssKb, E.Last.RssKb,
                Growth, Peak, E.Budgeted ? "<1%, <1024kB" : "reference", E.Budgeted ? (Ok ? "yes" : "NO") : "-");
  }
  std::cout << "soak: " << (AllOk ? "within budget" : "OVER BUDGET") << "\n";
  for (int Fd : {Sender0, Sender1, Receiver0, Receiver1}) close(Fd);
  setenv("METERIX_DATA_DIR", "", 1);
  if (!getenv("METERIX_SOAK_KEEP")) {
    // Programs end before their folders go.
    Programs.StopAll();
    fs::remove_all(Root);
  } else {
    std::cout << "soak: folders kept in " << Root << "\n";
  }
  return 0;
}
