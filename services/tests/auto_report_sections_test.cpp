// The five tables of an automatic report on a real database: ignored hours
// and excluded applications left out, speed tests, uptime and downtime of
// the reported days only, each format read back by a real parser.
#include <gtest/gtest.h>

#include <sstream>

#include "core/formats/json_document.h"
#include "core/settings/formatter.h"
#include "services/auto_report.h"
#include "services/tests/auto_report_fixture.h"

namespace Meterix {
namespace {

using Testing::RunProgram;
using Testing::Sqlite3;

// The report day is Sunday 9 March 2031; the clock stands on the 10th.
// The usage per user counts every adapter's rows, the applications'
// adapter included, as the usage window does; hour 3 of a Sunday is
// ignored.
const char* const Fixture = R"SQL(
INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'Wired', 1), (2, 'Applications', 3, '', 1);
INSERT INTO USER (ID, NAME) VALUES (1, 'ann'), (2, 'bob'), (3, 'cy');
UPDATE HOUR SET STATUS = 'I' WHERE WEEK_DAY = 0 AND HOUR_DAY = 3;
INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES
  (1, 1, 1, '2031-03-09', 10, 1048576, 2048),
  (2, 1, 3, '2031-03-09', 11, 1048576, 0),
  (3, 1, 2, '2031-03-09', 11, 1000, 10),
  (4, 1, 1, '2031-03-09', 3, 777777, 777777),
  (5, 1, 1, '2031-03-08', 10, 5, 5),
  (6, 1, 1, '2031-03-10', 0, 6, 6),
  (7, 2, 1, '2031-03-09', 10, 3000, 300),
  (8, 2, 1, '2031-03-09', 3, 5000, 5000);
INSERT INTO PROCESS (ID, FILE_NAME, FILE_BASE, FILE_DESC, EXCLUDED) VALUES
  (1, '/usr/bin/firefox', 'firefox', 'Firefox', 0), (2, '/usr/bin/curl', 'curl', 'curl', 0),
  (3, '/usr/bin/backup', 'backup', 'Backup', 1), (4, '/opt/zed', 'zed', 'Zed', 0);
INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES
  (7, 1, 2000, 200), (7, 2, 500, 50), (7, 4, 400, 150), (7, 3, 100, 100), (8, 1, 5000, 5000);
INSERT INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT) VALUES
  ('2031-03-09 14:30:05', 12, 1250000, 250000, 1500000, 300000), ('2031-03-10 01:00:00', 9, 1, 1, 1, 1);
INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) VALUES ('2031-03-09', 5, 12, 30, 2),
  ('2031-03-08', 5, 1, 1, 1);
INSERT INTO DOWNTIME (DAY, STARTED, DURATION) VALUES ('2031-03-09', '07:15:00', 90), ('2031-03-10', '00:10:00', 5);
)SQL";

class AutoReportSections : public Testing::AutoReportTest {
 protected:
  // The base class opens the database first, so the tables exist when the rows go in. With the
  // clock on the 10th, the last complete day is the 9th, the one the expected tables show.
  void SetUp() override {
    AutoReportTest::SetUp();
    Sqlite3(DataFolder.File("Meterix.db3"), Fixture);
    At(2031, 3, 10, 9, 0);
  }
  // The job is a local object outside the program's list. WriteReport is called on it directly, so
  // neither the schedule nor a target takes part, and the bytes come back from memory.
  std::string Report(TAutoReportFormat Format, uint8_t Content) {
    TAutoReport J;
    J.Format = Format;
    J.Content = Content;
    TMemoryStream S;
    J.WriteReport(S);
    return S.Data();
  }
  // Read back by the real parser of the format; Want is JSON text.
  void ExpectReadBack(const std::string& Bytes, const std::vector<std::string>& Args, const std::string& Want) {
    const std::string File = DataFolder.File("report");
    Testing::WriteFile(File, Bytes);
    // The first of Args names the format and goes before the file, the others go after it: for CSV
    // the script gets "csv", the file, "utf-8-sig" and ",". Its exit status is the verdict and its
    // output explains a mismatch.
    std::vector<std::string> Command = {"/usr/bin/python3",
                                        std::string(METERIX_SOURCE_DIR) + "/core/tests/data/read_report.py",
                                        Args[0], File};
    Command.insert(Command.end(), Args.begin() + 1, Args.end());
    std::string Out;
    EXPECT_EQ(RunProgram(Command, &Out, Want), 0) << Out;
  }
};

