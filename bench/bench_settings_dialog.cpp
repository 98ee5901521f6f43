// The settings window (offscreen), each figure the best of a few runs:
//   the window made, filled from a real database and painted once, beside
//   a plain dialog holding as many plain widgets as the window with every
//   page made; budget 2.5x and 250 ms;
//   OK with two graph windows open, beside TSettings::Save alone; budget
//   3x and 50 ms;
//   a colour change's preview refresh, both previews drawn; budget 4 ms.
// The first two also in CPU time of the GUI thread, which a busy machine
// changes less than wall time (OK's includes no wait for the disk).
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QPixmap>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "bench_best_of.h"
#include "bench_folder.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/system/gui_dispatcher.h"
#include "shell/adapter_item_ex.h"
#include "shell/adapter_list_ex.h"
#include "shell/gui_dispatcher_qt.h"
#include "shell/histogram.h"
#include "traffic/adapter_list.h"
#include "windows/settings_colour_button.h"
#include "windows/settings_colours_page.h"
#include "windows/settings_dialog.h"
#include "windows/settings_graph_page.h"

namespace {

using namespace Meterix;
using Bench::Best;
using Bench::BestTimes;
using Bench::Ms;
using Bench::Row;
using Bench::TClock;

constexpr int Runs = 7;


}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  Bench::TBenchFolder Folder("bench_settings_dialog");
  setenv("METERIX_DATA_DIR", Folder.Path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Folder.Path + "/config").c_str(), 1);
  QApplication App(argc, argv);
  TQtGuiDispatcher Dispatcher;
  SetGuiDispatcher(&Dispatcher);
  Database();
  Settings().Load();
  SetAdapterList(std::make_unique<TAdapterListEx>());
  for (const char* Name : {"eth0", "wlan0"})
    AdapterList().Add(std::make_unique<TAdapterItemEx>(Name, Name, akAdapter)).SetActive(true);
  Settings().Save();

  // The window opens with its first page's controls only; the reference
  // holds as many widgets as it has with every page made.
  int Widgets = 0;
  {
    TfmSettings Whole;
    for (int I = 0; I < Whole.pcMain->count(); ++I) Whole.BuildPage(Whole.pcMain->widget(I));
    Widgets = int(Whole.findChildren<QWidget*>().size());
  }
  const Bench::TBestTimes Made = BestTimes([&] {
    TfmSettings D;
    D.show();
    const QPixmap Painted = D.grab();
    if (Painted.isNull()) std::puts("");
  });
  const Bench::TBestTimes Plain = BestTimes([&] {
    QDialog D;
    D.resize(TfmSettings::FormWidth, TfmSettings::FormHeight);
    auto* Grid = new QGridLayout(&D);
    for (int I = 0; I < Widgets; ++I) Grid->addWidget(new QCheckBox(QString::number(I), &D), I % 40, I / 40);
    D.show();
    const QPixmap Painted = D.grab();
    if (Painted.isNull()) std::puts("");
  });
  std::printf("%d widgets\n", Widgets);
  Row("settings window made, filled, painted", Made.Wall, "plain dialog", Plain.Wall, "2.5x, 250 ms");
  Row("  the same, CPU time of the thread", Made.Cpu, "plain dialog", Plain.Cpu, "2.5x, 250 ms");

  TAdapterList& L = AdapterList();
  for (int I = 0; I < L.Count(); ++I) static_cast<TAdapterItemEx&>(L[I]).ShowGraph();
  // Only the OK counts: each run opens a new window first.
  double OkBest = 1e300, OkCpu = 1e300;
  for (int I = 0; I < Runs; ++I) {
    TfmSettings D;
    D.show();
    const double Cpu = Bench::ThreadCpuMs();
    const auto Start = TClock::now();
    D.btOKClick();
    OkBest = std::min(OkBest, Ms(Start));
    OkCpu = std::min(OkCpu, Bench::ThreadCpuMs() - Cpu);
  }
  const Bench::TBestTimes Save = BestTimes([] { Settings().Save(); });
  Row("OK with two graph windows", OkBest, "TSettings::Save", Save.Wall, "3x, 50 ms");
  Row("  the same, CPU time of the thread", OkCpu, "TSettings::Save", Save.Cpu, "3x, 50 ms");
  for (int I = 0; I < L.Count(); ++I) L[I].CloseGraph();

  {
    TfmSettings D;
    D.show();
    TColourButton& Back = *D.tsGraphColours->cbColorBack;
    Platform::TColor Next = 0x102030;
    TColourButton::PickColor = [&Next](Platform::TColor& C) {
      C = Next;
      return true;
    };
    const double Refresh = Best([&] {
      Next ^= 0x00FF00;
      Back.click();
      const QPixmap A = D.tsGraph->Preview->grab();
      const QPixmap B = D.tsGraphColours->Preview->grab();
      if (A.isNull() || B.isNull()) std::puts("");
    });
    Row("colour change preview refresh", Refresh, "budget", 4.0, "4 ms for both previews");
  }
  FreeAdapterList();
  FreeDatabase();
  return 0;
}
