// The tree widget on a real X server with a real window manager (openbox,
// started and stopped by its process id): the window maps and paints what
// the screen then shows, a click on the scroll bar's page area and a wheel
// notch from xdotool scroll the tree, and another window taking the focus
// repaints the selection in its unfocused colour.  Then a person's input,
// all of it from xdotool through the X server: clicks with Ctrl and Shift,
// a double click, the expand button, a check box pressed and released on or
// off itself, navigation keys with Page Down and Up and typing, a rubber
// band, a header splitter dragged, header clicks sorting, a column dragged to
// another place and a right click's menu.  Screens are read back with
// ImageMagick's import and kept under the build's test-artifacts.
//
// ctest runs this program under xvfb-run on a 640 x 480 screen, the input
// test on a larger one at QT_SCALE_FACTOR 1, 1.5 and 2 and, unscaled, with
// fonts at 144 and 192 dpi: xdotool speaks the screen's pixels, the tree its
// logical ones, and a larger font dpi makes the tree lay itself out larger.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "tests/support/temp_data_folder.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "vellum/qt/vellum_popup_menu.h"
#include "vellum/qt/vellum_string_tree.h"

namespace Vellum {
namespace {

using Meterix::Platform::ColorToRGB;
using Meterix::Platform::RGBToColor;
using Meterix::Testing::RunProgram;
using Meterix::Testing::TDesktopProgram;
using Meterix::Testing::WaitUntil;

constexpr TColor White = RGBToColor(255, 255, 255);
constexpr TColor Focused = RGBToColor(0, 80, 200);
constexpr TColor Unfocused = RGBToColor(190, 190, 190);

// What xdotool (which has ended) sent through the X server, and what the
// tree drew in answer, has been handled.
void Settle() { Meterix::Testing::SyncWithX(); }

bool Tool(const std::vector<std::string>& Args) { return RunProgram(Args) == 0; }

// The whole screen as the X server holds it.
QImage Screen(const char* Name) {
  QDir().mkpath(METERIX_ARTIFACT_DIR);
  const std::string File = std::string(METERIX_ARTIFACT_DIR) + "/vellum_x11_" + Name + ".png";
  if (!Tool({"/usr/bin/import", "-window", "root", File})) return {};
  return QImage(QString::fromStdString(File));
}

bool IsColor(const QImage& Image, QPoint P, TColor C) {
  if (!Image.valid(P)) return false;
  const QRgb Px = Image.pixel(P);
  const auto Want = ColorToRGB(C);
  return qRed(Px) == Want.R && qGreen(Px) == Want.G && qBlue(Px) == Want.B;
}

class VellumWidgetX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* Why = Meterix::Testing::XvfbSkipReason()) GTEST_SKIP() << Why;
    if (const std::string Program = Meterix::Testing::MissingProgram(
            {"/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/import", "/usr/bin/xprop"});
        !Program.empty())
      GTEST_SKIP() << Program << " is missing (packages openbox, xdotool, imagemagick, x11-utils)";
    ASSERT_TRUE(Meterix::Testing::StartOpenbox(Manager, "", Meterix::Testing::DefaultWaitLimit));
  }

  void TearDown() override { Manager.reset(); }

  static void Activate(QWidget& Window) {
    Tool({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(Window.winId())});
  }

  std::unique_ptr<TDesktopProgram> Manager;
};

