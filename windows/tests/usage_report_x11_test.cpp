// The usage report window on a real X server under openbox with tint2 as
// the panel, over a year of hourly usage on three adapters: the Display
// menu's hour and adapter items, chosen with xdotool's mouse, change the
// Per Month rows to what the sqlite3 shell counts on the base tables, and
// the toolbar's Export, answered by typing a name into the save dialog,
// writes a CSV file holding exactly those rows and their Total.  The
// screen is read back with tesseract: the Total row's received count
// (bytes as the unit) shows in the window.
//
// ctest runs this program under xvfb-run on a 1280 x 1024 screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <tuple>

#include "core/formats/date_format.h"
#include "core/formats/report_writer_csv.h"
#include "core/settings/color_scheme.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/storage/sqlite_db.h"
#include "platform/os/readable_color.h"
#include "platform/ui/tests/modal_answer.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/usage_db_builder.h"
#include "tests/support/usage_oracle.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "shell/adapter_item_ex.h"
#include "shell/adapter_list_ex.h"
#include "shell/dark_mode.h"
#include "traffic/adapter_list.h"
#include "traffic/if_list.h"
#include "traffic/multi_sync.h"
#include "traffic/net_selection.h"
#include "traffic/tests/fake_uplink.h"
#include "traffic/traffic_monitor.h"
#include "traffic/uptime.h"
#include "windows/adapters_dialog.h"
#include "windows/general_usage_frame.h"
#include "windows/usage_chart_base.h"
#include "windows/usage_report.h"
#include "windows/usage_time_chart.h"

