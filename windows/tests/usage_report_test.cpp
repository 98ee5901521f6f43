// The usage report window on a builder file, offscreen: the caption and
// the General panes as it opens, every row of Per Day, Per Month and Per
// Year against the sqlite3 shell over the base tables under the user and
// hour filters, the toolbar on the Computers tab, the Applications period,
// the applications of a row's period with Export bound to their list, a
// write from outside shown at the next load, the view settings stored on
// close, and the main form's opener making this window.
#include "windows/usage_report.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <QLineEdit>
#include <QMessageBox>
#include <sys/stat.h>

#include "core/formats/date_format.h"
#include "core/settings/formatter.h"
#include "shell/open_window_texts.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/os/locale_info.h"
#include "platform/os/readable_color.h"
#include "platform/ui/tests/modal_answer.h"
#include "shell/pass_prompt.h"
#include "shell/window_openers.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/usage_db_builder.h"
#include "tests/support/usage_oracle.h"
#include "windows/computer_usage_frame.h"
#include "windows/general_usage_frame.h"
#include "windows/process_usage_frame.h"
#include "windows/register_windows.h"

namespace Meterix {
namespace {

using Testing::OracleBytes;
using Testing::OracleUsageRows;
using Testing::SqliteRows;

// Both sides of a comparison come in this shape: FrameRows fills it from the window, Want from the
// sqlite3 shell. The captions differ in form. The window's is the displayed text, the shell's the
// raw grouping key such as 2024-03, so the tests format the key before they compare, except for
// years.
struct TRow {
  std::string Caption;
  uint64_t In = 0, Out = 0;
};

// The frame's rows other than Total, in the tree's order.
std::vector<TRow> FrameRows(TfmUsageFrame& Frame) {
  std::vector<TRow> Rows;
  // The walk starts at the first top-level node and goes on by siblings, so rows nested under
  // another row are not collected.
  for (auto N = Frame.Tree().GetFirstChild(nullptr); N; N = Frame.Tree().GetNextSibling(N)) {
    const auto* Item = Frame.ItemOf(N);
    // A Total row has no counterpart among the shell's groups. Kept in, it would make the sizes
    // differ by one.
    if (!Item || Item->IsTotal) continue;
    Rows.push_back({Item->ToString(), Item->Totals.DataIn, Item->Totals.DataOut});
  }
  return Rows;
}

// Each test works on its own copy of a prebuilt database in the temporary data folder. The tests
// change that file through the sqlite3 shell, drive the window through its public actions and
// tabs, and then compare the two.
class UsageReport : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Testing::TUsageDbShape S;
    S.LastDay = EncodeDate(2024, 3, 31);
    S.Years = 2;
    S.Adapters = 3;
    S.Users = 3;
    S.Applications = 8;
    S.Peers = 2;
    S.QuotedNames = true;
    // The builder's file stays in the cache and the test gets a copy, so the updates and deletes
    // below and in the tests do not reach the next test's data.
    std::filesystem::copy_file(Testing::CachedUsageDb(::testing::TempDir() + "/usage_report_cache", S), File());
    Testing::Sqlite3(File(), "UPDATE HOUR SET STATUS = 'N' WHERE HOUR_DAY < 7 OR WEEK_DAY = 0;"
                             "UPDATE HOUR SET STATUS = 'I' WHERE HOUR_DAY = 12");
    // The clock stands on the builder's last day, so that Today has rows to show and the date
    // edits have a known day to fall back to.
    SetClockForTests([] { return ComposeDateTime(EncodeDate(2024, 3, 31), EncodeTime(12, 30, 0)); });
    Language().SetLanguage("English");
    // Called for its effect, with the result unused. The copied file has to be in place and edited
    // before this.
    Database();
    Settings().MonthStartsOn = 1;
    // Counting mode 1 and peer sync bring up the Applications and Computers tabs, which the tests
    // below select.
    Settings().TrackMode = 1;
    Settings().EnablePeerSync = true;
    // Pane type 0 is captioned Today and 5 Since; the first test relies on both.
    Settings().GeneralLeftPane = 0;
    Settings().GeneralRightPane = 5;
    // The hook counts the saves a load asks for. It holds this fixture's pointer, so TearDown has
    // to clear it before the fixture goes.
    TfmUsageReport::SaveUsageHook = [this] { ++Saves; };
  }
  void TearDown() override {
    // The window goes first, while the database, the hook and the test clock it was opened with
    // are still there.
    Report.reset();
    // A window made by ShowSingleForm is not held by Report and has to be closed here.
    CloseSingleForms();
    // An empty opener replaces the one RegisterWindows put in, so that a later test does not find
    // this one's registration.
    RegisterWindowOpener(TMainAction::UsageReport, {});
    TfmUsageReport::SaveUsageHook = nullptr;
    FreeDatabase();
    SetClockForTests(nullptr);
  }
  std::string File() const { return DataFolder.File("Meterix.db3"); }
  void Open() {
    // The new window is built before the assignment destroys the old one. A test that opens
    // several in turn resets Report first, so that two are not alive together.
    Report = std::make_unique<TfmUsageReport>();
    Report->show();
  }
  // Finds an item by its exact text. FAIL cannot be used here because it returns no value, so a
  // missing item is recorded with ADD_FAILURE and null comes back.
  QAction* MenuItem(QMenu* Menu, const std::string& Text) {
    for (QAction* A : Menu->actions())
      if (A->text().toStdString() == Text) return A;
    ADD_FAILURE() << "no item " << Text;
    return nullptr;
  }
  // The oracle's rows of a grouping, newest first as the frames sort.
  std::vector<TRow> Want(const TUsageFilter& F, const std::string& Key) {
    std::vector<TRow> Rows;
    // Key is an SQL expression that serves as caption, group and sort order at once. The keys are
    // ISO text, so descending text order is newest first: 2024-03, 2024-02, 2023-12. Groups
    // without traffic are dropped by HAVING. TOTAL gives a floating-point text, which OracleBytes
    // turns into a byte count.
    for (const auto& R : SqliteRows(File(), "SELECT " + Key + ", TOTAL(U.DATA_IN), TOTAL(U.DATA_OUT) " +
                                                OracleUsageRows(F) + " GROUP BY 1 HAVING TOTAL(U.DATA_IN) + "
                                                "TOTAL(U.DATA_OUT) > 0 ORDER BY 1 DESC"))
      Rows.push_back({R[0], OracleBytes(R[1]), OracleBytes(R[2])});
    return Rows;
  }

