// The tree painted onto a pixel canvas: row backgrounds and stripes,
// selection and its colours, blending, tree lines that join across rows,
// drop marks, the empty-list message and the header strip.  Every check
// reads pixels of the painted target.
#include <gtest/gtest.h>

#include "fake_vellum_host.h"
#include "test_tree.h"
#include "vellum/core/vellum_pixel_canvas.h"

namespace Vellum {
namespace {

using Meterix::Platform::RGBToColor;
using Testing::TFakeVellumHost;
using Testing::TTestTree;

// Paints a tree onto an in-memory canvas and compares single pixels with colours worked out by
// hand. The fixture ties host, tree and canvas together and gives each painted part its own
// colour, so a pixel tells which part drew it. A test sets options and node states first, then
// calls Paint, then probes with At; the canvas shows nothing of a later change until the next
// Paint. Table-driven tests build a new fixture for each case, so no state leaks from one to the
// next. Unless a test changes the height, rows are 20 pixels high and row N starts at y = 20 * N.
constexpr TColor White = RGBToColor(255, 255, 255);
constexpr TColor Stripe = RGBToColor(230, 240, 250);
constexpr TColor SelFocused = RGBToColor(0, 90, 200);
constexpr TColor SelFocusedBorder = RGBToColor(0, 40, 120);
constexpr TColor SelUnfocused = RGBToColor(200, 200, 200);
constexpr TColor SelUnfocusedBorder = RGBToColor(150, 150, 150);
constexpr TColor Lines = RGBToColor(100, 0, 0);
constexpr TColor Grid = RGBToColor(0, 100, 0);
constexpr TColor DropMark = RGBToColor(250, 0, 250);

struct TPaintFixture {
  // Host must stay declared before Tree: the tree is constructed with its address, and members are
  // destroyed in reverse order, so the host outlives the tree.
  TFakeVellumHost Host;
  TTestTree Tree{&Host};
  TVellumPixelCanvas Canvas;

