// The usage frames on builder files, offscreen.  Every loader's rows and
// children are checked against the sqlite3 shell over the base tables
// (tests/support/usage_oracle.h): quoted user and adapter names, each hour
// filter, one row per hour, blank and blanks-only descriptions, an
// exclusion that recounts only the rows holding the program, and a
// collapsed row that reads the file again when expanded.  Besides: the
// Total row and its sums (stopping at the largest count), the three text
// kinds, sorting, the swapped value columns, the actions' states, the
// chart's mode saved into CONFIG, and damaged stored values.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QSplitter>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/formats/date_format.h"
#include "core/settings/color_util.h"
#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/os/readable_color.h"
#include "platform/ui/action_list.h"
#include "shell/process_icon_cache.h"
#include "shell/process_properties.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/usage_db_builder.h"
#include "tests/support/usage_oracle.h"
#include "tests/support/wait_for.h"
#include "windows/computer_usage_frame.h"
#include "windows/general_usage_frame.h"
#include "windows/process_usage_frame.h"
#include "windows/usage_rank_chart.h"
#include "windows/usage_time_chart.h"

namespace Meterix {
namespace {

using Testing::OracleBytes;
using Testing::OracleProcessRows;
using Testing::OracleUsageRows;
using Testing::SqliteRows;
using Testing::SqlQuote;
using Vellum::PVellumNode;
using Item = TfmUsageFrame::TTreeUsageItem;

// The week rows, the SQL date literals and the damaged days all hang on this date. Week 0 is 25 to
// 31 March and week 1 is 18 to 24 March, and the statements below write those dates out, so moving
// this day means moving them too.
const TDateTime LastDay = EncodeDate(2024, 3, 31);

// Start and End fill both the row's own days and its period. With the default of 0 a row has no
// date, which is enough for the tests that look only at counts and captions.
TUsageTotals Totals(uint64_t In, uint64_t Out, TDateTime Start = 0, TDateTime End = 0) {
  TUsageTotals T;
  T.FirstDay = Start;
  T.LastDay = End;
  T.PeriodStart = Start;
  T.PeriodEnd = End;
  T.DataIn = In;
  T.DataOut = Out;
  return T;
}

// A null Parent means the top level, where the Total row is one of the nodes, so callers that
// count data rows take one off. The pointers stay good only until the parent is collapsed or the
// frame is loaded again.
std::vector<PVellumNode> Children(TfmUsageFrame& Frame, PVellumNode Parent) {
  std::vector<PVellumNode> Nodes;
  for (PVellumNode N = Frame.Tree().GetFirstChild(Parent); N; N = Frame.Tree().GetNextSibling(N)) Nodes.push_back(N);
  return Nodes;
}

std::vector<std::string> Captions(TfmUsageFrame& Frame, PVellumNode Parent = nullptr) {
  std::vector<std::string> Out;
  for (PVellumNode N : Children(Frame, Parent)) Out.push_back(Frame.ItemOf(N)->ToString());
  return Out;
}

// The string is seeded with a marker because DoGetText can leave its argument as it was. A cell
// that was not answered then differs from one answered with an empty text.
std::string Text(TfmUsageFrame& Frame, PVellumNode Node, Vellum::TColumnIndex Column, Vellum::TVSTTextType Type) {
  std::string T = "untouched";
  Frame.Tree().DoGetText(Node, Column, Type, T);
  return T;
}

// Names the filter in a failure's trace. The brackets keep an empty name or stray blanks visible.
std::string Describe(const TUsageFilter& F) {
  return "status " + std::to_string(int(F.Status)) + " user [" + F.UserName + "] adapter [" + F.AdapterName + "]";
}

// Gives each test its own copy of one builder file, opened as Db, and helpers that make and load a
// frame as the report does. Frames hold a bare pointer to Db and a callback into Filter, so they
// have to be gone before the fixture is. As locals of the test body they are.
class UsageFrameTest : public Testing::TempDataFolderTest {
 protected:
  // The path is worked out once for the suite. Tests write to their files, so they only copy from
  // this one and leave it as it is for the next test.
  static void SetUpTestSuite() {
    Source = new std::string(
        Testing::CachedUsageDb(::testing::TempDir() + "/usage_frame_cache", Testing::ReportTestShape(LastDay)));
  }
  static void TearDownTestSuite() {
    delete Source;
    Source = nullptr;
  }
  // The language and the settings are reached through global functions and outlive a test, and
  // several tests change them. They are put back here, before a frame is made, so the captions
  // compared as English text and the column order do not depend on which test ran first.
  void SetUp() override {
    Language().SetLanguage("English");
    Settings().DisplayOrder = 0;
    Settings().TrackMode = 1;
    Settings().UsageChartType = 0;
    Settings().DarkMode = false;
    // The copy throws if the target exists, so the folder has to be fresh for each test. The two
    // updates that follow run in order: hour 12 on WEEK_DAY 0 first becomes 'N' and then 'I',
    // which is the status it keeps.
    std::filesystem::copy_file(*Source, File());
    // Peak, off-peak and ignored hours across the week.
    Testing::Sqlite3(File(), "UPDATE HOUR SET STATUS = 'N' WHERE HOUR_DAY < 7 OR WEEK_DAY = 0; UPDATE HOUR SET "
                             "STATUS = 'I' WHERE HOUR_DAY = 12");
    Db = TMeterixDB::Open(File());
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to compare a
    // fallback database with the file the shell reads.
    ASSERT_FALSE(Db->IsFallback()) << Db->FallbackReason();
  }
  std::string File() const { return DataFolder.File("Meterix.db3"); }

  // Anything a frame takes from the settings has to be set before this call, as the tests of
  // column order and chart mode do. Caption is handed to Initialize, and the database is handed
  // over before that.
  template <class TFrame>
  std::unique_ptr<TFrame> Make(const std::string& Caption = "Date") {
    auto Frame = std::make_unique<TFrame>();
    Frame->SetDatabase(Db.get());
    // The lambda reads Filter when it is called, not now, so the frame sees the fixture's value of
    // that moment. Changing Filter after a load would leave the rows counted under one filter and
    // their children under another.
    Frame->Initialize(Caption, [this] { return Filter; });
    Frame->resize(800, 600);
    return Frame;
  }

  // A row per week, oldest first, as the report adds them.
  void LoadWeeks(TfmUsageFrame& Frame, int Weeks) {
    // Rows go in between BeginLoad and FinishLoad. A week without traffic under the filter leaves
    // no row, so the number of rows can be smaller than Weeks.
    Frame.BeginLoad();
    for (int W = Weeks - 1; W >= 0; --W) {
      // Both ends belong to the week, hence 6 and not 7. For W = 1, Hi is 31 - 7 = 24 March and Lo
      // is 24 - 6 = 18 March, which meets week 0 at the 25th without sharing a day.
      const TDateTime Hi = LastDay - 7 * W, Lo = Hi - 6;
      TUsageTotals T = Db->GetUsage(Lo, Hi, Filter.Status, Filter.UserName, Filter.AdapterName);
      // Whatever days GetUsage put into the totals are replaced by the bounds of the whole week.
      // The period test expects exactly the row's PeriodStart and PeriodEnd back from the
      // callback.
      T.PeriodStart = T.FirstDay = Lo;
      T.PeriodEnd = T.LastDay = Hi;
      Frame.AddRow("week " + std::to_string(W), "", T);
    }
    Frame.FinishLoad();
  }

  // A row per application, as the report adds them.
  void LoadApplications(TfmProcessUsageFrame& Frame, TDateTime Lo, TDateTime Hi) {
    // Unlike the week rows these carry a TProcessData, which gives the caption, the file and the
    // excluded flag. The frame takes ownership of it through the unique_ptr, and tests reach it
    // again by casting the item's Data.
    Frame.BeginLoad();
    for (const TProcessUsageItem& P :
         Db->GetProcessUsage(Lo, Hi, Filter.Status, Filter.UserName, Filter.AdapterName)) {
      // Every application gets the whole span as its days, not the days it was active on. Its
      // traffic decides only the counts.
      TUsageTotals T = Totals(P.DataIn, P.DataOut, Lo, Hi);
      Frame.AddRowData(
          std::make_unique<TProcessData>(P.FileDesc, P.FileName, P.FileBase, P.StoredDesc, P.Excluded, true),
          P.FileDesc, T);
    }
    Frame.FinishLoad();
  }

