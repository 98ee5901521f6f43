// The Netstat window's cost as users run it: the real program (default
// settings, an adapter stored, so no first run) on an X server of its own
// with a window manager (openbox) and a panel (tint2), in a network
// namespace holding 10,000 TCP connections (bench_connections.h).  Netstat
// is opened as a person opens it: a right-click on the tray icon, the menu
// walked with the arrow keys, Return.
//
// Three stretches of the same length, one after the other: the window
// closed, open, and closed again (a window that leaves work behind once
// closed shows in the third).  In each, the program's own CPU (the
// scheduler's exact run time of the whole process, threads that ended
// included; perf's task-clock beside it when perf is installed).  Beside
// them, the whole time, four bare sock_diag dumps of the same sockets once
// a second from a thread of this benchmark: the least a reader of the
// table has to pay each second (and, after the stretches, for a stretch of
// its own, the same rows in three dumps as the table asks for them: TCP of
// both families in one, for comparison).  What the window costs is the open
// stretch's CPU per second less the closed ones' mean; budgets: at most
// 20 ms a second, and at most 1.5 times the bare dumps' CPU per second.
//
// Arguments: the stretch's length in seconds (25 by default), and a PNG
// file to keep a screenshot of the open window in (none by default; a
// second one, "-end" before the extension, shows the list scrolled to its
// last rows).  All programs are our children, stopped by their process ids
// at the end; the temporary folder goes with them (METERIX_NETSTAT_KEEP
// keeps it and says where).  Without the desktop's tools or Python it says
// what is missing and ends with status 0, as the other benchmarks do when
// their reference is absent.  METERIX_NETSTAT_PERF_RECORD names a file for
// perf record's profile of the program over the open stretch.
#include <linux/netlink.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_connections.h"
#include "bench_desktop.h"
#include "bench_program_start.h"
#include "bench_perf_stat.h"
#include "bench_processes.h"
#include "traffic/net_stat.h"
#include "traffic/platform_net_stat.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace Meterix::Bench;

constexpr int Connections = 10000;
// Past the program's start and the panel's taking of its icon; past the
// window's first reads (the first finds every holder anew).
constexpr int ProgramSettleSeconds = 15, WindowSettleSeconds = 6;
constexpr double BudgetMs = 20, BudgetRatio = 1.5;

// ImageMagick's import only when a screenshot is asked for.
std::string MissingTool(bool Screenshot) {
  for (const char* Tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/tint2", "/usr/bin/xdotool",
                           "/usr/bin/xprop", "/usr/bin/xwininfo"})
    if (access(Tool, X_OK) != 0) return Tool;
  if (Screenshot && access("/usr/bin/import", X_OK) != 0) return "/usr/bin/import";
  if (RunCaptured({"python3", "-c", "pass"}) != 0) return "python3";
  return "";
}

std::vector<std::string> VisibleWindows(const std::vector<std::string>& Search) {
  std::vector<std::string> Args{"/usr/bin/xdotool", "search", "--onlyvisible"};
  Args.insert(Args.end(), Search.begin(), Search.end());
  std::string Ids;
  RunCaptured(Args, &Ids);
  std::vector<std::string> Found;
  std::istringstream S(Ids);
  for (std::string Id; S >> Id;) Found.push_back(Id);
  return Found;
}

struct TWindowFacts {
  bool OnRoot = false, OverrideRedirect = false;
  int Width = 0;
};

TWindowFacts FactsOf(const std::string& Id) {
  TWindowFacts F;
  std::string Tree, Info;
  RunCaptured({"/usr/bin/xwininfo", "-id", Id, "-tree"}, &Tree);
  RunCaptured({"/usr/bin/xwininfo", "-id", Id}, &Info);
  if (const size_t At = Tree.find("Parent window id:"); At != std::string::npos)
    F.OnRoot = Tree.substr(At, Tree.find('\n', At) - At).find("(the root window)") != std::string::npos;
  F.OverrideRedirect = Info.find("Override Redirect State: yes") != std::string::npos;
  if (const size_t At = Info.find("Width:"); At != std::string::npos) F.Width = std::atoi(Info.c_str() + At + 6);
  return F;
}

// The program's icon as the panel took it in: a small window inside the
// panel's tray, not on the root.
std::string TrayIcon() {
  for (const std::string& Id : VisibleWindows({"--class", "meterix"})) {
    const TWindowFacts F = FactsOf(Id);
    if (!F.OnRoot && F.Width > 0 && F.Width <= 64) return Id;
  }
  return "";
}

