// The uptime monitor with a scripted pinger (rounds, rows, arithmetic,
// reports, the thread) and against a real veth peer whose link goes down and
// up again.
#include "traffic/uptime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <thread>

#include "core/system/gui_dispatcher.h"
#include "core/storage/meterix_db.h"
#include "core/formats/report_writer_csv.h"
#include "core/settings/settings.h"
#include "core/formats/stream.h"
#include "core/tests/pinned_report_locale.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/ip_addr_text.h"
#include "tests/support/netns_lab.h"
#include "traffic/uptime_export.h"

namespace Meterix {
namespace {

using Testing::TVethLab;

// Answers each target from its script, one entry per echo: a round trip in
// milliseconds, or nothing for no reply.  An empty script means silence.
class TScriptedPing : public TPing {
 public:
  // Keys are the text IPv4ToStr and IPv6ToStr give for an address. A target spelled any other way
  // here finds no answers and stays silent.
  std::map<std::string, std::deque<std::optional<double>>> Script;
  // Counts unanswered echoes too, so a test can tell a silent target from one that was not probed.
  int Echoes = 0;

  void EchoV4(uint32_t Address, uint32_t, TPingReply& Reply) override {
    Answer(IPv4ToStr(Address), Reply);
    // Set after Answer, which resets the whole reply and would wipe a TTL stored earlier.
    Reply.TTL = Reply.Status == PingSuccess ? 64 : 0;
  }
  void EchoV6(const TIn6_addr& Address, uint32_t, uint32_t, TPingReply& Reply) override {
    Answer(IPv6ToStr(Address), Reply);
  }
  bool GetNeighbourHWAddr(const TIPAddr&, THWAddr&) override { return false; }
  int ResolveNextHop(const TIPAddr&, uint32_t, THWAddr&) override { return NextHopFailed; }

 private:
  void Answer(const std::string& Target, TPingReply& Reply) {
    Reply = TPingReply();
    ++Echoes;
    // Indexing adds an empty queue for a target without a script, so an unknown address gets no
    // reply instead of failing.
    auto& Queue = Script[Target];
    std::optional<double> Next;
    if (!Queue.empty()) {
      Next = Queue.front();
      Queue.pop_front();
    }
    Reply.Status = Next ? PingSuccess : PingNoValidReply;
    if (Next) Reply.RoundTrip = *Next;
  }
};

// A time on 17 May 2024. The expected rows spell out that day, and the range bound in Export has
// to contain it.
TDateTime At(int Hour, int Minute, int Second) {
  return ComposeDateTime(EncodeDate(2024, 5, 17), EncodeTime(Hour, Minute, Second));
}

// Records what an exporter writes.
class TRecordingWriter : public TReportWriter {
 public:
  explicit TRecordingWriter(bool Formatted) : FFormatted(Formatted) {}
  std::vector<std::string> Header;
  std::vector<std::vector<std::string>> Rows;
  void BeginTable(std::string_view, std::string_view) override {}
  void EndTable() override {}
  // Opens the row that WriteValue appends to; a value written before the first record would have
  // no row to go to.
  void BeginRecord() override { Rows.emplace_back(); }
  void EndRecord() override {}
  void BeginSummary() override {}
  void EndSummary() override {}
  void WriteHeader(const std::vector<std::string>& Names) override { Header = Names; }
  void WriteValue(std::string_view Value) override { Rows.back().emplace_back(Value); }
  bool IsFormatted() const override { return FFormatted; }
  void Close() override {}

