// A row carried from one tree window into another on a real X server, with
// xdotool's button down, moves and button up, as a person would drag it:
// once with openbox managing the windows (started and stopped by its
// process id) and once with no window manager at all.  The source's
// viewport holds the pointer through the X server's grab, the drop lands
// where the pointer was released, and Esc cancels.  While the drag rests
// over a collapsed row it opens after the tree's expand delay, and near the
// target's lower edge the target scrolls on its own.
//
// ctest runs this program under xvfb-run on a 640 x 480 screen.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "tests/support/temp_data_folder.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "vellum/qt/vellum_qt_drag_manager.h"
#include "vellum/qt/vellum_string_tree.h"
#include "vellum/tests/drag_tree_setup.h"

namespace Vellum {
namespace {

using Meterix::Testing::RunProgram;
using Meterix::Testing::TDesktopProgram;
using Meterix::Testing::WaitUntil;

bool Xdotool(std::vector<std::string> Args) {
  Args.insert(Args.begin(), "/usr/bin/xdotool");
  const bool Ok = RunProgram(Args) == 0;
  // xdotool's input reached the server before it ended: what it caused
  // has been handled on return.
  Meterix::Testing::SyncWithX();
  return Ok;
}

bool MoveTo(QPoint Global) { return Xdotool({"mousemove", "--sync", std::to_string(Global.x()), std::to_string(Global.y())}); }

// One top-level window per tree, side by side; the texts are kept here.
struct TTreeWindows {
  // Before the trees: they forget their texts as they go.
  std::map<PVellumNode, std::string> Texts;
  TVellumStringTree Left, Right;
  int Drops = 0;

  TTreeWindows() {
    int X = 20;
    for (TVellumStringTree* T : {&Left, &Right}) {
      T->setWindowTitle(T == &Left ? "left" : "right");
      T->resize(240, 200);
      T->move(X, 60);
      X += 320;
      SetUpDragTree(*T, 20, Texts);
    }
    for (const char* Text : {"l0", "l1", "l2"}) Texts[Left.AddChild(nullptr)] = Text;
    for (const char* Text : {"r0", "r1", "r2"}) Texts[Right.AddChild(nullptr)] = Text;
    Right.OnDragOver = [](TBaseVellumTree* Sender, TVellumDragObject* Source, TShiftState, TVellumDragState, TPoint,
                          TVellumDropMode, bool& Accept) { Accept = Source != Sender; };
    // Moves the source's focused row to the drop place.
    Right.OnDragDrop = [this](TBaseVellumTree* Sender, TVellumDragObject* Object, TShiftState, TPoint,
                              TVellumDropMode Mode) {
      ++Drops;
      auto* Source = dynamic_cast<TBaseVellumTree*>(Object);
      PVellumNode Dragged = Source ? Source->FocusedNode() : nullptr;
      PVellumNode At = Sender->DropTargetNode();
      if (!Dragged || !At) return;
      const TVellumNodeAttachMode Attach = Mode == dmAbove   ? amInsertBefore
                                           : Mode == dmBelow ? amInsertAfter
                                                             : amAddChildLast;
      Texts[Sender->InsertNode(At, Attach)] = Texts[Dragged];
      Source->DeleteNode(Dragged);
    };
    Left.show();
    Right.show();
  }