TEST_F(VellumWidgetX11, MapsPaintsScrollsAndRepaintsTheSelectionWhenDeactivated) {
  TVellumStringTree Tree;
  Tree.setWindowTitle("tree");
  Tree.resize(300, 200);
  Tree.SetColor(White);
  Tree.Colors().Set(ciFocusedSelectionColor, Focused);
  Tree.Colors().Set(ciFocusedSelectionBorderColor, Focused);
  Tree.Colors().Set(ciUnfocusedSelectionColor, Unfocused);
  Tree.Colors().Set(ciUnfocusedSelectionBorderColor, Unfocused);
  Tree.SetDefaultNodeHeight(20);
  Tree.SetRootNodeCount(1000);
  Tree.SetSelected(Tree.GetFirst(), true);
  Tree.show();
  ASSERT_TRUE(WaitUntil([&] { return Tree.windowHandle() && Tree.windowHandle()->isExposed(); }));
  Activate(Tree);
  ASSERT_TRUE(WaitUntil([&] { return Tree.hasFocus() || (Tree.setFocus(), false); })) << "never focused";
  Settle();

  // The first row on screen in the focused selection colour, the second in
  // the tree's colour.
  const QPoint Row0 = Tree.viewport()->mapToGlobal(QPoint(100, 10));
  const QPoint Row1 = Tree.viewport()->mapToGlobal(QPoint(100, 30));
  QImage Shot = Screen("focused");
  ASSERT_FALSE(Shot.isNull()) << "import failed";
  EXPECT_TRUE(IsColor(Shot, Row0, Focused)) << std::hex << Shot.pixel(Row0);
  EXPECT_TRUE(IsColor(Shot, Row1, White)) << std::hex << Shot.pixel(Row1);

  // Another window takes the focus: the selection turns unfocused.
  QWidget Other;
  Other.setWindowTitle("other");
  Other.resize(120, 80);
  Other.move(400, 300);
  Other.show();
  ASSERT_TRUE(WaitUntil([&] { return Other.windowHandle() && Other.windowHandle()->isExposed(); }));
  Activate(Other);
  ASSERT_TRUE(WaitUntil([&] { return !Tree.hasFocus(); })) << "the tree kept the focus";
  Settle();
  Shot = Screen("unfocused");
  EXPECT_TRUE(IsColor(Shot, Row0, Unfocused)) << std::hex << Shot.pixel(Row0);

  // A click into the scroll bar's page area below the thumb: one page.
  Activate(Tree);
  QScrollBar* Bar = Tree.verticalScrollBar();
  ASSERT_TRUE(Bar->isVisible());
  const QPoint Page = Bar->mapToGlobal(QPoint(Bar->width() / 2, Bar->height() * 2 / 3));
  Tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(Page.x()), std::to_string(Page.y()), "click",
        "1"});
  ASSERT_TRUE(WaitUntil([&] { return Tree.OffsetY() != 0; })) << "the click did not scroll";
  Settle();
  EXPECT_EQ(Tree.OffsetY(), -Tree.RowAreaHeight());
  EXPECT_EQ(Bar->value(), Tree.RowAreaHeight());

  // One wheel notch down over the rows.
  const int32_t Before = Tree.OffsetY();
  const QPoint Rows = Tree.viewport()->mapToGlobal(QPoint(100, 100));
  Tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(Rows.x()), std::to_string(Rows.y()), "click", "5"});
  ASSERT_TRUE(WaitUntil([&] { return Tree.OffsetY() != Before; })) << "the wheel did not scroll";
  Settle();
  EXPECT_EQ(Tree.OffsetY(), Before - int32_t(Tree.DefaultNodeHeight()) * QApplication::wheelScrollLines());
  // And the screen shows the rows that moved in: none of them selected.
  Shot = Screen("scrolled");
  EXPECT_TRUE(IsColor(Shot, Row0, White)) << std::hex << Shot.pixel(Row0);
}

// A tree with a visible header (columns 120 and 100 wide, sizable, click
// sorting, draggable), multi-selection, toggling on double click, check
// boxes on the top rows and a menu; "apple" has two children.
struct TPersonTree {
  QWidget Window;
  TVellumStringTree* Tree = new TVellumStringTree(&Window);
  QMenu Menu;
  TVellumPopupMenu MenuHandle{&Menu};
  std::map<PVellumNode, std::vector<std::string>> Texts;

