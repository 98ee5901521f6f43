// An automatic report delivered for real: into files (with the checks a
// path from a shared database needs, and a full disk), by e-mail to an
// aiosmtpd server, and by HTTPS POST to python's http.server with the test
// CA; and the jobs loaded from rows that are not all sound.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "core/formats/date_format.h"
#include "core/system/os_util.h"
#include "kinlet/net/tls/tls_policy.h"
#include "services/auto_report.h"
#include "services/auto_report_service.h"
#include "services/tests/auto_report_fixture.h"
#include "tests/support/peer_process.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/tls_test_server.h"
#include "tests/support/tmpfs_mount.h"
#include "traffic/traffic_monitor.h"

namespace Meterix {
namespace {

using Testing::FileExists;
using Testing::ReadFile;
using Testing::RunProgram;
using Testing::Sqlite3;
using Testing::WriteFile;

const char* const Usage = R"SQL(
INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'Wired', 1);
INSERT INTO USER (ID, NAME) VALUES (1, 'ann'), (2, 'bob');
INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES
  (1, 1, '2031-03-03', 10, 1048576, 2048), (1, 2, '2031-03-05', 11, 5000, 70), (1, 1, '2031-03-09', 23, 9, 1);
)SQL";

class AutoReportDelivery : public Testing::AutoReportTest {
 protected:
  void SetUp() override {
    AutoReportTest::SetUp();
    Sqlite3(DataFolder.File("Meterix.db3"), Usage);
    At(2031, 3, 12, 9, 30);  // a Wednesday: the week reported is 3 to 9 March
    Reports = DataFolder.File("reports");
    mkdir(Reports.c_str(), 0700);
  }
  TAutoReport Job(uint8_t Output, TAutoReportFormat Format, const std::string& Target) {
    TAutoReport J;
    J.Name = TAutoReportGuid::New();
    J.Output = Output;
    J.Period = apWeekly;
    J.Format = Format;
    J.Content = asUsage | asApplications;
    J.Target = Target;
    return J;
  }
  // The report as a file job of the same kind writes it.
  std::string FileReport(TAutoReportFormat Format) {
    TAutoReport J = Job(aoFile, Format, Reports + "/reference");
    EXPECT_TRUE(J.Execute()) << J.ErrorText;
    return ReadFile(Reports + "/reference");
  }
  std::string Reports;
};

// ---- files ---------------------------------------------------------------

TEST_F(AutoReportDelivery, AFileTargetGetsItsMacrosAndEnvironmentExpanded) {
  setenv("METERIX_REPORT_TEST_DIR", Reports.c_str(), 1);
  TAutoReport J = Job(aoFile, TAutoReportFormat::rfCSV, "$METERIX_REPORT_TEST_DIR/usage-%yyyy%-%MM%-%dd%-%week%.csv");
  ASSERT_TRUE(J.Execute()) << J.ErrorText;
  const std::string Written = Reports + "/usage-2031-03-12-%week%.csv";
  ASSERT_TRUE(FileExists(Written));
  EXPECT_NE(ReadFile(Written).find("ann,2031-03-03,1048576,2048,1050624"), std::string::npos) << ReadFile(Written);
  // An existing report of this user's own is replaced whole.
  WriteFile(Written, std::string(100000, 'x'));
  ASSERT_TRUE(J.Execute()) << J.ErrorText;
  EXPECT_EQ(ReadFile(Written).find('x'), std::string::npos);
  unsetenv("METERIX_REPORT_TEST_DIR");
}

// A run at midnight must not name its file after two days: the clock is
// read once for all the macros.
TEST_F(AutoReportDelivery, DateMacrosReadTheClockOnce) {
  std::atomic<int> Reads{0};
  const TDateTime Before = EncodeDate(2031, 3, 31) + EncodeTime(23, 59, 59, 999);
  SetClockForTests([&] { return Reads++ == 0 ? Before : EncodeDate(2031, 4, 1); });
  EXPECT_EQ(ExpandDateMacros("/r/%yyyy%-%mm%-%dd% %hh%:%nn%:%ss% %ddd% %MMMM%"),
            "/r/2031-03-31 23:59:59 " + FormatDateTime("ddd", Before) + " " + FormatDateTime("mmmm", Before));
  SetClockForTests([this] { return Clock.load(); });
  struct TCase {
    const char *In, *Out;
  };
  At(2031, 3, 5, 7, 4);
  const TCase Cases[] = {{"/r/usage-%yyyy%-%MM%-%dd%.csv", "/r/usage-2031-03-05.csv"},
                         {"/r/%y%%YY%-%m%-%d%-%h%-%n%-%s%", "/r/3131-3-5-7-4-0"},
                         {"/r/%week%-%yyy%-%%-%dd", "/r/%week%-%yyy%-%%-%dd"},
                         {"/r/no-macros.csv", "/r/no-macros.csv"}};
  for (const TCase& C : Cases) EXPECT_EQ(ExpandDateMacros(C.In), C.Out) << C.In;
}