  TPaintFixture(uint32_t Rows, int32_t Width = 200, int32_t Height = 120) {
    Host.Tree = &Tree;
    Host.Client = {Width, Height};
    Tree.SetColor(White);
    Tree.Colors().Set(ciFocusedSelectionColor, SelFocused);
    Tree.Colors().Set(ciFocusedSelectionBorderColor, SelFocusedBorder);
    Tree.Colors().Set(ciUnfocusedSelectionColor, SelUnfocused);
    Tree.Colors().Set(ciUnfocusedSelectionBorderColor, SelUnfocusedBorder);
    Tree.Colors().Set(ciTreeLineColor, Lines);
    Tree.Colors().Set(ciGridLineColor, Grid);
    Tree.Colors().Set(ciDropMarkColor, DropMark);
    // Set before the nodes are made, so that 20 is already the default height when the rows come
    // into being.
    Tree.SetDefaultNodeHeight(20);
    Tree.SetRootNodeCount(Rows);
    Canvas.SetSize(Width, Height);
  }
  // Index counts visible rows from the top, children of expanded nodes included, not top-level
  // nodes. It must be below the number of visible rows, since the walk does not check for the end.
  PVellumNode Row(uint32_t Index) {
    PVellumNode Run = Tree.GetFirst();
    for (uint32_t I = 0; I < Index; ++I) Run = Tree.GetNextVisible(Run);
    return Run;
  }
  void Paint() { Tree.PaintWindow(Canvas, {0, 0, Canvas.Width(), Canvas.Height()}); }
  TColor At(int32_t X, int32_t Y) const { return Canvas.PixelColor(X, Y); }
  // Changes one flag and leaves the others as they are; the set goes back through the setter so
  // that the tree reacts to it.
  void SetPaint(TVellumPaintOption Option, bool On) {
    TVellumPaintOptions P = Tree.TreeOptions().PaintOptions();
    P.Set(Option, On);
    Tree.TreeOptions().SetPaintOptions(P);
  }
};

TEST(PaintTest, StripesFollowTheVisibleTopLevelRowsWithTheirChildren) {
  struct TCase {
    const char* Name;
    bool HideSecond;
    // Row colours from the top of the client area, one per 20-pixel row.
    std::vector<TColor> Expected;
  };
  // Row 0 has an expanded child, so rows on screen are: top 0, its child,
  // top 1, top 2, top 3.
  const TCase Cases[] = {
      {"four rows", false, {Stripe, Stripe, White, Stripe, White}},
      {"second row hidden", true, {Stripe, Stripe, White, Stripe, White}},
  };
  for (const TCase& C : Cases) {
    // The extra node makes up for the hidden one: both cases show four top-level rows and one
    // child, which is 100 pixels, so y = 110 lies below the last row.
    TPaintFixture F(C.HideSecond ? 5 : 4);
    F.Tree.Colors().Set(ciOddRowColor, Stripe);
    PVellumNode First = F.Tree.GetFirst();
    F.Tree.AddChild(First);
    F.Tree.SetExpanded(First, true);
    // The node at index 2 becomes the second visible top-level row and must be white. Striping by
    // node index would colour it like the first.
    if (C.HideSecond) F.Tree.SetVisible(First->NextSibling, false);
    F.Paint();
    // x = 190 is far right of the lines and buttons, and y is the middle of each row: 10, 30 and
    // so on to 90.
    for (size_t I = 0; I < C.Expected.size(); ++I)
      EXPECT_EQ(F.At(190, int32_t(I) * 20 + 10), C.Expected[I]) << C.Name << " row " << I;
    // Below the last row: the tree's colour.
    EXPECT_EQ(F.At(190, 110), White) << C.Name;
  }
}

TEST(PaintTest, FullRowSelectionColoursAndCorners) {
  struct TCase {
    const char* Name;
    bool Focused, Popup;
    uint32_t Radius;
    TColor Fill, Corner;
  };
  const TCase Cases[] = {
      {"focused square", true, false, 0, SelFocused, SelFocusedBorder},
      {"unfocused square", false, false, 0, SelUnfocused, SelUnfocusedBorder},
      {"popup mode counts as focused", false, true, 0, SelFocused, SelFocusedBorder},
      {"rounded corner leaves the background", true, false, 6, SelFocused, White},
  };
  for (const TCase& C : Cases) {
    TPaintFixture F(3);
    F.Host.HasFocus = C.Focused;
    F.SetPaint(toPopupMode, C.Popup);
    F.Tree.SetSelectionCurveRadius(C.Radius);
    // Row 1 covers y 20 to 39. The default options contain toFullRowSelect, so the selection
    // reaches x = 100 although the nodes have no text.
    F.Tree.SetSelected(F.Row(1), true);
    F.Paint();
    EXPECT_EQ(F.At(100, 30), C.Fill) << C.Name;
    EXPECT_EQ(F.At(0, 20), C.Corner) << C.Name;
    // The first letter of the name picks out the rounded case, where the corner shows the
    // background but the straight part of the top edge still has the border colour. Another case
    // whose name begins with 'r' would take this branch too.
    EXPECT_EQ(F.At(100, 20), C.Name[0] == 'r' ? SelFocusedBorder : C.Corner) << C.Name << " top edge";
    EXPECT_EQ(F.At(100, 10), White) << C.Name << " unselected row";
  }
}

TEST(PaintTest, HiddenSelectionOptions) {
  struct TCase {
    const char* Name;
    TVellumPaintOption Option;
    bool Focused;
    TColor Expected;
  };
  // toHideSelection acts only while the focus is elsewhere, whereas toAlwaysHideSelection wins
  // even with the focus.
  const TCase Cases[] = {
      {"hide selection while unfocused", toHideSelection, false, White},
      {"hide selection but focused", toHideSelection, true, SelFocused},
      {"always hide selection", toAlwaysHideSelection, true, White},
  };
  for (const TCase& C : Cases) {
    TPaintFixture F(2);
    F.Host.HasFocus = C.Focused;
    F.SetPaint(C.Option, true);
    F.Tree.SetSelected(F.Row(0), true);
    F.Paint();
    EXPECT_EQ(F.At(100, 10), C.Expected) << C.Name;
  }
}

TEST(PaintTest, BlendedSelectionEqualsTheFormula) {
  for (uint8_t Factor : {uint8_t(64), uint8_t(128), uint8_t(200)}) {
    TPaintFixture F(2);
    F.Host.HasFocus = true;
    F.SetPaint(toUseBlendedSelection, true);
    F.Tree.SetSelectionBlendFactor(Factor);
    F.Tree.SetSelected(F.Row(0), true);
    F.Paint();
    const Meterix::Platform::TRGB Sel = Meterix::Platform::ColorToRGB(SelFocused);
    // Weights are out of 256 and the division truncates. With factor 128 the green channel, 90
    // over white, is (128 * 90 + 128 * 255) / 256 = 172.5, which gives 172. The operands are
    // promoted to int, so the products do not overflow.
    auto Mix = [Factor](uint8_t C, uint8_t B) { return uint8_t((Factor * C + (256 - Factor) * B) / 256); };
    EXPECT_EQ(F.At(100, 10), RGBToColor(Mix(Sel.R, 255), Mix(Sel.G, 255), Mix(Sel.B, 255))) << int(Factor);
    // The top byte of a pixel is its alpha, which blending the three colour channels must not
    // lower.
    EXPECT_EQ(F.Canvas.Pixel(100, 10) >> 24, 0xFFu) << "stays opaque";
    EXPECT_EQ(F.At(100, 30), White);
  }
}

TEST(PaintTest, DottedTreeLinesContinueAcrossRowEdges) {
  // Odd row heights put every other row top on an odd line: the dots must
  // still alternate along the whole vertical line.
  for (uint32_t Height : {17u, 20u, 21u}) {
    // Starts without rows so that the height under test can be set before any node is made.
    TPaintFixture F(0, 200, 120);
    F.Tree.SetDefaultNodeHeight(Height);
    F.Tree.SetRootNodeCount(3);
    // Buttons would be painted over the line and hide some of its dots.
    F.SetPaint(toShowButtons, false);
    PVellumNode First = F.Tree.GetFirst();
    // With everything expanded the rows are the first node, its three children, then the other two
    // top-level nodes.
    for (int I = 0; I < 3; ++I) F.Tree.AddChild(First);
    F.Tree.FullExpand();
    F.Paint();
    // The second level's vertical line at its half indent (18 / 2 = 9).
    const int32_t X = 18 + 9;
    const int32_t From = int32_t(Height) + 1, To = 3 * int32_t(Height);  // over child rows 1 and 2
    int32_t Set = 0;
    for (int32_t Y = From; Y < To; ++Y) {
      const bool Dot = F.At(X, Y) == Lines;
      // A dot belongs where x + y is even, so at x = 27 on the odd lines. With height 17 the
      // second child row starts at y = 34 and the third at 51; a pattern that began anew in each
      // row would break at such an edge.
      EXPECT_EQ(Dot, ((X + Y) & 1) == 0) << "height " << Height << " y " << Y;
      Set += Dot;
    }
    // Guards against a range in which no dot was met at all.
    EXPECT_GT(Set, 0);
    // The top-level line at x = 9 runs from the first row down to the last
    // top-level row's middle, past the children.
    EXPECT_EQ(F.At(9, 4 * int32_t(Height) + 2), ((9 + 4 * Height + 2) & 1) == 0 ? Lines : White) << Height;
  }
}

TEST(PaintTest, HorizontalGridLineOnEachRowsLastPixelRow) {
  TPaintFixture F(3);
  F.SetPaint(toShowHorzGridLines, true);
  F.Paint();
  for (int32_t Row = 0; Row < 3; ++Row) {
    const int32_t Y = Row * 20 + 19;
    // The lines fall on y = 19, 39 and 59, all odd, so x = 100 is a gap and x = 101 a dot in each
    // row. Probing both neighbours tells a dotted line from a solid one.
    EXPECT_EQ(F.At(100, Y), ((100 + Y) & 1) == 0 ? Grid : White) << Row;
    EXPECT_EQ(F.At(101, Y), ((101 + Y) & 1) == 0 ? Grid : White) << Row;
    // The line is one pixel high, so the pixel row above it stays background.
    EXPECT_EQ(F.At(100, Y - 1), White) << Row;
  }
}

TEST(PaintTest, DropMarksAboveAndBelow) {
  struct TCase {
    TVellumDropMode Mode;
    int32_t MarkY, ClearY;
  };
  // Row 1 covers y 20 to 39, so the marks are looked for just inside its top and bottom edges. The
  // modes above and below each check that the other's place is free; a MarkY of -1 means that no
  // mark is expected.
  const TCase Cases[] = {{dmAbove, 21, 37}, {dmBelow, 37, 21}, {dmOnNode, -1, 21}};
  for (const TCase& C : Cases) {
    TPaintFixture F(3);
    // Target and mode are written directly, so no drag has to be simulated.
    F.Tree.SetDropTargetNode(F.Row(1));
    F.Tree.SetLastDropMode(C.Mode);
    F.Paint();
    if (C.MarkY >= 0) {
      EXPECT_EQ(F.At(100, C.MarkY), DropMark) << int(C.Mode);
    }
    EXPECT_NE(F.At(100, C.ClearY), DropMark) << int(C.Mode);
  }
}

TEST(PaintTest, EmptyListMessageOnlyWithoutAnyTopLevelNode) {
  struct TCase {
    const char* Name;
    uint32_t Rows;
    bool FilterAll;
    bool Shown;
  };
  const TCase Cases[] = {
      {"empty", 0, false, true},
      {"filtered nodes still count", 2, true, false},
      {"rows", 2, false, false},
  };
  for (const TCase& C : Cases) {
    TPaintFixture F(C.Rows, 200, 100);
    F.Tree.SetEmptyListMessage("Nothing");
    // The loop follows NextSibling, which does not depend on the filtered state, so filtering a
    // node cannot cut the walk short.
    if (C.FilterAll)
      for (PVellumNode N = F.Tree.GetFirstNoInit(); N; N = N->NextSibling) F.Tree.SetIsFiltered(N, true);
    F.Paint();
    // The canvas records each text it draws. This has to be an ASSERT, because the code below
    // reads entry 0.
    ASSERT_EQ(F.Canvas.TextDraws().size(), C.Shown ? 1u : 0u) << C.Name;
    if (!C.Shown) continue;
    const TVellumTextDraw& D = F.Canvas.TextDraws()[0];
    EXPECT_EQ(D.Text, "Nothing");
    // The record keeps the system colour constant as passed, not the RGB value it stands for.
    EXPECT_EQ(D.Color, Meterix::Platform::clGrayText);
    // 7 code points of 7 pixels centred in 200 × 100.
    EXPECT_EQ(D.Rect.Left, (200 - 49) / 2);
    EXPECT_EQ(D.Rect.Right - D.Rect.Left, 49);
    EXPECT_TRUE(D.Flags & DT_SINGLELINE);
    EXPECT_TRUE(D.Flags & DT_NOCLIP);
  }
}

TEST(PaintTest, RowsStartBelowTheHeaderAndFollowTheScrollOffset) {
  TPaintFixture F(10, 200, 100);
  F.Tree.Header().Options.Include(hoVisible);
  // The header takes y 0 to 23, so row 0 covers 24 to 43 and row 1 starts at 44.
  F.Tree.Header().SetHeight(24);
  F.Tree.Colors().Set(ciOddRowColor, Stripe);
  // The header paints its strip: its background right of the (absent)
  // columns.
  F.Tree.Header().SetBackground(RGBToColor(1, 2, 3));
  F.Paint();
  EXPECT_EQ(F.At(100, 0), RGBToColor(1, 2, 3));
  EXPECT_EQ(F.At(100, 23), RGBToColor(1, 2, 3));
  EXPECT_EQ(F.At(100, 24), Stripe);  // row 0
  EXPECT_EQ(F.At(100, 44), White);   // row 1
  // Scrolled by one and a half rows: row 1 (white) shows its lower half
  // at the top, then row 2 (striped).
  F.Tree.SetOffsetXY(0, -30);
  F.Paint();
  EXPECT_EQ(F.At(100, 24), White);
  EXPECT_EQ(F.At(100, 33), White);
  EXPECT_EQ(F.At(100, 34), Stripe);
}

TEST(PaintTest, FocusRectangleOnlyWhenFocusedAndNotHidden) {
  struct TCase {
    bool Focused, HideFocusRect, Expected;
  };
  const TCase Cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
  for (const TCase& C : Cases) {
    TPaintFixture F(2);
    F.Host.HasFocus = C.Focused;
    // toHideFocusRect is in the default set, so it has to be cleared for the frame to appear at
    // all.
    F.SetPaint(toHideFocusRect, C.HideFocusRect);
    F.Tree.SetFocusedNode(F.Row(1));
    // With no columns and node width 0 the fitted rectangle is empty, so
    // grid extensions make the focus frame span the cell.
    TVellumMiscOptions M = F.Tree.TreeOptions().MiscOptions();
    M.Include(toGridExtensions);
    F.Tree.TreeOptions().SetMiscOptions(M);
    F.Paint();
    // The frame inverts every other pixel, turning white into black. Ten neighbours on row 1's top
    // edge are searched, so the test does not depend on which of them carry the dots.
    int32_t Inverted = 0;
    for (int32_t X = 60; X < 70; ++X)
      if (F.At(X, 20) == RGBToColor(0, 0, 0)) ++Inverted;
    EXPECT_EQ(Inverted > 0, C.Expected) << C.Focused << C.HideFocusRect;
  }
}

TEST(PaintTest, CheckImageIndexes) {
  struct TCase {
    TCheckType Type;
    TCheckState State;
    bool Hot, Disabled;
    int32_t Expected;
  };
  // Images come in fours, ordered normal, hot, pressed, disabled. The groups start at 1 and 5 for
  // radio buttons, unchecked and checked, at 9 and 13 for check boxes, and at 17 for the mixed
  // state of any type listed here. A checked, disabled check box is 13 + 3 = 16. ctNone gives 0
  // even when hot.
  const TCase Cases[] = {
      {ctNone, csCheckedNormal, true, false, 0},
      {ctRadioButton, csUncheckedNormal, false, false, 1},
      {ctRadioButton, csUncheckedNormal, true, false, 2},
      {ctRadioButton, csCheckedPressed, true, false, 7},  // pressed wins over hot
      {ctRadioButton, csCheckedNormal, false, false, 5},
      {ctCheckBox, csUncheckedNormal, false, false, 9},
      {ctCheckBox, csCheckedNormal, false, true, 16},
      {ctCheckBox, csCheckedPressed, true, true, 16},  // disabled wins over both
      {ctTriStateCheckBox, csCheckedNormal, true, false, 14},
      {ctTriStateCheckBox, csMixedNormal, false, false, 17},
      {ctRadioButton, csMixedPressed, false, false, 19},
      {ctCheckBox, csMixedNormal, true, true, 20},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(TBaseVellumTree::GetCheckImage(C.Type, C.State, C.Hot, C.Disabled), C.Expected)
        << int(C.Type) << " " << int(C.State) << " " << C.Hot << C.Disabled;
}

TEST(PaintTest, CheckBoxesSitAfterTheIndentAndShowTheirState) {
  using Meterix::Platform::clGrayText;
  using Meterix::Platform::clHighlight;
  using Meterix::Platform::clWindowText;
  struct TCase {
    const char* Name;
    bool Hot, Disabled;
    TColor Frame;
  };
  const TCase Cases[] = {
      {"normal", false, false, clWindowText},
      {"hot", true, false, clHighlight},
      {"disabled and hot", true, true, clGrayText},
  };
  for (const TCase& C : Cases) {
    TPaintFixture F(2);
    TVellumMiscOptions M = F.Tree.TreeOptions().MiscOptions();
    // Check support is not in the default options; without it the check type set below would not
    // be enough.
    M.Include(toCheckSupport);
    F.Tree.TreeOptions().SetMiscOptions(M);
    PVellumNode Node = F.Row(1);
    F.Tree.SetCheckType(Node, ctCheckBox);
    F.Tree.SetDisabled(Node, C.Disabled);
    // The hot node is written straight into the remembered state, in place of a mouse move.
    if (C.Hot) F.Tree.Remembered().Hot = Node;
    F.Paint();
    // Margin 4 and one indent level of 18: the box's frame starts at 23
    // (one pixel inside its 16-pixel cell).
    const int32_t Left = 4 + 18 + 1;
    // The middle of row 1, y = 30, crosses the box's left side well away from its corners.
    const int32_t Middle = 20 + 10;
    // The frame colours are system colour constants, so they are turned into pixel values before
    // the comparison.
    EXPECT_EQ(F.Canvas.Pixel(Left, Middle), ColorToPixel(C.Frame)) << C.Name;
    // x = 21 is the last pixel before the cell, which starts at 4 + 18 = 22.
    EXPECT_EQ(F.At(Left - 2, Middle), White) << C.Name;
    EXPECT_NE(F.Canvas.Pixel(Left, 10), ColorToPixel(C.Frame)) << C.Name << ": the row without a check box";
  }
}

}  // namespace
}  // namespace Vellum
