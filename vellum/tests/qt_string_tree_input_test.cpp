// Input through the tree widget on the offscreen platform, as Qt delivers
// it: mouse clicks, double clicks and drags on the viewport, keys with
// their text, the tooltip event, and the context menu.  Each test drives
// the widget with QTest and checks what the tree did, so a translation
// that is missing or wrong fails here.  The program runs at device pixel
// ratios 1 and 2: the points are the viewport's logical pixels either way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <map>
#include <string>
#include <vector>

#include "vellum/qt/vellum_popup_menu.h"
#include "vellum/qt/vellum_string_tree.h"

namespace Vellum {
namespace {

// Given before the first show, which scales it with the dpi, so tests take their click points from
// the tree's own rectangles and not from this number.
constexpr int32_t RowHeight = 20;

// A shown tree with two columns (120 and 100 wide, header visible) and
// rows whose first cell is one of Names; "apple" has two children.
struct TInputWidget {
  // Window comes first because the two initialisers below take it as parent. As their parent it
  // also deletes both, so the raw pointers are not freed here.
  QWidget Window;
  TVellumStringTree* Tree = new TVellumStringTree(&Window);
  QLineEdit* Next = new QLineEdit(&Window);  // where Tab goes without WantTabs
  // The cells of each row by node, filled by Add. Row, Focused and Selected read cell 0 without a
  // check, so a row must be made through Add and with at least one cell.
  std::map<PVellumNode, std::vector<std::string>> Texts;

  // Options, columns and the text handler are set before the rows, and the rows before the show,
  // so the first paint already finds the final layout and texts.
  explicit TInputWidget(const std::vector<std::string>& Names = {"apple", "banana", "bar", "cherry", "date"}) {
    auto* Layout = new QVBoxLayout(&Window);
    Layout->addWidget(Tree);
    Layout->addWidget(Next);
    // Room for every row below the header and the line edit at any dpi:
    // a tree that had to scroll would move rows under the clicks.
    Window.resize(Tree->Scaled(300), Tree->Scaled(260));
    // Must stand before the rows are added, as a row takes the default height in force when it is
    // made.
    Tree->SetDefaultNodeHeight(RowHeight);
    Tree->Header().Options.Include(hoVisible);
    Tree->Header().Options.Include(hoColumnResize);
    Tree->Header().Columns().Add().SetWidth(120);
    Tree->Header().Columns().Add().SetWidth(100);
    // The tests count on rows standing in the order of Names: a Shift range from banana to date,
    // for example, is expected to be banana, bar, cherry, date.
    auto Auto = Tree->TreeOptions().AutoOptions();
    Auto.Exclude(toAutoSort);
    Tree->TreeOptions().SetAutoOptions(Auto);
    Tree->OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType Type,
                             std::string& Text) {
      // A request for another kind of text leaves Text as the tree passed it in.
      if (Type != ttNormal) return;
      const auto It = Texts.find(Node);
      // A column index below 0 reads cell 0. A node without an entry, or a column past its cells,
      // leaves Text unchanged, so neither indexes out of range.
      const size_t Index = Column < 0 ? 0 : size_t(Column);
      if (It != Texts.end() && Index < It->second.size()) Text = It->second[Index];
    };
    // The second cell differs from the first: "apple" stands beside "apple info".
    for (const std::string& Name : Names) Add({Name, Name + " info"});
    Window.show();
    // EXPECT and not ASSERT, since ASSERT returns from the function and does not compile in a
    // constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
    // The window has to be active before the tree can really hold the keyboard focus; the key
    // tests and the check of hasFocus depend on this order. The events are then run so that both
    // changes have arrived when a test starts.
    QApplication::setActiveWindow(&Window);
    Tree->setFocus();
    QApplication::processEvents();
  }

