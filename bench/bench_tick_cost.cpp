// CPU time of the running program per one-second tick: the main form on the
// offscreen platform, the tray graph on, the real adapters of this machine,
// for 60 seconds of its own timer (a shorter window as the first argument).
//
// Beside it, in the same run and over the same window, runs a reference: a
// traffic-counting daemon (Debian's vnstatd) at its shortest update interval
// of 2 seconds, with a configuration file, database folder, log and pid file
// of its own in a temporary folder; no system service is touched.  It is our
// child process and is stopped by its pid at the end.  The figures printed
// are our CPU per tick, the daemon's CPU per update and their ratio, which
// should stay at or below 1.  Both are the scheduler's exact run time
// (getrusage samples at timer ticks and is too coarse for a millisecond a
// second): ours from the process CPU clock, the daemon's from the schedstat
// files of its threads.  One more line splits ours into the time the GUI
// thread spent handling events (the tick and what it sets off) and the
// rest: waking up, the event loop and its idle handlers, and the other
// threads.  On a machine where merely waking a sleeping process once a
// second costs a few tenths of a millisecond, that rest is most of the
// figure for both programs, and it varies with the machine's load.
//
// The window is measured twice: on the machine as it is, and again with
// stress-ng keeping every core busy beside both programs (started as our
// child in a process group of its own and stopped by that group's id), as
// a user's build or game would.  For each window the wake-ups are printed
// too: the context switches of all our threads per tick and of the
// daemon's per update, from /proc/PID/task/*/status; and what else could
// grow with load: minor page faults (/proc/PID/stat) and moves to another
// core (/proc/PID/task/*/sched), as this machine's perf has no hardware
// counters to count cache misses with.  A third program runs beside both
// in each window: an empty Qt program with the same timer (see
// bench_qt_floor.h), the floor that no work of ours can go below; twice,
// once on each of the toolkit's event loops (GLib's and its own, which the
// program picks unless QT_NO_GLIB is set), and the loop ours runs on is
// printed.  Run with QT_NO_GLIB= (empty) to measure ours on GLib's.
//
// Then the cost of router adapters: the program runs six more times as
// child processes over the same window, alternately with two SNMP router
// adapters and without, and the least CPU per tick of each kind counts (v2c,
// both reading the link of this machine's default route from an snmpd this
// program starts on a free loopback port, one by 127.0.0.1 and one by
// 127.0.0.2); both figures and their ratio are printed, budget <= 1.1.
// Between those runs the system's share alone is measured (see
// bench_router_syscalls.h): the floor under the routers' cost.  Not
// "lo": the machine's other programs and the polls themselves keep it busy,
// and a tray graph of changing totals costs more to draw than one of the
// same adapter the run without routers shows, which would be counted as the
// routers' cost.  Doubling the default link keeps the graph's shape.  The device threads
// count: the process CPU clock covers every thread.
//
// Last the cost of automatic reports that are not due: six more child runs,
// alternately with 20 idle report jobs and with none, the reports' service
// started in both; the least of each kind, and their ratio, budget <= 1.05.
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_cpu_load.h"
#include "bench_default_route.h"
#include "bench_processes.h"
#include "bench_qt_floor.h"
#include "bench_router_syscalls.h"
#include "bench_snmpd.h"
#include "bench_vnstatd.h"
#include "platform/os/heap_reuse.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/event_loop_choice.h"
#include "services/auto_report_service.h"
#include "services/snmp_device.h"
#include "shell/gui_dispatcher_qt.h"
#include "shell/main_view.h"
#include "traffic/adapter_item.h"
#include "traffic/adapter_list.h"
#include "traffic/multi_sync.h"
#include "traffic/traffic_monitor.h"

