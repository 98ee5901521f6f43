// The list windows' tree on the offscreen platform: the set-up of every list
// window, the popup commands and their separator, the clipboard texts, the
// natural sort, Save to File in all five formats read back by real parsers
// (jq, Python's json and csv, xmllint and Python's ElementTree, xmllint's
// HTML parser, a fixed-column reader for plain text), through the real save
// dialog, and a full file system that must leave the old file as it was.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/formats/report_writer_csv.h"
#include "core/formats/stream.h"
#include "core/settings/color_util.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/tests/pinned_report_locale.h"
#include "platform/ui/action_list.h"
#include "platform/ui/run_guarded.h"
#include "platform/ui/tests/modal_answer.h"
#include "shell/vellum_string_tree.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tmpfs_mount.h"
#include "vellum/core/vellum_pixel_canvas.h"

namespace Meterix {
namespace {

using Testing::ReadFile;
using Testing::RunProgram;
using Vellum::PVellumNode;
using Vellum::TColumnIndex;
using Vellum::TVSTTextType;

namespace fs = std::filesystem;

// One row of the list: what a window keeps per row and hands to the tree
// as the row's object.
struct TRow {
  // An aggregate, so a test may give fewer values than there are fields: TRow{"a"} sets Name and
  // leaves the other four empty. Bytes is handed out for ttExportRaw and BytesShown for the other
  // text types, which lets a test see from the result which of the two was asked for.
  std::string Name, Bytes, BytesShown, Note, Secret;
};

// Flattens a menu into one list in menu order, with "-" for a separator, so a single comparison
// covers items, order and separators. Hidden actions are listed as well, because QMenu::actions()
// does not filter by visibility; the cases with hidden commands below rely on that.
std::vector<std::string> Captions(const QMenu& Menu) {
  std::vector<std::string> Out;
  for (QAction* A : Menu.actions()) Out.push_back(A->isSeparator() ? "-" : A->text().toStdString());
  return Out;
}

// Base of the fixtures here. The language is program-wide state, and the expected captions are
// English texts, so it is set before each test rather than once.
class CommonListTest : public ::testing::Test {
 protected:
  void SetUp() override { Language().SetLanguage("English"); }
};

// --- set-up -------------------------------------------------------------------------

TEST_F(CommonListTest, SetupTreeTableOfTheListWindows) {
  using namespace Vellum;
  // Filled by position, so the order of the seven bools must match the order of the values in the
  // table below; swapping two of them would still compile.
  struct TCase {
    TCommonListFlags Flags;
    const char* Window;
    bool CheckBoxes, ShowRoot, TreeLines, HeaderVisible, ClickSort, MultiSelect, RightClickSelect;
    std::vector<std::string> Commands;  // the popup's items; empty: no popup
  };
  // The flag bits can be read off the rows. 0x01 goes with click sorting, 0x02 with the two copy
  // commands, 0x04 with Save to File, 0x08 with check boxes, 0x20 with a visible header. 0x10
  // gives multiple selection, and the rows without it expect right-click selection instead. 0x40
  // shows the root and drops the tree lines. For example 0x16 = 0x10 + 0x04 + 0x02: multiple
  // selection, save and copy, but no header.
  const std::vector<TCase> Cases = {
      {0x32, "application list", false, false, true, true, false, true, false, {"Copy Row", "Copy All"}},
      {0x16, "process properties", false, false, true, false, false, true, false,
       {"Copy Row", "Copy All", "Save to File"}},
      {0x33, "speed test", false, false, true, true, true, true, false, {"Copy Row", "Copy All"}},
      {0x23, "automatic reports", false, false, true, true, true, false, true, {"Copy Row", "Copy All"}},
      {0x37, "connections, uptime", false, false, true, true, true, true, false,
       {"Copy Row", "Copy All", "Save to File"}},
      {0x28, "network selection", true, false, true, true, false, false, true, {}},
      {0x27 | 0x40, "usage statistics, nested", false, true, false, true, true, false, true,
       {"Copy Row", "Copy All", "Save to File"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Window);
    TVellumStringTree Tree;
    Tree.SetupTree(C.Flags);
    EXPECT_EQ(Tree.CommonFlags(), C.Flags);
    const auto& O = Tree.TreeOptions();
    EXPECT_EQ(O.MiscOptions().Contains(toCheckSupport), C.CheckBoxes);
    EXPECT_EQ(O.PaintOptions().Contains(toShowRoot), C.ShowRoot);
    EXPECT_EQ(O.PaintOptions().Contains(toShowTreeLines), C.TreeLines);
    EXPECT_EQ(Tree.Header().Options.Contains(hoVisible), C.HeaderVisible);
    EXPECT_EQ(Tree.Header().Options.Contains(hoHeaderClickAutoSort), C.ClickSort);
    EXPECT_EQ(O.SelectionOptions().Contains(toMultiSelect), C.MultiSelect);
    EXPECT_EQ(O.SelectionOptions().Contains(toRightClickSelect), C.RightClickSelect);
    EXPECT_TRUE(Tree.Header().Options.Contains(hoAutoResize));
    EXPECT_TRUE(Tree.Header().Options.Contains(hoDblClickResize));
    // Eight bytes per node, the size of one pointer on a 64-bit platform. The check fails as soon
    // as a set-up reserves more or less per row.
    EXPECT_EQ(Tree.NodeDataSize(), 8);

    // No node and no column, as for a request that hits no row: the menu must not depend on a row
    // being under the mouse.
    Vellum::TVellumPopupMenu* Menu = Tree.DoGetPopupMenu(nullptr, NoColumn, {0, 0});
    if (C.Commands.empty()) {
      EXPECT_EQ(Menu, nullptr);
      EXPECT_FALSE(Tree.HasPopupMenu(nullptr, NoColumn, {0, 0}));
    } else {
      ASSERT_NE(Menu, nullptr);
      ASSERT_TRUE(Menu->Menu);
      EXPECT_EQ(Captions(*Menu->Menu), C.Commands);
      // Asked again, the same menu with the same items.
      EXPECT_EQ(Tree.DoGetPopupMenu(nullptr, NoColumn, {5, 5}), Menu);
      EXPECT_EQ(Captions(*Menu->Menu), C.Commands);
    }
  }
}

// The same address must come back, so the tree has to keep the pointer itself and not a copy of
// the row. A node without an object, a null node and the invisible root all answer nullptr, which
// callers can test for without knowing which case they hit.
TEST_F(CommonListTest, EachRowCarriesOneObject) {
  TVellumStringTree Tree;
  Tree.SetupTree(clHeader);
  TRow A{"a"}, B{"b"};
  PVellumNode NA = Tree.AddChild(nullptr);
  PVellumNode NB = Tree.AddChild(NA);
  EXPECT_EQ(Tree.GetNodeObject(NA), nullptr);
  Tree.SetNodeObject(NA, &A);
  Tree.SetNodeObject(NB, &B);
  EXPECT_EQ(Tree.GetNodeObjectAs<TRow>(NA), &A);
  EXPECT_EQ(Tree.GetNodeObjectAs<TRow>(NB), &B);
  EXPECT_EQ(Tree.GetNodeObject(nullptr), nullptr);
  EXPECT_EQ(Tree.GetNodeObject(Tree.RootNode()), nullptr);
}

// --- popup menu ---------------------------------------------------------------------

TEST_F(CommonListTest, SeparatorOnlyBelowACommandTheMenuShows) {
  struct TItem {
    const char* Caption;
    enum { Command, HiddenCommand, Plain, Separator } Kind;
  };
  struct TCase {
    const char* What;
    TCommonListFlags Flags;
    std::vector<TItem> Items;
    std::vector<std::string> Expected;
  };
  // Hidden actions still appear in Expected, since Captions lists them; what varies is the "-" in
  // front of the shared commands. In the "items without a command" case the one "-" is the
  // window's own trailing separator, and the tree must not put a second one after it. With 0x28
  // there are no shared commands, so nothing is appended at all.
  const std::vector<TCase> Cases = {
      {"a visible command", 0x37, {{"Refresh", TItem::Command}},
       {"Refresh", "-", "Copy Row", "Copy All", "Save to File"}},
      {"all commands hidden", 0x37, {{"Refresh", TItem::HiddenCommand}, {"Stop", TItem::HiddenCommand}},
       {"Refresh", "Stop", "Copy Row", "Copy All", "Save to File"}},
      {"a hidden command, then a visible one", 0x32,
       {{"Refresh", TItem::HiddenCommand}, {"Stop", TItem::Command}},
       {"Refresh", "Stop", "-", "Copy Row", "Copy All"}},
      {"items without a command", 0x34, {{"About", TItem::Plain}, {"", TItem::Separator}},
       {"About", "-", "Save to File"}},
      {"an empty menu", 0x33, {}, {"Copy Row", "Copy All"}},
      {"no shared commands", 0x28, {{"Refresh", TItem::Command}}, {"Refresh"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TVellumStringTree Tree;
    QMenu Menu;
    Platform::TActionList Own;
    for (const TItem& I : C.Items) {
      if (I.Kind == TItem::Plain) {
        Menu.addAction(QString::fromUtf8(I.Caption));
      } else if (I.Kind == TItem::Separator) {
        Menu.addSeparator();
      } else {
        Platform::TAction* A = Own.Add(I.Caption);
        // Hidden by its update handler, as a window hides what does not apply.
        const bool Show = I.Kind == TItem::Command;
        // The action starts visible and changes only when this handler runs. The test does not
        // call UpdateAll itself, so the expected separators hold only if the handlers have run by
        // the time the tree decides on one.
        A->OnUpdate = [Show](Platform::TAction& Self) { Self.setVisible(Show); };
        Menu.addAction(A);
      }
    }
    Vellum::TVellumPopupMenu Handle{&Menu};
    // The menu has to be set before SetupTree, because the shared commands are expected in it
    // right after that call, before any popup request is made.
    Tree.SetPopupMenu(&Handle);
    Tree.SetupTree(C.Flags);
    EXPECT_EQ(Captions(Menu), C.Expected);
    // The window's menu is what shows: the tree answers none of its own,
    // and a second request adds nothing.
    EXPECT_EQ(Tree.DoGetPopupMenu(nullptr, Vellum::NoColumn, {0, 0}), nullptr);
    EXPECT_EQ(Captions(Menu), C.Expected);
    EXPECT_EQ(Tree.OwnPopup(), nullptr);
  }
}

// With a handler that supplies a menu, the tree must return that menu untouched: no shared
// commands are added to it, and the tree's own items are not even built. ItemsBuilt staying false
// is what proves the second part.
TEST_F(CommonListTest, TheWindowsOwnPopupHandlerWins) {
  TVellumStringTree Tree;
  Tree.SetupTree(0x37);
  QMenu Theirs;
  Vellum::TVellumPopupMenu Handle{&Theirs};
  Tree.OnGetPopupMenu = [&](Vellum::TBaseVellumTree*, PVellumNode, TColumnIndex, Vellum::TPoint, bool&,
                            Vellum::TVellumPopupMenu*& Menu) { Menu = &Handle; };
  EXPECT_EQ(Tree.DoGetPopupMenu(nullptr, Vellum::NoColumn, {0, 0}), &Handle);
  EXPECT_TRUE(Theirs.actions().isEmpty());
  EXPECT_FALSE(Tree.ItemsBuilt());
}

// The states build on each other: every Step changes the same tree, so the order of the table
// matters. Copy Row follows the selection, while Copy All and Save to File follow whether there
// are rows.
TEST_F(CommonListTest, CommandsAreDisabledWhileThereIsNothingToCopyOrSave) {
  TVellumStringTree Tree;
  Tree.SetupTree(0x37);
  Tree.OnGetText = [](Vellum::TBaseVellumTree*, PVellumNode, TColumnIndex, TVSTTextType, std::string& Text) {
    Text = "x";
  };
  // The items are built on the first request for the menu, so this call has to come before the
  // action list is read below.
  ASSERT_NE(Tree.DoGetPopupMenu(nullptr, Vellum::NoColumn, {0, 0}), nullptr);
  auto& Actions = Tree.ActionList()->Actions();
  ASSERT_EQ(Actions.size(), 3u);
  struct TState {
    const char* What;
    std::function<void()> Step;
    bool CopyRow, CopyAll, Save;
  };
  // Shared by two steps, which capture it by reference: "two rows" stores the node that "one
  // selected" then selects.
  PVellumNode First = nullptr;
  const TState States[] = {
      {"empty", [] {}, false, false, false},
      {"two rows",
       [&] {
         First = Tree.AddChild(nullptr);
         Tree.AddChild(nullptr);
       },
       false, true, true},
      {"one selected", [&] { Tree.SetSelected(First, true); }, true, true, true},
      {"cleared", [&] { Tree.Clear(); }, false, false, false},
  };
  for (const TState& S : States) {
    SCOPED_TRACE(S.What);
    S.Step();
    // Stands in for the menu being opened; the enabled state is only recomputed when the update
    // handlers run.
    Tree.ActionList()->UpdateAll();
    EXPECT_EQ(Actions[0]->isEnabled(), S.CopyRow);
    EXPECT_EQ(Actions[1]->isEnabled(), S.CopyAll);
    EXPECT_EQ(Actions[2]->isEnabled(), S.Save);
    // Disabled, never hidden.
    for (auto* A : Actions) EXPECT_TRUE(A->isVisible());
  }
}

// The language is switched before the tree is set up, so the items are created under German.
// SaveFilter is static and needs no tree; its text alternates between a format's caption and its
// pattern, separated by "|".
TEST_F(CommonListTest, CaptionsFollowTheLanguage) {
  Language().SetLanguage("German");
  TVellumStringTree Tree;
  Tree.SetupTree(0x37);
  Vellum::TVellumPopupMenu* Menu = Tree.DoGetPopupMenu(nullptr, Vellum::NoColumn, {0, 0});
  ASSERT_NE(Menu, nullptr);
  EXPECT_EQ(Captions(*Menu->Menu),
            (std::vector<std::string>{"Zeile kopieren", "Alles kopieren", "In Datei speichern"}));
  EXPECT_EQ(TVellumStringTree::SaveFilter(), "Nur Text|*.txt|CSV|*.csv|HTML|*.htm|XML|*.xml|JSON|*.json");
  // Keeps German from leaking into tests outside this fixture. If the assertion above ends the
  // test early, the next test of this fixture still starts in English through SetUp.
  Language().SetLanguage("English");
}

// --- the list every copy and save test uses -------------------------------------------

// Columns Name, Bytes, Note and a hidden Secret; Note moved before Bytes.
// alpha (expanded) has a child; gamma (collapsed) has one that no command
// sees.  Bytes are digits raw and grouped on screen.
class CommonListRows : public CommonListTest {
 protected:
  void SetUp() override {
    CommonListTest::SetUp();
    // The window and the tree get different titles on purpose: saved reports must carry the
    // window's title as the table caption, and the HTML page title must come from the tree.
    Form.setWindowTitle("Connections");
    Tree = new TVellumStringTree(&Form);
    Tree->setWindowTitle("Active connections");
    Tree->SetupTree(0x37);
    for (const char* Title : {"Name", "Bytes", "Note", "Secret"}) Tree->Header().Columns().Add().SetText(Title);
    // Moves the column on screen but keeps its index, so OnGetText still gets 2 for Note. Saved
    // files follow the positions (Name, Note, Bytes), while copied rows follow the indexes (Name,
    // Bytes, Note, Secret).
    Tree->Header().Columns()[2].SetPosition(1);
    Tree->Header().Columns()[3].SetVisible(false);
    Tree->OnGetText = [this](Vellum::TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType Type,
                             std::string& Text) {
      // Remembers which text types were asked for, so a test can tell whether a command used the
      // displayed or the raw values, even where both read the same.
      Asked.insert(Type);
      const TRow* R = Tree->GetNodeObjectAs<TRow>(Node);
      switch (Column) {
        case 0: Text = R->Name; break;
        case 1: Text = Type == ttExportRaw ? R->Bytes : R->BytesShown; break;
        case 2: Text = R->Note; break;
        case 3: Text = R->Secret; break;
        default: break;
      }
    };
    // Filled as a window fills its list: in one update bracket.
    Tree->BeginUpdate();
    Alpha = Add(nullptr, {"alpha", "1234", "1,234", "-5", "s1"});
    AlphaChild = Add(Alpha, {"alpha child", "0", "0", "007", "s2"});
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. The next row has 2^64,
    // one more than fits, so a writer that recognises numbers must treat the two rows differently.
    Beta = Add(nullptr, {"beta", "18446744073709551615", "18,446,744,073,709,551,615", "1,234", "s3"});
    Gamma = Add(nullptr, {"gamma", "18446744073709551616", "18446744073709551616", "", ""});
    Add(Gamma, {"hidden child", "1", "1", "x", "s5"});
    Tree->EndUpdate();
    Tree->SetExpanded(Alpha, true);
    // Filling and expanding may already have asked for texts; the tests are to see only what their
    // own command asks for.
    Asked.clear();
    // A program-wide setting of the CSV writer, hence the reset in TearDown. The CSV checks below
    // read the file as "utf-8-sig" and depend on it.
    CSVEncoding = 1;
  }
  void TearDown() override {
    CSVEncoding = 0;
    // The full-disk test installs a handler that refers to a local vector. Left in place, it would
    // write to a vector that no longer exists.
    Platform::SetApplicationErrorHandler(nullptr);
  }

  // Each row is allocated on its own, so its address stays valid while the vector grows; the tree
  // holds these addresses.
  PVellumNode Add(PVellumNode Parent, TRow Row) {
    Rows.push_back(std::make_unique<TRow>(std::move(Row)));
    // Until the next call the node has no object, and OnGetText uses the object without checking
    // it. No text may be asked for between the two calls.
    PVellumNode Node = Tree->AddChild(Parent);
    Tree->SetNodeObject(Node, Rows.back().get());
    return Node;
  }

  // Looks a command up by its caption key and builds the menu items first if no request has done
  // so yet. An unknown caption records a test failure and gives nullptr.
  Platform::TAction* Command(const char* Caption) {
    if (!Tree->ItemsBuilt()) Tree->DoGetPopupMenu(nullptr, Vellum::NoColumn, {0, 0});
    for (Platform::TAction* A : Tree->ActionList()->Actions())
      if (A->CaptionKey() == Caption) return A;
    ADD_FAILURE() << "no command " << Caption;
    return nullptr;
  }

  // A real parser reads the file; what it found must equal Want (JSON).
  static void ExpectReadBack(const std::vector<std::string>& Args, const std::string& Want) {
    std::vector<std::string> Command = {"/usr/bin/python3",
                                        std::string(METERIX_SOURCE_DIR) + "/core/tests/data/read_report.py"};
    // Args begin with the format and the path; the CSV checks add the encoding and the delimiter.
    Command.insert(Command.end(), Args.begin(), Args.end());
    std::string Out;
    EXPECT_EQ(RunProgram(Command, &Out, Want), 0) << Out;
  }

  QWidget Form;
  TVellumStringTree* Tree = nullptr;  // a child of Form
  std::vector<std::unique_ptr<TRow>> Rows;
  PVellumNode Alpha = nullptr, AlphaChild = nullptr, Beta = nullptr, Gamma = nullptr;
  std::set<TVSTTextType> Asked;
  Testing::TTempDataFolder Folder;
  // Pins the list separator to ";" for the length of the test, so the CSV files do not depend on
  // the machine's locale. The CSV checks pass the same ";" to the reader.
  Testing::TPinnedReportLocale Locale{';'};
};

// --- copying --------------------------------------------------------------------------

TEST_F(CommonListRows, ExactClipboardTexts) {
  struct TCase {
    const char* What;
    std::vector<PVellumNode*> Selected;  // empty: Copy All
    std::string Expected;
  };
  // The trim applies to the whole text and not to each line: a child alone or on the first line
  // loses its leading blank, a child below its parent keeps it. Rows come in tree order whatever
  // the order of selection, as Beta before AlphaChild shows. Gamma's Note and Secret are empty, so
  // the line "gamma", number, tab, tab is cut back to end after the number.
  const std::vector<TCase> Cases = {
      {"Copy All: children one blank in, hidden column included, no trailing tab",
       {},
       "alpha\t1,234\t-5\ts1\n alpha child\t0\t007\ts2\nbeta\t18,446,744,073,709,551,615\t1,234\ts3\n"
       "gamma\t18446744073709551616"},
      {"one child: trimmed, no trailing tab or line break", {&AlphaChild}, "alpha child\t0\t007\ts2"},
      {"parent and child: the child keeps its blank", {&Alpha, &AlphaChild},
       "alpha\t1,234\t-5\ts1\n alpha child\t0\t007\ts2"},
      {"child and a later top row", {&Beta, &AlphaChild},
       "alpha child\t0\t007\ts2\nbeta\t18,446,744,073,709,551,615\t1,234\ts3"},
      {"a row whose last cells are empty", {&Gamma}, "gamma\t18446744073709551616"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    // The cases share one tree, so the previous case's selection has to go first.
    Tree->ClearSelection();
    for (PVellumNode* N : C.Selected) Tree->AddToSelection(*N);
    // A known text, so a command that copies nothing cannot pass on what the case before left in
    // the clipboard.
    QApplication::clipboard()->setText("before");
    Asked.clear();
    Platform::TAction* A = Command(C.Selected.empty() ? "Copy All" : "Copy Row");
    ASSERT_NE(A, nullptr);
    // As the menu does before it opens: a disabled command does not run.
    Tree->ActionList()->UpdateAll();
    A->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), C.Expected);
    EXPECT_EQ(Asked, std::set<TVSTTextType>{ttExport});
  }
}

// Without columns a row still has one text, and it must be asked for as column 0, once per row.
// The first row gives " top " and the second, one level down, a blank plus "child" and a tab,
// which end up as "top" and " child".
TEST_F(CommonListTest, CopyAllOfATreeWithoutColumns) {
  TVellumStringTree Tree;
  Tree.SetupTree(0x12);
  std::vector<TColumnIndex> Columns;
  Tree.OnGetText = [&](Vellum::TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType,
                       std::string& Text) {
    Columns.push_back(Column);
    Text = Tree.GetNodeLevel(Node) == 0 ? " top " : "child\t";
  };
  PVellumNode Top = Tree.AddChild(nullptr);
  Tree.AddChild(Top);
  Tree.SetExpanded(Top, true);
  Columns.clear();
  // Blanks of the first cell go with the trim; the child's own blank, its
  // text and the cut tab show what belongs to the line.
  EXPECT_EQ(Tree.RowsText(false), "top\n child");
  EXPECT_EQ(Columns, (std::vector<TColumnIndex>{0, 0}));
}

// --- sorting --------------------------------------------------------------------------

TEST_F(CommonListTest, NaturalOrderWithoutAComparisonOfTheWindow) {
  struct TCase {
    std::vector<std::string> Texts;
    Vellum::TSortDirection Direction;
    std::vector<std::string> Expected;
  };
  // Runs of digits compare as numbers: item9 comes before item10 because 9 < 10, though "1" sorts
  // before "9" as a character. Units carry no weight, so "1.5 MB" precedes "9 KB" because 1 < 9.
  // Letters ahead of the digits decide first, which keeps a10 before b1, and an empty text sorts
  // before the others.
  const std::vector<TCase> Cases = {
      {{"item10", "item9", "item1"}, Vellum::sdAscending, {"item1", "item9", "item10"}},
      {{"item10", "item9", "item1"}, Vellum::sdDescending, {"item10", "item9", "item1"}},
      {{"9 KB", "", "10 KB", "1.5 MB"}, Vellum::sdAscending, {"", "1.5 MB", "9 KB", "10 KB"}},
      {{"b2", "a10", "a2", "b1"}, Vellum::sdAscending, {"a2", "a10", "b1", "b2"}},
  };
  for (const TCase& C : Cases) {
    TVellumStringTree Tree;
    Tree.SetupTree(0x33);
    Tree.Header().Columns().Add().SetText("Name");
    std::vector<std::unique_ptr<std::string>> Texts;
    Tree.OnGetText = [&](Vellum::TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType,
                         std::string& Text) {
      if (Column == 0) Text = *Tree.GetNodeObjectAs<std::string>(Node);
    };
    Tree.BeginUpdate();
    for (const auto& T : C.Texts) {
      Texts.push_back(std::make_unique<std::string>(T));
      Tree.SetNodeObject(Tree.AddChild(nullptr), Texts.back().get());
    }
    Tree.EndUpdate();
    Tree.SortTree(0, C.Direction);
    std::vector<std::string> Got;
    // Follows the sibling links, so it sees the order the sort left in the tree itself.
    for (PVellumNode N = Tree.GetFirst(); N; N = Tree.GetNextSibling(N)) Got.push_back(Tree.GetText(N, 0));
    EXPECT_EQ(Got, C.Expected) << C.Texts.front();
  }
}

// Asking for a text can be costly in a window, so a sort must fetch it once per row and compare
// the fetched texts. Fetching inside the comparison would ask for the same row again and again and
// push the count above the number of rows.
TEST_F(CommonListTest, SortAsksEachRowsTextOncePerSort) {
  TVellumStringTree Tree;
  Tree.SetupTree(0x67);
  Tree.Header().Columns().Add().SetText("Name");
  std::vector<std::unique_ptr<std::string>> Texts;
  int Calls = 0;
  Tree.OnGetText = [&](Vellum::TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType,
                       std::string& Text) {
    ++Calls;
    if (Column == 0) Text = *Tree.GetNodeObjectAs<std::string>(Node);
  };
  auto Add = [&](PVellumNode Parent, const char* T) {
    Texts.push_back(std::make_unique<std::string>(T));
    PVellumNode N = Tree.AddChild(Parent);
    Tree.SetNodeObject(N, Texts.back().get());
    return N;
  };
  // Five top rows, three children under one, one child under another (a
  // list of one is never compared).
  PVellumNode Parent = nullptr, Single = nullptr;
  Tree.BeginUpdate();
  for (const char* T : {"r5", "r3", "r40", "r1", "r2"}) {
    PVellumNode N = Add(nullptr, T);
    if (!Parent) Parent = N;
    else if (!Single) Single = N;
  }
  for (const char* T : {"c30", "c4", "c200"}) Add(Parent, T);
  Add(Single, "only");
  Tree.EndUpdate();
  Tree.SetExpanded(Parent, true);
  // Adding and expanding may have asked for texts; only the sort is to be counted.
  Calls = 0;
  Tree.SortTree(0, Vellum::sdAscending);
  // Five top rows plus the three children under r5. The single child under r3 has nothing to be
  // compared with and must not be asked for. This check has to stay ahead of the loop below, whose
  // GetText calls raise the counter too.
  EXPECT_EQ(Calls, 5 + 3);
  std::vector<std::string> Got;
  for (PVellumNode N = Tree.GetFirstVisible(); N; N = Tree.GetNextVisible(N)) Got.push_back(Tree.GetText(N, 0));
  // r5 holds the three children, r3 the single one (collapsed).
  EXPECT_EQ(Got, (std::vector<std::string>{"r1", "r2", "r3", "r5", "c4", "c30", "c200", "r40"}));

  // A window's own comparison decides alone: longest text first.
  Tree.OnCompareNodes = [&](Vellum::TBaseVellumTree*, PVellumNode A, PVellumNode B, TColumnIndex, int32_t& Result) {
    // The difference is taken as B minus A, so a longer A gives a negative result and goes first:
    // for "r40" against "r5" it is 2 - 3 = -1. The sizes are cast before subtracting because
    // size_t cannot go negative.
    Result = int32_t(Tree.GetNodeObjectAs<std::string>(B)->size()) -
             int32_t(Tree.GetNodeObjectAs<std::string>(A)->size());
  };
  Calls = 0;
  Tree.Sort(nullptr, 0, Vellum::sdAscending);
  // With a comparison handler in place the sort must not ask for a single text.
  EXPECT_EQ(Calls, 0);
  EXPECT_EQ(Tree.GetText(Tree.GetFirst(), 0), "r40");
}

// --- saving ---------------------------------------------------------------------------

// The plain-text table read back by its columns (the underline's runs).
void ExpectPlainTextTable(const std::string& Path, const std::string& Want) {
  std::string Out;
  EXPECT_EQ(RunProgram({"/usr/bin/python3", std::string(METERIX_SOURCE_DIR) + "/shell/tests/data/read_text_table.py",
                        Path},
                       &Out, Want),
            0)
      << Out;
}

TEST_F(CommonListRows, SaveToFileInAllFiveFormats) {
  struct TCase {
    const char* Name;
    TVSTTextType Type;  // what the window was asked
    std::function<void(const std::string&)> Check;
  };
  // The expected table for the plain-text files, in the order of the column positions. The numbers
  // are grouped because the window is asked for displayed texts, and neither the hidden Secret
  // column nor the child of the collapsed gamma appears.
  const std::string Text =
      R"({"caption": "Connections", "header": ["Name", "Note", "Bytes"], "rows": [)"
      R"(["alpha", "-5", "1,234"], ["alpha child", "007", "0"], )"
      R"(["beta", "1,234", "18,446,744,073,709,551,615"], ["gamma", "", "18446744073709551616"]]})";
  // The extension picks the format regardless of case, as .HTM, .Csv and .JSON show. Plain text
  // and HTML take the displayed texts; CSV, XML and JSON take the raw ones, so alpha's 1,234
  // becomes 1234 there. Beta's note stays "1,234" everywhere, since it is text in both forms.
  const std::vector<TCase> Cases = {
      {"list.txt", ttExport, [&](const std::string& P) { ExpectPlainTextTable(P, Text); }},
      {"list.html", ttExport, [&](const std::string& P) { ExpectPlainTextTable(P, Text); }},
      {"list.HTM", ttExport,
       [](const std::string& P) {
         ExpectReadBack({"html", P},
                        R"({"title": "Active connections", "tables": [{"id": "export", "caption": "Connections", )"
                        R"("header": ["Name", "Note", "Bytes"], "rows": [["alpha", "-5", "1,234"], )"
                        R"(["alpha child", "007", "0"], ["beta", "1,234", "18,446,744,073,709,551,615"], )"
                        R"(["gamma", "", "18446744073709551616"]], "summary": null}]})");
       }},
      {"list.Csv", ttExportRaw,
       [](const std::string& P) {
         // The note "1,234" needs no special care with ";" as delimiter. The last, empty record is
         // a blank line that ends the table and is part of the expected file.
         ExpectReadBack({"csv", P, "utf-8-sig", ";"},
                        R"([["Connections"], ["Name", "Note", "Bytes"], ["alpha", "-5", "1234"], )"
                        R"(["alpha child", "007", "0"], ["beta", "1,234", "18446744073709551615"], )"
                        R"(["gamma", "", "18446744073709551616"], []])");
       }},
      {"list.xml", ttExportRaw,
       [](const std::string& P) {
         std::string Out;
         // Checks first that the file is well-formed XML; the reader after it then compares the
         // contents.
         EXPECT_EQ(RunProgram({"xmllint", "--noout", P}, &Out), 0) << Out;
         ExpectReadBack({"xml", P},
                        R"([{"id": "export", "caption": "Connections", "rows": [)"
                        R"([["name", "alpha"], ["note", "-5"], ["bytes", "1234"]], )"
                        R"([["name", "alpha child"], ["note", "007"], ["bytes", "0"]], )"
                        R"([["name", "beta"], ["note", "1,234"], ["bytes", "18446744073709551615"]], )"
                        R"([["name", "gamma"], ["note", ""], ["bytes", "18446744073709551616"]]], "summary": null}])");
       }},
      {"list.JSON", ttExportRaw,
       [](const std::string& P) {
         // 1234, 0 and 2^64-1 are numbers; -5, 007, 1,234 and 2^64 texts.
         ExpectReadBack({"json", P},
                        R"({"tables": [{"id": "export", "caption": "Connections", "records": [)"
                        R"({"name": "alpha", "note": "-5", "bytes": 1234}, )"
                        R"({"name": "alpha child", "note": "007", "bytes": 0}, )"
                        R"({"name": "beta", "note": "1,234", "bytes": 18446744073709551615}, )"
                        R"({"name": "gamma", "note": "", "bytes": "18446744073709551616"}]}]})");
         std::string Out;
         // With -e, jq's exit code follows the result, so a comparison that yields false fails the
         // test. The four records flatten to eight type names, note then bytes for each row, and
         // only gamma's bytes is a string in the number's place.
         EXPECT_EQ(RunProgram({"jq", "-e",
                               "[.tables[0].records[] | (.note | type), (.bytes | type)] == "
                               "[\"string\",\"number\",\"string\",\"number\",\"string\",\"number\",\"string\","
                               "\"string\"]",
                               P},
                              &Out),
                   0)
             << Out;
       }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Path = Folder.File(C.Name);
    Asked.clear();
    Tree->SaveToFile(Path);
    // Comparing the whole set also catches a writer that mixes displayed and raw texts in one
    // file.
    EXPECT_EQ(Asked, std::set<TVSTTextType>{C.Type});
    C.Check(Path);
  }
  // ".html" is not ".htm": the same plain text as ".txt".
  EXPECT_EQ(ReadFile(Folder.File("list.html")), ReadFile(Folder.File("list.txt")));
  // Nothing but the saved files is left in the folder.
  size_t Files = 0;
  // Adds one per regular file, so a temporary file left behind by a save makes the count too high.
  for (const auto& E : fs::directory_iterator(Folder.Path())) Files += E.is_regular_file();
  EXPECT_EQ(Files, Cases.size());
}

TEST_F(CommonListRows, SavingReplacesAFileAndKeepsItsMode) {
  const std::string Path = Folder.File("old.csv");
  // Far longer than the new report, so a save that wrote over the old file without cutting it
  // would leave a tail of x behind and the read-back would fail.
  Testing::WriteFile(Path, std::string(100000, 'x'));
  // Set by chmod after the file exists, since the mode given at creation would be subject to the
  // umask.
  ASSERT_EQ(chmod(Path.c_str(), 0640), 0);
  Tree->SaveToFile(Path);
  EXPECT_EQ(fs::status(Path).permissions() & fs::perms::all, fs::perms(0640));
  ExpectReadBack({"csv", Path, "utf-8-sig", ";"},
                 R"([["Connections"], ["Name", "Note", "Bytes"], ["alpha", "-5", "1234"], )"
                 R"(["alpha child", "007", "0"], ["beta", "1,234", "18446744073709551615"], )"
                 R"(["gamma", "", "18446744073709551616"], []])");
}

// Answers the modal windows of the save command: the file dialog gets a
// name (or is cancelled), an overwrite question gets Yes.
class TModalAnswerer : public QObject {
 public:
  // A modal dialog keeps the caller waiting in an event loop of its own, so the test cannot act
  // after triggering the command. The timer still fires inside that loop and answers whatever
  // window is on top. The object must therefore exist before the command is triggered, and it
  // stops answering when it goes out of scope.
  TModalAnswerer(std::string FileName, bool Cancel) : FFileName(std::move(FileName)), FCancel(Cancel) {
    connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
    FTimer.start(20);
  }
  // Goes up once per poll that finds a file dialog, so a count of 1 also means the dialog was gone
  // by the next poll.
  int FileDialogs = 0;
  std::vector<std::string> Questions;

 private:
  void Poll() {
    // Null while no modal window is open; both casts then give null and the poll does nothing.
    QWidget* W = QApplication::activeModalWidget();
    if (auto* Dialog = qobject_cast<QFileDialog*>(W)) {
      ++FileDialogs;
      if (FCancel) {
        Dialog->reject();
      } else {
        Testing::TypeFileName(*Dialog, QString::fromStdString(FFileName));
        // The dialog's own accept checks the name and asks before it
        // replaces a file, as a click on Save does.  Queued: the question
        // runs a loop of its own, which must not sit inside this timer's
        // call, or the timer could not answer it.
        QMetaObject::invokeMethod(Dialog, "accept", Qt::QueuedConnection);
      }
    } else if (auto* Box = qobject_cast<QMessageBox*>(W)) {
      Questions.push_back(Box->text().toStdString());
      // A box without a Yes button is simply accepted, so that an unexpected message cannot leave
      // the test waiting for good. Its text is in Questions either way.
      if (QAbstractButton* Yes = Box->button(QMessageBox::Yes)) Yes->click();
      else Box->accept();
    }
  }
  std::string FFileName;
  bool FCancel;
  QTimer FTimer;
};

TEST_F(CommonListRows, SaveToFileGoesThroughTheSaveDialog) {
  const std::string Path = Folder.File("chosen.json");
  {
    // Cancelled: nothing is written.
    TModalAnswerer Answer(Path, true);
    Command("Save to File")->trigger();
    EXPECT_EQ(Answer.FileDialogs, 1);
    EXPECT_FALSE(Testing::FileExists(Path));
  }
  // An existing file makes the dialog ask before replacing it. Its content is not valid JSON, so
  // the jq check at the end fails if the file was not replaced.
  Testing::WriteFile(Path, "old");
  {
    TModalAnswerer Answer(Path, false);
    Command("Save to File")->trigger();
    EXPECT_EQ(Answer.FileDialogs, 1);
    EXPECT_EQ(Answer.Questions.size(), 1u) << "the dialog asks before it replaces a file";
  }
  std::string Out;
  // Four records: alpha, its expanded child, beta and gamma.
  EXPECT_EQ(RunProgram({"jq", "-e", ".tables[0].records | length == 4", Path}, &Out), 0) << Out;
}

// A 64 KiB tmpfs mounted for the test; the list does not fit.
class CommonListFullDisk : public CommonListRows {
 protected:
  void SetUp() override {
    CommonListRows::SetUp();
    // The mount point lies inside the test's own folder, and mode 01777 lets any user create files
    // in it.
    Small = std::make_unique<Testing::TTmpfsMount>(Folder.File("small"), "64k", 01777);
    // Mounting may be refused on the machine, in which case the test is skipped. The macro returns
    // from SetUp, so the rows below are not added, but TearDown still runs.
    if (!Small->Mounted()) GTEST_SKIP() << Small->Error();
    Mount = Small->Path();
    Tree->BeginUpdate();
    // Rows 1000 to 5999 hold at least 16 characters each ("row 1234", "note", "1234"), which makes
    // 80,000 bytes before any separators or markup, against the 65,536 of the mount.
    for (int I = 0; I < 6000; ++I)
      Add(nullptr, {"row " + std::to_string(I), std::to_string(I), std::to_string(I), "note", "s"});
    Tree->EndUpdate();
  }
  void TearDown() override {
    // The mount sits inside Folder, so it has to go before the folder does.
    Small.reset();
    CommonListRows::TearDown();
  }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> Names;
    for (const auto& E : fs::directory_iterator(Mount)) Names.push_back(E.path().filename().string());
    // The order of a directory iterator is unspecified; sorting makes the list comparable.
    std::sort(Names.begin(), Names.end());
    return Names;
  }
  std::unique_ptr<Testing::TTmpfsMount> Small;
  std::string Mount;
};

TEST_F(CommonListFullDisk, TheOldFileStaysIntactAndTheErrorIsReported) {
  const std::string Old = "the user's old list\r\n";
  for (const char* Name : {"list.json", "list.txt", "list.htm"}) {
    SCOPED_TRACE(Name);
    const std::string Path = Mount + "/" + Name;
    Testing::WriteFile(Path, Old);
    // A direct call must throw, and the message has to name both the system's reason and the file,
    // so the user knows what failed and where.
    try {
      Tree->SaveToFile(Path);
      ADD_FAILURE() << "a list larger than the file system was saved";
    } catch (const EStreamError& E) {
      EXPECT_NE(std::string(E.what()).find("No space left on device"), std::string::npos) << E.what();
      EXPECT_NE(std::string(E.what()).find(Path), std::string::npos) << E.what();
    }
    // A save that wrote into the old file directly would have lost these bytes by the time the
    // space ran out.
    EXPECT_EQ(ReadFile(Path), Old);
    // Frees the mount for the next format. It also means that anything the check after the loop
    // finds is a leftover of a failed save.
    fs::remove(Path);
  }
  EXPECT_TRUE(FolderNames().empty());

  // Through the command: the error reaches the program's error report.
  const std::string Path = Mount + "/list.csv";
  Testing::WriteFile(Path, Old);
  std::vector<std::string> Errors;
  // Here nobody around the command can catch the exception, so it has to arrive as one message at
  // this handler. The handler refers to the local Errors; TearDown removes it.
  Platform::SetApplicationErrorHandler([&](const std::string& Message) { Errors.push_back(Message); });
  {
    TModalAnswerer Answer(Path, false);
    Command("Save to File")->trigger();
  }
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("No space left on device"), std::string::npos) << Errors[0];
  EXPECT_EQ(ReadFile(Path), Old);
  // Only the old file may remain; the partly written new one must be gone.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"list.csv"});
}

// --- value bar ------------------------------------------------------------------------

TEST_F(CommonListTest, ValueBarStaysInsideItsCell) {
  using Vellum::TRect;
  // Multiplying this by a bar width overflows 64 bits, so the cases using it fail if the width is
  // computed in plain 64-bit integers.
  constexpr uint64_t Top = std::numeric_limits<uint64_t>::max();
  struct TCase {
    const char* What;
    TRect Cell;
    uint64_t Value, Max;
    int BarWidth;  // 0: nothing drawn
  };
  // The bar has the cell's width less one pixel on either side, times Value / Max, rounded to the
  // nearest pixel. A cell from 0 to 102 leaves 100: 1 of 1000 is 0.1 and draws nothing, 6 of 1000
  // is 0.6 and draws one pixel. From 10 to 102 it leaves 90, a third of which is 30. 200 of 100 is
  // held at 100, and a cell 2 wide or 2 high has no room inside its margins.
  const TCase Cases[] = {
      {"half", {0, 0, 102, 10}, 50, 100, 50},
      {"rounded down", {0, 0, 102, 10}, 1, 1000, 0},
      {"rounded up", {0, 0, 102, 10}, 6, 1000, 1},
      {"a third of 90 from x = 10", {10, 2, 102, 12}, 1, 3, 30},
      {"zero value", {0, 0, 102, 10}, 0, 100, 0},
      {"zero maximum", {0, 0, 102, 10}, 5, 0, 0},
      {"above the maximum", {0, 0, 102, 10}, 200, 100, 100},
      {"the largest values", {0, 0, 102, 10}, Top, Top, 100},
      {"half of the largest", {0, 0, 102, 10}, Top / 2, Top, 50},
      {"a cell too narrow", {0, 0, 2, 10}, 5, 5, 0},
      {"a cell too low", {0, 0, 102, 2}, 5, 5, 0},
  };
  const Platform::TColor Color = RGBToColor(200, 40, 40);
  for (bool Dark : {false, true}) {
    Settings().DarkMode = Dark;
    // The fill is the bar's colour made darker in dark mode and lighter otherwise, so both modes
    // are run over the full table.
    const uint32_t Fill = Vellum::ColorToPixel(Dark ? DarkenColor(Color, 75) : LightenColor(Color, 75));
    for (const TCase& C : Cases) {
      SCOPED_TRACE(C.What);
      // A new canvas for each case, larger than any of the cells, so paint that leaves the cell is
      // seen. Pixels still 0 count as unpainted.
      Vellum::TVellumPixelCanvas Canvas(120, 20);
      TVellumStringTree::DrawValueBar(Canvas, C.Cell, C.Value, C.Max, Color);
      // The painted pixels' extent.
      int Left = 1000, Right = -1, Upper = 1000, Lower = -1;
      // The starting limits lie outside the canvas, so Right is still -1 if no painted pixel is
      // found.
      for (int Y = 0; Y < 20; ++Y)
        for (int X = 0; X < 120; ++X)
          if (Canvas.Pixel(X, Y) != 0) {
            Left = std::min(Left, X), Right = std::max(Right, X);
            Upper = std::min(Upper, Y), Lower = std::max(Lower, Y);
          }
      if (C.BarWidth == 0) {
        EXPECT_EQ(Right, -1) << "something was drawn";
        continue;
      }
      EXPECT_EQ(Left, C.Cell.Left + 1);
      // The last painted column, inclusive: a 30 pixel bar in a cell starting at 10 covers columns
      // 11 to 40.
      EXPECT_EQ(Right, C.Cell.Left + C.BarWidth);
      EXPECT_EQ(Upper, C.Cell.Top + 1);
      // Bottom itself is outside the cell and the row above it is the margin, so a cell ending at
      // 10 is painted down to row 8.
      EXPECT_EQ(Lower, C.Cell.Bottom - 2);
      // The pixel checked lies one in from the bar's corner. A bar of one or two pixels has no
      // such inner pixel, so its fill is not compared.
      if (C.BarWidth > 2) {
        EXPECT_EQ(Canvas.Pixel(C.Cell.Left + 2, C.Cell.Top + 2), Fill) << "dark " << Dark;
      }
    }
  }
  // The settings are shared by the whole program; later tests expect the light mode.
  Settings().DarkMode = false;
}

}  // namespace
}  // namespace Meterix