  std::vector<std::string> Rows(TVellumStringTree& Tree) {
    std::vector<std::string> Out;
    for (PVellumNode N = Tree.GetFirst(); N; N = Tree.GetNext(N))
      Out.push_back(std::string(Tree.GetNodeLevel(N), '+') + Texts[N]);
    return Out;
  }
  PVellumNode Row(TVellumStringTree& Tree, const std::string& Text) {
    for (PVellumNode N = Tree.GetFirst(); N; N = Tree.GetNext(N))
      if (Texts[N] == Text) return N;
    return nullptr;
  }
  // Screen points of a row: its label's middle, or right of the label in
  // the row's upper or lower half.
  QPoint Label(TVellumStringTree& Tree, const std::string& Text) {
    const TRect R = Tree.GetDisplayRect(Row(Tree, Text), NoColumn, true);
    return Tree.viewport()->mapToGlobal(QPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2));
  }
  QPoint Half(TVellumStringTree& Tree, const std::string& Text, bool Upper) {
    const TRect R = Tree.GetDisplayRect(Row(Tree, Text), NoColumn, false);
    return Tree.viewport()->mapToGlobal(QPoint(Tree.viewport()->width() - 20, Upper ? R.Top + 3 : R.Bottom - 4));
  }
};

class VellumDragX11 : public ::testing::TestWithParam<bool> {
 protected:
  // One openbox serves every test that wants one, started when the first
  // of them begins: an openbox started again after an earlier one had
  // carried these drags was seen to leave new windows unmapped.  A test
  // without a window manager stops it.
  void SetUp() override {
    if (const char* Why = Meterix::Testing::XvfbSkipReason()) GTEST_SKIP() << Why;
    if (const std::string Program = Meterix::Testing::MissingProgram(
            {"/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/xprop", "/usr/bin/xwininfo"});
        !Program.empty())
      GTEST_SKIP() << Program << " is missing (packages openbox, xdotool, x11-utils)";
    if (!GetParam()) {
      Manager.reset();
      return;
    }
    if (Manager) return;
    ASSERT_TRUE(Meterix::Testing::StartOpenbox(Manager, "", Meterix::Testing::DefaultWaitLimit));
  }

  static void TearDownTestSuite() { Manager.reset(); }

  static inline std::unique_ptr<TDesktopProgram> Manager;

