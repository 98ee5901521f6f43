// The widget takes its sizes from the window's logical pixels per inch the
// moment it is made: with high-DPI scaling off, QT_FONT_DPI 144 and 192
// give logical dpi 144 and 192 at device pixel ratio 1, and rows, header,
// indent and expand button grow with it.  Sizes a window sets after that
// are in pixels at 96 dpi, as a form is designed: the first show scales
// them to the window's resolution.  ctest runs this program once at 96,
// 144 and 192 dpi (the variables set per registration).
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>

#include "vellum/qt/vellum_string_tree.h"

namespace Vellum {
namespace {

TEST(VellumWidgetScalingTest, SizesFollowTheLogicalDpi) {
  struct TCase {
    int Dpi;
    uint32_t Row;
    int32_t Header;
    uint32_t Indent;
    int32_t Button;
  };
  // The button is the scaled 13 made odd, so that it has a middle pixel.
  const TCase Cases[] = {
      {96, 25, 25, 18, 13},
      {144, 38, 38, 27, 19},
      {192, 50, 50, 36, 25},
  };
  TVellumStringTree Tree;
  const int Dpi = Tree.logicalDpiY();
  const TCase* Case = nullptr;
  for (const TCase& C : Cases)
    if (C.Dpi == Dpi) Case = &C;
  ASSERT_NE(Case, nullptr) << "run at 96, 144 or 192 logical dpi, not " << Dpi;
  EXPECT_EQ(Tree.devicePixelRatioF(), 1.0);
  EXPECT_EQ(Tree.DefaultNodeHeight(), Case->Row);
  EXPECT_EQ(Tree.Header().GetHeight(), Case->Header);
  EXPECT_EQ(Tree.Indent(), Case->Indent);
  EXPECT_EQ(Tree.ButtonSize(), Case->Button);
  // Rows added now are that high.
  Tree.SetRootNodeCount(3);
  EXPECT_EQ(Tree.GetNodeHeight(Tree.GetFirst()), Case->Row);
}

// What a list window does after making its tree: its own row height,
// indent and column width, rows added, then the window shown.  Each size
// that differs from its default grows by dpi / 96 (halves to even), the
// rows made at the set height with it; a size left at its default stays
// the default of the resolution.
TEST(VellumWidgetScalingTest, SizesSetAfterConstructionFollowTheDpiWhenShown) {
  TVellumStringTree Tree;
  const int Dpi = Tree.logicalDpiY();
  ASSERT_TRUE(Dpi == 96 || Dpi == 144 || Dpi == 192) << Dpi;
  auto AtDpi = [Dpi](int32_t Value96) { return int32_t(std::nearbyint(Value96 * Dpi / 96.0)); };
  const uint32_t DefaultIndent = Tree.Indent();
  Tree.Header().Columns().Add().SetWidth(150);
  Tree.SetDefaultNodeHeight(30);
  Tree.SetRootNodeCount(2);
  PVellumNode Tall = Tree.GetLast();
  Tree.SetNodeHeight(Tall, 45);
  Tree.resize(400, 300);
  Tree.show();
  QApplication::processEvents();
  EXPECT_EQ(Tree.AppliedPixelsPerInch(), Dpi);
  EXPECT_EQ(int32_t(Tree.DefaultNodeHeight()), AtDpi(30));
  EXPECT_EQ(int32_t(Tree.GetNodeHeight(Tree.GetFirst())), AtDpi(30));
  EXPECT_EQ(int32_t(Tree.GetNodeHeight(Tall)), AtDpi(45));
  EXPECT_EQ(Tree.Header().Columns()[0].Width(), AtDpi(150));
  EXPECT_EQ(Tree.Indent(), DefaultIndent);
  // Rows added later take the scaled height; a second show changes nothing.
  Tree.SetRootNodeCount(3);
  EXPECT_EQ(int32_t(Tree.GetNodeHeight(Tree.GetLast())), AtDpi(30));
  Tree.hide();
  Tree.show();
  QApplication::processEvents();
  EXPECT_EQ(int32_t(Tree.DefaultNodeHeight()), AtDpi(30));
  EXPECT_EQ(Tree.Header().Columns()[0].Width(), AtDpi(150));
}

}  // namespace
}  // namespace Vellum