  // Without a parent the row goes to the top level. The entry in Texts is made only after AddChild
  // returns, so a text request during that call finds none, which the handler allows for.
  PVellumNode Add(std::vector<std::string> Cells, PVellumNode Parent = nullptr) {
    PVellumNode Node = Tree->AddChild(Parent);
    Texts[Node] = std::move(Cells);
    return Node;
  }
  // The first match wins, so names within one test must differ. An unknown name gives null, which
  // On hands straight on to the tree: pass only names that exist.
  PVellumNode Row(const std::string& Name) {
    for (PVellumNode N = Tree->GetFirst(); N; N = Tree->GetNext(N))
      if (Texts[N][0] == Name) return N;
    return nullptr;
  }
  // The test for null keeps a missing focus from becoming a key in Texts, where reading cell 0 of
  // an empty entry would be out of range.
  std::string Focused() { return Tree->FocusedNode() ? Texts[Tree->FocusedNode()][0] : "(none)"; }
  // Lists rows in tree order and not in the order they were selected, so expected lists are
  // written from top to bottom whatever order the clicks came in.
  std::vector<std::string> Selected() {
    std::vector<std::string> Out;
    for (PVellumNode N = Tree->GetFirst(); N; N = Tree->GetNext(N))
      if (Tree->GetSelected(N)) Out.push_back(Texts[N][0]);
    return Out;
  }
  // The middle of a row's first-column text, in viewport coordinates.
  QPoint On(const std::string& Name) {
    // Asked of the tree at each call, so the point stays right after the layout has changed;
    // callers should not keep it across such a change.
    const TRect R = Tree->GetDisplayRect(Row(Name), 0, true);
    return {(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2};
  }
  // Mouse and tooltip events go to the viewport, in whose coordinates On answers; keys go to the
  // tree itself, which has the focus.
  QWidget* Port() { return Tree->viewport(); }
  // Changes one option in a copy of the set and writes the whole set back, which leaves the others
  // as they were.
  void Selection(TVellumSelectionOption Option, bool On) {
    auto S = Tree->TreeOptions().SelectionOptions();
    S.Set(Option, On);
    Tree->TreeOptions().SetSelectionOptions(S);
  }
};

// --- mouse ---------------------------------------------------------------------------

TEST(VellumWidgetInputTest, AClickSelectsAndFocusesTheRowUnderThePoint) {
  TInputWidget W;
  // Each name differs from the one before, so a click that did nothing would leave the old row
  // focused and fail. The list of one name also shows that the previous row was dropped.
  for (const char* Name : {"banana", "date", "apple", "cherry"}) {
    QTest::mouseClick(W.Port(), Qt::LeftButton, Qt::NoModifier, W.On(Name));
    EXPECT_EQ(W.Focused(), Name);
    EXPECT_EQ(W.Selected(), std::vector<std::string>{Name});
  }
  // The header strip is no row: a click there leaves the selection.
  QTest::mouseClick(W.Port(), Qt::LeftButton, Qt::NoModifier, QPoint(60, W.Tree->Header().GetHeight() / 2));
  EXPECT_EQ(W.Selected(), std::vector<std::string>{"cherry"});
}

TEST(VellumWidgetInputTest, ShiftAndCtrlClicksMakeRanges) {
  TInputWidget W;
  W.Selection(toMultiSelect, true);
  struct TStep {
    const char* Row;
    Qt::KeyboardModifiers Modifiers;
    std::vector<std::string> Selected;
  };
  // The steps run on one widget and build on each other. The plain click on banana is where the
  // Shift range to date starts, giving four rows; Ctrl on bar takes out that row alone, Ctrl on
  // apple adds one above the range, and the last plain click drops all but bar.
  const TStep Steps[] = {
      {"banana", Qt::NoModifier, {"banana"}},
      {"date", Qt::ShiftModifier, {"banana", "bar", "cherry", "date"}},
      {"bar", Qt::ControlModifier, {"banana", "cherry", "date"}},
      {"apple", Qt::ControlModifier, {"apple", "banana", "cherry", "date"}},
      {"bar", Qt::NoModifier, {"bar"}},
  };
  for (const TStep& S : Steps) {
    QTest::mouseClick(W.Port(), Qt::LeftButton, S.Modifiers, W.On(S.Row));
    EXPECT_EQ(W.Selected(), S.Selected) << S.Row;
  }
}

TEST(VellumWidgetInputTest, ADoubleClickTogglesOnce) {
  TInputWidget W;
  auto Misc = W.Tree->TreeOptions().MiscOptions();
  Misc.Include(toToggleOnDblClick);
  W.Tree->TreeOptions().SetMiscOptions(Misc);
  PVellumNode Apple = W.Row("apple");
  // The children are what gives the double click something to toggle.
  W.Add({"seed", ""}, Apple);
  W.Add({"core", ""}, Apple);
  ASSERT_FALSE(W.Tree->GetExpanded(Apple));
  // The first double click must expand and the second collapse. A tree that toggled twice within
  // one double click would end where it began and fail at the first step.
  for (bool Expanded : {true, false}) {
    QTest::mouseDClick(W.Port(), Qt::LeftButton, Qt::NoModifier, W.On("apple"));
    EXPECT_EQ(W.Tree->GetExpanded(Apple), Expanded);
    // Past the double-click interval, so the next pair is a new one.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
  }
}

TEST(VellumWidgetInputTest, ASplitterDragWidensTheColumnByTheDistanceAndHoldsTheMouse) {
  // One drag to the right and one to the left, each on a new widget. At 96 dpi the column goes
  // from 120 to 160 and from 120 to 90.
  for (int Distance : {40, -30}) {
    TInputWidget W;
    // Read after the show, so it is the width already scaled to the screen, and thus also the x of
    // the column's right edge.
    const int32_t Before = W.Tree->Header().Columns()[0].Width();
    // On the edge itself: the width follows the pointer from the column's
    // left, so a press beside the edge would add its own offset.
    const QPoint Edge(Before, W.Tree->Header().GetHeight() / 2);
    // The move without a button comes first because the cursor is checked as a hover effect,
    // before any drag has begun.
    QTest::mouseMove(W.Port(), Edge);
    EXPECT_EQ(W.Port()->cursor().shape(), Qt::SplitHCursor) << "the splitter cursor over the edge";
    QTest::mousePress(W.Port(), Qt::LeftButton, Qt::NoModifier, Edge);
    EXPECT_EQ(QWidget::mouseGrabber(), W.Port()) << "the drag holds the mouse";
    QTest::mouseMove(W.Port(), Edge + QPoint(Distance, 0));
    QTest::mouseRelease(W.Port(), Qt::LeftButton, Qt::NoModifier, Edge + QPoint(Distance, 0));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(W.Tree->Header().Columns()[0].Width(), Before + Distance);
    // Away from the edge and over a row, the splitter cursor must be gone again.
    QTest::mouseMove(W.Port(), W.On("date"));
    EXPECT_NE(W.Port()->cursor().shape(), Qt::SplitHCursor);
  }
}

TEST(VellumWidgetInputTest, ASplitterDragEndsWhenTheWindowIsDeactivatedOrTheMouseIsTaken) {
  enum TInterruption { Deactivated, GrabTaken };
  for (TInterruption How : {Deactivated, GrabTaken}) {
    SCOPED_TRACE(How == Deactivated ? "window deactivated" : "mouse grabbed elsewhere");
    TInputWidget W;
    // A second top-level window without a parent, so that activating it really deactivates the
    // tree's window.
    QWidget Other;
    Other.resize(100, 100);
    const int32_t Before = W.Tree->Header().Columns()[0].Width();
    const QPoint Edge(Before, W.Tree->Header().GetHeight() / 2);
    QTest::mouseMove(W.Port(), Edge);
    QTest::mousePress(W.Port(), Qt::LeftButton, Qt::NoModifier, Edge);
    QTest::mouseMove(W.Port(), Edge + QPoint(20, 0));
    // The rest proves something only if a drag is really running when it is interrupted, hence
    // ASSERT.
    ASSERT_TRUE(W.Tree->Header().States().Contains(hsColumnWidthTracking));
    // The width after the first 20 pixels, 140 at 96 dpi. The later move to 40 pixels past the
    // edge must leave it there and not make it 160.
    const int32_t During = W.Tree->Header().Columns()[0].Width();
    if (How == Deactivated) {
      Other.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&Other));
      QApplication::setActiveWindow(&Other);
    } else {
      Other.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&Other));
      // Qt lets only a visible widget grab the mouse, so Other is shown and exposed first.
      Other.grabMouse();
    }
    QApplication::processEvents();
    if (How == Deactivated) {
      // Deactivation is announced: the drag ends at once and lets go.
      EXPECT_FALSE(W.Tree->Header().States().Intersects({hsColumnWidthTracking, hsColumnWidthTrackPending}));
      EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    } else {
      // A grab taken is not: the other widget keeps it while it wants it.
      EXPECT_EQ(QWidget::mouseGrabber(), &Other);
      Other.releaseMouse();
    }
    // The pointer coming back without a button moves no edge, and the
    // button's release, which the tree never saw, leaves nothing running.
    QTest::mouseMove(W.Port(), Edge + QPoint(40, 0));
    // After a taken grab this move is the first mouse event the tree gets again. It carries no
    // button, and from that the tree has to conclude that the drag is over.
    EXPECT_EQ(W.Tree->Header().Columns()[0].Width(), During);
    EXPECT_FALSE(W.Tree->Header().States().Intersects({hsColumnWidthTracking, hsColumnWidthTrackPending}));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // The tree's own view of the capture is checked besides Qt's grabber, as the two could
    // disagree.
    EXPECT_FALSE(W.Tree->MouseCaptured());
  }
}