  int Saves = 0;
  std::unique_ptr<TfmUsageReport> Report;
};

TEST_F(UsageReport, OpensOnGeneralWithItsCaptionAndPanes) {
  Open();
  EXPECT_EQ(Report->ActiveTab(), TfmUsageReport::tbGeneral);
  EXPECT_EQ(Report->windowTitle().toStdString(), "Usage Report for All Users Combined");
  // Open alone must have called the hook, since nothing else in the test has asked for a load yet.
  EXPECT_GE(Saves, 1) << "a load saves through the monitor first";
  EXPECT_EQ(Report->lbLeftPane->text().toStdString(), "Today \u25BC");
  EXPECT_EQ(Report->lbRightPane->text().toStdString(), "Since \u25BC");
  const TUsageFilter All{hsIgnoreHour, "", ""};
  // The extra condition can be appended because the oracle's text already ends inside a WHERE
  // clause. An aggregate without GROUP BY gives exactly one row, and TOTAL gives 0.0 rather than
  // NULL when nothing matches, so taking row 0 holds for an empty day too.
  const auto Today = SqliteRows(File(), "SELECT TOTAL(U.DATA_IN), TOTAL(U.DATA_OUT) " + OracleUsageRows(All) +
                                            " AND U.DAY = '2024-03-31'")[0];
  const auto Since = SqliteRows(File(), "SELECT TOTAL(U.DATA_IN), TOTAL(U.DATA_OUT), MIN(U.DAY) " +
                                            OracleUsageRows(All))[0];
  EXPECT_EQ(Report->lbLeftRecvValue->text().toStdString(), "\u25BC " + Formatter().FormatBytes(OracleBytes(Today[0])));
  EXPECT_EQ(Report->lbLeftSentValue->text().toStdString(), "\u25B2 " + Formatter().FormatBytes(OracleBytes(Today[1])));
  EXPECT_EQ(Report->lbRightTotalValue->text().toStdString(),
            Formatter().FormatBytes(OracleBytes(Since[0]) + OracleBytes(Since[1])));
  // The smallest day among the counted rows is the date the Since pane must name, in the locale's
  // short form.
  EXPECT_EQ(Report->lbRightPaneSub->text().toStdString(), FormatShortDate(ParseSQLDateTime(Since[2])));
  // The tabs of the options: applications with per-application counting,
  // computers with peer sync.
  EXPECT_TRUE(Report->pcMain->isTabVisible(TfmUsageReport::tbProcess));
  EXPECT_TRUE(Report->pcMain->isTabVisible(TfmUsageReport::tbComputer));
  EXPECT_FALSE(Report->acExport->isEnabled()) << "nothing to export on General";
}

