// The properties window as its callers use it: rows added in order and
// read back from the list's cells, the window's layout (no header, the
// value column taking the rest of the width, several rows selectable with
// the mouse), its place over the owner, and that it frees itself and its
// rows on closing or with its owner.  The rows' texts are long enough to
// live on the heap, so the leak checker sees any row that is not freed.
#include "shell/process_properties.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QtTest/QTest>
#include <string>
#include <vector>

#include "core/settings/language.h"
#include "vellum/qt/vellum_string_tree.h"

namespace Meterix {
namespace {

using TRow = std::pair<std::string, std::string>;

const std::vector<TRow> Rows = {
    {"Process ID", "1234, 5678"},
    {"Application", "/usr/lib/some-browser/some-browser-bin --with-a-long-path"},
    {"Description", "A web browser with a description longer than a short string"},
    {"", ""},
    {"Name = with = equals", "Ünïcödé value ☃ and \"quotes\""},
};

void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

std::vector<TRow> CellTexts(Vellum::TVellumStringTree& Tree) {
  std::vector<TRow> Out;
  for (Vellum::PVellumNode Node = Tree.GetFirst(); Node; Node = Tree.GetNext(Node))
    Out.emplace_back(Tree.GetText(Node, 0), Tree.GetText(Node, 1));
  return Out;
}

class ProcessPropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override { Language().SetLanguage("English"); }
  void TearDown() override {
    Language().SetLanguage("English");
    FlushDeletes();
  }
};

TEST_F(ProcessPropertiesTest, RowsKeepTheirOrderAndShowNameAndValue) {
  QWidget Owner;
  auto* Window = new TfmProcessProperties(&Owner);
  for (const auto& [Name, Value] : Rows) Window->AddProperty(Name, Value);
  auto& List = Window->Properties();
  EXPECT_EQ(List.RootNodeCount(), Rows.size());
  EXPECT_EQ(CellTexts(List), Rows);
  for (Vellum::PVellumNode Node = List.GetFirst(); Node; Node = List.GetNext(Node))
    EXPECT_EQ(List.GetNodeLevel(Node), 0u) << "every row is top-level";
  Window->close();
}

TEST_F(ProcessPropertiesTest, LayoutIsTwoColumnsWithoutHeaderAndTheValueTakesTheRest) {
  QWidget Owner;
  Owner.setGeometry(50, 60, 900, 700);
  Owner.show();
  auto* Window = new TfmProcessProperties(&Owner);
  for (const auto& [Name, Value] : Rows) Window->AddProperty(Name, Value);
  Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));
  auto& List = Window->Properties();
  EXPECT_TRUE(Window->isWindow());
  EXPECT_EQ(Window->size(), QSize(TfmProcessProperties::FormWidth, TfmProcessProperties::FormHeight));
  EXPECT_EQ(Window->windowTitle().toStdString(), "Properties");
  EXPECT_FALSE(List.Header().Options.Contains(Vellum::hoVisible));
  ASSERT_EQ(List.Header().Columns().Count(), 2);
  EXPECT_EQ(List.Header().Columns()[0].Width(), TfmProcessProperties::NameWidth);
  EXPECT_EQ(List.Header().Columns()[1].Width(), List.viewport()->width() - TfmProcessProperties::NameWidth)
      << "the value column fills the window";
  // Centred over the owner.
  const QPoint Offset = Window->frameGeometry().center() - Owner.frameGeometry().center();
  EXPECT_LE(Offset.manhattanLength(), 2) << Offset.x() << "," << Offset.y();

  // Wider window, wider value column; the name column keeps its width.
  Window->resize(TfmProcessProperties::FormWidth + 100, TfmProcessProperties::FormHeight);
  QApplication::processEvents();
  EXPECT_EQ(List.Header().Columns()[0].Width(), TfmProcessProperties::NameWidth);
  EXPECT_EQ(List.Header().Columns()[1].Width(), List.viewport()->width() - TfmProcessProperties::NameWidth);

  // Click the first row, control-click the third: both selected.
  const auto RowCentre = [&](int Row) {
    const Vellum::TRect R = List.GetDisplayRect(List.GetFirst(), Vellum::NoColumn, false);
    const int Height = R.Bottom - R.Top;
    return QPoint(TfmProcessProperties::NameWidth / 2, R.Top + Row * Height + Height / 2);
  };
  QTest::mouseClick(List.viewport(), Qt::LeftButton, Qt::NoModifier, RowCentre(0));
  QTest::mouseClick(List.viewport(), Qt::LeftButton, Qt::ControlModifier, RowCentre(2));
  EXPECT_EQ(List.SelectedCount(), 2u);
  std::vector<std::string> Selected;
  for (Vellum::PVellumNode Node = List.GetFirstSelected(); Node; Node = List.GetNextSelected(Node))
    Selected.push_back(List.GetText(Node, 0));
  EXPECT_EQ(Selected, (std::vector<std::string>{"Process ID", "Description"}));

  QDir().mkpath(METERIX_ARTIFACT_DIR);
  Window->grab().save(QString(METERIX_ARTIFACT_DIR) + "/process_properties.png");
  Window->close();
}

TEST_F(ProcessPropertiesTest, CaptionInTheUsersLanguage) {
  for (const char* Lang : {"English", "German", "Japanese"}) {
    Language().SetLanguage(Lang);
    auto* Window = new TfmProcessProperties();
    EXPECT_EQ(Window->windowTitle().toStdString(), Language().Translate("Properties")) << Lang;
    if (std::string(Lang) != "English") {
      EXPECT_NE(Window->windowTitle().toStdString(), "Properties") << Lang;
    }
    Window->close();
  }
}

TEST_F(ProcessPropertiesTest, FreesItselfOnCloseOrWithItsOwner) {
  // Closed by the user (the close box or Alt+F4 end in close()).
  {
    QWidget Owner;
    QPointer<TfmProcessProperties> Window = new TfmProcessProperties(&Owner);
    for (const auto& [Name, Value] : Rows) Window->AddProperty(Name, Value);
    Window->show();
    EXPECT_TRUE(Window->close());
    FlushDeletes();
    EXPECT_TRUE(Window.isNull()) << "the window frees itself on close";
  }
  // Still open when its owner goes.
  QPointer<TfmProcessProperties> Orphan;
  {
    QWidget Owner;
    Orphan = new TfmProcessProperties(&Owner);
    for (const auto& [Name, Value] : Rows) Orphan->AddProperty(Name, Value);
    Orphan->show();
  }
  EXPECT_TRUE(Orphan.isNull());
  // Without an owner it is centred on the screen and still frees itself.
  QPointer<TfmProcessProperties> Alone = new TfmProcessProperties();
  Alone->AddProperty("Process ID", "42");
  Alone->show();
  const QRect Screen = Alone->screen()->availableGeometry();
  const QPoint Offset = Alone->frameGeometry().center() - Screen.center();
  EXPECT_LE(Offset.manhattanLength(), 2) << Offset.x() << "," << Offset.y();
  Alone->close();
  FlushDeletes();
  EXPECT_TRUE(Alone.isNull());
}

}  // namespace
}  // namespace Meterix