// The sections are bits of one byte, so any choice of them fits into Content.
constexpr uint8_t All = asUsage | asApplications | asSpeedTests | asUptime | asDowntime;

// A table of the plain-text report as a reader of its layout sees it: a
// caption line, the header line, a rule of "=" runs (one run a column),
// then the rows, each cell right-aligned so that it ends where its run
// ends.
struct TTextTable {
  std::string Caption;
  std::vector<std::string> Header;
  std::vector<std::vector<std::string>> Rows;
};

// Works from the rules outward: each rule line fixes the column ends, the header is the line above
// it, the caption the line above that, and the rows reach down to the next table's caption.
std::vector<TTextTable> ParseTextReport(const std::string& Text) {
  std::vector<std::string> Lines;
  // The byte order mark is skipped if present, or it would become part of the first caption.
  const std::string_view Mark = "\xEF\xBB\xBF";
  std::istringstream In(Text.substr(Text.rfind(Mark, 0) == 0 ? Mark.size() : 0));
  for (std::string L; std::getline(In, L);) {
    // A carriage return left at the end would keep a rule line from being recognized, since only
    // "=" and spaces may occur in it.
    if (!L.empty() && L.back() == '\r') L.pop_back();
    Lines.push_back(L);
  }
  while (!Lines.empty() && Lines.back().empty()) Lines.pop_back();
  // The first character must be "=", so a blank line or one of spaces only does not count as a
  // rule.
  auto IsRule = [](const std::string& L) {
    return !L.empty() && L.find_first_not_of("= ") == std::string::npos && L.front() == '=';
  };
  std::vector<size_t> Rules;
  // Starting at 2 leaves room for the caption and header, which are read at one and two lines
  // above the rule; a smaller index would wrap around below zero.
  for (size_t I = 2; I < Lines.size(); ++I)
    if (IsRule(Lines[I])) Rules.push_back(I);
  std::vector<TTextTable> Tables;
  for (size_t T = 0; T < Rules.size(); ++T) {
    const std::string& Rule = Lines[Rules[T]];
    // A run ends where a space or the end of the line follows: "=== =====" gives the ends 3 and 9.
    std::vector<size_t> Ends;  // one past each column's last character
    for (size_t I = 0; I < Rule.size(); ++I)
      if (Rule[I] == '=' && (I + 1 == Rule.size() || Rule[I + 1] == ' ')) Ends.push_back(I + 1);
    // A cell reaches from the end of the column before to its own end, with the padding on its
    // left removed. With the ends 3 and 9, "ann    12" gives "ann" and "12". A line that stops
    // early gives empty cells, and so does a blank column, where erase up to npos removes
    // everything.
    auto Cells = [&](const std::string& L) {
      std::vector<std::string> Out;
      size_t From = 0;
      for (size_t End : Ends) {
        std::string Cell = From < L.size() ? L.substr(From, End - From) : "";
        Cell.erase(0, Cell.find_first_not_of(' '));
        Out.push_back(Cell);
        From = End;
      }
      return Out;
    };
    TTextTable Table{Lines[Rules[T] - 2], Cells(Lines[Rules[T] - 1]), {}};
    // The rows stop at the next caption, two lines above the next rule. A blank line in between
    // would be read as a row of empty cells; blank lines after the last table are dropped at the
    // top for the same reason.
    const size_t Stop = T + 1 < Rules.size() ? Rules[T + 1] - 2 : Lines.size();
    for (size_t I = Rules[T] + 1; I < Stop; ++I) Table.Rows.push_back(Cells(Lines[I]));
    Tables.push_back(Table);
  }
  return Tables;
}

