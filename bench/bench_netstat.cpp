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
//
// - the open window's refresh once a second (its worker's read and the
//   rows matched on the GUI thread, the process's CPU) against the bare
//   dumps; budget: at most 1.5 times and at most 20 ms.
// - the open window as users run it: its own timer's reads over whole
//   seconds of the event loop, each meeting the caches a second of rest
//   left cold, less the same seconds without the window, per read, against
//   four bare dumps a second from a timer of the same loop; budget: at
//   most 1.5 times and at most 20 ms.  The figures above, rounds back to
//   back and the least of them, say less than this one.
//
// And the window's list (offscreen): one paint of its viewport over 10,000
// rows scrolled to the middle against the same paint over 100 rows at the
// top, both viewports full of rows; budget: at most 1.1 times.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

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
#include <sys/resource.h>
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

#include "bench_connections.h"
#include "bench_folder.h"
#include "platform/os/heap_reuse.h"
#include "shell/gui_dispatcher_qt.h"
#include "shell/vellum_string_tree.h"
#include "traffic/net_stat.h"
#include "traffic/platform_net_stat.h"
#include "windows/net_stat_window.h"

extern char** environ;

namespace {

using namespace Meterix;

constexpr int Connections = 10000;

double ThreadCpu() {
  timespec Ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Ts);
  return double(Ts.tv_sec) + double(Ts.tv_nsec) * 1e-9;
}

// Every thread's: the window reads on a worker and matches on the GUI
// thread.
double ProcessCpu() {
  timespec Ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Ts);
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

using THolder = Bench::TConnectionHolder;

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
  // Every round's figures, for the medians printed beside the least.
  std::vector<double> AllOurs, AllReference;
  // Minor page faults of ours over all rounds: fresh memory the kernel
  // hands out costs more than the work on it, and the count, unlike the
  // time, does not follow the machine's load.
  long OursFaults = 0;
  void Add(double OursTook, double ReferenceTook) {
    Ours = std::min(Ours, OursTook);
    Reference = std::min(Reference, ReferenceTook);
    AllOurs.push_back(OursTook);
    AllReference.push_back(ReferenceTook);
  }
};

long MinorFaults() {
  rusage Usage{};
  getrusage(RUSAGE_THREAD, &Usage);
  return Usage.ru_minflt;
}

double Median(std::vector<double> Values) {
  if (Values.empty()) return 0;
  std::nth_element(Values.begin(), Values.begin() + std::ptrdiff_t(Values.size() / 2), Values.end());
  return Values[Values.size() / 2];
}
TPair Refresh, NewSockets, Paint, OpenWindow;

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
    const long FaultsBefore = MinorFaults();
    Start = ThreadCpu();
    Ours();
    const double Took = ThreadCpu() - Start;
    Least.OursFaults += MinorFaults() - FaultsBefore;
    State.SetIterationTime(Took);
    Least.Add(Took, ReferenceTook);
  }
  State.counters["ours_faults"] = double(Least.OursFaults) / double(Least.AllOurs.size());
  State.counters["ours_ms"] = Least.Ours * 1e3;
  State.counters["reference_ms"] = Least.Reference * 1e3;
}