  TPersonTree() {
    auto* Layout = new QVBoxLayout(&Window);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(Tree);
    Window.setWindowTitle("person");
    // Wide enough for both columns, the splitter drag and the column drag
    // when a 192 dpi font doubles the layout.
    Window.resize(520, 300);
    Tree->SetDefaultNodeHeight(20);
    Tree->Header().Options.Include(hoVisible);
    Tree->Header().Options.Include(hoColumnResize);
    Tree->Header().Options.Include(hoHeaderClickAutoSort);
    Tree->Header().Columns().Add().SetWidth(120);
    Tree->Header().Columns().Add().SetWidth(100);
    auto Auto = Tree->TreeOptions().AutoOptions();
    Auto.Exclude(toAutoSort);
    Tree->TreeOptions().SetAutoOptions(Auto);
    auto Selection = Tree->TreeOptions().SelectionOptions();
    Selection.Include(toMultiSelect);
    Tree->TreeOptions().SetSelectionOptions(Selection);
    auto Misc = Tree->TreeOptions().MiscOptions();
    Misc.Include(toToggleOnDblClick);
    Misc.Include(toCheckSupport);
    Tree->TreeOptions().SetMiscOptions(Misc);
    Tree->SetIncrementalSearch(isAll);
    Tree->SetHintMode(hmTooltip);
    Tree->SetShowHint(true);
    Menu.addAction("Copy");
    Tree->SetPopupMenu(&MenuHandle);
    Tree->OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType Type,
                             std::string& Text) {
      if (Type != ttNormal) return;
      const auto It = Texts.find(Node);
      const size_t Index = Column < 0 ? 0 : size_t(Column);
      if (It != Texts.end() && Index < It->second.size()) Text = It->second[Index];
    };
    Tree->OnCompareNodes = [this](TBaseVellumTree*, PVellumNode A, PVellumNode B, TColumnIndex Column, int32_t& R) {
      const size_t I = Column < 0 ? 0 : size_t(Column);
      R = Texts[A][I].compare(Texts[B][I]);
    };
    for (const char* Name : {"apple", "banana", "bar", "cherry", "date"}) Add({Name, "fits"});
    PVellumNode Apple = Row("apple");
    Add({"seed", ""}, Apple);
    Add({"core", ""}, Apple);
    Add({"fig", "a second cell far too long for its column"});
    for (PVellumNode N = Tree->GetFirst(); N; N = Tree->GetNextSibling(N)) Tree->SetCheckType(N, ctCheckBox);
  }
  PVellumNode Add(std::vector<std::string> Cells, PVellumNode Parent = nullptr) {
    PVellumNode Node = Tree->AddChild(Parent);
    Texts[Node] = std::move(Cells);
    return Node;
  }
  PVellumNode Row(const std::string& Name) {
    for (PVellumNode N = Tree->GetFirst(); N; N = Tree->GetNext(N))
      if (Texts[N][0] == Name) return N;
    return nullptr;
  }
  std::string Focused() { return Tree->FocusedNode() ? Texts[Tree->FocusedNode()][0] : "(none)"; }
  std::vector<std::string> Selected() {
    std::vector<std::string> Out;
    for (PVellumNode N = Tree->GetFirst(); N; N = Tree->GetNext(N))
      if (Tree->GetSelected(N)) Out.push_back(Texts[N][0]);
    return Out;
  }
  std::vector<std::string> TopOrder() {
    std::vector<std::string> Out;
    for (PVellumNode N = Tree->GetFirst(); N; N = Tree->GetNextSibling(N)) Out.push_back(Texts[N][0]);
    return Out;
  }
  // The middle of a row's cell, in viewport coordinates.
  QPoint On(const std::string& Name, TColumnIndex Column = 0) {
    const TRect R = Tree->GetDisplayRect(Row(Name), Column, true);
    return {(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2};
  }
  // The first viewport x on a row whose hit test names Part, a little inside.
  QPoint Find(const std::string& Name, THitPosition Part) {
    const TRect R = Tree->GetDisplayRect(Row(Name), 0, false);
    const int Y = (R.Top + R.Bottom) / 2;
    for (int X = 0; X < Tree->viewport()->width(); ++X) {
      THitInfo Hit;
      Tree->GetHitTestInfoAt(X, Y, true, Hit);
      if (Hit.HitPositions.Contains(Part)) return {X + 2, Y};
    }
    return {-1, Y};
  }
  // A viewport point as the X server counts: its screen's device pixels.
  std::vector<std::string> At(QPoint P) {
    const QPointF G = QPointF(Tree->viewport()->mapToGlobal(P)) * Tree->devicePixelRatioF();
    return {std::to_string(int(std::lround(G.x()))), std::to_string(int(std::lround(G.y())))};
  }
};