// The rows of an sqlite3 query, cells split at "|".
std::vector<std::vector<std::string>> QueryRows(const std::string& Db, const std::string& Sql) {
  std::vector<std::vector<std::string>> Rows;
  std::istringstream In(Sqlite3(Db, Sql));
  for (std::string L; std::getline(In, L);) {
    std::vector<std::string> Row;
    size_t From = 0;
    for (size_t Bar; (Bar = L.find('|', From)) != std::string::npos; From = Bar + 1) Row.push_back(L.substr(From, Bar - From));
    // What follows the last bar is a cell too, even when empty: two bars always give three cells.
    Row.push_back(L.substr(From));
    Rows.push_back(Row);
  }
  return Rows;
}

TEST_F(AutoReportSections, CsvHoldsRawValuesOfTheReportedDayOnly) {
  // Ann's received bytes are 1048576 from eth0 and 3000 from the applications' adapter, 1051576
  // together; her rows of hour 3 and of the days around are left out. Zed and curl tie at 550
  // bytes, and the capital letter sorts first. The uptime average is 30 / 2 = 15.
  ExpectReadBack(Report(TAutoReportFormat::rfCSV, All), {"csv", "utf-8-sig", ","}, R"([
    ["Usage Data"], ["user", "date", "recv", "sent", "total"],
    ["ann", "2031-03-09", "1051576", "2348", "1053924"],
    ["bob", "2031-03-09", "1000", "10", "1010"],
    ["cy", "2031-03-09", "1048576", "0", "1048576"],
    ["Total", "", "2101152", "2358", "2103510"], [],
    ["Application Data"], ["app", "recv", "sent", "total"],
    ["Firefox", "2000", "200", "2200"], ["Zed", "400", "150", "550"], ["curl", "500", "50", "550"],
    ["Total", "2900", "400", "3300"], [],
    ["Speed Test Data"], ["date", "time", "ping", "avg-in", "avg-out", "max-in", "max-out"],
    ["2031-03-09", "14:30:05", "12", "1250000", "250000", "1500000", "300000"], [],
    ["Uptime Data"], ["date", "time", "ping-best", "ping-average"], ["2031-03-09", "05:00:00", "12", "15"], [],
    ["Downtime Data"], ["date", "time", "duration"], ["2031-03-09", "07:15:00", "90"], []
  ])");
}

TEST_F(AutoReportSections, OnlyTheChosenSectionsAreWrittenInTheirOrder) {
  // The flags are combined with "|", so naming downtime first changes nothing: the applications
  // come first in the report as well.
  ExpectReadBack(Report(TAutoReportFormat::rfCSV, asDowntime | asApplications), {"csv", "utf-8-sig", ","}, R"([
    ["Application Data"], ["app", "recv", "sent", "total"],
    ["Firefox", "2000", "200", "2200"], ["Zed", "400", "150", "550"], ["curl", "500", "50", "550"],
    ["Total", "2900", "400", "3300"], [],
    ["Downtime Data"], ["date", "time", "duration"], ["2031-03-09", "07:15:00", "90"], []
  ])");
}

TEST_F(AutoReportSections, AnEmptyPeriodGivesHeadersAndAZeroSummary) {
  // The reported day becomes 9 June, for which the fixture has no rows. Usage and applications
  // still get their Total row, while speed tests have no summary even when they have rows.
  At(2031, 6, 10, 9, 0);
  ExpectReadBack(Report(TAutoReportFormat::rfCSV, asUsage | asApplications | asSpeedTests),
                 {"csv", "utf-8-sig", ","}, R"([
    ["Usage Data"], ["user", "date", "recv", "sent", "total"], ["Total", "", "0", "0", "0"], [],
    ["Application Data"], ["app", "recv", "sent", "total"], ["Total", "0", "0", "0"], [],
    ["Speed Test Data"], ["date", "time", "ping", "avg-in", "avg-out", "max-in", "max-out"], []
  ])");
}