TEST(VellumWidgetInputTest, HeaderClicksSort) {
  // The starting order is neither ascending nor descending, so the first click already has to move
  // rows.
  TInputWidget W({"cherry", "apple", "date", "banana"});
  W.Tree->Header().Options.Include(hoHeaderClickAutoSort);
  // The sign of the comparison gives the order, negative putting A first. As in the text handler,
  // a column below 0 compares cell 0.
  W.Tree->OnCompareNodes = [&W](TBaseVellumTree*, PVellumNode A, PVellumNode B, TColumnIndex Column, int32_t& R) {
    const size_t I = Column < 0 ? 0 : size_t(Column);
    R = W.Texts[A][I].compare(W.Texts[B][I]);
  };
  // 40 lies well inside the first column, far from its right edge, where a press would start a
  // resize.
  const QPoint Caption(40, W.Tree->Header().GetHeight() / 2);
  const std::vector<std::string> Ascending = {"apple", "banana", "cherry", "date"};
  const std::vector<std::string> Descending = {"date", "cherry", "banana", "apple"};
  for (const auto* Expected : {&Ascending, &Descending, &Ascending}) {
    QTest::mouseClick(W.Port(), Qt::LeftButton, Qt::NoModifier, Caption);
    // Waits out the double-click interval, or the next click would count as the second half of a
    // double click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    std::vector<std::string> Order;
    for (PVellumNode N = W.Tree->GetFirst(); N; N = W.Tree->GetNextSibling(N)) Order.push_back(W.Texts[N][0]);
    EXPECT_EQ(Order, *Expected);
    EXPECT_EQ(W.Tree->Header().GetSortColumn(), 0);
  }
}

