// The graph window's application list, fed by a tracker the test fills:
// programs merged by path and description with their ids kept, excluded
// and idle processes left out, rows leaving when their rates fall to zero,
// the cells as shown and as exported, the columns' own comparison, the
// icons of the programs' desktop entries; then inside the graph window:
// the switch between chart and list, the settings the list follows, and
// the row commands reaching a real file manager stand-in (xdg-open first
// on PATH), the browser hand-over and the properties window.
#include "shell/processes.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "traffic/traffic_snapshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/os/desktop_entry_index.h"
#include "platform/ui/action_list.h"
#include "platform/ui/run_guarded.h"
#include "shell/graph_window.h"
#include "shell/histogram.h"
#include "shell/process_icon_cache.h"
#include "shell/process_lookup.h"
#include "shell/process_properties.h"
#include "shell/tests/fed_processes.h"
#include "shell/tests/graph_scheme_fixture.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

namespace fs = std::filesystem;
using Testing::Feed;
using Testing::Sqlite3;

// The arrows that rate cells are expected to carry. Row and the cell cases hand them to the same
// formatter the list's texts are compared with, so no formatted rate is spelled out in this test.
const char* const Down = "\u25BC";
const char* const Up = "\u25B2";

// Seconds without traffic for every connection: the averaged rates fall.
void Quiet(TProcessTrack& Track, int Seconds) {
  // Held over the whole walk of the process map and released on return, before the callers refresh
  // their list.
  TProcessTrack::TGuard G(Track);
  for (auto& [PID, P] : G.Processes())
    for (int S = 0; S < Seconds; ++S)
      for (auto& [Id, C] : P->Connections) {
        // Each Shift stands for one second of one connection. The two values it hands back are of
        // no interest here, only its effect on the averages. With MeanSamples at 5, five calls per
        // connection bring every rate to zero.
        uint64_t A, B;
        C->Shift(A, B);
      }
}

// A final newline adds no empty last entry and empty text gives an empty vector, so "a\nb\n"
// becomes {"a", "b"}. An empty line in the middle is kept.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Out;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Out.push_back(Line);
  return Out;
}

// A row as Copy All writes it: name, download, upload.
std::string Row(const std::string& Name, uint64_t In, uint64_t Out) {
  return Name + "\t" + Formatter().FormatRate(In, Down) + "\t" + Formatter().FormatRate(Out, Up);
}

// Tests of the list alone, on a tracker of their own. Each list is a local of the test body, so it
// is destroyed before Owner and Track, the parent widget and the tracker it refers to.
class ProcessList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The averaging window that the calls to Quiet with 5 seconds rely on; a larger value here
    // needs a longer quiet time there.
    Settings().Hidden().MeanSamples = 5;
    Language().SetLanguage("English");
  }
  QWidget Owner;
  TProcessTrack Track;
};

