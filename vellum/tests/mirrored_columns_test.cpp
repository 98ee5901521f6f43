// Columns in a window that reads right to left: column 0 stands at the
// right edge, fixed columns stay at the right, and every lookup (column
// at a point, column bounds, the splitters, width tracking, the painted
// cells) is the left-to-right one mirrored within the client width.
//
// Geometry of every case: a client area 400 x 200 with the header (25)
// shown, four columns 100, 60, 140 and 150 wide (left to right they span
// 0-100, 100-160, 160-300, 300-450), so the range is 450 and the offset
// reaches -50.  Right to left a left-to-right pixel x is pixel 399 - x,
// and a span [a, b) becomes [400 - b, 400 - a).
#include <gtest/gtest.h>

#include <string>

#include "fake_vellum_host.h"
#include "test_tree.h"
#include "vellum/core/vellum_pixel_canvas.h"

namespace Vellum {
namespace {

using Meterix::Platform::RGBToColor;
using Testing::TFakeVellumHost;
using Testing::TTestTree;

constexpr int32_t ClientW = 400;
constexpr int32_t Widths[] = {100, 60, 140, 150};
const TColor ColumnColors[] = {RGBToColor(250, 0, 0), RGBToColor(0, 200, 0), RGBToColor(0, 0, 250),
                               RGBToColor(200, 200, 0)};

struct TMirrorFixture {
  TFakeVellumHost Host;
  TTestTree Tree{&Host};
  TMirrorFixture(bool RightToLeft, bool FixFirst, int32_t OffsetX, uint32_t Rows = 3) {
    Host.Client = {ClientW, 200};
    Host.Tree = &Tree;
    Host.Rtl = RightToLeft;
    Tree.SetAutoSort(false);
    Tree.SetDefaultNodeHeight(20);
    Tree.Header().Options.Include(hoVisible);
    for (int32_t I = 0; I < 4; ++I) {
      TVellumTreeColumn& C = Tree.Header().Columns().Add();
      C.SetWidth(Widths[I]);
      TVellumColumnOptions O = C.Options();
      O.Exclude(coParentColor);
      if (I == 0 && FixFirst) O.Include(coFixed);
      C.SetOptions(O);
      C.SetColor(ColumnColors[I]);
    }
    Tree.SetRootNodeCount(Rows);
    Tree.SetOffsetXY(OffsetX, 0);
  }
  ~TMirrorFixture() { Host.Tree = nullptr; }
};

struct TLookupCase {
  const char* Name;
  bool RightToLeft, Fixed;
  int32_t Offset, X;
  TColumnIndex Column;
};

// Each right-to-left case stands beside its left-to-right twin at the
// mirrored pixel.
const TLookupCase LookupCases[] = {
    {"first column", false, false, 0, 50, 0},
    {"first column", true, false, 0, 349, 0},
    {"its last pixel", false, false, 0, 99, 0},
    {"its last pixel", true, false, 0, 300, 0},
    {"second column's first pixel", false, false, 0, 100, 1},
    {"second column's first pixel", true, false, 0, 299, 1},
    {"the far edge shows the last column", false, false, 0, 399, 3},
    {"the far edge shows the last column", true, false, 0, 0, 3},
    {"scrolled: the start shows column 1", false, false, -50, 50, 1},
    {"scrolled: the start shows column 1", true, false, -50, 349, 1},
    {"scrolled: the edge pixel is column 0's", false, false, -50, 0, 0},
    {"scrolled: the edge pixel is column 0's", true, false, -50, 399, 0},
    {"fixed area does not scroll", false, true, -50, 50, 0},
    {"fixed area does not scroll", true, true, -50, 349, 0},
    {"past the fixed area it scrolls", false, true, -50, 100, 1},
    {"past the fixed area it scrolls", true, true, -50, 299, 1},
    {"scrolled into the third", false, true, -50, 110, 2},
    {"scrolled into the third", true, true, -50, 289, 2},
    {"left of the client area", false, false, 0, -1, InvalidColumn},
    {"right of the client area", true, false, 0, ClientW, InvalidColumn},
};

TEST(MirroredColumns, ColumnAtAPointOfTheHeaderAndOfARow) {
  for (const TLookupCase& C : LookupCases) {
    TMirrorFixture F(C.RightToLeft, C.Fixed, C.Offset);
    ASSERT_EQ(F.Tree.OffsetX(), C.Offset) << C.Name;
    const std::string Name = std::string(C.RightToLeft ? "right to left: " : "left to right: ") + C.Name;
    EXPECT_EQ(F.Tree.Header().Columns().ColumnFromPosition({C.X, 10}, true), C.Column) << Name;
    if (C.X < 0 || C.X >= ClientW) continue;
    // The row's hit test, in the second row, finds the same column.
    THitInfo Hit;
    F.Tree.GetHitTestInfoAt(C.X, 25 + 30, true, Hit);
    EXPECT_EQ(Hit.HitColumn, C.Column) << Name;
  }
}

TEST(MirroredColumns, BoundsAreTheMirroredSpans) {
  struct TCase {
    bool RightToLeft, Fixed;
    int32_t Offset;
    TColumnIndex Column;
    int32_t Left, Right;
  };
  const TCase Cases[] = {
      {false, false, 0, 0, 0, 100},    {true, false, 0, 0, 300, 400},   {false, false, 0, 3, 300, 450},
      {true, false, 0, 3, -50, 100},   {false, false, -50, 1, 50, 110}, {true, false, -50, 1, 290, 350},
      {false, true, -50, 0, 0, 100},   {true, true, -50, 0, 300, 400}, {true, true, -50, 2, 150, 290},
      {true, false, 0, NoColumn, 0, ClientW},
  };
  for (const TCase& C : Cases) {
    TMirrorFixture F(C.RightToLeft, C.Fixed, C.Offset);
    int32_t L = 0, R = 0;
    F.Tree.Header().Columns().GetColumnBounds(C.Column, L, R);
    EXPECT_EQ(L, C.Left) << C.RightToLeft << " column " << C.Column << " offset " << C.Offset;
    EXPECT_EQ(R, C.Right) << C.RightToLeft << " column " << C.Column << " offset " << C.Offset;
  }
}

TEST(MirroredColumns, SplittersLieAtTheTrailingEdge) {
  // Left to right column 0's splitter covers 98..104 around its right
  // edge (two pixels inside, five outside); right to left the mirror,
  // 295..301 around its left edge.
  struct TCase {
    bool RightToLeft, Fixed;
    int32_t Offset, X;
    TColumnIndex Column;
  };
  const TCase Cases[] = {
      {false, false, 0, 98, 0},   {true, false, 0, 301, 0},  {false, false, 0, 97, InvalidColumn},
      {true, false, 0, 302, InvalidColumn}, {false, false, 0, 104, 0}, {true, false, 0, 295, 0},
      {false, false, 0, 105, InvalidColumn}, {true, false, 0, 294, InvalidColumn},
      {false, false, 0, 160, 1},  {true, false, 0, 239, 1},
      // Scrolled, column 1's edge moves towards the start: 110 / 289.
      {false, false, -50, 110, 1}, {true, false, -50, 289, 1},
      // A scrolling column under the fixed one is never hit there.
      {false, true, -50, 50, InvalidColumn}, {true, true, -50, 349, InvalidColumn},
      {false, true, -50, 100, 0}, {true, true, -50, 299, 0},
  };
  for (const TCase& C : Cases) {
    TMirrorFixture F(C.RightToLeft, C.Fixed, C.Offset);
    EXPECT_EQ(F.Tree.Header().DetermineSplitterIndex({C.X, 10}), C.Column)
        << (C.RightToLeft ? "right to left" : "left to right") << " at " << C.X << " offset " << C.Offset;
  }
}

TEST(MirroredColumns, DraggingASplitterSetsTheWidthTowardsTheReadingEnd) {
  // Column 1 (100..160 left to right): its edge dragged 30 pixels further
  // along the reading direction makes it 90 wide; 20 back makes it 40.
  struct TCase {
    bool RightToLeft;
    int32_t Move, Width;
  };
  const TCase Cases[] = {{false, 30, 90}, {true, 30, 90}, {false, -20, 40}, {true, -20, 40}};
  for (const TCase& C : Cases) {
    TMirrorFixture F(C.RightToLeft, false, 0);
    // The first pixel past the edge, inside the splitter's zone.
    const int32_t Edge = C.RightToLeft ? ClientW - 1 - 160 : 160;
    const int32_t To = C.RightToLeft ? Edge - C.Move : Edge + C.Move;
    ASSERT_TRUE(F.Tree.Header().MouseDown(mbLeft, {}, {Edge, 10})) << C.RightToLeft;
    F.Tree.Header().MouseMove({ssLeft}, {To, 10});
    F.Tree.Header().MouseUp(mbLeft, {}, {To, 10});
    EXPECT_EQ(F.Tree.Header().Columns()[1].Width(), C.Width) << C.RightToLeft << " by " << C.Move;
  }
}

TEST(MirroredColumns, CellsArePaintedAtTheirMirroredPlaces) {
  // Each column's background colour along a row and below the last row,
  // sampled at pixels whose column is known from the geometry.
  for (const TLookupCase& C : LookupCases) {
    if (C.Column < 0) continue;
    TMirrorFixture F(C.RightToLeft, C.Fixed, C.Offset, 2);
    TVellumPixelCanvas Canvas;
    Canvas.SetSize(ClientW, 200);
    F.Tree.PaintWindow(Canvas, {0, 0, ClientW, 200});
    const std::string Name = std::string(C.RightToLeft ? "right to left: " : "left to right: ") + C.Name;
    EXPECT_EQ(Canvas.PixelColor(C.X, 25 + 10), ColumnColors[C.Column]) << Name << " (a row)";
    EXPECT_EQ(Canvas.PixelColor(C.X, 150), ColumnColors[C.Column]) << Name << " (below the rows)";
  }
}

}  // namespace
}  // namespace Vellum

namespace Vellum {
namespace {

TEST(MirroredColumns, AMoveShiftsTheRowsTheMirroredWay) {
  // Scrolling 30 pixels along the reading direction moves the rows 30
  // pixels left, or right when the columns are mirrored.
  for (bool RightToLeft : {false, true}) {
    TMirrorFixture F(RightToLeft, false, 0);
    F.Host.CanShift = true;
    F.Host.Shifts.clear();
    F.Tree.SetOffsetXY(-30, 0);
    ASSERT_EQ(F.Host.Shifts.size(), 1u) << RightToLeft;
    EXPECT_EQ(F.Host.Shifts[0].DeltaX, RightToLeft ? 30 : -30) << RightToLeft;
  }
}

}  // namespace
}  // namespace Vellum
