// The usage frames in a test window on a real X server under openbox with
// tint2 as the panel, over five years of hourly usage: the mouse over the
// chart shows the hover box; the chart's mode icon and the keyboard choose
// Mirrored, which lands in the file's CONFIG; Right arrow on a day row
// loads its 24 hours; a right click and Exclude Application grey the row's
// text and change the file.  The mouse and the keyboard are xdotool's, the
// evidence is the screen (screenshots in build/test-artifacts/) and the
// sqlite3 shell.
//
// ctest runs this program under xvfb-run on a 1024 x 768 screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <memory>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/os/readable_color.h"
#include "platform/os/system_color.h"
#include "platform/ui/action_list.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/usage_db_builder.h"
#include "tests/support/usage_oracle.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "windows/general_usage_frame.h"
#include "windows/process_usage_frame.h"
#include "windows/usage_time_chart.h"

namespace Meterix::Testing {
namespace {

constexpr std::chrono::seconds Slow(20);
const TDateTime LastDay = EncodeDate(2024, 12, 31);

QImage Screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); }

void Save(const QImage& Shot, const std::string& Name) {
  QDir().mkpath(METERIX_ARTIFACT_DIR);
  Shot.save(QString::fromStdString(std::string(METERIX_ARTIFACT_DIR) + "/" + Name));
}

// Pixels of exactly Color inside Area of Shot.
int CountColor(const QImage& Shot, const QRect& Area, QRgb Color) {
  int N = 0;
  const QRect A = Area.intersected(Shot.rect());
  for (int Y = A.top(); Y <= A.bottom(); ++Y)
    for (int X = A.left(); X <= A.right(); ++X) N += (Shot.pixel(X, Y) & 0xFFFFFF) == (Color & 0xFFFFFF);
  return N;
}

int DifferentPixels(const QImage& A, const QImage& B, const QRect& Area) {
  int N = 0;
  for (int Y = Area.top(); Y <= Area.bottom(); ++Y)
    for (int X = Area.left(); X <= Area.right(); ++X) N += A.pixel(X, Y) != B.pixel(X, Y);
  return N;
}

void Xdotool(const std::vector<std::string>& Args) {
  std::vector<std::string> Command = {"/usr/bin/xdotool"};
  Command.insert(Command.end(), Args.begin(), Args.end());
  ToolOutput(Command);
  SyncWithX();
}

void MoveTo(const QPoint& P) { Xdotool({"mousemove", "--sync", std::to_string(P.x()), std::to_string(P.y())}); }