// Feeds the tracker and compares the whole list after a Refresh, three times over: after mixed
// traffic, after traffic of one program, and after five quiet seconds. The list changes at
// Refresh, not when the tracker does.
TEST_F(ProcessList, RowsFollowTheTrackerMergedExcludedAndIdle) {
  TProcesses List(&Owner, Track);
  List.SetupTree(clHeader | clMultiSelect | clCopy);
  // No graph window sets the list up here, so the test adds the name, download and upload columns
  // itself.
  for (int I = 0; I < 3; ++I) List.Header().Columns().Add();

  // The browser's ids come in descending order to show that the merged row sorts them. The
  // excluded program has the highest rates and would head the list if it slipped in. "Browser
  // beta" shares the path but not the description, so it keeps a row of its own.
  Feed(Track, {{5678, "/usr/bin/browser", "Browser", 1000, 100},
               {1234, "/usr/bin/browser", "Browser", 500, 20},
               {7, "/usr/bin/mail", "Mail", 3000, 3000},
               {9, "/usr/bin/hidden", "Hidden", 99999, 99999, true},
               {8, "/usr/bin/quiet", "Quiet", 0, 0},
               {42, "/usr/bin/browser", "Browser beta", 4, 0}});
  List.Refresh();
  ASSERT_EQ(List.RootNodeCount(), 3u);
  // The merged row carries sums: 1000 + 500 = 1500 down and 100 + 20 = 120 up, which places it
  // between Mail and Browser beta.
  EXPECT_EQ(Lines(List.RowsText(false)),
            (std::vector<std::string>{Row("Mail", 3000, 3000), Row("Browser", 1500, 120), Row("Browser beta", 4, 0)}))
      << "busiest first; one row per path and description; the excluded and the silent never shown";
  const TProcessRateItem* Browser = List.GetItem(List.GetFirst()->NextSibling);
  ASSERT_NE(Browser, nullptr);
  EXPECT_EQ(Browser->PIDs, (std::vector<uint32_t>{1234, 5678}));
  EXPECT_EQ(Browser->Path, "/usr/bin/browser");

  // A selected row: the lookups act on the first selected one.
  EXPECT_EQ(List.GetSelectedItem(), nullptr);
  // The third row, Browser beta; picking the last one shows that the lookup follows the selection
  // and not the top row.
  List.SetSelected(List.GetFirst()->NextSibling->NextSibling, true);
  ASSERT_NE(List.GetSelectedItem(), nullptr);
  EXPECT_EQ(List.GetSelectedItem()->Description, "Browser beta");

  // New traffic of mail only: the others keep their averages for the window.
  Feed(Track, {{7, "/usr/bin/mail", "Mail", 10, 10}});
  List.Refresh();
  EXPECT_EQ(List.RootNodeCount(), 3u);
  // Mail's average has dropped far enough to lose first place, while Browser heads the list with
  // its 1500 and 120 unchanged.
  EXPECT_EQ(Lines(List.RowsText(false)).at(0), Row("Browser", 1500, 120));

  // Every rate falls to zero: every row goes at the next refresh.
  Quiet(Track, 5);
  List.Refresh();
  EXPECT_EQ(List.RootNodeCount(), 0u);
  EXPECT_EQ(List.RowsText(false), "");
  // Browser beta was still selected before this refresh; its selection has to go with its row.
  EXPECT_EQ(List.GetSelectedItem(), nullptr);
}

TEST_F(ProcessList, CellsAsShownAndExportedAndTheColumnsOwnOrder) {
  TProcesses List(&Owner, Track);
  List.SetupTree(clHeader | clMultiSelect | clCopy);
  for (int I = 0; I < 3; ++I) List.Header().Columns().Add();
  // The three columns are given different orders: downloads are 700, 20 and 300, uploads 5, 600
  // and 300. A sort that used the wrong column would therefore show. By the sum of both rates
  // item9 leads with 705, before item10 with 620 and Zeta with 600.
  Feed(Track, {{1, "/opt/a/item9", "item9", 700, 5}, {2, "/opt/a/item10", "item10", 20, 600},
               {3, "/opt/a/Zeta", "Zeta", 300, 300}});
  List.Refresh();

  struct TCell {
    Vellum::TColumnIndex Column;
    Vellum::TVSTTextType Type;
    std::string Text;
  };
  Vellum::PVellumNode First = List.GetFirst();  // item9, the busiest
  // The plain export repeats the shown text, arrow included, while the raw export gives the bare
  // number, "700". A name is the same in both forms. Column 3 lies past the last column and has to
  // yield empty text.
  const TCell Cells[] = {
      {TProcesses::ColApplication, Vellum::ttNormal, "item9"},
      {TProcesses::ColDownload, Vellum::ttNormal, Formatter().FormatRate(700, Down)},
      {TProcesses::ColUpload, Vellum::ttNormal, Formatter().FormatRate(5, Up)},
      {TProcesses::ColDownload, ttExport, Formatter().FormatRate(700, Down)},
      {TProcesses::ColDownload, ttExportRaw, "700"},
      {TProcesses::ColUpload, ttExportRaw, "5"},
      {TProcesses::ColApplication, ttExportRaw, "item9"},
      {3, Vellum::ttNormal, ""},
  };
  for (const auto& C : Cells) {
    // A marker that no case expects: a call that left Text untouched would fail even where empty
    // text is the right answer.
    std::string Text = "unset";
    List.DoGetText(First, C.Column, C.Type, Text);
    EXPECT_EQ(Text, C.Text) << "column " << C.Column << " type " << int(C.Type);
  }

  // Names compare as characters (item10 before item9, capitals first),
  // rates as numbers: not the natural order of the shown texts.
  struct TSort {
    Vellum::TColumnIndex Column;
    std::vector<std::string> Names;
  };
  // By character codes 'Z' comes before 'i', and in "item10" the '1' comes before the '9' of
  // "item9". The rates ascend as 20, 300, 700 for download and 5, 300, 600 for upload.
  const TSort Sorts[] = {{TProcesses::ColApplication, {"Zeta", "item10", "item9"}},
                         {TProcesses::ColDownload, {"item10", "Zeta", "item9"}},
                         {TProcesses::ColUpload, {"item9", "Zeta", "item10"}}};
  for (const auto& S : Sorts) {
    // The null node means the root, so the top-level rows themselves are reordered; the loop below
    // reads them in their new order.
    List.Sort(nullptr, S.Column, Vellum::sdAscending);
    std::vector<std::string> Names;
    for (auto* N = List.GetFirst(); N; N = N->NextSibling) Names.push_back(List.GetItem(N)->Description);
    EXPECT_EQ(Names, S.Names) << "column " << S.Column;
  }
}