 private:
  bool FFormatted;
};

// Runs the monitor on the test's own thread, one DoRound at a time, with a settable clock, a
// scripted pinger and a dispatcher that holds calls until Drain. The database is a real one in the
// temporary folder, so the tests can check the stored rows as well as the state.
class UptimeRounds : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    SetGuiDispatcher(&Gui);
    // Round pairs its answers with these addresses by position, so its own list must name the same
    // three in the same order.
    Settings().Hidden().UptimeTargets = "10.0.0.1, 10.0.0.2; fd00::1";
    // Reads the member at each call, so assigning Clock in a test moves the monitor's time from
    // then on.
    SetClockForTests([this] { return Clock; });
    Events = std::make_shared<TUptimeEvents>();
    Events->Listeners.Add([this](TUptimeMonitor& Sender) {
      EXPECT_EQ(&Sender, Monitor.get());
      ++ListenerCalls;
    });
    Events->OnError = [this](TUptimeMonitor&, const std::string& Error) { Errors.push_back(Error); };
    TUptimeOptions Options;
    // Keeps a raw pointer to a pinger that is handed away, so Ping is usable only while its new
    // owner keeps it. Round uses Ping before it calls DoRound, which relies on this factory having
    // run while the monitor was constructed.
    Options.CreatePinger = [this] {
      auto P = std::make_unique<TScriptedPing>();
      Ping = P.get();
      return P;
    };
    Monitor = std::make_unique<TUptimeMonitor>(Database(), Events, Options);
    // Reports reach the listeners only while Current names the monitor that sent them; left null,
    // each test that counts calls would see none.
    Events->Current = Monitor.get();
  }
  void TearDown() override {
    // The monitor was built on the database, so it goes first. The clock function captures the
    // fixture and has to be removed before the fixture is gone.
    Monitor.reset();
    FreeDatabase();
    SetClockForTests(nullptr);
    SetGuiDispatcher(nullptr);
    Settings().Hidden().UptimeTargets = DefaultUptimeTargets;
  }
  void Round(std::initializer_list<std::optional<double>> Answers) {
    const char* Targets[] = {"10.0.0.1", "10.0.0.2", "fd00::1"};
    size_t I = 0;
    for (const auto& A : Answers) Ping->Script[Targets[I++]].push_back(A);
    Monitor->DoRound();
  }
  // Reads the file through the sqlite3 program, a separate process, so it sees only what the
  // monitor has committed. The timeout makes it wait for a lock instead of failing at once.
  // Columns come back joined by "|" and each row ends in a newline.
  std::string Query(const std::string& SQL) {
    std::string Out;
    EXPECT_EQ(Testing::RunProgram({"sqlite3", "-cmd", ".timeout 10000",
                                   DataFolder.File(TMeterixDB::FileBaseName), SQL}, &Out), 0) << SQL;
    return Out;
  }
  TRecordingWriter Export(bool Downtime, bool Formatted) {
    TRecordingWriter W(Formatted);
    TMeterixDB& Db = Database();
    // Held from Prepare to CloseQuery, because the exporter reads the query that is open on this
    // shared database object.
    TSQLiteDBEx::TGuard Guard(Db);
    Db.Prepare(Downtime ? "SELECT * FROM DOWNTIME WHERE DAY BETWEEN :DATE_FROM AND :DATE_TO ORDER BY DAY, STARTED"
                        : "SELECT * FROM UPTIME WHERE DAY BETWEEN :DATE_FROM AND :DATE_TO ORDER BY DAY, HOUR");
    Db.BindDateByName("DATE_FROM", EncodeDate(2024, 5, 1));
    Db.BindDateByName("DATE_TO", EncodeDate(2024, 5, 31));
    if (Downtime)
      TDowntimeDataExport(Db).Export(W);
    else
      TUptimeDataExport(Db).Export(W);
    Db.CloseQuery();
    return W;
  }

  TManualDispatcher Gui;
  // The semicolon is the field separator expected in the CSV line of RoundsOfOneHourShareOneRow.
  Testing::TPinnedReportLocale Locale{';'};
  TDateTime Clock = At(10, 15, 0);
  std::shared_ptr<TUptimeEvents> Events;
  std::unique_ptr<TUptimeMonitor> Monitor;
  TScriptedPing* Ping = nullptr;
  int ListenerCalls = 0;
  std::vector<std::string> Errors;
};

TEST(UptimeTargets, BlanksCommasAndSemicolonsSeparateAddresses) {
  // The doubled semicolon yields no empty entry, the word that is no address is skipped, and tab
  // and newline separate like a space. The order of the text is kept.
  const TIPAddrList T = ParseUptimeTargets(" 10.0.0.1,fd00::1 ;; not-an-address\t192.0.2.7\n");
  ASSERT_EQ(T.size(), 3u);
  EXPECT_EQ(IPAddrToStr(T[0]), "10.0.0.1");
  EXPECT_EQ(IPAddrToStr(T[1]), "fd00::1");
  EXPECT_EQ(IPAddrToStr(T[2]), "192.0.2.7");
  EXPECT_TRUE(ParseUptimeTargets("").empty());
  EXPECT_EQ(ParseUptimeTargets(DefaultUptimeTargets).size(), 6u);
}

