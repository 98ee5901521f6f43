// Columns: positions and offsets after moves and hiding, the index
// bookkeeping when columns are deleted, the width rules with and without
// the fixed-area constraints, hit tests by point, splitter zones and the
// walks over visible columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/test_tree.h"

namespace Vellum::Testing {
namespace {

struct TColumnsFixture {
  TFakeVellumHost Host;
  TTestTree Tree{&Host};
  TVellumTreeColumns& Columns = Tree.Header().Columns();
  explicit TColumnsFixture(std::vector<int32_t> Widths, TSize Client = {400, 300}) {
    Host.Tree = &Tree;
    Host.Client = Client;
    for (size_t I = 0; I < Widths.size(); ++I) {
      TVellumTreeColumn& C = Columns.Add();
      C.SetText(std::string("c").append(std::to_string(I)));
      C.SetWidth(Widths[I]);
    }
  }
  // Lefts recomputed from the position array: visible widths summed in
  // position order.
  void ExpectConsistentLefts() {
    int32_t Sum = 0;
    for (size_t P = 0; P < Columns.PositionToIndex().size(); ++P) {
      const TVellumTreeColumn& C = Columns[Columns.PositionToIndex()[P]];
      EXPECT_EQ(C.Position(), P) << C.Text();
      EXPECT_EQ(C.Left(), Sum) << C.Text();
      if (C.Visible()) Sum += C.Width();
    }
    EXPECT_EQ(Columns.TotalVisibleWidth(), Sum);
  }
  std::vector<std::string> TextsInPositionOrder() {
    std::vector<std::string> Out;
    for (TColumnIndex I : Columns.PositionToIndex()) Out.push_back(Columns[I].Text());
    return Out;
  }
};

TEST(Columns, DefaultsOfANewColumn) {
  TFakeVellumHost Host;
  Host.Ppi = 144;
  TTestTree Scaled(&Host);
  TVellumTreeColumn& C = Scaled.Header().Columns().Add();
  EXPECT_EQ(C.Width(), 75);  // 50 at 144 dpi
  EXPECT_EQ(C.Margin(), 6);
  EXPECT_EQ(C.Spacing(), 5);  // 4.5 rounds away from zero
  EXPECT_EQ(C.MinWidth(), 10);
  EXPECT_EQ(C.MaxWidth(), 10000);
  EXPECT_EQ(C.Options(), DefaultColumnOptions);
  EXPECT_EQ(C.GetDisplayName(), "Column 0");
  C.SetText("Name");
  EXPECT_EQ(C.GetDisplayName(), "Name");
  EXPECT_EQ(Scaled.Header().MainColumn, 0) << "the first column becomes the main column";
}

struct TMoveCase {
  std::vector<std::pair<TColumnIndex, TColumnPosition>> Moves;
  std::vector<TColumnIndex> Hidden;
  std::vector<std::string> Order;
};

TEST(Columns, MovingAndHidingKeepPositionsAndLeftsConsistent) {
  const TMoveCase Cases[] = {
      {{{3, 0}}, {}, {"c3", "c0", "c1", "c2"}},
      {{{0, 3}}, {}, {"c1", "c2", "c3", "c0"}},
      {{{1, 2}, {3, 1}}, {}, {"c0", "c3", "c2", "c1"}},
      {{{0, 99}}, {}, {"c1", "c2", "c3", "c0"}},  // clamped to the last position
      {{{3, 0}}, {1}, {"c3", "c0", "c1", "c2"}},   // hidden: keeps its place, adds no width
      {{}, {0, 2}, {"c0", "c1", "c2", "c3"}},
  };
  for (const TMoveCase& Case : Cases) {
    TColumnsFixture F({100, 50, 70, 30});
    for (TColumnIndex H : Case.Hidden) F.Columns[H].SetVisible(false);
    for (auto [Column, Position] : Case.Moves) F.Columns[Column].SetPosition(Position);
    EXPECT_EQ(F.TextsInPositionOrder(), Case.Order);
    F.ExpectConsistentLefts();
  }
}

TEST(Columns, AMovedColumnTakesTheFixedStateOfItsNeighbour) {
  TColumnsFixture F({40, 40, 40, 40});
  F.Columns[0].SetFixed(true);
  F.Columns[1].SetFixed(true);
  F.Columns[3].SetPosition(1);  // not fixed: takes the state of its right neighbour c1
  EXPECT_TRUE(F.Columns[3].Fixed());
  F.Columns[0].SetPosition(3);  // fixed: takes the state of its left neighbour c2
  EXPECT_FALSE(F.Columns[0].Fixed());
  EXPECT_EQ(F.Columns.GetVisibleFixedWidth(), 80);
}

struct TDeleteCase {
  int32_t Count;
  TColumnIndex Delete;
  TColumnIndex Main, Sort, AutoSize, Focused;
  TColumnIndex MainAfter, SortAfter, AutoSizeAfter, FocusedAfter;
  std::string MainTextAfter;
};

TEST(Columns, DeletingAColumnRenumbersEveryIndexKeptElsewhere) {
  const TDeleteCase Cases[] = {
      {4, 0, 0, -1, -1, 0, 0, -1, -1, -1, "c1"},  // main deleted: former column 1 is main
      {4, 2, 0, 3, 3, 3, 0, 2, 2, 2, "c0"},      // above the deleted one: one down
      {4, 2, 3, 2, 2, 2, 2, -1, -1, -1, "c3"},   // the deleted one itself: forgotten
      {4, 3, 1, 0, 1, 1, 1, 0, 1, 1, "c1"},      // below: unchanged
      {2, 0, 1, 1, 0, 0, 0, 0, -1, -1, "c1"},
  };
  for (const TDeleteCase& C : Cases) {
    std::vector<int32_t> Widths(static_cast<size_t>(C.Count), 60);
    TColumnsFixture F(Widths);
    // Without extended focus the focused column follows the main column:
    // that puts it where the case wants it, then extended focus keeps it.
    F.Tree.Header().MainColumn = C.Focused == 0 ? 1 : 0;
    F.Tree.Header().MainColumn = C.Focused;
    TVellumSelectionOptions S = F.Tree.TreeOptions().SelectionOptions();
    S.Include(toExtendedFocus);  // the focused column must not follow the main column here
    F.Tree.TreeOptions().SetSelectionOptions(S);
    F.Tree.Header().MainColumn = C.Main;
    F.Tree.Header().SortColumn = C.Sort;
    F.Tree.Header().SetAutoSizeIndex(C.AutoSize);
    ASSERT_EQ(F.Tree.FocusedColumn(), C.Focused);
    F.Columns.Delete(C.Delete);
    EXPECT_EQ(F.Tree.Header().MainColumn, C.MainAfter) << C.Delete;
    EXPECT_EQ(F.Tree.Header().SortColumn, C.SortAfter) << C.Delete;
    EXPECT_EQ(F.Tree.Header().AutoSizeIndex(), C.AutoSizeAfter) << C.Delete;
    EXPECT_EQ(F.Tree.FocusedColumn(), C.FocusedAfter) << C.Delete;
    EXPECT_EQ(F.Columns[F.Tree.Header().MainColumn].Text(), C.MainTextAfter) << C.Delete;
    for (TColumnIndex I = 0; I < F.Columns.Count(); ++I) EXPECT_EQ(F.Columns[I].Index(), I);
    F.ExpectConsistentLefts();
  }
}

TEST(Columns, DeletingTheLastColumnLeavesNoMainColumnAndClearResetsEverything) {
  TColumnsFixture F({60, 60});
  F.Tree.Header().SortColumn = 1;
  F.Columns.Delete(1);
  F.Columns.Delete(0);
  EXPECT_EQ(F.Tree.Header().MainColumn, NoColumn);
  TColumnsFixture G({60, 60, 60});
  G.Tree.Header().SortColumn = 2;
  G.Tree.Header().SetAutoSizeIndex(1);
  G.Columns.Clear();
  EXPECT_EQ(G.Columns.Count(), 0);
  EXPECT_EQ(G.Tree.Header().SortColumn, NoColumn);
  EXPECT_EQ(G.Tree.Header().AutoSizeIndex(), NoColumn);
  EXPECT_EQ(G.Tree.Header().MainColumn, NoColumn);
  EXPECT_EQ(G.Tree.FocusedColumn(), NoColumn);
  EXPECT_EQ(G.Columns.TotalVisibleWidth(), 0);
}

struct TWidthCase {
  int32_t Min, Max, Write, Expected;
};

TEST(Columns, WidthsStayWithinTheirLimits) {
  const TWidthCase Cases[] = {
      {10, 10000, 5, 10}, {10, 10000, 20000, 10000}, {10, 100, 150, 100},
      {0, 100, 0, 0},     {30, 30, 50, 30},          {-5, 100, -3, 0},  // a negative minimum is 0
  };
  for (const TWidthCase& C : Cases) {
    TColumnsFixture F({50});
    TVellumTreeColumn& Col = F.Columns[0];
    Col.SetMinWidth(C.Min);
    Col.SetMaxWidth(C.Max);
    Col.SetWidth(C.Write);
    EXPECT_EQ(Col.Width(), C.Expected) << C.Min << ".." << C.Max << " <- " << C.Write;
  }
}

TEST(Columns, AMinimumAboveTheMaximumStoresTheMaximumAndReclampsAtOnce) {
  TColumnsFixture F({50});
  TVellumTreeColumn& C = F.Columns[0];
  C.SetMaxWidth(80);
  C.SetMinWidth(120);
  EXPECT_EQ(C.MinWidth(), 80);
  EXPECT_EQ(C.Width(), 80);
  C.SetMaxWidth(20);  // below the minimum: raised to it
  EXPECT_EQ(C.MaxWidth(), 80);
  EXPECT_EQ(C.LastWidth(), 50);
  C.RestoreLastWidth();
  EXPECT_EQ(C.Width(), 80) << "the last width is clamped into the limits";
}

struct TFixedCase {
  int32_t ClientWidth;
  bool Window;
  uint8_t MinPercent, MaxPercent;
  int32_t OtherFixed;  // width of the other fixed column
  int32_t Write;
  int32_t Expected;
};

// The constraints hold the fixed columns inside a share of the client width.
// A width never goes below 0 (the other fixed column may be over the share
// alone), and a tree without a window has no width to take a share of.
TEST(Columns, FixedColumnWidthsFollowTheFixedAreaShare) {
  const TFixedCase Cases[] = {
      {400, true, 0, 50, 100, 150, 100},  // max 200 for both: 100 left
      {400, true, 0, 50, 100, 80, 80},
      {400, true, 30, 0, 100, 10, 20},    // min 120 for both: at least 20
      {400, true, 0, 20, 100, 50, 0},     // the other one is over 80 alone
      {400, true, 10, 20, 300, 50, 0},
      {0, true, 0, 50, 100, 150, 150},    // client width 0: no share yet
      {400, false, 0, 50, 100, 150, 150}, // no window: no share yet
      {400, false, 40, 0, 100, 10, 10},
  };
  for (const TFixedCase& C : Cases) {
    TColumnsFixture F({C.OtherFixed, 50, 60}, {C.ClientWidth, 300});
    F.Columns[0].SetFixed(true);
    F.Columns[1].SetFixed(true);
    F.Columns[0].SetMinWidth(0);
    F.Columns[1].SetMinWidth(0);
    // Without a window the constraints wait: nothing re-scales the columns
    // before the width writer runs.
    F.Host.Exists = false;
    F.Tree.Header().FixedAreaConstraints().SetMaxWidthPercent(C.MaxPercent);
    F.Tree.Header().FixedAreaConstraints().SetMinWidthPercent(C.MinPercent);
    F.Host.Exists = C.Window;
    ASSERT_EQ(F.Columns[0].Width(), C.OtherFixed);
    F.Columns[1].SetWidth(C.Write);
    EXPECT_EQ(F.Columns[1].Width(), C.Expected)
        << "client " << C.ClientWidth << " min% " << int(C.MinPercent) << " max% " << int(C.MaxPercent) << " other "
        << C.OtherFixed << " <- " << C.Write;
    EXPECT_GE(F.Columns[1].Width(), 0);
    F.ExpectConsistentLefts();
  }
}

TEST(Columns, ConstraintPercentagesStayOrdered) {
  TColumnsFixture F({});
  TVellumFixedAreaConstraints& C = F.Tree.Header().FixedAreaConstraints();
  C.SetMinWidthPercent(40);
  C.SetMaxWidthPercent(30);
  EXPECT_EQ(C.MinWidthPercent(), 30);
  C.SetMinWidthPercent(50);
  EXPECT_EQ(C.MaxWidthPercent(), 50);
  C.SetMaxHeightPercent(20);
  C.SetMinHeightPercent(25);
  EXPECT_EQ(C.MaxHeightPercent(), 25);
}

struct TPointCase {
  TPoint P;
  int32_t OffsetX;
  TColumnIndex Expected;
};

// toAutoBidiColumnOrdering: the columns stand in index order for the
// reading direction, when loading ends and whenever the direction changes;
// right to left the first column stands at the right edge.
void SetBidiOrdering(TTestTree& Tree, bool On) {
  auto A = Tree.TreeOptions().AutoOptions();
  A.Set(toAutoBidiColumnOrdering, On);
  Tree.TreeOptions().SetAutoOptions(A);
}

TEST(Columns, LoadingEndsWithTheColumnsInTheReadingDirectionsOrder) {
  struct TCase {
    bool Ordering, RightToLeft;
    std::vector<std::string> Order;
  };
  const TCase Cases[] = {
      {true, true, {"c0", "c1", "c2"}},
      {true, false, {"c0", "c1", "c2"}},  // stored positions give way to index order
      {false, true, {"c1", "c0", "c2"}},  // the stored positions
  };
  for (const TCase& C : Cases) {
    TColumnsFixture F({});
    F.Host.Rtl = C.RightToLeft;
    SetBidiOrdering(F.Tree, C.Ordering);
    F.Tree.BeginLoading();
    for (int32_t W : {60, 70, 80}) {
      TVellumTreeColumn& Column = F.Columns.Add();
      Column.SetText(std::string("c").append(std::to_string(F.Columns.Count() - 1)));
      Column.SetWidth(W);
    }
    F.Columns[1].SetPosition(0);
    F.Columns[0].SetPosition(1);
    F.Tree.EndLoading();
    EXPECT_EQ(F.TextsInPositionOrder(), C.Order) << C.Ordering << C.RightToLeft;
    F.ExpectConsistentLefts();
  }
}

TEST(Columns, AChangeOfReadingDirectionReordersTheColumns) {
  for (bool Ordering : {false, true}) {
    TColumnsFixture F({60, 70, 80, 90});
    SetBidiOrdering(F.Tree, Ordering);
    F.Columns[3].SetPosition(1);  // c0 c3 c1 c2
    const std::vector<std::string> Moved{"c0", "c3", "c1", "c2"};
    ASSERT_EQ(F.TextsInPositionOrder(), Moved);
    F.Host.Rtl = true;
    F.Tree.ReadingDirectionChanged();
    const std::vector<std::string> Indexed{"c0", "c1", "c2", "c3"};
    EXPECT_EQ(F.TextsInPositionOrder(), Ordering ? Indexed : Moved);
    F.ExpectConsistentLefts();
    if (Ordering) {
      // Where reading starts: the first column's cell on screen right of
      // all the others.
      int32_t FirstLeft = 0, FirstRight = 0, Left = 0, Right = 0;
      F.Columns.GetColumnBounds(0, FirstLeft, FirstRight);
      for (TColumnIndex C = 1; C < 4; ++C) {
        F.Columns.GetColumnBounds(C, Left, Right);
        EXPECT_LE(Right, FirstLeft) << C;
      }
    }
    F.Host.Rtl = false;
    F.Tree.ReadingDirectionChanged();
    EXPECT_EQ(F.TextsInPositionOrder(), Ordering ? Indexed : Moved);
    F.ExpectConsistentLefts();
  }
}

TEST(Columns, ColumnFromPositionFindsTheVisibleColumnUnderAPoint) {
  // c0 fixed 100 | c1 hidden | c2 80 | c3 120: scrolling columns start at 100
  const TPointCase Cases[] = {
      {{0, 5}, 0, 0},      {{99, 5}, 0, 0},     {{100, 5}, 0, 2},    {{179, 5}, 0, 2},  {{180, 5}, 0, 3},
      {{299, 5}, 0, 3},    {{300, 5}, 0, -2},   {{-1, 5}, 0, -2},    {{5, -1}, 0, -2},  {{5, 301}, 0, -2},
      {{50, 5}, -60, 0},   {{100, 5}, -60, 2},  {{120, 5}, -60, 3},  {{239, 5}, -60, 3}, {{240, 5}, -60, -2},
  };
  for (const TPointCase& C : Cases) {
    TColumnsFixture F({100, 40, 80, 120}, {200, 300});
    F.Columns[0].SetFixed(true);
    F.Columns[1].SetVisible(false);
    F.Tree.SetOffsetXY(C.OffsetX, 0);
    EXPECT_EQ(F.Columns.ColumnFromPosition(C.P, true), C.Expected) << C.P.X << "," << C.P.Y << " offset " << C.OffsetX;
  }
}

TEST(Columns, TheGroupBandHasNoColumn) {
  TColumnsFixture F({100, 100});
  F.Tree.Header().Options.Include(hoVisible);
  F.Tree.Header().Height = 40;
  EXPECT_EQ(F.Columns.ColumnFromPosition({10, 5}), 0);
  F.Columns[1].SetGroupText("Traffic");
  EXPECT_EQ(F.Columns.ColumnFromPosition({10, 5}), InvalidColumn);
  EXPECT_EQ(F.Columns.ColumnFromPosition({110, 19}), InvalidColumn);
  EXPECT_EQ(F.Columns.ColumnFromPosition({110, 20}), 1);
}

TEST(Columns, BoundsFollowTheScrollOffsetExceptForFixedColumns) {
  TColumnsFixture F({100, 80}, {120, 300});
  F.Columns[0].SetFixed(true);
  F.Tree.SetOffsetXY(-30, 0);
  int32_t L = 0, R = 0;
  F.Columns.GetColumnBounds(0, L, R);
  EXPECT_EQ(L, 0);
  EXPECT_EQ(R, 100);
  F.Columns.GetColumnBounds(1, L, R);
  EXPECT_EQ(L, 70);
  EXPECT_EQ(R, 150);
  F.Columns.GetColumnBounds(NoColumn, L, R);
  EXPECT_EQ(L, 0);
  EXPECT_EQ(R, 120);
}

TEST(Columns, WalksOverVisibleAndFocusableColumnsInPositionOrder) {
  TColumnsFixture F({10, 20, 30, 40, 50});
  F.Columns[4].SetPosition(0);  // order: c4 c0 c1 c2 c3
  F.Columns[1].SetVisible(false);
  TVellumColumnOptions NoFocus = F.Columns[0].Options();
  NoFocus.Exclude(coAllowFocus);
  F.Columns[4].SetOptions(NoFocus);
  TVellumTreeColumns& C = F.Columns;
  EXPECT_EQ(C.GetFirstVisibleColumn(), 4);
  EXPECT_EQ(C.GetFirstVisibleColumn(true), 0);
  EXPECT_EQ(C.GetLastVisibleColumn(), 3);
  EXPECT_EQ(C.GetNextVisibleColumn(0), 2);
  EXPECT_EQ(C.GetPreviousVisibleColumn(2), 0);
  EXPECT_EQ(C.GetPreviousVisibleColumn(0, true), InvalidColumn);
  EXPECT_EQ(C.GetPreviousVisibleColumn(0, false), 4);
  EXPECT_EQ(C.GetNextVisibleColumn(3), InvalidColumn);
  EXPECT_EQ(C.GetNextColumn(0), 1);
  EXPECT_EQ(C.GetNextColumn(-1), InvalidColumn);
  EXPECT_EQ(C.GetPreviousColumn(4), InvalidColumn);
  EXPECT_EQ(C.ColumnAtPosition(0), 4);
  EXPECT_EQ(C.ColumnAtPosition(5), NoColumn);
  EXPECT_EQ(C.GetVisibleColumns(), (std::vector<TColumnIndex>{4, 0, 2, 3}));
  EXPECT_EQ(C.AverageVisibleWidth(), 32);  // 130 / 4, the half to the even neighbour
}

TEST(Columns, AverageVisibleWidthRoundsHalvesToEvenAndFallsBackToTheIndent) {
  struct TCase {
    std::vector<int32_t> Widths;
    int32_t Expected;
  };
  const TCase Cases[] = {{{10, 15}, 12}, {{10, 17}, 14}, {{11, 16}, 14}, {{30}, 30}};
  for (const TCase& C : Cases) {
    TColumnsFixture F(C.Widths);
    EXPECT_EQ(F.Columns.AverageVisibleWidth(), C.Expected);
  }
  TColumnsFixture F({100});
  F.Columns[0].SetFixed(true);
  EXPECT_EQ(F.Columns.AverageVisibleWidth(), static_cast<int32_t>(F.Tree.Indent()));
}

struct TSplitterCase {
  int32_t X;
  int32_t OffsetX;
  TColumnIndex Expected;
};

// A column's splitter zone runs from 2 pixels inside its trailing edge to 4
// pixels outside it: 3 or more inside is the column, 5 or more outside is
// not its splitter.  A scrolling column's edge under the fixed area is
// never hit.
TEST(Columns, SplitterZonesAroundTheTrailingEdges) {
  // c0 fixed 100, c1 80 (edge at 180 unscrolled), c2 hidden, c3 120; the
  // client area is narrower than the columns so that they can scroll
  const TSplitterCase Cases[] = {
      {97, 0, -2},  {98, 0, 0},    {99, 0, 0},   {100, 0, 0},  {104, 0, 0},  {105, 0, -2},
      {177, 0, -2}, {178, 0, 1},   {184, 0, 1},  {185, 0, -2},
      {297, 0, -2}, {298, 0, 3},   {304, 0, 3},  {305, 0, -2},
      {148, -30, 1}, {147, -30, -2}, {154, -30, 1}, {270, -30, 3},
      {82, -100, -2},  // c1's edge scrolled to 80 lies in the fixed area
  };
  for (const TSplitterCase& C : Cases) {
    TColumnsFixture F({100, 80, 30, 120}, {150, 300});
    F.Columns[0].SetFixed(true);
    F.Columns[2].SetVisible(false);
    F.Tree.Header().Options.Include(hoVisible);
    F.Tree.SetOffsetXY(C.OffsetX, 0);
    EXPECT_EQ(F.Tree.Header().DetermineSplitterIndex({C.X, 10}), C.Expected) << C.X << " offset " << C.OffsetX;
  }
}

TEST(Columns, ParentColourFollowsTheTreeUntilAColumnGetsItsOwn) {
  TColumnsFixture F({50, 50});
  F.Tree.SetColor(0x123456);
  EXPECT_EQ(F.Columns[0].Color(), 0x123456u);
  F.Columns[1].SetColor(0x00FF00);
  EXPECT_FALSE(F.Columns[1].Options().Contains(coParentColor));
  F.Tree.SetColor(0x654321);
  EXPECT_EQ(F.Columns[0].Color(), 0x654321u);
  EXPECT_EQ(F.Columns[1].Color(), 0x00FF00u);
  TVellumColumnOptions O = F.Columns[1].Options();
  O.Include(coParentColor);
  F.Columns[1].SetOptions(O);
  EXPECT_EQ(F.Columns[1].Color(), 0x654321u) << "switching the flag on takes the tree's colour at once";
}

TEST(Columns, AssignCopiesEverySettingAndEqualsComparesThem) {
  TColumnsFixture F({50, 70});
  TVellumTreeColumn& Source = F.Columns[0];
  Source.SetText("Received");
  Source.SetGroupText("Traffic");
  Source.SetHint("bytes in");
  Source.SetAlignment(taRightJustify);
  Source.SetMinWidth(20);
  Source.SetMaxWidth(300);
  Source.SetWidth(120);
  Source.SetTag(42);
  Source.SetImageIndex(3);
  Source.SetDefaultSortDirection(sdDescending);
  TVellumColumnOptions O = Source.Options();
  O.Exclude(coDraggable);
  O.Include(coSmartResize);
  Source.SetOptions(O);
  EXPECT_FALSE(F.Columns[1].Equals(Source));
  Source.SetPosition(1);
  TColumnsFixture G({10});
  G.Columns.Add();
  G.Columns[1].Assign(Source);
  EXPECT_TRUE(G.Columns[1].Equals(Source));
  EXPECT_EQ(G.Columns[1].Text(), "Received");
  EXPECT_EQ(G.Columns[1].Width(), 120);
  EXPECT_EQ(G.Columns[1].Options(), O);
  EXPECT_EQ(G.Columns[1].DefaultSortDirection(), sdDescending);
  G.Columns[1].SetWidth(121);
  EXPECT_FALSE(G.Columns[1].Equals(Source));
}

}  // namespace
}  // namespace Vellum::Testing
