// The Reports page of the settings over a real database: one row per
// automatic report with its texts, Add and Update through the report
// editor, Delete at once and without a question, and Test running the job
// off the GUI thread and telling how it went.
#include "windows/settings_reports_page.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/formats/date_format.h"
#include "core/formats/system_report_locale.h"
#include "core/storage/auto_report_store.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/action_list.h"
#include "services/auto_report.h"
#include "shell/modal_buttons.h"
#include "shell/vellum_string_tree.h"
#include "windows/auto_reports_edit.h"
#include "windows/dialog_worker.h"
#include "services/tests/auto_report_fixture.h"
#include "windows/tests/dialog_test_fixture.h"

namespace Meterix {
namespace {

// Each test stores its jobs with StoreJobs, fills a page from them and then compares three things:
// the rows on screen, the list in AutoReports() and the AUTOREPORT table. Rows are matched to jobs
// by pointer and the table to the list by job name. The list outlives a single test, so SetUp and
// TearDown both empty it; the tests rely on exact sizes and on indexes that start at 0.
class SettingsReportsPage : public Testing::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    InstallReportDefaults();
    AutoReports().Items.clear();
  }
  void TearDown() override {
    // The page goes before the list is emptied, because its rows are bound to job objects which
    // the list owns.
    Tested.reset();
    AutoReports().Items.clear();
    DialogTest::TearDown();
  }

  // Jobs stored in the database and listed, as the program holds them.
  static void StoreJobs(const std::vector<std::tuple<uint8_t, uint8_t, TAutoReportFormat, std::string>>& Jobs) {
    // Jobs reach the list in the order given, so Items[I] is the I-th entry of Jobs; the tests
    // count on that.
    for (const auto& [Output, Period, Format, Target] : Jobs)
      Testing::StoreAutoReportJob(Output, Period, Format, asUsage | asApplications, Target);
  }
  // Tests a file job writing to Target; the box that tells how it went.
  Testing::TSeenBox TestFileJob(const std::string& Target, bool& BusyMeanwhile) {
    // The page is held by the fixture and not by this function, so a test can still look at its
    // worker and cursor after the call returns.
    Tested = std::make_unique<TSettingsReportsPage>();
    StoreJobs({{aoFile, apDaily, TAutoReportFormat::rfCSV, Target}});
    Tested->Fill();
    Select(*Tested, 0);
    ExpectBox();
    Tested->btTestReport->click();
    // Read straight after the click, before Until lets events run. Any later the job could be
    // finished and the busy state gone.
    BusyMeanwhile = Tested->Worker()->Busy() && Tested->cursor().shape() == Qt::BusyCursor;
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. After
    // a timeout Boxes may be empty, so the return below hands back a blank box and does not index
    // into nothing.
    EXPECT_TRUE(Until([&] { return !Boxes.empty(); }));
    return Boxes.empty() ? Testing::TSeenBox{} : Boxes[0];
  }
  // Sorted, as ListNames is, so that the two compare equal whatever order the table gives its rows
  // in.
  static std::vector<std::string> TableNames() {
    std::vector<std::string> Names;
    for (const TAutoReportRow& R : LoadAutoReportRows(Database())) Names.push_back(R.Name);
    std::sort(Names.begin(), Names.end());
    return Names;
  }
  static std::vector<std::string> ListNames() {
    std::vector<std::string> Names;
    for (const TAutoReportPtr& J : AutoReports().Items) Names.push_back(J->Name.ToString());
    std::sort(Names.begin(), Names.end());
    return Names;
  }
  // Counts in display order, so after a sort Index is no longer the index in the list. Index 2
  // takes GetFirst and two GetNext steps; an index past the end gives null.
  static Vellum::PVellumNode Row(TSettingsReportsPage& Page, uint32_t Index) {
    Vellum::PVellumNode N = Page.stAutoReports->GetFirst();
    for (uint32_t I = 0; N && I < Index; ++I) N = Page.stAutoReports->GetNext(N);
    return N;
  }
  // Leaves exactly one row selected. The buttons take their enabled state from the actions, so
  // these are updated here; Qt ignores click() on a button that is still disabled.
  static void Select(TSettingsReportsPage& Page, uint32_t Index) {
    Page.stAutoReports->ClearSelection();
    Page.stAutoReports->SetSelected(Row(Page, Index), true);
    Page.Actions()->UpdateAll();
  }
  // Every row is bound to the job of its index, and there is one per job.
  static void ExpectRowsBound(TSettingsReportsPage& Page) {
    // A failed ASSERT leaves only this helper, not the calling test; it keeps the loop from asking
    // for rows that do not exist.
    ASSERT_EQ(Page.stAutoReports->RootNodeCount(), AutoReports().Items.size());
    for (uint32_t I = 0; I < AutoReports().Items.size(); ++I)
      EXPECT_EQ(Page.RowReport(I), AutoReports().Items[I].get()) << I;
  }