TEST(UptimeArithmetic, RoundTripsAndAveragesRoundHalfToEven) {
  const struct {
    double RoundTrip;
    uint32_t Ping;
  } Trips[] = {{0.4, 0}, {0.5, 0}, {1.5, 2}, {2.5, 2}, {20.5, 20}, {21.5, 22}, {21.500001, 22}, {7.49, 7}};
  // Halves are exact in binary, so these are true ties: 0.5 goes down to 0 and 1.5 up to 2, both
  // even. 21.500001 is just past its tie and goes up as the nearer value.
  for (const auto& C : Trips) {
    TScriptedPing P;
    P.Script["10.0.0.1"].push_back(C.RoundTrip);
    // Starts at a value no case expects, so a Ping that left its output untouched would fail, also
    // where the answer is 0.
    uint32_t RoundTrip = 12345, TTL = 0;
    TIPAddr A;
    ASSERT_TRUE(StrToIPAddr("10.0.0.1", A));
    EXPECT_TRUE(P.Ping(A, 1000, RoundTrip, TTL));
    EXPECT_EQ(RoundTrip, C.Ping) << C.RoundTrip;
    EXPECT_EQ(TTL, 64u);
  }
  // 41/2 is 20.5 and gives 20, 43/2 is 21.5 and gives 22. A count of zero gives 0 whatever the
  // total, so an empty row does not divide by zero.
  const struct {
    int64_t Total, Count, Average;
  } Averages[] = {{50, 2, 25}, {41, 2, 20}, {43, 2, 22}, {5, 2, 2}, {7, 2, 4}, {10, 4, 2}, {14, 4, 4},
                  {1, 3, 0},   {2, 3, 1},   {0, 1, 0},   {9, 0, 0}};
  for (const auto& C : Averages)
    EXPECT_EQ(RoundedAveragePing(C.Total, C.Count), C.Average) << C.Total << "/" << C.Count;
}

TEST_F(UptimeRounds, RoundsOfOneHourShareOneRow) {
  // A round counts as its quickest answer: 30.4 beats 45.0 and is stored as 30.
  Round({30.4, std::nullopt, 45.0});
  EXPECT_EQ(Monitor->State(), TUptimeMonitor::StateUp);
  EXPECT_EQ(Monitor->LastPing(), 30);
  EXPECT_EQ(Monitor->Since(), At(10, 15, 0));
  // Ten seconds before the hour ends, so this round still falls into the row of hour 10.
  Clock = At(10, 59, 50);
  Round({std::nullopt, 22.0, 20.5});
  EXPECT_EQ(Monitor->LastPing(), 20);
  // The rounds gave 30 and 20 (20.5 to even), hence best 20, total 50 and count 2. The count is of
  // answered rounds, not of replies, which number four here.
  EXPECT_EQ(Query("SELECT DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT FROM UPTIME"), "2024-05-17|10|20|50|2\n");

  // Two more hours whose averages fall on halves.
  Clock = At(11, 0, 0);
  // Hour 11 totals 41 over two rounds, 20.5, exported as 20. Hour 12 totals 43, 21.5, exported as
  // 22. Always rounding halves up or always down would get one of them wrong.
  Round({20.0});
  Round({21.0});
  Clock = At(12, 0, 0);
  Round({std::nullopt, std::nullopt, 21.0});
  Round({22.0});
  // Six rounds of three targets; an early answer does not cut the round short.
  EXPECT_EQ(Ping->Echoes, 18) << "every target is pinged in every round";

  const TRecordingWriter Raw = Export(false, false);
  EXPECT_EQ(Raw.Header, (std::vector<std::string>{"date", "time", "ping-best", "ping-average"}));
  const std::vector<std::vector<std::string>> Expected = {{"2024-05-17", "10:00:00", "20", "25"},
                                                          {"2024-05-17", "11:00:00", "20", "20"},
                                                          {"2024-05-17", "12:00:00", "21", "22"}};
  EXPECT_EQ(Raw.Rows, Expected);
  const TRecordingWriter Formatted = Export(false, true);
  EXPECT_EQ(Formatted.Header, (std::vector<std::string>{"Date", "Time", "Best ping, ms", "Average ping, ms"}));

  // And through a real writer.
  TMemoryStream S;
  {
    TCSVReportWriter W(S);
    TMeterixDB& Db = Database();
    TSQLiteDBEx::TGuard Guard(Db);
    Db.Prepare("SELECT * FROM UPTIME ORDER BY DAY, HOUR");
    W.BeginTable("uptime", "");
    TUptimeDataExport(Db).Export(W);
    W.EndTable();
    Db.CloseQuery();
    W.Close();
  }
  EXPECT_NE(S.Data().find("2024-05-17;10:00:00;20;25\r\n"), std::string::npos) << S.Data();
  EXPECT_EQ(ListenerCalls, 0) << "listeners run on the GUI thread only";
  EXPECT_EQ(Gui.Drain(), 6);
  EXPECT_EQ(ListenerCalls, 6) << "one call after every write";
}

