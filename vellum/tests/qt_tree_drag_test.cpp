// Drag and drop between two tree widgets on the offscreen platform, driven
// with QTest as a person's mouse and keys would arrive: a row pressed in
// the left tree, moved beyond the drag threshold, carried over the right
// tree and released there.  The right tree's drop handler does what a list
// window would: it moves the dragged rows (copies them with Ctrl) to the
// place the drop mode names.  Nothing sets a drag manager by hand: the
// widgets find each other through the program's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/drag_manager.h"
#include "vellum/tests/drag_tree_setup.h"
#include "vellum/qt/vellum_qt_drag_manager.h"
#include "vellum/qt/vellum_string_tree.h"

namespace Vellum {
namespace {

constexpr int32_t RowHeight = 20;

// Counts the releases a widget receives that did not come from the window
// system: the source's button-up at the end of a drag.
struct TSyntheticReleases : QObject {
  int Count = 0;
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::MouseButtonRelease && !Event->spontaneous()) ++Count;
    return false;
  }
};

// Two trees side by side in one window; each node's text is kept here.
struct TTwoTrees {
  // Before the window: the trees forget their texts as they go.
  std::map<PVellumNode, std::string> Texts;
  QWidget Window;
  TVellumStringTree* Left = new TVellumStringTree(&Window);
  TVellumStringTree* Right = new TVellumStringTree(&Window);
  int Drops = 0;
  std::vector<TVellumDragState> Overs;

  TTwoTrees() {
    auto* Layout = new QHBoxLayout(&Window);
    Layout->addWidget(Left);
    Layout->addWidget(Right);
    Window.resize(440, 240);
    for (TVellumStringTree* T : {Left, Right}) {
      SetUpDragTree(*T, RowHeight, Texts);
    }
    for (const char* Text : {"l0", "l1", "l2"}) Add(Left, Text);
    for (const char* Text : {"r0", "r1", "r2"}) Add(Right, Text);
    Right->OnDragOver = [this](TBaseVellumTree* Sender, TVellumDragObject* Source, TShiftState, TVellumDragState State,
                               TPoint, TVellumDropMode, bool& Accept) {
      Overs.push_back(State);
      Accept = Source != Sender;
    };
    Right->OnDragDrop = [this](TBaseVellumTree* Sender, TVellumDragObject* Source, TShiftState Shift, TPoint,
                               TVellumDropMode Mode) { Drop(Sender, dynamic_cast<TBaseVellumTree*>(Source), Shift, Mode); };
    Window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QApplication::setActiveWindow(&Window);
    Left->setFocus();
    QApplication::processEvents();
  }

  PVellumNode Add(TVellumStringTree* Tree, const std::string& Text, PVellumNode Parent = nullptr) {
    PVellumNode Node = Tree->AddChild(Parent);
    Texts[Node] = Text;
    return Node;
  }

  // The list window's part: the source's selected rows go above, below or
  // into the target row (to the end without one); Ctrl copies them.
  void Drop(TBaseVellumTree* Target, TBaseVellumTree* Source, TShiftState Shift, TVellumDropMode Mode) {
    ++Drops;
    ASSERT_NE(Source, nullptr) << "the source tree travels itself";
    std::vector<PVellumNode> Dragged;
    for (PVellumNode N = Source->GetFirst(); N; N = Source->GetNext(N))
      if (Source->GetSelected(N)) Dragged.push_back(N);
    PVellumNode At = Target->DropTargetNode();
    for (PVellumNode N : Dragged) {
      PVellumNode New;
      if (!At || Mode == dmNowhere) New = Target->AddChild(nullptr);
      else if (Mode == dmAbove) New = Target->InsertNode(At, amInsertBefore);
      else if (Mode == dmBelow) New = Target->InsertNode(At, amInsertAfter);
      else New = Target->InsertNode(At, amAddChildLast);
      Texts[New] = Texts[N];
      // Rows dropped below keep their order: the next goes after this one.
      if (Mode == dmBelow) At = New;
      if (!Shift.Contains(ssCtrl)) Source->DeleteNode(N);
    }
    if (At && Mode == dmOnNode) Target->SetExpanded(At, true);
  }