  std::unique_ptr<TSettingsReportsPage> Tested;  // of TestFileJob
};

TEST_F(SettingsReportsPage, EachRowShowsItsJobsTypeTargetFrequencyFormatAndDueDate) {
  StoreJobs({{aoEmail, apDaily, TAutoReportFormat::rfHTM, "ann@example.org"},
             {aoFile, apWeekly, TAutoReportFormat::rfJSON, "/srv/usage-%yyyy%.json"},
             {aoHttpPost, apMonthly, TAutoReportFormat::rfCSV, "https://example.com/in"}});
  TSettingsReportsPage Page;
  Page.Fill();
  ExpectRowsBound(Page);
  // In column order 0 to 3: type, target, frequency, format. The target is expected as stored,
  // with %yyyy% not replaced by a year.
  const std::vector<std::vector<std::string>> Wanted = {
      {"Email", "ann@example.org", "Daily", "HTML"},
      {"File", "/srv/usage-%yyyy%.json", "Weekly", "JSON"},
      {"HTTP POST", "https://example.com/in", "Monthly", "CSV"},
  };
  for (uint32_t I = 0; I < Wanted.size(); ++I) {
    SCOPED_TRACE(I);
    Vellum::PVellumNode N = Row(Page, I);
    for (int C = 0; C < 4; ++C) EXPECT_EQ(Page.stAutoReports->GetText(N, C), Wanted[I][C]) << C;
    // The due date depends on the day the test runs, so it is compared with the job's own NextRun
    // and not with a fixed text.
    EXPECT_EQ(Page.stAutoReports->GetText(N, TSettingsReportsPage::colDue),
              FormatShortDate(AutoReports().Items[I]->NextRun()));
  }
  // A header click sorts, and each row keeps its own job.
  EXPECT_TRUE(Page.stAutoReports->CommonFlags() & clSortHeader);
  // By type descending, "HTTP POST" comes before "File" and "Email", so the third job moves to row
  // 0. RowReport(0) must then give Items[2]: the rows change places while the list keeps its
  // order.
  Page.stAutoReports->Sort(nullptr, TSettingsReportsPage::colType, Vellum::sdDescending);
  EXPECT_EQ(Page.stAutoReports->GetText(Row(Page, 0), TSettingsReportsPage::colType), "HTTP POST");
  EXPECT_EQ(Page.RowReport(0), AutoReports().Items[2].get());
}

TEST_F(SettingsReportsPage, UpdateDeleteAndTestNeedASelectedRowAndAddNone) {
  StoreJobs({{aoFile, apDaily, TAutoReportFormat::rfCSV, "/srv/a.csv"}});
  TSettingsReportsPage Page;
  Page.Fill();
  // Nothing has been selected since Fill, so this update shows the buttons' state for a page
  // without a selected row.
  Page.Actions()->UpdateAll();
  EXPECT_TRUE(Page.btAddReport->isEnabled());
  for (QPushButton* B : {Page.btUpdateReport, Page.btDeleteReport, Page.btTestReport})
    EXPECT_FALSE(B->isEnabled()) << B->objectName().toStdString();
  Select(Page, 0);
  for (QPushButton* B : {Page.btAddReport, Page.btUpdateReport, Page.btDeleteReport, Page.btTestReport})
    EXPECT_TRUE(B->isEnabled()) << B->objectName().toStdString();
}