TEST_F(UptimeRounds, AnOutageIsWrittenWhenItEndsWithItsBootClockLength) {
  Round({std::nullopt, 12.0});
  EXPECT_EQ(Monitor->State(), TUptimeMonitor::StateUp) << "one answer is enough";
  EXPECT_EQ(Monitor->LastPing(), 12);

  Clock = At(10, 20, 30);
  // No target answers, which is what turns the state to down; one silent target, as in the round
  // before, does not.
  Round({});
  EXPECT_EQ(Monitor->State(), TUptimeMonitor::StateDown);
  EXPECT_EQ(Monitor->LastPing(), TUptimeMonitor::NoPing);
  EXPECT_EQ(Monitor->Since(), At(10, 20, 30));
  Round({});
  EXPECT_EQ(Monitor->Since(), At(10, 20, 30)) << "still the same outage";
  EXPECT_EQ(Query("SELECT COUNT(*) FROM DOWNTIME"), "0\n") << "nothing is written going down";
  EXPECT_EQ(Query("SELECT PING_COUNT FROM UPTIME"), "1\n") << "silent rounds write no uptime row";

  // The wall clock goes back an hour while the outage lasts; its length is
  // taken from the clock that does not jump.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  // By the wall clock the outage would last from 10:20:30 to 9:20:32, that is minus 3598 seconds.
  Clock = At(9, 20, 32);
  Round({std::nullopt, std::nullopt, 15.0});
  EXPECT_EQ(Monitor->State(), TUptimeMonitor::StateUp);
  // The start keeps the wall clock time of the first silent round, although the clock has since
  // been set back.
  EXPECT_EQ(Query("SELECT DAY, STARTED, DURATION FROM DOWNTIME"), "2024-05-17|10:20:30|2\n");
  // A further answered round while already up must not write the outage again.
  Round({16.0});
  EXPECT_EQ(Query("SELECT COUNT(*) FROM DOWNTIME"), "1\n");

  const TRecordingWriter Raw = Export(true, false);
  EXPECT_EQ(Raw.Header, (std::vector<std::string>{"date", "time", "duration"}));
  EXPECT_EQ(Raw.Rows, (std::vector<std::vector<std::string>>{{"2024-05-17", "10:20:30", "2"}}));
  const TRecordingWriter Formatted = Export(true, true);
  EXPECT_EQ(Formatted.Header, (std::vector<std::string>{"Date", "Time", "Duration, s"}));
  EXPECT_EQ(Formatted.Rows, (std::vector<std::vector<std::string>>{{"17.05.2024", "10:20:30 Uhr", "2"}}));
}

TEST_F(UptimeRounds, ADatabaseErrorIsReportedOnceAndTheRoundsGoOn) {
  // Dropped by another process while the monitor has its database open, so the next write fails
  // inside a round.
  Query("DROP TABLE UPTIME");
  Round({10.0});
  Round({11.0});
  EXPECT_EQ(Monitor->State(), TUptimeMonitor::StateUp) << "the state follows the pings all the same";
  EXPECT_NE(Monitor->LastError().find("no such table: UPTIME"), std::string::npos) << Monitor->LastError();
  Gui.Drain();
  ASSERT_EQ(Errors.size(), 1u) << "a run of failures is reported once";
  EXPECT_NE(Errors[0].find("UPTIME"), std::string::npos);
  // Listeners are called for successful writes only; both rounds so far failed.
  EXPECT_EQ(ListenerCalls, 0);

  Query("CREATE TABLE UPTIME (DAY DATE NOT NULL, HOUR INTEGER NOT NULL, BEST_PING INTEGER NOT NULL, PING_TOTAL "
        "INTEGER NOT NULL, PING_COUNT INTEGER NOT NULL, PRIMARY KEY (DAY, HOUR))");
  Round({12.0});
  // The first write that succeeds clears the error text.
  EXPECT_EQ(Monitor->LastError(), "");
  // The pings of the failed rounds, 10 and 11, are not made up for later: the new row starts with
  // 12.
  EXPECT_EQ(Query("SELECT BEST_PING, PING_COUNT FROM UPTIME"), "12|1\n");
  Gui.Drain();
  EXPECT_EQ(ListenerCalls, 1);
  EXPECT_EQ(Database().LockCount(), 0) << "the lock is released after a failure";
}