  // A tree's rows in walk order, children indented by "+".
  std::vector<std::string> Rows(TVellumStringTree* Tree) {
    std::vector<std::string> Out;
    for (PVellumNode N = Tree->GetFirst(); N; N = Tree->GetNext(N))
      Out.push_back(std::string(Tree->GetNodeLevel(N), '+') + Texts[N]);
    return Out;
  }
  PVellumNode Row(TVellumStringTree* Tree, const std::string& Text) {
    for (PVellumNode N = Tree->GetFirst(); N; N = Tree->GetNext(N))
      if (Texts[N] == Text) return N;
    return nullptr;
  }
  QPoint LabelOf(TVellumStringTree* Tree, const std::string& Text) {
    const TRect R = Tree->GetDisplayRect(Row(Tree, Text), NoColumn, true);
    return {(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2};
  }

  // Presses l-row Text's label and moves beyond the drag threshold.
  void Lift(const std::string& Text, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    const QPoint At = LabelOf(Left, Text);
    QTest::mousePress(Left->viewport(), Qt::LeftButton, Modifiers, At);
    ASSERT_TRUE(Left->TreeStates().Contains(tsDragPending)) << "the press may start a drag";
    const int Step = QApplication::startDragDistance() + 2;
    QTest::mouseMove(Left->viewport(), At + QPoint(0, Step));
    QTest::mouseMove(Left->viewport(), At + QPoint(Step, Step));
  }
};

enum TPlace { Above, Label, Below, Empty };

// A point of the right tree's row Text: in its upper or lower half right
// of the label, on the label, or in the empty area under the rows.
QPoint PointOf(TTwoTrees& T, const std::string& Text, TPlace Place) {
  if (Place == Empty) return {60, T.Right->viewport()->height() - 5};
  if (Place == Label) return T.LabelOf(T.Right, Text);
  const TRect R = T.Right->GetDisplayRect(T.Row(T.Right, Text), NoColumn, false);
  const int X = T.Right->viewport()->width() - 10;
  return {X, Place == Above ? R.Top + 2 : R.Bottom - 3};
}

TEST(VellumWidgetDragTest, ARowCarriedIntoTheOtherTreeMovesOrCopiesPerDropMode) {
  struct TCase {
    const char* Dragged;
    const char* Target;
    TPlace Place;
    Qt::KeyboardModifiers Modifiers;
    std::vector<std::string> Left, Right;
  };
  const TCase Cases[] = {
      {"l1", "r1", Above, Qt::NoModifier, {"l0", "l2"}, {"r0", "l1", "r1", "r2"}},
      {"l1", "r1", Below, Qt::NoModifier, {"l0", "l2"}, {"r0", "r1", "l1", "r2"}},
      {"l0", "r2", Label, Qt::NoModifier, {"l1", "l2"}, {"r0", "r1", "r2", "+l0"}},
      {"l2", "r0", Above, Qt::ControlModifier, {"l0", "l1", "l2"}, {"l2", "r0", "r1", "r2"}},
      {"l1", "r2", Empty, Qt::NoModifier, {"l0", "l2"}, {"r0", "r1", "r2", "l1"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Dragged) + " -> " + Case.Target);
    TTwoTrees T;
    TSyntheticReleases Releases;
    T.Left->viewport()->installEventFilter(&Releases);
    T.Lift(Case.Dragged);
    ASSERT_TRUE(VellumDragManager().Dragging()) << "the press never became a drag";
    EXPECT_EQ(QWidget::mouseGrabber(), T.Left->viewport()) << "the source holds the pointer";
    const QPoint P = PointOf(T, Case.Target, Case.Place);
    QTest::mouseMove(T.Right->viewport(), P - QPoint(0, 1));
    QTest::mouseMove(T.Right->viewport(), P);
    EXPECT_EQ(VellumDragManager().Target(), T.Right);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::DragMoveCursor) << "a drop would be taken here";
    QTest::mouseRelease(T.Right->viewport(), Qt::LeftButton, Case.Modifiers, P);
    EXPECT_EQ(T.Drops, 1);
    EXPECT_EQ(T.Rows(T.Left), Case.Left);
    EXPECT_EQ(T.Rows(T.Right), Case.Right);
    // The end: the pointer is free, both trees out of their drag states,
    // and the source heard its button go up as a Qt event to its viewport.
    EXPECT_FALSE(VellumDragManager().Dragging());
    EXPECT_FALSE(Meterix::Platform::DragManager().Dragging());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Releases.Count, 1);
    EXPECT_FALSE(T.Left->TreeStates().Intersects({tsDragging, tsDragPending, tsLeftButtonDown}));
    EXPECT_FALSE(T.Right->TreeStates().Contains(tsDragging));
    EXPECT_EQ(T.Right->DropTargetNode(), nullptr);
  }
}