TEST_F(SettingsReportsPage, AddStoresTheEditedJobAtOnceAndCancelLeavesListAndTableAlone) {
  StoreJobs({{aoFile, apDaily, TAutoReportFormat::rfCSV, "/srv/a.csv"}});
  TSettingsReportsPage Page;
  Page.Fill();
  const std::vector<std::string> Before = TableNames();

  // The answer is set up before the click, because the click opens the modal editor and comes back
  // only once that has closed. The fields are changed before Cancel so that a leaked edit would
  // show.
  Testing::AnswerNextModal<TfmAutoReportsEdit>([](TfmAutoReportsEdit& E) {
    E.cmbReportType->setCurrentIndex(aoFile);
    E.leReportTarget->setText(QStringLiteral("/srv/b.csv"));
    E.ModalControls()->btCancel->click();
  });
  Page.btAddReport->click();
  EXPECT_EQ(AutoReports().Items.size(), 1u);
  EXPECT_EQ(Page.stAutoReports->RootNodeCount(), 1u);
  EXPECT_EQ(TableNames(), Before);

  Testing::AnswerNextModal<TfmAutoReportsEdit>([](TfmAutoReportsEdit& E) {
    E.cmbReportType->setCurrentIndex(aoFile);
    E.leReportTarget->setText(QStringLiteral("/srv/b.csv"));
    E.cmbReportFrequency->setCurrentIndex(apMonthly);
    E.ModalControls()->btOK->click();
  });
  Page.btAddReport->click();
  // ASSERT, because Items[1] is read below and would be out of range if nothing was added.
  ASSERT_EQ(AutoReports().Items.size(), 2u);
  ExpectRowsBound(Page);
  const TAutoReport& Added = *AutoReports().Items[1];
  EXPECT_EQ(Added.Target, "/srv/b.csv");
  EXPECT_EQ(Added.Period, apMonthly);
  // The name identifies a job's row in the table, as the query below and DeleteAutoReportRow use
  // it, so a new job must not reuse one.
  EXPECT_NE(Added.Name, AutoReports().Items[0]->Name);
  EXPECT_EQ(TableNames(), ListNames());
  // Asks the database file itself and not the list. Columns are joined by "|" and each row ends in
  // a newline, so the monthly period appears as the stored value 2.
  EXPECT_EQ(Testing::Sqlite3(DefaultDatabaseFileName(),
                             "SELECT TARGET, PERIOD FROM AUTOREPORT WHERE NAME = '" + Added.Name.ToString() + "'"),
            "/srv/b.csv|2\n");
}

TEST_F(SettingsReportsPage, ADoubleClickEditsTheRowsJobAndStoresIt) {
  StoreJobs({{aoFile, apDaily, TAutoReportFormat::rfCSV, "/srv/a.csv"},
             {aoFile, apDaily, TAutoReportFormat::rfCSV, "/srv/b.csv"}});
  TSettingsReportsPage Page;
  // The page needs a size and must be shown, so that the row has a place on screen for the mouse
  // to hit.
  Page.resize(600, 400);
  Page.show();
  Page.Fill();
  Select(Page, 1);
  // Keeps the target the editor opened with, which proves that it was loaded from the clicked row
  // and not from the first one.
  std::string Loaded;
  Testing::AnswerNextModal<TfmAutoReportsEdit>([&](TfmAutoReportsEdit& E) {
    Loaded = E.leReportTarget->text().toStdString();
    E.leReportTarget->setText(QStringLiteral("/srv/b-edited.csv"));
    E.ModalControls()->btOK->click();
  });
  // The click lands 20 pixels in from the row's left edge and halfway down: a row with top 18 and
  // height 18 is hit at y 27.
  const Vellum::TRect R = Page.stAutoReports->GetDisplayRect(Row(Page, 1));
  QTest::mouseDClick(Page.stAutoReports->viewport(), Qt::LeftButton, {},
                     QPoint(R.Left + 20, int(R.Top + R.Height() / 2)));
  EXPECT_EQ(Loaded, "/srv/b.csv");
  EXPECT_EQ(AutoReports().Items[1]->Target, "/srv/b-edited.csv");
  EXPECT_EQ(Page.stAutoReports->GetText(Row(Page, 1), TSettingsReportsPage::colTarget), "/srv/b-edited.csv");
  // Exactly two rows must come back: the edit changed the stored row and added none. ORDER BY
  // makes the output order certain.
  EXPECT_EQ(Testing::Sqlite3(DefaultDatabaseFileName(), "SELECT TARGET FROM AUTOREPORT ORDER BY TARGET"),
            "/srv/a.csv\n/srv/b-edited.csv\n");
}