  static ::testing::AssertionResult Shown(TTreeWindows& W) {
    const bool Ok = WaitUntil([&] {
      return W.Left.windowHandle() && W.Left.windowHandle()->isExposed() && W.Right.windowHandle() &&
             W.Right.windowHandle()->isExposed();
    });
    Meterix::Testing::SyncWithX();
    if (Ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the windows never showed:\n"
                                         << Meterix::Testing::QueryX11Window(W.Left.winId()).Raw
                                         << Meterix::Testing::QueryX11Window(W.Right.winId()).Raw;
  }
};

TEST_P(VellumDragX11, ARowDraggedIntoTheOtherWindowLandsWhereReleased) {
  struct TCase {
    const char* Dragged;
    const char* Target;
    int Place;  // 0 upper half, 1 label, 2 lower half
    std::vector<std::string> Left, Right;
  };
  const TCase Cases[] = {
      {"l1", "r1", 0, {"l0", "l2"}, {"r0", "l1", "r1", "r2"}},
      {"l0", "r2", 1, {"l1", "l2"}, {"r0", "r1", "r2", "+l0"}},
      {"l2", "r0", 2, {"l0", "l1"}, {"r0", "l2", "r1", "r2"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Dragged) + " -> " + Case.Target);
    TTreeWindows W;
    ASSERT_TRUE(Shown(W));
    const QPoint From = W.Label(W.Left, Case.Dragged);
    const QPoint To = Case.Place == 1 ? W.Label(W.Right, Case.Target) : W.Half(W.Right, Case.Target, Case.Place == 0);
    ASSERT_TRUE(MoveTo(From));
    ASSERT_TRUE(Xdotool({"mousedown", "1"}));
    // Out of the threshold, across the gap between the windows, onto the
    // target row.
    ASSERT_TRUE(MoveTo(From + QPoint(0, QApplication::startDragDistance() + 4)));
    ASSERT_TRUE(WaitUntil([] { return VellumDragManager().Dragging(); })) << "the press never became a drag";
    EXPECT_EQ(QWidget::mouseGrabber(), W.Left.viewport());
    ASSERT_TRUE(MoveTo({(From.x() + To.x()) / 2, To.y()}));
    ASSERT_TRUE(MoveTo(To - QPoint(1, 0)));
    ASSERT_TRUE(MoveTo(To));
    ASSERT_TRUE(WaitUntil([&] { return VellumDragManager().Target() == &W.Right; })) << "never over the right tree";
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(WaitUntil([&] { return !VellumDragManager().Dragging(); }));
    EXPECT_EQ(W.Drops, 1);
    EXPECT_EQ(W.Rows(W.Left), Case.Left);
    EXPECT_EQ(W.Rows(W.Right), Case.Right);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_FALSE(W.Left.TreeStates().Intersects({tsDragging, tsDragPending, tsLeftButtonDown}));
  }
}

TEST_P(VellumDragX11, EscCancelsTheDrag) {
  TTreeWindows W;
  ASSERT_TRUE(Shown(W));
  const QPoint From = W.Label(W.Left, "l1");
  const QPoint To = W.Half(W.Right, "r1", true);
  ASSERT_TRUE(MoveTo(From));
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  ASSERT_TRUE(MoveTo(From + QPoint(0, QApplication::startDragDistance() + 4)));
  ASSERT_TRUE(MoveTo(To));
  ASSERT_TRUE(WaitUntil([&] { return W.Right.DropTargetNode() == W.Row(W.Right, "r1"); }));
  // The key goes to whichever window has the keyboard: the source took it
  // with the press (or, without a window manager, the pointer's window).
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  ASSERT_TRUE(WaitUntil([] { return !VellumDragManager().Dragging(); })) << "Esc did not cancel";
  EXPECT_EQ(W.Right.DropTargetNode(), nullptr);
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  EXPECT_EQ(W.Drops, 0);
  EXPECT_EQ(W.Rows(W.Left), (std::vector<std::string>{"l0", "l1", "l2"}));
  EXPECT_EQ(W.Rows(W.Right), (std::vector<std::string>{"r0", "r1", "r2"}));
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// The drag rests on a collapsed row: it stays closed for a while, opens
// once the expand delay has passed, and the row dropped on its child lands
// under that child.
TEST_P(VellumDragX11, ARowRestingOverACollapsedRowOpensItAfterTheDelay) {
  TTreeWindows W;
  PVellumNode R1 = W.Row(W.Right, "r1");
  W.Texts[W.Right.AddChild(R1)] = "r1a";
  // Long enough that the row is surely closed when the pointer has just
  // arrived, however slow the machine.
  W.Right.SetAutoExpandDelay(3000);
  ASSERT_TRUE(W.Right.TreeOptions().AutoOptions().Contains(toAutoDropExpand));
  ASSERT_TRUE(Shown(W));
  const QPoint From = W.Label(W.Left, "l0");
  const QPoint To = W.Label(W.Right, "r1");
  ASSERT_TRUE(MoveTo(From));
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  ASSERT_TRUE(MoveTo(From + QPoint(0, QApplication::startDragDistance() + 4)));
  ASSERT_TRUE(WaitUntil([] { return VellumDragManager().Dragging(); })) << "the press never became a drag";
  ASSERT_TRUE(MoveTo(To - QPoint(1, 0)));
  ASSERT_TRUE(MoveTo(To));
  ASSERT_TRUE(WaitUntil([&] { return W.Right.DropTargetNode() == R1; })) << "never over r1";
  EXPECT_FALSE(W.Right.GetExpanded(R1)) << "opened before the delay";
  EXPECT_TRUE(WaitUntil([&] { return W.Right.GetExpanded(R1); })) << "never opened";
  const QPoint Child = W.Label(W.Right, "r1a");
  ASSERT_TRUE(MoveTo(Child - QPoint(1, 0)));
  ASSERT_TRUE(MoveTo(Child));
  ASSERT_TRUE(WaitUntil([&] { return W.Right.DropTargetNode() == W.Row(W.Right, "r1a"); }));
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(WaitUntil([] { return !VellumDragManager().Dragging(); }));
  EXPECT_EQ(W.Drops, 1);
  EXPECT_EQ(W.Rows(W.Left), (std::vector<std::string>{"l1", "l2"}));
  EXPECT_EQ(W.Rows(W.Right), (std::vector<std::string>{"r0", "r1", "+r1a", "++l0", "r2"}));
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// A drag resting near the target's lower edge scrolls it on, step after
// step, and stops when the pointer moves back into the middle; the drop
// then lands on a row that was out of sight when the drag began.
TEST_P(VellumDragX11, ADragNearTheTargetsLowerEdgeScrollsIt) {
  TTreeWindows W;
  for (int I = 3; I < 40; ++I) W.Texts[W.Right.AddChild(nullptr)] = std::string("r").append(std::to_string(I));
  auto Auto = W.Right.TreeOptions().AutoOptions();
  Auto.Include(toAutoScroll);
  W.Right.TreeOptions().SetAutoOptions(Auto);
  W.Right.SetAutoScrollDelay(200);
  W.Right.SetAutoScrollInterval(50);
  ASSERT_TRUE(Shown(W));
  const int32_t Step = int32_t(W.Right.ScrollBarOptions().VerticalIncrement());
  const QPoint From = W.Label(W.Left, "l1");
  const QPoint Middle = W.Right.viewport()->mapToGlobal(W.Right.viewport()->rect().center());
  // Inside the edge zone, a row's height above the viewport's lower edge.
  const QPoint Edge = W.Right.viewport()->mapToGlobal(
      QPoint(W.Right.viewport()->width() / 2, W.Right.viewport()->height() - int(W.Right.DefaultNodeHeight()) / 2));
  ASSERT_TRUE(MoveTo(From));
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  ASSERT_TRUE(MoveTo(From + QPoint(0, QApplication::startDragDistance() + 4)));
  ASSERT_TRUE(WaitUntil([] { return VellumDragManager().Dragging(); })) << "the press never became a drag";
  ASSERT_TRUE(MoveTo(Middle));
  ASSERT_TRUE(WaitUntil([&] { return VellumDragManager().Target() == &W.Right; })) << "never over the right tree";
  EXPECT_EQ(W.Right.OffsetY(), 0) << "the middle is no edge";
  const PVellumNode Unscrolled = W.Right.DropTargetNode();
  ASSERT_NE(Unscrolled, nullptr);
  ASSERT_TRUE(MoveTo(Edge));
  // More than the one step the move itself makes: the timer goes on.
  EXPECT_TRUE(WaitUntil([&] { return W.Right.OffsetY() <= -3 * Step; })) << "offset " << W.Right.OffsetY();
  ASSERT_TRUE(MoveTo(Middle));
  ASSERT_TRUE(MoveTo(Middle + QPoint(1, 0)));
  // The moves into the middle have been handled: the scroll timer is off,
  // so no later step can come.
  EXPECT_FALSE(W.Right.TreeStates().Intersects({tsScrollPending, tsScrolling})) << "still scrolling in the middle";
  PVellumNode Target = W.Right.DropTargetNode();
  ASSERT_NE(Target, nullptr);
  EXPECT_NE(Target, Unscrolled) << "the same row under the pointer as before the scroll";
  const std::string TargetText = W.Texts[Target];
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(WaitUntil([] { return !VellumDragManager().Dragging(); }));
  EXPECT_EQ(W.Drops, 1);
  EXPECT_EQ(W.Row(W.Left, "l1"), nullptr);
  // The dropped row lies beside (or under) the row it was dropped on.
  const std::vector<std::string> Rows = W.Rows(W.Right);
  const auto At = std::find(Rows.begin(), Rows.end(), TargetText);
  ASSERT_NE(At, Rows.end());
  const bool Beside = (At != Rows.begin() && *(At - 1) == "l1") || (At + 1 != Rows.end() && (*(At + 1) == "l1" || *(At + 1) == "+l1"));
  EXPECT_TRUE(Beside) << "dropped on " << TargetText;
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, VellumDragX11, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? std::string("Openbox") : std::string("None");
                         });

}  // namespace
}  // namespace Vellum