TEST_F(ProcessList, ProgramsShowTheirDesktopEntrysIconElseService) {
  // A writable array, because mkdtemp replaces the X's in place with the name it made.
  char Template[] = "/tmp/meterix-process-list-XXXXXX";
  ASSERT_NE(::mkdtemp(Template), nullptr);
  const fs::path Root = Template;
  fs::create_directories(Root / "applications");
  fs::create_directories(Root / "bin");
  // One flat colour, so that scaling the 64-pixel picture to the list's size leaves the centre
  // pixel exactly this colour.
  const QColor Colour(200, 30, 90);
  QImage Icon(64, 64, QImage::Format_ARGB32);
  Icon.fill(Colour);
  ASSERT_TRUE(Icon.save(QString::fromStdString((Root / "tool.png").string())));
  const fs::path Exe = Root / "bin" / "tool";
  std::ofstream(Exe) << "#!/bin/sh\n";
  fs::permissions(Exe, fs::perms::owner_all);
  std::ofstream(Root / "applications" / "tool.desktop")
      << "[Desktop Entry]\nType=Application\nName=Tool\nExec=" << Exe.string() << "\nIcon=" << (Root / "tool.png").string()
      << "\n";
  // Built after the entry has been written, and from this folder alone, so the programs installed
  // on the machine play no part. It is declared before the list, which takes its address, and so
  // outlives it.
  const Platform::TDesktopEntryIndex Entries({(Root / "applications").string()});
  ASSERT_EQ(Entries.Size(), 1u);

  TProcesses List(&Owner, Track, &Entries);
  List.SetupTree(clHeader | clMultiSelect | clCopy);
  for (int I = 0; I < 3; ++I) List.Header().Columns().Add();
  // The rates fix the row order that the cases below depend on: Tool with 900 first, Daemon with
  // 10 second.
  Feed(Track, {{1, Exe.c_str(), "Tool", 900, 0}, {2, "/opt/nowhere/daemon", "Daemon", 10, 0}});
  List.Refresh();
  ASSERT_EQ(List.RootNodeCount(), 2u);

  struct TCase {
    Vellum::PVellumNode Node;
    Vellum::TVellumImageKind Kind;
    Vellum::TColumnIndex Column;
    int Expected;  // -1 none, 0 SERVICE, 1 the tool's icon
  };
  Vellum::PVellumNode Tool = List.GetFirst(), Daemon = Tool->NextSibling;
  // A picture belongs to the name column, and there to the normal and selected kinds. The state
  // and overlay kinds and the rate columns have none.
  const TCase Cases[] = {{Tool, Vellum::ikNormal, 0, 1},   {Tool, Vellum::ikSelected, 0, 1},
                         {Daemon, Vellum::ikNormal, 0, 0}, {Tool, Vellum::ikNormal, 1, -1},
                         {Tool, Vellum::ikState, 0, -1},   {Daemon, Vellum::ikOverlay, 0, -1}};
  for (const auto& C : Cases) {
    bool Ghosted = false;
    // Starts as "no picture", which is also what the cases without one expect to find after the
    // call.
    int32_t Index = -1;
    Vellum::TVellumImageList* Images = List.DoGetImageIndex(C.Node, C.Kind, C.Column, Ghosted, Index);
    EXPECT_EQ(Index, C.Expected) << "kind " << int(C.Kind) << " column " << C.Column;
    if (C.Expected >= 0) {
      EXPECT_EQ(Vellum::TVellumStringTree::FromTreeImages(Images), &List.Icons());
    }
  }
  const int Size = List.Icons().BaseWidth();
  // Picture 1 exists because the cases above asked for Tool's image and so had it loaded.
  const QImage Shown = List.Icons().Picture(1, Size);
  ASSERT_FALSE(Shown.isNull());
  EXPECT_EQ(Shown.pixelColor(Size / 2, Size / 2), Colour) << "the entry's own picture";
  fs::remove_all(Root);
}