namespace Meterix::Testing {
namespace {

constexpr std::chrono::seconds Slow(60);
const TDateTime LastDay = EncodeDate(2024, 12, 31);

struct TRow {
  std::string Caption;
  uint64_t In = 0, Out = 0;
  bool operator==(const TRow&) const = default;
};

void PrintTo(const TRow& R, std::ostream* Out) { *Out << R.Caption << " " << R.In << "/" << R.Out; }

void Xdotool(const std::vector<std::string>& Args) {
  std::vector<std::string> Command = {"/usr/bin/xdotool"};
  Command.insert(Command.end(), Args.begin(), Args.end());
  ToolOutput(Command);
}

// A left click at P of W, by the X server's pointer.
void Click(QWidget& W, const QPoint& P) {
  const QPoint At = W.mapToGlobal(P);
  Xdotool({"mousemove", "--sync", std::to_string(At.x()), std::to_string(At.y()), "click", "1"});
}

// Each line of the window's picture as tesseract reads it, digits only:
// separators and blanks between digits do not matter.
std::vector<std::string> DigitLines(WId Window, const std::string& Png) {
  EXPECT_EQ(RunProgram({"/usr/bin/import", "-window", std::to_string(Window), "-resize", "300%", Png}), 0);
  std::string Text;
  RunProgram({"/usr/bin/tesseract", Png, "stdout"}, &Text);
  std::vector<std::string> Lines;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) {
    std::string Digits;
    for (char C : Line)
      if (C >= '0' && C <= '9') Digits += C;
    if (!Digits.empty()) Lines.push_back(Digits);
  }
  return Lines;
}

// The cells of one CSV line, quotes undone.
std::vector<std::string> CsvCells(const std::string& Line) {
  std::vector<std::string> Cells(1);
  bool Quoted = false;
  for (size_t I = 0; I < Line.size(); ++I) {
    const char C = Line[I];
    if (Quoted && C == '"' && I + 1 < Line.size() && Line[I + 1] == '"') {
      Cells.back() += '"';
      ++I;
    } else if (C == '"') {
      Quoted = !Quoted;
    } else if (C == ',' && !Quoted) {
      Cells.emplace_back();
    } else if (C != '\r') {
      Cells.back() += C;
    }
  }
  return Cells;
}

class UsageReportX11 : public TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    if (const std::string Program = MissingProgram({"/usr/bin/openbox", "/usr/bin/tint2", "/usr/bin/xdotool",
                                                    "/usr/bin/sqlite3", "/usr/bin/import", "/usr/bin/tesseract"});
        !Program.empty())
      GTEST_SKIP() << Program << " is missing (scripts/install-deps brings it)";
    // One thread per reading: tesseract's own threads crawl on a busy machine.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    TUsageDbShape Shape;
    Shape.LastDay = LastDay;
    Shape.Years = 1;
    Shape.Adapters = 3;
    Shape.Users = 2;
    std::filesystem::copy_file(CachedUsageDb(::testing::TempDir() + "/usage_report_x11_cache", Shape), File());
    // Peak, off-peak and ignored hours all hold traffic.
    Sqlite3(File(), "UPDATE HOUR SET STATUS = 'N' WHERE HOUR_DAY < 7 OR WEEK_DAY = 0;"
                    "UPDATE HOUR SET STATUS = 'I' WHERE HOUR_DAY = 12");
    SetClockForTests([] { return ComposeDateTime(LastDay, EncodeTime(12, 30, 0)); });
    Language().SetLanguage("English");
    ASSERT_FALSE(Database().IsFallback()) << Database().FallbackReason();
    Settings().MonthStartsOn = 1;
    Settings().TrackMode = 0;
    Settings().EnablePeerSync = false;
    Settings().DisplayOrder = 0;
    Settings().VolumeUnit = 4;  // bytes: the screen shows whole counts
    Settings().ShowUsageChart = false;
    CSVSeparator = ',';
    // The stored adapters make the Display menu's adapter items; no system
    // adapter is read.
    AdapterList().CreateIfList = [this] { return std::make_unique<TFakeUplinkList>(System); };
    AdapterList().Load(Database());
    TrafficMonitor().Publish();
    TfmUsageReport::SaveUsageHook = [] {};
    ASSERT_TRUE(UseSharedOpenbox(true, Slow));
    WriteFile(DataFolder.File("tint2rc"), Tint2Config("bottom center horizontal", false));
    Panel = StartTint2(DataFolder.File("tint2rc"), DataFolder.File("tint2.log"));
  }
  void TearDown() override {
    Report.reset();
    Panel.reset();
    TfmUsageReport::SaveUsageHook = nullptr;
    CSVSeparator = 0;
    FreeTrafficMonitor();
    FreeUptime();
    FreeAdapterList();
    FreeKnownNetworks();
    FreeMultiSync();
    FreeDatabase();
    SetClockForTests(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("OMP_THREAD_LIMIT");
  }
  std::string File() const { return DataFolder.File("Meterix.db3"); }

  void Open() {
    Report = std::make_unique<TfmUsageReport>();
    Report->resize(1100, 760);
    Report->move(20, 20);
    Report->show();
    ASSERT_TRUE(WaitUntil([this] { return QueryX11Window(Report->winId()).Viewable; }, Slow));
    ASSERT_TRUE(WaitUntil([this] { return Report->isActiveWindow(); }, Slow));
    SyncWithX();
  }

  // Display, then Item, both clicked with the mouse.  The button runs its
  // menu in an event loop of its own: the item is clicked from inside it.
  void ChooseFromDisplay(QAction* Item) {
    ASSERT_NE(Item, nullptr);
    QMenu* Menu = Report->pmDisplay;
    auto* Poll = new QTimer(Report.get());
    QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, Menu, Item] {
      if (!Menu->isVisible()) return;
      Poll->stop();
      Poll->deleteLater();
      SyncWithX();
      Click(*Menu, Menu->actionGeometry(Item).center());
    });
    Poll->start(20);
    Click(*Report->tbDisplay, Report->tbDisplay->rect().center());
    ASSERT_TRUE(WaitUntil([&] { return Item->isChecked() && !Menu->isVisible(); }, Slow))
        << "the clicks did not choose " << Item->text().toStdString();
  }

  // The Per Month rows other than Total, in the list's order.
  std::vector<TRow> Shown() {
    std::vector<TRow> Rows;
    auto& Tree = Report->fmPerMonth->Tree();
    for (auto N = Tree.GetFirstChild(nullptr); N; N = Tree.GetNextSibling(N)) {
      const auto* Item = Report->fmPerMonth->ItemOf(N);
      if (Item && !Item->IsTotal) Rows.push_back({Item->ToString(), Item->Totals.DataIn, Item->Totals.DataOut});
    }
    return Rows;
  }

  // The shell's months under F, newest first, captioned as the list does.
  std::vector<TRow> Want(const TUsageFilter& F) {
    std::vector<TRow> Rows;
    for (const auto& R : SqliteRows(File(), "SELECT strftime('%Y-%m-01', U.DAY), TOTAL(U.DATA_IN), "
                                            "TOTAL(U.DATA_OUT) " + OracleUsageRows(F) +
                                                " GROUP BY 1 HAVING TOTAL(U.DATA_IN) + TOTAL(U.DATA_OUT) > 0 "
                                                "ORDER BY 1 DESC"))
      Rows.push_back({FormatDateTime("mmm yyyy", ParseSQLDateTime(R[0])), OracleBytes(R[1]), OracleBytes(R[2])});
    return Rows;
  }

  // Export on the toolbar, the save dialog answered by typing Path.
  void ExportTo(const std::string& Path) {
    AnswerNextModal<QFileDialog>(
        [Path](QFileDialog& Dialog) {
          ASSERT_TRUE(WaitUntil([&] { return Dialog.isActiveWindow(); }, Slow)) << "the save dialog has no focus";
          SyncWithX();
          Xdotool({"type", "--delay", "20", Path});
          Xdotool({"key", "Return"});
        },
        int(std::chrono::milliseconds(Slow).count()));
    QWidget* Button = Report->tbMain->widgetForAction(Report->acExport);
    ASSERT_NE(Button, nullptr);
    Click(*Button, Button->rect().center());
    ASSERT_TRUE(WaitUntil([&] { return FileExists(Path); }, Slow)) << "Export wrote no " << Path;
  }

  TFakeUplink System;
  std::unique_ptr<TDesktopProgram> Panel;
  std::unique_ptr<TfmUsageReport> Report;
};

