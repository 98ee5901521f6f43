// When automatic reports run and what period they report, on a pinned
// clock: the period edges, catching up once after days off, a month of
// minutes, and how a failing job backs off without eating the hour's
// e-mail budget.
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "core/formats/date_format.h"
#include "core/storage/auto_report_store.h"
#include "services/auto_report.h"
#include "services/tests/auto_report_fixture.h"

namespace Meterix {
namespace {

using Testing::AutoReportTest;

// Zero means that a job has not run, so it gets a word instead of a date. The time of day is
// dropped, and comparisons made through this function see whole days only.
std::string Day(TDateTime D) { return D == 0 ? "never" : FormatDateTime("yyyy-mm-dd", D); }

class AutoReportSchedule : public AutoReportTest {
 protected:
  std::string Reports() { return DataFolder.File("reports"); }
  // The folder has to exist before a job writes into it: AFailingJobBacksOffWithinItsPeriod relies
  // on a missing folder making a run fail.
  void SetUp() override {
    AutoReportTest::SetUp();
    mkdir(Reports().c_str(), 0700);
  }
  // The report files written so far, by name.
  std::set<std::string> Written() {
    // A set makes the comparison independent of the order in which the directory lists its files.
    std::set<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(Reports())) Names.insert(E.path().filename());
    return Names;
  }
};

TEST_F(AutoReportSchedule, PeriodEdgesDecideWhenAJobRunsAndWhatItReports) {
  struct TCase {
    const char* Why;
    uint8_t Period;
    int WeekStart, MonthStart;
    TDateTime LastRun;
    TDateTime Now;
    bool Runs;
    const char *First, *Last, *Next;
  };
  // 10 March 2031 is a Monday. With weeks from Sunday, Thursday the 13th lies in the week begun on
  // the 9th, so the report covers the 2nd to the 8th and the next run is due on the 16th. With
  // months from the 31st, February's period starts on the 28th, so the one before it runs from 31
  // January to 27 February.
  const TCase Cases[] = {
      {"a daily job added at 15:00 runs at once and reports the day before", apDaily, 1, 1, 0,
       EncodeDate(2031, 3, 10) + EncodeTime(15, 0, 0), true, "2031-03-09", "2031-03-09", "2031-03-11"},
      {"that job later the same day does not run again", apDaily, 1, 1, EncodeDate(2031, 3, 10),
       EncodeDate(2031, 3, 10) + EncodeTime(23, 59, 0), false, "2031-03-09", "2031-03-09", "2031-03-11"},
      {"the first check of the next day runs it for the tenth", apDaily, 1, 1, EncodeDate(2031, 3, 10),
       EncodeDate(2031, 3, 11), true, "2031-03-10", "2031-03-10", "2031-03-12"},
      {"a weekly job first checked on a Thursday reports the week before, Monday to Sunday", apWeekly, 1, 1, 0,
       EncodeDate(2031, 3, 13) + EncodeTime(9, 0, 0), true, "2031-03-03", "2031-03-09", "2031-03-17"},
      {"weeks from Sunday", apWeekly, 7, 1, 0, EncodeDate(2031, 3, 13), true, "2031-03-02", "2031-03-08",
       "2031-03-16"},
      {"a weekly job that ran on Monday waits until the next Monday", apWeekly, 1, 1, EncodeDate(2031, 3, 10),
       EncodeDate(2031, 3, 16) + EncodeTime(23, 59, 0), false, "2031-03-03", "2031-03-09", "2031-03-17"},
      {"a month from the 15th, run on 20 April", apMonthly, 1, 15, 0, EncodeDate(2031, 4, 20), true, "2031-03-15",
       "2031-04-14", "2031-05-15"},
      {"a month from the 15th, run on 10 April", apMonthly, 1, 15, 0, EncodeDate(2031, 4, 10), true, "2031-02-15",
       "2031-03-14", "2031-04-15"},
      {"a month from the 31st in February starts on its last day", apMonthly, 1, 31, 0,
       EncodeDate(2031, 2, 28) + EncodeTime(12, 0, 0), true, "2031-01-31", "2031-02-27", "2031-03-31"},
      {"a month from the 31st before the end of February", apMonthly, 1, 31, 0, EncodeDate(2031, 2, 27), true,
       "2030-12-31", "2031-01-30", "2031-02-28"},
      {"a monthly job across the turn of the year", apMonthly, 1, 1, EncodeDate(2030, 12, 1),
       EncodeDate(2031, 1, 1) + EncodeTime(0, 1, 0), true, "2030-12-01", "2030-12-31", "2031-02-01"},
      {"the night the clocks go forward is an ordinary day", apDaily, 1, 1, EncodeDate(2031, 3, 29),
       EncodeDate(2031, 3, 30) + EncodeTime(3, 0, 0), true, "2031-03-29", "2031-03-29", "2031-03-31"},
      {"days off: one run at the first check, for the previous complete period", apDaily, 1, 1,
       EncodeDate(2031, 3, 1), EncodeDate(2031, 3, 10) + EncodeTime(8, 0, 0), true, "2031-03-09", "2031-03-09",
       "2031-03-11"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // Minute() counts the runs of the whole list, so the job of the case before must be gone for
    // the count to be 0 or 1.
    AutoReports().Items.clear();
    Settings().WeekStartsOn = C.WeekStart;
    Settings().MonthStartsOn = C.MonthStart;
    Clock = C.Now;
    const TAutoReportPtr J = AddJob(aoFile, C.Period, TAutoReportFormat::rfCSV, asUsage,
                                    Reports() + "/case.csv", C.LastRun);
    TDateTime First = 0, Last = 0;
    // The range follows from the clock and the settings, not from LastRun: after days off since 1
    // March, a check on the 10th still reports the 9th alone.
    J->GetReportRange(First, Last);
    EXPECT_EQ(Day(First), C.First);
    EXPECT_EQ(Day(Last), C.Last);
    EXPECT_EQ(Day(J->NextRun()), C.Next);
    EXPECT_EQ(Minute(), C.Runs ? 1 : 0);
    EXPECT_EQ(J->ErrorText, "");
    if (C.Runs) {
      // The sum is the day after Last. For the month from the 15th run on 20 April, Last is 14
      // April and LastRun becomes 15 April, not the day of the run.
      EXPECT_EQ(Day(J->LastRun), Day(First + (Last - First) + 1)) << "LastRun is the current period's start";
      EXPECT_EQ(Minute(), 0) << "once per period";
    }
  }
}

// A month of minutes: one run a day, at the first minute of the day, and
// the row's LAST_RUN follows.
TEST_F(AutoReportSchedule, AMonthOfMinutesRunsADailyJobOnceADay) {
  // Hour and minute are part of the file name, so a run at a later minute, or a second one on the
  // same day, would show up as another file.
  const TAutoReportPtr J =
      AddJob(aoFile, apDaily, TAutoReportFormat::rfCSV, asUsage, Reports() + "/r-%yyyy%%mm%%dd%-%hh%%nn%.csv");
  int Runs = 0;
  // 1/1440 has no exact binary form and the sum drifts a little over 44640 steps. The margin keeps
  // a sum just short of midnight on 1 April from counting as one more minute.
  for (TDateTime M = EncodeDate(2031, 3, 1); M < EncodeDate(2031, 4, 1) - 1e-9; M += 1.0 / 1440) {
    Clock = M;
    Runs += Minute();
  }
  EXPECT_EQ(Runs, 31);
  std::set<std::string> Expected;
  for (int D = 1; D <= 31; ++D) Expected.insert("r-203103" + std::string(D < 10 ? "0" : "") + std::to_string(D) + "-0000.csv");
  EXPECT_EQ(Written(), Expected);
  EXPECT_EQ(Testing::Sqlite3(DataFolder.File("Meterix.db3"), "SELECT LAST_RUN FROM AUTOREPORT"), "2031-03-31\n");
}

TEST_F(AutoReportSchedule, NineDaysOffGiveOneRun) {
  // Daily edges have passed on each day from the 2nd to the 10th since LastRun, yet they must not
  // be made up one by one.
  const TAutoReportPtr J = AddJob(aoFile, apDaily, TAutoReportFormat::rfCSV, asUsage,
                                  Reports() + "/r-%dd%-%hh%%nn%.csv", EncodeDate(2031, 3, 1));
  At(2031, 3, 10, 8, 0);
  int Runs = 0;
  // 960 minutes lead from 08:00 to 23:59, so the loop ends before the 11th makes the job due
  // again.
  for (int I = 0; I < 24 * 60 - 8 * 60; ++I, Clock = Clock + 1.0 / 1440) Runs += Minute();
  EXPECT_EQ(Runs, 1);
  EXPECT_EQ(Written(), std::set<std::string>{"r-10-0800.csv"});
  EXPECT_EQ(Day(J->LastRun), "2031-03-10");
}

// A failed run waits 5, 10, 20 and 40 minutes, then an hour, and a new
// period starts afresh; LastRun stays until a run succeeds.
TEST_F(AutoReportSchedule, AFailingJobBacksOffWithinItsPeriod) {
  // Every run fails while the folder "missing" does not exist, and the file name in the error lets
  // the test recognize the cause.
  const TAutoReportPtr J = AddJob(aoFile, apDaily, TAutoReportFormat::rfCSV, asUsage,
                                  Reports() + "/missing/r-%hh%%nn%.csv", EncodeDate(2031, 3, 9));
  std::vector<std::string> Tries;
  // A try is noted under the minute that was checked, because the clock moves on only after the
  // loop's body.
  auto RunMinutes = [&](int Count) {
    for (int I = 0; I < Count; ++I, Clock = Clock + 1.0 / 1440)
      if (Minute()) Tries.push_back(FormatDateTime("dd hh:nn", Clock));
  };
  At(2031, 3, 10, 20, 0);
  // 300 minutes end at 00:59 on the 11th. After 23:15 the hourly wait would last until 00:15, but
  // the new period at midnight allows a try at 00:00 and starts again with 5 minutes.
  RunMinutes(5 * 60);
  EXPECT_EQ(Tries, (std::vector<std::string>{"10 20:00", "10 20:05", "10 20:15", "10 20:35", "10 21:15",
                                             "10 22:15", "10 23:15", "11 00:00", "11 00:05", "11 00:15",
                                             "11 00:35"}));
  EXPECT_EQ(Day(J->LastRun), "2031-03-09");
  EXPECT_NE(J->ErrorText.find("missing"), std::string::npos) << J->ErrorText;
  // The folder appears: the next try after the back-off succeeds.
  mkdir((Reports() + "/missing").c_str(), 0700);
  Tries.clear();
  // The last failure was at 00:35 and its wait is 40 minutes, so the new folder is not noticed
  // before 01:15. That success also covers the rest of the hour: no second try follows.
  RunMinutes(60);
  EXPECT_EQ(Tries, std::vector<std::string>{"11 01:15"});
  // The success belongs to the period of the 11th. The run missed on the 10th is not made up.
  EXPECT_EQ(Day(J->LastRun), "2031-03-11");
  EXPECT_EQ(J->ErrorText, "");
}

// An e-mail job tries at most once per clock hour, so a report that keeps
// failing takes at most one of the hour's e-mails.
TEST_F(AutoReportSchedule, AFailingEmailJobTriesOncePerClockHour) {
  Settings().SmtpHost = "127.0.0.1:1";  // nothing listens: refused at once
  Settings().SmtpAddr = "meter@example.org";
  const TAutoReportPtr J =
      AddJob(aoEmail, apDaily, TAutoReportFormat::rfTXT, asUsage, "ops@example.org", EncodeDate(2031, 3, 9));
  std::vector<std::string> Tries;
  At(2031, 3, 10, 9, 50);
  for (int I = 0; I < 5 * 60; ++I, Clock = Clock + 1.0 / 1440)
    if (Minute()) Tries.push_back(FormatDateTime("hh:nn", Clock));
  // The limit goes by the clock's hour, not by sixty minutes: 10:00 comes only ten minutes after
  // 09:50, while the general back-off would have tried again at 09:55.
  EXPECT_EQ(Tries, (std::vector<std::string>{"09:50", "10:00", "11:00", "12:00", "13:00", "14:00"}));
  EXPECT_FALSE(J->ErrorText.empty());
  EXPECT_EQ(Day(J->LastRun), "2031-03-09");
}

// Another instance sharing the database changed a job's row meanwhile: a
// run of another job must not write this process's stale copy back.
TEST_F(AutoReportSchedule, ASuccessStoresItsOwnLastRunOnly) {
  At(2031, 3, 10, 9, 0);
  const TAutoReportPtr A = AddJob(aoFile, apDaily, TAutoReportFormat::rfCSV, asUsage, Reports() + "/a.csv");
  // B has already run in the current period, so A alone is due and the one run counted below is
  // A's.
  const TAutoReportPtr B =
      AddJob(aoFile, apDaily, TAutoReportFormat::rfCSV, asUsage, Reports() + "/b.csv", EncodeDate(2031, 3, 10));
  const std::string File = DataFolder.File("Meterix.db3");
  // Both statements go straight to the file, so the list in memory still holds the old target of B
  // and the job A.
  Testing::Sqlite3(File, "UPDATE AUTOREPORT SET TARGET = '/srv/b-edited.csv' WHERE NAME = '" + B->Name.ToString() + "'");
  Testing::Sqlite3(File, "DELETE FROM AUTOREPORT WHERE NAME = '" + A->Name.ToString() + "'");
  EXPECT_EQ(Minute(), 1);
  EXPECT_EQ(Testing::Sqlite3(File, "SELECT TARGET, LAST_RUN FROM AUTOREPORT"), "/srv/b-edited.csv|2031-03-10\n")
      << "the edit stays and the deleted row does not come back";
}

TEST_F(AutoReportSchedule, AJobDeletedWhileItRunsIsNotStoredAgain) {
  const TAutoReportPtr J = AddJob(aoFile, apDaily, TAutoReportFormat::rfCSV, asUsage, Reports() + "/r.csv");
  At(2031, 3, 10, 9, 0);
  // The check is called directly because Minute() would also drain the queue. The job has to
  // vanish between the start of its run and its completion, which waits in Gui.
  AutoReports().CheckSchedule();
  ASSERT_TRUE(J->Running);
  AutoReports().Items.clear();
  DeleteAutoReportRow(Database(), J->Name.ToString());
  // Waiting comes before draining, so that the completion is already queued when the queue is run.
  ASSERT_TRUE(AutoReports().WaitForRuns(120000));
  Gui.Drain();
  // Running is still set since the completion no longer finds the job in the list. J keeps the
  // object alive for these checks.
  EXPECT_TRUE(J->Running) << "the completion left the deleted job alone";
  EXPECT_EQ(J->LastRun, 0);
  EXPECT_EQ(Testing::Sqlite3(DataFolder.File("Meterix.db3"), "SELECT COUNT(*) FROM AUTOREPORT"), "0\n");
}

}  // namespace
}  // namespace Meterix