class UsageFrameX11 : public TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    if (const std::string Program = MissingProgram({"/usr/bin/openbox", "/usr/bin/tint2", "/usr/bin/xdotool",
                                                    "/usr/bin/sqlite3"});
        !Program.empty())
      GTEST_SKIP() << Program << " is missing (packages openbox, tint2, xdotool, sqlite3)";
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    Language().SetLanguage("English");
    Settings().DisplayOrder = 0;
    Settings().TrackMode = 1;
    Settings().UsageChartType = 0;
    Settings().DarkMode = false;
    // A light scheme, as a user's settings hold one.
    Settings().BackColor = Platform::RGBToColor(255, 255, 255);
    Settings().TextColor = Platform::RGBToColor(0, 0, 0);
    Settings().RecvColor = Platform::RGBToColor(200, 0, 0);
    Settings().SendColor = Platform::RGBToColor(0, 150, 0);
    TUsageDbShape Shape;
    Shape.LastDay = LastDay;
    Shape.Years = 5;
    Shape.Adapters = 4;
    Shape.Users = 3;
    Shape.Applications = 20;
    std::filesystem::copy_file(CachedUsageDb(::testing::TempDir() + "/usage_frame_x11_cache", Shape), File());
    Db = TMeterixDB::Open(File());
    ASSERT_FALSE(Db->IsFallback()) << Db->FallbackReason();
    ASSERT_TRUE(UseSharedOpenbox(true, Slow));
    WriteFile(DataFolder.File("tint2rc"), Tint2Config("bottom center horizontal", false));
    Panel = StartTint2(DataFolder.File("tint2rc"), DataFolder.File("tint2.log"));
  }
  void TearDown() override {
    Window.reset();
    Panel.reset();
    Db.reset();
    unsetenv("XDG_CONFIG_HOME");
  }
  std::string File() const { return DataFolder.File("Meterix.db3"); }

  // The test window: a Per Day frame over the five years and an
  // Applications frame over the last year, as the report fills them.
  void Open() {
    Window = std::make_unique<QTabWidget>();
    Window->setWindowTitle("usage frames");
    Days = new TfmGeneralUsageFrame;
    Apps = new TfmProcessUsageFrame;
    for (TfmUsageFrame* F : {static_cast<TfmUsageFrame*>(Days), static_cast<TfmUsageFrame*>(Apps)})
      F->SetDatabase(Db.get());
    Days->Initialize("Date", [] { return TUsageFilter{}; });
    Apps->Initialize("Application", [] { return TUsageFilter{}; });
    Window->addTab(Days, "Per Day");
    Window->addTab(Apps, "Applications");

    Days->BeginLoad();
    const auto DayRows = GetUsageDays(*Db, LastDay - 1825, LastDay, {});
    for (auto It = DayRows.rbegin(); It != DayRows.rend(); ++It) {
      TUsageTotals T;
      T.FirstDay = T.LastDay = T.PeriodStart = T.PeriodEnd = It->Day;
      T.DataIn = It->DataIn;
      T.DataOut = It->DataOut;
      Days->AddRow(Formatter().FormatDay(It->Day, true), Formatter().FormatDay(It->Day, false), T);
    }
    Days->FinishLoad();
    const TDateTime Lo = LastDay - 364;
    Apps->BeginLoad();
    for (const TProcessUsageItem& P : Db->GetProcessUsage(Lo, LastDay, hsIgnoreHour)) {
      TUsageTotals T;
      T.FirstDay = T.PeriodStart = Lo;
      T.LastDay = T.PeriodEnd = LastDay;
      T.DataIn = P.DataIn;
      T.DataOut = P.DataOut;
      Apps->AddRowData(
          std::make_unique<TProcessData>(P.FileDesc, P.FileName, P.FileBase, P.StoredDesc, P.Excluded, true),
          P.FileDesc, T);
    }
    Apps->FinishLoad();

    Window->resize(900, 640);
    Window->move(40, 20);
    Window->show();
    ASSERT_TRUE(WaitUntil([this] { return QueryX11Window(Window->winId()).Viewable; }, Slow));
    ASSERT_TRUE(WaitUntil([this] { return Window->isActiveWindow(); }, Slow));
    SyncWithX();
  }

  // The centre of a row's caption cell on the screen.
  static QPoint RowCenter(TfmUsageFrame& Frame, Vellum::PVellumNode Node) {
    const Vellum::TRect R = Frame.Tree().GetDisplayRect(Node, 0, true);
    return Frame.Tree().viewport()->mapToGlobal(QPoint(int(R.Left + R.Right) / 2, int(R.Top + R.Bottom) / 2));
  }
  static QRect RowRect(TfmUsageFrame& Frame, Vellum::PVellumNode Node) {
    const Vellum::TRect R = Frame.Tree().GetDisplayRect(Node, Vellum::NoColumn, false);
    return QRect(Frame.Tree().viewport()->mapToGlobal(QPoint(int(R.Left), int(R.Top))),
                 QSize(int(R.Width()), int(R.Height())));
  }

  std::unique_ptr<TMeterixDB> Db;
  std::unique_ptr<TDesktopProgram> Panel;
  std::unique_ptr<QTabWidget> Window;
  TfmGeneralUsageFrame* Days = nullptr;
  TfmProcessUsageFrame* Apps = nullptr;
};

