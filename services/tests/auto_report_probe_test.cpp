// autoreport_probe over a month of minutes on a real database: the daily,
// weekly and monthly jobs each run once per period at its first minute, a
// failing job backs off, and a test run says ok or why not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "core/storage/meterix_db.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::RunProgram;

// Each name is 38 characters long with its braces, the width AMonthOfJobs cuts out of a line. The
// digits rise from 1 to 4, so ORDER BY NAME gives daily, weekly, monthly, failing.
const std::string Daily = "{11111111-1111-4111-8111-111111111111}";
const std::string Weekly = "{22222222-2222-4222-8222-222222222222}";
const std::string Monthly = "{33333333-3333-4333-8333-333333333333}";
const std::string Failing = "{44444444-4444-4444-8444-444444444444}";

class AutoReportProbe : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Reports = DataFolder.File("reports");
    mkdir(Reports.c_str(), 0700);
    // Opened in a block of its own, the database has its tables and is let go of again before
    // sqlite3 inserts the rows.
    const std::string Db = DataFolder.File("Meterix.db3");
    { auto Open = TMeterixDB::Open(Db); }
    // 1899-12-30 marks a job that has not run yet, so all four are due at the first minute
    // checked.
    Testing::Sqlite3(Db, "INSERT INTO AUTOREPORT (NAME, OUTPUT, PERIOD, FORMAT, TARGET, LAST_RUN, CONTENT) VALUES "
                         "('" + Daily + "', 1, 0, 1, '" + Reports + "/d-%yyyy%%mm%%dd%.csv', '1899-12-30', 1), "
                         "('" + Weekly + "', 1, 1, 0, '" + Reports + "/w-%yyyy%%mm%%dd%.htm', '1899-12-30', 3), "
                         "('" + Monthly + "', 1, 2, 4, '" + Reports + "/m-%yyyy%%mm%.json', '1899-12-30', 31), "
                         "('" + Failing + "', 2, 0, 1, 'https://127.0.0.1:1/in', '1899-12-30', 1); "
                         "INSERT INTO CONFIG VALUES ('WeekStartsOn', '1');");
  }
  std::string Probe(const std::vector<std::string>& Args, int& Status) {
    std::vector<std::string> Command = {AUTOREPORT_PROBE};
    Command.insert(Command.end(), Args.begin(), Args.end());
    std::string Out;
    Status = RunProgram(Command, &Out);
    return Out;
  }
  std::string Reports;
};

