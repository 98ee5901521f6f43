// The tree widget on a real X server with a real window manager (openbox,
// started and stopped by its process id): the window maps and paints what
// the screen then shows, a click on the scroll bar's page area and a wheel
// notch from xdotool scroll the tree, and another window taking the focus
// repaints the selection in its unfocused colour.  Screens are read back
// with ImageMagick's import and kept under the build's test-artifacts.
//
// ctest runs this program under xvfb-run on a 640 x 480 screen.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <QWindow>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/x11_test_main.h"
#include "vellum/qt/vellum_string_tree.h"

namespace Vellum {
namespace {

using Meterix::Platform::ColorToRGB;
using Meterix::Platform::RGBToColor;
using Meterix::Testing::RunProgram;
using Meterix::Testing::TPeerOptions;
using Meterix::Testing::TPeerProcess;

constexpr TColor White = RGBToColor(255, 255, 255);
constexpr TColor Focused = RGBToColor(0, 80, 200);
constexpr TColor Unfocused = RGBToColor(190, 190, 190);

bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = std::chrono::seconds(10)) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > End) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void Settle() {
  WaitUntil([] { return false; }, std::chrono::milliseconds(200));
}

bool Tool(const std::vector<std::string>& Args) { return RunProgram(Args) == 0; }

// The whole screen as the X server holds it.
QImage Screen(const char* Name) {
  QDir().mkpath(METERIX_ARTIFACT_DIR);
  const std::string File = std::string(METERIX_ARTIFACT_DIR) + "/vellum_x11_" + Name + ".png";
  if (!Tool({"/usr/bin/import", "-window", "root", File})) return {};
  return QImage(QString::fromStdString(File));
}

bool IsColor(const QImage& Image, QPoint P, TColor C) {
  if (!Image.valid(P)) return false;
  const QRgb Px = Image.pixel(P);
  const auto Want = ColorToRGB(C);
  return qRed(Px) == Want.R && qGreen(Px) == Want.G && qBlue(Px) == Want.B;
}

class VellumWidgetX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* Why = Meterix::Testing::XvfbSkipReason()) GTEST_SKIP() << Why;
    for (const char* Program : {"/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/import", "/usr/bin/xprop"})
      if (access(Program, X_OK) != 0)
        GTEST_SKIP() << Program << " is missing (packages openbox, xdotool, imagemagick, x11-utils)";
    // A mark left by an earlier manager would make the wait below pass at once.
    RunProgram({"/usr/bin/xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"});
    TPeerOptions Options;
    Options.Args = {"/usr/bin/openbox", "--sm-disable"};
    Options.RunsToCompletion = true;  // it never says it is ready; the root window does
    ASSERT_TRUE(Manager.Start(Options));
    std::string Out;
    ASSERT_TRUE(WaitUntil([&] {
      return RunProgram({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &Out) == 0 &&
             Out.find("window id") != std::string::npos;
    })) << "openbox did not take the screen";
  }

  void TearDown() override { Manager.Stop(); }

  static void Activate(QWidget& Window) {
    Tool({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(Window.winId())});
  }

  TPeerProcess Manager;
};

TEST_F(VellumWidgetX11, MapsPaintsScrollsAndRepaintsTheSelectionWhenDeactivated) {
  TVellumStringTree Tree;
  Tree.setWindowTitle("tree");
  Tree.resize(300, 200);
  Tree.SetColor(White);
  Tree.Colors().Set(ciFocusedSelectionColor, Focused);
  Tree.Colors().Set(ciFocusedSelectionBorderColor, Focused);
  Tree.Colors().Set(ciUnfocusedSelectionColor, Unfocused);
  Tree.Colors().Set(ciUnfocusedSelectionBorderColor, Unfocused);
  Tree.SetDefaultNodeHeight(20);
  Tree.SetRootNodeCount(1000);
  Tree.SetSelected(Tree.GetFirst(), true);
  Tree.show();
  ASSERT_TRUE(WaitUntil([&] { return Tree.windowHandle() && Tree.windowHandle()->isExposed(); }));
  Activate(Tree);
  ASSERT_TRUE(WaitUntil([&] { return Tree.hasFocus() || (Tree.setFocus(), false); })) << "never focused";
  Settle();

  // The first row on screen in the focused selection colour, the second in
  // the tree's colour.
  const QPoint Row0 = Tree.viewport()->mapToGlobal(QPoint(100, 10));
  const QPoint Row1 = Tree.viewport()->mapToGlobal(QPoint(100, 30));
  QImage Shot = Screen("focused");
  ASSERT_FALSE(Shot.isNull()) << "import failed";
  EXPECT_TRUE(IsColor(Shot, Row0, Focused)) << std::hex << Shot.pixel(Row0);
  EXPECT_TRUE(IsColor(Shot, Row1, White)) << std::hex << Shot.pixel(Row1);

  // Another window takes the focus: the selection turns unfocused.
  QWidget Other;
  Other.setWindowTitle("other");
  Other.resize(120, 80);
  Other.move(400, 300);
  Other.show();
  ASSERT_TRUE(WaitUntil([&] { return Other.windowHandle() && Other.windowHandle()->isExposed(); }));
  Activate(Other);
  ASSERT_TRUE(WaitUntil([&] { return !Tree.hasFocus(); })) << "the tree kept the focus";
  Settle();
  Shot = Screen("unfocused");
  EXPECT_TRUE(IsColor(Shot, Row0, Unfocused)) << std::hex << Shot.pixel(Row0);

  // A click into the scroll bar's page area below the thumb: one page.
  Activate(Tree);
  QScrollBar* Bar = Tree.verticalScrollBar();
  ASSERT_TRUE(Bar->isVisible());
  const QPoint Page = Bar->mapToGlobal(QPoint(Bar->width() / 2, Bar->height() * 2 / 3));
  Tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(Page.x()), std::to_string(Page.y()), "click",
        "1"});
  ASSERT_TRUE(WaitUntil([&] { return Tree.OffsetY() != 0; })) << "the click did not scroll";
  Settle();
  EXPECT_EQ(Tree.OffsetY(), -Tree.RowAreaHeight());
  EXPECT_EQ(Bar->value(), Tree.RowAreaHeight());

  // One wheel notch down over the rows.
  const int32_t Before = Tree.OffsetY();
  const QPoint Rows = Tree.viewport()->mapToGlobal(QPoint(100, 100));
  Tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(Rows.x()), std::to_string(Rows.y()), "click", "5"});
  ASSERT_TRUE(WaitUntil([&] { return Tree.OffsetY() != Before; })) << "the wheel did not scroll";
  Settle();
  EXPECT_EQ(Tree.OffsetY(), Before - int32_t(Tree.DefaultNodeHeight()) * QApplication::wheelScrollLines());
  // And the screen shows the rows that moved in: none of them selected.
  Shot = Screen("scrolled");
  EXPECT_TRUE(IsColor(Shot, Row0, White)) << std::hex << Shot.pixel(Row0);
}

}  // namespace
}  // namespace Vellum