// Open popup menus of the program: override-redirect windows on the root.
bool MenuOpen() {
  for (const std::string& Id : VisibleWindows({"--class", "meterix"})) {
    const TWindowFacts F = FactsOf(Id);
    if (F.OnRoot && F.OverrideRedirect && F.Width > 40) return true;
  }
  return false;
}

std::string NetstatWindow() {
  const auto Ids = VisibleWindows({"--name", "^Netstat$"});
  return Ids.empty() ? "" : Ids.front();
}

// The tray menu by a right-click on the icon; Netstat is the fourth item
// from the bottom (Exit, the product's submenu, Help, Netstat), reached
// with Up from no item, as a keyboard user does.  The window's id, empty
// when it did not show.
std::string OpenNetstat() {
  for (int Try = 0; Try < 3; ++Try) {
    const std::string Icon = TrayIcon();
    if (Icon.empty()) return "";
    RunCaptured({"/usr/bin/xdotool", "mousemove", "--window", Icon, "6", "6", "click", "3"});
    if (!WaitUntil(MenuOpen, 10)) continue;
    RunCaptured({"/usr/bin/xdotool", "key", "--delay", "150", "Up", "Up", "Up", "Up", "Return"});
    std::string Window;
    if (WaitUntil([&] { return !(Window = NetstatWindow()).empty(); }, 30)) return Window;
    RunCaptured({"/usr/bin/xdotool", "key", "Escape"});
  }
  return "";
}

// Closed as a person closes it: the window manager's close (Alt+F4 in
// openbox's keys), on the window made active first.
bool CloseNetstat(const std::string& Window) {
  RunCaptured({"/usr/bin/xdotool", "windowactivate", "--sync", Window});
  RunCaptured({"/usr/bin/xdotool", "key", "--clearmodifiers", "alt+F4"});
  return WaitUntil([] { return NetstatWindow().empty(); }, 30);
}

// Four bare dumps once a second on a thread of its own, its CPU per round.
class TBareDumps {
 public:
  TBareDumps() : FFd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
    FThread = std::thread([this] { Run(); });
  }
  ~TBareDumps() {
    FStop = true;
    FThread.join();
    if (FFd >= 0) close(FFd);
  }
  // From now on the rounds are the three dumps of BareDumpsTcpInOne, and
  // MeanMs counts those only (true), or the four again (false).
  void TcpInOne(bool On) { FTcpInOne = On; }
  // The least CPU of Rounds rounds back to back on the calling thread, in
  // ms: the dumps with caches and processor warm, as a loop measures them.
  double LeastBackToBackMs(int Rounds) {
    const uint32_t States = KernelStates();
    double Least = 1e300;
    for (int I = 0; I < Rounds; ++I) {
      const double Start = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
      BareDumps(FFd, States);
      Least = std::min(Least, ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - Start);
    }
    return Least * 1e3;
  }
  // The mean CPU of the rounds that started within [From, To), in ms (one
  // round a second, so also ms per second); the rows of the last.
  double MeanMs(Clock::time_point From, Clock::time_point To, size_t* Rows = nullptr, size_t* Rounds = nullptr) {
    std::lock_guard Guard(FLock);
    double Sum = 0;
    size_t N = 0;
    for (const TRound& R : FRounds)
      if (R.At >= From && R.At < To && R.TcpInOne == FTcpInOne) {
        Sum += R.Cpu;
        ++N;
        if (Rows) *Rows = R.Rows;
      }
    if (Rounds) *Rounds = N;
    return N ? Sum * 1e3 / double(N) : -1;
  }

 private:
  struct TRound {
    Clock::time_point At;
    double Cpu;
    size_t Rows;
    bool TcpInOne;
  };
  // The window's: listeners and established connections.
  static uint32_t KernelStates() {
    return Meterix::TPlatformNetStat::KernelStates(1 << Meterix::NetStatListen | 1 << Meterix::NetStatEstablished);
  }
  void Run() {
    const uint32_t States = KernelStates();
    for (auto Next = Clock::now(); !FStop; Next += std::chrono::seconds(1)) {
      while (!FStop && Clock::now() < Next) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (FStop) return;
      const auto At = Clock::now();
      const double Start = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
      const bool TcpInOne = FTcpInOne;
      const size_t Rows = TcpInOne ? BareDumpsTcpInOne(FFd, States) : BareDumps(FFd, States);
      const double Took = ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - Start;
      std::lock_guard Guard(FLock);
      FRounds.push_back({At, Took, Rows, TcpInOne});
    }
  }
  int FFd;
  std::atomic<bool> FStop{false}, FTcpInOne{false};
  std::mutex FLock;
  std::vector<TRound> FRounds;
  std::thread FThread;
};

