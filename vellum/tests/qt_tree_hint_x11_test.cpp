// The tree's tooltip on a real X server, as a person sees it: the pointer
// rests on a cell whose text is cut off, and after the desktop's hover
// delay the whole text shows over the cell's text rectangle; on a cell
// whose text fits, nothing shows.  What counts is the screen: the X
// server must hold the hint window mapped where the tree asked for it, and
// a screenshot (kept under the build's test-artifacts) must show the hint's
// colour there.  Run with openbox managing the windows and without any
// window manager.
//
// ctest runs this program under xvfb-run on a 640 x 480 screen.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "tests/support/temp_data_folder.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "vellum/qt/vellum_string_tree.h"

namespace Vellum {
namespace {

using Meterix::Testing::RunProgram;
using Meterix::Testing::TDesktopProgram;
using Meterix::Testing::WaitUntil;

// Counts the hover requests (Qt's tooltip event, sent once the pointer has
// rested for the platform's delay) that reach a tree's viewport.  The tree
// answers each while it is delivered: once the count has risen, the tree
// has decided whether to show a hint.
class THoverRequests : public QObject {
 public:
  explicit THoverRequests(QWidget* Viewport) { Viewport->installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::ToolTip) ++Count;
    return false;
  }
};

QImage Screen(const std::string& Name) {
  QDir().mkpath(METERIX_ARTIFACT_DIR);
  const std::string File = std::string(METERIX_ARTIFACT_DIR) + "/vellum_x11_hint_" + Name + ".png";
  if (RunProgram({"/usr/bin/import", "-window", "root", File}) != 0) return {};
  return QImage(QString::fromStdString(File));
}

// What the X server says about a window: mapped or not, and where.
struct TServerView {
  bool Viewable = false;
  QRect Geometry;
  std::string Raw;
};

TServerView AskServer(const QRect& Want) {
  TServerView View;
  std::string Tree;
  RunProgram({"/usr/bin/xwininfo", "-root", "-children"}, &Tree);
  // Children are listed as: 0xID "name": (...)  WxH+X+Y  +X+Y
  const std::string Shape = std::to_string(Want.width()) + "x" + std::to_string(Want.height()) + "+" +
                            std::to_string(Want.x()) + "+" + std::to_string(Want.y());
  const size_t At = Tree.find(Shape);
  if (At == std::string::npos) {
    View.Raw = "no window of " + Shape + " among:\n" + Tree;
    return View;
  }
  const size_t Line = Tree.rfind('\n', At) + 1;
  const std::string Id = Tree.substr(Line + Tree.substr(Line).find("0x"), Tree.substr(Line).find(' ', Tree.substr(Line).find("0x")) - Tree.substr(Line).find("0x"));
  const Meterix::Testing::TX11WindowFacts Facts = Meterix::Testing::QueryX11Window(Id);
  View.Raw = Facts.Raw;
  View.Viewable = Facts.Viewable;
  View.Geometry = QRect(Facts.X, Facts.Y, Facts.Width, Facts.Height);
  return View;
}

class VellumHintX11 : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (const char* Why = Meterix::Testing::XvfbSkipReason()) GTEST_SKIP() << Why;
    if (const std::string Program = Meterix::Testing::MissingProgram(
            {"/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/xprop", "/usr/bin/xwininfo", "/usr/bin/import"});
        !Program.empty())
      GTEST_SKIP() << Program << " is missing (packages openbox, xdotool, x11-utils, imagemagick)";
    if (!GetParam()) return;
    ASSERT_TRUE(Meterix::Testing::StartOpenbox(Manager, "", Meterix::Testing::DefaultWaitLimit));
  }
  void TearDown() override { Manager.reset(); }
  std::unique_ptr<TDesktopProgram> Manager;
};