TEST_F(ProcessList, RatesArePaintedInTheirDirectionsColours) {
  TSettings& S = Settings();
  // The settings are shared by all tests in the program, so both colours are put back at the end.
  const auto Saved = std::make_tuple(S.RecvColor.Get(), S.SendColor.Get());
  S.RecvColor = 0x000000E0;   // red, in the settings' byte order
  S.SendColor = 0x00E00000;   // blue
  // Given to the list as its font colour, so the name cell should show it and the two rate cells
  // should not.
  const Platform::TColor Text = 0x0000A000;  // green
  TProcesses List(&Owner, Track);
  List.resize(540, 120);
  // These widths give the x ranges 0 to 200, 200 to 360 and 360 to 520 that the cases below
  // search; the list is 540 wide, so all three columns fit.
  const int Widths[] = {200, 160, 160};
  for (int W : Widths) List.Header().Columns().Add().SetWidth(W);
  List.SetupTree(clHeader | clMultiSelect | clCopy);
  List.SetColor(0x00FFFFFF);
  List.SetFontColor(Text);
  QFont Font = List.font();
  // Shows looks for an exact colour, and the edges of letters are blended with the background.
  // Large letters have strokes thick enough to contain unblended pixels.
  Font.setPixelSize(28);
  List.setFont(Font);
  Feed(Track, {{1, "/usr/bin/mover", "Mover", 88888888, 77777777}});
  List.Refresh();
  ASSERT_EQ(List.RootNodeCount(), 1u);
  const QImage Shot = List.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Column -1 asks for the whole row; its top and bottom bound the search, while the left and
  // right edges come from the cases.
  const Vellum::TRect Cell = List.GetDisplayRect(List.GetFirst(), -1, false);
  const QColor Red(0xE0, 0, 0), Blue(0, 0, 0xE0), Green(0, 0xA0, 0);
  // Which of the three colours each column's cell shows.
  auto Shows = [&](int Left, int Right, const QColor& C) {
    // Clipped to the picture, as pixelColor is not valid outside it.
    for (int Y = Cell.Top; Y < Cell.Bottom && Y < Shot.height(); ++Y)
      for (int X = Left; X < Right && X < Shot.width(); ++X)
        if (Shot.pixelColor(X, Y) == C) return true;
    return false;
  };
  struct TCase {
    int Left, Right;
    bool Red, Blue, Green;
  };
  // Each cell is checked for all three colours, so a rate painted in the other direction's colour
  // fails as well as one left in the text colour.
  const TCase Cases[] = {{0, 200, false, false, true}, {200, 360, true, false, false}, {360, 520, false, true, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Left);
    EXPECT_EQ(Shows(C.Left, C.Right, Red), C.Red);
    EXPECT_EQ(Shows(C.Left, C.Right, Blue), C.Blue);
    EXPECT_EQ(Shows(C.Left, C.Right, Green), C.Green);
  }
  S.RecvColor = std::get<0>(Saved);
  S.SendColor = std::get<1>(Saved);
}

// --- inside the graph window ---------------------------------------------------------