// The reference for the refresh: the same four dumps, straight from the
// kernel, each message looked at once.
using Bench::BareDumps;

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
BENCHMARK(BM_RefreshMeetingNewSocketsBesideBareWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// What the open window costs each second: one refresh of its timer (the
// read on its worker, then the rows matched on the GUI thread), all of the
// process's CPU, against the bare dumps of the same rows; budget: at most
// 1.5 times, and at most 20 ms.  The window's own timer may add a read to
// a round now and then; the least round counts.
void BM_OpenWindowRefreshBesideBareDumps(benchmark::State& State) {
  if (!Holder().Ready()) {
    State.SkipWithError("the Python holder of the connections did not start");
    return;
  }
  TfmNetStat W;
  W.setAttribute(Qt::WA_DeleteOnClose, false);
  W.show();
  auto Read = [&W] {
    const uint64_t Before = W.RefreshCount();
    W.RefreshConnections();
    while (W.RefreshCount() == Before) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  };
  Read();
  Read();
  const int Fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  const uint32_t States = TPlatformNetStat::KernelStates(WindowMask);
  for (auto _ : State) {
    double Start = ProcessCpu();
    BareDumps(Fd, States);
    const double ReferenceTook = ProcessCpu() - Start;
    Start = ProcessCpu();
    Read();
    const double Took = ProcessCpu() - Start;
    State.SetIterationTime(Took);
    OpenWindow.Add(Took, ReferenceTook);
  }
  close(Fd);
  State.counters["ours_ms"] = OpenWindow.Ours * 1e3;
  State.counters["reference_ms"] = OpenWindow.Reference * 1e3;
  State.counters["rows"] = double(W.RowCount());
}
BENCHMARK(BM_OpenWindowRefreshBesideBareDumps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The open window as users run it: its own timer reads the table once a
// second, so each read meets caches and a processor that the second of
// rest in between has left cold, as a loop of reads back to back never
// does.  The process's CPU over whole seconds of the event loop with the
// window open, less the same seconds with no window, per read, against
// four bare dumps made once a second by a timer of the same loop over the
// same seconds, per round; budget: at most 1.5 times and at most 20 ms.
struct TSecondly {
  std::vector<double> Ours, Reference;
  double Rows = 0;
};
TSecondly Secondly;

// CPU of the process over Seconds of the event loop; Count() read before
// and after tells how many rounds ran.
double LoopCpu(double Seconds) {
  QEventLoop Loop;
  QTimer::singleShot(int(Seconds * 1000), &Loop, &QEventLoop::quit);
  const double Start = ProcessCpu();
  Loop.exec();
  return ProcessCpu() - Start;
}

void BM_OpenWindowEachSecondBesideBareDumps(benchmark::State& State) {
  if (!Holder().Ready()) {
    State.SkipWithError("the Python holder of the connections did not start");
    return;
  }
  constexpr double Span = 8;
  const int Fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  const uint32_t States = TPlatformNetStat::KernelStates(WindowMask);
  for (auto _ : State) {
    const double Idle = LoopCpu(Span);
    uint64_t Rounds = 0;
    QTimer Dumps;
    Dumps.setInterval(1000);
    QObject::connect(&Dumps, &QTimer::timeout, [&] {
      BareDumps(Fd, States);
      ++Rounds;
    });
    Dumps.start();
    const double Bare = LoopCpu(Span);
    Dumps.stop();
    auto W = std::make_unique<TfmNetStat>();
    W->setAttribute(Qt::WA_DeleteOnClose, false);
    W->show();
    while (W->RefreshCount() < 2) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const uint64_t Before = W->RefreshCount();
    const double Open = LoopCpu(Span);
    const uint64_t Reads = W->RefreshCount() - Before;
    Secondly.Rows = double(W->RowCount());
    W.reset();
    if (Reads == 0 || Rounds == 0) continue;
    const double Ours = std::max(0.0, Open - Idle) / double(Reads);
    const double Reference = std::max(1e-9, Bare - Idle) / double(Rounds);
    State.SetIterationTime(Ours);
    Secondly.Ours.push_back(Ours);
    Secondly.Reference.push_back(Reference);
  }
  close(Fd);
  State.counters["ours_ms"] = Median(Secondly.Ours) * 1e3;
  State.counters["reference_ms"] = Median(Secondly.Reference) * 1e3;
  State.counters["rows"] = Secondly.Rows;
}
BENCHMARK(BM_OpenWindowEachSecondBesideBareDumps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A list of rows given once, read by the window's worker as it reads the
// kernel's: twenty programs, each with its share of the connections.
class TGivenTable : public TNetStat {
 public:
  explicit TGivenTable(int Count) {
    for (int I = 0; I < Count; ++I) {
      TNetStatItem R;
      R.LocalAddr.Address = {10, 0, 0, 5};
      R.RemoteAddr.Address = {198, 51, 100, uint8_t(1 + I % 250)};
      R.LocalPort = uint16_t(20000 + I);
      R.RemotePort = 443;
      R.State = NetStatEstablished;
      R.PID = uint32_t(1000 + I % 20);
      R.ModuleName = "program" + std::to_string(I % 20);
      R.ModulePath = "/usr/bin/" + R.ModuleName;
      FRows.push_back(std::move(R));
    }
  }

 protected:
  void Fill() override {
    for (const TNetStatItem& R : FRows)
      AddEntry(R.LocalAddr, R.RemoteAddr, R.LocalPort, R.RemotePort, R.Protocol, R.State, R.PID, R.ModuleName,
               R.ModulePath);
  }

 private:
  std::vector<TNetStatItem> FRows;
};

// A window whose list holds Count rows, its viewport scrolled to the row
// in the middle when Middle is set, and a picture of the viewport's size.
struct TPaintedWindow {
  std::unique_ptr<TfmNetStat> Window;
  QImage Picture;
  TPaintedWindow(int Count, bool Middle, const std::string& GeoFolder) {
    Window = std::make_unique<TfmNetStat>(std::make_unique<TGivenTable>(Count), GeoFolder);
    Window->setAttribute(Qt::WA_DeleteOnClose, false);
    Window->show();
    // The worker's read arrives as an event: wait for it, not for a time.
    while (Window->RowCount() < size_t(Count)) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    auto& List = Window->List();
    if (Middle) {
      Vellum::PVellumNode Node = List.GetFirst();
      for (int I = 0; I < Count / 2 && Node; ++I) Node = List.GetNext(Node);
      List.SetTopNode(Node);
    }
    QApplication::processEvents();
    Picture = QImage(List.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    Draw();  // the icons and the fonts' glyphs, loaded once
  }
  void Draw() {
    Picture.fill(Qt::white);
    Window->List().viewport()->render(&Picture);
  }
};

std::string PaintGeoFolder;

void BM_ViewportPaintAt10000BesideAt100(benchmark::State& State) {
  TPaintedWindow Many(10000, true, PaintGeoFolder), Few(100, false, PaintGeoFolder);
  for (auto _ : State) {
    double Start = ThreadCpu();
    Few.Draw();
    const double FewTook = ThreadCpu() - Start;
    Start = ThreadCpu();
    Many.Draw();
    const double Took = ThreadCpu() - Start;
    State.SetIterationTime(Took);
    Paint.Add(Took, FewTook);
  }
  State.counters["ours_ms"] = Paint.Ours * 1e3;
  State.counters["reference_ms"] = Paint.Reference * 1e3;
  State.counters["rows"] = double(Many.Window->RowCount());
}
BENCHMARK(BM_ViewportPaintAt10000BesideAt100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// The least of each against the budget; the medians' ratio beside it shows
// how much the load moved the rounds.
void Ratio(const char* What, const TPair& Pair, double Budget) {
  if (Pair.AllOurs.empty()) return;
  const double R = Pair.Ours / Pair.Reference;
  const double MedianOurs = Median(Pair.AllOurs), MedianReference = Median(Pair.AllReference);
  std::printf("netstat: %s %.2f ms / %.2f ms = ratio %.2f (budget <= %.1f) %s; medians %.2f ms / %.2f ms = %.2f\n",
              What, Pair.Ours * 1e3, Pair.Reference * 1e3, R, Budget, R <= Budget ? "within" : "OVER",
              MedianOurs * 1e3, MedianReference * 1e3, MedianOurs / MedianReference);
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own bounds on the allocator, which it sets at start.
  Platform::KeepFreedHeapForReuse();
  // A namespace of our own, loopback up, when we may make one: the
  // machine's other sockets stay out of the figures.
  if (unshare(CLONE_NEWNET) == 0) RunQuietly({"ip", "link", "set", "lo", "up"});
  else std::printf("netstat: no namespace of our own; the machine's sockets are counted too\n");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  Bench::TBenchFolder Folder("bench_netstat");
  setenv("METERIX_DATA_DIR", Folder.Path.c_str(), 1);
  PaintGeoFolder = Folder.Path;
  QApplication App(argc, argv);
  TQtGuiDispatcher Dispatcher;
  SetGuiDispatcher(&Dispatcher);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Ratio("refresh / bare dumps", Refresh, 1.5);
  Ratio("refresh meeting new sockets / bare walk", NewSockets, 1.3);
  Ratio("viewport paint at 10,000 rows / at 100 rows", Paint, 1.1);
  Ratio("open window's refresh / bare dumps", OpenWindow, 1.5);
  if (!OpenWindow.AllOurs.empty())
    std::printf("netstat: open window's refresh %.2f ms CPU (budget <= 20 ms) %s\n", OpenWindow.Ours * 1e3,
                OpenWindow.Ours * 1e3 <= 20 ? "within" : "OVER");
  if (!Secondly.Ours.empty()) {
    // Medians: each figure is a whole span of seconds already.
    const double Ours = Median(Secondly.Ours), Reference = Median(Secondly.Reference);
    std::printf("netstat: open window once a second %.2f ms CPU a read / bare dumps %.2f ms a round = ratio %.2f "
                "(budget <= 1.5 and <= 20 ms) %s; %.0f rows\n",
                Ours * 1e3, Reference * 1e3, Ours / Reference,
                Ours / Reference <= 1.5 && Ours * 1e3 <= 20 ? "within" : "OVER", Secondly.Rows);
  }
  return 0;
}
