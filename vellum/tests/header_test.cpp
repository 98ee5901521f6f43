// The header model: height limits as shares of the client area (the header
// lies inside it), group view, auto-size, spring columns, click sorting,
// the mouse handling fed with points (splitters, height tracking, column
// dragging, hover and press), column resizing and re-scaling, resolution
// changes, and what the tree reads from the header.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/test_tree.h"
#include "vellum/tests/tree_invariants.h"

namespace Vellum::Testing {
namespace {

// Drives a tree's header through calls and points, without a real window, and checks what the
// header, its columns and the tree's events report afterwards. The fake host supplies the client
// size and records repainted rectangles, and the test tree owns the header, so a test changes the
// host or calls the header and then reads back widths, order, states or recorded events. Host is
// declared before Tree because Tree is built with its address, and Header and Columns are
// references into Tree, so a copied fixture would still refer to the first one's tree. The derived
// sortable fixture adds keyed rows, so that clicks can be checked by row order. One test builds
// host and tree by hand, because its columns have to be added while the tree is loading.
struct THeaderFixture {
  TFakeVellumHost Host;
  TTestTree Tree{&Host};
  TVellumHeader& Header = Tree.Header();
  TVellumTreeColumns& Columns = Tree.Header().Columns();
  explicit THeaderFixture(std::vector<int32_t> Widths, TSize Client = {400, 300}) {
    Host.Tree = &Tree;
    Host.Client = Client;
    for (size_t I = 0; I < Widths.size(); ++I) {
      TVellumTreeColumn& C = Columns.Add();
      C.SetText(std::string("c").append(std::to_string(I)));
      C.SetWidth(Widths[I]);
    }
    Header.Options.Include(hoVisible);
  }
  // Walks the display order and returns the texts. Each text was fixed from the index at creation,
  // so "c0" in second place means that column 0 was moved, not renamed.
  std::vector<std::string> Order() {
    std::vector<std::string> Out;
    for (TColumnIndex I : Columns.PositionToIndex()) Out.push_back(Columns[I].Text());
    return Out;
  }
  // Presses and releases at one point with no move between, so no drag can begin.
  void Click(TPoint P) {
    Header.MouseDown(mbLeft, {}, P);
    Header.MouseUp(mbLeft, {}, P);
  }
};

// A percentage of 0 sets no limit of that kind. Window false makes the host report that no window
// exists, and then a written height is kept as it is.
struct THeightCase {
  bool Window;
  uint8_t MinPercent, MaxPercent;
  int32_t MinHeight;
  int32_t Write;
  int32_t Expected;
};

// Client area 400 x 300, the header's strip included: a maximum of 50 %
// is 150 pixels, a minimum of 20 % is 60.
TEST(Header, HeightStaysWithinItsLimitsAndItsShareOfTheClientArea) {
  // With only a 2 % maximum the limit is 6 pixels, below the minimum height of 10, and the share
  // wins: writing 5 gives 6. With 5 % the limit is 15, so writing 5 is raised to 10. Without any
  // percentage, 20000 is cut to 10000. Without a window even 5 stays, although MinHeight is 10.
  const THeightCase Cases[] = {
      {true, 0, 0, 10, 5, 10},    {true, 0, 0, 10, 20000, 10000}, {true, 0, 50, 10, 200, 150},
      {true, 20, 0, 10, 30, 60},  {true, 0, 5, 10, 5, 10},        {true, 0, 2, 10, 5, 6},
      {true, 20, 50, 10, 100, 100}, {false, 0, 50, 10, 5, 5},     {false, 0, 50, 10, 200, 200},
  };
  for (const THeightCase& C : Cases) {
    THeaderFixture F({100});
    F.Host.Exists = C.Window;
    F.Header.SetMinHeight(C.MinHeight);
    F.Header.FixedAreaConstraints().SetMaxHeightPercent(C.MaxPercent);
    F.Header.FixedAreaConstraints().SetMinHeightPercent(C.MinPercent);
    // The height is written last, with the window state and all limits in place, so the write
    // itself has to apply them.
    F.Header.Height = C.Write;
    EXPECT_EQ(F.Header.Height, C.Expected) << "min% " << int(C.MinPercent) << " max% " << int(C.MaxPercent)
                                           << " <- " << C.Write << (C.Window ? "" : " without window");
  }
}

TEST(Header, GroupViewDoublesAndHalvesTheHeight) {
  struct TCase {
    bool StartWithGroupView;
    int32_t Height;
    int32_t AfterFirst, AfterSecond;
  };
  const TCase Cases[] = {
      {false, 25, 50, 25},  // on, off: exactly back
      {false, 31, 62, 31},
      {true, 51, 25, 50},   // off, on: an odd height loses a pixel
      {true, 50, 25, 50},
  };
  for (const TCase& C : Cases) {
    THeaderFixture F({100});
    // Group view is switched on before the height is written, so 51 is already the height of the
    // grouped header and is not doubled.
    if (C.StartWithGroupView) F.Header.Options.Include(hoGroupView);
    F.Header.Height = C.Height;
    ASSERT_EQ(F.Header.Height, C.Height);
    // The first switch leaves the starting state and the second returns to it. Halving drops the
    // odd pixel: 51 gives 25, and doubling that gives only 50.
    F.Header.Options.Set(hoGroupView, !C.StartWithGroupView);
    EXPECT_EQ(F.Header.Height, C.AfterFirst);
    F.Header.Options.Set(hoGroupView, C.StartWithGroupView);
    EXPECT_EQ(F.Header.Height, C.AfterSecond);
  }
}

TEST(Header, AutoSizeFillsTheClientWidthWithinTheColumnsLimits) {
  struct TCase {
    std::vector<int32_t> Widths;
    TColumnIndex AutoSizeIndex;
    int32_t MaxWidth;
    TColumnIndex Hidden;
    int32_t Expected;
  };
  // The client area is 400 wide, and the target gets what the other visible columns leave: 400 -
  // 150 is 250, or 200 when the column's maximum is 200. With column 2 hidden, column 1 gets 400 -
  // 100, which is 300. Beside a column of 390 exactly the minimum of 10 is left.
  const TCase Cases[] = {
      {{100, 150}, 0, 10000, -1, 250},
      {{100, 150}, 0, 200, -1, 200},
      {{100, 150, 60}, 1, 10000, 2, 300},   // a hidden column takes no room
      {{100, 150}, -1, 10000, -1, 300},     // no index: the last column
      {{100, 150}, 7, 10000, -1, 300},      // too large: the last column
      {{300, 150}, 1, 10000, -1, 100},
      {{390, 150}, 1, 10000, -1, 10},       // never below the minimum
  };
  for (const TCase& C : Cases) {
    THeaderFixture F(C.Widths);
    // Repeats the header's fallback to the last column for an index that is negative or too large,
    // so that limit and expectation apply to the column that is really sized.
    const TColumnIndex Target = C.AutoSizeIndex >= 0 && C.AutoSizeIndex < F.Columns.Count()
                                    ? C.AutoSizeIndex
                                    : F.Columns.Count() - 1;
    // The limit is set before auto-size is switched on, so the first fill already has to respect
    // it.
    F.Columns[Target].SetMaxWidth(C.MaxWidth);
    if (C.Hidden >= 0) F.Columns[C.Hidden].SetVisible(false);
    std::vector<TColumnIndex> Resized;
    F.Tree.OnColumnResize = [&](TBaseVellumTree*, TColumnIndex Column) { Resized.push_back(Column); };
    F.Header.SetAutoSizeIndex(C.AutoSizeIndex);
    F.Header.Options.Include(hoAutoResize);
    EXPECT_EQ(F.Columns[Target].Width(), C.Expected);
    // Only the presence of the target is checked, so events for other columns would not fail the
    // test.
    EXPECT_NE(std::find(Resized.begin(), Resized.end(), Target), Resized.end());
  }
}

TEST(Header, TheAutoSizeColumnFollowsTheClientWidthAndIgnoresDirectWrites) {
  THeaderFixture F({100, 150});
  F.Header.SetAutoSizeIndex(0);
  F.Header.Options.Include(hoAutoResize);
  ASSERT_EQ(F.Columns[0].Width(), 250);
  // The write is refused because auto-size owns this width: it stays 400 - 150 = 250.
  F.Columns[0].SetWidth(80);
  EXPECT_EQ(F.Columns[0].Width(), 250);
  F.Columns[1].SetWidth(100);  // another column's change gives the room back
  EXPECT_EQ(F.Columns[0].Width(), 300);
  // Changing the host's size alone tells the header nothing here; ClientResized makes it read the
  // new width, and 500 - 100 gives 400.
  F.Host.Client.Width = 500;
  F.Header.ClientResized();
  EXPECT_EQ(F.Columns[0].Width(), 400);
  F.Columns[0].SetVisible(false);  // hidden, it still receives the width
  F.Host.Client.Width = 450;
  F.Header.ClientResized();
  // Column 1 takes 100 of the 450, and the hidden column is still given the remaining 350, ready
  // for when it is shown again.
  EXPECT_EQ(F.Columns[0].Width(), 350);
}

// Three spring columns share every change of the client width.  The
// fractions are owed exactly, so a thousand random one-pixel steps that end
// where they started give every column its width back to the pixel.
TEST(Header, SpringColumnsReturnExactlyAfterAThousandOnePixelResizes) {
  for (uint32_t Seed : {1u, 2u, 3u}) {
    THeaderFixture F({180, 190, 70, 160});
    F.Header.Options.Include(hoAutoSpring);
    // Column 2 is left out on purpose: it must keep its width through every step while the other
    // three absorb the change.
    for (TColumnIndex I : {0, 1, 3}) {
      TVellumColumnOptions O = F.Columns[I].Options();
      O.Include(coAutoSpring);
      F.Columns[I].SetOptions(O);
    }
    // The baseline is read after one call, so an adjustment made by that call does not count as
    // drift.
    F.Header.ClientResized();
    const std::vector<int32_t> Start{F.Columns[0].Width(), F.Columns[1].Width(), F.Columns[2].Width(),
                                     F.Columns[3].Width()};
    std::mt19937 Random(Seed);
    std::vector<int> Steps;
    for (int I = 0; I < 1000; ++I) Steps.push_back(Random() % 2 ? 1 : -1);
    int32_t Moved = 0;
    for (int Step : Steps) {
      F.Host.Client.Width += Step;
      Moved += Step;
      F.Header.ClientResized();
      // If each of the three springs owes less than one pixel, the whole-pixel gap between their
      // sum and the client's change stays below 3, hence the tolerance of 2.
      const int32_t Springs = F.Columns[0].Width() + F.Columns[1].Width() + F.Columns[3].Width();
      // What the springs got is within the owed fractions of the change.
      EXPECT_LE(std::abs(Springs - (Start[0] + Start[1] + Start[3]) - Moved), 2) << Seed;
      EXPECT_EQ(F.Columns[2].Width(), Start[2]);
    }
    // Undoes the steps from the last to the first, so the client width passes through the same
    // values and ends where it began. A share lost to rounding on the way would show as a changed
    // width.
    for (auto It = Steps.rbegin(); It != Steps.rend(); ++It) {
      F.Host.Client.Width -= *It;
      F.Header.ClientResized();
    }
    EXPECT_EQ(F.Columns[0].Width(), Start[0]) << Seed;
    EXPECT_EQ(F.Columns[1].Width(), Start[1]) << Seed;
    EXPECT_EQ(F.Columns[3].Width(), Start[3]) << Seed;
    // Three pixels over three equal shares are one pixel each, with no fraction left over. This
    // shows that no debt remains from the two thousand steps before.
    F.Host.Client.Width += 3;
    F.Header.ClientResized();
    EXPECT_EQ(F.Columns[0].Width(), Start[0] + 1);
    EXPECT_EQ(F.Columns[3].Width(), Start[3] + 1);
  }
}

// A tree whose nodes carry one key per column, compared through
// OnCompareNodes, to see what click sorting does to the rows.
struct TSortableHeader : THeaderFixture {
  // Counts the sort operations that the tree starts; the comparison adds 1 for okSortTree and 0
  // for other kinds. Tests take the difference around a click, so earlier sorts do not matter.
  int TreeSorts = 0;
  TSortableHeader() : THeaderFixture({100, 100, 100}) {
    Tree.SetNodeDataSize(8);
    // The handlers capture this, so the object must stay where it was built. The result is set by
    // comparison and not by subtraction, because a difference of unsigned 64-bit keys can wrap
    // around.
    Tree.OnCompareNodes = [this](TBaseVellumTree*, PVellumNode A, PVellumNode B, TColumnIndex Column, int32_t& R) {
      const uint64_t KA = KeyOf(A, Column), KB = KeyOf(B, Column);
      R = KA < KB ? -1 : KA > KB ? 1 : 0;
    };
    Tree.OnStartOperation = [this](TBaseVellumTree*, TVellumOperationKind K) { TreeSorts += K == okSortTree; };
    std::mt19937 Random(7);
    Tree.BeginUpdate();
    for (int I = 0; I < 200; ++I) Tree.SetKey(Tree.AddChild(nullptr), Random());
    Tree.EndUpdate();
    // Switched on only after the rows exist. Tests that need clicks without sorting exclude it
    // again.
    Header.Options.Include(hoHeaderClickAutoSort);
  }
  // Takes four bits of the key for each column, so columns order the rows differently. For the key
  // 0xA53C10, column 0 reads 0, column 1 reads 12 and column 2 reads 5. With 200 rows and only 16
  // values, ties are certain. A negative column gives the whole key.
  uint64_t KeyOf(PVellumNode N, TColumnIndex Column) {
    const uint64_t K = Tree.Key(N);
    return Column < 0 ? K : (K >> (8 * Column)) % 16;  // few distinct values: ties
  }
  // Reads the rows in tree order. The descending case tests the reversed sequence for ascending
  // order, so equal neighbours pass in both directions.
  bool SortedBy(TColumnIndex Column, TSortDirection Direction) {
    std::vector<uint64_t> Keys;
    for (PVellumNode N = Tree.GetFirstNoInit(); N; N = Tree.GetNextNoInit(N)) Keys.push_back(KeyOf(N, Column));
    return Direction == sdAscending ? std::is_sorted(Keys.begin(), Keys.end())
                                    : std::is_sorted(Keys.rbegin(), Keys.rend());
  }
};

TEST(Header, ClickSortingTogglesTheSortColumnAndTakesANewColumnsDefault) {
  struct TStep {
    TColumnIndex Click;
    TColumnIndex Column;
    TSortDirection Direction;
  };
  // A click on the current sort column reverses the direction, while a click on another column
  // starts with that column's own default, whatever direction was in use before.
  const TStep Steps[] = {
      {0, 0, sdAscending},  {0, 0, sdDescending}, {0, 0, sdAscending}, {0, 0, sdDescending},
      {2, 2, sdDescending},  // column 2's default direction
      {2, 2, sdAscending},  {1, 1, sdAscending},  {1, 1, sdDescending},
  };
  TSortableHeader F;
  F.Columns[2].SetDefaultSortDirection(sdDescending);
  for (const TStep& S : Steps) {
    const int Before = F.TreeSorts;
    // Aims at the middle of a column 100 wide, such as 250 for column 2, which keeps the click
    // away from the splitters at the edges.
    F.Click({S.Click * 100 + 50, 10});
    EXPECT_EQ(F.Header.SortColumn, S.Column);
    EXPECT_EQ(F.Header.SortDirection, S.Direction) << "click on " << S.Click;
    EXPECT_EQ(F.TreeSorts - Before, 1) << "one sort per click";
    EXPECT_TRUE(F.SortedBy(S.Column, S.Direction)) << "click on " << S.Click;
  }
  EXPECT_EQ(TTreeInvariants(F.Tree).Check(), "");
}

TEST(Header, AClickSortsOnlyWithTheOptionTheLeftButtonAndAClickableColumn) {
  TSortableHeader F;
  std::vector<TVellumHeaderHitInfo> Clicks;
  F.Tree.OnHeaderClick = [&](TBaseVellumTree*, const TVellumHeaderHitInfo& H) { Clicks.push_back(H); };
  TVellumColumnOptions NoClick = F.Columns[1].Options();
  NoClick.Exclude(coAllowClick);
  F.Columns[1].SetOptions(NoClick);
  // A column without coAllowClick does not swallow the click: the event still comes, but it names
  // no column, and nothing is sorted.
  F.Click({150, 10});
  ASSERT_EQ(Clicks.size(), 1u);
  EXPECT_EQ(Clicks[0].Column, NoColumn);
  EXPECT_EQ(Clicks[0].HitPosition, TVellumHeaderHitPositions{hhiNoWhere});
  EXPECT_EQ(F.Header.SortColumn, NoColumn);

  F.Header.MouseDown(mbRight, {}, {50, 10});
  F.Header.MouseUp(mbRight, {}, {50, 10});
  EXPECT_EQ(F.Header.SortColumn, NoColumn) << "the right button does not sort";

  F.Header.Options.Exclude(hoHeaderClickAutoSort);
  F.Click({50, 10});
  // Two recorded clicks, this one and the first, also show that the right button raised no
  // OnHeaderClick.
  ASSERT_EQ(Clicks.size(), 2u);
  EXPECT_EQ(Clicks.back().Column, 0);
  EXPECT_EQ(Clicks.back().HitPosition, TVellumHeaderHitPositions{hhiOnColumn});
  EXPECT_EQ(F.Header.SortColumn, NoColumn);

  // Pressed on one column, released on another: no click on either.
  F.Header.Options.Include(hoHeaderClickAutoSort);
  F.Header.MouseDown(mbLeft, {}, {50, 10});
  // There is no move between press and release, so this is not a drag. The last recorded click
  // named column 0, so reading NoColumn now proves that a new event arrived without a column.
  F.Header.MouseUp(mbLeft, {}, {250, 10});
  EXPECT_EQ(Clicks.back().Column, NoColumn);
  EXPECT_EQ(F.Header.SortColumn, NoColumn);

  std::vector<TVellumHeaderHitInfo> Doubles;
  F.Tree.OnHeaderDblClick = [&](TBaseVellumTree*, const TVellumHeaderHitInfo& H) { Doubles.push_back(H); };
  F.Header.DoubleClick({}, {250, 10});
  ASSERT_EQ(Doubles.size(), 1u);
  EXPECT_EQ(Doubles[0].Column, 2);
  EXPECT_TRUE(Doubles[0].Shift.Contains(ssDouble));
  EXPECT_EQ(F.Header.SortColumn, NoColumn) << "a double click does not sort";
}

TEST(Header, AClickOnTheHeaderCheckBoxTogglesItAndDoesNotSort) {
  TSortableHeader F;
  TVellumTreeColumn& C = F.Columns[1];
  C.SetCheckBox(true);
  // Places the box inside column 1, which spans 100 to 200. The point (110, 10) hits the box, and
  // (150, 10) hits the column beside it. The box lies in the image rectangle, so such a hit
  // carries both the icon and the check box flag.
  C.SetImageRect(true, TRect{104, 4, 120, 20});
  std::vector<TVellumHeaderHitInfo> Clicks;
  F.Tree.OnHeaderClick = [&](TBaseVellumTree*, const TVellumHeaderHitInfo& H) { Clicks.push_back(H); };
  F.Click({110, 10});
  EXPECT_EQ(C.CheckState(), csCheckedNormal);
  ASSERT_EQ(Clicks.size(), 1u);
  EXPECT_TRUE(Clicks[0].HitPosition.Contains(hhiOnCheckbox));
  EXPECT_TRUE(Clicks[0].HitPosition.Contains(hhiOnIcon));
  EXPECT_EQ(F.Header.SortColumn, NoColumn);
  F.Click({110, 10});
  EXPECT_EQ(C.CheckState(), csUncheckedNormal);
  F.Click({150, 10});  // beside the box: a plain click that sorts
  EXPECT_EQ(C.CheckState(), csUncheckedNormal);
  EXPECT_EQ(F.Header.SortColumn, 1);
}

TEST(Header, DraggingASplitterResizesTheColumn) {
  struct TCase {
    bool Refuse;
    bool AutoSizeNeighbour;
    int32_t MoveTo;
    int32_t Width0, Width1;
  };
  // The new width follows the pointer's position: pressed at 101 and moved to 130, column 0
  // becomes 130 wide, not 129. With auto-size, column 0 starts at 400 - 200 = 200; moving its edge
  // to 130 frees 70 pixels, so the neighbour grows from 100 to 170. Moving to 5 would go below the
  // minimum of 10, and both widths stay.
  const TCase Cases[] = {
      {false, false, 130, 130, 100},
      {false, false, 2, 10, 100},     // the minimum
      {true, false, 130, 100, 100},   // the tracking event refuses
      // The auto-size column (200 wide here) keeps filling the client area:
      // its neighbour gives or takes what the pointer moved.
      {false, true, 130, 130, 170},
      {false, true, 5, 200, 100},  // outside its limits: a direct width, which auto-size owns
  };
  for (const TCase& C : Cases) {
    THeaderFixture F({100, 100, 100});
    if (C.AutoSizeNeighbour) {
      F.Header.SetAutoSizeIndex(0);
      F.Header.Options.Include(hoAutoResize);
    }
    F.Tree.OnColumnWidthTracking = [&](TBaseVellumTree*, TColumnIndex, TShiftState, TPoint&, TPoint, bool& Allowed) {
      Allowed = !C.Refuse;
    };
    // Read after auto-size has been applied, because the splitter then lies at 200 instead of 100.
    const int32_t Edge = F.Columns[0].Width();
    ASSERT_TRUE(F.Header.MouseDown(mbLeft, {}, {Edge + 1, 10}));
    EXPECT_TRUE(F.Header.States().Contains(hsColumnWidthTracking));
    F.Header.MouseMove({}, {C.MoveTo, 10});
    F.Header.MouseUp(mbLeft, {}, {C.MoveTo, 10});
    EXPECT_FALSE(F.Header.States().Contains(hsColumnWidthTracking));
    EXPECT_EQ(F.Columns[0].Width(), C.Width0) << C.MoveTo;
    EXPECT_EQ(F.Columns[1].Width(), C.Width1) << C.MoveTo;
  }
}

TEST(Header, ASplitterCanBeVetoedOrSwitchedOff) {
  THeaderFixture F({100, 100});
  F.Tree.OnCanSplitterResizeColumn = [](TBaseVellumTree*, TPoint, TColumnIndex Column, bool& Allowed) {
    Allowed = Column != 0;
  };
  // One pixel right of column 0's edge still belongs to its splitter, so the veto is asked about
  // column 0. The press at 201 concerns column 1, which the handler allows.
  F.Header.MouseDown(mbLeft, {}, {101, 10});
  EXPECT_FALSE(F.Header.States().Contains(hsColumnWidthTracking));
  F.Header.MouseUp(mbLeft, {}, {101, 10});
  F.Header.MouseDown(mbLeft, {}, {201, 10});
  EXPECT_TRUE(F.Header.States().Contains(hsColumnWidthTracking));
  // Ends tracking without a button release, so the next press starts from a clean state.
  F.Header.CancelMouseActions();
  EXPECT_FALSE(F.Header.States().Contains(hsColumnWidthTracking));
  F.Header.Options.Exclude(hoColumnResize);
  F.Header.MouseDown(mbLeft, {}, {201, 10});
  EXPECT_FALSE(F.Header.States().Contains(hsColumnWidthTracking));
}

TEST(Header, TheBottomSplitterTracksTheHeight) {
  THeaderFixture F({100});
  F.Header.Options.Include(hoHeightResize);
  const int32_t H = F.Header.Height;
  // The bottom splitter reaches a little below the header but not 3 pixels up into it, so clicks
  // near the lower edge still reach the columns.
  EXPECT_FALSE(F.Header.InHeaderSplitterArea({50, H - 3}));
  EXPECT_TRUE(F.Header.InHeaderSplitterArea({50, H + 2}));
  ASSERT_TRUE(F.Header.MouseDown(mbLeft, {}, {50, H + 1}));
  F.Header.MouseMove({}, {50, 60});
  EXPECT_EQ(F.Header.Height, 60);
  // While tracking, the height follows the pointer's y: 60 gives 60, but 2 stops at the minimum
  // height.
  F.Header.MouseMove({}, {50, 2});
  EXPECT_EQ(F.Header.Height, F.Header.MinHeight());
  F.Header.MouseUp(mbLeft, {}, {50, 2});
  EXPECT_FALSE(F.Header.States().Contains(hsHeightTracking));

  F.Header.Height = 40;
  F.Header.Options.Include(hoHeightDblClickResize);
  // The point lies just below the header's height of 40, on the splitter. With
  // hoHeightDblClickResize the double click brings the header to its minimum height.
  F.Header.DoubleClick({}, {50, 41});
  EXPECT_EQ(F.Header.Height, F.Header.MinHeight());
}

TEST(Header, DraggingAColumnDropsItBeforeOrAfterTheTarget) {
  struct TCase {
    TPoint Drop;
    std::vector<std::string> Order;
    bool DraggedOut;
  };
  // c0 is pressed at 50 and dragged; columns are 100 wide.
  const TCase Cases[] = {
      {{210, 10}, {"c1", "c0", "c2", "c3"}, false},
      {{260, 10}, {"c1", "c2", "c0", "c3"}, false},
      {{390, 10}, {"c1", "c2", "c3", "c0"}, false},
      {{40, 10}, {"c0", "c1", "c2", "c3"}, false},
      {{260, 200}, {"c0", "c1", "c2", "c3"}, true},  // released below the header
  };
  for (const TCase& C : Cases) {
    THeaderFixture F({100, 100, 100, 100});
    int Dragged = 0, Out = 0, Clicks = 0;
    F.Tree.OnHeaderDragged = [&](TBaseVellumTree*, TColumnIndex Column, int32_t Old) {
      ++Dragged;
      EXPECT_EQ(Column, 0);
      EXPECT_EQ(Old, 0);
    };
    F.Tree.OnHeaderDraggedOut = [&](TBaseVellumTree*, TColumnIndex, TPoint) { ++Out; };
    F.Tree.OnHeaderClick = [&](TBaseVellumTree*, const TVellumHeaderHitInfo&) { ++Clicks; };
    F.Header.MouseDown(mbLeft, {}, {50, 10});
    F.Header.MouseMove({}, {53, 12});
    EXPECT_FALSE(F.Header.States().Contains(hsDragging)) << "within the drag threshold";
    // The drag is started inside the header first, and only the next move goes to the drop point,
    // so the drop at y 200 tests leaving the header with a drag already running.
    F.Header.MouseMove({}, {C.Drop.X, 10});
    EXPECT_TRUE(F.Header.States().Contains(hsDragging));
    F.Header.MouseMove({}, C.Drop);
    F.Header.MouseUp(mbLeft, {}, C.Drop);
    // The half of the target under the pointer decides the side: 210 is in the left half of c2
    // (200 to 300), so c0 lands before it, and 260 is in the right half, so c0 lands after it.
    EXPECT_EQ(F.Order(), C.Order) << C.Drop.X;
    EXPECT_EQ(Out, C.DraggedOut ? 1 : 0);
    // Dropping c0 on itself at 40 still reports one finished drag although the order is unchanged;
    // only a drop outside the header reports none.
    EXPECT_EQ(Dragged, C.DraggedOut ? 0 : 1);
    EXPECT_EQ(Clicks, 0) << "a drag is no click";
    EXPECT_EQ(F.Columns.DragIndex(), NoColumn);
  }
}

TEST(Header, ARefusedDragEndsAsAClick) {
  THeaderFixture F({100, 100});
  F.Tree.OnHeaderDragging = [](TBaseVellumTree*, TColumnIndex, bool& Allowed) { Allowed = false; };
  int Clicks = 0;
  F.Tree.OnHeaderClick = [&](TBaseVellumTree*, const TVellumHeaderHitInfo& H) { Clicks += H.Column == 0; };
  F.Header.MouseDown(mbLeft, {}, {50, 10});
  // The pointer moves 30 pixels but stays inside c0, so once the handler refuses the drag, press
  // and release fall on the same column and count as a click.
  F.Header.MouseMove({}, {80, 10});
  EXPECT_FALSE(F.Header.States().Contains(hsDragging));
  F.Header.MouseUp(mbLeft, {}, {80, 10});
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(F.Order(), (std::vector<std::string>{"c0", "c1"}));
}

TEST(Header, HoverAndPressFollowThePointer) {
  THeaderFixture F({100, 100, 100});
  F.Header.MouseMove({}, {150, 10});
  EXPECT_EQ(F.Columns.HoverIndex(), 1);
  // The columns end at 300 while the client area is 400 wide, so 350 is inside the header but over
  // no column.
  F.Header.MouseMove({}, {350, 10});  // right of the last column
  EXPECT_EQ(F.Columns.HoverIndex(), NoColumn);
  F.Header.MouseMove({}, {250, 10});
  EXPECT_EQ(F.Columns.HoverIndex(), 2);
  F.Header.MouseLeave();
  EXPECT_EQ(F.Columns.HoverIndex(), NoColumn);

  TVellumColumnOptions Disabled = F.Columns[1].Options();
  Disabled.Exclude(coEnabled);
  F.Columns[1].SetOptions(Disabled);
  F.Header.MouseDown(mbLeft, {}, {150, 10});
  EXPECT_EQ(F.Columns.DownIndex(), NoColumn) << "a disabled column cannot be pressed";
  F.Header.MouseUp(mbLeft, {}, {150, 10});
  F.Header.MouseDown(mbLeft, {}, {50, 10});
  EXPECT_EQ(F.Columns.DownIndex(), 0);
  F.Header.MouseUp(mbLeft, {}, {50, 10});
  EXPECT_EQ(F.Columns.DownIndex(), NoColumn);
  // DownIndex is cleared by the release, while ClickIndex keeps the column that was clicked last.
  EXPECT_EQ(F.Columns.ClickIndex(), 0);
}

TEST(Header, ResizeColumnsSharesTheChangeWithinTheLimits) {
  struct TCase {
    std::vector<int32_t> Widths;
    int32_t MinWidth, MaxWidth;
    int32_t ChangeBy;
    std::vector<int32_t> Expected;
    int32_t Rest;
  };
  // A change of 10 over three columns gives 3 each, and the odd pixel goes to the first: 54, 53,
  // 53. With a change of 40 and a limit of 100, the column at 90 takes only 10, and the other two
  // share the remaining 30. What no column can take is returned with its sign: at a minimum of 30
  // each column gives up 20, so -100 leaves -40.
  const TCase Cases[] = {
      {{50, 50, 50}, 10, 10000, 9, {53, 53, 53}, 0},
      {{50, 50, 50}, 10, 10000, 10, {54, 53, 53}, 0},
      {{50, 50, 50}, 10, 10000, -10, {46, 47, 47}, 0},
      {{50, 50, 50}, 30, 10000, -100, {30, 30, 30}, -40},
      {{50, 90, 50}, 10, 100, 40, {65, 100, 65}, 0},   // one column full: the others take the rest
      {{95, 95, 95}, 10, 100, 40, {100, 100, 100}, 25},
  };
  for (const TCase& C : Cases) {
    THeaderFixture F(C.Widths, {800, 300});
    for (TColumnIndex I = 0; I < F.Columns.Count(); ++I) {
      // All starting widths lie within the limits being set, so setting them changes no width
      // before the call under test.
      F.Columns[I].SetMinWidth(C.MinWidth);
      F.Columns[I].SetMaxWidth(C.MaxWidth);
    }
    // The range from 0 to -1 covers all columns, the -1 standing for the last one.
    EXPECT_EQ(F.Header.ResizeColumns(C.ChangeBy, 0, -1), C.Rest) << C.ChangeBy;
    for (TColumnIndex I = 0; I < F.Columns.Count(); ++I)
      EXPECT_EQ(F.Columns[I].Width(), C.Expected[static_cast<size_t>(I)]) << C.ChangeBy << " column " << I;
  }
}

TEST(Header, OnePixelRestsGoToColumnsInTurn) {
  THeaderFixture F({50, 50, 50}, {800, 300});
  // The extra pixel may be added to one column and taken from another, so single widths can be off
  // by one while the sum stays exactly 150.
  for (int I = 0; I < 6; ++I) {
    F.Header.ResizeColumns(1, 0, -1);
    F.Header.ResizeColumns(-1, 0, -1);
  }
  // Growing and shrinking by one pixel in turn never lets a column drift.
  for (TColumnIndex I = 0; I < 3; ++I) EXPECT_LE(std::abs(F.Columns[I].Width() - 50), 1);
  int32_t Total = 0;
  for (TColumnIndex I = 0; I < 3; ++I) Total += F.Columns[I].Width();
  EXPECT_EQ(Total, 150);
}

TEST(Header, ConstraintsRescaleTheFixedColumnsIntoTheirShare) {
  struct TCase {
    uint8_t MinPercent, MaxPercent;
    int32_t Expected;  // each of the two fixed columns
  };
  // The two fixed columns together take 160 of 400 pixels. A maximum of 25 % allows 100, so each
  // shrinks to 50; a minimum of 50 % demands 200, so each grows to 100. A maximum of 200 or a
  // minimum of 40 is already met and changes nothing.
  const TCase Cases[] = {{0, 25, 50}, {50, 0, 100}, {0, 50, 80}, {10, 0, 80}};
  for (const TCase& C : Cases) {
    THeaderFixture F({80, 80, 100});
    F.Columns[0].SetFixed(true);
    F.Columns[1].SetFixed(true);
    F.Header.FixedAreaConstraints().SetMaxWidthPercent(C.MaxPercent);
    F.Header.FixedAreaConstraints().SetMinWidthPercent(C.MinPercent);
    EXPECT_EQ(F.Columns[0].Width(), C.Expected) << int(C.MinPercent) << "/" << int(C.MaxPercent);
    EXPECT_EQ(F.Columns[1].Width(), C.Expected) << int(C.MinPercent) << "/" << int(C.MaxPercent);
    EXPECT_EQ(F.Columns[2].Left(), 2 * C.Expected);
  }
}

TEST(Header, AResolutionChangeScalesWhatDiffersFromTheDefaults) {
  THeaderFixture F({50, 33});
  // Column 0 keeps the default margin and column 1 gets its own, so the scaling of both kinds is
  // seen: 4 becomes 6, and 7 becomes 10.
  F.Columns[1].SetMargin(7);
  F.Header.Height = 31;
  F.Header.AdjustForResolution(1.5, 1.5);
  EXPECT_EQ(F.Header.Height, 46);           // 46.5, the half to even
  EXPECT_EQ(F.Header.DefaultHeight(), 38);  // 37.5
  EXPECT_EQ(F.Header.MinHeight(), 15);
  EXPECT_EQ(F.Columns.DefaultWidth(), 75);
  EXPECT_EQ(F.Columns[0].Width(), 75);
  EXPECT_EQ(F.Columns[1].Width(), 50);  // 49.5
  EXPECT_EQ(F.Columns[0].Margin(), 6);
  EXPECT_EQ(F.Columns[1].Margin(), 10);  // 10.5
  EXPECT_EQ(F.Columns[0].Spacing(), 4);  // 4.5
  EXPECT_EQ(F.Columns[1].Left(), 75);
  // Scaling by 2/3 works on the rounded values: 46 gives 30.67 and rounds to 31, which happens to
  // be the height from before.
  F.Header.ChangeScale(2, 3);
  EXPECT_EQ(F.Columns[0].Width(), 50);
  EXPECT_EQ(F.Header.Height, 31);  // 30.67
}

TEST(Header, MainColumnReadsNoneWithoutColumnsAndTheFocusFollowsIt) {
  THeaderFixture Empty({});
  Empty.Header.MainColumn = 3;
  EXPECT_EQ(Empty.Header.MainColumn, NoColumn);

  THeaderFixture F({50, 50, 50});
  // An index past the end is pulled back to the last column, and without extended focus the
  // focused column goes with it.
  F.Header.MainColumn = 7;
  EXPECT_EQ(F.Header.MainColumn, 2);
  EXPECT_EQ(F.Tree.FocusedColumn(), 2);
  TVellumSelectionOptions S = F.Tree.TreeOptions().SelectionOptions();
  S.Include(toExtendedFocus);
  F.Tree.TreeOptions().SetSelectionOptions(S);
  F.Header.MainColumn = 0;
  EXPECT_EQ(F.Header.MainColumn, 0);
  EXPECT_EQ(F.Tree.FocusedColumn(), 2) << "extended focus keeps its own column";
}

TEST(Header, SelectingANodeGivesTheFocusAColumnThatCanBeSeen) {
  struct TCase {
    bool MainHidden, MainNoFocus;
    TColumnIndex Expected;
  };
  const TCase Cases[] = {{false, false, 1}, {true, false, 2}, {false, true, 2}};
  for (const TCase& C : Cases) {
    THeaderFixture F({50, 50, 50, 50});
    // From left to right, c3 refuses the focus and c0 is hidden, so neither may be chosen even
    // though both come before c1.
    F.Columns[3].SetPosition(0);  // order c3 c0 c1 c2
    TVellumColumnOptions NoFocus = F.Columns[3].Options();
    NoFocus.Exclude(coAllowFocus);
    F.Columns[3].SetOptions(NoFocus);
    F.Columns[0].SetVisible(false);
    TVellumSelectionOptions S = F.Tree.TreeOptions().SelectionOptions();
    S.Include(toExtendedFocus);
    F.Tree.TreeOptions().SetSelectionOptions(S);
    // Extended focus is switched on before this write, so the main column does not pull the focus
    // along. The focus is still NoColumn when the selection has to choose one.
    F.Header.MainColumn = 1;
    if (C.MainHidden) F.Columns[1].SetVisible(false);
    if (C.MainNoFocus) {
      TVellumColumnOptions O = F.Columns[1].Options();
      O.Exclude(coAllowFocus);
      F.Columns[1].SetOptions(O);
    }
    ASSERT_EQ(F.Tree.FocusedColumn(), NoColumn);
    F.Tree.SetRootNodeCount(2);
    F.Tree.SetSelected(F.Tree.GetFirst(), true);
    // c2 is the first visible column that can take the focus when c1 cannot.
    EXPECT_EQ(F.Tree.FocusedColumn(), C.Expected);
  }
}

TEST(Header, AutoSortAtTheEndOfAnUpdateUsesTheHeadersSortColumn) {
  TSortableHeader F;
  F.Header.Options.Exclude(hoHeaderClickAutoSort);
  F.Header.SortColumn = 1;
  F.Header.SortDirection = sdDescending;
  std::vector<TColumnIndex> Seen;
  // Replaces the fixture's handler with one that also records the column, so the test sees which
  // column the sort asked for and not just the final order.
  F.Tree.OnCompareNodes = [&](TBaseVellumTree*, PVellumNode A, PVellumNode B, TColumnIndex Column, int32_t& R) {
    Seen.push_back(Column);
    const uint64_t KA = F.KeyOf(A, Column), KB = F.KeyOf(B, Column);
    R = KA < KB ? -1 : KA > KB ? 1 : 0;
  };
  F.Tree.BeginUpdate();
  // The factor keeps the new keys from arriving sorted: in the bits that KeyOf reads for column 1,
  // I = 0, 1 and 2 give 0, 9 and 3.
  for (int I = 0; I < 50; ++I) F.Tree.SetKey(F.Tree.AddChild(nullptr), static_cast<uint64_t>(I) * 2654435761u);
  F.Tree.EndUpdate();
  ASSERT_FALSE(Seen.empty());
  EXPECT_TRUE(std::all_of(Seen.begin(), Seen.end(), [](TColumnIndex C) { return C == 1; }));
  EXPECT_TRUE(F.SortedBy(1, sdDescending));
}

TEST(Header, PositionsWrittenWhileLoadingApplyWhenLoadingEnds) {
  TFakeVellumHost Host;
  TTestTree Tree(&Host);
  Host.Tree = &Tree;
  // Loading begins before any column exists, so positions and indexes are only stored, even when
  // no column fits them yet.
  Tree.BeginLoading();
  TVellumTreeColumns& C = Tree.Header().Columns();
  for (int32_t W : {60, 70, 80}) {
    TVellumTreeColumn& Column = C.Add();
    // Add has already raised the count, so the new column's index is the count minus one.
    Column.SetText(std::string("c").append(std::to_string(C.Count() - 1)));
    Column.SetWidth(W);
  }
  C[0].SetPosition(2);
  C[2].SetPosition(0);
  // Values stored while loading that name columns which never came.
  Tree.Header().MainColumn = 5;
  Tree.Header().SortColumn = 4;
  Tree.Header().SetAutoSizeIndex(3);
  Tree.EndLoading();
  // With three columns, the main column 5 and the sort column 4 fall back to the last column, 2,
  // whereas the auto-size index 3 is dropped to NoColumn.
  EXPECT_EQ(Tree.Header().MainColumn, 2);
  EXPECT_EQ(Tree.Header().SortColumn, 2);
  EXPECT_EQ(Tree.Header().AutoSizeIndex(), NoColumn);
  std::vector<std::string> Order;
  for (TColumnIndex I : C.PositionToIndex()) Order.push_back(C[I].Text());
  EXPECT_EQ(Order, (std::vector<std::string>{"c2", "c1", "c0"}));
  // c0 is now last, behind c2 and c1, so it starts at 80 + 70 = 150; once c1 is 90 wide, it starts
  // at 170.
  EXPECT_EQ(C[0].Left(), 150);
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
  C[1].SetWidth(90);  // positions follow widths again
  EXPECT_EQ(C[0].Left(), 170);
}

TEST(Header, RepaintsTheCellsThatChangeWhereTheyAreShown) {
  THeaderFixture F({100, 80, 120}, {200, 300});
  F.Columns[0].SetFixed(true);
  F.Tree.SetOffsetXY(-30, 0);
  // Setting up and scrolling can repaint as well, so the list is emptied before the hover under
  // test.
  F.Host.InvalidatedRects.clear();
  F.Header.MouseMove({}, {120, 10});  // hover on c1, scrolled to 70..150
  EXPECT_EQ(F.Host.InvalidatedRects, (std::vector<TRect>{{70, 0, 150, 25}}));
  F.Host.InvalidatedRects.clear();
  F.Header.MouseMove({}, {50, 10});  // to the fixed c0: both cells
  // The cell that loses the hover is repainted first, then the one that gains it. The fixed column
  // is not scrolled, so its cell stays at 0 to 100 while c1 is shown 30 pixels to the left.
  EXPECT_EQ(F.Host.InvalidatedRects, (std::vector<TRect>{{70, 0, 150, 25}, {0, 0, 100, 25}}));
  F.Header.Options.Exclude(hoVisible);
  F.Host.InvalidatedRects.clear();
  F.Header.MouseLeave();
  F.Header.Invalidate(1);
  EXPECT_TRUE(F.Host.InvalidatedRects.empty()) << "a hidden header repaints nothing";
}

TEST(Header, TheOwnerHearsOfTheMouseEventsTheHeaderTakes) {
  THeaderFixture F({100, 100});
  std::vector<std::string> Heard;
  F.Tree.OnHeaderMouseDown = [&](TBaseVellumTree*, TMouseButton B, TShiftState, int32_t X, int32_t Y) {
    Heard.push_back("down " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y));
  };
  F.Tree.OnHeaderMouseMove = [&](TBaseVellumTree*, TShiftState, int32_t X, int32_t Y) {
    Heard.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
  };
  F.Tree.OnHeaderMouseUp = [&](TBaseVellumTree*, TMouseButton B, TShiftState, int32_t X, int32_t Y) {
    Heard.push_back("up " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y));
  };
  F.Header.MouseMove({}, {50, 10});
  // No tracking is running and y 100 is below the header, so this move must not appear in the
  // list.
  F.Header.MouseMove({}, {50, 100});  // over the rows: not the header's
  F.Header.MouseDown(mbRight, {}, {150, 5});
  F.Header.MouseUp(mbRight, {}, {150, 5});
  F.Header.MouseDown(mbLeft, {}, {101, 5});  // a splitter: tracking takes moves below the header too
  F.Header.MouseMove({}, {140, 80});
  F.Header.MouseUp(mbLeft, {}, {140, 80});
  // Buttons are recorded by their numeric value, 0 for left and 1 for right. The move to y 80 is
  // listed only because the press at 101 started width tracking.
  EXPECT_EQ(Heard, (std::vector<std::string>{"move 50,10", "down 1 150,5", "up 1 150,5", "down 0 101,5",
                                             "move 140,80", "up 0 140,80"}));
  EXPECT_EQ(F.Columns[0].Width(), 140);
}

TEST(Header, RestoreColumnsGivesResizableVisibleColumnsTheirLastWidths) {
  THeaderFixture F({50, 60, 70});
  // Each write remembers the width it replaces, so column 0 now has 50 as its last width and
  // restoring swaps the two: the width becomes 50 and the last width 90.
  F.Columns[0].SetWidth(90);
  F.Columns[1].SetWidth(95);
  F.Columns[2].SetWidth(99);
  TVellumColumnOptions Fixed = F.Columns[1].Options();
  Fixed.Exclude(coResizable);
  F.Columns[1].SetOptions(Fixed);
  // Changed after the widths were written, so columns 1 and 2 do have an earlier width to go back
  // to and are skipped only for being fixed in size or hidden.
  F.Columns[2].SetVisible(false);
  F.Header.RestoreColumns();
  EXPECT_EQ(F.Columns[0].Width(), 50);
  EXPECT_EQ(F.Columns[1].Width(), 95);
  EXPECT_EQ(F.Columns[2].Width(), 99);
  EXPECT_EQ(F.Columns[0].LastWidth(), 90) << "restoring is itself a change";
}

}  // namespace
}  // namespace Vellum::Testing
