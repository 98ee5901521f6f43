// The connection monitor window and its day window on a real database:
// the rows of UPTIME and DOWNTIME as the monitor stores them (and a few
// damaged ones), their texts for the screen, the clipboard and the files,
// the reload that keeps what the user chose, the exports and Clear Log.
#include "windows/uptime_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMessageBox>
#include <cmath>
#include <set>

#include "core/formats/date_format.h"
#include "core/formats/system_report_locale.h"
#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/storage/sqlite_db.h"
#include "platform/ui/action_list.h"
#include "platform/ui/tests/modal_answer.h"
#include "windows/tests/ok_cancel_answer.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/uptime.h"
#include "windows/downtime_form.h"
#include "windows/ratings.h"
#include "windows/usage_time_chart.h"
#include "windows/uptime_status_strip.h"

namespace Meterix {
namespace {

using Vellum::PVellumNode;
using Vellum::TColumnIndex;
using Vellum::TVSTTextType;

// These positions must match the column order of the window's tree, since the tests hand them
// straight to DoGetText and SortTree.
enum : TColumnIndex { ColDate, ColDowntime, ColBestPing, ColMeanPing, ColRating };

// Expected texts go through the same translation as the window's own, so the tests do not depend
// on which language is active.
std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// Ping and downtime are scored apart and the lower score is the rating. For {100, 120} the result
// is 2: {19, 120} shows that 120 s alone still gives 3, so the 2 comes from the 100 ms. The pairs
// sit on both sides of the steps, such as 19 and 20 ms, 150 and 151 ms, or 599 and 600 s.
TEST(UptimeWindowRating, SmallerOfThePingAndDowntimeScores) {
  // A negative value on either side rates 1, the same as INT64_MAX, so neither a damaged row nor a
  // huge one can look like a good day.
  const struct {
    int64_t MeanPing, Downtime;
    int Rating;
  } Cases[] = {
      {20, 25, 4},  {150, 0, 2},   {151, 0, 1},   {10, 600, 1},  {0, 0, 5},    {19, 29, 5},  {49, 30, 4},
      {50, 29, 3},  {99, 119, 3},  {100, 120, 2}, {19, 120, 3},  {19, 299, 3}, {19, 300, 2}, {19, 599, 2},
      {-1, 0, 1},   {19, -30, 1},  {INT64_MAX, 0, 1}, {0, INT64_MAX, 1},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(UptimeRating(C.MeanPing, C.Downtime), C.Rating) << C.MeanPing << " ms, " << C.Downtime << " s";
}

// Rows are written to the database file through Sqlite3, beside the connection the windows read
// with. A test therefore inserts its rows before it creates a window, or calls Notify afterwards
// to make an open window reload.
class UptimeWindow : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    // As the main form does at start.
    InstallReportDefaults();
    // Called for its effect alone: the database with its tables has to exist before Hour and
    // Outage insert into it.
    Database();
    // No round pings anybody: this instance does not collect.
    Uptime().Options.IsCollecting = [] { return false; };
  }
  // The monitor works on the database, so it is freed first. The check box test leaves a monitor
  // behind for this to end.
  void TearDown() override {
    FreeUptime();
    // Settings are shared by the whole process; left on, this would carry over into the next test.
    Settings().EnableUptime = false;
    FreeDatabase();
  }
  std::string DbFile() const { return DataFolder.File("Meterix.db3"); }
  std::string Sql(const std::string& Text) const { return Testing::Sqlite3(DbFile(), Text); }
  // Gives the day as the text stored in the DAY columns, which is also the Key of a list item.
  // Counting back from today keeps the "Today" and "Yesterday" rows valid on whatever date the
  // tests run.
  static std::string DayKey(int DaysAgo) { return FormatDateTime("yyyy-mm-dd", Today() - DaysAgo); }
  // One hour's row: the best ping, then the sum of the pings and how many there were. The mean is
  // not stored; it is Total / Count, so a Count of 0 makes an hour without a mean. The values
  // follow the table's column order, as the statement names no columns.
  void Hour(const std::string& Day, int Hour, int Best, int64_t Total, int64_t Count) const {
    Sql("INSERT INTO UPTIME VALUES ('" + Day + "', " + std::to_string(Hour) + ", " + std::to_string(Best) + ", " +
        std::to_string(Total) + ", " + std::to_string(Count) + ")");
  }
  // Seconds is signed so that a test can store a damaged, negative length.
  void Outage(const std::string& Day, const std::string& Started, int64_t Seconds) const {
    Sql("INSERT INTO DOWNTIME VALUES ('" + Day + "', '" + Started + "', " + std::to_string(Seconds) + ")");
  }
  // Today: mean 20 ms and 25 s down; yesterday: 150 ms, no outage; an
  // older day of 151 ms and 610 s over two outages.
  void ThreeDays() const {
    // Both hours average 20 ms (40 / 2 and 60 / 3), as does the day, 100 / 5. The day's best ping
    // is the smaller of 15 and 18. Together with the rows below this makes four hours and three
    // outages, the counts the Clear Log tests expect.
    Hour(DayKey(0), 9, 15, 40, 2);
    Hour(DayKey(0), 10, 18, 60, 3);
    Outage(DayKey(0), "10:00:05", 25);
    Hour(DayKey(1), 8, 150, 150, 1);
    Hour("2020-02-03", 23, 140, 151, 1);
    Outage("2020-02-03", "01:02:03", 600);
    // Ends exactly at midnight, so all of its 10 s belong to this day: 600 + 10 = 610.
    Outage("2020-02-03", "23:59:50", 10);
  }
  // Looks a row up by its stored day, because its position changes with the sort order. Returns
  // null when no row has that key, so callers check before they read texts from it.
  static PVellumNode RowOf(TfmUptime& W, const std::string& Key) {
    for (PVellumNode N = W.stUptime->GetFirst(); N; N = W.stUptime->GetNext(N))
      if (const auto* I = W.stUptime->GetNodeObjectAs<TUptimeItem>(N); I && I->Key == Key) return N;
    return nullptr;
  }
  static std::string Text(TVellumStringTree& Tree, PVellumNode Node, TColumnIndex Column, TVSTTextType Kind) {
    std::string T;
    Tree.DoGetText(Node, Column, Kind, T);
    return T;
  }
  // The nodes in their present display order. Comparing two such lists compares node identity, so
  // it tells kept rows from rebuilt ones with equal texts.
  static std::vector<PVellumNode> Rows(TVellumStringTree& Tree) {
    std::vector<PVellumNode> R;
    for (PVellumNode N = Tree.GetFirst(); N; N = Tree.GetNext(N)) R.push_back(N);
    return R;
  }
  // The monitor's notification, as a stored round sends it.
  void Notify() {
    // The listeners take a monitor as their argument, so a temporary one with its own events
    // serves as the sender. The tests read the rows right after Notify, which relies on the
    // listeners having run by the time Call returns.
    TUptimeMonitor Sender(Database(), std::make_shared<TUptimeEvents>(), {});
    Uptime().Listeners().Call(Sender);
  }
};

TEST_F(UptimeWindow, RowTextsForTheScreenTheClipboardAndTheFiles) {
  ThreeDays();
  TfmUptime W;
  ASSERT_EQ(W.stUptime->RootNodeCount(), 3u);
  const std::string Stars4 = "\u2605\u2605\u2605\u2605", Stars2 = "\u2605\u2605", Stars1 = "\u2605";
  // Shown is the screen text, Copied the clipboard text and Raw the value for files. "Today" and
  // "Yesterday" appear on screen only, and the copied text carries the date instead. A day without
  // outages is blank for both readers but 0 in a file. The rating has no screen text because its
  // stars are painted.
  const struct {
    std::string Key;
    TColumnIndex Column;
    std::string Shown, Copied, Raw;
  } Cases[] = {
      {DayKey(0), ColDate, Tr("Today"), Formatter().FormatDay(Today(), false), DayKey(0)},
      {DayKey(1), ColDate, Tr("Yesterday"), Formatter().FormatDay(Today() - 1, false), DayKey(1)},
      {"2020-02-03", ColDate, Formatter().FormatDay(EncodeDate(2020, 2, 3), true),
       Formatter().FormatDay(EncodeDate(2020, 2, 3), false), "2020-02-03"},
      {DayKey(0), ColDowntime, Formatter().FormatDuration(25), Formatter().FormatDuration(25), "25"},
      {DayKey(1), ColDowntime, "", "", "0"},
      {"2020-02-03", ColDowntime, Formatter().FormatDuration(610), Formatter().FormatDuration(610), "610"},
      {DayKey(0), ColBestPing, "15 " + Tr("ms"), "15 " + Tr("ms"), "15"},
      {DayKey(0), ColMeanPing, "20 " + Tr("ms"), "20 " + Tr("ms"), "20"},
      {"2020-02-03", ColMeanPing, "151 " + Tr("ms"), "151 " + Tr("ms"), "151"},
      {DayKey(0), ColRating, "", Stars4, "4"},
      {DayKey(1), ColRating, "", Stars2, "2"},
      {"2020-02-03", ColRating, "", Stars1, "1"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Key + " column " + std::to_string(C.Column));
    const PVellumNode N = RowOf(W, C.Key);
    // Stops here on a missing row, before a null node reaches DoGetText.
    ASSERT_NE(N, nullptr);
    EXPECT_EQ(Text(*W.stUptime, N, C.Column, Vellum::ttNormal), C.Shown);
    EXPECT_EQ(Text(*W.stUptime, N, C.Column, ttExport), C.Copied);
    EXPECT_EQ(Text(*W.stUptime, N, C.Column, ttExportRaw), C.Raw);
  }
  // Newest first.
  EXPECT_EQ(W.Items().front().Key, DayKey(0));
  EXPECT_EQ(W.Items().back().Key, "2020-02-03");
}

TEST_F(UptimeWindow, DamagedRowsShowWithoutHarm) {
  // A key that is not a date, and pings totalling 700 with a count of 0: the mean must not divide
  // by that count.
  Hour("no date", 5, 7, 700, 0);
  Outage("no date", "01:00:00", -30);
  // If hourly means were averaged with this hour as 0, today would show (0 + 12) / 2 = 6 instead
  // of 36 / 3 = 12.
  Hour(DayKey(0), 9, 12, 0, 0);
  Hour(DayKey(0), 10, 12, 36, 3);
  TfmUptime W;
  // The "no date" rows of UPTIME and DOWNTIME share a key and so make one list row; today is the
  // other.
  ASSERT_EQ(W.stUptime->RootNodeCount(), 2u);
  const PVellumNode Damaged = RowOf(W, "no date");
  ASSERT_NE(Damaged, nullptr);
  EXPECT_EQ(Text(*W.stUptime, Damaged, ColDate, Vellum::ttNormal), "no date");
  EXPECT_EQ(Text(*W.stUptime, Damaged, ColDate, ttExportRaw), "no date");
  // No ping count: no average, 0 ms; the negative downtime as stored.
  EXPECT_EQ(Text(*W.stUptime, Damaged, ColMeanPing, ttExportRaw), "0");
  EXPECT_EQ(Text(*W.stUptime, Damaged, ColDowntime, ttExportRaw), "-30");
  EXPECT_EQ(Text(*W.stUptime, Damaged, ColDowntime, Vellum::ttNormal), Formatter().FormatDuration(-30));
  // The 0 ms mean alone would rate 5; the negative downtime pulls it down to 1.
  EXPECT_EQ(Text(*W.stUptime, Damaged, ColRating, ttExportRaw), "1");
  // The hour without a count stays out of today's mean.
  EXPECT_EQ(Text(*W.stUptime, RowOf(W, DayKey(0)), ColMeanPing, ttExportRaw), "12");
  // Its day window finds its rows by the stored text.
  TfmDowntime Day(&W, 0, "no date");
  ASSERT_EQ(Day.Items().size(), 1u);
  EXPECT_EQ(Day.Items()[0].Duration, -30);
  EXPECT_EQ(Day.Chart->PointCount(), 0u) << "no point without a ping count";
  // The whole window paints every row, stars included.
  W.resize(TfmUptime::FormWidth, TfmUptime::FormHeight);
  // Grabbing renders the widget without showing it, which runs the painting code over the damaged
  // row too.
  EXPECT_FALSE(W.grab().isNull());
}

TEST_F(UptimeWindow, AReloadKeepsRowsSelectionAndOrderANewDayRebuilds) {
  ThreeDays();
  TfmUptime W;
  // The order becomes 150, 140, 15, which differs from the default of newest first, so a reload
  // that fell back to the default order would be noticed.
  W.stUptime->SortTree(ColBestPing, Vellum::sdDescending);
  const std::vector<PVellumNode> Before = Rows(*W.stUptime);
  ASSERT_EQ(Before.size(), 3u);
  ASSERT_EQ(Text(*W.stUptime, Before[0], ColBestPing, ttExportRaw), "150");
  // Selection and focus are separate states of the tree, so both are set and both are checked
  // after the reload. The row is the one of 2020, whose values do not change.
  W.stUptime->SetSelected(Before[1], true);
  W.stUptime->SetFocusedNode(Before[1]);

  // Only today's values change.
  Hour(DayKey(0), 11, 3, 3, 1);
  // Today's best falls from 15 to 3. It was already last in the descending order, so the sorted
  // order stays the same.
  Notify();
  EXPECT_EQ(Rows(*W.stUptime), Before) << "same rows in the same order";
  EXPECT_TRUE(W.stUptime->GetSelected(Before[1]));
  EXPECT_EQ(W.stUptime->FocusedNode(), Before[1]);
  EXPECT_EQ(Text(*W.stUptime, RowOf(W, DayKey(0)), ColBestPing, ttExportRaw), "3");

  // A new day: the list is built anew.
  Hour(DayKey(2), 1, 30, 30, 1);
  Notify();
  EXPECT_EQ(W.stUptime->RootNodeCount(), 4u);
  // The selection belonged to a node of the old list, and the rebuild does not bring it back.
  EXPECT_EQ(W.stUptime->GetFirstSelected(), nullptr);
  EXPECT_NE(RowOf(W, DayKey(2)), nullptr);

  // A closed window is no longer told.
  const size_t Listening = Uptime().Listeners().Count();
  { TfmUptime Other; EXPECT_EQ(Uptime().Listeners().Count(), Listening + 1); }
  // W is still listening, so the counts are compared with each other and not with zero. Other has
  // to remove its listener when it is destroyed, or a later notification would reach a window that
  // no longer exists.
  EXPECT_EQ(Uptime().Listeners().Count(), Listening);
}

// The ending is matched whole and without regard to case: ".HTM" selects the HTML writer, while
// ".html" does not and gives a file without a table. The window's title is written in each of
// these four cases.
TEST_F(UptimeWindow, ExportsChooseTheirWriterByTheEndingAndWriteTheStoredValues) {
  ThreeDays();
  Outage("no date", "01:00:00", -30);
  TfmUptime W;
  const struct {
    const char* Name;
    bool Downtime;
    bool Html;
  } Cases[] = {{"log.HTM", false, true}, {"log.html", false, false}, {"out.htm", true, true}, {"out.txt", true, false}};
  for (const auto& C : Cases) {
    const std::string File = DataFolder.File(C.Name);
    W.ExportData(C.Downtime, File);
    const std::string Written = Testing::ReadFile(File);
    EXPECT_EQ(Written.find("<table") != std::string::npos, C.Html) << C.Name;
    EXPECT_NE(Written.find(W.windowTitle().toStdString()), std::string::npos) << C.Name;
  }
  const std::string Csv = DataFolder.File("down.CSV");
  W.ExportData(true, Csv);
  const std::string Rows = Testing::ReadFile(Csv);
  for (const std::string& Line :
       std::vector<std::string>{DayKey(0) + ",10:00:05,25", "2020-02-03,01:02:03,600", "2020-02-03,23:59:50,10"})
    EXPECT_NE(Rows.find(Line), std::string::npos) << Line << " in\n" << Rows;
  // Files receive the stored number rather than a formatted or corrected duration.
  EXPECT_NE(Rows.find(",-30"), std::string::npos) << "the stored value, damaged or not";
}

// The second export goes to the same path as the first, so anything it wrote there before failing
// would show up as a difference. The error must also reach the caller.
TEST_F(UptimeWindow, AFailedExportLeavesTheOldFileWhole) {
  ThreeDays();
  TfmUptime W;
  const std::string File = DataFolder.File("ping.csv");
  W.ExportData(false, File);
  const std::string Old = Testing::ReadFile(File);
  ASSERT_FALSE(Old.empty());
  // The statement fails once the file is open.
  Sql("ALTER TABLE UPTIME RENAME TO UPTIME_GONE");
  EXPECT_ANY_THROW(W.ExportData(false, File));
  EXPECT_EQ(Testing::ReadFile(File), Old);
}

TEST_F(UptimeWindow, ClearLogAsksAndEmptiesBothTables) {
  ThreeDays();
  TfmUptime W;
  // Cancel comes first because it must leave the rows in place for the OK pass, which then empties
  // the tables.
  for (const bool Ok : {false, true}) {
    SCOPED_TRACE(Ok ? "OK" : "Cancel");
    EXPECT_EQ(Testing::ExecuteAnswering(*W.acClearLog, Ok), Tr("Clear the connection uptime log?"));
    // Each result ends in a line break, so the joined text reads as the UPTIME count followed by
    // the DOWNTIME count.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM UPTIME") + Sql("SELECT COUNT(*) FROM DOWNTIME"), Ok ? "0\n0\n" : "4\n3\n");
    EXPECT_EQ(W.stUptime->RootNodeCount(), Ok ? 0u : 3u);
    // The enabled state is worked out again on Update: with an empty log there is nothing to
    // clear, so the action goes grey.
    W.acClearLog->Update();
    EXPECT_EQ(W.acClearLog->isEnabled(), !Ok);
  }
}

TEST_F(UptimeWindow, ClearLogThatFailsHalfWayKeepsBothTables) {
  ThreeDays();
  // SQLite fires this trigger for a deleted row, so it needs the outages of ThreeDays to take
  // effect. If UPTIME is emptied before the abort, only a rollback of both deletions brings its
  // four rows back.
  Sql("CREATE TRIGGER KEEP_OUTAGES BEFORE DELETE ON DOWNTIME BEGIN SELECT RAISE(ABORT, 'kept'); END");
  EXPECT_ANY_THROW(ClearUptimeLog(Database()));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM UPTIME") + Sql("SELECT COUNT(*) FROM DOWNTIME"), "4\n3\n");
}

TEST_F(UptimeWindow, TheCheckBoxSwitchesMonitoringAndSavesAtOnce) {
  TfmUptime W;
  ASSERT_FALSE(W.cbEnableUptime->isChecked());
  W.cbEnableUptime->click();
  EXPECT_TRUE(Uptime().Enabled());
  // A monitor exists from the first click on, but it pings nobody because SetUp turned collecting
  // off.
  EXPECT_NE(Uptime().Monitor(), nullptr);
  // Read from the file while the window is still open, so the setting must have been written by
  // the click itself and not on closing.
  EXPECT_EQ(Sql("SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'EnableUptime'"), "1\n");
  W.cbEnableUptime->click();
  EXPECT_FALSE(Uptime().Enabled());
  EXPECT_EQ(Sql("SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'EnableUptime'"), "0\n");
}

TEST(UptimeWindowStatus, LinesAndPictureFollowTheState) {
  const TDateTime Now = EncodeDate(2026, 5, 6) + EncodeTime(12, 0, 0);
  // TDateTime counts in days, so 65 seconds is 65 / 86400.
  const TDateTime Since = Now - 65.0 / 86400;
  TUptimeStatus Online{true, TUptimeMonitor::StateUp, 23, Since, Now, 0xFFFFFF, 0};
  TUptimeStatus Offline{true, TUptimeMonitor::StateDown, 0, Since, Now, 0xFFFFFF, 0};
  TUptimeStatus Unknown{true, TUptimeMonitor::StateUnknown, 0, Since, Now, 0xFFFFFF, 0};
  // The state is up with a ping of 23, so the empty lines and the bare background below can only
  // come from the first field being false.
  TUptimeStatus Off{false, TUptimeMonitor::StateUp, 23, Since, Now, 0x203040, 0};
  EXPECT_EQ(UptimeStatusLines(Online),
            std::make_pair(Tr("Online") + ": " + Tr("Ping") + " 23" + Tr("ms"), Tr("Uptime") + ": " +
                                                                                   Formatter().FormatDuration(65)));
  EXPECT_EQ(UptimeStatusLines(Offline), std::make_pair(Tr("Offline"), Tr("Downtime") + ": " + Formatter().FormatDuration(65)));
  EXPECT_EQ(UptimeStatusLines(Unknown), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(UptimeStatusLines(Off), std::make_pair(std::string(), std::string()));

  QFont Font;
  Font.setPixelSize(12);
  for (const double Scale : {1.0, 2.0}) {
    SCOPED_TRACE(Scale);
    // The height follows the scale, 66 and then 132 pixels, and the picture fills a square of that
    // side at the left.
    const int W = int(400 * Scale), H = int(66 * Scale);
    Platform::TBitmap32 B;
    PaintUptimeStatus(B, W, H, Off, Scale, Font);
    std::set<Platform::TPixel32> Colours;
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) Colours.insert(B.Pixel(X, Y));
    EXPECT_EQ(Colours, std::set<Platform::TPixel32>{Platform::ColorToPixel(0x203040)}) << "only the background";
    // The picture's middle: green while online, red while offline.
    PaintUptimeStatus(B, W, H, Online, Scale, Font);
    // Samples ten unscaled pixels above the middle of the picture: (33, 23) at scale 1 and (66,
    // 46) at scale 2.
    const Platform::TColor Up = B.PixelColor(H / 2, H / 2 - int(10 * Scale));
    PaintUptimeStatus(B, W, H, Offline, Scale, Font);
    const Platform::TColor Down = B.PixelColor(H / 2, H / 2 - int(10 * Scale));
    // A TColor keeps red in its lowest byte and green in the next, hence the shift by 8 for green.
    EXPECT_GT((Up >> 8) & 0xFF, Up & 0xFF);
    EXPECT_GT(Down & 0xFF, (Down >> 8) & 0xFF);
    // Text right of the picture.
    bool Inked = false;
    // Starts at X = H, just past the picture, and looks for one pixel that is not the white
    // background. Only the upper half is searched, where the first line of text is.
    for (int X = H; X < W && !Inked; ++X)
      for (int Y = 0; Y < H / 2 && !Inked; ++Y) Inked = B.PixelColor(X, Y) != 0xFFFFFF;
    EXPECT_TRUE(Inked);
  }
}

TEST_F(UptimeWindow, DowntimeWindowShowsTheDaysPingsAndOutages) {
  ThreeDays();
  TfmDowntime Day(nullptr, Today(), DayKey(0));
  ASSERT_EQ(Day.Chart->PointCount(), 2u);
  EXPECT_EQ(Day.Chart->Points()[0].Label, FormatShortTime(EncodeTime(9, 0, 0)));
  EXPECT_EQ(Day.Chart->Points()[1].Label, FormatShortTime(EncodeTime(10, 0, 0)));
  // The chart's Received value carries the hour's mean ping here, not traffic: 40 / 2 and 60 / 3
  // both give 20. That is why FormatValue has to answer in ms.
  EXPECT_EQ(Day.Chart->Points()[0].Received, 20u);
  EXPECT_EQ(Day.Chart->Points()[1].Received, 20u);
  EXPECT_EQ(Day.Chart->Mode(), TUsageChartMode::Received);
  EXPECT_FALSE(Day.Chart->ShowModeIcon);
  EXPECT_TRUE(Day.Chart->DecimalBase);
  EXPECT_EQ(Day.Chart->FormatValue(20), "20 " + Tr("ms"));
  ASSERT_EQ(Day.stDowntime->RootNodeCount(), 1u);
  const PVellumNode Row = Day.stDowntime->GetFirst();
  const TDateTime Started = Today() + EncodeTime(10, 0, 5);
  EXPECT_EQ(Text(*Day.stDowntime, Row, 0, Vellum::ttNormal), FormatShortTime(Started));
  // The raw text includes the day, unlike the short time on screen, so a line in a file can be
  // read without the window around it.
  EXPECT_EQ(Text(*Day.stDowntime, Row, 0, ttExportRaw), DayKey(0) + " 10:00:05");
  EXPECT_EQ(Text(*Day.stDowntime, Row, 1, Vellum::ttNormal), Formatter().FormatDuration(25));
  EXPECT_EQ(Text(*Day.stDowntime, Row, 1, ttExportRaw), "25");

  // Yesterday has one hour of pings and no outage: the list stays empty while the chart still gets
  // its point.
  TfmDowntime Quiet(nullptr, Today() - 1, DayKey(1));
  EXPECT_EQ(Quiet.stDowntime->RootNodeCount(), 0u);
  EXPECT_EQ(Quiet.Chart->PointCount(), 1u);
}

TEST_F(UptimeWindow, DetailsOpensTheFocusedDayModally) {
  ThreeDays();
  TfmUptime W;
  W.show();
  const PVellumNode Row = RowOf(W, "2020-02-03");
  W.stUptime->SetFocusedNode(Row);
  // Whether the action is enabled depends on the focused row and is brought up to date here, after
  // the focus was set.
  W.acDetails->Update();
  ASSERT_TRUE(W.acDetails->isEnabled());
  size_t Outages = 0;
  // Execute does not return until the day window closes, so the answer has to be arranged
  // beforehand. It reads the count while the window exists and then rejects it to let Execute go
  // on.
  Testing::AnswerNextModal<TfmDowntime>([&](TfmDowntime& Day) {
    Outages = Day.Items().size();
    Day.reject();
  });
  W.acDetails->Execute();
  // The count starts at 0, so 2 shows both that the window opened and that it was opened for the
  // focused day.
  EXPECT_EQ(Outages, 2u);
}

}  // namespace
}  // namespace Meterix