  // Looks at direct children only and returns the first match in the order shown, or null. Callers
  // check for null before they use the node.
  PVellumNode RowCaptioned(TfmUsageFrame& Frame, const std::string& Caption, PVellumNode Parent = nullptr) {
    for (PVellumNode N : Children(Frame, Parent))
      if (Frame.ItemOf(N)->ToString() == Caption) return N;
    return nullptr;
  }

  static inline std::string* Source = nullptr;
  // Owned here while frames keep the bare pointer. The shell helpers write to the same file while
  // this connection is open, which is how the tests play another program.
  std::unique_ptr<TMeterixDB> Db;
  // Used twice over: the load helpers pass it to the database, and the frame asks for it through
  // the callback. A test that changes it does so before it makes and loads the frame.
  TUsageFilter Filter;
};

// --- loading and the Total row ----------------------------------------------------------

TEST_F(UsageFrameTest, RowsWithoutTrafficAreLeftOutAndTheTotalRowSumsTheRest) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<uint64_t, uint64_t>> Rows;
    uint64_t WantIn, WantOut;
    size_t WantRows;  // Total row included
  };
  const uint64_t Max = UINT64_MAX;
  // In "plain" the sums are 10 + 5 = 15 and 20 + 7 = 27. The {0, 0} row is dropped, while {5, 0}
  // and {0, 7} stay because traffic one way is enough, so three rows and the Total make 4. In
  // "saturated" Max - 1 + 5 would wrap to 3 and has to stop at Max instead.
  const std::vector<TCase> Cases = {
      {"plain", {{10, 20}, {0, 0}, {5, 0}, {0, 7}}, 15, 27, 4},
      {"all zero", {{0, 0}, {0, 0}}, 0, 0, 1},
      {"nothing", {}, 0, 0, 1},
      // Damaged rows near the top of the range must not wrap the total.
      {"saturated", {{Max - 1, 3}, {5, Max}, {Max, 1}}, Max, Max, 4},
  };
  // One frame serves all the cases, so BeginLoad is tested as well: rows or sums left over from
  // "plain" would show in "all zero", where only the Total row may remain.
  auto Frame = Make<TfmComputerUsageFrame>("Computer");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Frame->BeginLoad();
    int I = 0;
    for (auto [In, Out] : C.Rows) Frame->AddRow("row " + std::to_string(I++), "", Totals(In, Out));
    Frame->FinishLoad();
    ASSERT_EQ(Frame->Tree().RootNodeCount(), C.WantRows);
    PVellumNode Total = Frame->TotalNode();
    ASSERT_NE(Total, nullptr);
    // With nothing sorted by hand, the Total row stands last after a load, even when it is the
    // only row.
    EXPECT_EQ(Total, Frame->Tree().GetLastChild(nullptr));
    const Item* T = Frame->ItemOf(Total);
    EXPECT_TRUE(T->IsTotal);
    EXPECT_EQ(T->ToString(), "Total");
    EXPECT_EQ(T->Totals.DataIn, C.WantIn);
    EXPECT_EQ(T->Totals.DataOut, C.WantOut);
    // The expected sum compares with the room left before it adds, since adding first would wrap.
    // For "plain" it is 15 + 27 = 42; for "saturated" Max is more than Max - Max = 0, so the cell
    // has to show Max.
    EXPECT_EQ(Text(*Frame, Total, TfmUsageFrame::ColTotal, ttExportRaw),
              std::to_string(C.WantIn > Max - C.WantOut ? Max : C.WantIn + C.WantOut));
    // The chart has a point for each row, Total excepted.
    EXPECT_EQ(Frame->Chart()->PointCount(), C.WantRows - 1);
    // A year ahead, so that by date it sorts after every dated row.
    EXPECT_GT(T->Totals.FirstDay, Today() + 364);
    // Together the two bounds let through both 365 and 366 days, so the test holds whether or not
    // a 29 February lies in the year ahead.
    EXPECT_LE(T->Totals.FirstDay, Today() + 366);
  }
}