TEST_F(AutoReportSections, HtmlHoldsTheUsersDisplayTexts) {
  const TFormatter& F = Formatter();
  // The expected sizes and rates come from the same formatter as the report's, so the test does
  // not depend on the units it chooses. Both helpers add the quotes that the JSON text needs.
  auto B = [&](uint64_t V) { return "\"" + F.FormatBytes(V) + "\""; };
  auto R = [&](uint64_t V) { return "\"" + F.FormatRate(V) + "\""; };
  const std::string Want =
      R"({"title": "Meterix", "tables": [
    {"id": "usage", "caption": "Usage Data", "header": ["Username", "Date", "Received", "Sent", "Total"],
     "rows": [["ann", "09.03.2031", )" + B(1051576) + ", " + B(2348) + ", " + B(1053924) + R"(],
              ["bob", "09.03.2031", )" + B(1000) + ", " + B(10) + ", " + B(1010) + R"(],
              ["cy", "09.03.2031", )" + B(1048576) + ", " + B(0) + ", " + B(1048576) + R"(]],
     "summary": ["Total", "", )" + B(2101152) + ", " + B(2358) + ", " + B(2103510) + R"(]},
    {"id": "speed", "caption": "Speed Test Data",
     "header": ["Date", "Time", "Ping, ms", "Average Speed, ▼", "Average Speed, ▲", "Maximum Speed, ▼", "Maximum Speed, ▲"],
     "rows": [["09.03.2031", "14:30:05 Uhr", "12", )" + R(1250000) + ", " + R(250000) + ", " + R(1500000) + ", " +
      R(300000) + R"(]], "summary": null}]})";
  ExpectReadBack(Report(TAutoReportFormat::rfHTM, asUsage | asSpeedTests), {"html"}, Want);
  // Without this difference the comparison above would also accept a report that holds the raw
  // counts.
  EXPECT_NE(F.FormatBytes(1048576), "1048576") << "the display text differs from the raw count";
}

TEST_F(AutoReportSections, XmlAndJsonCarryTheSameRows) {
  // In XML every value is text and a record is a list of name and value pairs. In JSON the byte
  // counts must be numbers, so a quoted 2000 would not match.
  ExpectReadBack(Report(TAutoReportFormat::rfXML, asApplications), {"xml"}, R"([
    {"id": "apps", "caption": "Application Data",
     "rows": [[["app", "Firefox"], ["recv", "2000"], ["sent", "200"], ["total", "2200"]],
              [["app", "Zed"], ["recv", "400"], ["sent", "150"], ["total", "550"]],
              [["app", "curl"], ["recv", "500"], ["sent", "50"], ["total", "550"]]],
     "summary": [["app", "Total"], ["recv", "2900"], ["sent", "400"], ["total", "3300"]]}])");
  ExpectReadBack(Report(TAutoReportFormat::rfJSON, asApplications), {"json"}, R"({"tables": [
    {"id": "apps", "caption": "Application Data",
     "records": [{"app": "Firefox", "recv": 2000, "sent": 200, "total": 2200},
                 {"app": "Zed", "recv": 400, "sent": 150, "total": 550},
                 {"app": "curl", "recv": 500, "sent": 50, "total": 550}],
     "summary": {"app": "Total", "recv": 2900, "sent": 400, "total": 3300}}]})");
}