TEST_F(UsageReportX11, HourAndAdapterChoicesChangeTheRowsAndExportWritesThem) {
  Open();
  const QRect Tab = Report->pcMain->tabBar()->tabRect(TfmUsageReport::tbPerMonth);
  Click(*Report->pcMain->tabBar(), Tab.center());
  ASSERT_TRUE(WaitUntil([this] { return Report->ActiveTab() == TfmUsageReport::tbPerMonth; }, Slow));

  // The first adapter item after All Connections, and its stored name.
  const auto Actions = Report->pmDisplay->actions();
  const auto AllAt = std::find(Actions.begin(), Actions.end(), Report->pmiAllAdapters);
  ASSERT_NE(AllAt, Actions.end());
  ASSERT_NE(AllAt + 1, Actions.end()) << "no adapter in the Display menu";
  QAction* AdapterItem = *(AllAt + 1);
  std::string Adapter;
  for (const TAdapterSnapshot& A : PublishedSnapshot()->Adapters)
    if (A.Description == AdapterItem->text().toStdString()) Adapter = A.Name;
  ASSERT_FALSE(Adapter.empty()) << "no adapter shown as " << AdapterItem->text().toStdString();

  struct TCase {
    const char* Name;
    QAction* TfmUsageReport::*Hours;
    THourStatus Status;
    bool OneAdapter;
  };
  const TCase Cases[] = {
      {"all", &TfmUsageReport::acAllHours, hsIgnoreHour, false},
      {"peak", &TfmUsageReport::acOnPeak, hsOnPeakHour, false},
      {"off_peak_one_adapter", &TfmUsageReport::acOffPeak, hsOffPeakHour, true},
      {"all_hours_one_adapter", &TfmUsageReport::acAllHours, hsIgnoreHour, true},
  };
  std::vector<TRow> Before;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    QAction* Hours = (*Report).*C.Hours;
    if (!Hours->isChecked()) ChooseFromDisplay(Hours);
    QAction* AdapterChoice = C.OneAdapter ? AdapterItem : Report->pmiAllAdapters;
    if (!AdapterChoice->isChecked()) ChooseFromDisplay(AdapterChoice);
    const TUsageFilter F{C.Status, "", C.OneAdapter ? Adapter : ""};
    const std::vector<TRow> Rows = Want(F);
    ASSERT_FALSE(Rows.empty());
    EXPECT_EQ(Shown(), Rows);
    EXPECT_NE(Rows, Before) << "the choice changed nothing the shell counts";
    Before = Rows;

    // The window shows the Total row's received count.
    uint64_t In = 0, Out = 0;
    for (const TRow& R : Rows) {
      In += R.In;
      Out += R.Out;
    }
    const std::string Png = DataFolder.File(std::string("report_") + C.Name + ".png");
    std::vector<std::string> Lines;
    EXPECT_TRUE(WaitUntil(
        [&] {
          SyncWithX();
          Lines = DigitLines(Report->winId(), Png);
          return std::any_of(Lines.begin(), Lines.end(),
                             [&](const std::string& L) { return L.find(std::to_string(In)) != std::string::npos; });
        },
        Slow))
        << "received " << In << " not read; read: " << ::testing::PrintToString(Lines);
    std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
    std::filesystem::copy_file(Png, std::string(METERIX_ARTIFACT_DIR) + "/usage_report_x11_" + C.Name + ".png",
                               std::filesystem::copy_options::overwrite_existing);

    // Export writes the caption, the header and one record per row.
    const std::string Csv = DataFolder.File(std::string("export_") + C.Name + ".csv");
    ExportTo(Csv);
    std::istringstream Text(ReadFile(Csv));
    std::vector<std::vector<std::string>> Records;
    // The writer ends the table with an empty line.
    for (std::string Line; std::getline(Text, Line);)
      if (!Line.empty() && Line != "\r") Records.push_back(CsvCells(Line));
    ASSERT_GE(Records.size(), 3u);
    EXPECT_EQ(Records[0], std::vector<std::string>{Report->windowTitle().toStdString()});
    EXPECT_EQ(Records[1], (std::vector<std::string>{"Month", "Received", "Sent", "Total"}));
    std::vector<TRow> Written;
    std::vector<std::vector<std::string>> Totals;
    for (size_t I = 2; I < Records.size(); ++I) {
      ASSERT_EQ(Records[I].size(), 4u) << ::testing::PrintToString(Records[I]);
      const TRow R{Records[I][0], std::stoull(Records[I][1]), std::stoull(Records[I][2])};
      EXPECT_EQ(std::stoull(Records[I][3]), R.In + R.Out) << R.Caption;
      if (R.Caption == "Total")
        Totals.push_back(Records[I]);
      else
        Written.push_back(R);
    }
    EXPECT_EQ(Written, Rows);
    EXPECT_EQ(Totals, (std::vector<std::vector<std::string>>{
                          {"Total", std::to_string(In), std::to_string(Out), std::to_string(In + Out)}}));
  }
}

