// The idle cost of the program as users run it: the real program with its
// default settings (tray icon and taskbar widget on; an adapter stored, so
// no first run) on an X server of its own with a window manager (openbox)
// and a panel (tint2), the pointer resting away from the widget.  Beside
// it, over the same windows: vnstatd at its shortest update interval of
// 2 seconds, and an empty Qt program with the same one-second timer on the
// same X server (bench_qt_floor.h), the floor no work of ours goes below.
//
// Two windows, as the budgets ask:
// - quiet: our CPU per second at most vnstatd's, and at most 1.5 wake-ups
//   (context switches of all our threads) per second;
// - beside stress-ng with one CPU worker per core: our CPU per second
//   minus the floor's at most vnstatd's CPU per second.
//
// CPU is the scheduler's exact run time of the whole process, threads
// that ended included (its process CPU clock, clock_getcpuclockid).
// Wake-ups are the voluntary context switches of the threads alive at both
// ends of the window (each is a sleep, so one wake); the involuntary ones,
// other programs' load taking the processor away, are printed beside.  When perf is installed, its
// own task-clock and context-switch counts of each process over the same
// window are printed beside ours.
//
// All programs are our children, stopped by their process ids at the end;
// the temporary folder goes with them.  Without Xvfb, openbox, tint2,
// vnstatd or xdotool it says what is missing and ends with status 0, as
// the other benchmarks do when their reference is absent.  The window's
// length in seconds is the first argument (60 by default).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_cpu_load.h"
#include "bench_perf_stat.h"
#include "bench_desktop.h"
#include "bench_program_start.h"
#include "bench_processes.h"
#include "bench_qt_floor.h"
#include "bench_vnstatd.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace Meterix::Bench;

// The floor's settle, as the tick benchmark's.
constexpr int SettleMs = 2500;

// What one process did up to now.
struct TSample {
  double Cpu = -1;  // seconds
  unsigned long long Switches = 0, Voluntary = 0;
};

TSample Sample(pid_t Pid) {
  const TContextSwitches Switches = ContextSwitches(Pid);
  return {ProcessCpuSeconds(Pid), Switches.All, Switches.Voluntary};
}

std::string MissingTool() {
  for (const char* Tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/tint2", "/usr/sbin/vnstatd",
                           "/usr/bin/xdotool", "/usr/bin/xprop", "/usr/bin/stress-ng"})
    if (access(Tool, X_OK) != 0) return Tool;
  return "";
}

// Wake-ups are the voluntary switches (a thread went to sleep, so it woke
// once); the involuntary ones are other programs' load taking the
// processor away, printed beside them.
struct TFigures {
  double CpuPerSecond = 0;  // ms
  double WakesPerSecond = 0, PreemptedPerSecond = 0;
};

TFigures Between(const TSample& A, const TSample& B, double Seconds) {
  return {(B.Cpu - A.Cpu) * 1000.0 / Seconds, double(B.Voluntary - A.Voluntary) / Seconds,
          double((B.Switches - B.Voluntary) - (A.Switches - A.Voluntary)) / Seconds};
}

double LoadAverage() {
  std::ifstream In("/proc/loadavg");
  double L = -1;
  In >> L;
  return L;
}

}  // namespace