// The program ends while a table is being written: the run stops at the
// next row, inside the table, so that it lets go of the database within
// the exit's wait instead of stepping the rest of the table.
TEST_F(AutoReportSections, TheProgramsEndStopsARunWithinATable) {
  // Counts what reaches it; the first row of the first table brings the
  // program's end, as the exit would while the run is in that table.
  struct TEndingWriter : TReportWriter {
    int Records = 0, Tables = 0, EndedTables = 0;
    void BeginTable(std::string_view, std::string_view) override { ++Tables; }
    void EndTable() override { ++EndedTables; }
    void BeginRecord() override {}
    void EndRecord() override {
      // The call comes from inside WriteReport, after one complete row, so the stop is already in
      // force when the report turns to the next one.
      if (++Records == 1) AutoReports().StopRuns(0);
    }
    void BeginSummary() override {}
    void EndSummary() override {}
    void WriteHeader(const std::vector<std::string>&) override {}
    void WriteValue(std::string_view) override {}
    bool IsFormatted() const override { return false; }
    void Close() override {}
  };
  struct TCase {
    const char* Name;
    uint8_t Content;
  };
  // With the rows added below, each of the five tables has three rows, so two are left to be
  // written when the end comes.
  const TCase Cases[] = {{"usage", asUsage}, {"applications", asApplications}, {"speed tests", asSpeedTests},
                         {"uptime", asUptime}, {"downtime", asDowntime}};
  // Rows enough that a table run to its end would show.
  Sqlite3(DataFolder.File("Meterix.db3"), R"SQL(
    INSERT INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT)
      VALUES ('2031-03-09 15:00:00', 1, 1, 1, 1, 1), ('2031-03-09 16:00:00', 1, 1, 1, 1, 1);
    INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) VALUES ('2031-03-09', 6, 1, 1, 1),
      ('2031-03-09', 7, 1, 1, 1);
    INSERT INTO DOWNTIME (DAY, STARTED, DURATION) VALUES ('2031-03-09', '08:00:00', 1), ('2031-03-09', '09:00:00', 1);
  )SQL");
  for (const TCase& C : Cases) {
    // The stop set off by the case before stays in force until runs are allowed again, and would
    // end this report too.
    AutoReports().AllowRuns();
    TAutoReport J;
    // Downtime is added so that the first four cases have a further table to go on to. Tables
    // being 1 then shows that the report did not merely leave one table and begin the next.
    J.Content = C.Content | asDowntime;
    TEndingWriter W;
    try {
      J.WriteReport(W);
      ADD_FAILURE() << C.Name << ": the report ran to its end";
    } catch (const EAutoReportException& E) {
      // The text is compared because another failure of the report could raise the same exception
      // type and would pass for the stop.
      EXPECT_STREQ(E.what(), "The program is ending") << C.Name;
    }
    EXPECT_EQ(W.Records, 1) << C.Name << ": rows written after the end";
    EXPECT_EQ(W.Tables, 1) << C.Name;
    // The exception leaves the table open: EndTable is not called on the way out.
    EXPECT_EQ(W.EndedTables, 0) << C.Name << ": the table was finished";
  }
  // The last case leaves runs stopped in an object that outlives this test, so they are allowed
  // again.
  AutoReports().AllowRuns();
}

