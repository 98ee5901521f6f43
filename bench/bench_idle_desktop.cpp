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
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_qt_floor.h"
#include "core/storage/meterix_db.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Meterix::Bench::EnvironmentWithout;
using Meterix::Bench::SpawnWithOutput;

// The floor's settle, as the tick benchmark's.
constexpr int SettleMs = 2500;

bool WaitUntil(const std::function<bool()>& Done, int Seconds) {
  const auto Deadline = Clock::now() + std::chrono::seconds(Seconds);
  while (!Done() && Clock::now() < Deadline) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return Done();
}

// Runs a program to its end; its standard output, when asked for.
int Run(std::vector<std::string> Args, std::string* Output = nullptr) {
  const fs::path Capture = fs::temp_directory_path() / ("meterix-idle-run-" + std::to_string(getpid()));
  const pid_t Pid = SpawnWithOutput(std::move(Args), Output ? Capture.string() : "/dev/null");
  if (Pid < 0) return -1;
  int Status = 0;
  waitpid(Pid, &Status, 0);
  if (Output) {
    std::ifstream In(Capture);
    std::stringstream S;
    S << In.rdbuf();
    *Output = S.str();
    fs::remove(Capture);
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Programs started in the background, stopped by pid (SIGTERM, then
// SIGKILL) in the reverse order of their start; a group leader's whole
// group with it.
struct TChildren {
  struct TChild {
    pid_t Pid;
    bool Group;
  };
  std::vector<TChild> List;
  pid_t Start(std::vector<std::string> Args, const std::string& Log, bool Group = false) {
    std::vector<char*> Argv;
    for (auto& A : Args) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&Actions, 1, 2);
    posix_spawnattr_t Attr;
    posix_spawnattr_init(&Attr);
    if (Group) {
      posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&Attr, 0);
    }
    pid_t Pid = -1;
    if (posix_spawn(&Pid, Argv[0], &Actions, &Attr, Argv.data(), environ) != 0) Pid = -1;
    posix_spawnattr_destroy(&Attr);
    posix_spawn_file_actions_destroy(&Actions);
    if (Pid > 0) List.push_back({Pid, Group});
    return Pid;
  }
  void Stop(pid_t Pid) {
    auto It = std::find_if(List.begin(), List.end(), [Pid](const TChild& C) { return C.Pid == Pid; });
    if (It == List.end()) return;
    const pid_t Target = It->Group ? -It->Pid : It->Pid;
    List.erase(It);
    if (kill(Target, SIGTERM) != 0) return;
    const auto Deadline = Clock::now() + std::chrono::seconds(10);
    while (waitpid(Pid, nullptr, WNOHANG) == 0) {
      if (Clock::now() > Deadline) {
        kill(Target, SIGKILL);
        waitpid(Pid, nullptr, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TChildren() {
    while (!List.empty()) Stop(List.back().Pid);
  }
};

// What one process did up to now.
struct TSample {
  double Cpu = -1;  // seconds
  unsigned long long Switches = 0, Voluntary = 0;
};

TSample Sample(pid_t Pid) {
  TSample S;
  clockid_t Id;
  timespec Ts{};
  if (clock_getcpuclockid(Pid, &Id) == 0 && clock_gettime(Id, &Ts) == 0)
    S.Cpu = double(Ts.tv_sec) + double(Ts.tv_nsec) / 1e9;
  std::error_code Error;
  for (const auto& Task : fs::directory_iterator("/proc/" + std::to_string(Pid) + "/task", Error)) {
    std::ifstream In(Task.path() / "status");
    for (std::string Line; std::getline(In, Line);) {
      if (Line.find("ctxt_switches:") == std::string::npos) continue;
      const unsigned long long N = std::strtoull(Line.c_str() + Line.find(':') + 1, nullptr, 10);
      S.Switches += N;
      if (Line.rfind("voluntary_", 0) == 0) S.Voluntary += N;
    }
  }
  return S;
}

// perf stat over one window, attached to a running process.
class TPerfStat {
 public:
  TPerfStat(pid_t Pid, int Seconds, const fs::path& Output) : FOutput(Output) {
    if (access("/usr/bin/perf", X_OK) != 0) return;
    FPid = SpawnWithOutput({"/usr/bin/perf", "stat", "-x", ",", "-e", "task-clock,context-switches", "-p",
                            std::to_string(Pid), "--", "sleep", std::to_string(Seconds)},
                           Output.string());
  }
  // "task-clock X ms/s, Y context switches/s", or why there is none.
  std::string Figures(int Seconds) {
    if (FPid <= 0) return "perf is not installed";
    waitpid(FPid, nullptr, 0);
    FPid = -1;
    std::ifstream In(FOutput);
    double TaskClockMs = -1, Switches = -1;
    for (std::string Line; std::getline(In, Line);) {
      // value,unit,event,...
      std::vector<std::string> F;
      std::stringstream S(Line);
      for (std::string Field; std::getline(S, Field, ',');) F.push_back(Field);
      if (F.size() < 3) continue;
      if (F[2].rfind("task-clock", 0) == 0) TaskClockMs = std::atof(F[0].c_str());
      if (F[2].rfind("context-switches", 0) == 0) Switches = std::atof(F[0].c_str());
    }
    if (TaskClockMs < 0 || Switches < 0) return "no figures from perf (see " + FOutput.string() + ")";
    char Text[160];
    std::snprintf(Text, sizeof Text, "perf stat: task-clock %.3f ms/s, %.2f context switches/s", TaskClockMs / Seconds,
                  Switches / Seconds);
    return Text;
  }
  ~TPerfStat() {
    if (FPid > 0) waitpid(FPid, nullptr, 0);
  }

 private:
  pid_t FPid = -1;
  fs::path FOutput;
};

std::string MissingTool() {
  for (const char* Tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/tint2", "/usr/sbin/vnstatd",
                           "/usr/bin/xdotool", "/usr/bin/xprop", "/usr/bin/stress-ng"})
    if (access(Tool, X_OK) != 0) return Tool;
  return "";
}

// The link of the default route ("lo" when there is none).
std::string DefaultRouteLink() {
  std::ifstream In("/proc/net/route");
  std::string Line;
  std::getline(In, Line);
  while (std::getline(In, Line)) {
    std::istringstream Fields(Line);
    std::string Link, Destination;
    if (Fields >> Link >> Destination && Destination == "00000000") return Link;
  }
  return "lo";
}

// The visible dock windows of a process: the taskbar widget.
std::string DockWindowsOf(pid_t Pid) {
  std::string Ids, Found;
  Run({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(Pid)}, &Ids);
  std::istringstream S(Ids);
  for (std::string Id; S >> Id;) {
    std::string Type;
    Run({"/usr/bin/xprop", "-id", Id, "_NET_WM_WINDOW_TYPE"}, &Type);
    if (Type.find("_NET_WM_WINDOW_TYPE_DOCK") != std::string::npos) Found += Id + " ";
  }
  return Found;
}

// Xvfb on a display of its own, far above the numbers people and tools
// take by default (":0" is where a stray client of someone else's would
// knock); the display's name, empty when it did not come up.
std::string StartXvfb(TChildren& Children, const std::string& Log) {
  for (int N = 400 + getpid() % 200, Tries = 0; Tries < 200; ++Tries, N = 400 + (N - 400 + 1) % 200) {
    const std::string Number = std::to_string(N);
    if (access(("/tmp/.X" + Number + "-lock").c_str(), F_OK) == 0 ||
        access(("/tmp/.X11-unix/X" + Number).c_str(), F_OK) == 0)
      continue;
    const pid_t Pid = Children.Start({"/usr/bin/Xvfb", ":" + Number, "-nolisten", "tcp", "-screen", "0", "1280x800x24"},
                                     Log);
    if (Pid <= 0) return "";
    if (WaitUntil([&] { return access(("/tmp/.X11-unix/X" + Number).c_str(), F_OK) == 0; }, 30)) return ":" + Number;
    Children.Stop(Pid);
  }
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
    return Meterix::Bench::RunQtFloor(Argc, Argv, SettleMs, std::atoi(Argv[1]) > 0 ? std::atoi(Argv[1]) : 60);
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
    Children.Start({"/usr/bin/openbox", "--sm-disable"}, Logs + "/openbox.log");
    {
      std::ofstream Rc2(Root / "tint2rc");
      Rc2 << "panel_items = TSC\npanel_position = bottom center horizontal\npanel_size = 100% 30\n"
             "panel_layer = top\npanel_dock = 0\nstrut_policy = follow_size\nwm_menu = 0\n"
             "panel_background_id = 0\nsystray_padding = 0 4 2\nsystray_icon_size = 22\ntime1_format = %H:%M\n"
             "taskbar_mode = single_desktop\n";
    }
    Children.Start({"/usr/bin/tint2", "-c", (Root / "tint2rc").string()}, Logs + "/tint2.log");
    std::string Ids;
    if (!WaitUntil([&] { return Run({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "tint2"}, &Ids) == 0; },
                   60))
      std::printf("idle_desktop: tint2's panel not seen\n");

    // Default settings, an adapter chosen before (no welcome window).
    const fs::path Data = Root / "data";
    fs::create_directories(Data);
    {
      auto Db = Meterix::TMeterixDB::Open((Data / "Meterix.db3").string());
      Meterix::TSQLiteDBEx::TGuard Guard(*Db);
      const std::string Link = DefaultRouteLink();
      Db->Exec("INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('" + Link + "', 0, '" + Link + "', 1)");
    }
    setenv("METERIX_DATA_DIR", Data.c_str(), 1);
    const pid_t Ours = Children.Start({METERIX_PROGRAM}, Logs + "/meterix.log");
    unsetenv("METERIX_DATA_DIR");

    const fs::path Vnstat = Root / "vnstat";
    fs::create_directories(Vnstat / "db");
    {
      std::ofstream Conf(Vnstat / "vnstat.conf");
      // 2 is the shortest interval it takes.
      Conf << "DatabaseDir \"" << (Vnstat / "db").string() << "\"\nUpdateInterval 2\nPollInterval 2\n"
           << "UseLogging 0\nPidFile \"" << (Vnstat / "vnstat.pid").string() << "\"\n";
    }
    const pid_t Reference =
        Children.Start({"/usr/sbin/vnstatd", "--nodaemon", "--config", (Vnstat / "vnstat.conf").string()},
                       Logs + "/vnstatd.log");

    std::string Widget;
    if (!WaitUntil([&] { return !(Widget = DockWindowsOf(Ours)).empty(); }, 90)) {
      std::printf("idle_desktop: the taskbar widget was not shown (%s/meterix.log); no figures\n", Logs.c_str());
      return 1;
    }
    // The pointer on the empty desktop, away from the widget and the tray.
    Run({"/usr/bin/xdotool", "mousemove", "--sync", "640", "300"});
    std::printf("idle_desktop: display %s, the widget is window %s, windows of %d s\n", Display.c_str(), Widget.c_str(),
                Seconds);

    const std::string Self = fs::read_symlink("/proc/self/exe").string();
    for (const char* Load : {"quiet", "loaded"}) {
      const bool Loaded = std::string(Load) == "loaded";
      // The quiet window starts in the steady state: past the program's
      // start, the panel's embedding of its icon and its first minute.
      if (!Loaded) std::this_thread::sleep_for(std::chrono::seconds(60));
      pid_t Stress = -1;
      if (Loaded)
        Stress = Children.Start({"/usr/bin/stress-ng", "--cpu", std::to_string(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))),
                                 "--quiet"},
                                Logs + "/stress.log", true);
      // The floor on the same X server, on the event loop ours runs on (the
      // toolkit's own: the program sets QT_NO_GLIB=1 for itself).
      const std::vector<std::string> FloorEnv = EnvironmentWithout({"QT_NO_GLIB=1"});
      const pid_t Floor = SpawnWithOutput({Self, std::to_string(Seconds), "--floor"},
                                          (Root / (std::string("floor-") + Load + ".txt")).string(), &FloorEnv);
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
      double FloorMs = -1;
      if (Floor > 0) {
        waitpid(Floor, nullptr, 0);
        std::ifstream In(Root / (std::string("floor-") + Load + ".txt"));
        for (std::string Line; std::getline(In, Line);)
          if (std::sscanf(Line.c_str(), "floor: %lf ms", &FloorMs) == 1) break;
      }
      if (Stress > 0) Children.Stop(Stress);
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