int main(int Argc, char** Argv) {
  // A child run "<seconds> --floor": the empty Qt program, nothing else.
  if (Argc > 2 && std::string(Argv[2]) == "--floor")
    return RunQtFloor(Argc, Argv, SettleMs, std::atoi(Argv[1]) > 0 ? std::atoi(Argv[1]) : 60);
  if (const std::string Missing = MissingTool(); !Missing.empty()) {
    std::printf("idle_desktop: skipped, %s is not installed (scripts/install-deps brings it)\n", Missing.c_str());
    return 0;
  }
  const int Seconds = Argc > 1 && std::atoi(Argv[1]) > 0 ? std::atoi(Argv[1]) : 60;
  const fs::path Root = fs::temp_directory_path() / ("meterix-idle-desktop-" + std::to_string(getpid()));
  fs::create_directories(Root / "logs");
  const std::string Logs = (Root / "logs").string();
  int Rc = 0;
  {
    TChildren Children;
    const std::string Display = StartXvfb(Children, Logs + "/xvfb.log");
    if (Display.empty()) {
      std::printf("idle_desktop: Xvfb did not come up (%s/xvfb.log)\n", Logs.c_str());
      return 1;
    }
    setenv("DISPLAY", Display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    StartWindowManagerAndPanel(Children, Root, Logs);
    if (!WaitUntil([] { return RunCaptured({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "tint2"}) == 0; },
                   60))
      std::printf("idle_desktop: tint2's panel not seen\n");

    // Default settings, an adapter chosen before (no welcome window).
    const pid_t Ours = StartProgramOnDefaultLink(Children, Root, Logs);

    // Stopped before the programs started ahead of it.
    const TVnstatd Vnstatd(Root / "vnstat", Logs + "/vnstatd.log");
    const pid_t Reference = Vnstatd.Pid();

    std::string Widget;
    if (!WaitUntil([&] { return !(Widget = DockWindowsOf(Ours)).empty(); }, 90)) {
      std::printf("idle_desktop: the taskbar widget was not shown (%s/meterix.log); no figures\n", Logs.c_str());
      return 1;
    }
    // The pointer on the empty desktop, away from the widget and the tray.
    RunCaptured({"/usr/bin/xdotool", "mousemove", "--sync", "640", "300"});
    std::printf("idle_desktop: display %s, the widget is window %s, windows of %d s\n", Display.c_str(), Widget.c_str(),
                Seconds);

    for (const char* Load : {"quiet", "loaded"}) {
      const bool Loaded = std::string(Load) == "loaded";
      // The quiet window starts in the steady state: past the program's
      // start, the panel's embedding of its icon and its first minute.
      if (!Loaded) std::this_thread::sleep_for(std::chrono::seconds(60));
      std::optional<TCpuLoad> Stress;
      if (Loaded) Stress.emplace(Logs + "/stress.log");
      // The floor on the same X server, on the event loop ours runs on (the
      // toolkit's own: the program sets QT_NO_GLIB=1 for itself).
      TQtFloorRun Floor(SelfPath(), Seconds, (Root / (std::string("floor-") + Load + ".txt")).string(), true);
      std::this_thread::sleep_for(std::chrono::milliseconds(SettleMs));
      const double LoadBefore = LoadAverage();
      TPerfStat PerfOurs(Ours, Seconds, Root / (std::string("perf-ours-") + Load + ".txt"));
      TPerfStat PerfReference(Reference, Seconds, Root / (std::string("perf-vnstatd-") + Load + ".txt"));
      const TSample O0 = Sample(Ours), R0 = Sample(Reference);
      const auto Start = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(Seconds));
      const TSample O1 = Sample(Ours), R1 = Sample(Reference);
      const double Took = std::chrono::duration<double>(Clock::now() - Start).count();
      const std::string PerfO = PerfOurs.Figures(Seconds), PerfR = PerfReference.Figures(Seconds);
      const double FloorMs = Floor.Wait();
      Stress.reset();
      if (O1.Cpu < 0 || R1.Cpu < 0) {
        std::printf("idle_desktop %s: a program ended during the window (logs in %s)\n", Load, Logs.c_str());
        Rc = 1;
        break;
      }
      const TFigures O = Between(O0, O1, Took), R = Between(R0, R1, Took);
      std::printf("idle_desktop %s: load %.2f at the start, %.2f at the end\n", Load, LoadBefore, LoadAverage());
      std::printf("idle_desktop %s: meterix (defaults, widget on) %.3f ms CPU/s, %.2f wake-ups/s (+%.2f preempted); "
                  "%s\n",
                  Load, O.CpuPerSecond, O.WakesPerSecond, O.PreemptedPerSecond, PerfO.c_str());
      std::printf("idle_desktop %s: vnstatd (UpdateInterval 2)    %.3f ms CPU/s, %.2f wake-ups/s (+%.2f preempted); "
                  "%s\n",
                  Load, R.CpuPerSecond, R.WakesPerSecond, R.PreemptedPerSecond, PerfR.c_str());
      std::printf("idle_desktop %s: empty Qt program, same timer, same X server: %s\n", Load,
                  FloorMs >= 0 ? (std::to_string(FloorMs) + " ms CPU/s").c_str() : "no figure");
      if (!Loaded) {
        const double Ratio = R.CpuPerSecond > 0 ? O.CpuPerSecond / R.CpuPerSecond : 0;
        std::printf("idle_desktop quiet: CPU ratio %.2f (budget <= 1.0) %s; wake-ups %.2f/s (budget <= 1.5) %s\n",
                    Ratio, Ratio <= 1.0 ? "within" : "OVER", O.WakesPerSecond,
                    O.WakesPerSecond <= 1.5 ? "within" : "OVER");
      } else if (FloorMs >= 0) {
        const double Above = O.CpuPerSecond - FloorMs;
        std::printf("idle_desktop loaded: ours above the floor %.3f ms CPU/s, vnstatd %.3f (budget: at most it) %s; "
                    "ratio %.2f\n",
                    Above, R.CpuPerSecond, Above <= R.CpuPerSecond ? "within" : "OVER",
                    R.CpuPerSecond > 0 ? Above / R.CpuPerSecond : 0.0);
      }
      std::fflush(stdout);
    }
  }
  if (!getenv("METERIX_IDLE_KEEP")) fs::remove_all(Root);
  else std::printf("idle_desktop: files kept in %s\n", Root.c_str());
  return Rc;
}