TEST_F(UsageFrameTest, TextKindsShowFormattedRawOrUntouchedCells) {
  auto Frame = Make<TfmComputerUsageFrame>("Computer");
  Frame->BeginLoad();
  // The third value column is not stored but summed from these two: 123456789 + 1000 = 123457789.
  Frame->AddRow("laptop", "", Totals(123456789, 1000));
  Frame->FinishLoad();
  PVellumNode Row = Frame->Tree().GetFirstChild(nullptr);
  struct TCase {
    Vellum::TVSTTextType Type;
    std::vector<std::string> Want;  // columns 0 to 3
  };
  // Display and export both give the formatted figure, and only the raw export gives digits.
  // Static text is a kind the frame leaves alone, so the marker from Text has to come back in each
  // column.
  const std::vector<TCase> Cases = {
      {Vellum::ttNormal,
       {"laptop", Formatter().FormatBytes(123456789), Formatter().FormatBytes(1000),
        Formatter().FormatBytes(123457789)}},
      {ttExport,
       {"laptop", Formatter().FormatBytes(123456789), Formatter().FormatBytes(1000),
        Formatter().FormatBytes(123457789)}},
      {ttExportRaw, {"laptop", "123456789", "1000", "123457789"}},
      {Vellum::ttStatic, {"untouched", "untouched", "untouched", "untouched"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(int(C.Type));
    for (Vellum::TColumnIndex Col = 0; Col < 4; ++Col) EXPECT_EQ(Text(*Frame, Row, Col, C.Type), C.Want[Col]);
  }
  // Formatted and raw differ: the byte count is not shown as digits.
  EXPECT_NE(Formatter().FormatBytes(123456789), "123456789");
}

// --- sorting ------------------------------------------------------------------------------

TEST_F(UsageFrameTest, SortingKeepsTheTotalRowWhereEachFrameWantsIt) {
  struct TCase {
    const char* Name;
    int Frame;  // 0 general, 1 process, 2 computer
    Vellum::TColumnIndex Column;
    Vellum::TSortDirection Direction;
    std::vector<std::string> Want;
  };
  // Received is 200, 300 and 100 for the 10th, 20th and 30th, with 600 in the Total row, so
  // ascending runs 30, 10, 20, Total. Sent is 50, 90 and 10, with 150 in the Total row. The sums
  // of both are 250, 390 and 110, which sort like the received column.
  const std::vector<TCase> Cases = {
      // Dated rows: the Total row's date is a year ahead.
      {"general by date, ascending", 0, 0, Vellum::sdAscending, {"Mar 10", "Mar 20", "Mar 30", "Total"}},
      {"general by date, descending", 0, 0, Vellum::sdDescending, {"Total", "Mar 30", "Mar 20", "Mar 10"}},
      // By a value the Total row moves as any row: it holds the most.
      {"general by received", 0, 1, Vellum::sdAscending, {"Mar 30", "Mar 10", "Mar 20", "Total"}},
      {"general by sent, descending", 0, 2, Vellum::sdDescending, {"Total", "Mar 20", "Mar 10", "Mar 30"}},
      {"general by total", 0, 3, Vellum::sdAscending, {"Mar 30", "Mar 10", "Mar 20", "Total"}},
      // Names: a to z folded ("mar 20" between the two "Mar" rows, where
      // an ordinal order would put it last).
      {"process by name", 1, 0, Vellum::sdAscending, {"Mar 10", "mar 20", "Mar 30", "Total"}},
      {"computer by name, ascending", 2, 0, Vellum::sdAscending, {"Mar 10", "mar 20", "Mar 30", "Total"}},
      {"computer by name, descending", 2, 0, Vellum::sdDescending, {"Total", "Mar 30", "mar 20", "Mar 10"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TfmUsageFrame> Frame;
    if (C.Frame == 0) Frame = Make<TfmGeneralUsageFrame>();
    else if (C.Frame == 1) Frame = Make<TfmProcessUsageFrame>("Application");
    else Frame = Make<TfmComputerUsageFrame>("Computer");
    // The general frame sorts its first column by date, so the case of a caption has no effect
    // there. The other two sort by name and get the lower-case row that tells a folded comparison
    // from an ordinal one.
    const bool Lower = C.Frame != 0;
    Frame->BeginLoad();
    const struct {
      const char* Caption;
      int Day;
      uint64_t In, Out;
    } Rows[] = {{"Mar 10", 10, 200, 50}, {Lower ? "mar 20" : "Mar 20", 20, 300, 90}, {"Mar 30", 30, 100, 10}};
    for (const auto& R : Rows) {
      const TDateTime D = EncodeDate(2024, 3, R.Day);
      // The process frame's rows need their TProcessData. The caption argument is empty, so the
      // names compared below can only come from the description inside it.
      if (C.Frame == 1)
        Frame->AddRowData(std::make_unique<TProcessData>(R.Caption, "/usr/bin/x", "x", "", false, true), "",
                          Totals(R.In, R.Out, D, D));
      else
        Frame->AddRow(R.Caption, "", Totals(R.In, R.Out, D, D));
    }
    Frame->FinishLoad();
    // A null node sorts the top level. Column and direction are given outright, so the result does
    // not lean on the order the frame chose while loading.
    Frame->Tree().Sort(nullptr, C.Column, C.Direction);
    EXPECT_EQ(Captions(*Frame), C.Want);
  }
}

TEST_F(UsageFrameTest, TheGeneralFrameShowsNewestFirstAndItsChartRunsTheSameWay) {
  auto Frame = Make<TfmGeneralUsageFrame>();
  LoadWeeks(*Frame, 4);
  // LoadWeeks added week 3 first, so this order is the frame's own work and not the order of
  // insertion.
  EXPECT_EQ(Captions(*Frame), (std::vector<std::string>{"week 0", "week 1", "week 2", "week 3", "Total"}));
  // A cast to a reference throws when the type is wrong, so a frame with another kind of chart
  // fails here and not on a null pointer further on.
  auto& Chart = dynamic_cast<TUsageTimeChart&>(*Frame->Chart());
  ASSERT_EQ(Chart.PointCount(), 4u);
  for (size_t I = 0; I < 4; ++I) EXPECT_EQ(Chart.Points()[I].Label, "week " + std::to_string(I));
}

TEST_F(UsageFrameTest, UploadFirstSwapsTheValueColumnsPositionsNotTheirContents) {
  for (uint8_t Order : {0, 1}) {
    SCOPED_TRACE(int(Order));
    // Set before Make, so that the frame is built with this order in force.
    Settings().DisplayOrder = Order;
    auto Frame = Make<TfmComputerUsageFrame>("Computer");
    Frame->BeginLoad();
    Frame->AddRow("pc", "", Totals(111, 222));
    Frame->FinishLoad();
    auto& Columns = Frame->Tree().Header().Columns();
    // ColumnAtPosition turns a place on screen into a column index. Only that mapping may change.
    // The index ColReceived keeps its heading and its 111 in both orders, so code that reads cells
    // by index need not know about the setting.
    EXPECT_EQ(Columns.ColumnAtPosition(1), Order == 1 ? TfmUsageFrame::ColSent : TfmUsageFrame::ColReceived);
    EXPECT_EQ(Columns.ColumnAtPosition(2), Order == 1 ? TfmUsageFrame::ColReceived : TfmUsageFrame::ColSent);
    EXPECT_EQ(Columns[TfmUsageFrame::ColReceived].Text(), "Received");
    EXPECT_EQ(Columns[TfmUsageFrame::ColSent].Text(), "Sent");
    PVellumNode Row = Frame->Tree().GetFirstChild(nullptr);
    EXPECT_EQ(Text(*Frame, Row, TfmUsageFrame::ColReceived, ttExportRaw), "111");
    EXPECT_EQ(Text(*Frame, Row, TfmUsageFrame::ColSent, ttExportRaw), "222");
  }
}

// --- children against the shell -------------------------------------------------------------

TEST_F(UsageFrameTest, WeekRowsExpandToTheDaysAndHoursTheBaseTablesHold) {
  // Eight filters: three statuses, two users and three adapters. Every name but eth0 holds an
  // apostrophe, which would end the SQL text early if it were not quoted. The user called "x' OR
  // '1'='1" does exist in the file, so its week has to be found; the adapter of that name does
  // not.
  std::vector<TUsageFilter> Filters;
  for (THourStatus S : {hsOnPeakHour, hsOffPeakHour, hsIgnoreHour}) Filters.push_back({S, "", ""});
  for (const char* User : {"o'brien", "x' OR '1'='1"}) Filters.push_back({hsIgnoreHour, User, ""});
  for (const char* Adapter : {"o'brien", "eth0", "x' OR '1'='1"}) Filters.push_back({hsIgnoreHour, "", Adapter});
  for (const TUsageFilter& F : Filters) {
    SCOPED_TRACE(Describe(F));
    // Has to come before Make and LoadWeeks, since the rows are counted with it and the children
    // are read with it.
    Filter = F;
    auto Frame = Make<TfmGeneralUsageFrame>();
    LoadWeeks(*Frame, 2);
    if (F.AdapterName == "x' OR '1'='1") {
      // No adapter has that name; spliced into the statement, it would
      // have matched every row.
      EXPECT_EQ(Frame->Tree().RootNodeCount(), 1u);
      continue;
    }
    // The older week is opened while week 0 is loaded as well. A range that ran a day too far
    // would bring in 25 March, which the oracle's BETWEEN leaves out.
    PVellumNode Week = RowCaptioned(*Frame, "week 1");
    ASSERT_NE(Week, nullptr);
    Frame->Tree().SetExpanded(Week, true);
    // HAVING drops days without traffic, just as the frame lists none, and the descending order
    // matches the children. The lists can therefore be compared place by place, with no search for
    // the matching day.
    const auto Want = SqliteRows(File(), "SELECT U.DAY, TOTAL(U.DATA_IN), TOTAL(U.DATA_OUT) " + OracleUsageRows(F) +
                                             " AND U.DAY BETWEEN '2024-03-18' AND '2024-03-24' GROUP BY U.DAY "
                                             "HAVING TOTAL(U.DATA_IN) + TOTAL(U.DATA_OUT) > 0 ORDER BY U.DAY DESC");
    const auto Days = Children(*Frame, Week);
    // Has to be fatal, because the loop below indexes Want by the position in Days.
    ASSERT_EQ(Days.size(), Want.size());
    ASSERT_FALSE(Days.empty());
    for (size_t I = 0; I < Days.size(); ++I) {
      const Item* D = Frame->ItemOf(Days[I]);
      EXPECT_EQ(FormatSQLDate(D->Totals.FirstDay), Want[I][0]);
      EXPECT_EQ(D->Totals.DataIn, OracleBytes(Want[I][1]));
      EXPECT_EQ(D->Totals.DataOut, OracleBytes(Want[I][2]));
      EXPECT_EQ(D->ToString(), Formatter().FormatDay(D->Totals.FirstDay, true));
      EXPECT_TRUE(Frame->Tree().GetHasChildren(Days[I]));
    }
    // A day expands to its hours: one row per hour, summed over adapters
    // and users, latest first.
    PVellumNode Day = Days.back();
    // Both lists run newest first, so the last entry of each is the same day, the earliest with
    // traffic. Its text comes from the shell and not from the frame.
    const std::string DayText = Want.back()[0];
    Frame->Tree().SetExpanded(Day, true);
    const auto WantHours = SqliteRows(File(), "SELECT U.HOUR, TOTAL(U.DATA_IN), TOTAL(U.DATA_OUT) " +
                                                  OracleUsageRows(F) + " AND U.DAY = '" + DayText +
                                                  "' GROUP BY U.HOUR HAVING TOTAL(U.DATA_IN) + "
                                                  "TOTAL(U.DATA_OUT) > 0 ORDER BY U.HOUR DESC");
    const auto Hours = Children(*Frame, Day);
    ASSERT_EQ(Hours.size(), WantHours.size());
    ASSERT_FALSE(Hours.empty());
    for (size_t I = 0; I < Hours.size(); ++I) {
      const Item* H = Frame->ItemOf(Hours[I]);
      const int Hour = std::stoi(WantHours[I][0]);
      // The shell prints the hour as a bare number, so it is padded by hand: 5 on 18 March becomes
      // "2024-03-18 05:00:00".
      EXPECT_EQ(FormatSQLDate(H->Totals.FirstDay, true), DayText + " " + (Hour < 10 ? "0" : "") +
                                                             std::to_string(Hour) + ":00:00");
      EXPECT_EQ(H->Totals.DataIn, OracleBytes(WantHours[I][1]));
      EXPECT_EQ(H->Totals.DataOut, OracleBytes(WantHours[I][2]));
      EXPECT_EQ(H->ToString(), FormatShortTime(H->Totals.FirstDay) + " - " + FormatShortTime(H->Totals.LastDay));
      // Hours are the last level. A row that claimed children here would show a button with
      // nothing to open.
      EXPECT_FALSE(Frame->Tree().GetHasChildren(Hours[I]));
    }
  }
}

TEST_F(UsageFrameTest, ApplicationsWithBlankOrBlanksOnlyDescriptionsExpand) {
  auto Frame = Make<TfmProcessUsageFrame>("Application");
  // The span is 25 to 31 March, the dates written out in the statement for the days below.
  const TDateTime Lo = LastDay - 6, Hi = LastDay;
  LoadApplications(*Frame, Lo, Hi);
  // Goes through every program in the file, not only the listed rows, so a program missing from
  // the list fails at the check for its row.
  const auto Apps = SqliteRows(File(), "SELECT FILE_NAME, FILE_BASE, FILE_DESC FROM PROCESS ORDER BY ID");
  int Blank = 0, Spaces = 0;
  for (const auto& App : Apps) {
    SCOPED_TRACE(App[0]);
    // The oracle is given the base name and the description exactly as stored. Three blanks and an
    // empty text are different descriptions here and must not be folded into one.
    const TProcessKey Key{App[1], App[2]};
    PVellumNode Row = nullptr;
    for (PVellumNode N : Children(*Frame, nullptr)) {
      // The match is by file name, since captions may repeat once a blank description falls back
      // to the base name. The check on P passes over items whose data is not a TProcessData.
      auto* P = dynamic_cast<TProcessData*>(Frame->ItemOf(N)->Data.get());
      if (P && P->FileName == App[0]) Row = N;
    }
    ASSERT_NE(Row, nullptr);
    Blank += App[2].empty();
    Spaces += App[2] == "   ";
    // A blank description shows the base name.
    if (App[2].empty()) {
      EXPECT_EQ(Frame->ItemOf(Row)->ToString(), App[1]);
    }
    Frame->Tree().SetExpanded(Row, true);
    const auto Want = SqliteRows(File(), "SELECT U.DAY, TOTAL(PU.DATA_IN), TOTAL(PU.DATA_OUT) " +
                                             OracleProcessRows(Filter, Key) +
                                             " AND U.DAY BETWEEN '2024-03-25' AND '2024-03-31' GROUP BY U.DAY "
                                             "HAVING TOTAL(PU.DATA_IN) + TOTAL(PU.DATA_OUT) > 0 ORDER BY U.DAY DESC");
    const auto Days = Children(*Frame, Row);
    ASSERT_FALSE(Days.empty());
    ASSERT_EQ(Days.size(), Want.size());
    for (size_t I = 0; I < Days.size(); ++I) {
      const Item* D = Frame->ItemOf(Days[I]);
      EXPECT_EQ(FormatSQLDate(D->Totals.FirstDay), Want[I][0]);
      EXPECT_EQ(D->Totals.DataIn, OracleBytes(Want[I][1]));
      EXPECT_EQ(D->Totals.DataOut, OracleBytes(Want[I][2]));
      // Day rows carry process data of their own with the same file name, so their hours can be
      // read for the right program. IsApplication is false on them, and that tells them from the
      // row the commands work on.
      auto* P = dynamic_cast<TProcessData*>(D->Data.get());
      ASSERT_NE(P, nullptr);
      EXPECT_FALSE(P->IsApplication);
      EXPECT_EQ(P->FileName, App[0]);
    }
    Frame->Tree().SetExpanded(Days.front(), true);
    const auto WantHours = SqliteRows(File(), "SELECT U.HOUR, TOTAL(PU.DATA_IN), TOTAL(PU.DATA_OUT) " +
                                                  OracleProcessRows(Filter, Key) + " AND U.DAY = '" + Want[0][0] +
                                                  "' GROUP BY U.HOUR HAVING TOTAL(PU.DATA_IN) + "
                                                  "TOTAL(PU.DATA_OUT) > 0 ORDER BY U.HOUR DESC");
    const auto Hours = Children(*Frame, Days.front());
    ASSERT_EQ(Hours.size(), WantHours.size());
    for (size_t I = 0; I < Hours.size(); ++I) {
      EXPECT_EQ(Frame->ItemOf(Hours[I])->Totals.DataIn, OracleBytes(WantHours[I][1]));
      EXPECT_EQ(Frame->ItemOf(Hours[I])->Totals.DataOut, OracleBytes(WantHours[I][2]));
    }
  }
  // Proves that the builder file held both kinds of description. Without these two checks the test
  // could pass on a file that has neither.
  EXPECT_GT(Blank, 0);
  EXPECT_GT(Spaces, 0);
}

TEST_F(UsageFrameTest, CollapsingDropsTheChildrenAndExpandingReadsTheFileAgain) {
  auto Frame = Make<TfmGeneralUsageFrame>();
  LoadWeeks(*Frame, 1);
  PVellumNode Week = Frame->Tree().GetFirstChild(nullptr);
  Frame->Tree().SetExpanded(Week, true);
  const auto Before = Children(*Frame, Week);
  ASSERT_FALSE(Before.empty());
  // The date is copied out because collapsing removes the node it is read from.
  const TDateTime Day = Frame->ItemOf(Before.front())->Totals.FirstDay;
  Frame->Tree().SetExpanded(Week, false);
  // Asks without letting the tree load children. A call that fills the row on demand could bring
  // back the very nodes whose absence is checked.
  EXPECT_EQ(Frame->Tree().GetFirstChildNoInit(Week), nullptr);
  EXPECT_TRUE(Frame->Tree().GetHasChildren(Week));
  // Another program counts more on that day meanwhile.
  Testing::Sqlite3(File(), "UPDATE USAGE SET DATA_IN = DATA_IN + 1000000 WHERE DAY = '" + FormatSQLDate(Day) +
                               "' AND HOUR = 15");
  // Read after the update and before the row is opened again, so the expected figure includes the
  // added bytes. Children kept from the first expansion would still show the old sum.
  const auto Want = SqliteRows(File(), "SELECT TOTAL(U.DATA_IN) " + OracleUsageRows(Filter) + " AND U.DAY = '" +
                                           FormatSQLDate(Day) + "'");
  Frame->Tree().SetExpanded(Week, true);
  const auto After = Children(*Frame, Week);
  // The bytes went to a day that was already listed, so the number of days stays the same and the
  // first child is still that day.
  ASSERT_EQ(After.size(), Before.size());
  EXPECT_EQ(Frame->ItemOf(After.front())->Totals.DataIn, OracleBytes(Want[0][0]));
}

TEST_F(UsageFrameTest, ExcludingAnApplicationRecountsItsRowsGreysItAndDropsItFromTheTotal) {
  auto Frame = Make<TfmProcessUsageFrame>("Application");
  bool Changed = false;
  Frame->OnDataChanged = [&] { Changed = true; };
  LoadApplications(*Frame, LastDay - 6, LastDay);
  PVellumNode Row = Frame->Tree().GetFirstChild(nullptr);
  auto* P = dynamic_cast<TProcessData*>(Frame->ItemOf(Row)->Data.get());
  ASSERT_NE(P, nullptr);
  // The children are loaded before the exclusion, because the test goes on to check that rows
  // already on screen turn grey with their parent.
  Frame->Tree().SetExpanded(Row, true);
  const auto Days = Children(*Frame, Row);
  ASSERT_FALSE(Days.empty());
  // Both figures are taken now, since the Total row is changed by the action. The drop expected
  // later is exactly RowIn.
  const uint64_t TotalBefore = Frame->ItemOf(Frame->TotalNode())->Totals.DataIn;
  const uint64_t RowIn = Frame->ItemOf(Row)->Totals.DataIn;

  const auto Before = SqliteRows(File(), "SELECT ID, DATA_IN, DATA_OUT FROM USAGE ORDER BY ID");
  // DISTINCT gives one entry for a usage row even if several process rows under it share the file
  // name. The count can then be compared with the query over USAGE, which returns each row once.
  const auto Holding = SqliteRows(File(), "SELECT DISTINCT PU.USAGE_ID FROM PROCESS_USAGE PU JOIN PROCESS P ON "
                                          "P.ID = PU.PROCESS_ID WHERE P.FILE_NAME = " + SqlQuote(P->FileName));
  ASSERT_FALSE(Holding.empty());

  // The action's state is refreshed after the selection and before the trigger, because a disabled
  // QAction ignores trigger and nothing would be excluded.
  Frame->Tree().SetSelected(Row, true);
  Frame->Actions().UpdateAll();
  ASSERT_TRUE(Frame->acExcluded().isEnabled());
  EXPECT_FALSE(Frame->acExcluded().isChecked());
  Frame->acExcluded().trigger();

  EXPECT_EQ(Testing::Sqlite3(File(), "SELECT EXCLUDED FROM PROCESS WHERE FILE_NAME = " + SqlQuote(P->FileName)),
            "1\n");
  // Each row that held the program is now the sum of the others.
  const auto Sums = SqliteRows(
      File(), "SELECT U.ID, U.DATA_IN, U.DATA_OUT, (SELECT TOTAL(PU.DATA_IN) FROM PROCESS_USAGE PU JOIN PROCESS P ON "
              "P.ID = PU.PROCESS_ID WHERE PU.USAGE_ID = U.ID AND P.EXCLUDED = 0), (SELECT TOTAL(PU.DATA_OUT) FROM "
              "PROCESS_USAGE PU JOIN PROCESS P ON P.ID = PU.PROCESS_ID WHERE PU.USAGE_ID = U.ID AND P.EXCLUDED = 0) "
              "FROM USAGE U WHERE U.ID IN (SELECT PU.USAGE_ID FROM PROCESS_USAGE PU JOIN PROCESS P ON P.ID = "
              "PU.PROCESS_ID WHERE P.FILE_NAME = " + SqlQuote(P->FileName) + ")");
  // The same usage rows have to hold the program as before: excluding it changes a flag and the
  // sums, and its PROCESS_USAGE entries stay. They are needed to count it again later.
  ASSERT_EQ(Sums.size(), Holding.size());
  // Columns 1 and 2 are the stored counts, 3 and 4 the sums over the programs still counted. Where
  // the program was the only one, TOTAL gives 0 and not null, so the stored row has to be 0 too.
  for (const auto& S : Sums) {
    EXPECT_EQ(OracleBytes(S[1]), OracleBytes(S[3])) << "usage row " << S[0];
    EXPECT_EQ(OracleBytes(S[2]), OracleBytes(S[4])) << "usage row " << S[0];
  }
  // No other row moved.
  std::set<std::string> HoldingIds;
  for (const auto& H : Holding) HoldingIds.insert(H[0]);
  const auto After = SqliteRows(File(), "SELECT ID, DATA_IN, DATA_OUT FROM USAGE ORDER BY ID");
  ASSERT_EQ(After.size(), Before.size());
  // Rows are compared as whole lines of shell text, ID included. The two lists have the same
  // length and order, so a row that was removed, added or changed shows up here.
  for (size_t I = 0; I < After.size(); ++I) {
    if (HoldingIds.contains(After[I][0])) continue;
    EXPECT_EQ(After[I], Before[I]);
  }

  // The row and its loaded children are greyed and out of the Total row;
  // its point stays in the chart until the next load.
  EXPECT_TRUE(P->Excluded);
  for (PVellumNode D : Children(*Frame, Row))
    EXPECT_TRUE(dynamic_cast<TProcessData*>(Frame->ItemOf(D)->Data.get())->Excluded);
  // The Total row falls by what the row itself showed. Row and P are still in use after the
  // trigger, so the action has to update the rows in place and not load them anew.
  EXPECT_EQ(Frame->ItemOf(Frame->TotalNode())->Totals.DataIn, TotalBefore - RowIn);
  EXPECT_EQ(Frame->CountedReceived(), TotalBefore - RowIn);
  EXPECT_EQ(Frame->Chart()->PointCount(), Children(*Frame, nullptr).size() - 1);
  EXPECT_TRUE(Changed);
  // The check mark is refreshed only now. The next trigger then goes the other way and counts the
  // application again.
  Frame->Actions().UpdateAll();
  EXPECT_TRUE(Frame->acExcluded().isChecked());

  // And back: counted again, the rows the sum of every program.
  Frame->acExcluded().trigger();
  EXPECT_EQ(Testing::Sqlite3(File(), "SELECT EXCLUDED FROM PROCESS WHERE FILE_NAME = " + SqlQuote(P->FileName)),
            "0\n");
  EXPECT_FALSE(P->Excluded);
  // Back to the exact figure of before, so excluding and counting again loses nothing to rounding
  // or to a second subtraction.
  EXPECT_EQ(Frame->ItemOf(Frame->TotalNode())->Totals.DataIn, TotalBefore);
}

// --- actions ----------------------------------------------------------------------------------

TEST_F(UsageFrameTest, ApplicationsOfAPeriodNeedOneRowACallbackAndThePerApplicationMode) {
  struct TCase {
    const char* Name;
    int Select;  // -1 none, 0 first row, 1 Total row, 2 two rows
    bool Callback;
    uint8_t TrackMode;
    bool WantEnabled, WantVisible;
  };
  const std::vector<TCase> Cases = {
      {"one row", 0, true, 1, true, true},
      {"no row", -1, true, 1, false, true},
      {"the Total row", 1, true, 1, false, true},
      {"two rows", 2, true, 1, false, true},
      {"no callback", 0, false, 1, false, true},
      // Hidden, it is not enabled either.
      {"adapter mode", 0, true, 0, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Settings().TrackMode = C.TrackMode;
    auto Frame = Make<TfmGeneralUsageFrame>();
    std::vector<std::pair<TDateTime, TDateTime>> Calls;
    // Left unset in one case on purpose: with nobody to show the applications the command stays
    // visible but disabled.
    if (C.Callback) Frame->OnShowApplications = [&](TDateTime S, TDateTime E) { Calls.emplace_back(S, E); };
    LoadWeeks(*Frame, 2);
    auto& Tree = Frame->Tree();
    PVellumNode First = Tree.GetFirstChild(nullptr);
    // The tree has to allow several selected rows before a second one is selected. The options are
    // fetched, changed and then set again. With two weeks loaded the sibling selected here is week
    // 1, not the Total row.
    if (C.Select == 2) {
      auto Options = Tree.TreeOptions().SelectionOptions();
      Options.Include(Vellum::toMultiSelect);
      Tree.TreeOptions().SetSelectionOptions(Options);
      Tree.SetSelected(Tree.GetNextSibling(First), true);
    }
    if (C.Select == 0 || C.Select == 2) Tree.SetSelected(First, true);
    if (C.Select == 1) Tree.SetSelected(Frame->TotalNode(), true);
    if (C.Select == 2) {
      // Makes sure that the case is what its name says. If the second selection had replaced the
      // first, the command would be judged on a single row.
      ASSERT_EQ(Tree.SelectedCount(), 2u);
    }
    Frame->Actions().UpdateAll();
    EXPECT_EQ(Frame->acProcessInfo().isEnabled(), C.WantEnabled);
    EXPECT_EQ(Frame->acProcessInfo().isVisible(), C.WantVisible);
    // The command is in the menu in every case, even when hidden, so only its visible flag takes
    // it away.
    EXPECT_TRUE(Frame->PopupMenu().actions().contains(&Frame->acProcessInfo()));
    if (C.WantEnabled) {
      Frame->acProcessInfo().trigger();
      // One trigger has to make one call, and the dates are the period of the selected row: 25 and
      // 31 March for the newest week.
      ASSERT_EQ(Calls.size(), 1u);
      EXPECT_EQ(Calls[0].first, Frame->ItemOf(First)->Totals.PeriodStart);
      EXPECT_EQ(Calls[0].second, Frame->ItemOf(First)->Totals.PeriodEnd);
    }
  }
}

TEST_F(UsageFrameTest, ApplicationCommandsFollowTheFirstSelectedRow) {
  auto Frame = Make<TfmProcessUsageFrame>("Application");
  LoadApplications(*Frame, LastDay - 6, LastDay);
  std::vector<std::string> Menu;
  for (QAction* A : Frame->PopupMenu().actions())
    if (!A->isSeparator()) Menu.push_back(A->objectName().toStdString());
  // Fatal, because the next check takes the first four entries by iterator and would run past the
  // end of a shorter menu.
  ASSERT_GE(Menu.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(Menu.begin(), Menu.begin() + 4),
            (std::vector<std::string>{"acProperties", "acOpenLocation", "acSearchWeb", "acExcluded"}));
  EXPECT_EQ(Frame->acExcluded().text().toStdString(), "Exclude Application");

  auto& Tree = Frame->Tree();
  PVellumNode App = Tree.GetFirstChild(nullptr);
  // The row is opened before the table is built, since the table stores its first child as the
  // node of the "its day" case.
  Tree.SetExpanded(App, true);
  struct TCase {
    const char* Name;
    PVellumNode Node;
    bool Want;
  };
  const std::vector<TCase> Cases = {
      {"application", App, true},
      {"its day", Tree.GetFirstChild(App), false},
      {"Total", Frame->TotalNode(), false},
      {"nothing", nullptr, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The cases share one frame, so the selection is cleared first. For a null node nothing is
    // selected in its place, which makes up the last case.
    Tree.ClearSelection();
    if (C.Node) Tree.SetSelected(C.Node, true);
    Frame->Actions().UpdateAll();
    for (Platform::TAction* A :
         {&Frame->acProperties(), &Frame->acOpenLocation(), &Frame->acSearchWeb(), &Frame->acExcluded()})
      EXPECT_EQ(A->isEnabled(), C.Want) << A->objectName().toStdString();
  }
}

// The row's two lookups from the frame's own actions, with no session bus:
// an xdg-open stand-in first on PATH writes down what it is handed.  The
// program's file and description carry spaces, an ampersand, a percent
// sign, quotes, a slash and a letter outside ASCII.
TEST_F(UsageFrameTest, OpenFileLocationAndSearchTheWebHandXdgOpenTheFolderAndTheEscapedName) {
  // No bus to ask a file manager: the folder goes to xdg-open.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + DataFolder.File("no-bus")).c_str(), 1);
  std::filesystem::create_directories(DataFolder.File("bin"));
  const std::string XdgOpen = DataFolder.File("bin/xdg-open"), Log = DataFolder.File("bin/xdg-open.log");
  std::ofstream(XdgOpen) << "#!/usr/bin/python3\n"
                            "import os, sys\n"
                            "with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'xdg-open.log'),"
                            " 'a', encoding='utf-8') as out:\n"
                            "    out.write('\\t'.join(sys.argv[1:]) + '\\n')\n";
  std::filesystem::permissions(XdgOpen, std::filesystem::perms::owner_all);
  // getenv gives null for an unset variable, and a std::string cannot be made from that. The old
  // value is kept so that the end of the test can put it back.
  const std::string OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (DataFolder.File("bin") + ":" + OldPath).c_str(), 1);
  Settings().Hidden().WebSearchUrl = "https://search.example.org/";
  // The id is taken from PROCESS_USAGE, so the renamed program has counted traffic. The two
  // escaped bytes are the UTF-8 form of one accented letter, which has to come out as two percent
  // codes in the search.
  Testing::Sqlite3(File(), "UPDATE PROCESS SET FILE_NAME = '/opt/Caf\xC3\xA9 & Co/bin/tool', FILE_DESC = "
                           "'Caf\xC3\xA9 & Co 100% \"tool\"/+' WHERE ID = (SELECT MIN(PROCESS_ID) FROM PROCESS_USAGE)");

  auto Frame = Make<TfmProcessUsageFrame>("Application");
  LoadApplications(*Frame, LastDay - 6, LastDay);
  PVellumNode Row = nullptr;
  for (PVellumNode N : Children(*Frame, nullptr))
    if (auto* P = dynamic_cast<TProcessData*>(Frame->ItemOf(N)->Data.get()); P && P->FileName.find("Caf") != std::string::npos)
      Row = N;
  ASSERT_TRUE(Row) << "the renamed program is listed in the week";
  Frame->Tree().SetSelected(Row, true);
  Frame->Actions().UpdateAll();

  auto Handed = [&](Platform::TAction& A) {
    std::filesystem::remove(Log);
    A.trigger();
    std::string Text;
    Testing::WaitFor([&] {
      QCoreApplication::processEvents();
      std::ifstream In(Log);
      std::stringstream S;
      S << In.rdbuf();
      Text = S.str();
      return !Text.empty() && Text.back() == '\n';
    });
    return Text;
  };
  // The folder is the file's path without "tool", passed as it is with its blanks and ampersand.
  // In the search the text is escaped byte by byte: a blank becomes %20, the percent sign %25, the
  // slash %2F and the plus %2B, so none of them can be read as part of the address.
  const struct {
    Platform::TAction& Action;
    std::string Opened;
  } Cases[] = {
      {Frame->acOpenLocation(), "/opt/Caf\xC3\xA9 & Co/bin\n"},
      {Frame->acSearchWeb(), "https://search.example.org/search?q=Caf%C3%A9%20%26%20Co%20100%25%20%22tool%22%2F%2B\n"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Handed(C.Action), C.Opened) << C.Action.objectName().toStdString();
  // PATH and the bus address belong to the whole process and the search setting to the program,
  // and SetUp resets none of them. They are undone here for the tests that follow.
  setenv("PATH", OldPath.c_str(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  Settings().Hidden().WebSearchUrl = "";
}

TEST_F(UsageFrameTest, PropertiesListTheApplicationFileAndItsCaption) {
  // Declared before the frame on purpose. A QWidget deletes its children, and the frame is also
  // held by a unique_ptr. Being declared later, the frame is destroyed first and leaves its
  // parent; the other way round it would be deleted twice.
  QWidget Owner;
  auto Frame = Make<TfmProcessUsageFrame>("Application");
  Frame->setParent(&Owner);
  LoadApplications(*Frame, LastDay - 6, LastDay);
  PVellumNode App = Frame->Tree().GetFirstChild(nullptr);
  auto* P = dynamic_cast<TProcessData*>(Frame->ItemOf(App)->Data.get());
  Frame->Tree().SetSelected(App, true);
  Frame->Actions().UpdateAll();
  Frame->acProperties().trigger();
  // The search goes through the whole tree of objects under Owner, so the window is found wherever
  // below it the frame placed it. The size is checked before entry 0 is used.
  auto Windows = Owner.findChildren<TfmProcessProperties*>();
  ASSERT_EQ(Windows.size(), 1);
  auto& List = Windows[0]->Properties();
  std::vector<std::pair<std::string, std::string>> Rows;
  for (PVellumNode N = List.GetFirstChild(nullptr); N; N = List.GetNextSibling(N)) {
    std::string Name, Value;
    List.DoGetText(N, 0, Vellum::ttNormal, Name);
    List.DoGetText(N, 1, Vellum::ttNormal, Value);
    Rows.emplace_back(Name, Value);
  }
  // Compares the whole list, so an extra or missing property fails as well. The description is the
  // caption the row shows.
  EXPECT_EQ(Rows, (std::vector<std::pair<std::string, std::string>>{{"Application", P->FileName},
                                                                    {"Description", P->ToString()}}));
  EXPECT_TRUE(Windows[0]->isVisible());
  // Deleted while Owner still exists. The window takes itself off its parent's list, so Owner does
  // not delete it again.
  delete Windows[0];
}

// --- pictures and colours ------------------------------------------------------------------

TEST_F(UsageFrameTest, RowPicturesAndGreyedRows) {
  auto Frame = Make<TfmProcessUsageFrame>("Application");
  LoadApplications(*Frame, LastDay - 6, LastDay);
  auto& Tree = Frame->Tree();
  PVellumNode App = Tree.GetFirstChild(nullptr);
  Tree.SetExpanded(App, true);
  PVellumNode Day = Tree.GetFirstChild(App);
  struct TCase {
    const char* Name;
    PVellumNode Node;
    Vellum::TColumnIndex Column;
    int32_t Want;
    bool Icons;  // from the application icons
  };
  // The application's picture comes from the frame's application icons. The day and the Total row
  // take pictures 0 and 1 of another list, so index 0 alone does not tell the application from its
  // day. A value cell has no picture and keeps -1.
  const std::vector<TCase> Cases = {
      {"application", App, 0, 0, true},  // no desktop entry: the SERVICE picture
      {"its day", Day, 0, 0, false},
      {"Total", Frame->TotalNode(), 0, 1, false},
      {"a value cell", App, 1, -1, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    bool Ghosted = false;
    int32_t Index = -1;
    Vellum::TVellumImageList* List = Tree.DoGetImageIndex(C.Node, Vellum::ikNormal, C.Column, Ghosted, Index);
    EXPECT_EQ(Index, C.Want);
    // Compares the lists by address: an index means something only together with the list it
    // belongs to.
    EXPECT_EQ(List == Vellum::TVellumStringTree::AsTreeImages(Frame->Icons()), C.Icons);
  }
}

// --- the chart ---------------------------------------------------------------------------------

TEST_F(UsageFrameTest, ChoosingAChartModeIsSavedInTheFile) {
  // Stored modes are numbers. 3 has to come up as Sent in a frame made after the setting, and
  // choosing Mirrored below has to write 1 to the file with no separate call to save.
  Settings().UsageChartType = 3;
  auto Frame = Make<TfmGeneralUsageFrame>();
  auto& Chart = dynamic_cast<TUsageTimeChart&>(*Frame->Chart());
  EXPECT_EQ(Chart.Mode(), TUsageChartMode::Sent);
  EXPECT_EQ(Chart.parentWidget(), &Frame->BottomPanel());
  Chart.SetMode(TUsageChartMode::Mirrored);
  EXPECT_EQ(Testing::Sqlite3(File(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'UsageChartType'"), "1\n");
  // The value format is the byte count's.
  EXPECT_EQ(Chart.FormatValue(123456789), Formatter().FormatBytes(123456789));

  auto Apps = Make<TfmProcessUsageFrame>("Application");
  EXPECT_NE(dynamic_cast<TUsageRankChart*>(Apps->Chart()), nullptr);
  auto Computers = Make<TfmComputerUsageFrame>("Computer");
  EXPECT_NE(dynamic_cast<TUsageRankChart*>(Computers->Chart()), nullptr);

  // The frame is not shown in this test, so isVisible would be false either way. isHidden tells
  // whether the panel itself was hidden. Handle 1 is the bar before the splitter's second widget;
  // left visible, it would be a bar with nothing beneath it.
  Frame->SetChartVisible(false);
  EXPECT_TRUE(Frame->BottomPanel().isHidden());
  EXPECT_TRUE(Frame->Splitter().handle(1)->isHidden());
  Frame->SetChartVisible(true);
  EXPECT_FALSE(Frame->BottomPanel().isHidden());
}

// --- damaged values ----------------------------------------------------------------------------

TEST_F(UsageFrameTest, DamagedValuesNeitherStopNorWrapTheFrames) {
  // Takes most of the damage: text, a negative count, a huge real and an hour of 24, each in an
  // hour of its own. The sums that are too large for a signed count go to 26 March.
  const std::string Day = "2024-03-27";
  // The schema's checks are what a damaged file no longer keeps.
  Testing::Sqlite3(File(),
                   "PRAGMA ignore_check_constraints = 1;"
                   "UPDATE USAGE SET DATA_IN = 'lots' WHERE DAY = '" + Day + "' AND HOUR = 1;"
                   "UPDATE USAGE SET DATA_OUT = -5 WHERE DAY = '" + Day + "' AND HOUR = 2;"
                   "UPDATE USAGE SET DATA_IN = 1e30 WHERE DAY = '" + Day + "' AND HOUR = 3;"
                   "UPDATE USAGE SET DATA_OUT = 9223372036854775807 WHERE DAY = '2024-03-26' AND HOUR IN (4, 5);"
                   "UPDATE USAGE SET DAY = 'garbage' WHERE DAY = '2024-03-25' AND HOUR = 5;"
                   "UPDATE USAGE SET HOUR = 24 WHERE DAY = '" + Day + "' AND HOUR = 6");
  auto Frame = Make<TfmGeneralUsageFrame>();
  LoadWeeks(*Frame, 1);
  PVellumNode Week = Frame->Tree().GetFirstChild(nullptr);
  Frame->Tree().SetExpanded(Week, true);
  // TOTAL adds in floating point, so the oracle gets past the two huge rows where SUM over
  // integers would stop with an overflow error. The row whose day is now 'garbage' falls outside
  // the range and must not appear as a day.
  const auto Want = SqliteRows(File(), "SELECT U.DAY, TOTAL(U.DATA_IN), TOTAL(U.DATA_OUT) " + OracleUsageRows(Filter) +
                                           " AND U.DAY BETWEEN '2024-03-25' AND '2024-03-31' GROUP BY U.DAY HAVING "
                                           "TOTAL(U.DATA_IN) + TOTAL(U.DATA_OUT) > 0 ORDER BY U.DAY DESC");
  const auto Days = Children(*Frame, Week);
  ASSERT_EQ(Days.size(), Want.size());
  for (size_t I = 0; I < Days.size(); ++I) {
    EXPECT_EQ(FormatSQLDate(Frame->ItemOf(Days[I])->Totals.FirstDay), Want[I][0]);
    EXPECT_EQ(Frame->ItemOf(Days[I])->Totals.DataIn, OracleBytes(Want[I][1]));
    EXPECT_EQ(Frame->ItemOf(Days[I])->Totals.DataOut, OracleBytes(Want[I][2]));
  }
  PVellumNode Damaged = nullptr;
  for (PVellumNode D : Days)
    if (FormatSQLDate(Frame->ItemOf(D)->Totals.FirstDay) == Day) Damaged = D;
  ASSERT_NE(Damaged, nullptr);
  // 1e30 is past every count: the day stops at the largest.
  EXPECT_EQ(Frame->ItemOf(Damaged)->Totals.DataIn, UINT64_MAX);
  // Two rows of 2^63 - 1 on one day: not wrapped round to a small sum.
  for (PVellumNode D : Days) {
    if (FormatSQLDate(Frame->ItemOf(D)->Totals.FirstDay) != "2024-03-26") continue;
    // Twice 2^63 - 1 is 2^64 - 2, which still fits an unsigned 64-bit count. Only that value or
    // the largest count can pass, while a wrapped sum would be small.
    EXPECT_GE(Frame->ItemOf(D)->Totals.DataOut, uint64_t(INT64_MAX) * 2);
  }
  Frame->Tree().SetExpanded(Damaged, true);
  // insert reports false for an hour already seen. An hour of 24 turned into a time would be
  // midnight of the next day, which decodes as 0 and would repeat the day's first hour.
  std::set<int> Hours;
  for (PVellumNode H : Children(*Frame, Damaged)) {
    const int Hour = DecodeTime(Frame->ItemOf(H)->Totals.FirstDay).Hour;
    EXPECT_TRUE(Hours.insert(Hour).second) << "hour " << Hour << " twice";
    EXPECT_LT(Hour, 24);
  }
  EXPECT_FALSE(Hours.empty());

  // Rows of 2^63 - 1 twice: the Total row stops at the largest count.
  Frame->BeginLoad();
  // Two such rows still fit, at 2^64 - 2. The third takes the sum past the end, so all three are
  // needed to make the Total row stop at the largest count.
  Frame->AddRow("a", "", Totals(INT64_MAX, 1));
  Frame->AddRow("b", "", Totals(INT64_MAX, 1));
  Frame->AddRow("c", "", Totals(INT64_MAX, 1));
  Frame->FinishLoad();
  EXPECT_EQ(Frame->ItemOf(Frame->TotalNode())->Totals.DataIn, UINT64_MAX);
  // Adds the rows up again without a load, and that way of reaching the sum has to stop at the
  // largest count too.
  Frame->RecalcTotal();
  EXPECT_EQ(Frame->ItemOf(Frame->TotalNode())->Totals.DataIn, UINT64_MAX);
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

// The pixels of Row's Column cell in a picture of the list.
QRect CellRect(TfmUsageFrame& Frame, PVellumNode Row, Vellum::TColumnIndex Column) {
  // Built from a width and a height, so right() and bottom() are the last pixels inside the cell.
  // The loops below run up to and including them.
  const Vellum::TRect R = Frame.Tree().GetDisplayRect(Row, Column, false);
  return QRect(int(R.Left), int(R.Top), int(R.Right - R.Left), int(R.Bottom - R.Top));
}

// How far the bar of Color reaches into Cell: its rightmost column.
int BarLength(const QImage& Shot, const QRect& Cell, QRgb Color) {
  // The top byte is masked off because it is no part of the colour. A bar whose last pixel is the
  // cell's 80th gives 80, and a cell without the colour gives 0. Taking the furthest pixel means
  // figures drawn over the bar do not shorten it.
  int Reach = 0;
  for (int Y = Cell.top(); Y <= Cell.bottom(); ++Y)
    for (int X = Cell.left(); X <= Cell.right(); ++X)
      if ((Shot.pixel(X, Y) & 0xFFFFFF) == (Color & 0xFFFFFF)) Reach = std::max(Reach, X - Cell.left() + 1);
  return Reach;
}

// The darkest grey level in Cell: the core of its text's glyphs.
int Darkest(const QImage& Shot, const QRect& Cell) {
  // Smoothed edges of the glyphs mix with the ground and come out lighter than the strokes, so the
  // minimum finds the text's own shade. It starts at 255, the lightest level.
  int Level = 255;
  for (int Y = Cell.top(); Y <= Cell.bottom(); ++Y)
    for (int X = Cell.left(); X <= Cell.right(); ++X) Level = std::min(Level, qGray(Shot.pixel(X, Y)));
  return Level;
}

QRgb Rgb(Platform::TColor C) {
  const Platform::TRGB V = Platform::ColorToRGB(C);
  return qRgb(V.R, V.G, V.B);
}

TEST_F(UsageFrameTest, ValueBarsShowCountedRowsAgainstTheTotalRowAndExcludedRowsAreGrey) {
  // Two clearly different colours, set before the frame is made, so a received bar cannot be taken
  // for a sent one. The bars are looked for in shades made from these.
  Settings().RecvColor = Platform::RGBToColor(200, 0, 0);
  Settings().SendColor = Platform::RGBToColor(0, 150, 0);
  for (bool Dark : {false, true}) {
    SCOPED_TRACE(Dark ? "dark" : "light");
    Settings().DarkMode = Dark;
    auto Frame = Make<TfmProcessUsageFrame>("Application");
    Frame->BeginLoad();
    // "left out" lies between the two counted rows and is larger than "small". If it were counted,
    // the Total row would hold 175000 and both bars would come out shorter. Excluded is false
    // where the list leaves it off.
    const struct {
      const char* Name;
      uint64_t In, Out;
      bool Excluded;
    } Rows[] = {{"big", 100000, 1000}, {"left out", 50000, 500, true}, {"small", 25000, 0}};
    for (const auto& R : Rows)
      Frame->AddRowData(std::make_unique<TProcessData>(R.Name, std::string("/usr/bin/") + R.Name, R.Name, R.Name,
                                                       R.Excluded, true),
                        "", Totals(R.In, R.Out));
    Frame->FinishLoad();
    // Showing the frame lays it out at the size given in Make, so the cells have their real widths
    // when the picture is taken.
    Frame->show();
    ASSERT_EQ(Frame->ItemOf(Frame->TotalNode())->Totals.DataIn, 125000u);
    // Converted to one fixed pixel format, so colours can be compared as plain numbers whatever
    // format the grab returned.
    const QImage Shot = Frame->Tree().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const std::vector<PVellumNode> Nodes = Children(*Frame, nullptr);
    // The rows stand as big, left out, small and Total. The checks below use them by index.
    ASSERT_EQ(Nodes.size(), 4u);
    // The bars are not in the set colour itself but in a shade of it, darkened for the dark list
    // and lightened for the light one. Looking for the plain colour would find nothing.
    const QRgb Recv = Rgb(Dark ? DarkenColor(Settings().RecvColor, 75) : LightenColor(Settings().RecvColor, 75));
    const QRgb Send = Rgb(Dark ? DarkenColor(Settings().SendColor, 75) : LightenColor(Settings().SendColor, 75));
    const int Big = BarLength(Shot, CellRect(*Frame, Nodes[0], TfmUsageFrame::ColReceived), Recv);
    const int Small = BarLength(Shot, CellRect(*Frame, Nodes[2], TfmUsageFrame::ColReceived), Recv);
    // 100000 and 25000 of the counted 125000: four fifths and one fifth.
    const int Width = CellRect(*Frame, Nodes[0], TfmUsageFrame::ColReceived).width();
    // The 4 pixels allow for rounding and for the margins of the cell.
    EXPECT_NEAR(Big, Width * 4 / 5, 4);
    EXPECT_NEAR(Small, Width / 5, 4);
    // "big" sent all 1000 of the counted bytes, as the 500 of the excluded row do not count. Its
    // bar should therefore fill the cell; more than half is enough to pass.
    EXPECT_GT(BarLength(Shot, CellRect(*Frame, Nodes[0], TfmUsageFrame::ColSent), Send), Width / 2);
    EXPECT_EQ(BarLength(Shot, CellRect(*Frame, Nodes[2], TfmUsageFrame::ColSent), Send), 0) << "nothing sent";
    EXPECT_EQ(BarLength(Shot, CellRect(*Frame, Nodes[1], TfmUsageFrame::ColReceived), Recv), 0) << "excluded";
    EXPECT_EQ(BarLength(Shot, CellRect(*Frame, Nodes[3], TfmUsageFrame::ColReceived), Recv), 0) << "Total";
    // The excluded row's text is grey, in the shade of its grey that reads
    // on the list (4.5:1 against the cell's ground at its left, which the
    // right-aligned figure leaves free); the others' text is black.
    const QRect Excluded = CellRect(*Frame, Nodes[1], TfmUsageFrame::ColTotal);
    const int Grey = Darkest(Shot, Excluded);
    // Taken close to the left edge at half height, where the figure does not reach, so this is the
    // row's real ground in either mode.
    const QRgb Ground = Shot.pixel(Excluded.left() + 2, Excluded.center().y());
    // qRed and its fellows return int, and braces refuse to narrow an int variable to a byte,
    // hence the casts.
    const auto Rgb8 = [](int R, int G, int B) {
      return Platform::TRGB{static_cast<uint8_t>(R), static_cast<uint8_t>(G), static_cast<uint8_t>(B)};
    };
    EXPECT_GE(Platform::ContrastRatio(Rgb8(Grey, Grey, Grey), Rgb8(qRed(Ground), qGreen(Ground), qBlue(Ground))),
              Platform::ReadableContrastRatio)
        << "grey " << Grey << " on " << std::hex << Ground;
    // 0x40 is the line between grey and black. The contrast check alone would pass for black text,
    // and this one keeps the row visibly different from the counted rows tested next.
    EXPECT_GT(Grey, 0x40) << "the excluded row's text is no longer grey";
    EXPECT_LT(Darkest(Shot, CellRect(*Frame, Nodes[0], TfmUsageFrame::ColTotal)), 0x40);
    // Keeps the picture for a look by eye. The result of the save is not checked, so a folder that
    // cannot be written does not fail the test.
    Shot.save(QString::fromStdString(std::string(METERIX_ARTIFACT_DIR) + "/usage_frame_bars_" +
                                     (Dark ? "dark" : "light") + ".png"));
  }
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

TEST_F(UsageFrameTest, AFailedExpansionAddsNoChildrenAndCanBeTriedAgain) {
  auto Frame = Make<TfmGeneralUsageFrame>();
  LoadWeeks(*Frame, 1);
  PVellumNode Week = Frame->Tree().GetFirstChild(nullptr);
  // The view the days are read from is gone: the statement fails.
  const std::string View =
      Testing::Sqlite3(File(), "SELECT sql FROM sqlite_master WHERE name = 'USAGE_WITH_STATUS'");
  // The view's own definition is kept so that it can be put back below. An empty text would mean
  // that no view of this name is in the file, and the rest of the test would prove nothing.
  ASSERT_FALSE(View.empty());
  Testing::Sqlite3(File(), "DROP VIEW USAGE_WITH_STATUS");
  // The error has to reach the caller and not be swallowed, since an empty week would look like
  // one without traffic.
  EXPECT_ANY_THROW(Frame->Tree().SetExpanded(Week, true));
  EXPECT_EQ(Frame->Tree().GetFirstChildNoInit(Week), nullptr);
  // The row still offers to expand. Were it marked as having no children after the failure, the
  // user could not try again without a new load.
  EXPECT_TRUE(Frame->Tree().GetHasChildren(Week));
  // The lock was let go: the file can be mended and the row expanded.
  EXPECT_EQ(Db->LockCount(), 0);
  Testing::Sqlite3(File(), View);
  // Collapsed first, so that the next call is a real change even if the failed one left the row
  // marked as expanded.
  Frame->Tree().SetExpanded(Week, false);
  Frame->Tree().SetExpanded(Week, true);
  // Each day from 25 to 31 March has traffic under the default filter, so a complete second
  // reading gives seven rows, with nothing left over from the first attempt.
  EXPECT_EQ(Children(*Frame, Week).size(), 7u);
}

}  // namespace
}  // namespace Meterix
