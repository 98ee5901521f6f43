// CPU time of the running program per one-second tick: the main form on the
// offscreen platform, the tray graph on, the real adapters of this machine,
// for 60 seconds of its own timer.  Prints the figure per tick; the budget is
// well under 1 ms of CPU per tick.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/storage/meterix_db.h"
#include "core/settings/settings.h"
#include "shell/gui_dispatcher_qt.h"
#include "shell/main_view.h"
#include "traffic/adapter_list.h"
#include "traffic/multi_sync.h"

namespace {

// The scheduler's exact run time of all threads of the process (getrusage
// samples at timer ticks and is too coarse for a millisecond a second).
double CpuSeconds() {
  timespec Ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Ts);
  return static_cast<double>(Ts.tv_sec) + static_cast<double>(Ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int Argc, char** Argv) {
  using namespace Meterix;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string Folder = std::filesystem::temp_directory_path() / ("meterix-tick-cost-" + std::to_string(getpid()));
  std::filesystem::create_directories(Folder);
  setenv("METERIX_DATA_DIR", Folder.c_str(), 1);
  const int Seconds = Argc > 1 && std::atoi(Argv[1]) > 0 ? std::atoi(Argv[1]) : 60;

  QApplication App(Argc, Argv);
  App.setQuitOnLastWindowClosed(false);
  TQtGuiDispatcher Dispatcher;
  Database();
  Settings().Load();
  Settings().GraphIconKind = 3;  // the live graph in the tray icon
  Settings().Save();
  double Start = 0;
  uint32_t StartTicks = 0;
  int Rc = 0;
  {
    TfmMainView View;
    // Past creation, the first run and the first tick.
    QTimer::singleShot(2500, [&] {
      Start = CpuSeconds();
      StartTicks = View.Ticks();
    });
    QTimer::singleShot(2500 + Seconds * 1000, [&] {
      const double Cpu = CpuSeconds() - Start;
      const uint32_t Ticks = View.Ticks() - StartTicks;
      std::printf("tick_cost: %u ticks in %d s, %.3f ms CPU per tick (process total, tray graph on)\n", Ticks,
                  Seconds, Ticks ? Cpu * 1000.0 / Ticks : 0.0);
      App.quit();
    });
    Rc = App.exec();
  }
  FreeAdapterList();
  FreeMultiSync();
  FreeDatabase();
  std::filesystem::remove_all(Folder);
  return Rc;
}