// The adapters dialog as it opens: the first row is chosen and its details
// line says what it is without a click.  The machine's first adapter with
// an IPv4 address (loopback is not listed) comes first, a stored one
// without addresses after it.
void AdaptersPicture(const std::string& Mode) {
  std::string Name, Address;
  {
    const std::unique_ptr<TIfList> Ifs = TIfList::CreatePlatform();
    for (int I = 0; I < Ifs->Count() && Name.empty(); ++I)
      if (!(*Ifs)[I].IPv4Addrs.empty()) {
        Name = (*Ifs)[I].Name;
        char Buffer[INET_ADDRSTRLEN] = {};
        const uint32_t A = (*Ifs)[I].IPv4Addrs.front();
        inet_ntop(AF_INET, &A, Buffer, sizeof Buffer);
        Address = Buffer;
      }
  }
  if (Name.empty()) GTEST_SKIP() << "no adapter with an IPv4 address on this machine";
  FreeTrafficMonitor();
  FreeAdapterList();
  SetAdapterList(std::make_unique<TAdapterListEx>());
  AdapterList().Add(std::make_unique<TAdapterItemEx>(Name, "Wired", akAdapter)).SetActive(true);
  AdapterList().Add(std::make_unique<TAdapterItemEx>("wan9", "Uplink", akAdapter)).SetActive(false);
  TfmAdapters D;
  D.move(40, 40);
  D.show();
  ASSERT_TRUE(WaitUntil([&] { return QueryX11Window(D.winId()).Viewable && D.isActiveWindow(); }, Slow));
  SyncWithX();
  EXPECT_EQ(D.SelectedName(), Name);
  EXPECT_TRUE(D.lbDetails->text().startsWith(QString::fromStdString("IP address: " + Address)))
      << D.lbDetails->text().toStdString();
  SyncWithX();
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  EXPECT_EQ(RunProgram({"/usr/bin/import", "-window", std::to_string(D.winId()),
                        std::string(METERIX_ARTIFACT_DIR) + "/adapters_dialog_open_" + Mode + ".png"}),
            0);
}

