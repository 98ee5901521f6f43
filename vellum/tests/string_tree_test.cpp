// The string tree's text layer: texts and default text, the width cache and
// what clears it, multi-line heights, merging of empty cells, the selection
// restored by text, the search match, hints, the text filter and the
// double-click filter.  Widths come from the fake window's metrics (7
// pixels per code point in the default font, half the font height in any
// other), so every expected width below is counted by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "vellum/core/vellum_string_tree.h"
#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/tree_invariants.h"

namespace Vellum::Testing {
namespace {

// A string tree whose cells read from a table kept by the test: Texts[node]
// [column]; UseColumns gives it four columns at [0, 50), [50, 150),
// [150, 250) and [250, 400).
class TTextTree : public TCustomVellumStringTree {
 public:
  // Installs a text handler that reads the test's tables and a measuring handler that only counts,
  // leaving the extent as it came. Both capture this, so a tree must stay where it was built.
  explicit TTextTree(TVellumHost* Host, bool Placed = false) : TCustomVellumStringTree(Host, Placed) {
    OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType Type,
                       std::string& Text) {
      ++TextRequests;
      // The cells as the owner handed them to AddChild, until the test
      // replaces them.
      const std::vector<std::string>* Cells = nullptr;
      // Texts has no entry yet while AddChild is still running, but the tree may already ask then,
      // for instance to restore a selection by text. The pointer that Add put in the node data
      // answers in that case. memcpy reads the pointer's own bytes out of the data, not the cells.
      if (auto It = Texts.find(Node); It != Texts.end())
        Cells = &It->second;
      else if (void* Data = GetNodeData(Node))
        std::memcpy(&Cells, Data, sizeof Cells);
      // Without cells Text stays as the tree passed it in, and so the default text shows.
      if (!Cells) return;
      // NoColumn is negative and reads cell 0, so the same rows serve a tree with columns and one
      // without.
      const size_t Index = Column < 0 ? 0 : static_cast<size_t>(Column);
      if (Type == ttStatic) {
        if (auto S = Statics.find(Node); S != Statics.end()) Text = S->second;
      } else if (Index < Cells->size()) {
        // A column past the end of the row's cells leaves the default text too.
        Text = (*Cells)[Index];
      }
    };
    OnMeasureTextWidth = [this](TBaseVellumTree*, TVellumCanvas*, PVellumNode, TColumnIndex, const std::string&,
                                int32_t&) { ++Measurements; };
  }
  using TCustomVellumStringTree::DoGetNodeExtraWidth;
  using TCustomVellumStringTree::DoGetNodeWidth;

  // Keyed by address. After Tree.Clear this must be emptied as well: a new node may get the
  // address of a freed one and would then answer with its old texts.
  std::map<PVellumNode, std::vector<std::string>> Texts;
  std::map<PVellumNode, std::string> Statics;
  // Appends to whatever columns there are, so it is meant to be called once per tree.
  void UseColumns() {
    for (int32_t Width : {50, 100, 100, 150}) Header().Columns().Add().SetWidth(Width);
  }
  int TextRequests = 0;
  int Measurements = 0;