TEST_F(SettingsReportsPage, DeleteRemovesRowAndTableRowAtOnceAndRebindsTheRest) {
  StoreJobs({{aoFile, apDaily, TAutoReportFormat::rfCSV, "/srv/a.csv"},
             {aoFile, apDaily, TAutoReportFormat::rfCSV, "/srv/b.csv"},
             {aoFile, apDaily, TAutoReportFormat::rfCSV, "/srv/c.csv"}});
  TSettingsReportsPage Page;
  Page.Fill();
  // The middle row is chosen so that one job stays in front and one moves up: "/srv/c.csv" goes
  // from index 2 to 1, and its row must follow.
  Select(Page, 1);
  // No question is asked: a box would stop the click here.
  Page.btDeleteReport->click();
  EXPECT_TRUE(Boxes.empty());
  ASSERT_EQ(AutoReports().Items.size(), 2u);
  EXPECT_EQ(AutoReports().Items[0]->Target, "/srv/a.csv");
  EXPECT_EQ(AutoReports().Items[1]->Target, "/srv/c.csv");
  ExpectRowsBound(Page);
  EXPECT_EQ(Page.stAutoReports->GetText(Row(Page, 1), TSettingsReportsPage::colTarget), "/srv/c.csv");
  EXPECT_EQ(TableNames(), ListNames());

  // A job whose row has gone from the table meanwhile stays listed.
  ASSERT_TRUE(DeleteAutoReportRow(Database(), AutoReports().Items[0]->Name.ToString()));
  // The table row was removed behind the page's back, so the page's own delete finds nothing to
  // remove. The list must then keep both jobs, though the table holds one.
  Select(Page, 0);
  Page.btDeleteReport->click();
  EXPECT_EQ(AutoReports().Items.size(), 2u);
  ExpectRowsBound(Page);
}

TEST_F(SettingsReportsPage, TestWritesTheReportOffTheGuiThreadAndSaysSo) {
  const std::string Target = DataFolder.File("usage.csv");
  bool BusyMeanwhile = false;
  const Testing::TSeenBox Box = TestFileJob(Target, BusyMeanwhile);
  // Started, not finished, when the click returned: the page waited under
  // the busy cursor.
  EXPECT_TRUE(BusyMeanwhile);
  EXPECT_EQ(Box.Icon, QMessageBox::Information);
  EXPECT_EQ(Box.Text, "Report completed");
  EXPECT_TRUE(Testing::FileExists(Target));
  EXPECT_FALSE(Testing::ReadFile(Target).empty());
  // By the time the box has been seen, the worker must be idle again and the cursor restored.
  EXPECT_FALSE(Tested->Worker()->Busy());
  EXPECT_NE(Tested->cursor().shape(), Qt::BusyCursor);
}

TEST_F(SettingsReportsPage, AFailedTestShowsTheJobsErrorAndLeavesTheJobAsItWas) {
  // The parent folder does not exist, so the job cannot create its file and has to fail.
  const std::string Target = DataFolder.File("no-such-folder/usage.csv");
  bool BusyMeanwhile = false;
  const Testing::TSeenBox Box = TestFileJob(Target, BusyMeanwhile);
  EXPECT_EQ(Box.Icon, QMessageBox::Critical);
  const std::string Prefix = "Error running report\r\n\r\n";
  // substr copes with a text shorter than the prefix, so a wrong message fails the comparison and
  // does not throw.
  ASSERT_EQ(Box.Text.substr(0, Prefix.size()), Prefix);
  EXPECT_NE(Box.Text.find("no-such-folder"), std::string::npos) << Box.Text;
  EXPECT_FALSE(Testing::FileExists(Target));
  ASSERT_EQ(AutoReports().Items.size(), 1u);
  // A test run must not count as a real one: the error goes to the box only, and LastRun stays at
  // the 0 the job was stored with.
  EXPECT_EQ(AutoReports().Items[0]->ErrorText, "");
  EXPECT_EQ(AutoReports().Items[0]->LastRun, 0);
  ExpectRowsBound(*Tested);
}

}  // namespace
}  // namespace Meterix
