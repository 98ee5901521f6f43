// The string tree's text painting on the pixel canvas, whose text draws are
// recorded: where each text goes, in which colour and format, shortened by
// the tree's own rule, the static text after it, and an owner that draws
// the text itself.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "vellum/core/vellum_pixel_canvas.h"
#include "vellum/core/vellum_string_tree.h"
#include "vellum/tests/fake_vellum_host.h"

namespace Vellum::Testing {
namespace {

using Meterix::Platform::RGBToColor;

// A colour of its own, so that a text drawn as selected can be told from one in the font colour.
constexpr TColor SelectedInk = RGBToColor(250, 250, 0);

// A string tree in a window of 300 by 100 pixels whose texts come from two tables. Cells is keyed
// by Node->Index and column, which is enough because the tests here add root nodes only. The
// handler captures this, so the fixture must not be moved.
struct TTextFixture {
  TFakeVellumHost Host;
  TCustomVellumStringTree Tree{&Host, true};
  std::map<std::pair<uint32_t, TColumnIndex>, std::string> Cells;
  std::map<uint32_t, std::string> Statics;
  TVellumPixelCanvas Canvas{300, 100};

  TTextFixture() {
    Host.Tree = &Tree;
    Host.Client = {300, 100};
    Tree.SetColor(RGBToColor(255, 255, 255));
    Tree.Colors().Set(ciSelectionTextColor, SelectedInk);
    TVellumFont F = Tree.Font();
    // Half the height, rounded down, is the width of a code point: 7 pixels, the figure behind the
    // widths counted below.
    F.Height = 15;
    Tree.SetFont(F);
    Tree.OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType Type,
                            std::string& Text) {
      if (Type == ttStatic) {
        if (auto It = Statics.find(Node->Index); It != Statics.end()) Text = It->second;
        return;
      }
      // A cell without an entry leaves Text alone and keeps the tree's default, which is empty for
      // a tree built with true. The spanning test needs that for its empty column 2.
      if (auto It = Cells.find({Node->Index, Column}); It != Cells.end()) Text = It->second;
    };
    Tree.SetDefaultNodeHeight(20);
  }
  void Paint() {
    // The record is emptied first, so Draw finds only texts of the latest paint.
    Canvas.ClearTextDraws();
    Tree.PaintWindow(Canvas, {0, 0, 300, 100});
  }
  // Finds a text exactly as it was drawn: a shortened one only under its shortened form, and null
  // otherwise. The pointer leads into the canvas's record, so it must not be kept over the next
  // Paint.
  const TVellumTextDraw* Draw(const std::string& Text) const {
    for (const TVellumTextDraw& D : Canvas.TextDraws())
      if (D.Text == Text) return &D;
    return nullptr;
  }
};

TEST(StringPaintTest, TextSitsInTheContentRectangleLessItsMargins) {
  TTextFixture F;
  F.Cells[{0, NoColumn}] = "alpha";
  F.Cells[{1, NoColumn}] = "beta";
  F.Tree.SetRootNodeCount(2);
  F.Paint();
  const TVellumTextDraw* A = F.Draw("alpha");
  ASSERT_NE(A, nullptr);
  // Margin 4, one indent level of 18, text margin 4.
  EXPECT_EQ(A->Rect.Left, 4 + 18 + 4);
  // Rows are 20 high, so the first covers 0 to 20 and the second starts at 20.
  EXPECT_EQ(A->Rect.Top, 0);
  EXPECT_EQ(A->Rect.Bottom, 20);
  EXPECT_TRUE(A->Flags & DT_SINGLELINE);
  EXPECT_TRUE(A->Flags & DT_VCENTER);
  EXPECT_TRUE(A->Flags & DT_NOPREFIX);
  EXPECT_EQ(A->Color, F.Tree.FontColor());
  const TVellumTextDraw* B = F.Draw("beta");
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->Rect.Top, 20);
}

