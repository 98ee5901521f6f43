// The mouse on the fake window: where a point hits a row, what a press,
// release, double click and move do to focus, selection, check boxes and
// expand buttons, the rubber band, hot tracking, edge scrolling, the
// context menu, and gestures that lose their node or are cancelled.
// Geometry as input_fixture.h describes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/core/vellum_pixel_canvas.h"
#include "vellum/tests/input_fixture.h"

namespace Vellum::Testing {
namespace {

struct TMouseTest : ::testing::Test, TInputFixture {};

// Rows: "apple" (with a collapsed child), "banana" (check box), "bar".
struct THitFixture : TMouseTest {
  PVellumNode Apple, Banana, Bar;
  THitFixture() {
    Tree.SetMiscOption(toCheckSupport, true);
    Apple = Tree.Add("apple");
    Tree.Add("ant", Apple);
    Banana = Tree.Add("banana");
    Tree.SetCheckType(Banana, ctCheckBox);
    Bar = Tree.Add("bar");
  }
};

struct THitCase {
  TPoint P;
  int Row;  // 0 apple, 1 banana, 2 bar, -1 none
  THitPositions Positions;
};

TEST_F(THitFixture, PointsHitTheRowPartsThePainterDraws) {
  // apple: button [3, 16) x [5, 18), indent [0, 22), label [22, 65)
  // banana: check box [22, 40), label [40, 90); bar: label [22, 51)
  const std::vector<THitCase> Cases = {
      {{-1, 10}, -1, {hiToLeft}},
      {{10, 101}, -1, {hiBelow}},
      {{10, 90}, -1, {hiNowhere}},
      {{5, 10}, 0, {hiOnItem, hiOnItemButton, hiOnItemButtonExact}},
      {{20, 10}, 0, {hiOnItem, hiOnItemButton}},
      {{5, 2}, 0, {hiOnItem, hiOnItemButton}},
      {{30, 10}, 0, {hiOnItem, hiOnItemLabel}},
      {{64, 10}, 0, {hiOnItem, hiOnItemLabel}},
      {{65, 10}, 0, {hiOnItem, hiOnItemRight}},
      {{5, 30}, 1, {hiOnItem, hiOnItemIndent}},
      {{25, 30}, 1, {hiOnItem, hiOnItemCheckbox}},
      {{45, 30}, 1, {hiOnItem, hiOnItemLabel}},
      {{95, 30}, 1, {hiOnItem, hiOnItemRight}},
      {{50, 60}, 2, {hiOnItem, hiOnItemLabel}},
      {{51, 60}, 2, {hiOnItem, hiOnItemRight}},
  };
  const PVellumNode Rows[] = {Apple, Banana, Bar};
  for (const THitCase& Case : Cases) {
    THitInfo Info;
    Tree.GetHitTestInfoAt(Case.P.X, Case.P.Y, true, Info);
    SCOPED_TRACE("point " + std::to_string(Case.P.X) + "," + std::to_string(Case.P.Y));
    EXPECT_EQ(Info.HitNode, Case.Row < 0 ? nullptr : Rows[Case.Row]);
    EXPECT_EQ(Info.HitPositions, Case.Positions);
  }
}

TEST_F(THitFixture, ScrolledHeaderAndSplitterHits) {
  Tree.Header().Height = 20;
  auto H = Tree.Header().Options.Value();
  H.Include(hoVisible);
  Tree.Header().Options = H;
  Tree.SetMiscOption(toNodeHeightResize, true);
  for (int I = 0; I < 6; ++I) Tree.Add("more");
  // 9 rows of 25 under a 20-pixel header in 100: scroll by one row.
  Tree.SetOffsetY(-25);
  const std::vector<THitCase> Cases = {
      {{30, 5}, -1, {hiAbove}},
      // Row 1 (banana) is now the first under the header, at y 20..45.
      {{45, 30}, 1, {hiOnItem, hiOnItemLabel}},
      {{45, 21}, 1, {hiOnItem, hiOnItemLabel, hiUpperSplitter}},
      {{45, 43}, 1, {hiOnItem, hiOnItemLabel, hiLowerSplitter}},
      {{30, 46}, 2, {hiOnItem, hiOnItemLabel, hiUpperSplitter}},
      {{30, 50}, 2, {hiOnItem, hiOnItemLabel}},
  };
  const PVellumNode Rows[] = {Apple, Banana, Bar};
  for (const THitCase& Case : Cases) {
    THitInfo Info;
    Tree.GetHitTestInfoAt(Case.P.X, Case.P.Y, true, Info);
    SCOPED_TRACE("point " + std::to_string(Case.P.X) + "," + std::to_string(Case.P.Y));
    EXPECT_EQ(Info.HitNode, Case.Row < 0 ? nullptr : Rows[Case.Row]);
    EXPECT_EQ(Info.HitPositions, Case.Positions);
  }
}

TEST_F(TMouseTest, ColumnsAlignmentAndOutsideEveryColumn) {
  Tree.SetPaintOption(toShowRoot, false);
  for (int32_t Width : {60, 80}) Tree.Header().Columns().Add().SetWidth(Width);
  Tree.Header().Columns()[1].SetAlignment(taRightJustify);
  PVellumNode Row = Tree.Add(std::vector<std::string>{"ab", "xy"});
  // Column 1 spans [60, 140); "xy" is 22 wide, right-justified: [118, 140).
  const std::vector<std::pair<TPoint, std::pair<TColumnIndex, THitPositions>>> Cases = {
      {{10, 10}, {0, {hiOnItem, hiOnItemLabel}}},
      {{30, 10}, {0, {hiOnItem, hiOnItemRight}}},
      {{100, 10}, {1, {hiOnItem, hiOnItemLeft}}},
      {{120, 10}, {1, {hiOnItem, hiOnItemLabel}}},
      {{160, 10}, {InvalidColumn, {hiNowhere}}},
  };
  for (const auto& [P, Expected] : Cases) {
    THitInfo Info;
    Tree.GetHitTestInfoAt(P.X, P.Y, true, Info);
    SCOPED_TRACE("x " + std::to_string(P.X));
    EXPECT_EQ(Info.HitNode, Row);
    EXPECT_EQ(Info.HitColumn, Expected.first);
    EXPECT_EQ(Info.HitPositions, Expected.second);
  }
}

// --- clicks and selection ----------------------------------------------------------

struct TListFixture : TMouseTest {
  std::vector<PVellumNode> Rows;
  TListFixture() {
    Host.Client = {200, 150};  // room below the rows
    for (const char* Text : {"one", "two", "three", "four"}) Rows.push_back(Tree.Add(Text));
    Tree.SetSelectionOption(toMultiSelect, true);
  }
  TPoint RowPoint(int Row) const { return {30, Row * 25 + 10}; }
};

TEST_F(TListFixture, ClickSelectionWithModifiers) {
  struct TStep {
    int Row;
    TShiftState Shift;
    std::vector<std::string> Selected;
    std::string Focused;
  };
  const std::vector<TStep> Steps = {
      {1, {}, {"two"}, "two"},
      {3, {ssCtrl}, {"two", "four"}, "four"},
      {1, {ssCtrl}, {"four"}, "two"},
      {0, {ssShift}, {"one", "two"}, "one"},  // Ctrl-click made "two" the anchor
      {2, {ssCtrl, ssShift}, {"one", "two", "three"}, "three"},
      {3, {}, {"four"}, "four"},
  };
  for (const TStep& Step : Steps) {
    Click(RowPoint(Step.Row), Step.Shift);
    SCOPED_TRACE("row " + std::to_string(Step.Row));
    EXPECT_EQ(Tree.SelectedTexts(), Step.Selected);
    EXPECT_EQ(Tree.FocusedText(), Step.Focused);
    EXPECT_EQ(Invariants(), "");
  }
}

TEST_F(TListFixture, CtrlClickOnTheOnlySelectedNodeKeepsItWhenOneMustStaySelected) {
  for (const bool Always : {false, true}) {
    Tree.SetSelectionOption(toAlwaysSelectNode, Always);
    Click(RowPoint(2));
    ASSERT_EQ(Tree.SelectedTexts(), std::vector<std::string>{"three"});
    Click(RowPoint(2), {ssCtrl});
    EXPECT_EQ(Tree.SelectedTexts(), Always ? std::vector<std::string>{"three"} : std::vector<std::string>{})
        << "toAlwaysSelectNode " << Always;
  }
}

TEST_F(TListFixture, APressOnNothingClearsUnlessANodeMustStaySelected) {
  // Only a multi-select tree clears on such a press; a single-select one
  // keeps its node.
  Tree.SetSelectionOption(toFullRowSelect, false);
  Tree.SetSelectionOption(toMultiSelect, false);
  Click(RowPoint(1));
  Click({30, 120});
  EXPECT_EQ(Tree.SelectedTexts(), std::vector<std::string>{"two"});
  Tree.SetSelectionOption(toMultiSelect, true);
  for (const bool Always : {false, true}) {
    Tree.SetSelectionOption(toAlwaysSelectNode, Always);
    Click(RowPoint(1));
    ASSERT_EQ(Tree.SelectedTexts(), std::vector<std::string>{"two"}) << "toAlwaysSelectNode " << Always;
    Click({30, 120});  // below the last row
    EXPECT_EQ(Tree.SelectedTexts().size(), Always ? 1u : 0u) << "toAlwaysSelectNode " << Always;
  }
}

TEST_F(TListFixture, RightClickSelectsOnlyWithRightClickSelect) {
  for (const bool RightSelect : {false, true}) {
    Tree.ClearSelection();
    Tree.SetSelectionOption(toRightClickSelect, RightSelect);
    Click(RowPoint(2), {}, mbRight);
    EXPECT_EQ(Tree.SelectedTexts().size(), RightSelect ? 1u : 0u);
    EXPECT_FALSE(Tree.TreeStates().Contains(tsRightButtonDown));
  }
}

TEST_F(TListFixture, NodeAndColumnClickEvents) {
  std::vector<PVellumNode> Clicked;
  int ColumnClicks = 0;
  Tree.OnNodeClick = [&](TBaseVellumTree*, const THitInfo& Info) { Clicked.push_back(Info.HitNode); };
  Tree.OnColumnClick = [&](TBaseVellumTree*, TColumnIndex, TShiftState) { ++ColumnClicks; };
  Click(RowPoint(3));
  Click({30, 120});  // the empty area under the rows
  // A press on one row released on another is no click on a column change.
  Tree.MouseDown(mbLeft, {}, RowPoint(0));
  Tree.MouseUp(mbLeft, {}, RowPoint(1));
  EXPECT_EQ(Clicked, (std::vector<PVellumNode>{Rows[3], Rows[1]}));
  EXPECT_EQ(ColumnClicks, 3);
}

// --- check boxes and buttons --------------------------------------------------------

TEST_F(THitFixture, CheckBoxAppliesOnReleaseOverItsRowOnly) {
  struct TCase {
    TPoint Release;
    TCheckState After;
  };
  const std::vector<TCase> Cases = {
      {{25, 30}, csCheckedNormal},    // on the box
      {{70, 35}, csCheckedNormal},    // elsewhere on the same row
      {{25, 60}, csUncheckedNormal},  // another row: unchanged
      {{25, 300}, csUncheckedNormal}, // outside the window
  };
  std::vector<PVellumNode> Checked;
  for (const TCase& Case : Cases) {
    Tree.OnChecked = nullptr;
    Tree.SetCheckState(Banana, csUncheckedNormal);
    Checked.clear();
    Tree.OnChecked = [&](TBaseVellumTree*, PVellumNode Node) { Checked.push_back(Node); };
    Tree.MouseDown(mbLeft, {}, {25, 30});
    EXPECT_EQ(Tree.GetCheckState(Banana), csUncheckedPressed);
    EXPECT_TRUE(Tree.TreeStates().Contains(tsMouseCheckPending));
    EXPECT_TRUE(Host.Captured);
    Tree.MouseUp(mbLeft, {}, Case.Release);
    SCOPED_TRACE("release at " + std::to_string(Case.Release.X) + "," + std::to_string(Case.Release.Y));
    EXPECT_EQ(Tree.GetCheckState(Banana), Case.After);
    EXPECT_EQ(Checked.size(), Case.After == csCheckedNormal ? 1u : 0u);
    EXPECT_FALSE(Tree.TreeStates().Contains(tsMouseCheckPending));
    EXPECT_FALSE(Host.Captured);
  }
}

TEST_F(THitFixture, CheckPressVetoedOrOnADisabledNodeDoesNothing) {
  Tree.OnChecking = [](TBaseVellumTree*, PVellumNode, TCheckState&, bool& Allowed) { Allowed = false; };
  Click({25, 30});
  EXPECT_EQ(Tree.GetCheckState(Banana), csUncheckedNormal);
  Tree.OnChecking = nullptr;
  Tree.SetDisabled(Banana, true);
  Tree.MouseDown(mbLeft, {}, {25, 30});
  EXPECT_FALSE(Tree.TreeStates().Contains(tsMouseCheckPending));
  Tree.MouseUp(mbLeft, {}, {25, 30});
  EXPECT_EQ(Tree.GetCheckState(Banana), csUncheckedNormal);
}

TEST_F(THitFixture, ExpandButtonTogglesAndADoubleClickTogglesOnceMore) {
  Tree.MouseDown(mbLeft, {}, {5, 10});
  Tree.MouseUp(mbLeft, {}, {5, 10});
  EXPECT_TRUE(Tree.GetExpanded(Apple));
  EXPECT_EQ(Tree.SelectedCount(), 0u) << "a button press selects nothing";
  Tree.MouseDblClick(mbLeft, {}, {5, 10});
  EXPECT_FALSE(Tree.GetExpanded(Apple));
  EXPECT_EQ(Invariants(), "");
}

TEST_F(THitFixture, DoubleClickOnALabelTogglesWithToggleOnDblClick) {
  for (const bool Toggle : {false, true}) {
    Tree.SetMiscOption(toToggleOnDblClick, Toggle);
    Tree.SetExpanded(Apple, false);
    Tree.MouseDown(mbLeft, {}, {30, 10});
    Tree.MouseUp(mbLeft, {}, {30, 10});
    Tree.MouseDblClick(mbLeft, {}, {30, 10});
    Tree.MouseUp(mbLeft, {}, {30, 10});
    EXPECT_EQ(Tree.GetExpanded(Apple), Toggle);
  }
}

// --- moves ----------------------------------------------------------------------------

TEST_F(THitFixture, HotTrackingFollowsLabelsAndEndsOnLeave) {
  Tree.SetSelectionOption(toFullRowSelect, false);
  std::vector<std::pair<PVellumNode, PVellumNode>> Changes;
  Tree.OnHotChange = [&](TBaseVellumTree*, PVellumNode Old, PVellumNode New) { Changes.emplace_back(Old, New); };
  Tree.MouseMove({}, {30, 10});   // apple's label
  Tree.MouseMove({}, {40, 12});   // still apple: no event
  Tree.MouseMove({}, {25, 30});   // banana's check box counts
  Tree.MouseMove({}, {150, 60});  // right of bar's label: nothing hot
  Tree.MouseMove({}, {30, 60});
  Tree.MouseLeave();
  const std::vector<std::pair<PVellumNode, PVellumNode>> Expected = {
      {nullptr, Apple}, {Apple, Banana}, {Banana, nullptr}, {nullptr, Bar}, {Bar, nullptr}};
  EXPECT_EQ(Changes, Expected);
  EXPECT_EQ(Tree.HotNode(), nullptr);
}

TEST_F(THitFixture, HotButtonAndCursor) {
  Tree.SetPaintOption(toHotTrack, true);
  Tree.SetHotCursor(7);
  Tree.MouseMove({}, {5, 10});
  EXPECT_TRUE(Tree.HotOnButton());
  Tree.MouseMove({}, {30, 10});
  EXPECT_FALSE(Tree.HotOnButton());
  Tree.MouseMove({}, {31, 10});  // the cursor follows the hot node of the last move
  EXPECT_EQ(Host.Cursor, 7);
  Tree.MouseMove({}, {150, 90});
  EXPECT_EQ(Host.Cursor, crDefault);
  Tree.SetMiscOption(toNodeHeightResize, true);
  Tree.MouseMove({}, {150, 24});
  EXPECT_EQ(Host.Cursor, crVSplit);
}

TEST_F(THitFixture, TheColumnSizingCursorOverASplitterAndWhileDragging) {
  Tree.Header().Height = 20;
  Tree.Header().Options.Include(hoVisible);
  Tree.Header().Options.Include(hoColumnResize);
  for (int32_t Width : {80, 60}) Tree.Header().Columns().Add().SetWidth(Width);
  struct TStep {
    const char* What;
    bool Down, Up;  // the left button pressed before, released after the move
    TPoint P;
    TCursor Cursor;
  };
  const TStep Steps[] = {
      {"over the first column's right edge", false, false, {80, 10}, crHSplit},
      {"over the caption", false, false, {40, 10}, crDefault},
      {"over the rows", false, false, {40, 60}, crDefault},
      {"over the second column's right edge", false, false, {140, 10}, crHSplit},
      // The press is on the first edge; the cursor stays while the edge is
      // dragged, even down over the rows, and goes with the release.
      {"dragging the edge over the rows", true, false, {110, 60}, crHSplit},
      {"still dragging, far to the right", false, false, {190, 80}, crHSplit},
      {"released over the rows", false, true, {60, 60}, crDefault},
  };
  bool Held = false;
  for (const TStep& Step : Steps) {
    if (Step.Down) {
      Tree.MouseMove({}, {80, 10});
      Tree.MouseDown(mbLeft, {ssLeft}, {80, 10});
      Held = true;
    }
    Tree.MouseMove(Held ? TShiftState{ssLeft} : TShiftState{}, Step.P);
    if (Step.Up) {
      Held = false;
      Tree.MouseUp(mbLeft, {}, Step.P);
      Tree.MouseMove({}, Step.P);
    }
    EXPECT_EQ(Host.Cursor, Step.Cursor) << Step.What;
  }
  // Without column sizing an edge is no splitter.
  Tree.Header().Options.Exclude(hoColumnResize);
  Tree.MouseMove({}, {80, 10});
  EXPECT_EQ(Host.Cursor, crDefault) << "with column sizing off";
}

TEST_F(THitFixture, TheOwnerChoosesTheHeadersCursor) {
  Tree.Header().Height = 20;
  Tree.Header().Options.Include(hoVisible);
  Tree.Header().Options.Include(hoColumnResize);
  for (int32_t Width : {80, 60}) Tree.Header().Columns().Add().SetWidth(Width);
  constexpr TCursor OwnCursor = 21;
  std::vector<TCursor> Offered;
  Tree.OnGetHeaderCursor = [&](TBaseVellumTree*, int32_t& Cursor) {
    Offered.push_back(Cursor);
    if (Cursor == crDefault) Cursor = OwnCursor;
  };
  struct TCase {
    TPoint P;
    TCursor Offered, Shown;
  };
  const TCase Cases[] = {
      {{40, 10}, crDefault, OwnCursor},  // over a caption: the owner's
      {{80, 10}, crHSplit, crHSplit},    // over a splitter: kept by the owner
  };
  for (const TCase& C : Cases) {
    Offered.clear();
    Tree.MouseMove({}, C.P);
    ASSERT_EQ(Offered.size(), 1u) << C.P.X;
    EXPECT_EQ(Offered[0], C.Offered) << C.P.X;
    EXPECT_EQ(Host.Cursor, C.Shown) << C.P.X;
  }
  // Over the rows the header is not asked.
  Offered.clear();
  Tree.MouseMove({}, {40, 60});
  EXPECT_TRUE(Offered.empty());
  EXPECT_EQ(Host.Cursor, crDefault);
}

TEST_F(THitFixture, RowHeightFollowsTheDraggedEdge) {
  Tree.SetMiscOption(toNodeHeightResize, true);
  Tree.MouseDown(mbLeft, {}, {150, 48});  // banana's lower edge (25..50)
  EXPECT_TRUE(Tree.TreeStates().Contains(tsNodeHeightTrackPending));
  Tree.MouseMove({ssLeft}, {150, 60});
  EXPECT_TRUE(Tree.TreeStates().Contains(tsNodeHeightTracking));
  EXPECT_EQ(Tree.GetNodeHeight(Banana), 35u);
  Tree.MouseMove({ssLeft}, {150, 0});
  EXPECT_EQ(Tree.GetNodeHeight(Banana), 1u) << "a row keeps at least one pixel";
  Tree.MouseUp(mbLeft, {}, {150, 0});
  EXPECT_FALSE(Tree.TreeStates().Intersects({tsNodeHeightTracking, tsNodeHeightTrackPending}));
  EXPECT_EQ(Invariants(), "");
}

TEST_F(TListFixture, RubberBandSelectsTheRowsItTouches) {
  Tree.SetSelectionOption(toFullRowSelect, false);
  // From right of the labels in row 0 up to row 2; texts end before x 70.
  Tree.MouseDown(mbLeft, {}, {150, 5});
  EXPECT_TRUE(Tree.TreeStates().Contains(tsDrawSelPending));
  Tree.MouseMove({ssLeft}, {152, 7});  // inside the threshold
  EXPECT_FALSE(Tree.TreeStates().Contains(tsDrawSelecting));
  Tree.MouseMove({ssLeft}, {40, 60});
  EXPECT_TRUE(Tree.TreeStates().Contains(tsDrawSelecting));
  EXPECT_EQ(Tree.SelectedTexts(), (std::vector<std::string>{"one", "two", "three"}));
  Tree.MouseMove({ssLeft}, {40, 30});  // shrinking gives rows back
  EXPECT_EQ(Tree.SelectedTexts(), (std::vector<std::string>{"one", "two"}));
  Tree.MouseUp(mbLeft, {}, {40, 30});
  EXPECT_FALSE(Tree.TreeStates().Intersects({tsDrawSelecting, tsDrawSelPending}));
  EXPECT_EQ(Tree.SelectedTexts(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(Invariants(), "");
}

// A tree that counts the row widths a gesture measures.
class TMeasuredTree : public TInputTree {
 public:
  using TInputTree::TInputTree;
  int Widths = 0;

 protected:
  int32_t DoGetNodeWidth(PVellumNode Node, TColumnIndex Column, TVellumCanvas* Canvas) override {
    ++Widths;
    return TInputTree::DoGetNodeWidth(Node, Column, Canvas);
  }
};

// Without columns the content's width is the widest row on screen: a band
// move measures it once, not once for every row the band crosses.
TEST(RubberBand, AMoveWithoutColumnsMeasuresEachRowOnce) {
  TFakeVellumHost Host;
  TMeasuredTree Tree(&Host);
  Host.Tree = &Tree;
  Host.HasFocus = true;
  constexpr int Rows = 40;
  Host.Client = {200, Rows * 25};
  Tree.SetAutoOption(toAutoSort, false);
  Tree.SetSelectionOption(toMultiSelect, true);
  Tree.SetSelectionOption(toFullRowSelect, false);
  for (int I = 0; I < Rows; ++I) Tree.Add("row");
  Tree.MouseDown(mbLeft, {}, {150, 5});
  Tree.MouseMove({ssLeft}, {40, 30});
  ASSERT_TRUE(Tree.TreeStates().Contains(tsDrawSelecting));
  Tree.Widths = 0;
  Tree.MouseMove({ssLeft}, {40, Rows * 25 - 5});
  EXPECT_EQ(Tree.SelectedTexts().size(), size_t{Rows});
  // A few passes over the rows on screen (the content's width for the band
  // and for the hit test, the hit test's own rows) and each crossed row
  // once for its extent: linear in the rows, where a measure of the content
  // for every crossed row would be their square.
  EXPECT_LE(Tree.Widths, 5 * Rows);
  Tree.MouseUp(mbLeft, {}, {40, Rows * 25 - 5});
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
}

// With whole rows selected (full-row selection or grid extensions) a band
// drawn in a second column touches the rows it crosses; otherwise only the
// main column's content counts and the band there touches nothing.
TEST_F(TListFixture, RubberBandInASecondColumnTouchesWholeRowsOnlyWhenRowsAreSelectedWhole) {
  for (int32_t Width : {80, 100}) Tree.Header().Columns().Add().SetWidth(Width);
  struct TCase {
    bool FullRow, Grid;
    std::vector<std::string> Selected;
  };
  const TCase Cases[] = {
      {true, false, {"one", "two", "three"}},
      {false, true, {"one", "two", "three"}},
      {false, false, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.FullRow ? "full row" : "") + (C.Grid ? "grid" : ""));
    Tree.SetSelectionOption(toFullRowSelect, C.FullRow);
    Tree.SetMiscOption(toGridExtensions, C.Grid);
    Tree.ClearSelection();
    // Within the second column (80 to 180), from row 0 down into row 2.
    Tree.MouseDown(mbLeft, {}, {150, 5});
    Tree.MouseMove({ssLeft}, {120, 60});
    EXPECT_TRUE(Tree.TreeStates().Contains(tsDrawSelecting));
    EXPECT_EQ(Tree.SelectedTexts(), C.Selected);
    Tree.MouseUp(mbLeft, {}, {120, 60});
    EXPECT_EQ(Tree.SelectedTexts(), C.Selected);
    EXPECT_EQ(Invariants(), "");
  }
}

TEST_F(TListFixture, RubberBandIsPaintedOnlyWhileTheButtonIsHeld) {
  constexpr TColor Border = Meterix::Platform::RGBToColor(10, 200, 30);
  Tree.SetSelectionOption(toFullRowSelect, false);
  Tree.Colors().Set(ciSelectionRectangleBorderColor, Border);
  TVellumPixelCanvas Canvas(200, 150);
  for (const auto Mode : {smBlendedRectangle, smDottedRectangle}) {
    Tree.SetDrawSelectionMode(Mode);
    Tree.MouseDown(mbLeft, {}, {150, 5});
    Tree.MouseMove({ssLeft}, {40, 60});  // the band {40, 5, 150, 60}
    ASSERT_EQ(Tree.SelectionRectangle(), (TRect{40, 5, 150, 60}));
    for (const bool Held : {true, false}) {
      Host.Buttons = Held ? TShiftState{ssLeft} : TShiftState{};
      Tree.PaintWindow(Canvas, {0, 0, 200, 150});
      const bool Framed = Mode == smBlendedRectangle && Held;
      SCOPED_TRACE(std::string(Mode == smBlendedRectangle ? "blended" : "dotted") + (Held ? ", held" : ", released"));
      // Left side across two rows, top, bottom and right sides.
      for (const TPoint P : {TPoint{40, 20}, TPoint{40, 30}, TPoint{100, 5}, TPoint{100, 59}, TPoint{149, 40}})
        EXPECT_EQ(Canvas.PixelColor(P.X, P.Y) == Border, Framed) << P.X << "," << P.Y;
      EXPECT_NE(Canvas.PixelColor(100, 100), Border);
    }
    Tree.MouseUp(mbLeft, {}, {40, 60});
  }
}

TEST_F(TListFixture, EscapeEndsTheRubberBand) {
  Tree.SetSelectionOption(toFullRowSelect, false);
  Tree.MouseDown(mbLeft, {}, {150, 5});
  Tree.MouseMove({ssLeft}, {40, 60});
  ASSERT_TRUE(Tree.TreeStates().Contains(tsDrawSelecting));
  EXPECT_TRUE(Tree.KeyDown(VK_ESCAPE, {}));
  EXPECT_FALSE(Tree.TreeStates().Intersects({tsDrawSelecting, tsDrawSelPending}));
}

TEST_F(TListFixture, EdgeScrollingAfterTheDelayWhileDrawing) {
  for (int I = 0; I < 8; ++I) Rows.push_back(Tree.Add("more"));
  Tree.SetSelectionOption(toFullRowSelect, false);
  Tree.SetAutoOption(toAutoScroll, true);
  Tree.SetAutoScrollDelay(300);
  Tree.SetAutoScrollInterval(50);
  Tree.MouseDown(mbLeft, {}, {150, 5});
  Host.Mouse = {150, 145};  // within one row height of the bottom
  Tree.MouseMove({ssLeft}, Host.Mouse);
  EXPECT_TRUE(Tree.TreeStates().Contains(tsScrollPending));
  Host.AdvanceClock(299);
  EXPECT_EQ(Tree.OffsetY(), 0);
  Host.AdvanceClock(1);
  EXPECT_TRUE(Tree.TreeStates().Contains(tsScrolling));
  EXPECT_EQ(Tree.OffsetY(), -20) << "one VerticalIncrement per tick";
  Host.AdvanceClock(50);
  EXPECT_EQ(Tree.OffsetY(), -40);
  // Until the end of the content: 12 rows of 25 in 150 pixels.
  Host.AdvanceClock(5000);
  EXPECT_EQ(Tree.OffsetY(), -150);
  EXPECT_EQ(Host.Timers.count(ScrollTimer), 0u);
  Tree.MouseUp(mbLeft, {}, Host.Mouse);
  EXPECT_FALSE(Tree.TreeStates().Intersects({tsScrolling, tsScrollPending}));
}

// --- context menu ----------------------------------------------------------------------

TEST_F(TListFixture, ContextMenuFromTheMouseAndFromTheKeyboard) {
  TVellumPopupMenu* const RowMenu = reinterpret_cast<TVellumPopupMenu*>(0x1000);
  TVellumPopupMenu* const EmptyMenu = reinterpret_cast<TVellumPopupMenu*>(0x2000);
  Tree.OnGetPopupMenu = [&](TBaseVellumTree*, PVellumNode Node, TColumnIndex, TPoint, bool&,
                            TVellumPopupMenu*& Menu) { Menu = Node ? RowMenu : EmptyMenu; };
  Tree.MouseDown(mbRight, {}, RowPoint(1));
  Tree.MouseUp(mbRight, {}, RowPoint(1));
  Tree.MouseDown(mbRight, {}, {30, 120});
  Tree.MouseUp(mbRight, {}, {30, 120});
  Tree.SetFocusedNode(Rows[2]);
  EXPECT_TRUE(Tree.KeyDown(VK_APPS, {}));
  ASSERT_EQ(Host.Popups.size(), 3u);
  EXPECT_EQ(Host.Popups[0], std::make_pair(RowMenu, RowPoint(1)));
  EXPECT_EQ(Host.Popups[1], std::make_pair(EmptyMenu, TPoint{30, 120}));
  // "three": text [22, 65) in row 50..75.
  EXPECT_EQ(Host.Popups[2], std::make_pair(RowMenu, TPoint{43, 62}));
  EXPECT_FALSE(Tree.TreeStates().Contains(tsRightButtonDown));
}

TEST_F(TListFixture, AMenuOpenedByTheKeyLeavesTheNextRightClickAndKeyTheirMenus) {
  TVellumPopupMenu* const Menu = reinterpret_cast<TVellumPopupMenu*>(0x1000);
  Tree.SetPopupMenu(Menu);
  Tree.SetFocusedNode(Rows[2]);
  // Each step opens one more menu: no request is swallowed by an earlier
  // menu's mark, whichever way that menu was opened.
  const struct {
    const char* What;
    bool ByKey;
  } Steps[] = {{"menu key", true}, {"right click", false}, {"menu key", true}, {"menu key", true},
               {"right click", false}, {"right click", false}};
  size_t Expected = 0;
  for (const auto& Step : Steps) {
    if (Step.ByKey) Key(VK_APPS);
    else Click(RowPoint(1), {}, mbRight);
    EXPECT_EQ(Host.Popups.size(), ++Expected) << "step " << Expected << ": " << Step.What;
  }
}

TEST_F(TListFixture, NoMenuHandleNoPopup) {
  Click(RowPoint(1), {}, mbRight);
  Tree.ContextMenu({-1, -1});
  EXPECT_TRUE(Host.Popups.empty());
  TVellumPopupMenu* const Menu = reinterpret_cast<TVellumPopupMenu*>(0x3000);
  Tree.SetPopupMenu(Menu);
  Tree.ComponentFreed(Menu);
  Click(RowPoint(1), {}, mbRight);
  EXPECT_TRUE(Host.Popups.empty()) << "a freed menu is not shown";
}

// --- gestures cut short ---------------------------------------------------------------

TEST_F(THitFixture, NodeDeletedDuringAGestureEndsItWithoutEffect) {
  struct TCase {
    const char* Name;
    TPoint Press;
    TVellumTreeState Pending;
  };
  Tree.SetMiscOption(toNodeHeightResize, true);
  const std::vector<TCase> Cases = {
      {"check box", {25, 35}, tsMouseCheckPending},
      {"row height", {150, 48}, tsNodeHeightTrackPending},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    PVellumNode Victim = Tree.InsertNode(Banana, amInsertBefore);
    Tree.Texts[Victim] = {"victim"};
    Tree.SetCheckType(Victim, ctCheckBox);
    // The victim is row 1 now.
    Tree.MouseDown(mbLeft, {}, Case.Press);
    ASSERT_TRUE(Tree.TreeStates().Contains(Case.Pending));
    Tree.DeleteNode(Victim);
    EXPECT_FALSE(Tree.TreeStates().Intersects({tsMouseCheckPending, tsNodeHeightTrackPending, tsNodeHeightTracking}));
    EXPECT_EQ(Tree.CheckNode(), nullptr);
    EXPECT_FALSE(Host.Captured);
    // The rest of the gesture reaches the node now under the pointer and
    // must change nothing there.
    Tree.MouseMove({ssLeft}, {150, 70});
    Tree.MouseUp(mbLeft, {}, Case.Press);
    EXPECT_EQ(Tree.GetCheckState(Banana), csUncheckedNormal);
    EXPECT_EQ(Tree.GetNodeHeight(Banana), 25u);
    EXPECT_EQ(Invariants(), "");
  }
}

TEST_F(THitFixture, CancelModeEndsEveryPendingGesture) {
  Tree.MouseDown(mbLeft, {}, {25, 30});
  ASSERT_EQ(Tree.GetCheckState(Banana), csUncheckedPressed);
  Tree.CancelMode();
  EXPECT_EQ(Tree.GetCheckState(Banana), csUncheckedNormal);
  EXPECT_FALSE(Tree.TreeStates().Contains(tsMouseCheckPending));
  EXPECT_FALSE(Host.Captured);
  Tree.MouseUp(mbLeft, {}, {25, 30});
  EXPECT_EQ(Tree.GetCheckState(Banana), csUncheckedNormal) << "the release after a cancel applies nothing";
}

}  // namespace
}  // namespace Vellum::Testing