  // Adds a row the way a list window does: its data goes in with it.
  PVellumNode Add(std::vector<std::string> Cells, PVellumNode Parent = nullptr) {
    // The cells are stored before AddChild, which needs their address, and Texts gets its copy
    // only after the node exists. Changing Texts later therefore does not change what the node
    // data points to.
    Store.push_back(std::move(Cells));
    PVellumNode Node = AddChild(Parent, &Store.back());
    Texts[Node] = Store.back();
    return Node;
  }
  // A deque, because push_back leaves the addresses of its elements valid; a vector would move
  // them and break the pointers in the node data. It is not emptied with the tree.
  std::deque<std::vector<std::string>> Store;
};

// Common ground for the tests: a tree without columns, without automatic sorting, and with its
// host pointing back to it.
struct TStringTreeFixture : ::testing::Test {
  TFakeVellumHost Host;
  TTextTree Tree{&Host};
  TStringTreeFixture() {
    Host.Tree = &Tree;
    // Rows must stay in the order they are added, which the lists of expected rows rely on.
    // Options are read, changed and set back as a whole set.
    auto A = Tree.TreeOptions().AutoOptions();
    A.Exclude(toAutoSort);
    Tree.TreeOptions().SetAutoOptions(A);
  }
  // Tree is destroyed before Host, being declared after it, so the host's pointer is dropped
  // first.
  ~TStringTreeFixture() override { Host.Tree = nullptr; }
  void SetSelection(TVellumSelectionOption Option, bool On) {
    auto S = Tree.TreeOptions().SelectionOptions();
    S.Set(Option, On);
    Tree.TreeOptions().SetSelectionOptions(S);
  }
  // A set, because the order of selecting does not matter to the callers; two selected rows with
  // one text would count once.
  std::set<std::string> SelectedTexts() {
    std::set<std::string> Out;
    for (PVellumNode N : Tree.SelectionSnapshot()) Out.insert(Tree.GetText(N, 0));
    return Out;
  }
  // Walks the visible nodes from top to bottom. Rows hidden by a filter or under a collapsed
  // parent are left out, so a test with nested rows expands them first.
  std::vector<std::string> ShownRows() {
    std::vector<std::string> Out;
    for (PVellumNode N = Tree.GetFirstVisible(); N; N = Tree.GetNextVisible(N)) Out.push_back(Tree.GetText(N, 0));
    return Out;
  }
};

TEST_F(TStringTreeFixture, TextsStartFromTheDefaultTextWhichDependsOnThePlacing) {
  PVellumNode Answered = Tree.Add({"eth0"});
  // Added without data and without an entry in Texts, so the handler finds no cells and says
  // nothing.
  PVellumNode Silent = Tree.AddChild(nullptr);
  EXPECT_EQ(Tree.GetText(Answered, 0), "eth0");
  EXPECT_EQ(Tree.GetText(Silent, 0), UnownedDefaultText);
  EXPECT_EQ(Tree.GetStaticText(Silent, 0), "") << "static text starts empty";
  Tree.Statics[Answered] = "(up)";
  EXPECT_EQ(Tree.GetStaticText(Answered, 0), "(up)");
  EXPECT_TRUE(Silent->States.Contains(vsInitialized)) << "asking a text initialises the node";

  TTextTree Placed(&Host, true);
  PVellumNode N = Placed.AddChild(nullptr);
  EXPECT_EQ(Placed.DefaultText(), "");
  EXPECT_EQ(Placed.GetText(N, 0), "") << "a window's tree shows nothing without an answer";
  EXPECT_TRUE(Placed.ColumnIsEmpty(N, 0));
}

TEST_F(TStringTreeFixture, TheMainColumnWidthIsMeasuredOnceAndCached) {
  PVellumNode A = Tree.Add({"abcd"});
  PVellumNode B = Tree.Add({"ärger"});  // five code points, six bytes
  const int32_t Margin = Tree.TextMargin();
  // 0 stands for not measured yet.
  EXPECT_EQ(Tree.CachedWidth(A), 0u);
  EXPECT_EQ(Tree.DoGetNodeWidth(A, NoColumn), 2 * Margin + 4 * 7);
  EXPECT_EQ(Tree.DoGetNodeWidth(B, NoColumn), 2 * Margin + 5 * 7);
  EXPECT_EQ(Tree.CachedWidth(A), uint32_t(2 * Margin + 28));
  const int Measured = Tree.Measurements;
  // Changing the table behind the tree's back clears nothing; the width stays 28 plus margins
  // until InvalidateNode, then becomes 8 × 7 = 56 plus margins.
  Tree.Texts[A] = {"abcdefgh"};
  EXPECT_EQ(Tree.DoGetNodeWidth(A, NoColumn), 2 * Margin + 28) << "the cache answers until the node is invalidated";
  EXPECT_EQ(Tree.Measurements, Measured);

  Tree.InvalidateNode(A);
  EXPECT_EQ(Tree.CachedWidth(A), 0u);
  EXPECT_NE(Tree.CachedWidth(B), 0u) << "only that node";
  EXPECT_EQ(Tree.DoGetNodeWidth(A, NoColumn), 2 * Margin + 56);
}

TEST_F(TStringTreeFixture, FontMainColumnAndReinitialisationClearTheCache) {
  std::vector<PVellumNode> Nodes{Tree.Add({"abcd", "xy"}), Tree.Add({"ab", "wxyz"})};
  // A nested node, so that clearing only the top level would be noticed.
  PVellumNode Child = Tree.Add({"abc"}, Nodes[0]);
  auto MeasureAll = [&] {
    // Reads MainColumn at each call, so the same helper fills the cache before and after the main
    // column changes.
    for (PVellumNode N : {Nodes[0], Nodes[1], Child}) Tree.DoGetNodeWidth(N, Tree.Header().MainColumn);
  };
  auto AllCleared = [&] {
    for (PVellumNode N : {Nodes[0], Nodes[1], Child})
      if (Tree.CachedWidth(N) != 0) return false;
    return true;
  };
  const int32_t Margin = Tree.TextMargin();
  EXPECT_EQ(Tree.EllipsisWidth(), 3 * 7);

  MeasureAll();
  Tree.SetFont({"Sans", 20, false, false});
  EXPECT_TRUE(AllCleared()) << "font";
  // Any font but the default gives half its height per code point, here 20 / 2 = 10 for each of
  // the three dots.
  EXPECT_EQ(Tree.EllipsisWidth(), 3 * 10);
  EXPECT_EQ(Tree.DoGetNodeWidth(Nodes[0], NoColumn), 2 * Margin + 4 * 10) << "measured in the new font";

  Tree.UseColumns();
  MeasureAll();
  // The cache must be filled again here, or the check after the change of main column would pass
  // for nothing.
  ASSERT_FALSE(AllCleared());
  Tree.Header().MainColumn = 1;  // the header's writer tells the tree
  EXPECT_TRUE(AllCleared()) << "main column";
  EXPECT_EQ(Tree.DoGetNodeWidth(Nodes[1], 1), 2 * Margin + 4 * 10);
  // Another column is measured at every request and never cached.
  const int Before = Tree.Measurements;
  Tree.DoGetNodeWidth(Nodes[1], 0);
  Tree.DoGetNodeWidth(Nodes[1], 0);
  EXPECT_EQ(Tree.Measurements, Before + 2);
  // Still the 40 pixels of "wxyz" in main column 1. Had column 0 been stored, it would be the 20
  // of "ab".
  EXPECT_EQ(Tree.CachedWidth(Nodes[1]), uint32_t(2 * Margin + 40));

  MeasureAll();
  // Without recursion only this node loses its width; the call for all nodes below starts at the
  // root, given as null, and must reach the nested child.
  Tree.ReinitNode(Nodes[1], false);
  EXPECT_EQ(Tree.CachedWidth(Nodes[1]), 0u) << "reinitialisation";
  EXPECT_NE(Tree.CachedWidth(Nodes[0]), 0u);
  MeasureAll();
  Tree.ReinitChildren(nullptr, true);
  EXPECT_TRUE(AllCleared()) << "recursive reinitialisation";
}

TEST_F(TStringTreeFixture, PaintTextAndMeasureHandlersShapeTheWidth) {
  PVellumNode Bold = Tree.Add({"abcd"});
  PVellumNode Plain = Tree.Add({"abcd"});
  Tree.OnPaintText = [&](TBaseVellumTree*, TVellumCanvas*, PVellumNode Node, TColumnIndex, TVSTTextType,
                         TVellumFont& Font) {
    // Height 30 makes 15 pixels per code point. The other row still measures 7, so a change made
    // for one node must not carry over to the next.
    if (Node == Bold) Font.Height = 30;
  };
  const int32_t Margin = Tree.TextMargin();
  EXPECT_EQ(Tree.DoGetNodeWidth(Bold, NoColumn), 2 * Margin + 4 * 15);
  EXPECT_EQ(Tree.DoGetNodeWidth(Plain, NoColumn), 2 * Margin + 4 * 7);
  // Takes the place of the counting handler. Extent arrives holding the measured width, so adding
  // to it gives 28 + 100.
  Tree.OnMeasureTextWidth = [](TBaseVellumTree*, TVellumCanvas*, PVellumNode, TColumnIndex, const std::string&,
                               int32_t& Extent) { Extent += 100; };
  // This row's width was cached above; without clearing it the new handler would not be asked.
  Tree.InvalidateNode(Plain);
  EXPECT_EQ(Tree.DoGetNodeWidth(Plain, NoColumn), 2 * Margin + 28 + 100);
  // An empty text is only its margins.
  PVellumNode Empty = Tree.Add({""});
  // The handler that adds 100 is still in place, so this also shows that an empty text is not
  // handed to it.
  EXPECT_EQ(Tree.DoGetNodeWidth(Empty, NoColumn), 2 * Margin);
}

TEST_F(TStringTreeFixture, StaticTextAddsItsWidthOnlyWhereItIsShown) {
  PVellumNode Node = Tree.Add({"abc"});
  Tree.Statics[Node] = "(12)";
  EXPECT_EQ(Tree.DoGetNodeExtraWidth(Node, NoColumn), 0) << "static text off by default";
  Tree.StringTreeOptions().SetStringOptions({toShowStaticText});
  // Four code points of 7 pixels and a single text margin, not one on each side as for the node
  // text.
  EXPECT_EQ(Tree.DoGetNodeExtraWidth(Node, NoColumn), 4 * 7 + Tree.TextMargin());
  Tree.SetAlignment(taCenter);
  EXPECT_EQ(Tree.DoGetNodeExtraWidth(Node, NoColumn), 0) << "centred";
  Tree.SetAlignment(taLeftJustify);
  Tree.Statics[Node] = "";
  EXPECT_EQ(Tree.DoGetNodeExtraWidth(Node, NoColumn), 0) << "empty";
}

// Each case expects Lines times the host's line height. Wrapping goes by words first, and a word
// longer than a line is broken: 60 letters at 28 to a line give 28 + 28 + 4, three lines.
TEST_F(TStringTreeFixture, MultiLineHeightsWrapInTheCellsWidth) {
  struct TCase {
    bool Columns;
    TColumnIndex Column;
    bool Span;
    bool GridLines;
    std::string Text;
    int32_t Lines;
  };
  // Without columns a line is the client width, 200 pixels: 28 code
  // points.  Columns 1 and 2 are 100 wide, less TextMargin and Margin: 92,
  // 13 code points; the main column (1) less one indent level (18): 74, 10;
  // column 2 merged over the empty column 3 (150 more): 242, 34.
  const std::string Words = "aaaa bbbb cccc dddd eeee ffff";  // 29 code points
  // Each word has 12 letters. One fits a line of 13 code points, both with the space do not; in
  // the main column's 10 each word splits into 10 and 2, making four lines; in 34 all 25 fit.
  const std::string Long = "aaaaaaaaaaaa bbbbbbbbbbbb";      // 25 code points
  const TCase Cases[] = {
      {false, NoColumn, false, false, Words, 2},                  // the last word wraps
      {false, NoColumn, false, false, "aaaa bbbb", 1},
      {false, NoColumn, false, false, "one\ntwo\r\nthree", 3},     // line breaks
      {false, NoColumn, false, false, std::string(60, 'x'), 3},    // a long word is broken
      {false, NoColumn, false, false, "ääää ääää ääää ääää ääää ääää", 2},  // code points, not bytes
      {false, NoColumn, false, true, Words, 2},                    // + 1 pixel for the grid line
      {true, 2, false, false, Long, 2},                            // a word per line
      {true, 1, false, false, Long, 4},                            // main column: each word broken
      {true, 2, true, false, Long, 1},                             // merged: all on one line
  };
  for (const TCase& C : Cases) {
    // A new host and tree for each case, since columns and options would otherwise pile up from
    // case to case.
    TFakeVellumHost H;
    TTextTree T(&H);
    H.Tree = &T;
    if (C.Columns) T.UseColumns();
    T.Header().MainColumn = C.Columns ? 1 : NoColumn;
    if (C.Span) {
      auto A = T.TreeOptions().AutoOptions();
      A.Include(toAutoSpanColumns);
      T.TreeOptions().SetAutoOptions(A);
    }
    if (C.GridLines) {
      auto P = T.TreeOptions().PaintOptions();
      P.Include(toShowHorzGridLines);
      T.TreeOptions().SetPaintOptions(P);
    }
    std::vector<std::string> Cells(4);
    // Only the tested cell gets a text. The others are empty strings, which is what lets column 2
    // grow over column 3 in the spanning case.
    Cells[C.Column < 0 ? 0 : static_cast<size_t>(C.Column)] = C.Text;
    PVellumNode Node = T.Add(Cells);
    const int32_t Expected = C.Lines * H.LineHeight + (C.GridLines ? 1 : 0);
    // Without columns the text is passed in. With columns an empty string goes in, and the height
    // still has to come out for the cell's own text.
    EXPECT_EQ(T.ComputeNodeHeight(nullptr, Node, C.Column, C.Column == NoColumn ? C.Text : std::string()), Expected)
        << "column " << C.Column << ": " << C.Text;
    H.Tree = nullptr;
  }
}

// Checks both results of AdjustPaintCellRect: the right edge after merging and the column to go on
// with, which is InvalidColumn when nothing follows. The left edge must not move.
TEST_F(TStringTreeFixture, EmptyNeighbourCellsMergeIntoTheCell) {
  Tree.UseColumns();
  PVellumNode Node = Tree.Add({"a", "", "", "d"});
  PVellumNode Last = Tree.Add({"a", "b", "c", ""});
  struct TCase {
    PVellumNode Node;
    TColumnIndex Column;
    bool Span;
    bool Column2Declared;
    int32_t Right;
    TColumnIndex Next;
  };
  const TCase Cases[] = {
      {Node, 0, false, false, 50, 1},            // no spanning: the next column follows
      {Node, 0, true, false, 250, 3},            // over the two empty cells
      {Node, 0, true, true, 150, 2},             // the handler says column 2 is not empty
      {Last, 2, true, false, 400, InvalidColumn},  // the last cell takes the empty last column
      {Last, 3, true, false, 400, InvalidColumn},
  };
  for (const TCase& C : Cases) {
    auto A = Tree.TreeOptions().AutoOptions();
    A.Set(toAutoSpanColumns, C.Span);
    Tree.TreeOptions().SetAutoOptions(A);
    Tree.OnGetCellIsEmpty = [&](TBaseVellumTree*, PVellumNode, TColumnIndex Column, bool& IsEmpty) {
      // IsEmpty comes in with the tree's own answer and is changed for column 2 only. So column 0
      // still takes the empty column 1 and ends at 150 instead of 250.
      if (C.Column2Declared && Column == 2) IsEmpty = false;
    };
    int32_t Left = 0, Right = 0;
    // Five edges for four columns: column C runs from Edges[C] to Edges[C + 1].
    const int32_t Edges[] = {0, 50, 150, 250, 400};
    Left = Edges[C.Column];
    Right = Edges[C.Column + 1];
    TRect Cell{Left, 0, Right, 20};
    // None of the cases expects NoColumn, so a Next that was not written would fail.
    TColumnIndex Next = NoColumn;
    Tree.AdjustPaintCellRect(C.Node, C.Column, Cell, Next);
    EXPECT_EQ(Cell.Right, C.Right) << "column " << C.Column << " span " << C.Span;
    EXPECT_EQ(Cell.Left, Left);
    EXPECT_EQ(Next, C.Next) << "column " << C.Column << " span " << C.Span;
  }
}

TEST_F(TStringTreeFixture, ASelectionComesBackAfterClearAndRefill) {
  SetSelection(toRestoreSelection, true);
  SetSelection(toMultiSelect, true);
  const std::vector<std::string> Names{"alpha", "beta", "gamma", "delta", "epsilon"};
  auto Fill = [&](const std::vector<std::string>& Order) {
    std::map<std::string, PVellumNode> ByName;
    // On the refill, adding a row whose text is remembered selects it again; nothing else in the
    // test does so.
    for (const std::string& Name : Order) ByName[Name] = Tree.Add({Name});
    return ByName;
  };
  auto First = Fill(Names);
  Tree.SetSelected(First["beta"], true);
  Tree.SetSelected(First["delta"], true);
  EXPECT_EQ(Tree.PreviouslySelectedTexts(), (std::vector<std::string>{"beta", "delta"}));

  Tree.Clear();
  // Goes together with Clear, as freed node addresses may come back for the new rows.
  Tree.Texts.clear();
  Host.Client = {200, 50};  // two rows: the restored row is scrolled to
  Fill({"zeta", "epsilon", "alpha", "eta", "theta", "delta", "beta"});
  EXPECT_EQ(SelectedTexts(), (std::set<std::string>{"beta", "delta"}));
  // This is "delta", now the sixth row of a window that shows two, so it lies inside only if the
  // tree scrolled to it.
  const TRect Shown = Tree.GetDisplayRect(Tree.GetFirstSelected());
  EXPECT_GE(Shown.Top, 0);
  EXPECT_LE(Shown.Bottom, 50);
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");

  // Unselecting one forgets its text; a fresh single selection starts over.
  PVellumNode Delta = nullptr;
  // Looked up anew, because the nodes kept in First were freed by Clear.
  for (PVellumNode N : Tree.SelectionSnapshot())
    if (Tree.GetText(N, 0) == "delta") Delta = N;
  Tree.SetSelected(Delta, false);
  EXPECT_EQ(Tree.PreviouslySelectedTexts(), std::vector<std::string>{"beta"});
  // "beta" is still remembered at this point; after clearing and selecting "zeta" only the new
  // text may be left.
  Tree.ClearSelection();
  Tree.SetSelected(Tree.GetFirst(), true);
  EXPECT_EQ(Tree.PreviouslySelectedTexts(), std::vector<std::string>{"zeta"});
}

// A window refills its sorted list in a bracket: the rows come back selected
// one by one, and the list shows the first selected row where the closing
// sort put it.
TEST_F(TStringTreeFixture, ARefillInABracketShowsTheRestoredRowWhereTheSortPutsIt) {
  SetSelection(toRestoreSelection, true);
  SetSelection(toMultiSelect, true);
  auto A = Tree.TreeOptions().AutoOptions();
  A.Include(toAutoSort);
  Tree.TreeOptions().SetAutoOptions(A);
  Tree.Header().SortColumn = 0;
  Tree.OnCompareNodes = [this](TBaseVellumTree*, PVellumNode L, PVellumNode R, TColumnIndex, int32_t& Result) {
    // Compares bytes, so "row 10" to "row 29" come in order of their numbers, thanks to the equal
    // count of digits, and "zulu" after them all.
    Result = Tree.GetText(L, 0).compare(Tree.GetText(R, 0));
  };
  std::vector<std::string> Names{"zulu"};  // added first, sorted last
  for (int I = 0; I < 20; ++I) Names.push_back("row " + std::to_string(10 + I));
  for (const std::string& Name : Names) Tree.Add({Name});
  PVellumNode Zulu = nullptr;
  // Searched by text, since the row added first has been sorted to the end by now.
  for (PVellumNode N = Tree.GetFirst(); N; N = Tree.GetNext(N))
    if (Tree.GetText(N, 0) == "zulu") Zulu = N;
  ASSERT_NE(Zulu, nullptr);
  Tree.SetSelected(Zulu, true);

  Host.Client = {200, 50};  // two rows
  Tree.BeginUpdate();
  Tree.Clear();
  Tree.Texts.clear();
  for (const std::string& Name : Names) Tree.Add({Name});
  // "zulu" is selected again as the first row added, when it still stands at the top. Scrolling
  // then would show the wrong place, as the sort in EndUpdate moves it behind twenty other rows.
  EXPECT_EQ(Tree.OffsetY(), 0) << "nothing scrolls inside the bracket";
  Tree.EndUpdate();
  ASSERT_EQ(SelectedTexts(), (std::set<std::string>{"zulu"}));
  EXPECT_EQ(Tree.GetText(Tree.GetLast(), 0), "zulu");
  const TRect Shown = Tree.GetDisplayRect(Tree.GetFirstSelected());
  EXPECT_GE(Shown.Top, 0);
  EXPECT_LE(Shown.Bottom, 50);
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
}

TEST_F(TStringTreeFixture, NoTextsAreRememberedWithoutTheOptionOrATextHandler) {
  SetSelection(toMultiSelect, true);
  PVellumNode A = Tree.Add({"alpha"});
  Tree.SetSelected(A, true);
  EXPECT_TRUE(Tree.PreviouslySelectedTexts().empty()) << "option off";
  SetSelection(toRestoreSelection, true);
  // With no handler every row has the same default text, which could not tell the rows apart on a
  // refill.
  Tree.OnGetText = nullptr;
  PVellumNode B = Tree.Add({"beta"});
  Tree.SetSelected(B, true);
  EXPECT_TRUE(Tree.PreviouslySelectedTexts().empty()) << "no text handler";
}

// A result of 0 means a match and anything else none. The empty search text is a prefix of every
// text and so matches.
TEST_F(TStringTreeFixture, TheDefaultSearchMatchIsACaseSensitivePrefixOfTheFocusedColumn) {
  PVellumNode Node = Tree.Add({"Apple", "Banana"});
  struct TCase {
    std::string Search;
    bool Match;
  };
  for (const TCase& C : {TCase{"App", true}, TCase{"Apple", true}, TCase{"", true}, TCase{"app", false},
                         TCase{"Apples", false}, TCase{"Ban", false}})
    EXPECT_EQ(Tree.DoIncrementalSearch(Node, C.Search) == 0, C.Match) << C.Search;
  // In another focused column its text decides.
  Tree.UseColumns();
  // "Ban" failed above, where the search read the first cell, "Apple". With column 1 focused the
  // same search reads "Banana".
  Tree.SetFocusedNodeAndColumn(Node, 1);
  ASSERT_EQ(Tree.FocusedColumn(), 1);
  EXPECT_EQ(Tree.DoIncrementalSearch(Node, "Ban"), 0);
  Tree.OnIncrementalSearch = [](TBaseVellumTree*, PVellumNode, const std::string& Text, int32_t& Result) {
    // Answers 1 for "Ban", which the tree's own prefix rule would accept, so the expectation after
    // it shows that the rule is not applied as well.
    Result = Text == "x" ? 0 : 1;
  };
  EXPECT_EQ(Tree.DoIncrementalSearch(Node, "x"), 0);
  EXPECT_NE(Tree.DoIncrementalSearch(Node, "Ban"), 0) << "a handler decides alone";
}

TEST_F(TStringTreeFixture, HintsAndTooltips) {
  PVellumNode Node = Tree.Add({"eth0 up"});
  Tree.SetHint("Adapters");
  EXPECT_EQ(Tree.DoGetNodeHint(Node, 0), "Adapters");
  EXPECT_EQ(Tree.DoGetNodeTooltip(Node, 0), "eth0 up") << "the cell text without a handler";
  // Appends instead of assigning, so the results show what each text starts from: the tree's hint
  // for a hint, but an empty text, not the cell text, for a tooltip.
  Tree.OnGetHint = [](TBaseVellumTree*, PVellumNode, TColumnIndex, std::string& Text) { Text += " (hint)"; };
  EXPECT_EQ(Tree.DoGetNodeHint(Node, 0), "Adapters (hint)");
  EXPECT_EQ(Tree.DoGetNodeTooltip(Node, 0), " (hint)");
}

TEST_F(TStringTreeFixture, FilterByTextFoldsCasePerCodePointOverEveryColumn) {
  Tree.UseColumns();
  Tree.Add({"firefox", "TCP", "443"});
  Tree.Add({"chrome", "UDP", "53"});
  Tree.Add({"ÄRGER", "Über", "1"});
  Tree.Add({"straße", "ÉCOLE", "2"});
  // The first byte announces a two-byte character and the second, "(", cannot continue it. The
  // rest of the text must still be found, and the bytes must come back unchanged.
  Tree.Add({"\xC3\x28 bad", "x", "3"});  // invalid UTF-8 in outside text
  struct TCase {
    std::string Filter;
    std::vector<std::string> Shown;
  };
  // The filters run one after another on the same tree, so each must bring back rows the one
  // before it hid. "o" finds "straße" through its second column, "ÉCOLE".
  const TCase Cases[] = {
      {"tcp", {"firefox"}},  // a later column matches
      {"ärger", {"ÄRGER"}},  // two-byte capital against its small letter
      {"ÄRGER", {"ÄRGER"}},
      {"über", {"ÄRGER"}},
      {"école", {"straße"}},
      {"STRASSE", {}},  // one code point to one: no expansion of ß
      {"o", {"firefox", "chrome", "straße"}},
      {"bad", {"\xC3\x28 bad"}},
      {"nothing", {}},
      {"", {"firefox", "chrome", "ÄRGER", "straße", "\xC3\x28 bad"}},  // clears the filter
  };
  for (const TCase& C : Cases) {
    Tree.FilterByText(C.Filter);
    EXPECT_EQ(ShownRows(), C.Shown) << "filter '" << C.Filter << "'";
    EXPECT_EQ(Tree.UpdateCount(), 0u);
    EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
  }
}

TEST_F(TStringTreeFixture, AMatchingChildKeepsItsAncestorsShown) {
  PVellumNode Parent = Tree.Add({"services"});
  PVellumNode Middle = Tree.Add({"group"}, Parent);
  PVellumNode Leaf = Tree.Add({"sshd"}, Middle);
  Tree.Add({"cron"}, Middle);
  Tree.Add({"other"});
  // ShownRows sees only rows under expanded parents, so without this the nested match would be
  // missing for another reason than the filter.
  Tree.FullExpand();
  Tree.FilterByText("ssh");
  // "services" and "group" do not contain the filter text and are shown only for the leaf below
  // them; "cron", next to the match, is hidden.
  EXPECT_EQ(ShownRows(), (std::vector<std::string>{"services", "group", "sshd"}));
  EXPECT_FALSE(Tree.GetIsFiltered(Parent));
  EXPECT_FALSE(Tree.GetIsFiltered(Leaf));
  // A parent that matches on its own does not show its children.
  Tree.FilterByText("serv");
  EXPECT_EQ(ShownRows(), (std::vector<std::string>{"services"}));
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
}

TEST_F(TStringTreeFixture, AFailingTextHandlerEndsTheFilterBracket) {
  for (const char* Name : {"a1", "a2", "b3", "a4"}) Tree.Add({Name});
  auto Handler = Tree.OnGetText;
  int Calls = 0;
  Tree.OnGetText = [&](TBaseVellumTree* S, PVellumNode N, TColumnIndex C, TVSTTextType T, std::string& Text) {
    // Without columns each row is asked for one text, so the third call belongs to "b3", the first
    // row that would have been hidden.
    if (++Calls == 3) throw std::runtime_error("handler failed");
    Handler(S, N, C, T, Text);
  };
  EXPECT_THROW(Tree.FilterByText("a"), std::runtime_error);
  // The count is back at 0 although the exception left the filter half-way; otherwise the tree
  // would stay in its update bracket.
  EXPECT_EQ(Tree.UpdateCount(), 0u);
  Tree.OnGetText = Handler;
  // The first two were processed (kept), the rest untouched.
  EXPECT_EQ(ShownRows(), (std::vector<std::string>{"a1", "a2", "b3", "a4"}));
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
  // A complete run afterwards hides "b3", so the failed one left nothing behind that stops a new
  // filter.
  Tree.FilterByText("a");
  EXPECT_EQ(ShownRows(), (std::vector<std::string>{"a1", "a2", "a4"}));
}

// The event needs a node, hiOnItem among the positions and no hiOnItemCheckbox. The indent alone
// lacks hiOnItem, and the fourth case has the position but no node.
TEST_F(TStringTreeFixture, ADoubleClickCountsOnTheItemButNotOnItsCheckBox) {
  PVellumNode Node = Tree.Add({"x"});
  std::vector<PVellumNode> Clicked;
  Tree.OnNodeDblClick = [&](TBaseVellumTree*, const THitInfo& Hit) { Clicked.push_back(Hit.HitNode); };
  struct TCase {
    PVellumNode Node;
    THitPositions Positions;
    bool Raised;
  };
  const TCase Cases[] = {
      {Node, {hiOnItem, hiOnItemLabel}, true},
      {Node, {hiOnItem, hiOnItemCheckbox}, false},
      {Node, {hiOnItemIndent}, false},
      {nullptr, {hiOnItem}, false},
      {Node, {hiOnItem, hiOnNormalIcon}, true},
  };
  for (const TCase& C : Cases) {
    Clicked.clear();
    Tree.DoNodeDblClick(THitInfo{C.Node, 0, C.Positions});
    EXPECT_EQ(Clicked.size(), C.Raised ? 1u : 0u);
  }
}

}  // namespace
}  // namespace Vellum::Testing