namespace {

using Meterix::Bench::ContextSwitches;
using Meterix::Bench::DefaultRouteLink;
using Meterix::Bench::ProcessCpuSeconds;
using Meterix::Bench::SelfPath;
using Meterix::Bench::TCpuLoad;
using Meterix::Bench::TVnstatd;

double MonotonicSeconds() { return Meterix::Bench::ClockSeconds(CLOCK_MONOTONIC); }

// Minor page faults of a whole process (field 10 of /proc/PID/stat, which
// sums its threads): pages the kernel had to map in while it ran, a cost
// that a busy machine makes dearer as each one goes cold.
unsigned long long MinorFaults(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
  std::string Stat;
  std::getline(In, Stat);
  // The command name in parentheses may hold spaces: count from its end.
  const size_t Close = Stat.rfind(')');
  if (Close == std::string::npos) return 0;
  std::istringstream Fields(Stat.substr(Close + 2));
  std::string Skip;
  for (int I = 3; I < 10; ++I) Fields >> Skip;
  unsigned long long N = 0;
  Fields >> N;
  return N;
}

// Times the scheduler moved one of a process's threads to another core,
// where its working set is not in the cache.
unsigned long long Migrations(pid_t Pid) {
  unsigned long long Sum = 0;
  std::error_code Error;
  const std::filesystem::path Tasks = "/proc/" + std::to_string(Pid) + "/task";
  for (const auto& Task : std::filesystem::directory_iterator(Tasks, Error)) {
    std::ifstream In(Task.path() / "sched");
    for (std::string Line; std::getline(In, Line);) {
      if (Line.rfind("se.nr_migrations", 0) != 0) continue;
      std::istringstream Fields(Line.substr(Line.find(':') + 1));
      unsigned long long N = 0;
      if (Fields >> N) Sum += N;
    }
  }
  return Sum;
}

// Run time of all threads of a process so far, from their schedstat files.
double ThreadsRunSeconds(pid_t Pid) {
  double Sum = 0;
  std::error_code Error;
  const std::filesystem::path Tasks = "/proc/" + std::to_string(Pid) + "/task";
  for (const auto& Task : std::filesystem::directory_iterator(Tasks, Error)) {
    std::ifstream In(Task.path() / "schedstat");
    unsigned long long Ns = 0;
    if (In >> Ns) Sum += static_cast<double>(Ns) / 1e9;
  }
  return Sum;
}

double ThreadCpuSeconds() { return Meterix::Bench::ClockSeconds(CLOCK_THREAD_CPUTIME_ID); }

// Splits the GUI thread's time: the part spent handling events (the tick
// and whatever it sets off) against the rest, which is the waking up, the
// event loop itself and the handlers it runs when it goes idle.
class TMeasuredApplication : public QApplication {
 public:
  using QApplication::QApplication;
  double HandlingSeconds = 0;

  bool notify(QObject* Receiver, QEvent* Event) override {
    if (FDepth++ > 0) {
      const bool Result = QApplication::notify(Receiver, Event);
      --FDepth;
      return Result;
    }
    const double Start = ThreadCpuSeconds();
    const bool Result = QApplication::notify(Receiver, Event);
    HandlingSeconds += ThreadCpuSeconds() - Start;
    --FDepth;
    return Result;
  }