// The target comes from the database, which the users of a group-shared
// data folder share: only a plain file of this user's, in a folder nobody
// else may change, is written.
TEST_F(AutoReportDelivery, AFileTargetThatIsNotSafelyThisUsersIsRefused) {
  const std::string Open = DataFolder.File("open");
  mkdir(Open.c_str(), 0700);
  chmod(Open.c_str(), 0777);  // writable by all, no sticky bit
  // Writable by all with the sticky bit, as /tmp is: refused too, and told
  // as the report's folder, never as the data folder.
  const std::string Shared = DataFolder.File("shared-tmp");
  mkdir(Shared.c_str(), 0700);
  chmod(Shared.c_str(), 01777);
  WriteFile(Reports + "/victim", "precious");
  symlink((Reports + "/victim").c_str(), (Reports + "/link.csv").c_str());
  mkfifo((Reports + "/fifo.csv").c_str(), 0600);
  mkdir((Reports + "/folder.csv").c_str(), 0700);
  WriteFile(Reports + "/others.csv", "theirs");
  ASSERT_EQ(chown((Reports + "/others.csv").c_str(), 65534, 65534), 0) << "the tests run as root";
  WriteFile(Reports + "/wide.csv", "wide");
  chmod((Reports + "/wide.csv").c_str(), 0666);
  struct TCase {
    std::string Target, Why;
  };
  const TCase Cases[] = {
      {"reports/relative.csv", "not an absolute path"},
      {Reports + "/link.csv", "link"},
      {Reports + "/fifo.csv", "regular file"},
      {Reports + "/folder.csv", "regular file"},
      {Reports + "/others.csv", "another user"},
      {Reports + "/wide.csv", "writable by other users"},
      {Open + "/report.csv", Open + "/report.csv: the report's folder " + Open + " is writable by other users"},
      {Shared + "/x.txt", Shared + "/x.txt: the report's folder " + Shared + " is writable by other users"},
  };
  for (const TCase& C : Cases) {
    TAutoReport J = Job(aoFile, TAutoReportFormat::rfCSV, C.Target);
    EXPECT_FALSE(J.Execute()) << C.Target;
    EXPECT_NE(J.ErrorText.find(C.Why), std::string::npos) << C.Target << ": " << J.ErrorText;
    EXPECT_EQ(J.ErrorText.find("data folder"), std::string::npos) << C.Target << ": " << J.ErrorText;
  }
  EXPECT_FALSE(FileExists(Shared + "/x.txt"));
  EXPECT_EQ(ReadFile(Reports + "/victim"), "precious");
  EXPECT_EQ(ReadFile(Reports + "/others.csv"), "theirs");
  EXPECT_FALSE(FileExists(Open + "/report.csv"));
}