TEST(StringPaintTest, SelectionColoursTheTextOnlyWhenDrawn) {
  struct TCase {
    const char* Name;
    bool Focused, HideSelection;
    bool SelectionColour;
  };
  // The selection colour needs two things at once, the focus and toAlwaysHideSelection being off;
  // the second and third cases each take one away.
  const TCase Cases[] = {
      {"focused", true, false, true},
      {"unfocused", false, false, false},
      {"hidden selection", true, true, false},
  };
  for (const TCase& C : Cases) {
    TTextFixture F;
    F.Cells[{0, NoColumn}] = "row";
    F.Tree.SetRootNodeCount(1);
    F.Host.HasFocus = C.Focused;
    if (C.HideSelection) {
      TVellumPaintOptions P = F.Tree.TreeOptions().PaintOptions();
      P.Include(toAlwaysHideSelection);
      F.Tree.TreeOptions().SetPaintOptions(P);
    }
    F.Tree.SetSelected(F.Tree.GetFirst(), true);
    F.Paint();
    ASSERT_NE(F.Draw("row"), nullptr) << C.Name;
    EXPECT_EQ(F.Draw("row")->Color, C.SelectionColour ? SelectedInk : F.Tree.FontColor()) << C.Name;
  }
}

TEST(StringPaintTest, ColumnsShortenTooWideTextsAndKeepTheirSide) {
  struct TCase {
    TAlignment Alignment;
    bool Right;
  };
  for (const TCase& C : {TCase{taLeftJustify, false}, TCase{taRightJustify, true}}) {
    TTextFixture F;
    F.Tree.Header().Columns().Add().SetWidth(100);
    F.Tree.Header().Columns().Add().SetWidth(80);
    F.Tree.Header().Columns()[1].SetAlignment(C.Alignment);
    F.Cells[{0, 0}] = "main";
    // 20 code points of 7 pixels in 80 - 4 - 2 × 4 = 68 pixels: "..." takes
    // 21, so 6 letters fit.
    F.Cells[{0, 1}] = "abcdefghijklmnopqrst";
    F.Tree.SetRootNodeCount(1);
    F.Paint();
    // Six letters and the dots take 42 + 21 = 63 of the 68 pixels; a seventh letter would make 70.
    const TVellumTextDraw* D = F.Draw("abcdef...");
    ASSERT_NE(D, nullptr) << int(C.Alignment);
    // Column 1 starts at 100 and has no indent, since column 0 carries the tree. From 108 to 176
    // are the 68 pixels counted above. The rectangle is the same for both alignments; only
    // DT_RIGHT differs.
    EXPECT_EQ(D->Rect.Left, 100 + 4 + 4);
    EXPECT_EQ(D->Rect.Right, 180 - 4);
    EXPECT_EQ((D->Flags & DT_RIGHT) != 0, C.Right);
    // A text that fits is drawn whole.
    ASSERT_NE(F.Draw("main"), nullptr);
  }
}