 private:
  int FDepth = 0;
};

// The CPU per tick a child run printed ("routers N: X ms"), or -1.
double ChildPerTick(const std::string& Command) {
  FILE* Pipe = popen(Command.c_str(), "r");
  if (!Pipe) return -1;
  char Line[512];
  double PerTick = -1;
  while (std::fgets(Line, sizeof Line, Pipe)) {
    double X = 0;
    if (std::sscanf(Line, "tick_cost: %*s %*d: %lf ms", &X) == 1) PerTick = X;
  }
  pclose(Pipe);
  return PerTick;
}

// The figures of one measuring window, taken at its start and its end.
struct TWindow {
  double Cpu = 0, Wall = 0, Handling = 0, Reference = 0;
  uint32_t Ticks = 0;
  unsigned long long Switches = 0, ReferenceSwitches = 0;
  unsigned long long Faults = 0, ReferenceFaults = 0, Moves = 0, ReferenceMoves = 0;
};

TWindow Take(const TMeasuredApplication& App, const TVnstatd* Reference) {
  TWindow W;
  W.Cpu = ProcessCpuSeconds();
  W.Wall = MonotonicSeconds();
  W.Handling = App.HandlingSeconds;
  W.Ticks = Meterix::TrafficMonitor().Ticks();
  W.Switches = ContextSwitches(getpid()).All;
  W.Faults = MinorFaults(getpid());
  W.Moves = Migrations(getpid());
  if (Reference && Reference->WhyNot().empty()) {
    W.Reference = ThreadsRunSeconds(Reference->Pid());
    W.ReferenceSwitches = ContextSwitches(Reference->Pid()).All;
    W.ReferenceFaults = MinorFaults(Reference->Pid());
    W.ReferenceMoves = Migrations(Reference->Pid());
  }
  return W;
}

// Both floors of one window: on GLib's loop and on the toolkit's own.
struct TFloors {
  std::optional<Meterix::Bench::TQtFloorRun> GLib, Own;
  void Start(int Seconds, const std::filesystem::path& Folder, const char* Load) {
    GLib.emplace(SelfPath(), Seconds, Folder / (std::string("floor-glib-") + Load + ".txt"), false);
    Own.emplace(SelfPath(), Seconds, Folder / (std::string("floor-own-") + Load + ".txt"), true);
  }
};

void ReportFloor(const char* Load, const char* Loop, double FloorPerWake, double PerTick, double PerUpdate) {
  if (FloorPerWake > 0 && PerUpdate > 0)
    std::printf("tick_cost %s: an empty Qt program with the same timer on %s, beside: %.3f ms CPU per wake-up, %.2f "
                "of vnstatd per update; ours is %.2f of it\n",
                Load, Loop, FloorPerWake, FloorPerWake / PerUpdate, PerTick / FloorPerWake);
  else
    std::printf("tick_cost %s: no figure from the empty Qt program on %s\n", Load, Loop);
}

void Report(const char* Load, const TWindow& Start, const TWindow& End, int Seconds, const TVnstatd& Reference,
            double FloorGLib, double FloorOwn) {
  const uint32_t Ticks = End.Ticks - Start.Ticks;
  const double PerTick = Ticks ? (End.Cpu - Start.Cpu) * 1000.0 / Ticks : 0.0;
  std::printf("tick_cost %s: %u ticks in %d s, %.3f ms CPU per tick (process total, tray graph on, %s)\n", Load,
              Ticks, Seconds, PerTick, QAbstractEventDispatcher::instance()->metaObject()->className());
  std::printf("tick_cost %s: of which %.3f ms per tick handling events, the rest waking up and idling\n", Load,
              Ticks ? (End.Handling - Start.Handling) * 1000.0 / Ticks : 0.0);
  std::printf("tick_cost %s: %.2f wake-ups per tick (context switches of all our threads)\n", Load,
              Ticks ? double(End.Switches - Start.Switches) / Ticks : 0.0);
  std::printf("tick_cost %s: %.2f minor page faults and %.2f moves to another core per tick\n", Load,
              Ticks ? double(End.Faults - Start.Faults) / Ticks : 0.0, Ticks ? double(End.Moves - Start.Moves) / Ticks : 0.0);
  const std::string WhyNot = Reference.WhyNot();
  if (!WhyNot.empty()) {
    std::printf("tick_cost %s: no reference: %s\n", Load, WhyNot.c_str());
    return;
  }
  const double Updates = (End.Wall - Start.Wall) / TVnstatd::UpdateSeconds;
  const double PerUpdate = (End.Reference - Start.Reference) * 1000.0 / Updates;
  std::printf("tick_cost %s: vnstatd (UpdateInterval %d) %.3f ms CPU per update (%.1f updates), %.2f wake-ups per "
              "update\n",
              Load, TVnstatd::UpdateSeconds, PerUpdate, Updates,
              double(End.ReferenceSwitches - Start.ReferenceSwitches) / Updates);
  std::printf("tick_cost %s: vnstatd %.2f minor page faults and %.2f moves to another core per update\n", Load,
              double(End.ReferenceFaults - Start.ReferenceFaults) / Updates,
              double(End.ReferenceMoves - Start.ReferenceMoves) / Updates);
  std::printf("tick_cost %s: ratio %.2f (ours per tick / vnstatd per update; at most 1.0 wanted)\n", Load,
              PerUpdate > 0 ? PerTick / PerUpdate : 0.0);
  ReportFloor(Load, "GLib's loop", FloorGLib, PerTick, PerUpdate);
  ReportFloor(Load, "the toolkit's own loop", FloorOwn, PerTick, PerUpdate);
}

}  // namespace