std::string ReadText(const fs::path& File) {
  // A file that does not exist reads as empty text, which WaitForXdgOpen relies on until the first
  // line has been written.
  std::ifstream In(File);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// Tests of the list inside a real graph window. They feed the shared ProcessTracker(), which
// TearDown empties again, and find a recording xdg-open on PATH in place of the desktop's.
class ProcessListWindow : public Testing::TGraphSchemeTest {
 protected:
  void SetUp() override {
    TGraphSchemeTest::SetUp();
    TSettings& S = Settings();
    S.GraphTitleBar = true;
    S.GraphToolbar = true;
    S.DisplayOrder = 0;
    S.Hidden().MeanSamples = 5;
    // The xdg-open stand-in: one line per call, its arguments joined by tabs.
    fs::create_directories(DataFolder.File("bin"));
    // The script finds its log through its own location, so the working directory it is started in
    // does not matter. It appends, and it ends each call with a newline, by which WaitForXdgOpen
    // knows that the line is complete.
    const fs::path XdgOpen = DataFolder.File("bin/xdg-open");
    std::ofstream(XdgOpen) << "#!/usr/bin/python3\n"
                              "import os, sys\n"
                              "with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'xdg-open.log'),"
                              " 'a', encoding='utf-8') as out:\n"
                              "    out.write('\\t'.join(sys.argv[1:]) + '\\n')\n";
    fs::permissions(XdgOpen, fs::perms::owner_all);
    XdgOpenLog = DataFolder.File("bin/xdg-open.log");
    OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (DataFolder.File("bin") + ":" + OldPath).c_str(), 1);
  }
  void TearDown() override {
    TGraphSchemeTest::TearDown();  // the window goes before its applications
    ProcessTracker().Clear();
    Settings().DisplayOrder = 1;
    Settings().Hidden().WebSearchUrl = "";
    ::setenv("PATH", OldPath.c_str(), 1);
  }
  TfmGraph& Open() {
    // Settings that matter at creation have to be set before this call. A test that opens a second
    // window deletes the first one itself.
    Window = new TfmGraph("eth9");
    // No bus: the folder goes to xdg-open, which the stand-in writes down.
    Window->SetProcessLookup(&Lookup);
    Window->show();
    Pump(20);
    // The tests do not wait for actions to update on their own: they call UpdateAll before
    // checking whether an action is enabled or checked.
    Window->Actions().UpdateAll();
    return *Window;
  }
  // Runs the event loop until the stand-in has written a line, or 15 s.
  std::vector<std::string> WaitForXdgOpen() {
    QElapsedTimer T;
    T.start();
    while (T.elapsed() < 15000) {
      Pump(20);
      const std::string Text = ReadText(XdgOpenLog);
      if (!Text.empty() && Text.back() == '\n') return Lines(Text);
    }
    // Time ran out: the empty result fails the caller's comparison instead of hanging the test.
    return {};
  }

  // The window is given a pointer to this member. TearDown removes the window before the fixture's
  // members are destroyed, so the pointer stays valid for as long as the window lives.
  TProcessLookup Lookup{QDBusConnection(QString{})};
  fs::path XdgOpenLog;
  std::string OldPath;
};

