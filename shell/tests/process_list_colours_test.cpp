// The graph window's application list with a selected row, rendered as the
// user sees it, focused and out of focus, light and then dark (dark mode
// cannot be left within a process, hence one test in its own program):
// every cell of the selected row must read against the selection at 4.5:1,
// whichever built-in colour scheme the list has.
// The out-of-focus pictures are kept under build/test-artifacts/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <filesystem>

#include "core/settings/color_scheme.h"
#include "core/settings/color_util.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/action_list.h"
#include "shell/dark_mode.h"
#include "shell/graph_window.h"
#include "shell/processes.h"
#include "shell/tests/contrast_support.h"
#include "shell/tests/fed_processes.h"
#include "shell/tests/graph_scheme_fixture.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/process_track.h"

namespace Meterix {
namespace {

bool WaitFor(const std::function<bool()>& Done) {
  QElapsedTimer T;
  T.start();
  while (!Done()) {
    if (T.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class ProcessListColours : public Testing::TGraphSchemeTest {
 protected:
  void TearDown() override {
    TGraphSchemeTest::TearDown();  // the window goes before its applications
    ProcessTracker().Clear();
  }
};

// The weakest of the selected row's cells: its strongest text pixel
// against the selection's colour.
double WeakestSelectedCell(TProcesses& List, std::string& Where) {
  const QImage Shot = List.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  double Weakest = 21;
  for (Vellum::TColumnIndex Column = 0; Column < 3; ++Column) {
    const Vellum::TRect R = List.GetDisplayRect(List.GetFirst(), Column, false);
    const QRect Cell(int(R.Left), int(R.Top), int(R.Right - R.Left), int(R.Bottom - R.Top));
    const QColor Selection = Testing::Ground(Shot, Cell);
    const Testing::TInk Ink = Testing::InkOn(Shot, Cell, Selection, 4.5);
    if (Ink.Strongest < Weakest) {
      Weakest = Ink.Strongest;
      Where = "column " + std::to_string(Column) + " on " + Selection.name().toStdString();
    }
  }
  return Weakest;
}

TEST_F(ProcessListColours, TheSelectedRowReadsInAndOutOfFocusLightAndDarkInEveryScheme) {
  Testing::Feed(ProcessTracker(), {{10, "/usr/bin/editor", "Editor of long names", 2000000, 30000},
                                   {11, "/usr/bin/player", "Player", 9000, 0}});
  QWidget Elsewhere;
  Elsewhere.resize(100, 100);
  Elsewhere.show();
  TDarkMode Dark;
  for (const bool DarkMode : {false, true}) {
    const std::string Mode = DarkMode ? "dark" : "light";
    if (DarkMode) Dark.Enable();
    for (const std::string& Scheme : ColorSchemes().Names()) {
      SCOPED_TRACE(Mode + ", " + Scheme);
      UseScheme(Scheme);
      Window = new TfmGraph("eth9");
      TfmGraph& W = *Window;
      W.resize(480, 200);
      W.show();
      W.acModeProcess->Execute();
      TProcesses& List = *W.Processes();
      ASSERT_EQ(List.RootNodeCount(), 2u);
      List.SetSelected(List.GetFirst(), true);

      // Out of focus: another window is active.
      Elsewhere.activateWindow();
      ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == Elsewhere.windowHandle(); }));
      ASSERT_FALSE(List.hasFocus());
      List.update();
      Pump(20);
      std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
      W.grab().save(QString::fromStdString(std::string(METERIX_ARTIFACT_DIR) + "/process_list_unfocused_" + Mode +
                                           "_" + Scheme + ".png"));
      std::string Where;
      EXPECT_GE(WeakestSelectedCell(List, Where), 4.5) << "out of focus, " << Where;

      // In focus.
      W.activateWindow();
      List.setFocus();
      ASSERT_TRUE(WaitFor([&] { return List.hasFocus(); }));
      List.update();
      Pump(20);
      EXPECT_GE(WeakestSelectedCell(List, Where), 4.5) << "in focus, " << Where;
      delete Window.data();
      Pump(20);
    }
  }
}

}  // namespace
}  // namespace Meterix
