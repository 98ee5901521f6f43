// Hit testing in a window that reads right to left: a row's content is
// painted from the right edge (margin, indentation, check box, text), so a
// point that distance from the right edge must hit what the same distance
// from the left edge hits in a left-to-right window.  The fixture's client
// area is 200 wide, without columns; see input_fixture.h for the metrics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/tests/input_fixture.h"

namespace Vellum::Testing {
namespace {

struct TMirroredRows : TInputFixture {
  PVellumNode Parent, Leaf;
  explicit TMirroredRows(bool RightToLeft) {
    Host.Rtl = RightToLeft;
    Tree.SetSelectionOption(toFullRowSelect, false);
    Tree.SetMiscOption(toCheckSupport, true);
    Parent = Tree.Add("parent");
    Tree.Add("child", Parent);
    Leaf = Tree.Add("abc");
    Tree.SetCheckType(Leaf, ctCheckBox);
  }
  // The x of a point Lead pixels from the reading direction's start.
  int32_t X(int32_t Lead) const { return Host.Rtl ? Host.Client.Width - 1 - Lead : Lead; }
};

TEST(RightToLeftHitTest, ContentIsHitFromTheRightEdge) {
  TMirroredRows Probe(false);
  const int32_t CheckEnd = 22 + Probe.Tree.CheckImageWidth() + 2;  // indentation, then the box
  const int32_t LabelEnd = CheckEnd + 3 * 7 + 2 * 4;                 // "abc" with its margins
  struct TCase {
    const char* Row;
    int32_t Lead;
    THitPosition Position;
  };
  const std::vector<TCase> Cases = {
      {"parent", 2, hiOnItemButton},     {"parent", 21, hiOnItemButton}, {"parent", 30, hiOnItemLabel},
      {"abc", 2, hiOnItemIndent},        {"abc", 23, hiOnItemCheckbox},  {"abc", CheckEnd - 1, hiOnItemCheckbox},
      {"abc", CheckEnd + 1, hiOnItemLabel}, {"abc", LabelEnd - 1, hiOnItemLabel}, {"abc", LabelEnd + 1, hiOnItemRight},
      {"abc", 150, hiOnItemRight},
  };
  for (bool RightToLeft : {false, true}) {
    TMirroredRows F(RightToLeft);
    for (const TCase& Case : Cases) {
      const std::string Row = Case.Row;
      const int32_t Y = Row == "parent" ? 12 : 37;
      THitInfo Hit;
      F.Tree.GetHitTestInfoAt(F.X(Case.Lead), Y, true, Hit);
      EXPECT_EQ(Hit.HitNode, Row == "parent" ? F.Parent : F.Leaf) << Case.Row << " " << Case.Lead;
      EXPECT_TRUE(Hit.HitPositions.Contains(Case.Position))
          << (RightToLeft ? "right to left, " : "left to right, ") << Case.Row << " at " << Case.Lead << " from the start";
    }
  }
}

// A click follows the hit test: right to left, the box at the right edge
// toggles, and the same spot at the left edge is no box.
TEST(RightToLeftHitTest, AClickOnTheMirroredCheckBoxChecksIt) {
  for (bool RightToLeft : {false, true}) {
    TMirroredRows F(RightToLeft);
    const int32_t Box = 22 + F.Tree.CheckImageWidth() / 2;
    F.Click({F.Host.Client.Width - 1 - Box, 37});
    EXPECT_EQ(F.Tree.GetCheckState(F.Leaf) == csCheckedNormal, RightToLeft) << "right edge";
    F.Tree.SetCheckState(F.Leaf, csUncheckedNormal);
    F.Click({Box, 37});
    EXPECT_EQ(F.Tree.GetCheckState(F.Leaf) == csCheckedNormal, !RightToLeft) << "left edge";
  }
}

}  // namespace
}  // namespace Vellum::Testing
