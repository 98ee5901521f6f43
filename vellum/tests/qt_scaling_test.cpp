// The widget takes its sizes from the window's logical pixels per inch the
// moment it is made: with high-DPI scaling off, QT_FONT_DPI 144 and 192
// give logical dpi 144 and 192 at device pixel ratio 1, and rows, header,
// indent and expand button grow with it.  ctest runs this program once at
// 96, 144 and 192 dpi (the variables set per registration).
#include <gtest/gtest.h>

#include <QApplication>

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

}  // namespace
}  // namespace Vellum