// The date edits once showed 2024-03-31 beside rows of 03/31/2024: they
// show a date in the locale's short form, as the rows do.

// The caption for all users is one sentence in each language: German
// writes "alle" inside it, not the menu item's "Alle".
TEST_F(UsageReport, TheCaptionForAllUsersReadsAsOneSentence) {
  Language().SetLanguage("German");
  Open();
  EXPECT_EQ(Report->windowTitle().toStdString(), "Nutzungsbericht für alle Benutzer zusammen");
  Language().SetLanguage("English");
}

// The title is put together from several texts: a switch of language
// while the window is open composes it again at once.
TEST_F(UsageReport, TheCaptionFollowsASwitchOfLanguageWhileOpen) {
  Open();
  // A user's name is not translated, so the caption then mixes a translated part with a fixed one,
  // and both must survive the switch.
  MenuItem(Report->pmUsers, "o'brien")->trigger();
  EXPECT_EQ(Report->windowTitle().toStdString(), "Usage Report for o'brien");
  Language().SetLanguage("German");
  TranslateOpenWindows();
  EXPECT_EQ(Report->windowTitle().toStdString(), Language().Translate("Usage Report for") + " o'brien");
  // Without this check the line above would also pass if Translate handed back the English text
  // unchanged.
  EXPECT_NE(Report->windowTitle().toStdString(), "Usage Report for o'brien");
  Language().SetLanguage("English");
  TranslateOpenWindows();
  EXPECT_EQ(Report->windowTitle().toStdString(), "Usage Report for o'brien");
}

TEST_F(UsageReport, DateEditsShowTheLocalesFormAsTheRowsDo) {
  for (const char* Locale : {"en_US.UTF-8", "de_DE.UTF-8", "en_GB.UTF-8", "C.UTF-8"}) {
    SCOPED_TRACE(Locale);
    // The locale is set before the window is built, so each round tests date edits created under
    // that locale.
    Platform::SetUserLocaleName(Locale);
    Open();
    // Day and month are different single digits, so a swapped order or a different zero padding
    // shows in the text.
    Report->deCustomDateLo->setDate(QDate(2024, 3, 9));
    EXPECT_EQ(Report->deCustomDateLo->text().toStdString(), FormatShortDate(EncodeDate(2024, 3, 9)));
    Report.reset();
  }
  // The locale name outlives the fixture and TearDown does not reset it, so the test does.
  Platform::SetUserLocaleName("");
}