TEST_F(UptimeRounds, ReportsOfAReplacedMonitorAreDropped) {
  Round({10.0});
  // The first round's report was queued while the monitor was still current, yet it is dropped
  // too. Current therefore has to be checked when the queued call runs, not only when it is
  // posted.
  Events->Current = nullptr;
  Round({10.0});
  Gui.Drain();
  EXPECT_EQ(ListenerCalls, 0);
}

TEST_F(UptimeRounds, WithoutTargetsNothingIsProbed) {
  // Changed after the monitor was built and still effective, so the targets are not fixed at
  // construction.
  Settings().Hidden().UptimeTargets = "none of these; are addresses";
  Round({});
  EXPECT_EQ(Ping->Echoes, 0);
  // Having nothing to ask is not an outage: the state stays unknown, whereas silent targets would
  // make it down.
  EXPECT_EQ(Monitor->State(), TUptimeMonitor::StateUnknown);
}

// The thread: rounds every period, a failing database does not end it, a
// non-collecting instance makes no round, and stopping is prompt.
class UptimeThread : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    SetGuiDispatcher(&Gui);
    Settings().Hidden().UptimeTargets = "10.0.0.1";
    Uptime.Options.RoundPeriodMs = 100;
    Uptime.Options.CreatePinger = [] {
      auto P = std::make_unique<TScriptedPing>();
      // At one echo every 100 ms this lasts about 10000 seconds, so the script cannot run dry
      // during a test and look like an outage.
      P->Script["10.0.0.1"] = std::deque<std::optional<double>>(100000, 3.0);
      return P;
    };
    Uptime.SetOnError([this](TUptimeMonitor&, const std::string& E) { Errors.push_back(E); });
  }
  void TearDown() override {
    // Stops the thread before the database and the dispatcher it uses are taken away.
    Uptime.SetEnabled(false);
    FreeDatabase();
    SetGuiDispatcher(nullptr);
    Settings().Hidden().UptimeTargets = DefaultUptimeTargets;
  }
  void Exec(const std::string& SQL) {
    TSQLiteDBEx::TGuard Guard(Database());
    Database().Exec(SQL);
  }
  // Gives the number of answered rounds stored so far. SUM over an empty table is NULL, which
  // COALESCE turns into 0.
  int64_t Probes() {
    TMeterixDB& Db = Database();
    TSQLiteDBEx::TGuard Guard(Db);
    Db.Prepare("SELECT COALESCE(SUM(PING_COUNT), 0) FROM UPTIME");
    Db.Step();
    const int64_t N = Db.ColumnInt64(0);
    Db.CloseQuery();
    return N;
  }
  TManualDispatcher Gui;
  TUptime Uptime;
  std::vector<std::string> Errors;
};

TEST_F(UptimeThread, ADatabaseErrorDoesNotEndTheMonitor) {
  Exec("DROP TABLE UPTIME");
  Uptime.SetEnabled(true);
  ASSERT_TRUE(Gui.WaitForCall(5000));
  // Time for about three more failing rounds, which must not add to the single report.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Gui.Drain();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_FALSE(Uptime.Monitor()->Finished());

  Exec(
      "CREATE TABLE UPTIME (DAY DATE NOT NULL, HOUR INTEGER NOT NULL, BEST_PING INTEGER NOT NULL, PING_TOTAL "
      "INTEGER NOT NULL, PING_COUNT INTEGER NOT NULL, PRIMARY KEY (DAY, HOUR))");
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Probes() < 2 && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(Probes(), 2) << "the rounds went on after the failure";

  const auto Start = std::chrono::steady_clock::now();
  Uptime.SetEnabled(false);
  EXPECT_EQ(Uptime.Monitor(), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(2));
  // Counted once the monitor is gone; the wait that follows spans three periods, enough for a
  // surviving thread to show itself.
  const int64_t After = Probes();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Probes(), After) << "no round after the monitor stopped";
}