TEST(VellumWidgetInputTest, ARightClickOpensTheTreesMenu) {
  TInputWidget W;
  QMenu Menu;
  Menu.addAction("Copy");
  // The tree is given the address of this handle, so both it and the menu must live until the last
  // click is done.
  TVellumPopupMenu Handle{&Menu};
  W.Tree->SetPopupMenu(&Handle);
  QTest::mouseClick(W.Port(), Qt::RightButton, Qt::NoModifier, W.On("bar"));
  EXPECT_EQ(QApplication::activePopupWidget(), &Menu);
  Menu.close();
  QApplication::processEvents();
  // The menu key opens it too, over the focused row.
  QTest::keyClick(W.Tree, Qt::Key_Menu);
  EXPECT_EQ(QApplication::activePopupWidget(), &Menu);
  Menu.close();
}

TEST(VellumWidgetInputTest, AMenuOpenedByTheMenuKeyStillLetsARightClickOpenIt) {
  TInputWidget W;
  QMenu Menu;
  Menu.addAction("Copy");
  TVellumPopupMenu Handle{&Menu};
  W.Tree->SetPopupMenu(&Handle);
  // Focuses a row first, so that the menu key in the first step has one to open over.
  QTest::mouseClick(W.Port(), Qt::LeftButton, Qt::NoModifier, W.On("bar"));
  // One widget goes through all four steps, so anything the menu key leaves behind that would
  // swallow the next right click shows up in the following step, and the reverse.
  for (const char* Step : {"menu key", "right click", "menu key", "right click"}) {
    if (std::string(Step) == "menu key") QTest::keyClick(W.Tree, Qt::Key_Menu);
    else QTest::mouseClick(W.Port(), Qt::RightButton, Qt::NoModifier, W.On("bar"));
    EXPECT_EQ(QApplication::activePopupWidget(), &Menu) << Step;
    Menu.close();
    QApplication::processEvents();
  }
}

// --- hints ----------------------------------------------------------------------------