struct TStretch {
  const char* Name;
  double CpuMsPerSecond = -1;
  std::string Perf;
  double BareMs = -1;
  size_t BareRows = 0, BareRounds = 0;
};

// perf record of the program over the stretch, into the file Record when
// one is given (METERIX_NETSTAT_PERF_RECORD, for the open stretch): where
// the window's time goes.
TStretch Measure(const char* Name, pid_t Ours, int Seconds, TBareDumps& Bare, const fs::path& Root,
                 const char* Record = nullptr) {
  TStretch S{Name};
  TPerfStat Perf(Ours, Seconds, Root / (std::string("perf-") + Name + ".txt"));
  pid_t Recorder = -1;
  if (Record && *Record && access("/usr/bin/perf", X_OK) == 0)
    Recorder = SpawnWithOutput({"/usr/bin/perf", "record", "-g", "-o", Record, "-p", std::to_string(Ours), "--",
                                "sleep", std::to_string(Seconds)},
                               (Root / "perf-record.log").string());
  const double Cpu0 = ProcessCpuSeconds(Ours);
  const auto Start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(Seconds));
  const double Cpu1 = ProcessCpuSeconds(Ours);
  const auto End = Clock::now();
  const double Took = std::chrono::duration<double>(End - Start).count();
  S.Perf = Perf.Figures(Seconds);
  if (Recorder > 0) waitpid(Recorder, nullptr, 0);
  if (Cpu0 >= 0 && Cpu1 >= 0) S.CpuMsPerSecond = (Cpu1 - Cpu0) * 1e3 / Took;
  S.BareMs = Bare.MeanMs(Start, End, &S.BareRows, &S.BareRounds);
  std::printf("netstat_program: window %-13s meterix %7.3f ms CPU/s (%s); bare dumps %.3f ms/s over %zu rounds, %zu rows\n",
              Name, S.CpuMsPerSecond, S.Perf.c_str(), S.BareMs, S.BareRounds, S.BareRows);
  std::fflush(stdout);
  return S;
}

std::string WithSuffix(const std::string& Png, const std::string& Suffix) {
  const fs::path P(Png);
  return (P.parent_path() / (P.stem().string() + Suffix + P.extension().string())).string();
}

}  // namespace