TEST_F(UptimeThread, ANonCollectingInstanceMakesNoRound) {
  std::atomic<bool> Collecting{false};
  Uptime.Options.IsCollecting = [&] { return Collecting.load(); };
  Uptime.SetEnabled(true);
  Uptime.SetEnabled(true);  // no change
  // Four periods, so a monitor that ignored IsCollecting would have stored something by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(Probes(), 0);
  EXPECT_EQ(Uptime.Monitor()->State(), TUptimeMonitor::StateUnknown);
  // The monitor asks again as it runs, so collecting starts without enabling it anew.
  Collecting = true;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Probes() == 0 && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GT(Probes(), 0);
}

// A real peer as the target: its link goes down and comes back.
class UptimeVeth : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    Lab = std::make_unique<TVethLab>();
    Settings().Hidden().UptimeTargets = TVethLab::AddrB;
  }
  void TearDown() override {
    // Undoes the setup in reverse: the monitor is destroyed on the namespace's worker, where it
    // was started, and before the lab that provides it. Lab is still empty if SetUp ended before
    // creating it.
    if (Lab) Lab->A.Run([this] { Uptime.reset(); });
    Lab.reset();
    FreeDatabase();
    Settings().Hidden().UptimeTargets = DefaultUptimeTargets;
  }
  std::string Query(const std::string& SQL) {
    std::string Out;
    EXPECT_EQ(Testing::RunProgram({"sqlite3", "-cmd", ".timeout 10000",
                                   DataFolder.File(TMeterixDB::FileBaseName), SQL}, &Out), 0) << SQL;
    return Out;
  }
  std::unique_ptr<TVethLab> Lab;
  std::unique_ptr<TUptime> Uptime;
};

TEST_F(UptimeVeth, LinkDownAndUpGivesOneOutageOfItsLength) {
  // Started on the namespace's worker, the monitor's thread pings from
  // inside the namespace.
  Lab->A.Run([this] {
    Uptime = std::make_unique<TUptime>();
    Uptime->Options.RoundPeriodMs = 250;
    // Shorter than the period, so a silent echo gives up before the next round is due.
    Uptime->Options.EchoTimeoutMs = 200;
    Uptime->SetEnabled(true);
  });
  auto WaitFor = [](const std::function<bool()>& Done, int Seconds) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done() && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Asks once more after the loop, so a condition met just as the time ran out still counts.
    return Done();
  };
  ASSERT_TRUE(WaitFor([&] { return Uptime->Monitor()->State() == TUptimeMonitor::StateUp; }, 5));

  Lab->A.Ip({"link", "set", TVethLab::LinkA, "down"});
  ASSERT_TRUE(WaitFor([&] { return Uptime->Monitor()->State() == TUptimeMonitor::StateDown; }, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  Lab->A.Ip({"link", "set", TVethLab::LinkA, "up"});
  ASSERT_TRUE(WaitFor([&] { return Uptime->Monitor()->State() == TUptimeMonitor::StateUp; }, 10));
  // At 250 ms a round this adds about four answered rounds, which the PING_COUNT check below
  // relies on.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // Stopped before the queries, so the rows no longer change while they are read.
  Lab->A.Run([this] { Uptime->SetEnabled(false); });

  EXPECT_EQ(Query("SELECT COUNT(*) FROM DOWNTIME"), "1\n");
  const int Duration = std::stoi(Query("SELECT DURATION FROM DOWNTIME"));
  // The link is held down for three seconds, but the outage runs from the first silent round to
  // the first answered one. The bounds leave room for that delay and for the link to recover.
  EXPECT_GE(Duration, 2);
  EXPECT_LE(Duration, 5);
  EXPECT_GE(std::stoi(Query("SELECT SUM(PING_COUNT) FROM UPTIME")), 4);
  // An answer has to arrive within the echo timeout of 200 ms, so the best ping lies below it.
  EXPECT_LT(std::stoi(Query("SELECT MIN(BEST_PING) FROM UPTIME")), 200);
}

}  // namespace
}  // namespace Meterix
