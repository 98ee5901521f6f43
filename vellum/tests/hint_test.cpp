// Hints on the fake window: the tooltip over a cut-off text only, the
// control's hint over empty space, one decision per hint rectangle,
// owner-drawn hints (none without a size, painted by the owner), the
// tooltip's height in the tree's font, and the hint hidden by scrolling,
// deletion, leaving and moving away.  Geometry as input_fixture.h
// describes it; two columns at [0, 60) and [60, 140).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vellum/core/vellum_pixel_canvas.h"
#include "vellum/tests/input_fixture.h"

namespace Vellum::Testing {
namespace {

struct THintTest : ::testing::Test, TInputFixture {
  PVellumNode Long, Short;
  THintTest() {
    for (int32_t Width : {60, 80}) Tree.Header().Columns().Add().SetWidth(Width);
    // Column 1 is no main column: its text starts at 60 + Margin 4.
    Long = Tree.Add(std::vector<std::string>{"a", "a much longer text"});  // [64, 198)
    Short = Tree.Add(std::vector<std::string>{"b", "xy"});                // [64, 86)
    for (int I = 0; I < 6; ++I) Tree.Add(std::vector<std::string>{"r", "r"});
  }
};

TEST_F(THintTest, TooltipOnlyForACutOffTextAndExactlyOverIt) {
  struct TCase {
    TPoint P;
    bool Shows;
  };
  const std::vector<TCase> Cases = {
      {{100, 10}, true},   // on the long text
      {{70, 35}, false},   // on "xy", which fits
      {{120, 35}, false},  // beside "xy"
      {{150, 10}, false},  // right of the columns
  };
  for (const TCase& Case : Cases) {
    Tree.CancelHint();
    SCOPED_TRACE("point " + std::to_string(Case.P.X) + "," + std::to_string(Case.P.Y));
    EXPECT_EQ(Tree.HintRequest(Case.P), Case.Shows);
    EXPECT_EQ(Host.HintShown, Case.Shows);
    EXPECT_EQ(Tree.TreeStates().Contains(tsHint), Case.Shows);
  }
  Tree.HintRequest({100, 10});
  EXPECT_EQ(Host.HintText, "a much longer text");
  // The unclipped text: 8 + 18 x 7 wide, the 15-pixel text height centred
  // in the 25-pixel row.
  EXPECT_EQ(Host.HintRect, (TRect{64, 5, 198, 20}));
  EXPECT_TRUE(Tree.HintData().Tooltip);
  EXPECT_EQ(Tree.HintData().Node, Long);
  EXPECT_EQ(Tree.HintData().Column, 1);
}

TEST_F(THintTest, HintAndDefaultShowsTheControlsShortHintOverEmptySpace) {
  Tree.SetHint("Rows of the list|Everything about them");
  for (const auto Mode : {hmHintAndDefault, hmHint, hmTooltip}) {
    Tree.CancelHint();
    Tree.SetHintMode(Mode);
    const bool Shown = Tree.HintRequest({150, 10});  // right of every column
    EXPECT_EQ(Shown, Mode == hmHintAndDefault) << "mode " << Mode;
    if (Shown) {
      EXPECT_EQ(Host.HintText, "Rows of the list");
    }
  }
}

TEST_F(THintTest, OneDecisionPerHintRectangle) {
  Tree.SetHintMode(hmHint);
  int Queries = 0;
  Tree.OnGetHint = [&](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, std::string& Text) {
    ++Queries;
    Text = Tree.Texts[Node][static_cast<size_t>(Column)] + " hint";
  };
  EXPECT_TRUE(Tree.HintRequest({70, 30}));
  EXPECT_EQ(Host.HintText, "xy hint");
  EXPECT_EQ(Host.HintRect, (TRect{60, 25, 140, 50})) << "the row across the column";
  Tree.MouseMove({}, {130, 45});
  EXPECT_TRUE(Tree.HintRequest({130, 45}));
  EXPECT_EQ(Queries, 1);
  Tree.MouseMove({}, {30, 45});  // another column: the hint goes
  EXPECT_FALSE(Host.HintShown);
  EXPECT_TRUE(Tree.HintRequest({30, 45}));
  EXPECT_EQ(Host.HintText, "b hint");
  EXPECT_EQ(Queries, 2);
}

TEST_F(THintTest, OwnerDrawnHintNeedsASizeAndIsPaintedByTheOwner) {
  Tree.SetHintMode(hmHint);
  TRect Size;
  Tree.OnGetHintKind = [](TBaseVellumTree*, PVellumNode, TColumnIndex, TVellumHintKind& Kind) { Kind = vhkOwnerDraw; };
  Tree.OnGetHintSize = [&](TBaseVellumTree*, PVellumNode, TColumnIndex, TRect& R) { R = Size; };
  struct TDraw {
    PVellumNode Node;
    TColumnIndex Column;
    TRect R;
  };
  std::vector<TDraw> Draws;
  Tree.OnDrawHint = [&](TBaseVellumTree*, TVellumCanvas* Canvas, PVellumNode Node, const TRect& R,
                        TColumnIndex Column) {
    Draws.push_back({Node, Column, R});
    Canvas->Brush = {Meterix::Platform::RGBToColor(200, 0, 0), bsSolidBrush};
    Canvas->FillRect(R);
  };
  EXPECT_FALSE(Tree.HintRequest({70, 30}));
  EXPECT_FALSE(Host.HintShown);
  Size = {0, 0, 120, 40};
  EXPECT_TRUE(Tree.HintRequest({70, 30}));
  EXPECT_TRUE(Host.HintDrawn);
  EXPECT_EQ(Host.HintRect, (TRect{60, 25, 180, 65}));
  EXPECT_EQ(Tree.HintData().Kind, vhkOwnerDraw);

  // The window's paint: the owner draws the hint's cell inside a 2-pixel
  // border at the right and bottom.
  TVellumPixelCanvas Canvas(120, 40);
  Tree.PaintHint(Canvas);
  ASSERT_EQ(Draws.size(), 1u);
  EXPECT_EQ(Draws[0].Node, Short);
  EXPECT_EQ(Draws[0].Column, 1);
  EXPECT_EQ(Draws[0].R, (TRect{0, 0, 118, 38}));
  EXPECT_EQ(Canvas.Pixel(0, 0), Canvas.Pixel(117, 37));
  EXPECT_NE(Canvas.Pixel(0, 0), Canvas.Pixel(119, 39));

  // A hint that went away is not painted any more.
  Tree.CancelHint();
  Tree.PaintHint(Canvas);
  EXPECT_EQ(Draws.size(), 1u);
}

TEST_F(THintTest, ATooltipIsAsHighAsTheTreesFontsText) {
  Tree.SetHintMode(hmTooltip);
  for (int32_t FontHeight : {0, 21}) {
    Tree.SetFont({"Sans", FontHeight, false, false});
    Tree.CancelHint();
    ASSERT_TRUE(Tree.HintRequest({100, 10})) << FontHeight;
    // Centred in the 25-pixel row; the default font's text is 15 high.
    const int32_t TextHeight = FontHeight > 0 ? FontHeight : Host.LineHeight;
    EXPECT_EQ(Host.HintRect.Top, (25 - TextHeight) / 2) << FontHeight;
    EXPECT_EQ(Host.HintRect.Height(), TextHeight) << FontHeight;
  }
}

TEST_F(THintTest, ScrollingDeletingAndLeavingHideTheHint) {
  struct TCase {
    const char* Name;
    std::function<void()> Act;
  };
  const std::vector<TCase> Cases = {
      {"scroll", [&] { Tree.SetOffsetY(-25); }},
      {"delete another node", [&] { Tree.DeleteNode(Tree.GetLast()); }},
      {"leave", [&] { Tree.MouseLeave(); }},
      {"focus out", [&] { Tree.FocusOut(); }},
      {"delete its node", [&] { Tree.DeleteNode(Long); }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Tree.SetOffsetY(0);
    ASSERT_TRUE(Tree.HintRequest({100, 10}));
    Case.Act();
    EXPECT_FALSE(Host.HintShown);
    EXPECT_FALSE(Tree.TreeStates().Contains(tsHint));
    EXPECT_EQ(Tree.Remembered().Hint, nullptr);
    EXPECT_EQ(Tree.HintRect(), TRect{});
  }
}

TEST_F(THintTest, NoHintWhileARubberBandRuns) {
  Tree.SetSelectionOption(toMultiSelect, true);
  Tree.SetSelectionOption(toFullRowSelect, false);
  Tree.MouseDown(mbLeft, {}, {150, 60});
  EXPECT_FALSE(Tree.HintRequest({100, 10}));
  Tree.MouseUp(mbLeft, {}, {150, 60});
  EXPECT_TRUE(Tree.HintRequest({100, 10}));
}

TEST_F(THintTest, HeaderHintsWithShowHint) {
  Tree.Header().Height = 20;
  auto H = Tree.Header().Options.Value();
  H.Include(hoVisible);
  Tree.Header().Options = H;
  Tree.Header().Columns()[1].SetHint("Second column");
  EXPECT_FALSE(Tree.HintRequest({100, 10}));
  H.Include(hoShowHint);
  Tree.Header().Options = H;
  EXPECT_TRUE(Tree.HintRequest({100, 10}));
  EXPECT_EQ(Host.HintText, "Second column");
  EXPECT_EQ(Host.HintRect, (TRect{60, 0, 140, 20}));
  Tree.CancelHint();
  Host.Buttons = {ssLeft};
  EXPECT_FALSE(Tree.HintRequest({100, 10}));
}

}  // namespace
}  // namespace Vellum::Testing
