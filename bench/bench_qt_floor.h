// The floor under the tick's cost: what an empty Qt program with the same
// one-second QTimer as the main form, on the same offscreen platform, pays
// per wake-up on this machine at this moment.  Nothing of ours runs in it.
//
// The tick benchmark runs it beside the program and the reference daemon
// in each of its windows, so all three meet the same load: when the
// program's ratio to the daemon is above 1 and the floor's is close to it,
// what is left is the toolkit's own event loop waking on a cold cache, not
// work of ours.  It is a child process (the benchmark program itself with
// "--floor"), its figure goes to a file and it ends by itself.  It runs
// with either of the toolkit's two event loops on Linux (GLib's, the
// default, or its own with QT_NO_GLIB=1), whatever the benchmark's own
// environment says, so both floors can be taken beside the same load.
#pragma once

#include <sys/wait.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_processes.h"

extern char** environ;

namespace Meterix::Bench {

// The child's whole run: settle, then count wake-ups of the timer and the
// process's CPU over the window; prints "floor: X ms CPU per wake (N)".
inline int RunQtFloor(int Argc, char** Argv, int SettleMs, int Seconds) {
  QApplication App(Argc, Argv);
  std::printf("floor loop: %s\n", QAbstractEventDispatcher::instance()->metaObject()->className());
  App.setQuitOnLastWindowClosed(false);
  QTimer Tick;
  Tick.setInterval(1000);
  unsigned Wakes = 0;
  QObject::connect(&Tick, &QTimer::timeout, &App, [&Wakes] { ++Wakes; });
  Tick.start();
  double Cpu = 0;
  unsigned StartWakes = 0;
  QTimer::singleShot(SettleMs, &App, [&] {
    Cpu = ProcessCpuSeconds();
    StartWakes = Wakes;
  });
  QTimer::singleShot(SettleMs + Seconds * 1000, &App, [&] {
    const unsigned N = Wakes - StartWakes;
    std::printf("floor: %.3f ms CPU per wake (%u)\n", N ? (ProcessCpuSeconds() - Cpu) * 1000.0 / N : 0.0, N);
    std::fflush(stdout);
    App.quit();
  });
  return App.exec();
}

// This process's environment without QT_NO_GLIB, plus Extra.
inline std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& Extra) {
  std::vector<std::string> Env;
  for (char** E = environ; *E; ++E)
    if (std::string(*E).rfind("QT_NO_GLIB=", 0) != 0) Env.emplace_back(*E);
  Env.insert(Env.end(), Extra.begin(), Extra.end());
  return Env;
}

// The floor run as a child of the benchmark, started at once, on GLib's
// loop or, with ToolkitLoop, on the toolkit's own; Wait() awaits its end
// (it stops by itself once its window is over).
class TQtFloorRun {
 public:
  TQtFloorRun(const std::string& Self, int Seconds, const std::string& Output, bool ToolkitLoop) : FOutput(Output) {
    const std::vector<std::string> Env =
        EnvironmentWithout(ToolkitLoop ? std::vector<std::string>{"QT_NO_GLIB=1"} : std::vector<std::string>{});
    TSpawnOptions Options;
    Options.Environment = &Env;
    FPid = SpawnWithOutput({Self, std::to_string(Seconds), "--floor"}, Output, Options);
  }
  ~TQtFloorRun() { Wait(); }
  TQtFloorRun(const TQtFloorRun&) = delete;
  TQtFloorRun& operator=(const TQtFloorRun&) = delete;

  // Its CPU per wake in ms, or -1 when it did not run to its end.
  double Wait() {
    if (FPid > 0) {
      ::waitpid(FPid, nullptr, 0);
      FPid = -1;
      std::ifstream In(FOutput);
      for (std::string Line; std::getline(In, Line);)
        if (std::sscanf(Line.c_str(), "floor: %lf ms", &FPerWake) == 1) break;
    }
    return FPerWake;
  }

 private:
  pid_t FPid = -1;
  std::string FOutput;
  double FPerWake = -1;
};

}  // namespace Meterix::Bench