TEST_F(AutoReportProbe, AMonthOfJobs) {
  int Status = -1;
  const std::string Out = Probe({"--from", "2031-03-01 00:00", "--to", "2031-03-31 23:59"}, Status);
  ASSERT_EQ(Status, 0) << Out;
  std::map<std::string, std::vector<std::string>> Lines;  // by job, without the name
  std::istringstream In(Out);
  for (std::string L; std::getline(In, L);) {
    // A line is 16 characters of time, a space, the name at 17 to 54, a space, and the rest from
    // 56. With fewer than 56 characters substr(56) would throw.
    ASSERT_GE(L.size(), 56u) << L;
    Lines[L.substr(17, 38)].push_back(L.substr(0, 17) + L.substr(56));
  }
  std::vector<std::string> WantDaily;
  for (int D = 1; D <= 31; ++D) {
    char Line[64];
    // A daily job reports the day before its run, as both first and last day: day 1 gives 28
    // February, day 10 gives 2031-03-09 with the zero put in by hand.
    std::snprintf(Line, sizeof Line, "2031-03-%02d 00:00 %s %s ok", D,
                  D == 1 ? "2031-02-28" : ("2031-03-" + std::string(D - 1 < 10 ? "0" : "") + std::to_string(D - 1)).c_str(),
                  D == 1 ? "2031-02-28" : ("2031-03-" + std::string(D - 1 < 10 ? "0" : "") + std::to_string(D - 1)).c_str());
    WantDaily.push_back(Line);
  }
  EXPECT_EQ(Lines[Daily], WantDaily);
  // 1 March 2031 is a Saturday. The job has never run, so it reports the last complete week at
  // once, 17 to 23 February, and then runs on each of the month's five Mondays.
  EXPECT_EQ(Lines[Weekly], (std::vector<std::string>{
                               "2031-03-01 00:00 2031-02-17 2031-02-23 ok", "2031-03-03 00:00 2031-02-24 2031-03-02 ok",
                               "2031-03-10 00:00 2031-03-03 2031-03-09 ok", "2031-03-17 00:00 2031-03-10 2031-03-16 ok",
                               "2031-03-24 00:00 2031-03-17 2031-03-23 ok", "2031-03-31 00:00 2031-03-24 2031-03-30 ok"}));
  EXPECT_EQ(Lines[Monthly], std::vector<std::string>{"2031-03-01 00:00 2031-02-01 2031-02-28 ok"});
  // The failing job: 5, 10, 20 and 40 minutes, then every hour, afresh
  // each day.
  const std::vector<std::string>& Tries = Lines[Failing];
  ASSERT_GE(Tries.size(), 6u);
  const std::string Refused = " 2031-02-28 2031-02-28 failed: HTTP POST https://127.0.0.1:1/in: ";
  // Only the start is compared, since the reason after the address comes from the network layer.
  EXPECT_EQ(Tries[0].substr(0, 16 + Refused.size()), "2031-03-01 00:00" + Refused) << Tries[0];
  std::vector<std::string> FirstDay;
  std::map<std::string, int> PerDay;
  for (const std::string& T : Tries) {
    ++PerDay[T.substr(0, 10)];
    if (T.rfind("2031-03-01", 0) == 0) FirstDay.push_back(T.substr(11, 5));
  }
  // The waits add up from midnight: 5, 15, 35 and 75 minutes give 00:05 to 01:15, and hourly tries
  // follow until 23:15. That is 5 tries and 22 more, the 27 expected of every day below.
  EXPECT_EQ(FirstDay, (std::vector<std::string>{"00:00", "00:05", "00:15", "00:35", "01:15", "02:15", "03:15",
                                                 "04:15", "05:15", "06:15", "07:15", "08:15", "09:15", "10:15",
                                                 "11:15", "12:15", "13:15", "14:15", "15:15", "16:15", "17:15",
                                                 "18:15", "19:15", "20:15", "21:15", "22:15", "23:15"}));
  EXPECT_EQ(PerDay.size(), 31u);
  for (const auto& [Day, N] : PerDay) EXPECT_EQ(N, 27) << Day;
  // LAST_RUN holds the start of the period in which the job last succeeded: 31 March is itself a
  // Monday, and the failing job keeps its first value.
  EXPECT_EQ(Testing::Sqlite3(DataFolder.File("Meterix.db3"), "SELECT NAME, LAST_RUN FROM AUTOREPORT ORDER BY NAME"),
            Daily + "|2031-03-31\n" + Weekly + "|2031-03-31\n" + Monthly + "|2031-03-01\n" + Failing + "|1899-12-30\n");
  // The name takes the month of the run, March, although the report covers February.
  EXPECT_TRUE(Testing::FileExists(Reports + "/m-203103.json"));
}

TEST_F(AutoReportProbe, ATestRunSaysOkOrWhyNot) {
  int Status = -1;
  EXPECT_EQ(Probe({"--at", "2031-03-05 10:00", "--execute", Daily}, Status), "ok\n");
  EXPECT_EQ(Status, 0);
  EXPECT_TRUE(Testing::FileExists(Reports + "/d-20310305.csv"));
  const std::string Out = Probe({"--at", "2031-03-05 10:00", "--execute", Failing}, Status);
  EXPECT_EQ(Out.rfind("failed: HTTP POST https://127.0.0.1:1/in: ", 0), 0u) << Out;
  // The count covers both jobs executed above, the one that succeeded and the one that failed.
  EXPECT_EQ(Testing::Sqlite3(DataFolder.File("Meterix.db3"), "SELECT COUNT(*) FROM AUTOREPORT WHERE LAST_RUN <> '1899-12-30'"),
            "0\n")
      << "a test run changes no LAST_RUN";
  // A name that no row has must end in exit status 1.
  Probe({"--at", "2031-03-05 10:00", "--execute", "{99999999-9999-4999-8999-999999999999}"}, Status);
  EXPECT_EQ(Status, 1);
}

}  // namespace
}  // namespace Meterix
