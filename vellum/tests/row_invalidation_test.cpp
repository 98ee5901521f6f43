// What a row's repaint covers on the fake window: a node's band, a band from
// a row to the bottom, the whole client area only for the root; and what a
// person's hot tracking, rubber band and check press repaint.  Geometry as
// input_fixture.h describes it: rows of 25 in a client area of 200 x 100.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vellum/tests/input_fixture.h"

namespace Vellum::Testing {
namespace {

struct TRows : TInputFixture {
  std::vector<PVellumNode> Rows;
  TRows() {
    for (int I = 0; I < 10; ++I) Rows.push_back(Tree.Add(("row " + std::to_string(I)).c_str()));
    Tree.ReinitChildren(nullptr, false);  // as a paint leaves them
    Forget();
  }
  void Forget() {
    Host.InvalidatedRects.clear();
    Host.FullInvalidations = 0;
  }
  // Rows whose band the repaints touch, counted once each.
  int RowsRepainted() {
    int Count = 0;
    const int32_t Top = Tree.HeaderStripHeight();
    for (int32_t Y = Top; Y < Host.Client.Height; Y += 25)
      for (const TRect& R : Host.InvalidatedRects)
        if (R.Top < Y + 25 && Y < R.Bottom) {
          ++Count;
          break;
        }
    return Count;
  }
};

struct TRowInvalidation : ::testing::Test, TRows {};

TEST_F(TRowInvalidation, ANodeRepaintsItsBandAndABottomRepaintRunsFromIt) {
  struct TCase {
    const char* Name;
    std::function<void(TRows&)> Act;
    std::vector<TRect> Rects;
    uint32_t Full;
  };
  const TCase Cases[] = {
      {"a row on screen", [](auto& F) { F.Tree.InvalidateNode(F.Rows[1]); }, {{0, 25, 200, 50}}, 0},
      {"a row below the client area", [](auto& F) { F.Tree.InvalidateNode(F.Rows[9]); }, {}, 0},
      {"a row cut by the bottom", [](auto& F) {
         F.Host.Client = {200, 90};
         F.Tree.InvalidateNode(F.Rows[3]);
       },
       {{0, 75, 200, 90}}, 0},
      {"the root", [](auto& F) { F.Tree.InvalidateNode(F.Tree.RootNode()); }, {}, 1},
      {"inside a bracket", [](auto& F) {
         F.Tree.BeginUpdate();
         F.Tree.InvalidateNode(F.Rows[1]);
         F.Tree.InvalidateToBottom(F.Rows[1]);
         F.Forget();
         F.Tree.EndUpdate();
         F.Forget();  // the bracket's end repaints everything, as it should
         F.Tree.InvalidateNode(F.Rows[0]);
       },
       {{0, 0, 200, 25}}, 0},
      {"to the bottom from a row", [](auto& F) { F.Tree.InvalidateToBottom(F.Rows[2]); }, {{0, 50, 200, 100}}, 0},
      // The new row is not initialised yet; the rows from it down move.
      {"a row inserted before a row on screen", [](auto& F) { F.Tree.InsertNode(F.Rows[2], amInsertBefore); },
       {{0, 50, 200, 100}}, 0},
      {"to the bottom from below the client area", [](auto& F) { F.Tree.InvalidateToBottom(F.Rows[8]); }, {}, 0},
      {"to the bottom from the root", [](auto& F) { F.Tree.InvalidateToBottom(nullptr); }, {}, 1},
      {"scrolled, under a header", [](auto& F) {
         F.Tree.Header().Height = 20;
         F.Tree.Header().Options.Include(hoVisible);
         F.Tree.SetOffsetY(-25);
         F.Forget();
         F.Tree.InvalidateNode(F.Rows[2]);
         F.Tree.InvalidateNode(F.Rows[0]);  // scrolled away above
       },
       {{0, 45, 200, 70}}, 0},
      {"to the bottom from a row scrolled away above", [](auto& F) {
         F.Tree.SetOffsetY(-50);
         F.Forget();
         F.Tree.InvalidateToBottom(F.Rows[0]);
       },
       {{0, 0, 200, 100}}, 0},
      {"a child of a collapsed node", [](auto& F) {
         PVellumNode Child = F.Tree.Add("child", F.Rows[0]);
         F.Forget();
         F.Tree.InvalidateNode(Child);
         F.Tree.InvalidateToBottom(Child);
       },
       {}, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRows F;
    C.Act(F);
    EXPECT_EQ(F.Host.InvalidatedRects, C.Rects);
    EXPECT_EQ(F.Host.FullInvalidations, C.Full);
  }
}

// With children above, an expanded node's repaint to the bottom starts at
// its first child's row.
TEST_F(TRowInvalidation, ChildrenAboveMoveWithTheirParent) {
  Tree.SetPaintOption(toChildrenAbove, true);
  Tree.Add("child", Rows[1]);
  Tree.SetExpanded(Rows[1], true);
  Forget();
  Tree.InvalidateToBottom(Rows[1]);
  EXPECT_EQ(Host.InvalidatedRects, (std::vector<TRect>{{0, 25, 200, 100}}));
  EXPECT_EQ(Host.FullInvalidations, 0u);
}

TEST_F(TRowInvalidation, APersonsInputRepaintsOnlyTheRowsItChanges) {
  Tree.SetPaintOption(toHotTrack, true);
  Tree.SetMiscOption(toCheckSupport, true);
  Tree.SetCheckType(Rows[2], ctCheckBox);
  struct TStep {
    const char* Name;
    std::function<void()> Act;
    int Rows;
  };
  const TStep Steps[] = {
      {"the pointer comes onto a row", [&] { Tree.MouseMove({}, {30, 10}); }, 1},
      {"the hot row changes", [&] { Tree.MouseMove({}, {30, 35}); }, 2},
      {"the hot row changes again, two rows on", [&] { Tree.MouseMove({}, {30, 85}); }, 2},
      {"a check box pressed and released", [&] { Click({25, 60}); }, 2},
  };
  for (const TStep& S : Steps) {
    SCOPED_TRACE(S.Name);
    Forget();
    S.Act();
    EXPECT_EQ(Host.FullInvalidations, 0u);
    EXPECT_LE(RowsRepainted(), S.Rows);
    EXPECT_GE(RowsRepainted(), 1);
  }
  EXPECT_EQ(Rows[2]->CheckState, csCheckedNormal);
}

}  // namespace
}  // namespace Vellum::Testing