TEST(VellumWidgetInputTest, ATooltipCoversACutOffTextAndNoneShowsForAFittingOne) {
  TInputWidget W({"short", "a first cell far too long for its column"});
  W.Tree->SetHintMode(hmTooltip);
  W.Tree->SetShowHint(true);
  struct TCase {
    const char* Row;
    bool Shows;
  };
  // The long text comes first, so the second case also shows that a hint from the row before does
  // not linger.
  for (const TCase& C : {TCase{"a first cell far too long for its column", true}, TCase{"short", false}}) {
    W.Tree->CancelHint();
    const QPoint P = W.On(C.Row);
    // Sent directly, which spares the test the wait for Qt's tooltip delay. The event carries the
    // same point twice, in viewport and in screen coordinates.
    QHelpEvent Help(QEvent::ToolTip, P, W.Port()->mapToGlobal(P));
    QApplication::sendEvent(W.Port(), &Help);
    // The hint window may not exist yet. A missing window and a hidden one both count as no hint.
    TVellumTreeHintWindow* Hint = W.Tree->HintWindow();
    EXPECT_EQ(Hint && Hint->isVisible(), C.Shows) << C.Row;
    if (!C.Shows || !Hint) continue;
    EXPECT_EQ(Hint->Text().toStdString(), C.Row);
    // Exactly over the cell's whole text, from where the tree draws it.
    const TRect Text = W.Tree->GetDisplayRect(W.Row(C.Row), 0, true, true, true);
    // The hint is a window of its own, so its geometry is in screen coordinates and the cell's
    // rectangle has to be mapped before the two compare.
    EXPECT_EQ(Hint->geometry(), QRect(W.Port()->mapToGlobal(QPoint(Text.Left, Text.Top)),
                                      QSize(int(Text.Width()), int(Text.Height()))));
    EXPECT_EQ(Hint->font(), ToQFont(W.Tree->Font()));
    QImage Shot = Hint->grab().toImage();
    // The ratio in the name keeps the run at 2 from overwriting the picture of the run at 1.
    Shot.save(QString(METERIX_ARTIFACT_DIR) + "/vellum_widget_tooltip_" + QString::number(W.Tree->devicePixelRatioF()) +
              ".png");
    // Leaving the tree takes it away.
    QEvent Leave(QEvent::Leave);
    QApplication::sendEvent(W.Port(), &Leave);
    EXPECT_FALSE(Hint->isVisible());
  }
}

TEST(VellumWidgetInputTest, AnOwnerDrawnHintShowsWhatTheOwnerPaints) {
  TInputWidget W;
  W.Tree->SetHintMode(hmHint);
  W.Tree->SetShowHint(true);
  W.Tree->OnGetHintKind = [](TBaseVellumTree*, PVellumNode, TColumnIndex, TVellumHintKind& Kind) {
    Kind = vhkOwnerDraw;
  };
  W.Tree->OnGetHintSize = [](TBaseVellumTree*, PVellumNode, TColumnIndex, TRect& R) { R = {0, 0, 60, 30}; };
  // Records each call of the handler, so the test can check the node and rectangle of the latest
  // one.
  std::vector<std::pair<PVellumNode, TRect>> Draws;
  W.Tree->OnDrawHint = [&](TBaseVellumTree*, TVellumCanvas* Canvas, PVellumNode Node, const TRect& R, TColumnIndex) {
    Draws.emplace_back(Node, R);
    Canvas->Brush = {Meterix::Platform::RGBToColor(200, 0, 0), bsSolidBrush};
    Canvas->FillRect(R);
  };
  const QPoint P = W.On("bar");
  QHelpEvent Help(QEvent::ToolTip, P, W.Port()->mapToGlobal(P));
  QApplication::sendEvent(W.Port(), &Help);
  TVellumTreeHintWindow* Hint = W.Tree->HintWindow();
  ASSERT_TRUE(Hint && Hint->isVisible());
  EXPECT_EQ(Hint->size(), QSize(60, 30));
  // Grabbing renders the hint, which calls the handler; Draws is therefore read only after this.
  const QImage Shot = Hint->grab().toImage();
  Shot.save(QString(METERIX_ARTIFACT_DIR) + "/vellum_widget_drawn_hint_" + QString::number(W.Tree->devicePixelRatioF()) +
            ".png");
  ASSERT_FALSE(Draws.empty());
  EXPECT_EQ(Draws.back().first, W.Row("bar"));
  // The 60 by 30 asked for, less 2 each way: 60 - 2 = 58 and 30 - 2 = 28.
  EXPECT_EQ(Draws.back().second, (TRect{0, 0, 58, 28}));
  const double Ratio = Shot.devicePixelRatio();
  // Takes logical points: at ratio 2 the point (57, 27) reads device pixel (114, 54). Right and
  // bottom are exclusive, so (57, 27) is the last pixel inside the owner's rectangle.
  auto At = [&](int X, int Y) { return QColor(Shot.pixel(int(X * Ratio), int(Y * Ratio))); };
  EXPECT_EQ(At(5, 5), QColor(200, 0, 0));
  EXPECT_EQ(At(57, 27), QColor(200, 0, 0));
  EXPECT_NE(At(59, 29), QColor(200, 0, 0)) << "the owner's rectangle leaves a 2-pixel border";
}