// The plain-text report read back by a parser of its layout gives the
// database's own figures: each user's and application's bytes of the day
// added up here from the stored rows (ignored hours and excluded
// applications left out), the speed tests as stored, and one row per
// uptime and downtime row of the day.
TEST_F(AutoReportSections, TheTextReportReadsBackAsTheDatabasesFigures) {
  const std::string Db = DataFolder.File("Meterix.db3");
  const TFormatter& F = Formatter();
  // The text report shows dates in the pinned locale, so the expected date is made the same way
  // instead of being written out.
  const std::string Day = Testing::PinnedShortDate(EncodeDate(2031, 3, 9));
  const std::vector<TTextTable> Tables = ParseTextReport(Report(TAutoReportFormat::rfTXT, All));
  // The checks below index the tables up to 4, so a wrong number of them has to end the test here.
  ASSERT_EQ(Tables.size(), 5u) << Report(TAutoReportFormat::rfTXT, All);

  // Joined into both queries below, which must call the usage table U. strftime('%w') counts from
  // Sunday as 0, as WEEK_DAY does, so 9 March meets the ignored hour 3. The text ends inside its
  // WHERE clause, which lets the applications' query append a further condition with AND.
  const std::string Counted = " JOIN HOUR H ON H.WEEK_DAY = CAST(strftime('%w', U.DAY) AS INTEGER) AND H.HOUR_DAY = "
                              "U.HOUR WHERE U.DAY = '2031-03-09' AND H.STATUS <> 'I'";
  std::vector<std::vector<std::string>> Usage;
  // The totals are added up from the raw counts and formatted once at the end, since adding
  // rounded display values could give another figure.
  uint64_t In = 0, Out = 0;
  for (const auto& R : QueryRows(Db, "SELECT US.NAME, SUM(U.DATA_IN), SUM(U.DATA_OUT) FROM USAGE U JOIN USER US ON "
                                     "US.ID = U.USER_ID" + Counted + " GROUP BY US.NAME ORDER BY US.NAME")) {
    const uint64_t RIn = std::stoull(R[1]), ROut = std::stoull(R[2]);
    Usage.push_back({R[0], Day, F.FormatBytes(RIn), F.FormatBytes(ROut), F.FormatBytes(RIn + ROut)});
    In += RIn;
    Out += ROut;
  }
  Usage.push_back({"Total", "", F.FormatBytes(In), F.FormatBytes(Out), F.FormatBytes(In + Out)});
  EXPECT_EQ(Tables[0].Caption, "Usage Data");
  EXPECT_EQ(Tables[0].Header, (std::vector<std::string>{"Username", "Date", "Received", "Sent", "Total"}));
  EXPECT_EQ(Tables[0].Rows, Usage);

  std::vector<std::vector<std::string>> Apps;
  // Both sums start again from zero, because the applications' total counts only their own rows
  // and not the usage above.
  In = Out = 0;
  // Equal totals are ordered by name, as the report does it. Without that second key Zed and curl,
  // both at 550 bytes, could come in either order.
  for (const auto& R : QueryRows(Db, "SELECT P.FILE_DESC, SUM(PU.DATA_IN), SUM(PU.DATA_OUT) FROM PROCESS_USAGE PU "
                                     "JOIN PROCESS P ON P.ID = PU.PROCESS_ID JOIN USAGE U ON U.ID = PU.USAGE_ID" +
                                         Counted + " AND P.EXCLUDED = 0 GROUP BY P.FILE_DESC "
                                                   "ORDER BY SUM(PU.DATA_IN + PU.DATA_OUT) DESC, P.FILE_DESC")) {
    const uint64_t RIn = std::stoull(R[1]), ROut = std::stoull(R[2]);
    Apps.push_back({R[0], F.FormatBytes(RIn), F.FormatBytes(ROut), F.FormatBytes(RIn + ROut)});
    In += RIn;
    Out += ROut;
  }
  Apps.push_back({"Total", F.FormatBytes(In), F.FormatBytes(Out), F.FormatBytes(In + Out)});
  EXPECT_EQ(Tables[1].Caption, "Application Data");
  EXPECT_EQ(Tables[1].Rows, Apps);

  std::vector<std::vector<std::string>> Speed;
  // substr counts from 1, so in "2031-03-09 14:30:05" the positions 12, 15 and 18 give 14, 30 and
  // 05. The pattern with the space after the date leaves out the test of the 10th.
  for (const auto& R : QueryRows(Db, "SELECT substr(TIMESTAMP, 12, 2), substr(TIMESTAMP, 15, 2), substr(TIMESTAMP, "
                                     "18, 2), PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT FROM SPEEDTEST WHERE "
                                     "TIMESTAMP LIKE '2031-03-09 %' ORDER BY TIMESTAMP")) {
    Speed.push_back({Day, Testing::PinnedLongTime(EncodeTime(std::stoi(R[0]), std::stoi(R[1]), std::stoi(R[2]))), R[3]});
    // Columns 0 to 2 are the time and 3 is the ping, which is shown as stored. Only 4 to 7 are
    // speeds and go through FormatRate.
    for (int C = 4; C < 8; ++C) Speed.back().push_back(F.FormatRate(std::stoull(R[size_t(C)])));
  }
  EXPECT_EQ(Tables[2].Caption, "Speed Test Data");
  EXPECT_EQ(Tables[2].Rows, Speed);

  EXPECT_EQ(Tables[3].Caption, "Uptime Data");
  // sqlite3 ends its output with a line break, so one is added to the number of rows. For uptime
  // and downtime the count alone is compared here; their values are checked in the CSV test.
  EXPECT_EQ(std::to_string(Tables[3].Rows.size()) + "\n",
            Sqlite3(Db, "SELECT COUNT(*) FROM UPTIME WHERE DAY = '2031-03-09'"));
  EXPECT_EQ(Tables[4].Caption, "Downtime Data");
  EXPECT_EQ(std::to_string(Tables[4].Rows.size()) + "\n",
            Sqlite3(Db, "SELECT COUNT(*) FROM DOWNTIME WHERE DAY = '2031-03-09'"));
}

}  // namespace
}  // namespace Meterix