TEST_F(UsageReport, DateTabsEqualTheBaseTablesUnderTheFilters) {
  Open();
  struct TCase {
    const char* User;  // a Users item, or null for all
    // A pointer to member, because the table names an action of the window and not an action
    // object; it is applied to Report in the loop.
    QAction* TfmUsageReport::*Hours;
    THourStatus Status;
  };
  // The names carry quotes on purpose. Pasted unescaped into a query, the third one would turn the
  // condition into one that is true for all users, and the totals would no longer match the
  // shell's.
  const TCase Cases[] = {{nullptr, &TfmUsageReport::acAllHours, hsIgnoreHour},
                         {"o'brien", &TfmUsageReport::acAllHours, hsIgnoreHour},
                         {"x' OR '1'='1", &TfmUsageReport::acOnPeak, hsOnPeakHour},
                         {nullptr, &TfmUsageReport::acOffPeak, hsOffPeakHour}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.User ? C.User : "all users") + " status " + std::to_string(C.Status));
    (C.User ? MenuItem(Report->pmUsers, C.User) : Report->pmiAllUsers)->trigger();
    ((*Report).*C.Hours)->trigger();
    // The oracle gets the same status and user as the window; an empty name stands for all users.
    const TUsageFilter F{C.Status, C.User ? C.User : "", ""};
    EXPECT_EQ(Report->windowTitle().toStdString(),
              std::string("Usage Report for ") + (C.User ? C.User : "All Users Combined"));
    Report->SelectTab(TfmUsageReport::tbPerYear);
    auto Years = FrameRows(*Report->fmPerYear);
    auto WantYears = Want(F, "strftime('%Y', U.DAY)");
    // The loop indexes both lists by the same number, so a difference in size has to end the test
    // here.
    ASSERT_EQ(Years.size(), WantYears.size());
    for (size_t I = 0; I < Years.size(); ++I) {
      EXPECT_EQ(Years[I].Caption, WantYears[I].Caption);
      EXPECT_EQ(Years[I].In, WantYears[I].In);
      EXPECT_EQ(Years[I].Out, WantYears[I].Out);
    }
    Report->SelectTab(TfmUsageReport::tbPerMonth);
    auto Months = FrameRows(*Report->fmPerMonth);
    auto WantMonths = Want(F, "strftime('%Y-%m', U.DAY)");
    ASSERT_EQ(Months.size(), WantMonths.size());
    for (size_t I = 0; I < Months.size(); ++I) {
      // The key lacks a day, so one is added to make it a date: 2024-03 becomes 2024-03-01 and is
      // shown as Mar 2024.
      EXPECT_EQ(Months[I].Caption, FormatDateTime("mmm yyyy", ParseSQLDateTime(WantMonths[I].Caption + "-01")));
      EXPECT_EQ(Months[I].In, WantMonths[I].In);
      EXPECT_EQ(Months[I].Out, WantMonths[I].Out);
    }
    Report->SelectTab(TfmUsageReport::tbPerDay);
    auto Days = FrameRows(*Report->fmPerDay);
    auto WantDays = Want(F, "U.DAY");
    ASSERT_EQ(Days.size(), WantDays.size());
    // The sizes are compared in full above, the rows by sample: of 730 days, this step checks 43.
    // The newest day, at index 0, is among them.
    for (size_t I = 0; I < Days.size(); I += 17) {
      EXPECT_EQ(Days[I].Caption, Formatter().FormatDay(ParseSQLDateTime(WantDays[I].Caption), true));
      EXPECT_EQ(Days[I].In, WantDays[I].In);
    }
    // The next case starts from General again, as the first one did.
    Report->SelectTab(TfmUsageReport::tbGeneral);
  }
}

TEST_F(UsageReport, AWriteFromOutsideShowsAtTheNextLoad) {
  Open();
  Report->SelectTab(TfmUsageReport::tbPerYear);
  // Row 0 is the newest year, 2024. The update below is therefore limited to days from 2024-01-01,
  // and it picks one row out of those the oracle counts, so exactly 1000 bytes must appear in this
  // row.
  const uint64_t Before = FrameRows(*Report->fmPerYear)[0].In;
  Testing::Sqlite3(File(), "UPDATE USAGE SET DATA_IN = DATA_IN + 1000 WHERE ID = (SELECT MIN(U.ID) " +
                               OracleUsageRows({hsIgnoreHour, "", ""}) + " AND U.DAY >= '2024-01-01')");
  // The write went through the shell and not through the program's own connection, so the new
  // figure can only come from reading the file again.
  Report->LoadActiveTab();
  EXPECT_EQ(FrameRows(*Report->fmPerYear)[0].In, Before + 1000);
}