TEST_F(ProcessListWindow, ModeActionsSwitchBetweenChartAndList) {
  Feed(ProcessTracker(), {{10, "/usr/bin/editor", "Editor", 2000, 10}});
  TfmGraph& W = Open();
  ASSERT_NE(W.Processes(), nullptr);
  EXPECT_TRUE(W.acModeGraph->isVisible());
  EXPECT_TRUE(W.acModeProcess->isVisible());
  EXPECT_TRUE(W.Histogram().isVisible());
  EXPECT_FALSE(W.Processes()->isVisible());
  EXPECT_EQ(W.Processes()->RootNodeCount(), 0u) << "the hidden list is not refreshed";
  // The snapshot is empty on purpose: the rows come from ProcessTracker(), and the call serves as
  // the second's tick.
  W.UpdateData(*TTrafficSnapshot::Empty());
  EXPECT_EQ(W.Processes()->RootNodeCount(), 0u);
  EXPECT_TRUE(W.acClear->isEnabled());

  // Switching refreshes the list at once; the one row is there without another UpdateData.
  W.acModeProcess->Execute();
  W.Actions().UpdateAll();
  EXPECT_TRUE(W.acModeProcess->isChecked());
  EXPECT_FALSE(W.acModeGraph->isChecked());
  EXPECT_FALSE(W.Histogram().isVisible());
  EXPECT_TRUE(W.Processes()->isVisible());
  EXPECT_EQ(W.Processes()->RootNodeCount(), 1u);
  EXPECT_FALSE(W.acClear->isEnabled()) << "Clear belongs to the chart";
  EXPECT_FALSE(W.acBackward->isEnabled());

  // Refreshed each second while shown.
  Feed(ProcessTracker(), {{11, "/usr/bin/player", "Player", 9000, 0}});
  W.UpdateData(*TTrafficSnapshot::Empty());
  // Editor had no new traffic but is still within its averaging window, so Player joins it and
  // does not replace it.
  EXPECT_EQ(W.Processes()->RootNodeCount(), 2u);

  W.acModeGraph->Execute();
  W.Actions().UpdateAll();
  EXPECT_TRUE(W.Histogram().isVisible());
  EXPECT_FALSE(W.Processes()->isVisible());
  Quiet(ProcessTracker(), 5);
  W.UpdateData(*TTrafficSnapshot::Empty());
  EXPECT_EQ(W.Processes()->RootNodeCount(), 2u) << "a hidden list keeps its last snapshot";

  // The key of each view.
  W.acModeProcess->trigger();
  EXPECT_TRUE(W.Processes()->isVisible());
  EXPECT_EQ(W.Processes()->RootNodeCount(), 0u) << "shown again, it lists the programs of now";
}

// The window's spare width goes to the programs' names, whichever of the
// two rates is shown first; the rates keep theirs.
TEST_F(ProcessListWindow, SpareWidthGoesToTheApplicationColumnInEitherOrder) {
  for (const uint8_t Order : {0, 1}) {
    SCOPED_TRACE(Order == 0 ? "download first" : "upload first");
    Settings().DisplayOrder = Order;
    TfmGraph& W = Open();
    W.acModeProcess->Execute();
    Pump(20);
    Vellum::TVellumTreeColumns& Columns = W.Processes()->Header().Columns();
    // Looks a column up by its fixed index, which stays the same when the display order moves the
    // column.
    auto Width = [&](Vellum::TColumnIndex C) { return Columns[C].Width(); };
    // Taken after Pump, once the shown list has been laid out. Down and Up are widths here and
    // hide the arrow texts of the same names.
    const int Name = Width(TProcesses::ColApplication), Down = Width(TProcesses::ColDownload),
              Up = Width(TProcesses::ColUpload);
    W.resize(W.width() + 200, W.height());
    QElapsedTimer T;
    // The new width arrives through the event loop, so the test waits for the name column to
    // change, for 15 seconds at most.
    T.start();
    while (Width(TProcesses::ColApplication) == Name && T.elapsed() < 15000) Pump(20);
    EXPECT_GT(Width(TProcesses::ColApplication), Name);
    EXPECT_EQ(Width(TProcesses::ColDownload), Down);
    EXPECT_EQ(Width(TProcesses::ColUpload), Up);
    // Has to go before the next round, where Open puts a new window into the same pointer.
    delete Window.data();
    Pump(20);
  }
}

TEST_F(ProcessListWindow, ListExistsOnlyWhenCountingPerApplication) {
  // Set before Open, since the window decides at creation whether it has a list. Processes() is
  // null from here on, so this test must not dereference it.
  Settings().TrackMode = 0;
  TfmGraph& W = Open();
  EXPECT_EQ(W.Processes(), nullptr);
  EXPECT_FALSE(W.acModeProcess->isVisible());
  W.acModeProcess->Execute();
  EXPECT_TRUE(W.Histogram().isVisible()) << "no applications view to switch to";
  W.Actions().UpdateAll();
  // The row commands live in an action list of their own, which Actions().UpdateAll() does not
  // stand in for.
  W.LookupActions().UpdateAll();
  EXPECT_FALSE(W.acProperties->isEnabled());
}