TEST_F(AutoReportDelivery, AFullDiskKeepsTheOldReportAndLeavesNothingBehind) {
  Testing::TTmpfsMount Disk({}, "64k", 0700);
  ASSERT_TRUE(Disk.Mounted()) << Disk.Error();
  const std::string Target = Disk.File("usage.csv");
  WriteFile(Target, "old report\n");
  // Fill the rest of the file system.
  {
    const int Fd = open(Disk.File("filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(Fd, 0);
    const std::string Block(4096, 'f');
    while (write(Fd, Block.data(), Block.size()) > 0) {
    }
    close(Fd);
  }
  TAutoReport J = Job(aoFile, TAutoReportFormat::rfCSV, Target);
  EXPECT_FALSE(J.Execute());
  EXPECT_NE(J.ErrorText.find("No space left on device"), std::string::npos) << J.ErrorText;
  EXPECT_EQ(ReadFile(Target), "old report\n");
  std::set<std::string> Left;
  for (const auto& E : std::filesystem::directory_iterator(Disk.Path())) Left.insert(E.path().filename());
  EXPECT_EQ(Left, (std::set<std::string>{"filler", "usage.csv"}));
}

// ---- values out of range ---------------------------------------------------

TEST_F(AutoReportDelivery, ADeliveryFormatOrPeriodOutOfRangeFailsTheRun) {
  struct TCase {
    uint8_t Output, Period, Format;
    const char* Why;
  };
  const TCase Cases[] = {{3, apWeekly, 1, "delivery 3"}, {255, apWeekly, 1, "delivery 255"},
                         {aoFile, 3, 1, "period 3"},     {aoFile, apWeekly, 5, "format 5"}};
  for (const TCase& C : Cases) {
    TAutoReport J = Job(C.Output, static_cast<TAutoReportFormat>(C.Format), Reports + "/r.csv");
    J.Period = C.Period;
    EXPECT_FALSE(J.Execute()) << C.Why;
    EXPECT_NE(J.ErrorText.find(C.Why), std::string::npos) << J.ErrorText;
  }
  EXPECT_FALSE(FileExists(Reports + "/r.csv"));
}

// ---- e-mail ------------------------------------------------------------------

class AutoReportEmail : public AutoReportDelivery {
 protected:
  void SetUp() override {
    AutoReportDelivery::SetUp();
    Testing::TSmtpPeerOptions O;
    O.Reject = {"gone@example.org"};
    O.RefuseData = {"spam@example.org"};
    ASSERT_TRUE(Peer.Start(O));
    Settings().SmtpHost = "127.0.0.1:" + std::to_string(Peer.Port());
    Settings().SmtpConn = scNone;
  }
  // The last mail taken apart; the part files land in a fresh folder.
  std::string Unpack() {
    const auto Saved = Peer.Saved();
    EXPECT_FALSE(Saved.empty());
    if (Saved.empty()) return {};
    const std::string Folder = DataFolder.File("mail-" + std::to_string(Saved.size()));
    mkdir(Folder.c_str(), 0700);
    WriteFile(Folder + "/message", Saved.back().Content);
    std::string Parts;
    EXPECT_EQ(RunProgram({"/usr/bin/python3", std::string(METERIX_SOURCE_DIR) + "/services/tests/read_mail.py",
                          Folder + "/message", Folder},
                         &Parts),
              0)
        << Parts;
    return Folder;
  }
  static std::string Lf(std::string S) {
    std::string Out;
    for (char C : S)
      if (C != '\r') Out += C;
    return Out;
  }
  Testing::TSmtpPeer Peer;
};

TEST_F(AutoReportEmail, AWeeklyCsvGoesAsTheSameBytesTheFileJobWrites) {
  TAutoReport J = Job(aoEmail, TAutoReportFormat::rfCSV, "ann@example.org");
  ASSERT_TRUE(J.Execute()) << J.ErrorText;
  const std::string Folder = Unpack();
  const std::string Subject = "[" + OSUtilities().GetComputerName() + "] Meterix Weekly report";
  EXPECT_EQ(ReadFile(Folder + "/subject"), Subject);
  EXPECT_EQ(Lf(ReadFile(Folder + "/body-plain")), Subject);
  EXPECT_EQ(ReadFile(Folder + "/attachment-Meterix.csv"), FileReport(TAutoReportFormat::rfCSV));
  EXPECT_EQ(Peer.Saved().back().To, std::vector<std::string>{"ann@example.org"});
}

TEST_F(AutoReportEmail, HtmlAndTextReportsGoAsTheBody) {
  struct TCase {
    TAutoReportFormat Format;
    const char* Part;
  };
  for (const TCase& C : {TCase{TAutoReportFormat::rfHTM, "body-html"}, TCase{TAutoReportFormat::rfTXT, "body-plain"}}) {
    TAutoReport J = Job(aoEmail, C.Format, "ann@example.org");
    ASSERT_TRUE(J.Execute()) << J.ErrorText;
    const std::string Folder = Unpack();
    EXPECT_EQ(Lf(ReadFile(Folder + "/" + C.Part)), Lf(FileReport(C.Format))) << C.Part;
    EXPECT_FALSE(std::filesystem::exists(Folder + "/attachment-Meterix.htm"));
    EXPECT_FALSE(std::filesystem::exists(Folder + "/attachment-Meterix.txt"));
  }
}

TEST_F(AutoReportEmail, ARefusedRecipientFailsTheRunWithTheServersText) {
  TAutoReport J = Job(aoEmail, TAutoReportFormat::rfCSV, "gone@example.org");
  EXPECT_FALSE(J.Execute());
  EXPECT_NE(J.ErrorText.find("550"), std::string::npos) << J.ErrorText;
  EXPECT_TRUE(Peer.Saved().empty());
}

// The server takes the recipient but refuses the message itself: the run
// fails with the server's text, and the job waits before its next try
// instead of sending the report again every minute.
TEST_F(AutoReportEmail, AMessageRefusedAfterItsDataFailsTheRunAndTheJobWaits) {
  const TAutoReportPtr J =
      AddJob(aoEmail, apDaily, TAutoReportFormat::rfCSV, asUsage, "spam@example.org", EncodeDate(2031, 3, 11));
  At(2031, 3, 12, 0, 0);
  ASSERT_EQ(Minute(), 1);
  EXPECT_EQ(J->ErrorText, "SMTP 554: 5.7.1 Message refused by policy");
  EXPECT_GT(J->RetryAt(), Clock.load()) << "no back-off";
  int Tries = 1;
  for (int M = 1; M < 60; ++M) {
    Clock = Clock + 1.0 / 1440;
    Tries += Minute();
  }
  EXPECT_EQ(Tries, 1) << "tries within the first hour";
  Clock = EncodeDate(2031, 3, 12) + EncodeTime(1, 0, 0);
  EXPECT_EQ(Minute(), 1) << "the next hour tries again";
  EXPECT_EQ(Peer.LogLines("DATA"), (std::vector<std::string>{"DATA 554", "DATA 554"}));
  EXPECT_TRUE(Peer.Saved().empty());
  EXPECT_EQ(J->LastRun, EncodeDate(2031, 3, 11));
  EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"), "SELECT LAST_RUN FROM AUTOREPORT"), "2031-03-11\n");
}

// Two days of minutes with a server that refuses one job's recipient: the
// refused job tries at most once an hour, never reaches the hourly e-mail
// limit, and the healthy job is delivered each day.
TEST_F(AutoReportEmail, ARefusedJobTakesAtMostOneEmailAnHour) {
  const TAutoReportPtr Refused =
      AddJob(aoEmail, apDaily, TAutoReportFormat::rfCSV, asUsage, "gone@example.org", EncodeDate(2031, 3, 11));
  const TAutoReportPtr Healthy =
      AddJob(aoEmail, apDaily, TAutoReportFormat::rfTXT, asUsage, "ann@example.org", EncodeDate(2031, 3, 11));
  At(2031, 3, 12, 0, 0);
  std::map<int64_t, int> TriesPerHour;
  std::set<std::string> Errors;
  for (int M = 0; M < 2 * 24 * 60; ++M, Clock = Clock + 1.0 / 1440) {
    const bool WasIdle = !Refused->Running;
    AutoReports().CheckSchedule();
    if (WasIdle && Refused->Running) ++TriesPerHour[static_cast<int64_t>(std::floor(Clock * 24 + 1e-9))];
    ASSERT_TRUE(AutoReports().WaitForRuns(120000));
    Gui.Drain();
    if (!Refused->ErrorText.empty()) Errors.insert(Refused->ErrorText);
  }
  EXPECT_EQ(TriesPerHour.size(), 48u) << "one try in every hour of the two days";
  for (const auto& [Hour, N] : TriesPerHour) EXPECT_EQ(N, 1) << Hour;
  for (const std::string& E : Errors) {
    EXPECT_NE(E.find("550"), std::string::npos) << E;
    EXPECT_EQ(E.find("Too many emails"), std::string::npos) << E;
  }
  EXPECT_EQ(Refused->LastRun, EncodeDate(2031, 3, 11));
  EXPECT_EQ(Healthy->LastRun, EncodeDate(2031, 3, 13));
  int Delivered = 0;
  for (const Testing::TSavedMail& Mail : Peer.Saved()) Delivered += Mail.To == std::vector<std::string>{"ann@example.org"};
  EXPECT_EQ(Delivered, 2);
}

// ---- HTTPS POST -------------------------------------------------------------

class AutoReportPost : public AutoReportDelivery {
 protected:
  void SetUp() override {
    AutoReportDelivery::SetUp();
    Old = Kinlet::TKinletTlsPolicy::Current();
    auto P = std::make_shared<Kinlet::TKinletTlsPolicy>(*Old);
    P->ExtraCaFile = Testing::TestPkiFile("root.pem");
    Kinlet::TKinletTlsPolicy::Install(P);
  }
  void TearDown() override {
    Kinlet::TKinletTlsPolicy::Install(Old);
    AutoReportDelivery::TearDown();
  }
  // The endpoint answering each request with the next of Answers.
  uint16_t Serve(const std::vector<std::string>& Answers, bool Tls = true) {
    Received = DataFolder.File("posted-" + std::to_string(++Servers));
    mkdir(Received.c_str(), 0700);
    Testing::TPeerOptions O;
    O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/services/tests/report_post_server.py",
              Received, Tls ? Testing::TestPkiFile("rsa2048-chain.pem") : "-", Testing::TestPkiFile("rsa2048.key")};
    O.Args.insert(O.Args.end(), Answers.begin(), Answers.end());
    O.ReadyPattern = R"(port (\d+))";
    EXPECT_TRUE(Server.Start(O));
    return static_cast<uint16_t>(std::stoi(Server.ReadyGroups()[1]));
  }
  std::shared_ptr<const Kinlet::TKinletTlsPolicy> Old;
  Testing::TPeerProcess Server;
  std::string Received;
  int Servers = 0;
};

TEST_F(AutoReportPost, TheBodyIsTheFileReportWithItsContentType) {
  const uint16_t Port = Serve({"204"});
  TAutoReport J = Job(aoHttpPost, TAutoReportFormat::rfJSON, "https://localhost:" + std::to_string(Port) + "/in");
  ASSERT_TRUE(J.Execute()) << J.ErrorText;
  const std::string Report = FileReport(TAutoReportFormat::rfJSON);
  EXPECT_EQ(ReadFile(Received + "/0.body"), Report);
  // The head as it came off the connection, to the byte.
  EXPECT_EQ(ReadFile(Received + "/0.head"), "POST /in HTTP/1.1\r\n"
                                            "Host: localhost:" + std::to_string(Port) + "\r\n"
                                            "Connection: close\r\n"
                                            "User-Agent: Kinlet\r\n"
                                            "Content-Type: application/json; charset=utf-8\r\n"
                                            "Content-Length: " + std::to_string(Report.size()) + "\r\n"
                                            "\r\n");
}

TEST_F(AutoReportPost, OnlyTwoHundredToTwoHundredFourCountAsDelivered) {
  struct TCase {
    const char* Answer;
    std::string Error;  // empty: delivered
  };
  const std::vector<TCase> Cases = {{"200", ""},
                                    {"204", ""},
                                    {"205", ": 205 Reset Content"},
                                    {"redirect", ": 301 Moved Permanently"},
                                    {"500", ": 500 Internal Server Error"},
                                    {"cut", ": "}};
  std::vector<std::string> Answers;
  for (const TCase& C : Cases) Answers.push_back(C.Answer);
  const uint16_t Port = Serve(Answers);
  const std::string Url = "https://reporter:s3cret-pw@localhost:" + std::to_string(Port) + "/in";
  int N = 0;
  for (const TCase& C : Cases) {
    TAutoReport J = Job(aoHttpPost, TAutoReportFormat::rfCSV, Url);
    EXPECT_EQ(J.Execute(), C.Error.empty()) << C.Answer << ": " << J.ErrorText;
    if (!C.Error.empty()) {
      const std::string Start = "HTTP POST https://***@localhost:" + std::to_string(Port) + "/in" + C.Error;
      EXPECT_EQ(J.ErrorText.rfind(Start, 0), 0u) << J.ErrorText;
      EXPECT_EQ(J.ErrorText.find("s3cret"), std::string::npos) << J.ErrorText;
    }
    EXPECT_TRUE(FileExists(Received + "/" + std::to_string(N++) + ".body")) << "each try reached the server once";
  }
  EXPECT_FALSE(FileExists(Received + "/" + std::to_string(N) + ".body")) << "no redirect was followed";
}

TEST_F(AutoReportPost, PlainHttpOnlyWhenAllowedAndNeverAnUntrustedServer) {
  const uint16_t Plain = Serve({"200"}, false);
  TAutoReport J = Job(aoHttpPost, TAutoReportFormat::rfCSV, "http://127.0.0.1:" + std::to_string(Plain) + "/in");
  EXPECT_FALSE(J.Execute());
  EXPECT_NE(J.ErrorText.find("only over https"), std::string::npos) << J.ErrorText;
  EXPECT_FALSE(FileExists(Received + "/0.body")) << "nothing was posted";
  Settings().Hidden().ReportAllowHttp = true;
  EXPECT_TRUE(J.Execute()) << J.ErrorText;
  EXPECT_EQ(ReadFile(Received + "/0.body"), FileReport(TAutoReportFormat::rfCSV));
  Settings().Hidden().ReportAllowHttp = false;
  Server.Stop();
  // Without the test CA the server's chain does not verify.
  const uint16_t Port = Serve({"200"});
  Kinlet::TKinletTlsPolicy::Install(Old);
  J.Target = "https://localhost:" + std::to_string(Port) + "/in";
  EXPECT_FALSE(J.Execute());
  EXPECT_NE(J.ErrorText.find("TLS"), std::string::npos) << J.ErrorText;
  EXPECT_FALSE(FileExists(Received + "/0.body")) << "nothing was posted";
}

// ---- loading -----------------------------------------------------------------

TEST_F(AutoReportDelivery, ARowWhoseNameIsNoGuidIsSkippedAndTheRestLoad) {
  Sqlite3(DataFolder.File("Meterix.db3"),
          "INSERT INTO AUTOREPORT (NAME, OUTPUT, PERIOD, FORMAT, TARGET, LAST_RUN, CONTENT) VALUES "
          "('{6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b}', 1, 2, 3, '/r.xml', '2031-03-01', '21'), "
          "('not a guid', 1, 0, 1, '/x.csv', '2031-03-01', 3), "
          "('{6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4}', 1, 0, 1, '/y.csv', '2031-03-01', 3), "
          "('{00000000-0000-4000-8000-000000000001}', 0, 0, 1, 'a@example.org', '2031-03-01', 3.0)");
  EXPECT_EQ(AutoReports().Load(), 2);
  ASSERT_EQ(AutoReports().Items.size(), 2u);
  const TAutoReport& M = *AutoReports().Items[1];
  EXPECT_EQ(M.Name.ToString(), "{6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B}");
  EXPECT_EQ(M.Period, apMonthly);
  EXPECT_EQ(M.Format, TAutoReportFormat::rfXML);
  EXPECT_EQ(M.Content, 21);
  EXPECT_EQ(M.LastRun, EncodeDate(2031, 3, 1));
  EXPECT_EQ(AutoReports().Items[0]->Content, 3);
  // Saved again, the names are the upper-case braced form.
  AutoReports().Save();
  EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"), "SELECT COUNT(*) FROM AUTOREPORT WHERE NAME = "
                                                    "'{6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B}'"),
            "1\n");
}