// --- keys -----------------------------------------------------------------------------

TEST(VellumWidgetInputTest, NavigationKeysMoveTheFocus) {
  TInputWidget W;
  W.Selection(toMultiSelect, true);
  QTest::mouseClick(W.Port(), Qt::LeftButton, Qt::NoModifier, W.On("banana"));
  struct TStep {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    const char* Focused;
    std::vector<std::string> Selected;
  };
  // Each step starts from the row the step before left focused, beginning at banana. The last one
  // ends on apple, from which the Shift range below is counted.
  const TStep Steps[] = {
      {Qt::Key_Down, Qt::NoModifier, "bar", {"bar"}},
      {Qt::Key_End, Qt::NoModifier, "date", {"date"}},
      {Qt::Key_Home, Qt::NoModifier, "apple", {"apple"}},
      {Qt::Key_Down, Qt::NoModifier, "banana", {"banana"}},
      {Qt::Key_Up, Qt::NoModifier, "apple", {"apple"}},
  };
  for (const TStep& S : Steps) {
    QTest::keyClick(W.Tree, S.Key, S.Modifiers);
    EXPECT_EQ(W.Focused(), S.Focused) << S.Key;
    EXPECT_EQ(W.Selected(), S.Selected) << S.Key;
  }
  // Three steps down from apple add banana, bar and cherry, four rows in all.
  for (int I = 0; I < 3; ++I) QTest::keyClick(W.Tree, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(W.Selected(), (std::vector<std::string>{"apple", "banana", "bar", "cherry"}));
  QTest::keyClick(W.Tree, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(W.Selected().size(), 5u);
}

TEST(VellumWidgetInputTest, TypingSearchesIncrementally) {
  struct TCase {
    const char* Typed;
    const char* Focused;
  };
  const TCase Cases[] = {
      {"b", "banana"},
      {"ba", "banana"},  // extending the search keeps a row that still matches
      {"bar", "bar"},
      {"bb", "bar"},     // the same letter again steps to the next match
      {"c", "cherry"},
  };
  for (const TCase& C : Cases) {
    // A new widget for each case, since search text left from one would run on into the next.
    TInputWidget W;
    W.Tree->SetIncrementalSearch(isAll);
    QTest::keyClicks(W.Tree, C.Typed);
    EXPECT_EQ(W.Focused(), C.Focused) << C.Typed;
  }
}

TEST(VellumWidgetInputTest, StarPlusMinusAndSlashExpandAndCollapseFromEitherKeyboard) {
  struct TCase {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    bool StartExpanded;
    bool Expanded, GrandchildExpanded;
  };
  // GrandchildExpanded is the expected state of seed, the child of apple; its own child core makes
  // it expandable. Seed starts collapsed in each case, so only a key that opens the whole branch
  // can make it true.
  const TCase Cases[] = {
      {Qt::Key_Plus, Qt::KeypadModifier, false, true, false},
      {Qt::Key_Plus, Qt::NoModifier, false, true, false},
      {Qt::Key_Minus, Qt::KeypadModifier, true, false, false},
      {Qt::Key_Minus, Qt::NoModifier, true, false, false},
      {Qt::Key_Asterisk, Qt::KeypadModifier, false, true, true},  // the whole branch
      {Qt::Key_Asterisk, Qt::NoModifier, false, true, true},
      {Qt::Key_Slash, Qt::NoModifier, true, false, false},
  };
  for (const TCase& C : Cases) {
    TInputWidget W;
    // Search is on, so that a key wrongly treated as typed text would have somewhere to go.
    W.Tree->SetIncrementalSearch(isAll);
    PVellumNode Apple = W.Row("apple");
    PVellumNode Seed = W.Add({"seed", ""}, Apple);
    W.Add({"core", ""}, Seed);
    W.Tree->SetExpanded(Apple, C.StartExpanded);
    QTest::mouseClick(W.Port(), Qt::LeftButton, Qt::NoModifier, W.On("apple"));
    QTest::keyClick(W.Tree, C.Key, C.Modifiers);
    const std::string Label = std::to_string(C.Key) + (C.Modifiers ? " keypad" : " main");
    EXPECT_EQ(W.Tree->GetExpanded(Apple), C.Expanded) << Label;
    EXPECT_EQ(W.Tree->GetExpanded(Seed), C.GrandchildExpanded) << Label;
    EXPECT_EQ(W.Focused(), "apple") << Label;  // no search started
  }
}

TEST(VellumWidgetInputTest, WhileASearchRunsTheExpandKeysAreTypedIntoIt) {
  for (Qt::KeyboardModifiers Modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::KeypadModifier)}) {
    // All three rows begin with c; "c+" rules out cherry and "c++" leaves only the last row. Each
    // plus that reaches the search therefore shows as a move of the focus.
    TInputWidget W({"cherry", "c+ guide", "c++ guide"});
    W.Tree->SetIncrementalSearch(isAll);
    PVellumNode Guide = W.Row("c+ guide");
    W.Add({"chapter", ""}, Guide);
    QTest::keyClick(W.Tree, Qt::Key_C);
    QTest::keyClick(W.Tree, Qt::Key_Plus, Modifiers);
    ASSERT_EQ(W.Focused(), "c+ guide") << bool(Modifiers);
    // The search runs on the focused row, which has a child to expand: the
    // key goes into the search text instead.
    QTest::keyClick(W.Tree, Qt::Key_Plus, Modifiers);
    EXPECT_EQ(W.Focused(), "c++ guide") << bool(Modifiers);
    EXPECT_FALSE(W.Tree->GetExpanded(Guide));
  }
}