TEST(StringPaintTest, ASpanningCellIsPaintedOverItsEmptyNeighboursAndTakesTheirClicks) {
  struct TCase {
    const char* Name;
    bool Span, RightToLeft;
    bool Whole;                          // the long text drawn unshortened
    std::vector<TColumnIndex> Painted;   // the cells painted, in order
  };
  const TCase Cases[] = {
      {"spanning", true, false, true, {0, 1, 3}},
      {"no spanning", false, false, false, {0, 1, 2, 3}},
      {"right to left cells do not span", true, true, false, {0, 1, 2, 3}},
  };
  for (const TCase& C : Cases) {
    TTextFixture F;
    F.Host.Rtl = C.RightToLeft;
    // The columns start at 0, 60, 140 and 240 and end at 300, the full window width, so the
    // mirrored layout fills the same window.
    for (int32_t W : {60, 80, 100, 60}) F.Tree.Header().Columns().Add().SetWidth(W);
    F.Cells[{0, 0}] = "main";
    // 20 code points: 148 pixels with the text margins, cut off in column
    // 1's 80, whole over columns 1 and 2 (180).
    F.Cells[{0, 1}] = "abcdefghijklmnopqrst";
    F.Cells[{0, 3}] = "end";
    F.Tree.SetRootNodeCount(1);
    auto Auto = F.Tree.TreeOptions().AutoOptions();
    Auto.Set(toAutoSpanColumns, C.Span);
    F.Tree.TreeOptions().SetAutoOptions(Auto);
    auto Selection = F.Tree.TreeOptions().SelectionOptions();
    // Lets a click focus a column other than the main one, which the last expectation reads.
    Selection.Include(toExtendedFocus);
    F.Tree.TreeOptions().SetSelectionOptions(Selection);
    std::vector<TColumnIndex> Painted;
    TRect SpanCell;
    F.Tree.OnAfterCellPaint = [&](TBaseVellumTree*, TVellumCanvas*, PVellumNode, TColumnIndex Column, const TRect& R) {
      Painted.push_back(Column);
      if (Column == 1) SpanCell = R;
    };
    F.Paint();
    EXPECT_EQ(Painted, C.Painted) << C.Name;
    const TVellumTextDraw* Whole = F.Draw("abcdefghijklmnopqrst");
    EXPECT_EQ(Whole != nullptr, C.Whole) << C.Name;
    if (Whole) {
      // Column 1 (60 to 140) grown over the empty column 2 (140 to 240). It stops there because
      // column 3 has the text "end".
      EXPECT_EQ(SpanCell, (TRect{60, 0, 240, 20})) << C.Name;
      EXPECT_EQ(Whole->Rect.Right, 240 - 4) << C.Name;
    }
    ASSERT_NE(F.Draw("end"), nullptr) << C.Name;

    // A point in column 2's place hits the cell painted there.
    const int32_t X = C.RightToLeft ? 300 - 1 - 190 : 190;
    THitInfo Hit;
    F.Tree.GetHitTestInfoAt(X, 10, true, Hit);
    const TColumnIndex Expected = C.Whole ? 1 : 2;
    EXPECT_EQ(Hit.HitColumn, Expected) << C.Name;
    F.Tree.MouseDown(mbLeft, {ssLeft}, {X, 10});
    F.Tree.MouseUp(mbLeft, {}, {X, 10});
    EXPECT_EQ(F.Tree.FocusedColumn(), Expected) << C.Name;
  }
}

TEST(StringPaintTest, StaticTextFollowsTheNodeText) {
  TTextFixture F;
  F.Cells[{0, NoColumn}] = "name";
  F.Statics[0] = "(3)";
  TVellumStringOptions S = F.Tree.StringTreeOptions().StringOptions();
  // Static text is not shown unless this option is set.
  S.Include(toShowStaticText);
  F.Tree.StringTreeOptions().SetStringOptions(S);
  F.Tree.SetRootNodeCount(1);
  F.Paint();
  const TVellumTextDraw* Name = F.Draw("name");
  const TVellumTextDraw* Static = F.Draw("(3)");
  ASSERT_NE(Name, nullptr);
  ASSERT_NE(Static, nullptr);
  // After the node width (text 28 + 2 × text margin) and one more margin.
  EXPECT_EQ(Static->Rect.Left, 4 + 18 + 4 + 28 + 4 + 4);
}

TEST(StringPaintTest, AnOwnerMayDrawTheTextItself) {
  TTextFixture F;
  F.Cells[{0, NoColumn}] = "mine";
  F.Cells[{1, NoColumn}] = "yours";
  F.Tree.SetRootNodeCount(2);
  std::vector<std::string> Seen;
  F.Tree.OnDrawText = [&Seen](TBaseVellumTree*, TVellumCanvas*, PVellumNode Node, TColumnIndex,
                              const std::string& Text, const TRect&, bool& DefaultDraw) {
    Seen.push_back(Text);
    // False for the first node only: the handler sees both texts, but the tree then leaves "mine"
    // undrawn and the canvas has no record of it.
    DefaultDraw = Node->Index != 0;
  };
  F.Paint();
  EXPECT_EQ(Seen, (std::vector<std::string>{"mine", "yours"}));
  EXPECT_EQ(F.Draw("mine"), nullptr);
  EXPECT_NE(F.Draw("yours"), nullptr);
}

}  // namespace
}  // namespace Vellum::Testing