std::vector<std::string> operator+(std::vector<std::string> A, const std::vector<std::string>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The first move of a gesture goes without --sync: that waits for the
// pointer to move, which it never does when it stands there already (a
// second press on the same spot), and xdotool then stalls for many
// seconds.  The X server takes a move and the press after it in order.
const std::vector<std::string> XDoTool = {"/usr/bin/xdotool"};

// Two presses make a double click when the second comes within the
// double-click time and distance of the first.  A press near the one
// before waits out the rest of that time; a press elsewhere goes at once.
class TPressSpacing {
 public:
  void Before(QPoint At) {
    const QPoint D = At - FLast;
    const int Near = QGuiApplication::styleHints()->mouseDoubleClickDistance() + 1;
    if (!FSince.isValid() || std::abs(D.x()) > Near || std::abs(D.y()) > Near) return;
    const qint64 Left = QApplication::doubleClickInterval() + 100 - FSince.elapsed();
    if (Left > 0) WaitUntil([] { return false; }, std::chrono::milliseconds(Left));
  }
  void Pressed(QPoint At) {
    FLast = At;
    FSince.start();
  }

 private:
  QPoint FLast;
  QElapsedTimer FSince;
};

TEST_F(VellumWidgetX11, APersonsClicksKeysDragsAndMenu) {
  TPersonTree P;
  P.Window.show();
  ASSERT_TRUE(WaitUntil([&] { return P.Window.windowHandle() && P.Window.windowHandle()->isExposed(); }));
  Activate(P.Window);
  Settle();
  // No click pairs with the last into a double click.
  TPressSpacing Spacing;
  auto Click = [&](QPoint Point, const std::string& Button, const std::string& Modifier = "") {
    std::vector<std::string> Args = XDoTool + std::vector<std::string>{"mousemove"} + P.At(Point);
    if (!Modifier.empty()) Args = Args + std::vector<std::string>{"keydown", Modifier};
    Args = Args + std::vector<std::string>{"click", Button};
    if (!Modifier.empty()) Args = Args + std::vector<std::string>{"keyup", Modifier};
    Spacing.Before(Point);
    const bool Ok = Tool(Args);
    Spacing.Pressed(Point);
    Settle();
    return Ok;
  };
  auto Keys = [&](std::vector<std::string> Names) {
    const bool Ok = Tool(XDoTool + std::vector<std::string>{"key", "--delay", "50"} + Names);
    Settle();
    return Ok;
  };
  using TNames = std::vector<std::string>;

  // Clicks select and focus the row under the pointer; Shift and Ctrl make ranges.
  struct TClick {
    const char* Row;
    const char* Modifier;
    TNames Selected;
  };
  const TClick Clicks[] = {
      {"banana", "", {"banana"}},
      {"date", "", {"date"}},
      {"banana", "", {"banana"}},
      {"cherry", "shift", {"banana", "bar", "cherry"}},
      {"bar", "ctrl", {"banana", "cherry"}},
      {"apple", "ctrl", {"apple", "banana", "cherry"}},
  };
  for (const TClick& C : Clicks) {
    ASSERT_TRUE(Click(P.On(C.Row), "1", C.Modifier));
    // On a busy machine the toolkit's reader thread can hand the click over
    // after the loop settled: wait for its effect, the focus on its row.
    WaitUntil([&] { return P.Focused() == C.Row; });
    EXPECT_EQ(P.Focused(), C.Row) << C.Modifier << " click";
    EXPECT_EQ(P.Selected(), C.Selected) << C.Modifier << " click on " << C.Row;
  }
  EXPECT_TRUE(P.Tree->hasFocus()) << "a click focuses the tree";

  // A double click on a label toggles once; the expand button toggles back.
  // The double click is made of two clicks given one at a time.  A pair
  // given by xdotool sleeps between its presses and the X server stamps
  // each press when it gets it, so on a loaded machine the sleep could
  // outlast the double-click time: Qt, which pairs presses by those
  // stamps, then saw two single clicks.  The first click is taken as a
  // single click; then the double-click time is one no scheduling delay
  // reaches, so the second click pairs with it; then the usual time again.
  PVellumNode Apple = P.Row("apple");
  ASSERT_TRUE(Click(P.On("apple"), "1"));
  EXPECT_FALSE(P.Tree->GetExpanded(Apple)) << "a single click expanded";
  const int DoubleClickTime = QApplication::doubleClickInterval();
  QApplication::setDoubleClickInterval(60000);
  const bool Clicked = Tool(XDoTool + TNames{"mousemove"} + P.At(P.On("apple")) + TNames{"click", "1"});
  const bool Expanded = Clicked && WaitUntil([&] { return P.Tree->GetExpanded(Apple); });
  Settle();
  QApplication::setDoubleClickInterval(DoubleClickTime);
  Spacing.Pressed(P.On("apple"));
  ASSERT_TRUE(Clicked);
  EXPECT_TRUE(Expanded) << "the double click did not expand";
  const TRect AppleRow = P.Tree->GetDisplayRect(Apple, 0, false);
  QPoint Button(-1, (AppleRow.Top + AppleRow.Bottom) / 2);
  for (int X = 0; X < 40 && Button.x() < 0; ++X) {
    THitInfo Hit;
    P.Tree->GetHitTestInfoAt(X, Button.y(), true, Hit);
    if (Hit.HitPositions.Contains(hiOnItemButton)) Button.setX(X + 2);  // a little inside the button
  }
  ASSERT_GE(Button.x(), 0) << "no expand button on apple's row";
  ASSERT_TRUE(Click(Button, "1"));
  EXPECT_FALSE(P.Tree->GetExpanded(Apple)) << "the expand button";

  // A check box shows pressed while the button is down and changes only
  // when the button comes up on its row: pressed, left for another row and
  // released there, nothing changes.
  struct TCheck {
    const char* Row;
    const char* ReleasedOn;  // nullptr: on the box itself
    TCheckState After;
  };
  const TCheck Checks[] = {
      {"date", nullptr, csCheckedNormal},
      {"date", "banana", csCheckedNormal},
      {"cherry", "banana", csUncheckedNormal},
      {"cherry", "cherry", csCheckedNormal},
      {"cherry", nullptr, csUncheckedNormal},
      {"date", nullptr, csUncheckedNormal},
  };
  for (const TCheck& C : Checks) {
    SCOPED_TRACE(std::string("check box of ") + C.Row + " released on " + (C.ReleasedOn ? C.ReleasedOn : "it"));
    const QPoint Box = P.Find(C.Row, hiOnItemCheckbox);
    ASSERT_GE(Box.x(), 0) << "no check box";
    const PVellumNode Node = P.Row(C.Row);
    const TCheckState Before = P.Tree->GetCheckState(Node);
    const TCheckState Others = P.Tree->GetCheckState(P.Row("banana"));
    Spacing.Before(Box);
    ASSERT_TRUE(Tool(XDoTool + TNames{"mousemove"} + P.At(Box) + TNames{"mousedown", "1"}));
    Spacing.Pressed(Box);
    const TCheckState Pressed = Before == csCheckedNormal ? csCheckedPressed : csUncheckedPressed;
    EXPECT_TRUE(WaitUntil([&] { return P.Tree->GetCheckState(Node) == Pressed; }))
        << "the box never showed pressed: " << int(P.Tree->GetCheckState(Node));
    const QPoint Release = C.ReleasedOn ? P.On(C.ReleasedOn) : Box;
    ASSERT_TRUE(Tool(XDoTool + TNames{"mousemove"} + P.At(Release) + TNames{"mouseup", "1"}));
    EXPECT_TRUE(WaitUntil([&] { return P.Tree->GetCheckState(Node) == C.After; }))
        << "check state " << int(P.Tree->GetCheckState(Node));
    EXPECT_EQ(P.Tree->GetCheckState(P.Row("banana")), Others) << "the row released on";
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  }

  // Keys: the focus walks, Shift extends, typing searches, Ctrl+A selects all.
  ASSERT_TRUE(Click(P.On("banana"), "1"));
  struct TKey {
    TNames Keys;
    const char* Focused;
    TNames Selected;
  };
  const TKey KeySteps[] = {
      {{"Down"}, "bar", {"bar"}},
      {{"End"}, "fig", {"fig"}},
      {{"Home"}, "apple", {"apple"}},
      {{"shift+Down"}, "banana", {"apple", "banana"}},
      // From the first row "b" finds banana, and "ba" still matches it.
      {{"Home", "b", "a"}, "banana", {"banana"}},
  };
  for (const TKey& K : KeySteps) {
    ASSERT_TRUE(Keys(K.Keys));
    EXPECT_EQ(P.Focused(), K.Focused) << K.Keys.back();
    EXPECT_EQ(P.Selected(), K.Selected) << K.Keys.back();
  }
  ASSERT_TRUE(Keys({"ctrl+a"}));
  for (const std::string& Name : P.TopOrder()) EXPECT_TRUE(P.Tree->GetSelected(P.Row(Name))) << "Ctrl+A: " << Name;

  // Page Down and Up move the focus by the whole rows a page holds: the
  // window is made low enough that a page holds fewer rows than the list
  // (how low it may go depends on the font; the page then holds Page rows).
  const QSize Size = P.Window.size();
  const int32_t RowHeight = int32_t(P.Tree->DefaultNodeHeight());
  P.Window.resize(Size.width(), Size.height() + 3 * RowHeight + RowHeight / 2 - P.Tree->RowAreaHeight());
  Settle();
  ASSERT_TRUE(WaitUntil([&] { return P.Tree->RowAreaHeight() < 5 * RowHeight; }))
      << "row area " << P.Tree->RowAreaHeight() << " for rows of " << RowHeight;
  Settle();
  const int Page = P.Tree->RowAreaHeight() / RowHeight;
  ASSERT_GE(Page, 1);
  const TNames Order = {"apple", "banana", "bar", "cherry", "date", "fig"};
  const int Last = int(Order.size()) - 1;
  struct TPageKey {
    TNames Keys;
    int Rows;  // rows moved, in pages; negative upwards
    bool Extends;
  };
  const TPageKey PageSteps[] = {
      {{"Home", "Next"}, 1, false},
      {{"Next"}, 1, false},
      {{"Prior"}, -1, false},
      {{"shift+Next"}, 1, true},
  };
  int At = 0;
  for (const TPageKey& K : PageSteps) {
    SCOPED_TRACE(K.Keys.back() + " with " + std::to_string(Page) + " rows a page");
    const int From = K.Keys.front() == "Home" ? 0 : At;
    At = std::clamp(From + K.Rows * Page, 0, Last);
    ASSERT_TRUE(Keys(K.Keys));
    EXPECT_EQ(P.Focused(), Order[size_t(At)]);
    const TNames Selected = K.Extends ? TNames(Order.begin() + std::min(From, At), Order.begin() + std::max(From, At) + 1)
                                      : TNames{Order[size_t(At)]};
    EXPECT_EQ(P.Selected(), Selected);
  }
  P.Window.resize(Size);
  ASSERT_TRUE(WaitUntil([&] { return P.Window.size() == Size; }));
  Settle();

  // A rubber band drawn from one row's second cell down to another's
  // selects the rows it crosses (whole rows are selected here).
  struct TBand {
    const char* From;
    const char* To;
    TNames Selected;
  };
  const TBand Bands[] = {
      {"banana", "cherry", {"banana", "bar", "cherry"}},
      {"fig", "bar", {"bar", "cherry", "date", "fig"}},
  };
  for (const TBand& B : Bands) {
    SCOPED_TRACE(std::string("band from ") + B.From + " to " + B.To);
    const auto& Cell = P.Tree->Header().Columns()[1];
    const QPoint Start(Cell.Left() + Cell.Width() / 2, P.On(B.From).y()), End(Start.x(), P.On(B.To).y());
    Spacing.Before(Start);
    ASSERT_TRUE(Tool(XDoTool + TNames{"mousemove"} + P.At(Start) + TNames{"mousedown", "1", "mousemove", "--sync"} +
                     P.At((Start + End) / 2) + TNames{"mousemove", "--sync"} + P.At(End)));
    Spacing.Pressed(Start);
    Settle();
    ASSERT_TRUE(Tool(XDoTool + TNames{"mouseup", "1"}));
    // On a busy machine the toolkit's reader thread may hand the release
    // over after one pass of the event loop: wait for its effect.
    WaitUntil([&] { return P.Selected() == B.Selected && !QWidget::mouseGrabber(); });
    EXPECT_EQ(P.Selected(), B.Selected);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  }

  // A header splitter dragged by 40 pixels widens its column by 40.
  const int32_t Before = P.Tree->Header().Columns()[0].Width();
  const QPoint Edge(Before, P.Tree->Header().GetHeight() / 2);
  Spacing.Before(Edge);
  ASSERT_TRUE(Tool(XDoTool + TNames{"mousemove"} + P.At(Edge) + TNames{"mousedown", "1", "mousemove", "--sync"} +
                   P.At(Edge + QPoint(20, 0)) + TNames{"mousemove", "--sync"} + P.At(Edge + QPoint(40, 0)) +
                   TNames{"mouseup", "1"}));
  Spacing.Pressed(Edge);
  WaitUntil([&] { return P.Tree->Header().Columns()[0].Width() == Before + 40 && !QWidget::mouseGrabber(); });
  EXPECT_EQ(P.Tree->Header().Columns()[0].Width(), Before + 40);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

  // Header clicks sort ascending, descending, ascending.
  const TNames Ascending = {"apple", "banana", "bar", "cherry", "date", "fig"};
  const TNames Descending(Ascending.rbegin(), Ascending.rend());
  for (const TNames* Expected : {&Ascending, &Descending, &Ascending}) {
    ASSERT_TRUE(Click(QPoint(40, P.Tree->Header().GetHeight() / 2), "1"));
    EXPECT_EQ(P.TopOrder(), *Expected);
  }

  // The first column's header dragged past the middle of the second: the
  // columns trade places, and the drop sorts nothing.
  ASSERT_EQ(P.Tree->Header().Columns()[0].Position(), 0);
  const int32_t HeaderMiddle = P.Tree->Header().GetHeight() / 2;
  const QPoint Grip(40, HeaderMiddle);
  const auto& Second = P.Tree->Header().Columns()[1];
  const QPoint Drop(Second.Left() + Second.Width() * 3 / 4, HeaderMiddle);
  Spacing.Before(Grip);
  ASSERT_TRUE(Tool(XDoTool + TNames{"mousemove"} + P.At(Grip) + TNames{"mousedown", "1", "mousemove", "--sync"} +
                   P.At(Grip + QPoint(QApplication::startDragDistance() + 4, 0)) + TNames{"mousemove", "--sync"} +
                   P.At((Grip + Drop) / 2) + TNames{"mousemove", "--sync"} + P.At(Drop)));
  Settle();
  ASSERT_TRUE(Tool(XDoTool + TNames{"mouseup", "1"}));
  WaitUntil([&] { return P.Tree->Header().Columns()[0].Position() == 1 && !QWidget::mouseGrabber(); });
  EXPECT_EQ(P.Tree->Header().Columns()[0].Position(), 1);
  EXPECT_EQ(P.Tree->Header().Columns()[1].Position(), 0);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  EXPECT_EQ(P.TopOrder(), Ascending) << "dropping a column is no sort click";
  Spacing.Pressed(Grip);

  // A right click opens the menu.
  ASSERT_TRUE(Click(P.On("cherry"), "3"));
  EXPECT_TRUE(WaitUntil([&] { return QApplication::activePopupWidget() == &P.Menu; })) << "no menu";
  P.Menu.close();
}

}  // namespace
}  // namespace Vellum