// In light mode here; the pictures test below ends with it in dark mode
// (dark mode, once on, stays on in the process).
TEST_F(UsageReportX11, TheAdaptersDialogOpensWithTheFirstRowsDetails) { AdaptersPicture("light"); }

// Pictures a person judges, in light and then in dark mode, each with what
// can be checked of it: the report at its own size (General after a
// restore that changed the pane types, the Per Day and Per Month charts
// with their labels, a database without usage), the list's header with
// the pointer over a caption and then over the rows below it, and the
// adapters dialog as it opens.
TEST_F(UsageReportX11, PicturesInLightAndDarkMode) {
  const auto Shot = [](QWidget& W, const std::string& Name) {
    SyncWithX();
    std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
    EXPECT_EQ(RunProgram({"/usr/bin/import", "-window", std::to_string(W.winId()),
                          std::string(METERIX_ARTIFACT_DIR) + "/" + Name + ".png"}),
              0);
  };
  const auto OpenAtItsSize = [this] {
    Report = std::make_unique<TfmUsageReport>();
    Report->move(20, 20);
    Report->show();
    ASSERT_TRUE(WaitUntil([this] { return QueryX11Window(Report->winId()).Viewable; }, Slow));
    ASSERT_TRUE(WaitUntil([this] { return Report->isActiveWindow(); }, Slow));
    SyncWithX();
  };
  const std::string Full = DataFolder.File("full.DB3");
  for (const bool Dark : {false, true}) {
    SCOPED_TRACE(Dark ? "dark" : "light");
    const std::string Mode = Dark ? "dark" : "light";
    if (Dark) {
      // Once per process, as the program does at start.
      static TDarkMode DarkMode;
      DarkMode.Enable();
      ASSERT_TRUE(DarkMode.Enabled());
      Settings().DarkMode = true;
    }
    Settings().ShowUsageChart = true;
    Settings().VolumeUnit = 0;
    // The default scheme's chart colours (the builder's file stores none).
    const TColorScheme* Scheme = ColorSchemes().Find(TSettings::DefaultColorScheme());
    ASSERT_NE(Scheme, nullptr);
    Settings().RecvColor = Scheme->Recv;
    Settings().SendColor = Scheme->Send;
    Settings().BackColor = Scheme->Back;
    Settings().TextColor = Scheme->Text;
    Settings().GeneralLeftPane = 0;
    Settings().GeneralRightPane = 5;
    Settings().Save();
    if (!Dark) {
      ASSERT_TRUE(TfmUsageReport(nullptr).BackupTo(Full));
    }
    OpenAtItsSize();

    // A restored file whose panes are This Year and Current session: the
    // two-second refresh shows their captions over their figures.
    const std::string Copy = DataFolder.File("restore_" + Mode + ".DB3");
    std::filesystem::copy_file(Full, Copy, std::filesystem::copy_options::overwrite_existing);
    Sqlite3(Copy, "INSERT OR REPLACE INTO CONFIG VALUES ('GeneralLeftPane', '3');"
                  "INSERT OR REPLACE INTO CONFIG VALUES ('GeneralRightPane', '6')");
    AnswerNextModal<QMessageBox>([](QMessageBox& B) { B.accept(); });
    ASSERT_TRUE(Report->RestoreFrom(Copy));
    EXPECT_TRUE(WaitUntil([&] { return Report->lbLeftPane->text().startsWith(QStringLiteral("This Year")); }, Slow))
        << Report->lbLeftPane->text().toStdString();
    EXPECT_TRUE(Report->lbRightPane->text().startsWith(QStringLiteral("Current session")));
    // The values in the graph colours read on the tab.
    const QColor Ground = Report->lbLeftRecvValue->parentWidget()->palette().color(QPalette::Window);
    for (QLabel* L : {Report->lbLeftRecvValue, Report->lbLeftSentValue, Report->lbLeftTotalValue}) {
      const QColor Ink = L->palette().color(QPalette::WindowText);
      EXPECT_GT(Ink.hsvSaturation(), 100) << "a shade of the graph colour, not grey: " << Ink.name().toStdString();
      EXPECT_GE(Platform::ContrastRatio({uint8_t(Ink.red()), uint8_t(Ink.green()), uint8_t(Ink.blue())},
                                        {uint8_t(Ground.red()), uint8_t(Ground.green()), uint8_t(Ground.blue())}),
                4.5)
          << L->objectName().toStdString();
    }
    Shot(*Report, "usage_report_general_after_restore_" + Mode);

    // The charts at the panel's first height.  Bars carry labels under
    // them, and so do the lines of a chart of more days than bars fit.
    const auto ChartPicture = [&](TfmUsageReport::TTab Tab, TfmUsageFrame* Frame, const std::string& Name) {
      SCOPED_TRACE(Name);
      Click(*Report->pcMain->tabBar(), Report->pcMain->tabBar()->tabRect(Tab).center());
      ASSERT_TRUE(WaitUntil([&] { return Report->ActiveTab() == Tab; }, Slow));
      auto* Chart = dynamic_cast<TUsageTimeChart*>(Frame->Chart());
      ASSERT_NE(Chart, nullptr);
      ASSERT_TRUE(WaitUntil([&] { return Chart->isVisible() && !Chart->DrawnTexts().empty(); }, Slow));
      SyncWithX();
      int Labels = 0;
      for (const auto& T : Chart->DrawnTexts()) {
        if (T.Box.left() < Chart->PlotRect().left()) continue;  // the scale
        ++Labels;
        EXPECT_LE(T.Box.bottom(), Chart->Frame().Height() - 1) << T.Text;
        EXPECT_EQ(T.Shown, T.Text);
      }
      EXPECT_GT(Labels, 0) << "no label under the " << (Chart->UseLines() ? "lines" : "bars") << " at "
                           << Chart->height() << " pixels";
      Shot(*Report, "usage_report_" + Name + "_" + Mode);
    };
    ChartPicture(TfmUsageReport::tbPerMonth, Report->fmPerMonth, "per_month");
    ChartPicture(TfmUsageReport::tbPerDay, Report->fmPerDay, "per_day_a_year");
    {
      // A month of days: one bar each.
      const std::string Month = DataFolder.File("month_" + Mode + ".DB3");
      std::filesystem::copy_file(Copy, Month, std::filesystem::copy_options::overwrite_existing);
      Sqlite3(Month, "DELETE FROM USAGE WHERE DAY < '" + FormatSQLDate(LastDay - 30) + "'");
      AnswerNextModal<QMessageBox>([](QMessageBox& B) { B.accept(); });
      ASSERT_TRUE(Report->RestoreFrom(Month));
      Report->LoadActiveTab();
      ChartPicture(TfmUsageReport::tbPerDay, Report->fmPerDay, "per_day_a_month");
      AnswerNextModal<QMessageBox>([](QMessageBox& B) { B.accept(); });
      ASSERT_TRUE(Report->RestoreFrom(Copy));
    }
    Click(*Report->pcMain->tabBar(), Report->pcMain->tabBar()->tabRect(TfmUsageReport::tbPerMonth).center());
    ASSERT_TRUE(WaitUntil([&] { return Report->ActiveTab() == TfmUsageReport::tbPerMonth; }, Slow));
    Report->LoadActiveTab();

    // The header of the month list: hot under the pointer and readable,
    // cool again once the pointer is over the rows of the same column.
    auto& Tree = Report->fmPerMonth->Tree();
    const auto& Column = Tree.Header().Columns()[1];
    const QPoint OnCaption(Column.Left() + Column.Width() / 2, Tree.Header().GetHeight() / 2);
    const QPoint OnRows(OnCaption.x(), Tree.Header().GetHeight() + 40);
    const auto MoveTo = [&](QPoint P) {
      const QPoint G = Tree.viewport()->mapToGlobal(P);
      Xdotool({"mousemove", "--sync", std::to_string(G.x()), std::to_string(G.y())});
    };
    MoveTo(OnCaption);
    ASSERT_TRUE(WaitUntil([&] { return Tree.Header().Columns().HoverIndex() == 1; }, Slow));
    Tree.viewport()->repaint();
    SyncWithX();
    {
      // The caption's ink against the cell's face, read off the screen.
      const QRect Cell(Tree.viewport()->mapToGlobal(QPoint(Column.Left() + 2, 2)),
                       QSize(Column.Width() - 4, Tree.Header().GetHeight() - 4));
      const QImage Screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      const QColor Face = Screen.pixelColor(Cell.topLeft() + QPoint(1, 1));
      double Best = 1;
      for (int Y = Cell.top(); Y <= Cell.bottom(); ++Y)
        for (int X = Cell.left(); X <= Cell.right(); ++X) {
          const QColor C = Screen.pixelColor(X, Y);
          Best = std::max(Best, Platform::ContrastRatio({uint8_t(C.red()), uint8_t(C.green()), uint8_t(C.blue())},
                                                        {uint8_t(Face.red()), uint8_t(Face.green()),
                                                         uint8_t(Face.blue())}));
        }
      EXPECT_GE(Best, 4.5) << "the hot caption does not read";
    }
    Shot(*Report, "usage_report_header_hot_" + Mode);
    MoveTo(OnRows);
    EXPECT_TRUE(WaitUntil([&] { return Tree.Header().Columns().HoverIndex() == Vellum::NoColumn; }, Slow))
        << "the caption stays hot over the rows";
    Shot(*Report, "usage_report_header_over_rows_" + Mode);
    Report.reset();

    // A database without usage: the Since pane names no date.
    const std::string Empty = DataFolder.File("empty_" + Mode + ".DB3");
    std::filesystem::copy_file(Full, Empty, std::filesystem::copy_options::overwrite_existing);
    Sqlite3(Empty, "DELETE FROM USAGE; INSERT OR REPLACE INTO CONFIG VALUES ('GeneralLeftPane', '0');"
                   "INSERT OR REPLACE INTO CONFIG VALUES ('GeneralRightPane', '5')");
    AnswerNextModal<QMessageBox>([](QMessageBox& B) { B.accept(); });
    ASSERT_TRUE(TfmUsageReport(nullptr).RestoreFrom(Empty));
    OpenAtItsSize();
    EXPECT_EQ(Report->lbRightPaneSub->text().toStdString(), "");
    EXPECT_TRUE(Report->lbRightPane->text().startsWith(QStringLiteral("Since")));
    Shot(*Report, "usage_report_empty_database_" + Mode);
    Report.reset();
    AnswerNextModal<QMessageBox>([](QMessageBox& B) { B.accept(); });
    ASSERT_TRUE(TfmUsageReport(nullptr).RestoreFrom(Full));
  }
  AdaptersPicture("dark");
}


}  // namespace
}  // namespace Meterix::Testing