TEST_F(ProcessListWindow, ListIsSetUpFromTheSettings) {
  TSettings& S = Settings();
  S.BackColor = 0x00102030;
  S.TextColor = 0x00C0D0E0;
  TfmGraph& W = Open();
  TProcesses& L = *W.Processes();
  EXPECT_EQ(L.CommonFlags(), clHeader | clMultiSelect | clCopy);
  EXPECT_TRUE(L.Header().Options.Contains(Vellum::hoVisible));
  EXPECT_FALSE(L.Header().Options.Contains(Vellum::hoHeaderClickAutoSort));
  EXPECT_TRUE(L.TreeOptions().SelectionOptions().Contains(Vellum::toMultiSelect));
  EXPECT_EQ(L.Color(), S.BackColor.Get());
  EXPECT_EQ(L.FontColor(), S.TextColor.Get());
  auto& Columns = L.Header().Columns();
  ASSERT_EQ(Columns.Count(), 3);
  EXPECT_EQ(Columns[0].Text(), "Application");
  EXPECT_EQ(Columns[1].Text(), "Download");
  EXPECT_EQ(Columns[2].Text(), "Upload");
  // A quarter of the window's width at creation for each rate; the
  // programs' names take what the shown list has left.
  EXPECT_TRUE(L.Header().Options.Contains(Vellum::hoAutoResize));
  EXPECT_EQ(L.Header().AutoSizeIndex(), TProcesses::ColApplication);
  W.acModeProcess->Execute();
  Pump(20);
  // Integer division: 455 / 4 is 113, the width expected of each rate column.
  EXPECT_EQ(Columns[1].Width(), 455 / 4);
  EXPECT_EQ(Columns[2].Width(), 455 / 4);
  EXPECT_GT(Columns[0].Width(), Columns[1].Width()) << "the names have the rest of the list";

  // DisplayOrder: at 1 the upload column stands before the download column.
  struct TOrder {
    uint8_t DisplayOrder;
    Vellum::TColumnPosition Download, Upload;
  };
  // The order changes positions, not indexes, so ColDownload still names the download column after
  // the move. Going to 1 and back to 0 on an open window shows that ApplySettings works in both
  // directions.
  for (const TOrder& O : {TOrder{1, 2, 1}, TOrder{0, 1, 2}}) {
    S.DisplayOrder = O.DisplayOrder;
    W.ApplySettings();
    EXPECT_EQ(Columns[TProcesses::ColDownload].Position(), O.Download) << int(O.DisplayOrder);
    EXPECT_EQ(Columns[TProcesses::ColUpload].Position(), O.Upload) << int(O.DisplayOrder);
    EXPECT_EQ(Columns[TProcesses::ColApplication].Position(), 0u);
  }
  S.FontSize = 17;
  W.ApplySettings();
  EXPECT_EQ(L.font().pointSize(), 17);
  // The header has a font of its own, which must follow the rows' font when the setting changes.
  EXPECT_EQ(L.Header().Font().Height, L.Font().Height);
  S.FontSize = 0;

  // The popup: the three lookups, a separator, then the list's copy commands.
  std::vector<std::string> Items;
  for (QAction* A : W.ProcessPopup()->actions()) Items.push_back(A->isSeparator() ? "-" : A->text().toStdString());
  EXPECT_EQ(Items, (std::vector<std::string>{"Properties", "Open File Location", "Search the Web", "-", "Copy Row",
                                             "Copy All"}));
}