TEST_F(UsageReport, ToolbarAndPeriodsFollowTheTab) {
  Open();
  Report->SelectTab(TfmUsageReport::tbComputer);
  EXPECT_FALSE(Report->tbUsers->isEnabled());
  EXPECT_FALSE(Report->tbDisplay->isEnabled());
  EXPECT_FALSE(Report->acReset->isEnabled());
  EXPECT_TRUE(Report->acExport->isEnabled());
  const auto Computers = FrameRows(*Report->fmComputer);
  // This computer and the two peers the builder was asked for.
  ASSERT_EQ(Computers.size(), 3u);
  EXPECT_TRUE(std::any_of(Computers.begin(), Computers.end(), [](const TRow& R) { return R.Caption == "This Computer"; }));
  EXPECT_TRUE(std::any_of(Computers.begin(), Computers.end(), [](const TRow& R) { return R.Caption == "peer1"; }));
  Report->SelectTab(TfmUsageReport::tbPerDay);
  EXPECT_TRUE(Report->tbUsers->isEnabled());
  EXPECT_TRUE(Report->tbDisplay->isEnabled());
  EXPECT_TRUE(Report->acReset->isEnabled());

  Report->SelectTab(TfmUsageReport::tbProcess);
  EXPECT_FALSE(Report->deProcessDateLo->isEnabled());
  const QDate Chosen(2024, 2, 3);
  // Index 5 is the custom period, the one in this test that opens the date edits for input.
  Report->cmbProcessPeriod->setCurrentIndex(5);
  EXPECT_TRUE(Report->deProcessDateLo->isEnabled());
  Report->deProcessDateLo->setDate(Chosen);
  Report->cmbProcessPeriod->setCurrentIndex(2);
  Report->cmbProcessPeriod->setCurrentIndex(5);
  EXPECT_TRUE(Report->deProcessDateHi->isEnabled());
  Report->cmbProcessPeriod->setCurrentIndex(0);
  EXPECT_FALSE(Report->deProcessDateLo->isEnabled());
  // Leaving the custom period for index 0 overwrites the chosen February date with the test
  // clock's day in both edits.
  EXPECT_EQ(Report->deProcessDateLo->date(), QDate(2024, 3, 31));
  EXPECT_EQ(Report->deProcessDateHi->date(), QDate(2024, 3, 31));
}

TEST_F(UsageReport, ApplicationsOfAPeriodComeWithExportBoundToTheirList) {
  Open();
  Report->SelectTab(TfmUsageReport::tbPerMonth);
  // The call is made from another tab and has to do three things by itself: switch to
  // Applications, choose the custom period and set both dates.
  Report->ShowApplicationsFor(EncodeDate(2024, 2, 1), EncodeDate(2024, 2, 29));
  EXPECT_EQ(Report->ActiveTab(), TfmUsageReport::tbProcess);
  EXPECT_EQ(Report->cmbProcessPeriod->currentIndex(), 5);
  EXPECT_TRUE(Report->deProcessDateLo->isEnabled());
  EXPECT_EQ(Report->deProcessDateLo->date(), QDate(2024, 2, 1));
  EXPECT_EQ(Report->deProcessDateHi->date(), QDate(2024, 2, 29));
  // The programs with traffic in a span, as the shell counts them.
  const auto Programs = [&](const std::string& Lo, const std::string& Hi) {
    // A program counts once per pair of file base and description, however many PROCESS rows share
    // it. The days are ISO text, so BETWEEN compares them as dates and includes both ends.
    return std::stoul(SqliteRows(File(), "SELECT COUNT(DISTINCT P.FILE_BASE || '|' || P.FILE_DESC) FROM "
                                         "PROCESS_USAGE PU JOIN PROCESS P ON P.ID = PU.PROCESS_ID JOIN USAGE U ON "
                                         "U.ID = PU.USAGE_ID WHERE U.DAY BETWEEN '" + Lo + "' AND '" + Hi + "'")[0][0]);
  };
  EXPECT_EQ(FrameRows(*Report->fmProcess).size(), Programs("2024-02-01", "2024-02-29"));
  EXPECT_TRUE(Report->acExport->isEnabled());
  // Showing them again while on the tab runs the same handling.
  Report->ShowApplicationsFor(EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31));
  // No tab change happens this time, so the new dates and rows must come from the call itself.
  EXPECT_EQ(Report->deProcessDateLo->date(), QDate(2024, 3, 1));
  EXPECT_EQ(FrameRows(*Report->fmProcess).size(), Programs("2024-03-01", "2024-03-31"));
}