// The service loads the jobs when it starts and again when an awaited file
// opens; a damaged name is told once per run of the program, not per load.
TEST_F(AutoReportDelivery, TheServiceTellsADamagedNameOnce) {
  Sqlite3(DataFolder.File("Meterix.db3"),
          "INSERT INTO AUTOREPORT (NAME, OUTPUT, PERIOD, FORMAT, TARGET, LAST_RUN, CONTENT) VALUES "
          "('{damaged}', 1, 0, 1, '/x.csv', '2031-03-01', 3), "
          "('{00000000-0000-4000-8000-000000000001}', 1, 0, 1, '/y.csv', '2031-03-01', 3)");
  std::vector<std::string> Told;
  TrafficMonitor().OnError = [&Told](const std::string& M) { Told.push_back(M); };
  for (int Start = 0; Start < 2; ++Start) {
    StartServices({AutoReportService()});
    EXPECT_EQ(AutoReports().Items.size(), 1u);
    StopServices();
    AutoReports().AllowRuns();
  }
  TrafficMonitor().OnError = nullptr;
  FreeTrafficMonitor();
  EXPECT_EQ(Told, std::vector<std::string>{"An automatic report with a damaged name was skipped"});
}

TEST(AutoReportGuid, NewNamesAreVersionFourAndReadBack) {
  const TAutoReportGuid A = TAutoReportGuid::New(), B = TAutoReportGuid::New();
  EXPECT_FALSE(A == B);
  const std::string Text = A.ToString();
  ASSERT_EQ(Text.size(), 38u);
  EXPECT_EQ(Text[15], '4') << Text;
  EXPECT_NE(std::string("89AB").find(Text[20]), std::string::npos) << Text;
  EXPECT_EQ(Text, TAutoReportGuid::Parse(Text)->ToString());
  for (const char* Bad : {"", "{}", "6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B", "{6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4G}",
                          "{6F1C2A9E+3B4D-4E5F-8A7B-9C0D1E2F3A4B}", "(6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B)"})
    EXPECT_FALSE(TAutoReportGuid::Parse(Bad)) << Bad;
}

}  // namespace
}  // namespace Meterix