TEST_F(ProcessListWindow, RowCommandsReachTheLookupsAndThePropertiesWindow) {
  // The space and the ampersand are there to be mishandled: the folder must reach xdg-open as one
  // unchanged argument, and the same text must be escaped in a web search.
  const fs::path Folder = fs::path(DataFolder.File("apps")) / "a b&c";
  fs::create_directories(Folder);
  const std::string Program = (Folder / "tool").string();
  std::ofstream(Program) << "binary";
  // The two processes merge into one row with 900 + 100 = 1000 down, well ahead of Other, so the
  // first row is the one the commands are tried on.
  Feed(ProcessTracker(), {{5678, Program.c_str(), "a b&c", 900, 0},
                          {1234, Program.c_str(), "a b&c", 100, 50},
                          {77, "/usr/bin/other", "Other", 1, 0}});
  Settings().Hidden().WebSearchUrl = "https://search.example.org";
  TfmGraph& W = Open();
  TProcesses& L = *W.Processes();
  Platform::TActionList& Commands = W.LookupActions();

  // Nothing to act on in the chart view, nor without a selected row.
  Commands.UpdateAll();
  for (auto* A : {W.acOpenLocation, W.acSearchWeb, W.acProperties}) EXPECT_FALSE(A->isEnabled()) << A->CaptionKey();
  W.acModeProcess->Execute();
  Commands.UpdateAll();
  for (auto* A : {W.acOpenLocation, W.acSearchWeb, W.acProperties}) EXPECT_FALSE(A->isEnabled()) << A->CaptionKey();
  ASSERT_EQ(L.RootNodeCount(), 2u);
  L.SetSelected(L.GetFirst(), true);
  Commands.UpdateAll();
  for (auto* A : {W.acOpenLocation, W.acSearchWeb, W.acProperties}) EXPECT_TRUE(A->isEnabled()) << A->CaptionKey();

  struct TCase {
    // A pointer to member, so that the table can name an action of the window and the loop can
    // fetch it with W.*C.Action.
    Platform::TAction* TfmGraph::*Action;
    std::string Opened;  // what xdg-open is handed
  };
  // The folder is opened, not the program in it. The search uses the row's description, in which
  // the space becomes %20 and the ampersand %26, as a bare ampersand would end the query value.
  const TCase Cases[] = {{&TfmGraph::acOpenLocation, Folder.string()},
                         {&TfmGraph::acSearchWeb, "https://search.example.org/search?q=a%20b%26c"}};
  for (const auto& C : Cases) {
    fs::remove(XdgOpenLog);
    (W.*C.Action)->Execute();
    EXPECT_EQ(WaitForXdgOpen(), std::vector<std::string>{C.Opened}) << (W.*C.Action)->CaptionKey();
  }

  ASSERT_EQ(W.findChildren<TfmProcessProperties*>().size(), 0u);
  W.acProperties->Execute();
  // The properties window is a child of the graph window, which is how it is found here and why it
  // needs no cleanup of its own.
  const auto Windows = W.findChildren<TfmProcessProperties*>();
  ASSERT_EQ(Windows.size(), 1u);
  TfmProcessProperties& P = *Windows[0];
  EXPECT_TRUE(P.isVisible());
  // Being modeless, it lets Execute return while it is open, and the test can go on to read its
  // rows.
  EXPECT_FALSE(P.isModal());
  std::vector<std::string> Rows;
  Vellum::TVellumStringTree& Properties = P.Properties();
  for (auto* N = Properties.GetFirst(); N; N = N->NextSibling) {
    Rows.push_back(Properties.GetText(N, 0) + "=" + Properties.GetText(N, 1));
  }
  // Both ids of the merged row appear, in ascending order although 5678 was fed first.
  EXPECT_EQ(Rows, (std::vector<std::string>{"Process ID=1234, 5678", "Application=" + Program, "Description=a b&c"}));

  // Without a search address the user is told so, and nothing is opened.
  std::vector<std::string> Errors;
  // The handler refers to the local Errors, so it is taken out again right after the one command
  // it is meant to watch.
  Platform::SetApplicationErrorHandler([&](const std::string& Message) { Errors.push_back(Message); });
  Settings().Hidden().WebSearchUrl = "";
  fs::remove(XdgOpenLog);
  W.acSearchWeb->Execute();
  Platform::SetApplicationErrorHandler(nullptr);
  EXPECT_EQ(Errors, std::vector<std::string>{Language().Translate("No web search address is set: enter one as \"Web search address\" in the Hidden Settings (Ctrl+O in the Settings window).")});
  // Gives a wrongly started xdg-open time to write its log before the check that there is none.
  Pump(300);
  EXPECT_FALSE(fs::exists(XdgOpenLog));

  // Back in the chart view the commands have nothing to act on.
  W.acModeGraph->Execute();
  Commands.UpdateAll();
  EXPECT_FALSE(W.acProperties->isEnabled());
}

}  // namespace
}  // namespace Meterix
