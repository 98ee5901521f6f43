// Scroll offsets, ranges and bars, and bringing rows and columns into view,
// with the header as the top strip of the client area: checked by the
// geometry a user sees (where the last row's bottom pixel lands, which row
// sits under the header) rather than by the formulas.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <vector>

#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/reference_rows.h"
#include "vellum/tests/test_tree.h"

namespace Vellum::Testing {
namespace {

// A tree in a window of the given client size, optionally with the header
// shown, holding Rows top-level rows of the default height.
struct TWindowedTree {
  TFakeVellumHost Host;
  TTestTree Tree{&Host};
  TWindowedTree(int Width, int Height, bool HeaderShown, uint32_t Rows = 0) {
    Host.Client = {Width, Height};
    Host.Tree = &Tree;
    Tree.SetAutoSort(false);
    if (HeaderShown) Tree.Header().Options.Include(hoVisible);
    if (Rows) Tree.SetRootNodeCount(Rows);
  }
  ~TWindowedTree() { Host.Tree = nullptr; }
  PVellumNode Row(uint32_t Index) {
    PVellumNode Run = Tree.GetFirstVisible();
    while (Run && Index--) Run = Tree.GetNextVisible(Run);
    return Run;
  }
};

TEST(Scrolling, OffsetsClampToTheRowAreaAndNeverToAnEmptyInterval) {
  struct TCase {
    uint32_t Rows;
    bool Header;
    int ClientHeight;
    uint32_t BottomSpace;
    int32_t Requested;
    int32_t Expected;
  };
  // Client 100 pixels high, rows and header 25 each.
  const TCase Cases[] = {
      {0, true, 100, 0, -10, 0},          // nothing to scroll
      {2, false, 100, 0, -50, 0},         // content smaller than the client
      {3, true, 100, 0, -50, 0},          // content exactly fills the row area
      {4, true, 100, 0, -1000, -25},      // one row more than the row area
      {10, false, 100, 0, -1000, -150},   // without the header the whole client
      {10, true, 100, 0, -1000, -175},    // with it, the client less its strip
      {10, true, 100, 0, -60, -60},       // inside the range: as asked
      {10, true, 100, 0, 30, 0},          // offsets are never positive
      {10, true, 100, 20, -1000, -195},   // the bottom space scrolls too
      {10, true, 10, 0, -1000, -250},     // a client lower than the header
  };
  for (const TCase& C : Cases) {
    TWindowedTree W(200, C.ClientHeight, C.Header, C.Rows);
    W.Tree.SetBottomSpace(C.BottomSpace);
    W.Tree.SetOffsetY(C.Requested);
    EXPECT_EQ(W.Tree.OffsetY(), C.Expected) << C.Rows << " rows, header " << C.Header << ", asked " << C.Requested;
    // Horizontally there is nothing wider than the client.
    W.Tree.SetOffsetX(-40);
    EXPECT_EQ(W.Tree.OffsetX(), 0);
  }
}

TEST(Scrolling, APositiveOffsetAtZeroIsNoChangeAndRaisesNoScroll) {
  TWindowedTree W(200, 100, true, 10);
  int Scrolls = 0;
  W.Tree.OnScroll = [&](TBaseVellumTree*, int32_t, int32_t) { ++Scrolls; };
  EXPECT_FALSE(W.Tree.DoSetOffsetXY({5, 40}));
  EXPECT_EQ(Scrolls, 0);
  EXPECT_TRUE(W.Tree.DoSetOffsetXY({0, -30}));
  EXPECT_EQ(Scrolls, 1);
  EXPECT_TRUE(W.Tree.DoSetOffsetXY({0, 40}));
  EXPECT_EQ(W.Tree.OffsetY(), 0);
  EXPECT_EQ(Scrolls, 2);
}

// Scrolled to the end, the last row's bottom pixel is the client area's
// last pixel, with or without the header, for fixed and varied row heights;
// scrolled to the start, the first row sits right under the header.
TEST(Scrolling, TheLastRowsBottomPixelIsReachableUnderAVisibleHeader) {
  struct TCase {
    int ClientHeight;
    bool Header;
    int32_t HeaderHeight;
    uint32_t Rows;
    bool Varied;
  };
  const TCase Cases[] = {
      {100, true, 25, 10, false}, {100, false, 25, 10, false}, {100, true, 40, 10, true},
      {317, true, 25, 200, true}, {60, true, 59, 5, false},    {500, true, 25, 3, true},
  };
  for (const TCase& C : Cases) {
    TWindowedTree W(200, C.ClientHeight, C.Header, C.Rows);
    W.Tree.Header().Height = C.HeaderHeight;
    if (C.Varied) {
      uint32_t I = 0;
      for (PVellumNode N : W.Tree.Nodes()) W.Tree.SetNodeHeight(N, 7 + (I++ * 13) % 31);
    }
    const std::vector<TRow> Rows = ReferenceRows(W.Tree);
    const int32_t Strip = C.Header ? C.HeaderHeight : 0;
    const int64_t Content = Rows.back().Top + Rows.back().Node->NodeHeight;
    const std::string Where = "client " + std::to_string(C.ClientHeight) + ", rows " + std::to_string(C.Rows);

    W.Tree.SetOffsetY(INT32_MIN);
    const TRect Last = W.Tree.GetDisplayRect(Rows.back().Node);
    if (Content > C.ClientHeight - Strip) {
      EXPECT_EQ(Last.Bottom, C.ClientHeight) << Where;
      EXPECT_EQ(W.Tree.BottomNode(), Rows.back().Node) << Where;
      // The hit test's row coordinates: the client's last pixel less the strip.
      EXPECT_EQ(W.Tree.GetNodeAt(0, C.ClientHeight - 1 - Strip), Rows.back().Node) << Where;
    } else {
      EXPECT_EQ(W.Tree.OffsetY(), 0) << Where;
      EXPECT_EQ(Last.Bottom, Strip + Content) << Where;
    }

    W.Tree.SetOffsetY(0);
    EXPECT_EQ(W.Tree.GetDisplayRect(Rows.front().Node).Top, Strip) << Where;
    EXPECT_EQ(W.Tree.TopNode(), Rows.front().Node) << Where;
  }
}

TEST(Scrolling, TopAndBottomNodeFollowTheOffsetAndTheirWriters) {
  TWindowedTree W(200, 100, true, 40);
  uint32_t I = 0;
  for (PVellumNode N : W.Tree.Nodes()) W.Tree.SetNodeHeight(N, 10 + (I++ * 7) % 23);
  const std::vector<TRow> Rows = ReferenceRows(W.Tree);
  const int32_t Strip = W.Tree.Header().Height;
  const int32_t MinOffset = 100 - Strip - static_cast<int32_t>(W.Tree.VerticalRange());

  for (const TRow& R : Rows) {
    W.Tree.SetTopNode(R.Node);
    const TRect Top = W.Tree.GetDisplayRect(R.Node);
    if (W.Tree.OffsetY() != MinOffset) {
      EXPECT_EQ(Top.Top, Strip);
      EXPECT_EQ(W.Tree.TopNode(), R.Node);
    } else {
      EXPECT_GE(Top.Top, Strip) << "a row near the end stops where the content ends";
    }

    W.Tree.SetBottomNode(R.Node);
    const TRect Bottom = W.Tree.GetDisplayRect(R.Node);
    if (W.Tree.OffsetY() != 0) {
      EXPECT_EQ(Bottom.Bottom, 100);
      EXPECT_EQ(W.Tree.BottomNode(), R.Node);
    } else {
      EXPECT_LE(Bottom.Bottom, 100) << "a row near the start stops at offset 0";
    }
  }
  // The top node is the row under the header's strip at any offset.
  for (int32_t Offset : {0, -1, -9, -10, -137, MinOffset}) {
    W.Tree.SetOffsetY(Offset);
    PVellumNode Expected = nullptr;
    for (const TRow& R : Rows)
      if (R.Top <= static_cast<uint32_t>(-Offset)) Expected = R.Node;
    EXPECT_EQ(W.Tree.TopNode(), Expected) << Offset;
  }
}

TEST(Scrolling, SettingTheTopNodeExpandsItsAncestors) {
  TWindowedTree W(200, 100, true, 30);
  PVellumNode Parent = W.Row(20);
  W.Tree.SetChildCount(Parent, 3);
  PVellumNode Child = W.Tree.GetLastChild(Parent);
  ASSERT_FALSE(W.Tree.GetExpanded(Parent));
  W.Tree.SetTopNode(Child);
  EXPECT_TRUE(W.Tree.GetExpanded(Parent));
  EXPECT_EQ(W.Tree.TopNode(), Child);
}

TEST(Scrolling, ScrollIntoViewAboveBelowAndCentred) {
  struct TCase {
    int32_t StartOffset;
    uint32_t Row;
    bool Center;
    int32_t ExpectedOffset;
    bool Scrolled;
  };
  // 20 rows of 25 in a client 100 high under a 25-pixel header: 75 pixels,
  // three rows, of row area; offsets run from 0 to -425.
  const TCase Cases[] = {
      {0, 1, false, 0, false},         // shown: nothing moves
      {0, 2, false, 0, false},         // ends exactly at the area's bottom
      {0, 3, false, -25, true},        // just below: bottom to the bottom
      {0, 10, false, -200, true},      // far below
      {-200, 5, false, -125, true},    // above: top to the top
      {-200, 8, false, -200, false},   // the first row shown
      {0, 10, true, -225, true},       // centred in the row area
      {0, 0, true, 0, false},          // centring the first row stops at 0
      {0, 19, true, -425, true},       // centring the last row stops at the end
      {0, 19, false, -425, true},      // the last row at the bottom
  };
  for (const TCase& C : Cases) {
    TWindowedTree W(200, 100, true, 20);
    W.Tree.SetOffsetY(C.StartOffset);
    ASSERT_EQ(W.Tree.OffsetY(), C.StartOffset);
    PVellumNode Node = W.Row(C.Row);
    EXPECT_EQ(W.Tree.ScrollIntoView(Node, C.Center), C.Scrolled) << "row " << C.Row;
    EXPECT_EQ(W.Tree.OffsetY(), C.ExpectedOffset) << "row " << C.Row << " centre " << C.Center;
    const TRect R = W.Tree.GetDisplayRect(Node);
    EXPECT_GE(R.Top, 25) << "never under the header";
    EXPECT_LE(R.Bottom, 100);
  }
}

TEST(Scrolling, ScrollIntoViewExpandsCollapsedAncestorsAndNeedsAWindow) {
  TWindowedTree W(200, 100, true, 10);
  PVellumNode Top = W.Row(8);
  W.Tree.SetChildCount(Top, 2);
  PVellumNode Middle = W.Tree.GetFirstChild(Top);
  W.Tree.SetChildCount(Middle, 4);
  PVellumNode Deep = W.Tree.GetLastChild(Middle);

  W.Host.Exists = false;
  EXPECT_FALSE(W.Tree.ScrollIntoView(Deep, false));
  EXPECT_FALSE(W.Tree.GetExpanded(Top));

  W.Host.Exists = true;
  EXPECT_TRUE(W.Tree.ScrollIntoView(Deep, false));
  EXPECT_TRUE(W.Tree.GetExpanded(Top));
  EXPECT_TRUE(W.Tree.GetExpanded(Middle));
  EXPECT_EQ(W.Tree.GetDisplayRect(Deep).Bottom, 100);

  // A vetoed expansion leaves nothing to show.
  W.Tree.SetExpanded(Top, false);
  W.Tree.SetOffsetY(0);
  W.Tree.OnExpanding = [](TBaseVellumTree*, PVellumNode, bool& Allowed) { Allowed = false; };
  EXPECT_FALSE(W.Tree.ScrollIntoView(Deep, false));
  EXPECT_EQ(W.Tree.OffsetY(), 0);
}

TEST(Scrolling, BarsReportTheRowAreaAndOffsetsFollowAShrinkingRange) {
  TWindowedTree W(200, 100, true);
  std::vector<std::pair<int32_t, bool>> Shown;
  std::vector<int32_t> DeltasY;
  W.Tree.OnShowScrollBar = [&](TBaseVellumTree*, int32_t Bar, bool Show) { Shown.emplace_back(Bar, Show); };
  W.Tree.OnScroll = [&](TBaseVellumTree*, int32_t, int32_t DeltaY) { DeltasY.push_back(DeltaY); };
  W.Tree.SetRootNodeCount(10);
  ASSERT_FALSE(W.Host.VerticalScrollInfos.empty());
  EXPECT_EQ(W.Host.VerticalScrollInfos.back(), (TVellumScrollInfo{0, 250, 75, 0}));
  EXPECT_EQ(Shown, (std::vector<std::pair<int32_t, bool>>{{sbVertical, true}}));

  W.Tree.SetOffsetY(-100);
  EXPECT_EQ(W.Host.VerticalScrollInfos.back().Position, 100);
  W.Tree.UpdateScrollBars(true);
  EXPECT_EQ(Shown.size(), 1u) << "no event while the shown state stays";

  // Seven rows go from the end, one at a time: from the fourth on, each
  // takes the last scrollable row with it, and at the end the rest fits.
  for (int I = 0; I < 7; ++I) W.Tree.DeleteNode(W.Tree.GetLastChild(nullptr));
  EXPECT_EQ(W.Tree.OffsetY(), 0);
  EXPECT_EQ(DeltasY, (std::vector<int32_t>{-100, 25, 25, 25, 25}));
  EXPECT_EQ(W.Host.VerticalScrollInfos.back(), (TVellumScrollInfo{0, 75, 75, 0}));
  EXPECT_EQ(Shown.back(), (std::pair<int32_t, bool>{sbVertical, false}));

  // A bar the settings switch off is never shown; one always visible is.
  TWindowedTree Off(200, 100, false);
  Off.Tree.ScrollBarOptions().SetScrollBars(ssHorizontal);
  bool VerticalShown = false;
  Off.Tree.OnShowScrollBar = [&](TBaseVellumTree*, int32_t Bar, bool Show) {
    if (Bar == sbVertical) VerticalShown = Show;
  };
  Off.Tree.SetRootNodeCount(100);
  EXPECT_FALSE(VerticalShown);
  Off.Tree.ScrollBarOptions().SetScrollBars(ssBoth);
  Off.Tree.ScrollBarOptions().SetAlwaysVisible(true);
  Off.Tree.SetRootNodeCount(1);
  Off.Tree.UpdateScrollBars(true);
  EXPECT_TRUE(VerticalShown);
}

// A tree whose rows have the widths kept in their user data.
class TColumnStandInTree : public TTestTree {
 public:
  using TTestTree::TTestTree;
  int32_t DoGetNodeWidth(PVellumNode Node, TColumnIndex, TVellumCanvas*) override {
    return static_cast<int32_t>(Key(Node));
  }
  // Four columns: 0 fixed at [0, 50), then [50, 150), [150, 250) and
  // [250, 1000).
  void AddColumns() {
    TVellumTreeColumns& Columns = Header().Columns();
    for (int32_t Width : {50, 100, 100, 750}) Columns.Add().SetWidth(Width);
    Columns[0].SetFixed(true);
  }
};

TEST(Scrolling, WithoutColumnsTheRangeIsTheWidestRowOnScreen) {
  TFakeVellumHost Host;
  Host.Client = {200, 100};
  TColumnStandInTree Tree(&Host);
  Host.Tree = &Tree;
  Tree.SetAutoSort(false);
  Tree.SetNodeDataSize(8);
  Tree.SetRootNodeCount(12);
  std::vector<PVellumNode> Top = ChildrenOf(Tree, Tree.RootNode());
  Tree.SetKey(Top[0], 100);
  Tree.SetKey(Top[1], 300);
  Tree.SetKey(Top[10], 2000);  // far below the four rows on screen
  Tree.SetChildCount(Top[1], 1);
  Tree.SetKey(Tree.GetFirstChild(Top[1]), 900);

  const int32_t Indent = static_cast<int32_t>(Tree.Indent()), Margin = Tree.Margin();
  EXPECT_EQ(Tree.RangeX(), uint64_t(Indent + 300 + Margin)) << "one indent level for the shown root";
  Tree.SetOffsetX(-1000);
  EXPECT_EQ(Tree.OffsetX(), 200 - (Indent + 300 + Margin));
  ASSERT_FALSE(Host.HorizontalScrollInfos.empty());
  EXPECT_EQ(Host.HorizontalScrollInfos.back().Max, Indent + 300 + Margin);

  Tree.SetExpanded(Top[1], true);
  EXPECT_EQ(Tree.RangeX(), uint64_t(2 * Indent + 900 + Margin)) << "the child row is a level deeper";

  Tree.SetTopNode(Top[10]);
  EXPECT_EQ(Tree.RangeX(), uint64_t(Indent + 2000 + Margin));
}

TEST(Scrolling, ColumnsScrollIntoViewPastTheFixedColumn) {
  struct TCase {
    int32_t StartX;
    TColumnIndex Column;
    bool Center;
    int32_t ExpectedX;
    bool Handled;
  };
  // Client 200 wide: 150 pixels scroll right of the fixed column.
  const TCase Cases[] = {
      {0, 2, false, -50, true},     // reaching past the right edge
      {-200, 1, false, 0, true},    // hidden under the fixed column
      {-20, 1, false, 0, true},     // partly under the fixed column
      {-60, 2, false, -60, true},   // shown: stays
      {0, 2, true, -75, true},      // centred in the scrolling part
      {0, 3, false, -200, true},    // wider than the part: its left edge shows
      {-100, 0, false, -100, true}, // a fixed column never scrolls
      {-100, 9, false, -100, false},
  };
  for (const TCase& C : Cases) {
    TFakeVellumHost Host;
    Host.Client = {200, 100};
    TColumnStandInTree Tree(&Host);
    Host.Tree = &Tree;
    Tree.AddColumns();
    Tree.SetNodeDataSize(8);
    Tree.SetRootNodeCount(3);
    Tree.SetOffsetX(C.StartX);
    ASSERT_EQ(Tree.OffsetX(), C.StartX);
    EXPECT_EQ(Tree.ScrollIntoView(C.Column, C.Center), C.Handled) << C.Column;
    EXPECT_EQ(Tree.OffsetX(), C.ExpectedX) << "column " << C.Column << " centre " << C.Center;
  }
}

// Moving the focused column brings it into view along with the focused row.
TEST(Scrolling, TheFocusedColumnScrollsIntoViewWithItsRow) {
  TFakeVellumHost Host;
  Host.Client = {200, 100};
  TColumnStandInTree Tree(&Host);
  Host.Tree = &Tree;
  Tree.AddColumns();
  Tree.SetNodeDataSize(8);
  Tree.SetRootNodeCount(20);
  PVellumNode Node = Tree.GetLastChild(nullptr);
  Tree.SetFocusedNode(Node);
  EXPECT_EQ(Tree.GetDisplayRect(Node).Bottom, 100) << "focusing scrolls the row into view";
  std::vector<TColumnIndex> Changed;
  Tree.OnFocusChanged = [&](TBaseVellumTree*, PVellumNode, TColumnIndex Column) { Changed.push_back(Column); };
  Tree.SetFocusedColumn(2);
  EXPECT_EQ(Tree.FocusedColumn(), 2);
  EXPECT_EQ(Tree.OffsetX(), -50);
  Tree.SetFocusedColumn(7);  // no such column: refused
  EXPECT_EQ(Tree.FocusedColumn(), 2);
  EXPECT_EQ(Changed, std::vector<TColumnIndex>{2});
}

void FixFirstColumn(TTestTree& Tree) {
  TVellumColumnOptions O = Tree.Header().Columns()[0].Options();
  O.Include(coFixed);
  Tree.Header().Columns()[0].SetOptions(O);
}

TEST(Scrolling, ScrollBarCodesMoveByTheirStep) {
  // Client 200 x 100 with the header (25) shown: a row area of 75; five
  // columns of 100, the first fixed; 40 rows of 25.  Horizontal steps run
  // the other way round right to left.
  struct TCase {
    const char* Name;
    TVellumScrollBar Bar;
    TVellumScrollCode Code;
    bool RightToLeft;
    int32_t StartX, StartY;
    int64_t Track;
    int32_t X, Y;
  };
  const TCase Cases[] = {
      {"line down", sbVertical, scLineDown, false, 0, 0, 0, 0, -20},
      {"line up", sbVertical, scLineUp, false, 0, -100, 0, 0, -80},
      {"page down: the row area", sbVertical, scPageDown, false, 0, 0, 0, 0, -75},
      {"page up", sbVertical, scPageUp, false, 0, -300, 0, 0, -225},
      {"track", sbVertical, scThumbTrack, false, 0, 0, 333, 0, -333},
      {"top", sbVertical, scTop, false, 0, -300, 0, 0, 0},
      {"bottom: clamped to the last row", sbVertical, scBottom, false, 0, 0, 0, 0, -925},
      {"line right", sbHorizontal, scLineDown, false, 0, 0, 0, -20, 0},
      {"line left", sbHorizontal, scLineUp, false, -100, 0, 0, -80, 0},
      {"page right: less the fixed column", sbHorizontal, scPageDown, false, 0, 0, 0, -100, 0},
      {"page right, right to left", sbHorizontal, scPageUp, true, 0, 0, 0, -100, 0},
      {"line right, right to left", sbHorizontal, scLineUp, true, 0, 0, 0, -20, 0},
      {"track", sbHorizontal, scThumbTrack, false, 0, 0, 150, -150, 0},
      {"track, right to left", sbHorizontal, scThumbTrack, true, 0, 0, 150, -150, 0},
      {"right edge", sbHorizontal, scBottom, false, 0, 0, 0, -300, 0},
      {"left edge", sbHorizontal, scTop, false, -200, 0, 0, 0, 0},
  };
  for (const TCase& C : Cases) {
    TWindowedTree W(200, 100, true, 40);
    W.Host.Rtl = C.RightToLeft;
    for (int I = 0; I < 5; ++I) W.Tree.Header().Columns().Add().SetWidth(100);
    FixFirstColumn(W.Tree);
    W.Tree.SetOffsetXY(C.StartX, C.StartY);
    ASSERT_EQ(W.Tree.OffsetX(), C.StartX) << C.Name;
    W.Tree.HandleScrollBarCode(C.Bar, C.Code, C.Track);
    EXPECT_EQ(W.Tree.OffsetX(), C.X) << C.Name;
    EXPECT_EQ(W.Tree.OffsetY(), C.Y) << C.Name;
    EXPECT_EQ(W.Tree.TreeStates().Contains(tsThumbTracking), C.Code == scThumbTrack) << C.Name;
    W.Tree.HandleScrollBarCode(C.Bar, scEndScroll);
    EXPECT_FALSE(W.Tree.TreeStates().Contains(tsThumbTracking)) << C.Name;
  }
}

TEST(Scrolling, MovedRowsAreShiftedByTheWindowNotRepainted) {
  // A vertical move shifts the row area below the header; a horizontal
  // move shifts it too unless a fixed column must stay, and a window that
  // cannot shift repaints.
  struct TCase {
    const char* Name;
    bool CanShift, FixedColumn;
    int32_t X, Y;
    bool Shifted;
  };
  const TCase Cases[] = {
      {"vertical", true, false, 0, -40, true},
      {"vertical with a fixed column", true, true, 0, -40, true},
      {"horizontal", true, false, -30, 0, true},
      {"horizontal with a fixed column", true, true, -30, 0, false},
      {"a window that cannot", false, false, 0, -40, false},
  };
  for (const TCase& C : Cases) {
    TWindowedTree W(200, 100, true, 40);
    for (int I = 0; I < 5; ++I) W.Tree.Header().Columns().Add().SetWidth(100);
    if (C.FixedColumn) FixFirstColumn(W.Tree);
    W.Host.CanShift = C.CanShift;
    const uint32_t Before = W.Host.FullInvalidations;
    W.Tree.SetOffsetXY(C.X, C.Y);
    if (C.Shifted) {
      ASSERT_EQ(W.Host.Shifts.size(), 1u) << C.Name;
      EXPECT_EQ(W.Host.Shifts[0].DeltaX, C.X) << C.Name;
      EXPECT_EQ(W.Host.Shifts[0].DeltaY, C.Y) << C.Name;
      EXPECT_EQ(W.Host.Shifts[0].Area, (TRect{0, 25, 200, 100})) << C.Name;
      EXPECT_EQ(W.Host.FullInvalidations, Before) << C.Name;
    } else {
      EXPECT_TRUE(W.Host.Shifts.empty()) << C.Name;
      EXPECT_GT(W.Host.FullInvalidations, Before) << C.Name;
    }
  }
}

TEST(Scrolling, TheWheelScrollsRowsOrSidewaysWhenTheRowsFit) {
  struct TCase {
    const char* Name;
    uint32_t Rows;
    int32_t Delta;  // 1/120 notches
    int32_t Lines;  // the desktop's lines per notch; 0: a page per notch
    TShiftState Shift;
    bool RightToLeft;
    int32_t X, Y;
  };
  // Client 200 x 100, header 25, rows 25, five columns of 100 (average
  // 100), the first fixed.
  const TCase Cases[] = {
      {"a notch down", 40, -120, 3, {}, false, 0, -75},
      {"a half notch", 40, -60, 3, {}, false, 0, -37},
      {"ctrl: a page", 40, -120, 3, {ssCtrl}, false, 0, -75},
      {"a page per notch", 40, -240, 0, {}, false, 0, -150},
      {"shift: sideways", 40, -120, 1, {ssShift}, false, -100, 0},
      {"rows fit: sideways", 3, -120, 1, {}, false, -100, 0},
      {"rows fit, ctrl: client less fixed", 3, -120, 3, {ssCtrl}, false, -100, 0},
      {"rows fit, right to left", 3, 120, 1, {}, true, -100, 0},
  };
  for (const TCase& C : Cases) {
    TWindowedTree W(200, 100, true, C.Rows);
    W.Host.Rtl = C.RightToLeft;
    W.Host.WheelLines = C.Lines;
    for (int I = 0; I < 5; ++I) W.Tree.Header().Columns().Add().SetWidth(100);
    FixFirstColumn(W.Tree);
    W.Tree.MouseWheel(C.Delta, C.Shift);
    EXPECT_EQ(W.Tree.OffsetX(), C.X) << C.Name;
    EXPECT_EQ(W.Tree.OffsetY(), C.Y) << C.Name;
    EXPECT_FALSE(W.Tree.TreeStates().Contains(tsWheelScrolling)) << C.Name;
  }
}

TEST(WorkerStateMessage, OnlyTheFourValidationStatesTravel) {
  struct TCase {
    uint32_t Bits;
    TVellumTreeStates States;
  };
  const TCase Cases[] = {
      {0, {}},
      {1, {tsStopValidation}},
      {2, {tsUseCache}},
      {4, {tsValidating}},
      {8, {tsValidationNeeded}},
      {6, {tsUseCache, tsValidating}},
      {15, {tsStopValidation, tsUseCache, tsValidating, tsValidationNeeded}},
      {0xFFFFFFF0u, {}},  // nothing else can be entered or left this way
      {0xFFFFFFFFu, {tsStopValidation, tsUseCache, tsValidating, tsValidationNeeded}},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(TBaseVellumTree::DecodeWorkerStates(C.Bits), C.States) << C.Bits;
    EXPECT_EQ(TBaseVellumTree::EncodeWorkerStates(C.States), C.Bits & 15u) << C.Bits;
  }
  EXPECT_EQ(TBaseVellumTree::EncodeWorkerStates({tsUpdating, tsUseCache, tsSizing}), 2u);
}

}  // namespace
}  // namespace Vellum::Testing
