// Shift+Alt with Page Up / Page Down moves the focused column by a page of
// columns: as many as fit beside each other in the client area, never
// across the fixed columns, and the focused row and the selection stay.
// The fixture's client area is 200 wide; column 0 is fixed and 50 wide,
// columns 1 to 5 are 60 wide, so 150 pixels are left for a page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/tests/input_fixture.h"

namespace Vellum::Testing {
namespace {

struct TColumnPaging : TInputFixture {
  TColumnPaging() {
    Tree.SetSelectionOption(toExtendedFocus, true);
    Tree.SetSelectionOption(toMultiSelect, true);
    for (int I = 0; I < 6; ++I) {
      TVellumTreeColumn& C = Tree.Header().Columns().Add();
      C.SetWidth(I == 0 ? 50 : 60);
      if (I == 0) {
        auto O = C.Options();
        O.Include(coFixed);
        C.SetOptions(O);
      }
    }
    Tree.Header().Options.Include(hoVisible);
    for (const char* Name : {"a", "b", "c", "d", "e"}) Tree.Add(std::vector<std::string>(6, Name));
  }
};

TEST(ColumnPagingTest, ShiftAltPageMovesTheFocusedColumnByAPageOfColumns) {
  struct TStep {
    uint16_t Key;
    TShiftState Shift;
    TColumnIndex Column;  // focused afterwards
  };
  struct TCase {
    const char* Name;
    TColumnIndex From;
    std::vector<TStep> Steps;
  };
  const TShiftState ShiftAlt{ssShift, ssAlt};
  const std::vector<TCase> Cases = {
      // 60 + 60 fit into 150, a third 60 does not.
      {"forward two pages, back one", 1, {{VK_NEXT, ShiftAlt, 3}, {VK_NEXT, ShiftAlt, 5}, {VK_PRIOR, ShiftAlt, 3}}},
      // The last column stops the walk; so does the first movable one.
      {"the ends hold", 4, {{VK_NEXT, ShiftAlt, 5}, {VK_NEXT, ShiftAlt, 5}, {VK_PRIOR, ShiftAlt, 3}, {VK_PRIOR, ShiftAlt, 1},
                            {VK_PRIOR, ShiftAlt, 1}}},
      // The fixed column neither is reached from the others nor leaves them.
      {"fixed stays fixed", 0, {{VK_NEXT, ShiftAlt, 0}, {VK_PRIOR, ShiftAlt, 0}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TColumnPaging F;
    PVellumNode B = F.Tree.GetNext(F.Tree.GetFirst());
    PVellumNode D = F.Tree.GetNext(F.Tree.GetNext(B));
    F.Tree.SetFocusedNodeAndColumn(D, Case.From);
    F.Tree.AddToSelection(B);
    F.Tree.AddToSelection(D);
    ASSERT_EQ(F.Tree.FocusedColumn(), Case.From);
    ASSERT_EQ(F.Tree.SelectedTexts(), (std::vector<std::string>{"b", "d"}));
    for (const TStep& S : Case.Steps) {
      F.Key(S.Key, S.Shift);
      EXPECT_EQ(F.Tree.FocusedColumn(), S.Column);
      EXPECT_EQ(F.Tree.FocusedNode(), D) << "the row stays";
      EXPECT_EQ(F.Tree.SelectedTexts(), (std::vector<std::string>{"b", "d"})) << "the selection stays";
    }
    EXPECT_EQ(F.Invariants(), "");
  }
}

// The other Page combinations keep their meaning beside the new one.
TEST(ColumnPagingTest, PageWithoutShiftAltStillMovesRowsOrScrolls) {
  TColumnPaging F;
  F.Tree.SetFocusedNodeAndColumn(F.Tree.GetFirst(), 1);
  F.Key(VK_NEXT);
  EXPECT_EQ(F.Tree.FocusedColumn(), 1);
  EXPECT_NE(F.Tree.FocusedNode(), F.Tree.GetFirst()) << "a page of rows";
  F.Key(VK_NEXT, {ssShift});
  EXPECT_EQ(F.Tree.FocusedColumn(), 1) << "Shift alone selects rows, not columns";
  F.Key(VK_NEXT, {ssAlt});
  EXPECT_EQ(F.Tree.FocusedColumn(), 1) << "Alt alone is no column page";
}

}  // namespace
}  // namespace Vellum::Testing