int main(int Argc, char** Argv) {
  using namespace Meterix;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Past creation, the first run and the first tick (and the daemon's own
  // start-up, which creates its database); and for the load to spread.
  constexpr int SettleMs = 2500;
  // A child run "<seconds> --floor": the empty Qt program, nothing else.
  if (Argc > 2 && std::string(Argv[2]) == "--floor")
    return Bench::RunQtFloor(Argc, Argv, SettleMs, std::atoi(Argv[1]) > 0 ? std::atoi(Argv[1]) : 60);
  // The program's own bounds on the allocator, which it sets at start.
  Platform::KeepFreedHeapForReuse();
  const std::filesystem::path Folder =
      std::filesystem::temp_directory_path() / ("meterix-tick-cost-" + std::to_string(getpid()));
  std::filesystem::create_directories(Folder / "meterix");
  setenv("METERIX_DATA_DIR", (Folder / "meterix").c_str(), 1);
  const int Seconds = Argc > 1 && std::atoi(Argv[1]) > 0 ? std::atoi(Argv[1]) : 60;
  // A child run: "<seconds> --routers N <snmpd port>" or "<seconds>
  // --reports N", one quiet window without the reference.
  const int Routers = Argc > 3 && std::string(Argv[2]) == "--routers" ? std::atoi(Argv[3]) : -1;
  const int Reports = Argc > 3 && std::string(Argv[2]) == "--reports" ? std::atoi(Argv[3]) : -1;
  const bool Child = Routers >= 0 || Reports >= 0;
  const uint16_t SnmpPort = Argc > 4 ? static_cast<uint16_t>(std::atoi(Argv[4])) : 0;
  if (Routers >= 0) {
    setenv("XDG_CONFIG_HOME", (Folder / "config").c_str(), 1);
    RegisterRemoteDevice(akSNMPRouter, [SnmpPort] {
      TSNMPDevice::TOptions Options;
      Options.Port = SnmpPort;
      return std::make_unique<TSNMPDevice>(Options);
    });
    RegisterRowNameMender(akSNMPRouter, MendSnmpRowName);
  }
  int Rc = 0;
  {
    std::optional<TVnstatd> Reference;
    if (!Child) Reference.emplace(Folder / "reference");
    const TVnstatd* Ref = Reference ? &*Reference : nullptr;
    // The loop the program itself would run on.
    Platform::TEventLoopChoice EventLoop;
    TMeasuredApplication App(Argc, Argv);
    EventLoop.Made();
    App.setQuitOnLastWindowClosed(false);
    TQtGuiDispatcher Dispatcher;
    Database();
    for (int I = 0; I < Routers; ++I) {
      TSQLiteDBEx::TGuard Guard(Database());
      Database().Exec(std::string("INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('{\"wanifname\":\"") +
                      DefaultRouteLink() + "\"," +
                      "\"target\":\"127.0.0." + std::to_string(I + 1) +
                      "\",\"version\":2,\"community\":\"bench\"}', 1, 'Router', 1)");
    }
    for (int I = 0; I < Reports; ++I) {
      // Daily jobs that ran today: checked every minute, never due.
      char Name[39];
      std::snprintf(Name, sizeof Name, "{00000000-0000-4000-8000-%012d}", I);
      TSQLiteDBEx::TGuard Guard(Database());
      Database().Exec(std::string("INSERT INTO AUTOREPORT (NAME, OUTPUT, PERIOD, FORMAT, TARGET, LAST_RUN, CONTENT) "
                                  "VALUES ('") +
                      Name + "', 1, 0, 1, '/nonexistent/r.csv', date('now', 'localtime'), 31)");
    }
    Settings().Load();
    Settings().GraphIconKind = 3;  // the live graph in the tray icon
    Settings().Save();
    std::unique_ptr<TCpuLoad> Load;
    TFloors Floor;
    if (!Child) Floor.Start(Seconds, Folder, "quiet");
    TWindow Start;
    {
      TfmMainView View;
      if (Reports >= 0) StartServices({AutoReportService()});
      QTimer::singleShot(SettleMs, [&] { Start = Take(App, Ref); });
      QTimer::singleShot(SettleMs + Seconds * 1000, [&] {
        // Read before the timer event that runs this ends.
        const TWindow End = Take(App, Ref);
        if (!Ref) {
          const uint32_t Ticks = End.Ticks - Start.Ticks;
          std::printf("tick_cost: %s %d: %.3f ms CPU per tick (%u ticks)\n", Reports >= 0 ? "reports" : "routers",
                      Reports >= 0 ? Reports : Routers, Ticks ? (End.Cpu - Start.Cpu) * 1000.0 / Ticks : 0.0, Ticks);
          std::fflush(stdout);
          App.quit();
          return;
        }
        const double GLib = Floor.GLib->Wait();
        Report("quiet", Start, End, Seconds, *Ref, GLib, Floor.Own->Wait());
        std::fflush(stdout);
        Load = std::make_unique<TCpuLoad>();
        if (!Load->WhyNot().empty()) {
          std::printf("tick_cost loaded: no load: %s\n", Load->WhyNot().c_str());
          App.quit();
          return;
        }
        Floor.Start(Seconds, Folder, "loaded");
        QTimer::singleShot(SettleMs, [&] { Start = Take(App, Ref); });
        QTimer::singleShot(SettleMs + Seconds * 1000, [&] {
          const TWindow End = Take(App, Ref);
          // The floor's window closes a moment after ours: it started later.
          const double GLib = Floor.GLib->Wait(), Own = Floor.Own->Wait();
          Load.reset();
          Report("loaded", Start, End, Seconds, *Ref, GLib, Own);
          std::fflush(stdout);
          App.quit();
        });
      });
      Rc = App.exec();
      StopServices();
    }
    Load.reset();
    FreeTrafficMonitor();
    FreeAdapterList();
    FreeMultiSync();
    FreeDatabase();
  }
  if (!Child && Rc == 0) {
    Meterix::Bench::TBenchSnmpd Snmpd;
    if (!Snmpd.Start({}, {"127.0.0.1", "127.0.0.2"})) {
      std::printf("tick_cost: no router figures: snmpd did not start\n");
    } else {
      const std::string Base = SelfPath() + " " + std::to_string(Seconds) + " --routers ";
      const std::string Port = " " + std::to_string(Snmpd.Port);
      // Alternating runs, the least of each kind: what another process's
      // load adds to one run says nothing about the routers.
      double None = -1, Two = -1;
      Bench::TSyscallFloor Floor;
      for (int Round = 0; Round < 3; ++Round) {
        const double N0 = ChildPerTick(Base + "0" + Port), N2 = ChildPerTick(Base + "2" + Port);
        if (N0 > 0 && (None < 0 || N0 < None)) None = N0;
        if (N2 > 0 && (Two < 0 || N2 < Two)) Two = N2;
        // Between the runs, under the load they met.
        const Bench::TSyscallFloor F = Bench::MeasureSyscallFloor(Snmpd.Port, DefaultRouteLink(), 20, 250);
        Floor.Connected.insert(Floor.Connected.end(), F.Connected.begin(), F.Connected.end());
        Floor.Unconnected.insert(Floor.Unconnected.end(), F.Unconnected.begin(), F.Unconnected.end());
        Floor.Answers += F.Answers;
      }
      std::printf("tick_cost: %.3f ms CPU per tick with two SNMP router adapters, %.3f ms without (least of 3 runs)\n",
                  Two, None);
      if (None > 0 && Two > 0)
        std::printf("tick_cost: routers ratio %.2f (budget <= 1.1) %s\n", Two / None, Two / None <= 1.1 ? "within" : "OVER");
      auto Least = [](std::vector<double> V) { return V.empty() ? -1.0 : *std::min_element(V.begin(), V.end()); };
      auto Median = [](std::vector<double> V) {
        if (V.empty()) return -1.0;
        std::nth_element(V.begin(), V.begin() + V.size() / 2, V.end());
        return V[V.size() / 2];
      };
      std::printf("tick_cost: the system alone, two routers' receive and send per tick on sockets of our own to the "
                  "same snmpd: connected %.1f us least, %.1f median; unconnected %.1f least, %.1f median (%zu ticks "
                  "each, %d answers taken)\n",
                  Least(Floor.Connected), Median(Floor.Connected), Least(Floor.Unconnected), Median(Floor.Unconnected),
                  Floor.Connected.size(), Floor.Answers);
      if (None > 0 && Two > 0 && !Floor.Connected.empty())
        std::printf("tick_cost: the routers add %.1f us per tick, the budget %.1f us; the system's connected least "
                    "alone is ratio %.2f\n",
                    (Two - None) * 1000.0, 0.1 * None * 1000.0, (None + Least(Floor.Connected) / 1000.0) / None);
    }
  }
  if (!Child && Rc == 0) {
    const std::string Base = SelfPath() + " " + std::to_string(Seconds) + " --reports ";
    double None = -1, Twenty = -1;
    for (int Round = 0; Round < 3; ++Round) {
      // Which kind runs first changes each round: a run right after
      // another one finds the machine in another state.
      double N0, N20;
      if (Round % 2 == 0) N0 = ChildPerTick(Base + "0"), N20 = ChildPerTick(Base + "20");
      else N20 = ChildPerTick(Base + "20"), N0 = ChildPerTick(Base + "0");
      if (N0 > 0 && (None < 0 || N0 < None)) None = N0;
      if (N20 > 0 && (Twenty < 0 || N20 < Twenty)) Twenty = N20;
    }
    std::printf("tick_cost: %.3f ms CPU per tick with 20 idle report jobs, %.3f ms without (least of 3 runs)\n",
                Twenty, None);
    if (None > 0 && Twenty > 0)
      std::printf("tick_cost: reports ratio %.2f (budget <= 1.05) %s\n", Twenty / None,
                  Twenty / None <= 1.05 ? "within" : "OVER");
  }
  std::filesystem::remove_all(Folder);
  return Rc;
}