int main(int Argc, char** Argv) {
  const int Seconds = Argc > 1 && std::atoi(Argv[1]) > 0 ? std::atoi(Argv[1]) : 25;
  const std::string Screenshot = Argc > 2 ? Argv[2] : "";
  if (const std::string Missing = MissingTool(!Screenshot.empty()); !Missing.empty()) {
    std::printf("netstat_program: skipped, %s is not installed (scripts/install-deps brings it)\n", Missing.c_str());
    return 0;
  }
  // Everything below, the desktop included, in the namespace of the
  // connections: the program's table holds them and little else.
  if (unshare(CLONE_NEWNET) == 0) RunCaptured({"ip", "link", "set", "lo", "up"});
  else std::printf("netstat_program: no namespace of our own; the machine's sockets are counted too\n");
  const fs::path Root = fs::temp_directory_path() / ("meterix-netstat-program-" + std::to_string(getpid()));
  fs::create_directories(Root / "logs");
  const std::string Logs = (Root / "logs").string();
  int Rc = 0;
  {
    TConnectionHolder Holder;
    if (!Holder.Start(Connections)) {
      std::printf("netstat_program: the Python holder of %d connections did not start\n", Connections);
      return 1;
    }
    TChildren Children;
    const std::string Display = StartXvfb(Children, Logs + "/xvfb.log");
    if (Display.empty()) {
      std::printf("netstat_program: Xvfb did not come up (%s/xvfb.log)\n", Logs.c_str());
      return 1;
    }
    setenv("DISPLAY", Display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    StartWindowManagerAndPanel(Children, Root, Logs);
    if (!WaitUntil([] { return !VisibleWindows({"--class", "tint2"}).empty(); }, 60))
      std::printf("netstat_program: tint2's panel not seen\n");

    const pid_t Ours = StartProgramOnDefaultLink(Children, Root, Logs);
    if (!WaitUntil([&] { return !DockWindowsOf(Ours).empty() && !TrayIcon().empty(); }, 90)) {
      std::printf("netstat_program: the widget or the tray icon was not shown (%s/meterix.log); no figures\n",
                  Logs.c_str());
      return 1;
    }
    RunCaptured({"/usr/bin/xdotool", "mousemove", "--sync", "2", "2"});
    std::printf("netstat_program: display %s, %d connections held, stretches of %d s\n", Display.c_str(), Connections,
                Seconds);
    std::fflush(stdout);
    TBareDumps Bare;
    std::this_thread::sleep_for(std::chrono::seconds(ProgramSettleSeconds));

    const TStretch Before = Measure("closed", Ours, Seconds, Bare, Root);
    const std::string Window = OpenNetstat();
    if (Window.empty()) {
      std::printf("netstat_program: Netstat did not open from the tray menu; no figures\n");
      return 1;
    }
    // The pointer off the window, as a person reading it leaves it.
    RunCaptured({"/usr/bin/xdotool", "mousemove", "--sync", "2", "2"});
    std::this_thread::sleep_for(std::chrono::seconds(WindowSettleSeconds));
    const TStretch Open = Measure("open", Ours, Seconds, Bare, Root, getenv("METERIX_NETSTAT_PERF_RECORD"));
    if (!Screenshot.empty()) {
      RunCaptured({"/usr/bin/import", "-window", "root", Screenshot});
      // The last rows: the list's keyboard end, from a click on its first row.
      RunCaptured({"/usr/bin/xdotool", "windowactivate", "--sync", Window});
      RunCaptured({"/usr/bin/xdotool", "mousemove", "--window", Window, "--sync", "300", "80", "click", "1"});
      RunCaptured({"/usr/bin/xdotool", "key", "End"});
      std::this_thread::sleep_for(std::chrono::seconds(2));
      RunCaptured({"/usr/bin/import", "-window", "root", WithSuffix(Screenshot, "-end")});
      std::printf("netstat_program: screenshots %s and %s\n", Screenshot.c_str(),
                  WithSuffix(Screenshot, "-end").c_str());
    }
    if (!CloseNetstat(Window)) {
      std::printf("netstat_program: Netstat did not close\n");
      return 1;
    }
    RunCaptured({"/usr/bin/xdotool", "mousemove", "--sync", "2", "2"});
    std::this_thread::sleep_for(std::chrono::seconds(WindowSettleSeconds));
    const TStretch After = Measure("closed again", Ours, Seconds, Bare, Root);

    if (Before.CpuMsPerSecond < 0 || Open.CpuMsPerSecond < 0 || After.CpuMsPerSecond < 0) {
      std::printf("netstat_program: the program ended during a stretch (%s/meterix.log)\n", Logs.c_str());
      Rc = 1;
    } else {
      const double Closed = (Before.CpuMsPerSecond + After.CpuMsPerSecond) / 2;
      const double Window_ = Open.CpuMsPerSecond - Closed;
      size_t Rounds = 0;
      const double BareMs = Bare.MeanMs(Clock::time_point::min(), Clock::time_point::max(), nullptr, &Rounds);
      const double Ratio = BareMs > 0 ? Window_ / BareMs : 0;
      std::printf("netstat_program: meterix closed %.3f ms CPU/s (mean of %.3f and %.3f), open %.3f ms CPU/s\n", Closed,
                  Before.CpuMsPerSecond, After.CpuMsPerSecond, Open.CpuMsPerSecond);
      std::printf("netstat_program: the open window %.3f ms CPU/s (budget <= %.0f) %s\n", Window_, BudgetMs,
                  Window_ <= BudgetMs ? "within" : "OVER");
      std::printf("netstat_program: four bare dumps %.3f ms CPU/s (%zu rounds, %zu rows); ratio %.2f (budget <= %.1f) "
                  "%s\n",
                  BareMs, Rounds, Open.BareRows, Ratio, BudgetRatio, Ratio <= BudgetRatio ? "within" : "OVER");
      // A loop's figure, for a reader who compares with one: the least of
      // rounds back to back, which a reader woken once a second never pays.
      const double WarmMs = Bare.LeastBackToBackMs(30);
      std::printf("netstat_program: beside it, the least of 30 rounds back to back %.3f ms (caches warm); the open "
                  "window against that %.2f\n",
                  WarmMs, WarmMs > 0 ? Window_ / WarmMs : 0.0);
      // The same rows as the table asks for them: its own share of the cost.
      Bare.TcpInOne(true);
      const auto From = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(Seconds));
      size_t OneRounds = 0, OneRows = 0;
      const double OneMs = Bare.MeanMs(From, Clock::now(), &OneRows, &OneRounds);
      std::printf("netstat_program: and the same rows in three bare dumps, TCP in one, as the table asks: %.3f ms "
                  "CPU/s (%zu rounds, %zu rows); the open window against that %.2f\n",
                  OneMs, OneRounds, OneRows, OneMs > 0 ? Window_ / OneMs : 0.0);
    }
  }
  if (!getenv("METERIX_NETSTAT_KEEP")) fs::remove_all(Root);
  else std::printf("netstat_program: files kept in %s\n", Root.c_str());
  return Rc;
}
