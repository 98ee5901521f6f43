// Drag and drop between two trees through the in-process drag manager, on
// fake windows side by side: the left tree's client area is the screen's
// x 0..199, the right one's x 300..499 (both y 0..99).  Rows are 25 high.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/core/vellum_drag_manager.h"
#include "vellum/tests/input_fixture.h"

namespace Vellum::Testing {
namespace {

struct TDragTest : ::testing::Test {
  // The manager outlives the trees: each tells it when it goes.
  TVellumDragManager Manager{[this](TPoint P, TPoint& Client) -> TBaseVellumTree* {
    if (P.Y < 0 || P.Y >= 100) return nullptr;
    if (P.X >= 0 && P.X < 200) {
      Client = P;
      return &Left;
    }
    if (P.X >= 300 && P.X < 500) {
      Client = {P.X - 300, P.Y};
      return &Right;
    }
    return nullptr;
  }};
  TFakeVellumHost LeftHost, RightHost;
  TInputTree Left{&LeftHost}, Right{&RightHost};
  std::vector<PVellumNode> LeftRows, RightRows;
  struct TDrop {
    TVellumDragObject* Source;
    PVellumNode Target;
    TVellumDropMode Mode;
  };
  std::vector<TDrop> Drops;
  std::vector<TVellumDragState> Overs;

