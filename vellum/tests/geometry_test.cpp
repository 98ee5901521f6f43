// Cell and text rectangles, column measuring and auto-fit, and the widest
// row, on a tree whose content widths come from its nodes' user data.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/test_tree.h"
#include "vellum/tests/worker_harness.h"

namespace Vellum::Testing {
namespace {

// Content width of a node in a column: its key plus 10 per column, so that
// every column measures differently.  Images and content margins are
// switched on per node by the test.
class TMeasuredTree : public TTestTree {
 public:
  using TTestTree::TTestTree;
  std::set<PVellumNode> WithImage, WithStateImage;
  int32_t MarginLeft = 0, MarginRight = 0;
  int32_t ExtraWidth = 0;
  int32_t Widths(PVellumNode Node, TColumnIndex Column) {
    return static_cast<int32_t>(Key(Node)) + 10 * (Column + 1);
  }
  int32_t DoGetNodeWidth(PVellumNode Node, TColumnIndex Column, TVellumCanvas*) override {
    return Widths(Node, Column);
  }
  int32_t DoGetNodeExtraWidth(PVellumNode, TColumnIndex, TVellumCanvas*) override { return ExtraWidth; }
  bool NodeHasImage(PVellumNode Node, TColumnIndex, bool StateImage) override {
    return (StateImage ? WithStateImage : WithImage).count(Node) > 0;
  }
  // Off: the margins come from the tree's own protocol (OnBeforeCellPaint).
  bool FixedMargins = true;
  void DoGetCellContentMargin(PVellumNode Node, TColumnIndex Column, int32_t& Left, int32_t& Right) override {
    if (!FixedMargins) return TTestTree::DoGetCellContentMargin(Node, Column, Left, Right);
    Left = MarginLeft;
    Right = MarginRight;
  }
};

// 20 rows of 25 pixels, the third with two children (expanded); columns
// c0 fixed 100, c1 80, c2 120 right-aligned; a 250 x 200 client area with
// a 25-pixel header, scrolled 40 pixels right and 25 down.
struct TGeometryFixture {
  TFakeVellumHost Host;
  TMeasuredTree Tree{&Host};
  std::vector<PVellumNode> Top;
  PVellumNode Child = nullptr;
  explicit TGeometryFixture(bool WithColumns = true) {
    Host.Tree = &Tree;
    Host.Client = {250, 200};
    Tree.SetAutoSort(false);
    Tree.SetNodeDataSize(8);
    for (int I = 0; I < 20; ++I) {
      Top.push_back(Tree.AddChild(nullptr));
      Tree.SetKey(Top.back(), 30 + static_cast<uint64_t>(I));
    }
    Child = Tree.AddChild(Top[2]);
    Tree.SetKey(Child, 5);
    Tree.SetKey(Tree.AddChild(Top[2]), 6);
    Tree.SetExpanded(Top[2], true);
    if (WithColumns) {
      TVellumTreeColumns& C = Tree.Header().Columns();
      for (int32_t W : {100, 80, 120}) C.Add().SetWidth(W);
      C[0].SetFixed(true);
      C[2].SetAlignment(taRightJustify);
    }
    Tree.Header().Options.Include(hoVisible);
    Tree.SetOffsetXY(WithColumns ? -40 : 0, -25);
  }
};

struct TCellCase {
  int Row;  // index into Top, -1 for the child
  TColumnIndex Column;
  TRect Expected;
};

TEST(Geometry, CellsAreTheRowNarrowedToTheColumnsScrolledBounds) {
  // Row r's top: 25 header + 25 r - 25 offset; the child is the fourth row.
  const TCellCase Cases[] = {
      {0, 0, {0, 0, 100, 25}},       // fixed: not scrolled
      {0, 1, {60, 0, 140, 25}},      {0, 2, {140, 0, 260, 25}},
      {0, NoColumn, {-40, 0, 260, 25}},  // the row spans the columns' 300 pixels
      {1, 1, {60, 25, 140, 50}},     {-1, 2, {140, 75, 260, 100}},
      {5, 0, {0, 175, 100, 200}},  // below the two children
  };
  TGeometryFixture F;
  for (const TCellCase& C : Cases) {
    PVellumNode N = C.Row < 0 ? F.Child : F.Top[static_cast<size_t>(C.Row)];
    EXPECT_EQ(F.Tree.GetDisplayRect(N, C.Column, false), C.Expected) << C.Row << " column " << C.Column;
  }
}

struct TTextCase {
  int Row;
  TColumnIndex Column;
  bool CheckBox, Image, StateImage, Unclipped;
  int32_t Left, Right;
};

TEST(Geometry, TextRectanglesStartAfterIndentCheckBoxAndImagesInTheMainColumn) {
  // Margin 4, indent 18 (the root shows, so level 0 indents once), check
  // box and images 16 + 2.  Row 0's key is 30: widths 40, 50, 60 in
  // columns 0, 1, 2; the child's key 5: 15 in column 0.
  const TTextCase Cases[] = {
      {0, 0, false, false, false, false, 22, 62},
      {-1, 0, false, false, false, false, 40, 55},     // one level deeper
      {0, 0, true, false, false, false, 40, 80},       // check box
      {0, 0, true, true, true, false, 76, 100},        // too wide: clipped at the cell's end
      {0, 0, true, true, true, true, 76, 116},         // unclipped: the text's own width
      {0, 1, false, false, false, false, 64, 114},     // not the main column: no indent
      {0, 1, true, false, false, false, 64, 114},      // nor a check box
      {0, 1, false, true, false, false, 82, 132},      // but images
      {0, 2, false, false, false, false, 200, 260},    // right-aligned
      {0, NoColumn, false, false, false, false, -18, 12},  // no column: the row's start, width 30
  };
  for (const TTextCase& C : Cases) {
    TGeometryFixture F;
    PVellumNode N = C.Row < 0 ? F.Child : F.Top[static_cast<size_t>(C.Row)];
    if (C.CheckBox) {
      TVellumMiscOptions M = F.Tree.TreeOptions().MiscOptions();
      M.Include(toCheckSupport);
      F.Tree.TreeOptions().SetMiscOptions(M);
      F.Tree.SetCheckType(N, ctCheckBox);
    }
    if (C.Image) F.Tree.WithImage.insert(N);
    if (C.StateImage) F.Tree.WithStateImage.insert(N);
    const TRect R = F.Tree.GetDisplayRect(N, C.Column, true, C.Unclipped);
    EXPECT_EQ(R.Left, C.Left) << C.Row << " column " << C.Column;
    EXPECT_EQ(R.Right, C.Right) << C.Row << " column " << C.Column;
    const TRect Row = F.Tree.GetDisplayRect(N, C.Column, false);
    if (C.Unclipped) {
      // A text line (15 pixels here) centred in the 25-pixel row.
      EXPECT_EQ(R.Top, Row.Top + 5);
      EXPECT_EQ(R.Bottom, Row.Top + 20);
    } else {
      EXPECT_EQ(R.Top, Row.Top);
      EXPECT_EQ(R.Bottom, Row.Bottom);
    }
  }
}

TEST(Geometry, TextRectanglesFollowAlignmentAndContentMargins) {
  struct TCase {
    TAlignment Align;
    int32_t MarginLeft, MarginRight;
    int32_t Left, Right;
  };
  // Column 1 spans 60..140 scrolled; the text starts after the margin at
  // 64 and is 50 wide.
  const TCase Cases[] = {
      {taLeftJustify, 0, 0, 64, 114},   {taRightJustify, 0, 0, 90, 140}, {taCenter, 0, 0, 77, 127},
      {taLeftJustify, 6, 0, 70, 120},   {taRightJustify, 0, 8, 82, 132}, {taCenter, 6, 8, 76, 126},
  };
  for (const TCase& C : Cases) {
    TGeometryFixture F;
    F.Tree.Header().Columns()[1].SetAlignment(C.Align);
    F.Tree.MarginLeft = C.MarginLeft;
    F.Tree.MarginRight = C.MarginRight;
    const TRect R = F.Tree.GetDisplayRect(F.Top[0], 1, true, false, true);
    EXPECT_EQ(R.Left, C.Left) << int(C.Align) << " " << C.MarginLeft << "/" << C.MarginRight;
    EXPECT_EQ(R.Right, C.Right) << int(C.Align) << " " << C.MarginLeft << "/" << C.MarginRight;
  }
}

TEST(Geometry, ContentMarginsAreWhatTheCellPaintHandlerTakesOff) {
  for (bool Handler : {false, true}) {
    TGeometryFixture F;
    F.Tree.FixedMargins = false;
    F.Tree.Header().Columns()[1].SetAlignment(taCenter);
    const int32_t PlainWidth = F.Tree.GetMaxColumnWidth(1);
    std::vector<TVellumCellPaintMode> Modes;
    if (Handler)
      F.Tree.OnBeforeCellPaint = [&](TBaseVellumTree*, TVellumCanvas* Canvas, PVellumNode Node, TColumnIndex Column,
                                     TVellumCellPaintMode Mode, const TRect& CellRect, TRect& ContentRect) {
        Modes.push_back(Mode);
        // Handed the cell's display rectangle as both rectangles.
        EXPECT_EQ(CellRect, F.Tree.GetDisplayRect(Node, Column, false));
        EXPECT_EQ(ContentRect, CellRect);
        ASSERT_NE(Canvas, nullptr);
        Canvas->FillRect(CellRect);
        ContentRect.Left += 6;
        ContentRect.Right -= 8;
      };
    // Column 1 spans 60..140 scrolled; centred, the 50-pixel text sits in
    // 64..140 without margins and in 70..132 with them.
    const TRect R = F.Tree.GetDisplayRect(F.Top[0], 1, true, false, true);
    EXPECT_EQ(R.Left, Handler ? 76 : 77) << Handler;
    EXPECT_EQ(R.Right, Handler ? 126 : 127) << Handler;
    EXPECT_EQ(F.Tree.GetMaxColumnWidth(1), PlainWidth + (Handler ? 14 : 0)) << Handler;
    for (TVellumCellPaintMode Mode : Modes) EXPECT_EQ(Mode, cpmGetContentMargin);
    EXPECT_EQ(Modes.empty(), !Handler);
  }
}

TEST(Geometry, NodesThatAreNoRowsHaveNoRectangle) {
  TGeometryFixture F;
  F.Tree.SetExpanded(F.Top[2], false);
  EXPECT_EQ(F.Tree.GetDisplayRect(F.Child, 1, true), TRect{});
  F.Tree.SetVisible(F.Top[4], false);
  EXPECT_EQ(F.Tree.GetDisplayRect(F.Top[4], 0, false), TRect{});
  EXPECT_EQ(F.Tree.GetDisplayRect(nullptr, 0, true), TRect{});
  // The rows below a hidden one move up.
  EXPECT_EQ(F.Tree.GetDisplayRect(F.Top[5], 0, false).Top, 25 + 4 * 25 - 25);
}

TEST(Geometry, MaxColumnWidthMeasuresAllRowsOrOnlyTheShownOnes) {
  struct TCase {
    TColumnIndex Column;
    bool Smart;
    int32_t Expected;
  };
  // All rows: the widest is the last top-level row, key 49.  The client
  // area shows rows 1..7 (scrolled one row down, 175 pixels below the
  // header): rows 1 to 5 and the two children; key 35 is the widest there.
  const TCase Cases[] = {
      {0, false, 4 + 18 + 49 + 10},  {1, false, 4 + 49 + 20}, {2, false, 4 + 49 + 30},
      {0, true, 4 + 18 + 35 + 10},   {1, true, 4 + 35 + 20},
  };
  for (const TCase& C : Cases) {
    TGeometryFixture F;
    EXPECT_EQ(F.Tree.GetMaxColumnWidth(C.Column, C.Smart), C.Expected) << C.Column << (C.Smart ? " smart" : "");
  }
}

TEST(Geometry, MaxColumnWidthCountsImagesChecksMarginsAndGridLines) {
  TGeometryFixture F;
  // The child (level 1, key 5) with check box and state image; an image on
  // row 0 counts for every row measured after it.
  TVellumMiscOptions M = F.Tree.TreeOptions().MiscOptions();
  M.Include(toCheckSupport);
  F.Tree.TreeOptions().SetMiscOptions(M);
  F.Tree.SetCheckType(F.Top[19], ctCheckBox);
  F.Tree.WithImage.insert(F.Top[0]);
  F.Tree.ExtraWidth = 3;
  F.Tree.MarginLeft = 2;
  F.Tree.MarginRight = 1;
  const int32_t Base = 4 + 18 + 49 + 10 + 3 + 2 + 1;
  EXPECT_EQ(F.Tree.GetMaxColumnWidth(0), Base + 18 + 18);
  EXPECT_EQ(F.Tree.GetMaxColumnWidth(1), 4 + 49 + 20 + 3 + 2 + 1 + 18) << "no check box outside the main column";
  TVellumPaintOptions P = F.Tree.TreeOptions().PaintOptions();
  P.Include(toShowVertGridLines);
  F.Tree.TreeOptions().SetPaintOptions(P);
  EXPECT_EQ(F.Tree.GetMaxColumnWidth(0), Base + 18 + 18 + 1);
  F.Tree.OnAfterGetMaxColumnWidth = [](TBaseVellumTree*, TColumnIndex, int32_t& W) { W = 7; };
  EXPECT_EQ(F.Tree.GetMaxColumnWidth(0), 7);
  F.Tree.OnBeforeGetMaxColumnWidth = [](TBaseVellumTree*, TColumnIndex, bool& Smart) { Smart = true; };
  F.Tree.OnAfterGetMaxColumnWidth = nullptr;
  // Smart: row 0 with its image is not shown, so no image is counted (the
  // grid lines still add their pixel).
  EXPECT_EQ(F.Tree.GetMaxColumnWidth(1, false), 4 + 35 + 20 + 3 + 2 + 1 + 1) << "the event switched to smart";
}

TEST(Geometry, ACancelledOperationAnswersTheCurrentWidth) {
  TGeometryFixture F;
  F.Tree.BeginOperation(okAutoFitColumns);
  F.Tree.CancelOperation();
  EXPECT_EQ(F.Tree.GetMaxColumnWidth(1), 80);
  F.Tree.EndOperation(okAutoFitColumns);
  EXPECT_EQ(F.Tree.GetMaxColumnWidth(1), 4 + 49 + 20);
}

TEST(Geometry, AutoFitGivesEveryAllowedResizableColumnItsWidestContent) {
  TGeometryFixture F;
  TVellumTreeColumns& C = F.Tree.Header().Columns();
  TVellumColumnOptions Fixed = C[2].Options();
  Fixed.Exclude(coResizable);
  C[2].SetOptions(Fixed);
  std::vector<TColumnIndex> Fitted;
  F.Tree.OnBeforeAutoFitColumn = [](TBaseVellumTree*, TColumnIndex Column, TSmartAutoFitType&, bool& Allowed) {
    Allowed = Column != 1;
  };
  F.Tree.OnAfterAutoFitColumn = [&](TBaseVellumTree*, TColumnIndex Column) { Fitted.push_back(Column); };
  F.Tree.Header().AutoFitColumns(false, smaNoColumn);
  EXPECT_EQ(Fitted, std::vector<TColumnIndex>{0});
  EXPECT_EQ(C[0].Width(), 4 + 18 + 49 + 10);
  EXPECT_EQ(C[1].Width(), 80);
  EXPECT_EQ(C[2].Width(), 120);
  // Smart for every column: only the rows shown count.
  F.Tree.OnBeforeAutoFitColumn = nullptr;
  F.Tree.Header().AutoFitColumns(false, smaAllColumns, 1, 1);
  EXPECT_EQ(C[1].Width(), 4 + 35 + 20);
}

TEST(Geometry, ADoubleClickOnASplitterAutoFitsThatColumn) {
  TGeometryFixture F;
  TVellumHeader& H = F.Tree.Header();
  H.Options.Include(hoDblClickResize);
  // Column 1's trailing edge lies at 140 after scrolling.
  EXPECT_TRUE(H.DoubleClick({}, {141, 10}));
  EXPECT_EQ(H.Columns()[1].Width(), 4 + 49 + 20);
  EXPECT_EQ(H.Columns()[0].Width(), 100);
}

TEST(Geometry, TheWidestRowSpansTheRowsWithoutColumns) {
  TGeometryFixture F(false);
  // Rows 1..7 are shown: key 35 at level 0 is the widest there: indent 18,
  // width 35 (no column), margin 4.
  EXPECT_EQ(F.Tree.GetWidestRowExtent(), 18 + 35 + 4);
  F.Tree.SetKey(F.Child, 200);  // the child (level 1) is shown as row 3
  EXPECT_EQ(F.Tree.GetWidestRowExtent(), 36 + 200 + 4);
  F.Tree.SetKey(F.Top[15], 900);  // not shown
  EXPECT_EQ(F.Tree.GetWidestRowExtent(), 36 + 200 + 4);
  // The row rectangle spans the wider of client area and content.
  EXPECT_EQ(F.Tree.GetDisplayRect(F.Top[1]).Right, 250);
  F.Tree.SetKey(F.Top[1], 400);
  EXPECT_EQ(F.Tree.GetDisplayRect(F.Top[1]).Right, 18 + 400 + 4);
}

// The worker's position cache and a plain walk place every cell alike, on a
// list long enough to be cached, with rows of different heights.
TEST(Geometry, CellRectanglesAreTheSameWithTheCacheAndWithoutIt) {
  TWorkerHarness Harness;
  TFakeVellumHost Host;
  TMeasuredTree Tree(&Host);
  Host.Tree = &Tree;
  Tree.SetAutoSort(false);
  Tree.SetNodeDataSize(8);
  for (int32_t W : {100, 80, 120}) Tree.Header().Columns().Add().SetWidth(W);
  Tree.Header().Options.Include(hoVisible);
  Tree.BeginUpdate();
  Tree.SetRootNodeCount(5003);
  uint64_t Key = 0;
  for (PVellumNode N = Tree.GetFirstNoInit(); N; N = N->NextSibling, ++Key) {
    Tree.SetKey(N, Key % 90);
    if (Key % 3 == 0) Tree.SetNodeHeight(N, 17 + static_cast<uint32_t>(Key % 11));
  }
  Tree.EndUpdate();
  ASSERT_TRUE(Harness.DrainUntilCacheUsable(Tree));
  Tree.SetOffsetXY(-20, -60000);
  std::vector<PVellumNode> Picked;
  for (PVellumNode N = Tree.GetFirstNoInit(); N; N = N->NextSibling)
    if (N->Index % 97 == 0 || N->Index + 1 == Tree.RootNodeCount()) Picked.push_back(N);
  std::vector<TRect> Cached;
  for (PVellumNode N : Picked)
    for (TColumnIndex C : {0, 1, 2}) Cached.push_back(Tree.GetDisplayRect(N, C, C != 2, C == 1));
  ASSERT_TRUE(Tree.TreeStates().Contains(tsUseCache)) << "the cache was in use while measuring";
  Tree.InvalidateCache();
  ASSERT_FALSE(Tree.TreeStates().Contains(tsUseCache));
  size_t I = 0;
  for (PVellumNode N : Picked)
    for (TColumnIndex C : {0, 1, 2}) EXPECT_EQ(Tree.GetDisplayRect(N, C, C != 2, C == 1), Cached[I++]) << N->Index;
}

}  // namespace
}  // namespace Vellum::Testing