TEST_P(VellumHintX11, HoveringACutOffCellShowsItsTextOverTheCell) {
  std::map<PVellumNode, std::string> Texts;
  TVellumStringTree Tree;
  Tree.setWindowTitle("hints");
  Tree.resize(260, 160);
  Tree.move(40, 60);
  Tree.SetDefaultNodeHeight(22);
  Tree.SetColor(Meterix::Platform::RGBToColor(255, 255, 255));
  Tree.Header().Options.Include(hoVisible);
  Tree.Header().Columns().Add().SetWidth(110);
  Tree.Header().Columns().Add().SetWidth(110);
  Tree.SetHintMode(hmTooltip);
  Tree.SetShowHint(true);
  Tree.OnGetText = [&](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType Type, std::string& Text) {
    if (Type == ttNormal) Text = Column <= 0 ? Texts[Node] : "";
  };
  const std::string Long = "a first cell far too long for its column";
  Texts[Tree.AddChild(nullptr)] = "short";
  PVellumNode LongRow = Tree.AddChild(nullptr);
  Texts[LongRow] = Long;
  Tree.show();
  ASSERT_TRUE(WaitUntil([&] { return Tree.windowHandle() && Tree.windowHandle()->isExposed(); }));
  // Qt asks for tooltips in the active window only: the person is at work
  // in this one.
  RunProgram({"/usr/bin/xdotool", GetParam() ? "windowactivate" : "windowfocus", "--sync",
              std::to_string(Tree.winId())});
  ASSERT_TRUE(WaitUntil([&] { return Tree.isActiveWindow(); })) << "the window never became active";
  Meterix::Testing::SyncWithX();
  THoverRequests Hovers(Tree.viewport());

  // A fitting cell first: no hint, however long the pointer rests.
  const TRect Short = Tree.GetDisplayRect(Tree.GetFirst(), 0, true, true, true);
  const QPoint ShortAt = Tree.viewport()->mapToGlobal(QPoint(Short.Left + 5, (Short.Top + Short.Bottom) / 2));
  ASSERT_EQ(RunProgram({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(ShortAt.x()),
                        std::to_string(ShortAt.y())}),
            0);
  ASSERT_TRUE(WaitUntil([&] { return Hovers.Count > 0; })) << "the pointer's rest was never reported";
  Meterix::Testing::SyncWithX();
  EXPECT_FALSE(Tree.HintWindow() && Tree.HintWindow()->isVisible()) << "a fitting cell shows no hint";

  // Then the cut-off one.
  const TRect Text = Tree.GetDisplayRect(LongRow, 0, true, true, true);
  const QRect Want(Tree.viewport()->mapToGlobal(QPoint(Text.Left, Text.Top)), QSize(int(Text.Width()), int(Text.Height())));
  const QPoint At = Tree.viewport()->mapToGlobal(QPoint(Text.Left + 10, (Text.Top + Text.Bottom) / 2));
  ASSERT_EQ(RunProgram({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(At.x()), std::to_string(At.y())}), 0);
  ASSERT_TRUE(WaitUntil([&] { return Tree.HintWindow() && Tree.HintWindow()->isVisible(); }))
      << "no hint after the hover delay";
  // The hint's map and whatever the window system answers it with (a
  // leave of the tree under it) have been handled.
  Meterix::Testing::SyncWithX();
  TVellumTreeHintWindow* Hint = Tree.HintWindow();
  ASSERT_TRUE(Hint->isVisible()) << "the hint went away again by itself";
  EXPECT_EQ(Hint->geometry(), Want);

  // The server's view: a mapped window of exactly that place and size.
  // (Looked up by its place: the toolkit may have made the native window
  // anew since it last reported an id.)
  const TServerView View = AskServer(Want);
  EXPECT_TRUE(View.Viewable) << View.Raw;
  EXPECT_EQ(View.Geometry, Want) << View.Raw;

  // And the screen: the hint's background where the second column would
  // otherwise show the tree's white.
  const QImage Shot = Screen(GetParam() ? "openbox" : "bare");
  ASSERT_FALSE(Shot.isNull()) << "import failed";
  const QColor Base = Hint->palette().color(QPalette::ToolTipBase);
  const QPoint Probe(Want.right() - 2, Want.top() + 2);
  ASSERT_TRUE(Want.right() > Tree.viewport()->mapToGlobal(QPoint(110, 0)).x()) << "the hint reaches the next column";
  EXPECT_EQ(QColor(Shot.pixel(Probe)), Base) << "at " << Probe.x() << "," << Probe.y() << ": " << std::hex
                                              << Shot.pixel(Probe);

  // The pointer leaving the tree takes the hint away.
  ASSERT_EQ(RunProgram({"/usr/bin/xdotool", "mousemove", "--sync", "600", "450"}), 0);
  EXPECT_TRUE(WaitUntil([&] { return !Hint->isVisible(); })) << "the hint stayed after the pointer left";
}

INSTANTIATE_TEST_SUITE_P(WindowManager, VellumHintX11, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? std::string("Openbox") : std::string("None");
                         });

}  // namespace
}  // namespace Vellum