  TDragTest() {
    for (auto* T : {&Left, &Right}) {
      T->SetAutoOption(toAutoSort, false);
      T->SetDragMode(dmAutomatic);
      T->SetDragManager(&Manager);
    }
    // A press anywhere on a row may start a drag.
    Left.SetMiscOption(toFullRowDrag, true);
    LeftHost.Tree = &Left;
    RightHost.Tree = &Right;
    for (const char* Text : {"l0", "l1", "l2"}) LeftRows.push_back(Left.Add(Text));
    for (const char* Text : {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"}) RightRows.push_back(Right.Add(Text));
    Right.Add("r1 child", RightRows[1]);
    Right.OnDragOver = [this](TBaseVellumTree*, TVellumDragObject*, TShiftState, TVellumDragState State, TPoint,
                              TVellumDropMode, bool& Accept) {
      Overs.push_back(State);
      Accept = true;
    };
    Right.OnDragDrop = [this](TBaseVellumTree* Sender, TVellumDragObject* Source, TShiftState, TPoint,
                              TVellumDropMode Mode) {
      Drops.push_back({Source, Sender->DropTargetNode(), Mode});
    };
  }
  // Presses on l1's label and moves past the threshold.
  void StartDrag() {
    Left.MouseDown(mbLeft, {}, {30, 35});
    ASSERT_TRUE(Left.TreeStates().Contains(tsDragPending));
    LeftHost.Mouse = {30, 45};
    Left.MouseMove({ssLeft}, LeftHost.Mouse);
    ASSERT_TRUE(Manager.Dragging());
  }
};

TEST_F(TDragTest, DropModesAboveOnAndBelow) {
  Right.SetSelectionOption(toFullRowSelect, false);
  struct TCase {
    TPoint P;  // right tree client point
    bool ShowDropmark;
    int Row;
    TVellumDropMode Mode;
  };
  // r2: rows 50..75, middle 62; label [22, 51).
  const std::vector<TCase> Cases = {
      {{150, 55}, true, 2, dmAbove},   {{150, 62}, true, 2, dmBelow}, {{150, 74}, true, 2, dmBelow},
      {{30, 55}, true, 2, dmOnNode},   {{150, 55}, false, 2, dmOnNode},
  };
  for (const TCase& Case : Cases) {
    Drops.clear();
    Right.SetPaintOption(toShowDropmark, Case.ShowDropmark);
    StartDrag();
    Manager.MouseMove({300 + Case.P.X, Case.P.Y}, {ssLeft});
    EXPECT_EQ(Right.DropTargetNode(), RightRows[static_cast<size_t>(Case.Row)]);
    EXPECT_EQ(Right.LastDropMode(), Case.Mode);
    Manager.MouseUp({300 + Case.P.X, Case.P.Y}, {});
    ASSERT_EQ(Drops.size(), 1u);
    EXPECT_EQ(Drops[0].Source, &Left);
    EXPECT_EQ(Drops[0].Target, RightRows[static_cast<size_t>(Case.Row)]);
    EXPECT_EQ(Drops[0].Mode, Case.Mode);
    EXPECT_EQ(Right.DropTargetNode(), nullptr) << "forgotten after the drop";
    EXPECT_FALSE(Left.TreeStates().Intersects({tsDragging, tsDragPending, tsLeftButtonDown}));
    EXPECT_FALSE(Right.TreeStates().Contains(tsDragging));
  }
}

TEST_F(TDragTest, EnterMoveLeaveInOrderAndEscapeCancels) {
  StartDrag();
  Manager.MouseMove({150, 10}, {ssLeft});   // still over the source: no events on the right
  Manager.MouseMove({350, 10}, {ssLeft});   // enter
  Manager.MouseMove({350, 40}, {ssLeft});   // move
  Manager.MouseMove({250, 40}, {ssLeft});   // the gap: leave
  Manager.MouseMove({350, 60}, {ssLeft});   // enter again
  Manager.Cancel();                         // Esc
  EXPECT_EQ(Overs, (std::vector<TVellumDragState>{dsDragEnter, dsDragMove, dsDragLeave, dsDragEnter, dsDragLeave}));
  EXPECT_TRUE(Drops.empty());
  EXPECT_FALSE(Manager.Dragging());
  EXPECT_EQ(Right.DropTargetNode(), nullptr);
  EXPECT_FALSE(Left.TreeStates().Intersects({tsDragging, tsDragPending, tsLeftButtonDown}));
}

TEST_F(TDragTest, TargetExpandsAfterTheDelay) {
  Right.SetAutoExpandDelay(700);
  StartDrag();
  Manager.MouseMove({330, 35}, {ssLeft});  // r1, which has a child
  RightHost.AdvanceClock(699);
  EXPECT_FALSE(Right.GetExpanded(RightRows[1]));
  RightHost.AdvanceClock(1);
  EXPECT_TRUE(Right.GetExpanded(RightRows[1]));
  // Moving on to another row before the delay expands nothing.
  Right.SetExpanded(RightRows[1], false);
  Manager.MouseMove({330, 10}, {ssLeft});
  Manager.MouseMove({330, 35}, {ssLeft});
  RightHost.AdvanceClock(400);
  Manager.MouseMove({330, 85}, {ssLeft});
  RightHost.AdvanceClock(400);
  EXPECT_FALSE(Right.GetExpanded(RightRows[1]));
  Manager.Cancel();
}

TEST_F(TDragTest, ScrollsNearTheEdge) {
  Right.SetAutoOption(toAutoScroll, true);
  Right.SetAutoScrollDelay(200);
  Right.SetAutoScrollInterval(100);
  StartDrag();
  RightHost.Mouse = {150, 95};
  Manager.MouseMove({450, 95}, {ssLeft});  // enter
  EXPECT_EQ(Right.OffsetY(), -20) << "one step at once";
  Manager.MouseMove({450, 95}, {ssLeft});  // move: a step, and the timer
  EXPECT_EQ(Right.OffsetY(), -40);
  RightHost.AdvanceClock(199);
  EXPECT_EQ(Right.OffsetY(), -40);
  RightHost.AdvanceClock(1);
  EXPECT_EQ(Right.OffsetY(), -60);
  RightHost.AdvanceClock(100);
  EXPECT_EQ(Right.OffsetY(), -80);
  Manager.MouseMove({450, 50}, {ssLeft});
  RightHost.AdvanceClock(1000);
  EXPECT_EQ(Right.OffsetY(), -80) << "away from the edge it stops";
  Manager.Cancel();
}

TEST_F(TDragTest, DropTargetDeletedDuringTheDrag) {
  StartDrag();
  Manager.MouseMove({330, 60}, {ssLeft});
  ASSERT_EQ(Right.DropTargetNode(), RightRows[2]);
  Right.DeleteNode(RightRows[2]);
  EXPECT_EQ(Right.DropTargetNode(), nullptr);
  Manager.MouseUp({330, 60}, {});
  ASSERT_EQ(Drops.size(), 1u);
  EXPECT_EQ(Drops[0].Target, RightRows[3]) << "the row now under the pointer";
  EXPECT_EQ(TTreeInvariants(Right).Check(), "");
}

// What a start handler hands over travels instead of the tree; without
// one (or when it hands back the tree) the tree travels.  Either way the
// end reaches the source as a release sent through its window.
TEST_F(TDragTest, TheStartHandlersObjectTravelsInsteadOfTheTree) {
  struct TRecords : TVellumDragObject {
    std::vector<std::string> Names{"l1"};
  } Records;
  struct TCase {
    bool Supply, SupplyTree;
  };
  for (const TCase Case : {TCase{false, false}, TCase{true, false}, TCase{true, true}}) {
    Drops.clear();
    Left.OnStartDrag = [&](TBaseVellumTree* Sender, TVellumDragObject*& Object) {
      if (Case.Supply) Object = Case.SupplyTree ? static_cast<TVellumDragObject*>(Sender) : &Records;
    };
    LeftHost.SentReleases.clear();
    StartDrag();
    const bool User = Case.Supply && !Case.SupplyTree;
    TVellumDragObject* Expected = User ? static_cast<TVellumDragObject*>(&Records) : &Left;
    EXPECT_EQ(Manager.DragObject(), Expected);
    EXPECT_EQ(Left.TreeStates().Contains(tsUserDragObject), User);
    Manager.MouseMove({330, 60}, {ssLeft});
    LeftHost.Mouse = {330 - 300 + 200, 60};
    Manager.MouseUp({330, 60}, {});
    ASSERT_EQ(Drops.size(), 1u);
    EXPECT_EQ(Drops[0].Source, Expected);
    if (User) {
      EXPECT_EQ(dynamic_cast<TRecords*>(Drops[0].Source)->Names, std::vector<std::string>{"l1"});
    }
    EXPECT_FALSE(Left.TreeStates().Intersects({tsUserDragObject, tsDragging, tsLeftButtonDown}));
    ASSERT_EQ(LeftHost.SentReleases.size(), 1u) << "the end goes through the window";
    EXPECT_EQ(LeftHost.SentReleases[0].first, mbLeft);
    EXPECT_EQ(LeftHost.SentReleases[0].second, LeftHost.Mouse);
  }
}

TEST_F(TDragTest, NoDragWithoutLeavingTheThreshold) {
  Left.MouseDown(mbLeft, {}, {30, 35});
  Left.MouseMove({ssLeft}, {33, 37});
  EXPECT_FALSE(Manager.Dragging());
  Left.MouseUp(mbLeft, {}, {33, 37});
  EXPECT_FALSE(Left.TreeStates().Contains(tsDragPending));
  EXPECT_EQ(Left.FocusedText(), "l1");
}

}  // namespace
}  // namespace Vellum::Testing