TEST(VellumWidgetInputTest, TabStaysInTheTreeOnlyWithWantTabs) {
  for (bool WantTabs : {false, true}) {
    TInputWidget W;
    W.Tree->SetWantTabs(WantTabs);
    // Without it there would be no focused column for Tab to move.
    W.Selection(toExtendedFocus, true);
    QTest::mouseClick(W.Port(), Qt::LeftButton, Qt::NoModifier, W.On("bar"));
    ASSERT_EQ(W.Tree->FocusedColumn(), 0);
    // With WantTabs the key moves from column 0 to column 1 and the tree keeps the focus; without
    // it the line edit gets the focus and the column stays 0.
    QTest::keyClick(W.Tree, Qt::Key_Tab);
    EXPECT_EQ(W.Tree->hasFocus(), WantTabs);
    EXPECT_EQ(W.Next->hasFocus(), !WantTabs);
    EXPECT_EQ(W.Tree->FocusedColumn(), WantTabs ? 1 : 0);
  }
}

TEST(VellumWidgetInputTest, KeyCodesFollowTheTreesTable) {
  struct TCase {
    int Key;
    uint16_t Code;
  };
  // Qt reports Shift+Tab as a key of its own, Backtab, which maps to the same code as Tab. Letters
  // and digits keep Qt's value, 66 for B and 55 for 7, and F5 gives 0 although F1 has a code.
  const TCase Cases[] = {
      {Qt::Key_Down, VK_DOWN},     {Qt::Key_PageDown, VK_NEXT},     {Qt::Key_PageUp, VK_PRIOR},
      {Qt::Key_Backtab, VK_TAB},   {Qt::Key_Enter, VK_RETURN},      {Qt::Key_Menu, VK_APPS},
      {Qt::Key_F1, VK_F1},         {Qt::Key_B, 66},                 {Qt::Key_7, 55},
      {Qt::Key_Slash, VK_DIVIDE},  {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},
      {Qt::Key_Minus, VK_SUBTRACT}, {Qt::Key_F5, 0},
  };
  for (const TCase& C : Cases) EXPECT_EQ(TVellumStringTree::KeyCodeOf(C.Key), C.Code) << C.Key;
  // Any other printable key is a character: at or past the first
  // character code.
  EXPECT_GE(TVellumStringTree::KeyCodeOf(Qt::Key_Comma), 32);
}

}  // namespace
}  // namespace Vellum