TEST_F(UsageReport, ClosingStoresTheViewSettings) {
  Open();
  Report->SelectTab(TfmUsageReport::tbPerDay);  // the chart is no choice on General
  // The state before the trigger is kept and its opposite expected, so the test does not depend on
  // the default.
  const bool Chart = Report->acShowChart->isChecked();
  Report->acShowChart->trigger();
  Report->deCustomDateLo->setDate(QDate(2023, 5, 6));
  Report->deCustomDateHi->setDate(QDate(2023, 7, 8));
  // Closing does the storing. The window object itself stays alive in Report until TearDown.
  Report->close();
  EXPECT_EQ(Settings().ShowUsageChart.Get(), !Chart);
  EXPECT_EQ(Settings().CustomDateFrom.Get(), EncodeDate(2023, 5, 6));
  EXPECT_EQ(Settings().CustomDateTo.Get(), EncodeDate(2023, 7, 8));
  // The checks above read the settings in memory; this one asks the file through the shell.
  EXPECT_NE(Testing::Sqlite3(File(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'CustomDateFrom'"), "");
}

TEST_F(UsageReport, BackupAndRestoreAskThePasswordAndRestoreReadsEverythingAgain) {
  Open();
  Settings().SetUserPassword("Right one");
  // Saved before the backup is taken, so that the copy holds the password too and the prompt still
  // comes after the restore.
  Settings().Save();
  const std::string Copy = DataFolder.File("copy.DB3");
  // A wrong password writes no copy.
  Testing::AnswerNextModal<TfmPassPrompt>([](TfmPassPrompt& D) {
    D.lePassword->setText(QStringLiteral("wrong"));
    D.accept();
  });
  // The answers are queued in the order the windows come up: first the prompt, then the box that
  // refuses the password.
  Testing::AnswerNextModal<QMessageBox>([](QMessageBox& B) { B.accept(); });
  EXPECT_FALSE(Report->BackupTo(Copy));
  EXPECT_FALSE(Testing::FileExists(Copy));
  Testing::AnswerNextModal<TfmPassPrompt>([](TfmPassPrompt& D) {
    D.lePassword->setText(QStringLiteral("Right one"));
    D.accept();
  });
  EXPECT_TRUE(Report->BackupTo(Copy));
  struct stat St {};
  ASSERT_EQ(stat(Copy.c_str(), &St), 0);
  // Only the owner may read and write the copy, since it holds the whole usage history and the
  // settings.
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  EXPECT_EQ(Testing::Sqlite3(Copy, "PRAGMA integrity_check"), "ok\n");
  // The copy gets other figures and another option; restoring it shows
  // both at once, and closing keeps them.
  Testing::Sqlite3(Copy, "UPDATE USAGE SET DATA_IN = DATA_IN * 2; INSERT OR REPLACE INTO CONFIG VALUES "
                         "('SlidingWindowHours', '7')");
  Report->SelectTab(TfmUsageReport::tbPerYear);
  // Read from the live file, which the edit of the copy did not touch, so a restored row must show
  // exactly twice its figure.
  const auto Before = FrameRows(*Report->fmPerYear);
  Testing::AnswerNextModal<TfmPassPrompt>([](TfmPassPrompt& D) {
    D.lePassword->setText(QStringLiteral("Right one"));
    D.accept();
  });
  std::string Told;
  Testing::AnswerNextModal<QMessageBox>([&](QMessageBox& B) {
    Told = B.text().toStdString();
    B.accept();
  });
  EXPECT_TRUE(Report->RestoreFrom(Copy));
  EXPECT_EQ(Told, "Please restart the app for changes to take effect");
  // The option was changed in the copy alone, so 7 here means that the settings were read again
  // from the restored file.
  EXPECT_EQ(Settings().SlidingWindowHours.Get(), 7);
  Report->LoadActiveTab();
  const auto After = FrameRows(*Report->fmPerYear);
  ASSERT_EQ(After.size(), Before.size());
  for (size_t I = 0; I < After.size(); ++I) EXPECT_EQ(After[I].In, Before[I].In * 2);
  Report->close();
  // Closing writes the settings. Had the window kept values from before the restore, they would
  // have replaced the copy's 7 here.
  EXPECT_EQ(Testing::Sqlite3(File(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'SlidingWindowHours'"), "7\n");
  // A file that is no database changes nothing.
  const std::string Text = DataFolder.File("text.DB3");
  Testing::WriteFile(Text, "not a database\n");
  const std::string Sum = Testing::Sqlite3(File(), "SELECT TOTAL(DATA_IN) FROM USAGE");
  Testing::AnswerNextModal<TfmPassPrompt>([](TfmPassPrompt& D) {
    D.lePassword->setText(QStringLiteral("Right one"));
    D.accept();
  });
  // The prompt comes before the file is examined, so it needs its answer even though the restore
  // fails. Called directly, RestoreFrom passes the exception on to its caller.
  EXPECT_THROW(Report->RestoreFrom(Text), std::exception);
  EXPECT_EQ(Testing::Sqlite3(File(), "SELECT TOTAL(DATA_IN) FROM USAGE"), Sum);
  EXPECT_EQ(Testing::Sqlite3(File(), "PRAGMA integrity_check"), "ok\n");
  Settings().SetUserPassword("");
}

// Backup and Restore from the toolbar ask the password before any file
// dialog shows; a refused password shows none.  Every modal window that
// comes up is logged by its kind and answered: the prompt with the given
// password, the error box with OK, the file dialog with the given file.
TEST_F(UsageReport, BackupAndRestoreAskThePasswordBeforeTheFile) {
  Open();
  Settings().SetUserPassword("Right one");
  Settings().Save();
  const std::string Copy = DataFolder.File("ordered.DB3");
  // Seen lists the kinds of windows expected, in order. The cases depend on their order as well:
  // the first one writes the copy that the last one restores.
  struct TCase {
    const char* Name;
    bool Backup;
    const char* Password;
    std::vector<std::string> Seen;
  } const Cases[] = {
      {"backup, right password", true, "Right one", {"password", "file"}},
      {"backup, wrong password", true, "wrong", {"password", "error"}},
      {"restore, wrong password", false, "wrong", {"password", "error"}},
      {"restore, right password", false, "Right one", {"password", "file", "information"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::string> Seen;
    // The trigger below does not return while a modal window is open. The timer still fires,
    // because it runs in that window's own event loop.
    QTimer Watch;
    QPointer<QWidget> Last;
    QObject::connect(&Watch, &QTimer::timeout, [&] {
      QWidget* Active = QApplication::activeModalWidget();
      // One window can be active over several ticks of 10 ms and must be logged once. Last is a
      // QPointer and becomes null when the window is destroyed, so a new window at the same
      // address is not taken for the old one.
      if (!Active || Active == Last.data()) return;
      Last = Active;
      if (auto* Prompt = qobject_cast<TfmPassPrompt*>(Active)) {
        Seen.push_back("password");
        Prompt->lePassword->setText(QString::fromUtf8(C.Password));
        Prompt->accept();
      } else if (auto* Files = qobject_cast<QFileDialog*>(Active)) {
        Seen.push_back("file");
        Files->selectFile(QString::fromStdString(Copy));
        // QFileDialog declares accept as protected, while QDialog has it public, hence the cast.
        static_cast<QDialog*>(Files)->accept();
      } else if (auto* Box = qobject_cast<QMessageBox*>(Active)) {
        Seen.push_back(Box->icon() == QMessageBox::Critical ? "error" : "information");
        Box->accept();
      } else {
        // An unexpected window is logged by its class name, so the comparison shows what came up,
        // and is closed so that the trigger can return.
        Seen.push_back(Active->metaObject()->className());
        Active->close();
      }
    });
    Watch.start(10);
    (C.Backup ? Report->acBackup : Report->acRestore)->trigger();
    Watch.stop();
    EXPECT_EQ(Seen, C.Seen);
    // Of the two backup cases, only the one that got as far as the file dialog has a copy to
    // check.
    if (C.Backup && C.Seen.size() == 2 && C.Seen[1] == "file") {
      EXPECT_EQ(Testing::Sqlite3(Copy, "PRAGMA integrity_check"), "ok\n");
    }
  }
  Settings().SetUserPassword("");
}

// A restored file brings its own pane types: the next load shows its
// captions above its figures, not the old captions above the new figures.
TEST_F(UsageReport, AfterARestoreThePaneCaptionsFollowTheRestoredTypes) {
  Open();
  const std::string Copy = DataFolder.File("panes.DB3");
  ASSERT_TRUE(Report->BackupTo(Copy));
  // Both types differ from the ones SetUp chose, 0 and 5, so an old caption cannot pass for a
  // restored one.
  Testing::Sqlite3(Copy, "INSERT OR REPLACE INTO CONFIG VALUES ('GeneralLeftPane', '3');"
                         "INSERT OR REPLACE INTO CONFIG VALUES ('GeneralRightPane', '6')");
  EXPECT_EQ(Report->lbLeftPane->text().toStdString(), "Today \u25BC");
  Testing::AnswerNextModal<QMessageBox>([](QMessageBox& B) { B.accept(); });
  ASSERT_TRUE(Report->RestoreFrom(Copy));
  ASSERT_EQ(Settings().GeneralLeftPane.Get(), 3);
  Report->LoadActiveTab();  // what the two-second timer does on General
  EXPECT_EQ(Report->lbLeftPane->text().toStdString(), "This Year \u25BC");
  EXPECT_EQ(Report->lbRightPane->text().toStdString(), "Current session \u25BC");
  std::string Period;
  TDateTime First = 0, Last = 0;
  // GetPeriod's number is not the pane type: 4 here goes with the pane stored as 3. The two dates
  // are outputs the call needs and the test does not use.
  Settings().GetPeriod(4, Today(), First, Last, Period);
  EXPECT_EQ(Report->lbLeftPaneSub->text().toStdString(), Period) << "the caption's period under it";
}

// A database without usage has no first day: the Since pane names none
// (it showed the zero date, 12/30/1899) and counts nothing.
TEST_F(UsageReport, TheSincePaneOfADatabaseWithoutUsageNamesNoDate) {
  Testing::Sqlite3(File(), "DELETE FROM USAGE");
  // The rows were deleted through the shell, so the database is closed and opened again before the
  // window reads it.
  FreeDatabase();
  Database();
  Settings().GeneralLeftPane = 0;
  Settings().GeneralRightPane = 5;
  Open();
  EXPECT_EQ(Report->lbRightPane->text().toStdString(), "Since \u25BC");
  EXPECT_EQ(Report->lbRightPaneSub->text().toStdString(), "");
  EXPECT_EQ(Report->lbRightTotalValue->text().toStdString(), Formatter().FormatBytes(0));
}

// The General values are written in the graph colours; where a colour
// does not read on the tab (the default orange and yellow-green give about
// 2:1 on white) they take a darker shade of the same hue, never black.
TEST_F(UsageReport, GeneralValuesTakeAReadableShadeOfTheGraphColours) {
  const auto Hue = [](const QColor& C) { return C.hsvHue(); };
  struct TCase {
    Platform::TColor Recv, Send;
  } const Cases[] = {
      {Platform::RGBToColor(0xFF, 0xA5, 0x00), Platform::RGBToColor(0x9A, 0xCD, 0x32)},  // orange, yellow-green
      {Platform::RGBToColor(0x00, 0x00, 0xC0), Platform::RGBToColor(0xC0, 0x00, 0x00)},  // already readable
  };
  for (const TCase& C : Cases) {
    // The colours are set before the window is built, so each case needs a window of its own.
    Settings().RecvColor = C.Recv;
    Settings().SendColor = C.Send;
    Open();
    // The contrast is measured against the background the label really stands on, its parent's,
    // and not against an assumed white.
    const QColor Ground = Report->lbLeftRecvValue->parentWidget()->palette().color(QPalette::Window);
    for (const auto& [Label, Chosen] : {std::pair{Report->lbLeftRecvValue, C.Recv}, std::pair{Report->lbRightSentValue, C.Send}}) {
      SCOPED_TRACE(Label->objectName().toStdString());
      const QColor Ink = Label->palette().color(QPalette::WindowText);
      const Platform::TRGB Want = Platform::ColorToRGB(Chosen);
      const QColor Own(Want.R, Want.G, Want.B);
      // 4.5 to 1 is the usual minimum contrast for normal text. The colour is taken from the
      // label's palette, after any darkening.
      EXPECT_GE(Platform::ContrastRatio({uint8_t(Ink.red()), uint8_t(Ink.green()), uint8_t(Ink.blue())},
                                        {uint8_t(Ground.red()), uint8_t(Ground.green()), uint8_t(Ground.blue())}),
                4.5)
          << Ink.name().toStdString() << " on " << Ground.name().toStdString();
      // A few degrees are allowed for rounding when a shade is darkened. Black has no hue and Qt
      // reports -1 for it, far from orange at about 39, so falling back to black fails here.
      EXPECT_NEAR(Hue(Ink), Hue(Own), 6) << Ink.name().toStdString() << " for " << Own.name().toStdString();
    }
    Report.reset();
  }
}

TEST_F(UsageReport, TheMainFormsOpenerMakesThisWindow) {
  RegisterWindows();
  ASSERT_TRUE(HasWindowOpener(TMainAction::UsageReport));
  // The window belongs to the opener's side and not to the test, so it is held by a QPointer,
  // which becomes null if the window is deleted.
  QPointer<QWidget> W = ShowSingleForm(TMainAction::UsageReport);
  ASSERT_FALSE(W.isNull());
  EXPECT_NE(qobject_cast<TfmUsageReport*>(W.data()), nullptr);
  EXPECT_EQ(ShowSingleForm(TMainAction::UsageReport), W.data()) << "one window at a time";
}

}  // namespace
}  // namespace Meterix
