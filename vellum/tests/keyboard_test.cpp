// The keyboard on the fake window: navigation and range selection, the
// scrolling keys, the space bar's check box, the key commands, Tab, F1,
// incremental search with its timer, the wheel and focus changes.
// Geometry as input_fixture.h describes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/tests/input_fixture.h"

namespace Vellum::Testing {
namespace {

// Rows holds the nodes made by Fill in order, so Rows[0] is the first text given. Nodes added
// through Tree.Add are not in it, and a second Fill appends instead of starting over.
struct TKeyboardTest : ::testing::Test, TInputFixture {
  std::vector<PVellumNode> Rows;
  void Fill(std::initializer_list<const char*> Texts) {
    for (const char* Text : Texts) Rows.push_back(Tree.Add(Text));
  }
};

// With no node there is nothing to move to and KeyDown returns false. Once there are rows but no
// focus, Down lands on the first row, not on the second.
TEST_F(TKeyboardTest, DownInAnEmptyTreeDoesNothingAndWithoutFocusFocusesTheFirstRow) {
  EXPECT_FALSE(Tree.KeyDown(VK_DOWN, {}));
  EXPECT_EQ(Tree.FocusedNode(), nullptr);
  Fill({"one", "two"});
  EXPECT_TRUE(Tree.KeyDown(VK_DOWN, {}));
  EXPECT_EQ(Tree.FocusedText(), "one");
  EXPECT_EQ(Tree.SelectedTexts(), std::vector<std::string>{"one"});
}

TEST_F(TKeyboardTest, NavigationKeysMoveTheFocus) {
  // Ten rows of 25 in 100 pixels: a page is four rows.
  Fill({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"});
  struct TStep {
    uint16_t Key;
    std::string Focused;
  };
  // Each step starts where the one before ended. From r1 a page of four leads to r5 and then r9;
  // Down at the last row and Up at the first leave the focus where it is.
  const std::vector<TStep> Steps = {
      {VK_DOWN, "r0"}, {VK_DOWN, "r1"}, {VK_NEXT, "r5"}, {VK_NEXT, "r9"}, {VK_DOWN, "r9"},
      {VK_PRIOR, "r5"}, {VK_UP, "r4"}, {VK_HOME, "r0"}, {VK_UP, "r0"}, {VK_END, "r9"},
  };
  for (const TStep& Step : Steps) {
    Key(Step.Key);
    EXPECT_EQ(Tree.FocusedText(), Step.Focused) << "key " << Step.Key;
    // Without Shift the selection follows the focus, so exactly one row is selected after each
    // key.
    EXPECT_EQ(Tree.SelectedTexts(), std::vector<std::string>{Step.Focused});
  }
  // The focused row is in view.
  EXPECT_EQ(Tree.OffsetY(), -150);
}

TEST_F(TKeyboardTest, ShiftDownThreeTimesSelectsFourAndShiftUpGivesThemBack) {
  Fill({"a", "b", "c", "d", "e", "f"});
  // A range needs multiple selection, so the option is set before the first key.
  Tree.SetSelectionOption(toMultiSelect, true);
  Key(VK_DOWN);
  Key(VK_DOWN);  // "b" is the anchor
  // The focus runs from "b" to "e" while the anchor stays, which selects four rows. Shift+Up then
  // takes the focus back to "d" and drops "e".
  for (int I = 0; I < 3; ++I) Key(VK_DOWN, {ssShift});
  EXPECT_EQ(Tree.SelectedTexts(), (std::vector<std::string>{"b", "c", "d", "e"}));
  Key(VK_UP, {ssShift});
  EXPECT_EQ(Tree.SelectedTexts(), (std::vector<std::string>{"b", "c", "d"}));
  // The range turns round at the anchor: with the focus on "a" it covers "a" and "b", and what lay
  // below "b" is given back.
  Key(VK_HOME, {ssShift});
  EXPECT_EQ(Tree.SelectedTexts(), (std::vector<std::string>{"a", "b"}));
  // The focus stands on "a" after Shift+Home, so a plain Down reaches "b" and leaves it as the
  // only selected row.
  Key(VK_DOWN);
  EXPECT_EQ(Tree.SelectedTexts(), std::vector<std::string>{"b"}) << "a plain key starts over";
  EXPECT_EQ(Invariants(), "");
}

TEST_F(TKeyboardTest, CtrlScrollsWithoutMovingTheFocus) {
  Fill({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"});
  Key(VK_DOWN);
  struct TStep {
    uint16_t Key;
    int32_t OffsetY;
  };
  // The offsets build on each other: a line is 25 and a page 100. The second VK_NEXT would go from
  // -125 to -225 but stops at -150, the end of the 250 pixels of rows, and VK_PRIOR then goes back
  // a full page to -50.
  const std::vector<TStep> Steps = {
      {VK_DOWN, -25}, {VK_DOWN, -50}, {VK_UP, -25}, {VK_NEXT, -125}, {VK_NEXT, -150},
      {VK_PRIOR, -50}, {VK_END, -150}, {VK_HOME, 0},
  };
  for (const TStep& Step : Steps) {
    Key(Step.Key, {ssCtrl});
    EXPECT_EQ(Tree.OffsetY(), Step.OffsetY) << "key " << Step.Key;
    EXPECT_EQ(Tree.FocusedText(), "r0");
  }
}

TEST_F(TKeyboardTest, LeftAndRightCollapseExpandAndWalkTheLevels) {
  PVellumNode Parent = Tree.Add("parent");
  PVellumNode Child = Tree.Add("child", Parent);
  Tree.SetFocusedNode(Parent);
  // Right has two stages: on a collapsed parent it expands and leaves the focus alone, on an
  // expanded one it goes to the first child. Left mirrors this: from the child to the parent, then
  // the parent collapses.
  Key(VK_RIGHT);
  EXPECT_TRUE(Tree.GetExpanded(Parent));
  Key(VK_RIGHT);
  EXPECT_EQ(Tree.FocusedNode(), Child);
  Key(VK_LEFT);
  EXPECT_EQ(Tree.FocusedNode(), Parent);
  Key(VK_LEFT);
  EXPECT_FALSE(Tree.GetExpanded(Parent));
  // The last Left collapsed the parent, so it is expanded again before the focus goes to the child
  // for the Backspace case.
  Tree.SetExpanded(Parent, true);
  Tree.SetFocusedNode(Child);
  Key(VK_BACK);
  EXPECT_EQ(Tree.FocusedNode(), Parent);
}

// A list with columns must reach its first and last row with Home and End;
// only a grid (extended focus with grid extensions) moves its column.
TEST_F(TKeyboardTest, HomeAndEndReachTheEndsOfAListWithColumns) {
  for (int I = 0; I < 3; ++I) Tree.Header().Columns().Add().SetWidth(60);
  Fill({"r0", "r1", "r2", "r3", "r4", "r5"});
  // The start in the middle makes both End and Home move the row; the column must stay at 0 all
  // the while.
  Tree.SetFocusedNode(Rows[2]);
  Key(VK_END);
  EXPECT_EQ(Tree.FocusedText(), "r5");
  Key(VK_HOME);
  EXPECT_EQ(Tree.FocusedText(), "r0");
  EXPECT_EQ(Tree.FocusedColumn(), 0);

  // With both options on, the same keys work along the row: End goes to column 2, Left to 1 and
  // Home to 0, and the row stays r2.
  Tree.SetSelectionOption(toExtendedFocus, true);
  Tree.SetMiscOption(toGridExtensions, true);
  Tree.SetFocusedNode(Rows[2]);
  Key(VK_END);
  EXPECT_EQ(Tree.FocusedText(), "r2");
  EXPECT_EQ(Tree.FocusedColumn(), 2);
  Key(VK_LEFT);
  EXPECT_EQ(Tree.FocusedColumn(), 1);
  Key(VK_HOME);
  EXPECT_EQ(Tree.FocusedColumn(), 0);
  EXPECT_EQ(Tree.FocusedText(), "r2");
}

TEST_F(TKeyboardTest, TabMovesTheColumnOnlyWhenTheTreeWantsTabs) {
  for (int I = 0; I < 2; ++I) Tree.Header().Columns().Add().SetWidth(60);
  Fill({"r0", "r1"});
  Tree.SetSelectionOption(toExtendedFocus, true);
  Tree.SetFocusedNode(Rows[0]);
  EXPECT_FALSE(Tree.KeyDown(VK_TAB, {})) << "the focus chain takes Tab";
  Tree.SetWantTabs(true);
  struct TStep {
    TShiftState Shift;
    std::string Node;
    TColumnIndex Column;
  };
  // Starting at r0 in column 0, Tab goes through the two columns and then on to the next row. In
  // the last cell, r1 column 1, it stays put but KeyDown still returns true, so Tab does not leave
  // the tree. Shift+Tab takes the same path backwards.
  const std::vector<TStep> Steps = {
      {{}, "r0", 1}, {{}, "r1", 0}, {{}, "r1", 1}, {{}, "r1", 1}, {{ssShift}, "r1", 0}, {{ssShift}, "r0", 1},
  };
  for (const TStep& Step : Steps) {
    EXPECT_TRUE(Tree.KeyDown(VK_TAB, Step.Shift));
    EXPECT_EQ(Tree.FocusedText(), Step.Node);
    EXPECT_EQ(Tree.FocusedColumn(), Step.Column);
  }
}

// --- the space bar -------------------------------------------------------------------

struct TCheckKeys : TKeyboardTest {
  // The base fixtures are built first, so Tree and Rows can be used here. Both rows get a check
  // box, which lets the tests see whether a key press reached the wrong row.
  TCheckKeys() {
    Tree.SetMiscOption(toCheckSupport, true);
    Fill({"one", "two"});
    for (PVellumNode Row : Rows) Tree.SetCheckType(Row, ctCheckBox);
    Tree.SetFocusedNode(Rows[0]);
  }
};

TEST_F(TCheckKeys, SpaceShowsPressedAndAppliesOnRelease) {
  // KeyDown and KeyUp are sent apart because the state in between is what counts: the box is only
  // shown pressed and stays unchecked until the release. The later Key call does both at once and
  // brings the box back to unchecked.
  EXPECT_TRUE(Tree.KeyDown(VK_SPACE, {}));
  EXPECT_EQ(Tree.GetCheckState(Rows[0]), csUncheckedPressed);
  EXPECT_TRUE(Tree.TreeStates().Contains(tsKeyCheckPending));
  Tree.KeyUp(VK_SPACE, {});
  EXPECT_EQ(Tree.GetCheckState(Rows[0]), csCheckedNormal);
  Key(VK_SPACE);
  EXPECT_EQ(Tree.GetCheckState(Rows[0]), csUncheckedNormal);
}

TEST_F(TCheckKeys, AnotherKeyBetweenPressAndReleaseCancels) {
  Tree.KeyDown(VK_SPACE, {});
  // Another key drops the pending check and the pressed look at once. The space release that
  // follows finds nothing pending, so neither the first row nor the second becomes checked.
  Tree.KeyDown(VK_DOWN, {});
  EXPECT_EQ(Tree.GetCheckState(Rows[0]), csUncheckedNormal);
  EXPECT_FALSE(Tree.TreeStates().Contains(tsKeyCheckPending));
  Tree.KeyUp(VK_SPACE, {});
  EXPECT_EQ(Tree.GetCheckState(Rows[0]), csUncheckedNormal);
  EXPECT_EQ(Tree.GetCheckState(Rows[1]), csUncheckedNormal);
}

TEST_F(TCheckKeys, TheCheckedNodeDeletedBeforeTheRelease) {
  Tree.KeyDown(VK_SPACE, {});
  // The pending check has to end with its node, or the release would be applied to a node that no
  // longer exists. Rows[0] is a dangling pointer from here on, so only Rows[1] is read.
  Tree.DeleteNode(Rows[0]);
  EXPECT_FALSE(Tree.TreeStates().Contains(tsKeyCheckPending));
  Tree.KeyUp(VK_SPACE, {});
  EXPECT_EQ(Tree.GetCheckState(Rows[1]), csUncheckedNormal);
  EXPECT_EQ(Invariants(), "");
}

// --- commands ---------------------------------------------------------------------------

TEST_F(TKeyboardTest, CtrlASelectsAllVisibleRowsInAMultiSelectTree) {
  // The parent is never expanded, so its child has no row, and Ctrl+A must leave it out.
  PVellumNode Parent = Tree.Add("parent");
  Tree.Add("hidden child", Parent);
  Fill({"x", "y"});
  // Without toMultiSelect the command selects nothing at all, not even one row.
  Key(VK_A, {ssCtrl});
  EXPECT_EQ(Tree.SelectedCount(), 0u) << "single selection";
  Tree.SetSelectionOption(toMultiSelect, true);
  Key(VK_A, {ssCtrl});
  EXPECT_EQ(Tree.SelectedTexts(), (std::vector<std::string>{"parent", "x", "y"}));
}

TEST_F(TKeyboardTest, ExpandAndCollapseKeys) {
  PVellumNode A = Tree.Add("a");
  PVellumNode A1 = Tree.Add("a1", A);
  Tree.Add("a11", A1);
  PVellumNode B = Tree.Add("b");
  Tree.Add("b1", B);
  Tree.SetFocusedNode(A);
  struct TStep {
    uint16_t Key;
    TShiftState Shift;
    bool AExpanded, A1Expanded, BExpanded;
  };
  // Every expanding key is followed by its collapsing partner, so each pair starts from a
  // collapsed tree. The focus stays on A: plus and minus change A alone, multiply and divide take
  // A1 along, and only Ctrl+Shift reaches B.
  const std::vector<TStep> Steps = {
      {VK_ADD, {}, true, false, false},         {VK_SUBTRACT, {}, false, false, false},
      {VK_MULTIPLY, {}, true, true, false},     {VK_DIVIDE, {}, false, false, false},
      {VK_ADD, {ssCtrl, ssShift}, true, true, true}, {VK_SUBTRACT, {ssCtrl, ssShift}, false, false, false},
  };
  for (const TStep& Step : Steps) {
    Key(Step.Key, Step.Shift);
    SCOPED_TRACE("key " + std::to_string(Step.Key));
    EXPECT_EQ(Tree.GetExpanded(A), Step.AExpanded);
    EXPECT_EQ(Tree.GetExpanded(A1), Step.A1Expanded);
    EXPECT_EQ(Tree.GetExpanded(B), Step.BExpanded);
  }
  // The loop left all three nodes collapsed, so B can only be expanded by a key pressed below. The
  // option swaps the combinations: Ctrl with plus now expands the whole tree.
  Tree.SetMiscOption(toReverseFullExpandHotKey, true);
  Key(VK_ADD, {ssCtrl, ssShift});
  EXPECT_FALSE(Tree.GetExpanded(B)) << "reversed: Ctrl+Shift no longer expands the tree";
  Key(VK_ADD, {ssCtrl});
  EXPECT_TRUE(Tree.GetExpanded(B));
}

TEST_F(TKeyboardTest, F1AsksTheNodeItsParentsThenTheTree) {
  PVellumNode Parent = Tree.Add("parent");
  PVellumNode Child = Tree.Add("child", Parent);
  std::vector<int32_t> Shown;
  // The hook belongs to the class, not to this tree, and its lambda refers to the local Shown. It
  // is therefore reset before the test ends; a later F1 would otherwise write to a vector that is
  // gone.
  TBaseVellumTree::SetApplicationHelpHook([&](int32_t Context) { Shown.push_back(Context); });
  Tree.OnGetHelpContext = [&](TBaseVellumTree*, PVellumNode Node, TColumnIndex, int32_t& Context) {
    // Only the parent answers, so the 42 shows that the question went up from the focused child.
    if (Node == Parent) Context = 42;
  };
  Tree.SetFocusedNode(Child);
  Key(VK_F1);
  Tree.OnGetHelpContext = nullptr;
  Tree.SetHelpContext(7);
  Key(VK_F1);
  // With no handler and a context of 0 there is no help to show: KeyDown returns false and Shown
  // gets no third entry.
  Tree.SetHelpContext(0);
  EXPECT_FALSE(Tree.KeyDown(VK_F1, {}));
  TBaseVellumTree::SetApplicationHelpHook(nullptr);
  EXPECT_EQ(Shown, (std::vector<int32_t>{42, 7}));
}

TEST_F(TKeyboardTest, KeyActionMayCancelOrChangeTheKey) {
  Fill({"r0", "r1", "r2"});
  Tree.SetFocusedNode(Rows[1]);
  // The key code and DoDefault come by reference, so the handler can veto a key or replace it.
  // From r1 a vetoed Down stays on r1, and Up turned into End reaches r2 where a real Up would
  // give r0.
  Tree.OnKeyAction = [](TBaseVellumTree*, uint16_t& Code, TShiftState&, bool& DoDefault) {
    if (Code == VK_DOWN) DoDefault = false;
    if (Code == VK_UP) Code = VK_END;
  };
  Key(VK_DOWN);
  EXPECT_EQ(Tree.FocusedText(), "r1");
  Key(VK_UP);
  EXPECT_EQ(Tree.FocusedText(), "r2");
}

// --- incremental search ------------------------------------------------------------------

struct TSearchTest : TKeyboardTest {
  TSearchTest() {
    // The focus starts on "apple", which does not begin with "b", so a search for "b" must move
    // it.
    Tree.SetIncrementalSearch(isAll);
    Fill({"apple", "banana", "bar", "berry", "cherry"});
    Tree.SetFocusedNode(Rows[0]);
  }
};

TEST_F(TSearchTest, TypedTextFindsAndTheSameLetterSteps) {
  struct TCase {
    std::vector<std::string> Typed;
    std::string Focused;
    std::string Buffer;
  };
  // Repeating one letter keeps the buffer at "b" and steps through banana, bar and berry, then
  // round the end to banana again. A different letter extends the buffer, and the focus moves only
  // if its node no longer matches: "ba" stays on banana, "bar" leaves it.
  const std::vector<TCase> Cases = {
      {{"b"}, "banana", "b"},
      {{"b", "b"}, "bar", "b"},             // no text starts with "bb": step
      {{"b", "b", "b", "b"}, "banana", "b"}, // around the end
      {{"b", "a"}, "banana", "ba"},         // the focused node already matches
      {{"b", "a", "r"}, "bar", "bar"},
      {{"b", "e"}, "berry", "be"},
      {{"c"}, "cherry", "c"},
      {{"b", "a", "\b"}, "banana", "b"},    // shortened: the node still matches
      {{"b", "e", "\b"}, "berry", "b"},
  };
  for (const TCase& Case : Cases) {
    Host.AdvanceClock(5000);  // the previous search timed out
    Tree.SetFocusedNode(Rows[0]);
    std::string Trace;
    for (const std::string& T : Case.Typed) {
      if (T == "\b") {
        Tree.KeyDown(VK_BACK, {});
        Tree.CharInput("\b");
        Tree.KeyUp(VK_BACK, {});
      } else {
        Type(T);
      }
      Trace += T == "\b" ? "<bs>" : T;
    }
    SCOPED_TRACE("typed " + Trace);
    EXPECT_EQ(Tree.FocusedText(), Case.Focused);
    // A match is selected as well as focused, and the earlier one is deselected.
    EXPECT_EQ(Tree.SelectedTexts(), std::vector<std::string>{Case.Focused});
    EXPECT_EQ(Tree.SearchBuffer(), Case.Buffer);
  }
}

TEST_F(TSearchTest, TheTimeoutStartsANewSearch) {
  Tree.SetIncrementalSearchTimeout(1000);
  Type("b");
  // One millisecond before the timeout the buffer is still alive, so "e" makes it "be" and finds
  // berry. A full 1000 without typing then clears both buffer and state.
  Host.AdvanceClock(999);
  Type("e");
  EXPECT_EQ(Tree.FocusedText(), "berry");
  Host.AdvanceClock(1000);
  EXPECT_EQ(Tree.SearchBuffer(), "");
  EXPECT_FALSE(Tree.TreeStates().Contains(tsIncrementalSearching));
  Type("b");
  EXPECT_EQ(Tree.FocusedText(), "banana") << "a new search starts after the focused node and wraps";
}

TEST_F(TSearchTest, NoMatchBeepsAndKeepsTheText) {
  Type("b");
  // No text starts with "bx", so the letter is refused with a single beep and the buffer goes back
  // to "b", ready for another letter.
  Type("x");
  EXPECT_EQ(Host.Beeps, 1u);
  EXPECT_EQ(Tree.SearchBuffer(), "b");
  EXPECT_EQ(Tree.FocusedText(), "banana");
}

TEST_F(TSearchTest, OffOrCommandKeysDoNotSearch) {
  Type("c");
  EXPECT_EQ(Tree.FocusedText(), "cherry");
  Host.AdvanceClock(5000);
  Tree.KeyDown(VK_A + 1, {ssCtrl});  // Ctrl+B is a command
  // The character arrives after a key press with Ctrl alone and must be ignored. With Ctrl and Alt
  // together the same character counts as typed text and starts a search.
  Tree.CharInput("b");
  EXPECT_EQ(Tree.FocusedText(), "cherry");
  Tree.KeyDown(VK_A + 1, {ssCtrl, ssAlt});  // AltGr types
  Tree.CharInput("b");
  EXPECT_EQ(Tree.FocusedText(), "banana");
  // The old search is let run out first, so that "c" would find cherry if searching were still on.
  Host.AdvanceClock(5000);
  Tree.SetIncrementalSearch(isNone);
  Type("c");
  EXPECT_EQ(Tree.FocusedText(), "banana");
}

TEST_F(TSearchTest, VisibleOnlySkipsCollapsedChildrenAndBackwardsSearchesUp) {
  // The new node lies under the collapsed "apple", so in tree order it comes before "banana" but
  // has no row. A visible-only search passes over it, a search of all nodes finds it first.
  PVellumNode Hidden = Tree.Add("bee", Rows[0]);
  (void)Hidden;
  Tree.SetIncrementalSearch(isVisibleOnly);
  Type("b");
  EXPECT_EQ(Tree.FocusedText(), "banana");
  Host.AdvanceClock(5000);
  Tree.SetIncrementalSearch(isAll);
  Tree.SetFocusedNode(Rows[0]);
  Type("b");
  EXPECT_EQ(Tree.FocusedText(), "bee") << "all nodes include the collapsed child";
  Host.AdvanceClock(5000);
  // Searching up from cherry meets berry first; a forward search would wrap round to the top
  // instead.
  Tree.SetIncrementalSearchDirection(sdBackward);
  Tree.SetFocusedNode(Rows[4]);
  Type("b");
  EXPECT_EQ(Tree.FocusedText(), "berry");
}

TEST_F(TSearchTest, FocusLossEndsTheSearch) {
  Type("b");
  // Losing the focus clears the buffer and stops the timer, without waiting for the timeout.
  Tree.FocusOut();
  EXPECT_EQ(Tree.SearchBuffer(), "");
  EXPECT_EQ(Host.Timers.count(SearchTimer), 0u);
  // A kept "b" would make this "ba" and stay on "banana".
  Type("a");
  EXPECT_EQ(Tree.FocusedText(), "apple");
}

// --- wheel and focus ---------------------------------------------------------------------

TEST_F(TKeyboardTest, WheelScrollsRowsOrPagesAndSidewaysWhenEverythingFits) {
  Fill({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"});
  struct TCase {
    int32_t Delta;
    TShiftState Shift;
    int32_t Lines;
    int32_t OffsetY;
  };
  // A delta of 120 scrolls the given number of lines: 3 x 25 = 75. Half of it gives 37.5, cut to
  // 37. Ctrl, or a line count of 0, scrolls a page of 100, and scrolling up from the top stays at
  // 0.
  const std::vector<TCase> Cases = {
      {-120, {}, 3, -75},     {-60, {}, 3, -37},    {-120, {ssCtrl}, 3, -100},
      {-120, {}, 0, -100},    {120, {}, 3, 0},
  };
  for (const TCase& Case : Cases) {
    // Each case is measured from the top, so the offsets do not add up as they do in the key
    // tests.
    Tree.SetOffsetXY(0, 0);
    Host.WheelLines = Case.Lines;
    Tree.MouseWheel(Case.Delta, Case.Shift);
    EXPECT_EQ(Tree.OffsetY(), Case.OffsetY) << "delta " << Case.Delta << " lines " << Case.Lines;
  }
  // Columns wider than the client, rows that all fit: the wheel goes sideways.
  for (int I = 0; I < 10; ++I) Tree.DeleteNode(Rows[I]);
  // Rows still holds the ten deleted pointers, and the new node is appended behind them as
  // Rows[10].
  Fill({"only"});
  // Four columns of 100 are wider than the 200 of the client area, while the one row of 25 fits
  // its height.
  for (int I = 0; I < 4; ++I) Tree.Header().Columns().Add().SetWidth(100);
  Tree.SetOffsetXY(0, 0);
  Host.WheelLines = 1;
  EXPECT_TRUE(Tree.MouseWheel(-120, {}));
  EXPECT_EQ(Tree.OffsetX(), -100) << "one average column width";
  EXPECT_EQ(Tree.OffsetY(), 0);
}

TEST_F(TKeyboardTest, GainingFocusFocusesTheFirstRow) {
  Fill({"r0", "r1"});
  // No node has been focused before, so gaining the focus picks the first row without any key.
  Tree.FocusIn();
  EXPECT_EQ(Tree.FocusedText(), "r0");
}

}  // namespace
}  // namespace Vellum::Testing