TEST_F(UsageFrameX11, HoverModeMenuAndHoursOfTheDatedFrame) {
  Open();
  auto& Chart = dynamic_cast<TUsageTimeChart&>(*Days->Chart());
  ASSERT_TRUE(WaitUntil([&] { return !Chart.Frame().Empty() && Chart.PointCount() > 1800; }, Slow));
  Chart.Render();
  const QImage Before = Screen();
  Save(Before, "usage_frame_x11_start.png");

  // The mouse over the plot: a point is hot and the box shows.
  const QRect Plot = Chart.PlotRect();
  const QPoint Over = Chart.mapToGlobal(QPoint(Plot.center().x(), Plot.bottom() - 5));
  MoveTo(Over);
  ASSERT_TRUE(WaitUntil([&] { return Chart.HotIndex() >= 0; }, Slow));
  SyncWithX();
  const QImage Hover = Screen();
  Save(Hover, "usage_frame_x11_hover.png");
  const QRect ChartOnScreen(Chart.mapToGlobal(QPoint(0, 0)), Chart.size());
  EXPECT_GT(DifferentPixels(Before, Hover, ChartOnScreen), 500) << "no hover box on the screen";

  // The mode icon opens the menu; the keyboard chooses Mirrored.
  const QRect Icon = Chart.ModeIconRect();
  ASSERT_FALSE(Icon.isEmpty());
  Xdotool({"mousemove", "--sync", std::to_string(Chart.mapToGlobal(Icon.center()).x()),
           std::to_string(Chart.mapToGlobal(Icon.center()).y()), "click", "1"});
  ASSERT_TRUE(WaitUntil([&] { return Chart.ModeMenu().isVisible(); }, Slow));
  int Mirrored = -1, Index = 0;
  for (QAction* A : Chart.ModeMenu().actions()) {
    if (A->isSeparator()) continue;
    if (A->text() == "Mirrored") Mirrored = Index;
    ++Index;
  }
  ASSERT_GE(Mirrored, 0);
  for (int I = 0; I <= Mirrored; ++I) Xdotool({"key", "Down"});
  Xdotool({"key", "Return"});
  ASSERT_TRUE(WaitUntil([&] { return Chart.Mode() == TUsageChartMode::Mirrored; }, Slow));
  EXPECT_EQ(Sqlite3(File(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'UsageChartType'"), "1\n");
  SyncWithX();
  Save(Screen(), "usage_frame_x11_mirrored.png");

  // Right arrow on yesterday's row loads its hours.
  auto& Tree = Days->Tree();
  Vellum::PVellumNode Day = Tree.GetFirstChild(nullptr);
  ASSERT_NE(Day, nullptr);
  Xdotool({"mousemove", "--sync", std::to_string(RowCenter(*Days, Day).x()),
           std::to_string(RowCenter(*Days, Day).y()), "click", "1"});
  ASSERT_TRUE(WaitUntil([&] { return Tree.GetSelected(Day); }, Slow));
  Xdotool({"key", "Right"});
  ASSERT_TRUE(WaitUntil([&] { return Tree.GetFirstChildNoInit(Day) != nullptr; }, Slow));
  int Hours = 0;
  for (Vellum::PVellumNode H = Tree.GetFirstChild(Day); H; H = Tree.GetNextSibling(H)) ++Hours;
  const auto Want = SqliteRows(File(), "SELECT COUNT(DISTINCT HOUR) FROM USAGE WHERE DAY = '" +
                                           FormatSQLDate(Days->ItemOf(Day)->Totals.FirstDay) + "'");
  EXPECT_EQ(Hours, 24);
  EXPECT_EQ(std::to_string(Hours), Want[0][0]);
  SyncWithX();
  Save(Screen(), "usage_frame_x11_hours.png");
}

TEST_F(UsageFrameX11, ExcludingAnApplicationFromItsMenuGreysTheRowAndChangesTheFile) {
  Open();
  Window->setCurrentWidget(Apps);
  auto& Tree = Apps->Tree();
  Vellum::PVellumNode Row = Tree.GetFirstChild(nullptr);
  ASSERT_NE(Row, nullptr);
  auto* P = dynamic_cast<TProcessData*>(Apps->ItemOf(Row)->Data.get());
  ASSERT_NE(P, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Tree.isVisible(); }, Slow));
  SyncWithX();
  const QRect Band = RowRect(*Apps, Row);
  // The excluded grey, in the shade of it that reads on the list.
  const Platform::TRGB Ink =
      Platform::ColorToRGB(Platform::ReadableShade(Platform::RGBToColor(0xC0, 0xC0, 0xC0), Tree.Color()));
  const uint32_t Grey = uint32_t(Ink.R) << 16 | uint32_t(Ink.G) << 8 | Ink.B;
  EXPECT_GE(Platform::ContrastRatio(Ink, Platform::ColorToRGB(Platform::ResolveSystemColor(Tree.Color()))), 4.5);
  // Lines and edges may hold a few such pixels; black text holds none.
  const int GreyBefore = CountColor(Screen(), Band, Grey);

  const QPoint At = RowCenter(*Apps, Row);
  Xdotool({"mousemove", "--sync", std::to_string(At.x()), std::to_string(At.y()), "click", "3"});
  QMenu& Menu = Apps->PopupMenu();
  ASSERT_TRUE(WaitUntil([&] { return Menu.isVisible(); }, Slow));
  ASSERT_TRUE(WaitUntil([&] { return Apps->acExcluded().isEnabled(); }, Slow));
  SyncWithX();
  Save(Screen(), "usage_frame_x11_menu.png");
  const QRect Item = Menu.actionGeometry(&Apps->acExcluded());
  ASSERT_FALSE(Item.isEmpty());
  const QPoint Click = Menu.mapToGlobal(Item.center());
  Xdotool({"mousemove", "--sync", std::to_string(Click.x()), std::to_string(Click.y()), "click", "1"});
  ASSERT_TRUE(WaitUntil([&] { return P->Excluded; }, Slow));
  EXPECT_EQ(Sqlite3(File(), "SELECT EXCLUDED FROM PROCESS WHERE FILE_NAME = " + SqlQuote(P->FileName)), "1\n");

  // Another row selected, the excluded one shows its own colours.
  const QPoint Other = RowCenter(*Apps, Tree.GetNextSibling(Row));
  Xdotool({"mousemove", "--sync", std::to_string(Other.x()), std::to_string(Other.y()), "click", "1"});
  ASSERT_TRUE(WaitUntil([&] { return !Tree.GetSelected(Row); }, Slow));
  QImage Shot;
  EXPECT_TRUE(WaitUntil(
      [&] {
        SyncWithX();
        Shot = Screen();
        return CountColor(Shot, Band, Grey) > GreyBefore + 30;
      },
      Slow))
      << "the excluded row's text is not " << std::hex << Grey;
  Save(Shot, "usage_frame_x11_excluded.png");
}

}  // namespace
}  // namespace Meterix::Testing