TEST(VellumWidgetDragTest, EnterMoveAndLeaveReachTheTargetAndEscCancels) {
  TTwoTrees T;
  T.Lift("l1");
  ASSERT_TRUE(VellumDragManager().Dragging());
  QTest::mouseMove(T.Right->viewport(), PointOf(T, "r0", Above));
  QTest::mouseMove(T.Right->viewport(), PointOf(T, "r1", Below));
  // Back over the source: the right tree is left.
  QTest::mouseMove(T.Left->viewport(), T.LabelOf(T.Left, "l2"));
  QTest::mouseMove(T.Right->viewport(), PointOf(T, "r2", Above));
  EXPECT_EQ(T.Right->DropTargetNode(), T.Row(T.Right, "r2"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(T.Overs, (std::vector<TVellumDragState>{dsDragEnter, dsDragMove, dsDragLeave, dsDragEnter, dsDragLeave}));
  EXPECT_FALSE(VellumDragManager().Dragging());
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(T.Right->DropTargetNode(), nullptr);
  // The button going up afterwards drops nothing anywhere.
  QTest::mouseRelease(T.Right->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(T, "r2", Above));
  EXPECT_EQ(T.Drops, 0);
  EXPECT_EQ(T.Rows(T.Left), (std::vector<std::string>{"l0", "l1", "l2"}));
  EXPECT_EQ(T.Rows(T.Right), (std::vector<std::string>{"r0", "r1", "r2"}));
  EXPECT_FALSE(T.Left->TreeStates().Intersects({tsDragging, tsDragPending, tsLeftButtonDown}));
}

TEST(VellumWidgetDragTest, ARefusedDropAndAReleaseOverNoTreeDropNothing) {
  for (bool OverSource : {true, false}) {
    TTwoTrees T;
    T.Lift("l1");
    ASSERT_TRUE(VellumDragManager().Dragging());
    // Over the source itself the right tree's handler is not asked; the
    // left one has none, so nothing accepts.  Outside both trees there is
    // no target at all.
    const QPoint Global = OverSource ? T.Left->viewport()->mapToGlobal(T.LabelOf(T.Left, "l2"))
                                     : T.Window.mapToGlobal(QPoint(T.Window.width() - 2, T.Window.height() - 2));
    QTest::mouseMove(&T.Window, T.Window.mapFromGlobal(Global));
    EXPECT_EQ(VellumDragManager().Target(), OverSource ? T.Left : nullptr);
    EXPECT_FALSE(VellumDragManager().Accepted());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ForbiddenCursor);
    QTest::mouseRelease(&T.Window, Qt::LeftButton, Qt::NoModifier, T.Window.mapFromGlobal(Global));
    EXPECT_EQ(T.Drops, 0);
    EXPECT_EQ(T.Rows(T.Left), (std::vector<std::string>{"l0", "l1", "l2"}));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_FALSE(T.Left->TreeStates().Intersects({tsDragging, tsDragPending, tsLeftButtonDown}));
  }
}

TEST(VellumWidgetDragTest, TheSourceGoingAwayMidDragLetsThePointerGo) {
  TTwoTrees T;
  T.Lift("l1");
  ASSERT_TRUE(VellumDragManager().Dragging());
  QTest::mouseMove(T.Right->viewport(), PointOf(T, "r1", Above));
  ASSERT_EQ(T.Right->DropTargetNode(), T.Row(T.Right, "r1"));
  delete T.Left;
  T.Left = nullptr;
  EXPECT_FALSE(VellumDragManager().Dragging());
  EXPECT_FALSE(Meterix::Platform::DragManager().Dragging());
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  EXPECT_EQ(T.Right->DropTargetNode(), nullptr);
  QTest::mouseRelease(T.Right->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(T, "r1", Above));
  EXPECT_EQ(T.Drops, 0);
}

}  // namespace
}  // namespace Vellum
