// The whole program on a real adapter: meterix runs as a process inside a
// private network namespace while known traffic crosses its veth; after
// SIGTERM the usage database holds exactly the kernel's counter growth.
// A second instance on the same data folder waits, and takes over within
// two seconds when the collecting one is killed.  Stored values the program
// cannot use neither stop it nor keep SIGTERM from ending it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <dirent.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "app/tests/desktop_launch.h"
#include "core/settings/language.h"
#include "core/storage/meterix_db.h"
#include "tests/support/damaged_page.h"
#include "tests/support/desktop_program.h"
#include "tests/support/nginx_config.h"
#include "tests/support/peer_process.h"
#include "tests/support/reachable_copy.h"
#include "tests/support/run_as_user.h"
#include "tests/support/sqlite_lock_holder.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11_tools.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/netns_lab.h"

extern char** environ;

namespace Meterix {
namespace {

// Programs still running when a check fails are ended with the test.
struct TReaper {
  std::vector<pid_t> Pids;
  ~TReaper() {
    for (pid_t P : Pids)
      if (P > 0 && kill(P, SIGKILL) == 0) waitpid(P, nullptr, 0);
  }
};

using Testing::TVethLab;
using Clock = std::chrono::steady_clock;
// Between looks for what another program shows: a look runs a program.
constexpr std::chrono::milliseconds Slow{100};
// How long a program's start, lock or end is waited for: a loaded machine
// stretches an ASan build's start and exit many times over, and a wait
// that sees its event returns at once.
constexpr int EventLimitMs = static_cast<int>(Testing::DefaultWaitLimit.count());


// The process holding the flock on a file, from /proc/locks; 0 for none.
pid_t LockHolder(const std::string& File) {
  struct stat St;
  if (stat(File.c_str(), &St) != 0) return 0;
  std::ifstream Locks("/proc/locks");
  std::string Line;
  while (std::getline(Locks, Line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
    std::istringstream S(Line);
    std::string Index, Kind, Mode, Access, Device;
    long Pid = 0;
    S >> Index >> Kind >> Mode >> Access >> Pid >> Device;
    if (Kind != "FLOCK" || Index.find("->") != std::string::npos) continue;
    const size_t Colon = Device.rfind(':');
    if (Colon != std::string::npos && std::stoull(Device.substr(Colon + 1)) == St.st_ino)
      return static_cast<pid_t>(Pid);
  }
  return 0;
}

pid_t WaitForHolder(const std::string& File, pid_t Expected, int TimeoutMs) {
  pid_t H = 0;
  Testing::WaitFor([&] { return (H = LockHolder(File)) == Expected; }, std::chrono::milliseconds(TimeoutMs));
  return H;
}

// Starts the program from inside the namespace's thread, so the process
// lives in that namespace.
pid_t StartProgram(Testing::TNetns& Ns) {
  return Ns.Run([] {
    pid_t Pid = 0;
    char* Argv[] = {const_cast<char*>(METERIX_PROGRAM), nullptr};
    if (posix_spawn(&Pid, METERIX_PROGRAM, nullptr, nullptr, Argv, environ) != 0) return pid_t(0);
    return Pid;
  });
}

int Finish(pid_t Pid) {
  int Status = 0;
  waitpid(Pid, &Status, 0);
  return Status;
}

// The program's exit status, or -1 when it is still running after TimeoutMs.
int FinishWithin(pid_t Pid, int TimeoutMs) {
  int Status = 0;
  const bool Ended =
      Testing::WaitFor([&] { return waitpid(Pid, &Status, WNOHANG) == Pid; }, std::chrono::milliseconds(TimeoutMs));
  return Ended ? Status : -1;
}

// Lines of the traffic log: the collecting instance writes one at every
// tick, so a first line means counting has begun.
long TrafficLogLines(const std::string& TrafficLog) {
  const std::string Log = Testing::FileExists(TrafficLog) ? Testing::ReadFile(TrafficLog) : "";
  return static_cast<long>(std::count(Log.begin(), Log.end(), '\n'));
}

// Whether the process has File open (a link in its descriptor table).
bool HasFileOpen(pid_t Pid, const std::string& File) {
  std::error_code Error;
  const std::filesystem::path Wanted = std::filesystem::canonical(File, Error);
  if (Error) return false;
  for (const auto& Fd : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", Error)) {
    std::error_code LinkError;
    if (std::filesystem::read_symlink(Fd.path(), LinkError) == Wanted) return true;
  }
  return false;
}

bool WaitUntilCounting(const std::string& TrafficLog) {
  return Testing::WaitFor([&] { return TrafficLogLines(TrafficLog) >= 1; });
}

// Waits for Count more ticks of the counting instance.  From the second on,
// a tick began after this call: what the link carried before it is read.
bool WaitForTicks(const std::string& TrafficLog, long Count) {
  const long Now = TrafficLogLines(TrafficLog);
  return Testing::WaitFor([&] { return TrafficLogLines(TrafficLog) >= Now + Count; });
}

std::string SumOfUsage(const std::string& DbFile) {
  return Testing::Sqlite3(DbFile,
                          "SELECT COALESCE(SUM(DATA_IN), 0) || ' ' || COALESCE(SUM(DATA_OUT), 0) FROM USAGE JOIN "
                          "ADAPTER A ON A.ID = ADAPTER_ID WHERE A.NAME = 'mtx0'");
}

// SumOfUsage as numbers: received, sent.
std::pair<uint64_t, uint64_t> SavedSums(const std::string& DbFile) {
  std::istringstream Usage(SumOfUsage(DbFile));
  uint64_t In = 0, Out = 0;
  Usage >> In >> Out;
  return {In, Out};
}

// A veth pair whose A end the program counts, a connected UDP sender in A
// and its receiver in B (without one the kernel answers "port unreachable"
// and the sender fails).  Programs started here still running when a check
// fails are ended with the lab.
struct TUdpLab {
  TVethLab Lab;
  int Receiver, Sender;
  TReaper Reaper;
  explicit TUdpLab(uint16_t Port)
      : Receiver(Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, Port)),
        Sender(Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port)) {}
  ~TUdpLab() {
    ::close(Sender);
    ::close(Receiver);
  }
  Testing::TProcNetDev Counters() { return Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); }); }
  pid_t Start() {
    const pid_t Pid = StartProgram(Lab.A);
    if (Pid > 0) Reaper.Pids.push_back(Pid);
    return Pid;
  }
  // The exit status once the program ended within TimeoutMs, else -1.
  int WaitForEnd(pid_t Pid, int TimeoutMs = EventLimitMs) {
    const int Status = FinishWithin(Pid, TimeoutMs);
    if (Status != -1) std::erase(Reaper.Pids, Pid);
    return Status;
  }
};

class Program : public Testing::TempDataFolderTest {
 protected:
  struct TFirstRun {
    std::string DbFile, TrafficLog;
  };
  // A first run in an English session: a database with no adapter row, and
  // a traffic log that gets a line at each tick.
  TFirstRun FirstRunInEnglish() {
    for (const char* Name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(Name);
    setenv("LANG", "C.UTF-8", 1);
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    TFirstRun Run{DataFolder.File("Meterix.db3"), DataFolder.File("traffic.log")};
    { auto Db = TMeterixDB::Open(Run.DbFile); }
    Testing::Sqlite3(Run.DbFile, "INSERT INTO CONFIG VALUES ('GraphDataFile', '" + Run.TrafficLog + "');");
    return Run;
  }
};

TEST_F(Program, CountsARealAdapterAndHandsOverToTheNextInstance) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
  const std::string Lock = DataFolder.File("Meterix.lock");
  constexpr uint16_t Port = 40406;
  // The collecting instance's traffic log gets a line at every tick: the
  // test keeps pace with its ticks.
  const std::string DbFile = DataFolder.File("Meterix.db3");
  const std::string TrafficLog = DataFolder.File("traffic.log");
  { auto Db = TMeterixDB::Open(DbFile); }
  // The adapter is known already: no first-run welcome waits for an answer.
  Testing::Sqlite3(DbFile, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1); "
                           "INSERT INTO CONFIG VALUES ('GraphDataFile', '" + TrafficLog + "');");

  // A receiver must exist, or the kernel answers "port unreachable" and the
  // connected sender fails.
  const int Receiver = Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, Port);
  // Programs still running when a check fails are ended with the test.
  TReaper Reaper;
  std::vector<pid_t>& Started = Reaper.Pids;
  const int Sender = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port);
  const std::string Bytes(700, 'e');
  // The link has carried nothing yet: its counters start at zero, as those
  // of a link made a moment ago do, and the first datagram must count.
  const Testing::TProcNetDev Before = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
  ASSERT_EQ(Before.TxBytes + Before.RxBytes, 0u);

  const pid_t First = StartProgram(Lab.A);
  ASSERT_GT(First, 0);
  Started.push_back(First);
  ASSERT_EQ(WaitForHolder(Lock, First, EventLimitMs), First) << "the first instance never became the collecting one";
  ASSERT_TRUE(WaitForTicks(TrafficLog, 2)) << "the first instance never counted";  // past its first sample
  const pid_t Second = StartProgram(Lab.A);
  ASSERT_GT(Second, 0);
  Started.push_back(Second);

  // A bit more than a minute of traffic: one save at the minute, the rest
  // when the program ends.
  for (int S = 0; S < 66; ++S) {
    for (int I = 0; I < 5; ++I) ASSERT_GT(::send(Sender, Bytes.data(), Bytes.size(), 0), 0);
    ASSERT_TRUE(WaitForTicks(TrafficLog, 1)) << "the first instance stopped counting";
  }
  EXPECT_EQ(LockHolder(Lock), First) << "the second instance must wait";
  const Testing::TProcNetDev After = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
  kill(First, SIGTERM);
  const int Status = Finish(First);
  std::erase(Started, First);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
  ::close(Sender);

  const std::string Usage = Testing::Sqlite3(
      DataFolder.File("Meterix.db3"),
      "SELECT COALESCE(SUM(DATA_IN), 0), COALESCE(SUM(DATA_OUT), 0) FROM USAGE JOIN ADAPTER A ON A.ID = ADAPTER_ID "
      "WHERE A.NAME = 'mtx0'");
  EXPECT_EQ(Usage, std::to_string(After.RxBytes - Before.RxBytes) + "|" +
                       std::to_string(After.TxBytes - Before.TxBytes) + "\n");
  EXPECT_GT(After.TxBytes - Before.TxBytes, 66u * 5 * 700);

  // The waiting instance took over when the first ended; now a third waits
  // behind it and takes over after a kill -9 (it tries every quarter of a
  // second; how soon it gets there is the scheduler's on a loaded machine).
  ASSERT_EQ(WaitForHolder(Lock, Second, 5000), Second);
  const pid_t Third = StartProgram(Lab.A);
  ASSERT_GT(Third, 0);
  Started.push_back(Third);
  // The third has the lock file open and tries it every quarter of a
  // second: after two more ticks of the second it has tried several times.
  ASSERT_TRUE(Testing::WaitFor([&] { return HasFileOpen(Third, Lock); })) << "the third instance never started";
  ASSERT_TRUE(WaitForTicks(TrafficLog, 2)) << "the second instance does not count";
  EXPECT_EQ(LockHolder(Lock), Second);
  kill(Second, SIGKILL);
  Finish(Second);
  std::erase(Started, Second);
  EXPECT_EQ(WaitForHolder(Lock, Third, EventLimitMs), Third);
  kill(Third, SIGTERM);
  Finish(Third);
  std::erase(Started, Third);
  ::close(Receiver);
  unsetenv("XDG_CONFIG_HOME");
}

// Every thread of a process whose CPU policy or I/O class is still that of
// background work, one line each; "" when none.
std::string ThreadsInBackground(pid_t Pid) {
  std::string Found;
  const std::string Tasks = "/proc/" + std::to_string(Pid) + "/task";
  DIR* D = opendir(Tasks.c_str());
  if (!D) return "no such process";
  while (const dirent* E = readdir(D)) {
    if (E->d_name[0] < '1' || E->d_name[0] > '9') continue;
    const pid_t Tid = static_cast<pid_t>(std::atoi(E->d_name));
    const int Policy = sched_getscheduler(Tid);
    const long IoClass = syscall(SYS_ioprio_get, 1, Tid) >> 13;
    if (Policy == SCHED_IDLE || IoClass == 3) {
      std::string Name = Testing::ReadFile(Tasks + "/" + E->d_name + "/comm");
      if (!Name.empty() && Name.back() == '\n') Name.pop_back();
      Found += Name + ": policy " + std::to_string(Policy) + ", I/O class " + std::to_string(IoClass) + "\n";
    }
  }
  closedir(D);
  return Found;
}

// Started at log-in (-auto) by an ordinary user, the program builds its
// main form in the background and then runs at the user's normal
// priority: no thread stays at idle priority for the session.
TEST_F(Program, StartedAtLogInByAnOrdinaryUserItEndsUpAtNormalPriority) {
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "needs root to start the program as another user";
  // The adapter is known already: no first-run welcome waits for an answer.
  const std::string DbFile = DataFolder.File("Meterix.db3");
  { auto Db = TMeterixDB::Open(DbFile); }
  Testing::Sqlite3(DbFile, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1);");
  for (const auto& Entry : std::filesystem::directory_iterator(DataFolder.Path()))
    ASSERT_EQ(chown(Entry.path().c_str(), Testing::NobodyUid, Testing::NobodyGid), 0) << Entry.path();
  ASSERT_EQ(chown(DataFolder.Path().c_str(), Testing::NobodyUid, Testing::NobodyGid), 0);
  // The program and its helper beside it, where nobody can reach them.
  Testing::TReachableCopies Copies;
  const std::string Program = Copies.Add(METERIX_PROGRAM);
  Copies.Add(std::filesystem::path(METERIX_PROGRAM).parent_path() / "meterix-collector");
  const std::string Folder = DataFolder.Path();
  const pid_t Pid = fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(Testing::NobodyGid, Testing::NobodyGid, Testing::NobodyGid) != 0 ||
        setresuid(Testing::NobodyUid, Testing::NobodyUid, Testing::NobodyUid) != 0)
      _exit(126);
    setenv("HOME", Folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Folder + "/config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", Folder.c_str(), 1);
    char* Argv[] = {const_cast<char*>(Program.c_str()), const_cast<char*>("-auto"), nullptr};
    execv(Program.c_str(), Argv);
    _exit(127);
  }
  TReaper Reaper{{Pid}};
  ASSERT_EQ(WaitForHolder(DataFolder.File("Meterix.lock"), Pid, EventLimitMs), Pid) << "the program did not start";
  // The lock is taken while the main form is built in the background; once
  // it is built every thread goes back to normal priority.  A thread that
  // stays in the background is still listed at the deadline.
  std::string Background;
  Testing::WaitFor([&] { return (Background = ThreadsInBackground(Pid)).empty(); }, std::chrono::seconds(30),
                   std::chrono::milliseconds(50));
  EXPECT_EQ(Background, "");
  kill(Pid, SIGTERM);
  Finish(Pid);
  Reaper.Pids.clear();
}

// A stored custom range list with an empty item and a mail password file
// that others can read: the program starts, counts, tells the user (a box
// that nobody answers here), and SIGTERM ends it with the usage saved.
TEST_F(Program, BadStoredValuesStopNeitherStartUpNorSigterm) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
  const std::string DbFile = DataFolder.File("Meterix.db3");
  { auto Db = TMeterixDB::Open(DbFile); }
  // The adapter is known already, so the settings are applied while the
  // main form is made, not after a first-run welcome.
  // The traffic log gets a line at every tick: the sign that counting runs.
  const std::string TrafficLog = DataFolder.File("traffic.log");
  Testing::Sqlite3(DbFile,
                   "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1); "
                   "INSERT INTO CONFIG VALUES ('CustomRanges', '10.0.0.0/8,'), ('GraphDataFile', '" +
                       TrafficLog + "');");
  const std::string MailFile = DataFolder.File("config/Larkfield/Meterix/mail-password");
  ASSERT_EQ(Testing::RunProgram({"/bin/mkdir", "-p", DataFolder.File("config/Larkfield/Meterix")}), 0);
  Testing::WriteFile(MailFile, "hunter2");
  ASSERT_EQ(chmod(MailFile.c_str(), 0644), 0);

  constexpr uint16_t Port = 40407;
  const int Receiver = Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, Port);
  TReaper Reaper;
  std::vector<pid_t>& Started = Reaper.Pids;
  const int Sender = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port);
  const std::string Bytes(700, 'b');
  const Testing::TProcNetDev Before = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });

  const pid_t Pid = StartProgram(Lab.A);
  ASSERT_GT(Pid, 0);
  Started.push_back(Pid);
  ASSERT_EQ(WaitForHolder(DataFolder.File("Meterix.lock"), Pid, EventLimitMs), Pid);
  ASSERT_TRUE(WaitUntilCounting(TrafficLog)) << "the program never started counting";
  for (int S = 0; S < 5; ++S) {
    for (int I = 0; I < 5; ++I) ASSERT_GT(::send(Sender, Bytes.data(), Bytes.size(), 0), 0);
    ASSERT_TRUE(WaitForTicks(TrafficLog, 1)) << "the program stopped counting";
  }
  ASSERT_TRUE(WaitForTicks(TrafficLog, 2)) << "the program stopped counting";
  const Testing::TProcNetDev After = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
  ::close(Sender);
  ::close(Receiver);

  kill(Pid, SIGTERM);
  const int Status = FinishWithin(Pid, 15000);
  ASSERT_NE(Status, -1) << "SIGTERM did not end the program";
  std::erase(Started, Pid);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;

  std::istringstream Usage(SumOfUsage(DbFile));
  uint64_t In = 0, Out = 0;
  Usage >> In >> Out;
  // Everything sent while the program ran, and nothing more, is in the
  // database.
  EXPECT_EQ(Out, After.TxBytes - Before.TxBytes) << "the program counted:\n" << Testing::ReadFile(TrafficLog);
  EXPECT_EQ(In, After.RxBytes - Before.RxBytes);
  EXPECT_GT(Out, 5u * 5 * 700);
  // The file the program would not use is left as it was.
  EXPECT_EQ(Testing::ReadFile(MailFile), "hunter2");
  unsetenv("XDG_CONFIG_HOME");
}

// When the main form cannot be made at all (here the settings table cannot
// be read), the error box is up while the program is still starting; SIGTERM
// must end it then too.
TEST_F(Program, SigtermEndsTheProgramWhileTheStartUpErrorIsShown) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
  const std::string DbFile = DataFolder.File("Meterix.db3");
  { auto Db = TMeterixDB::Open(DbFile); }
  // Every read of this stand-in for the table fails inside SQLite.
  Testing::Sqlite3(DbFile, "DROP TABLE CONFIG; "
                           "CREATE VIEW CONFIG AS SELECT json('{') AS PARAM_NAME, 1 AS PARAM_VALUE;");
  pid_t Pid = 0;
  char* Argv[] = {const_cast<char*>(METERIX_PROGRAM), nullptr};
  ASSERT_EQ(posix_spawn(&Pid, METERIX_PROGRAM, nullptr, nullptr, Argv, environ), 0);
  TReaper Reaper{{Pid}};
  ASSERT_EQ(WaitForHolder(DataFolder.File("Meterix.lock"), Pid, EventLimitMs), Pid);
  // Still running: the box waits for an answer nobody gives.
  EXPECT_EQ(FinishWithin(Pid, 3000), -1) << "the program did not wait at its error box";
  kill(Pid, SIGTERM);
  const int Status = FinishWithin(Pid, 15000);
  ASSERT_NE(Status, -1) << "SIGTERM did not end the program";
  Reaper.Pids.clear();
  EXPECT_TRUE(WIFEXITED(Status)) << "status " << Status;
  unsetenv("XDG_CONFIG_HOME");
}

// One session of the program on a fresh link that it knows already: steady
// traffic from the moment it counts until End ends it, with no pause before
// the end, so the last part of a second is in flight.  Gives what the
// session added to the database and what the kernel counted meanwhile.
struct TSession {
  uint64_t SavedIn = 0, SavedOut = 0, KernelIn = 0, KernelOut = 0;
  int Status = -1;
};

TSession RunSession(const std::string& DbFile, const std::string& TrafficLog, uint16_t Port,
                    const std::function<void(pid_t)>& End) {
  TSession Result;
  TUdpLab Lab(Port);
  const auto [In0, Out0] = SavedSums(DbFile);
  const Testing::TProcNetDev Before = Lab.Counters();
  std::remove(TrafficLog.c_str());
  const pid_t Pid = Lab.Start();
  EXPECT_GT(Pid, 0);
  if (Pid <= 0) return Result;
  // The traffic log gets a line at every tick: counting has begun.
  EXPECT_TRUE(WaitUntilCounting(TrafficLog)) << "the program never started counting";
  // Bursts until two more ticks have passed, then a random number more, at
  // a random pace: the end falls anywhere in a second.
  const std::string Bytes(900, 's');
  const long Target = TrafficLogLines(TrafficLog) + 2;
  int Extra = std::rand() % 30;
  EXPECT_TRUE(Testing::WaitFor(
      [&] {
        for (int I = 0; I < 4; ++I) EXPECT_GT(::send(Lab.Sender, Bytes.data(), Bytes.size(), 0), 0);
        return TrafficLogLines(TrafficLog) >= Target && Extra-- <= 0;
      },
      Testing::DefaultWaitLimit, std::chrono::milliseconds(20 + std::rand() % 30)))
      << "the program stopped counting";
  const Testing::TProcNetDev After = Lab.Counters();
  End(Pid);
  Result.Status = Lab.WaitForEnd(Pid);
  const auto [In1, Out1] = SavedSums(DbFile);
  Result.SavedIn = In1 - In0;
  Result.SavedOut = Out1 - Out0;
  Result.KernelIn = After.RxBytes - Before.RxBytes;
  Result.KernelOut = After.TxBytes - Before.TxBytes;
  return Result;
}

class ProgramSession : public Program {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    DbFile = DataFolder.File("Meterix.db3");
    TrafficLog = DataFolder.File("traffic.log");
    { auto Db = TMeterixDB::Open(DbFile); }
    Testing::Sqlite3(DbFile, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1); "
                             "INSERT INTO CONFIG VALUES ('GraphDataFile', '" + TrafficLog + "');");
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  std::string DbFile, TrafficLog;
};

// A daily report job that never ran is due at the program's first minute:
// its file is written, and the row remembers the day so that the next
// minute does not run it again.
TEST_F(ProgramSession, ADueDailyReportIsWrittenAfterTheFirstMinute) {
  METERIX_REQUIRE_NETNS();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string Reports = DataFolder.File("reports");
  ASSERT_EQ(mkdir(Reports.c_str(), 0700), 0);
  Testing::Sqlite3(DbFile, "INSERT INTO AUTOREPORT (NAME, OUTPUT, PERIOD, FORMAT, TARGET, LAST_RUN, CONTENT) VALUES "
                           "('{0D0D0D0D-0000-4000-8000-00000000D0D0}', 1, 0, 1, '" +
                               Reports + "/daily-%yyyy%-%mm%-%dd%.csv', '1899-12-30', 1)");
  TUdpLab Lab(40416);
  const pid_t Pid = Lab.Start();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(WaitUntilCounting(TrafficLog)) << "the program never started counting";
  const std::string Ran = "SELECT LAST_RUN <> '1899-12-30' FROM AUTOREPORT";
  ASSERT_TRUE(Testing::WaitFor([&] { return Testing::Sqlite3(DbFile, Ran) == "1\n"; }, std::chrono::minutes(3),
                               std::chrono::milliseconds(200))) << "the job never ran";
  const std::string Day = Testing::Sqlite3(DbFile, "SELECT LAST_RUN FROM AUTOREPORT");
  std::vector<std::string> Files;
  for (const auto& E : std::filesystem::directory_iterator(Reports)) Files.push_back(E.path().filename());
  EXPECT_EQ(Files, std::vector<std::string>{"daily-" + Day.substr(0, 10) + ".csv"});
  EXPECT_EQ(Day, Testing::Sqlite3(DbFile, "SELECT date('now', 'localtime')")) << "LAST_RUN is today";
  EXPECT_NE(Testing::ReadFile(Reports + "/" + Files.at(0)).find("\"user\",\"date\",\"recv\",\"sent\",\"total\""),
            std::string::npos);
  kill(Pid, SIGTERM);
  const int Status = Lab.WaitForEnd(Pid);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
}

// The program is ended while a report's e-mail waits on a server that
// greets one byte a second and never finishes: the exit waits for the run at
// most five seconds, nothing touches the database after that, and the
// sanitizers find nothing.  Each byte restarts the mail's 10 s read time-out,
// so an exit that waited for the run would take its two-minute total; the
// way out after the five seconds gets the rest, which a loaded machine
// stretches, but never to a minute.
TEST_F(ProgramSession, QuittingDuringAReportRunEndsBeforeTheMailTimesOut) {
  METERIX_REQUIRE_NETNS();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  constexpr uint16_t SmtpPort = 2525;
  Testing::Sqlite3(DbFile, std::string("INSERT INTO CONFIG VALUES ('SmtpHost', '") + TVethLab::AddrB + ":" +
                               std::to_string(SmtpPort) +
                               "'); INSERT INTO AUTOREPORT (NAME, OUTPUT, PERIOD, FORMAT, TARGET, LAST_RUN, CONTENT) "
                               "VALUES ('{0E0E0E0E-0000-4000-8000-00000000E0E0}', 0, 0, 1, 'ann@example.org', "
                               "'1899-12-30', 1)");
  TUdpLab Lab(40417);
  // A mail server that takes the connection and never finishes its greeting.
  const int Mute = Lab.Lab.B.Run([] {
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(SmtpPort);
    inet_pton(AF_INET, TVethLab::AddrB, &A.sin_addr);
    if (Fd < 0 || ::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 || ::listen(Fd, 4) != 0) return -1;
    return Fd;
  });
  ASSERT_GE(Mute, 0);
  struct TClose {
    int Fd;
    ~TClose() { ::close(Fd); }
  } CloseMute{Mute};
  const pid_t Pid = Lab.Start();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(WaitUntilCounting(TrafficLog)) << "the program never started counting";
  pollfd P{Mute, POLLIN, 0};
  ASSERT_EQ(::poll(&P, 1, 180000), 1) << "the report's e-mail never connected";
  const int Client = ::accept4(Mute, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(Client, 0);
  std::atomic<bool> Trickling{true};
  std::thread Greeter([&] {
    // A byte whenever a second passes without the program closing the
    // connection; its close (or the test's end) stops the greeting at once.
    static constexpr char Line[] = "220-slow\r\n";
    for (size_t I = 0; Trickling; ++I) {
      if (::send(Client, &Line[I % (sizeof Line - 1)], 1, MSG_NOSIGNAL) != 1) break;
      pollfd Closed{Client, POLLRDHUP, 0};
      if (::poll(&Closed, 1, 1000) != 0) break;
    }
  });
  struct TStop {
    std::atomic<bool>& Flag;
    std::thread& Thread;
    int Fd;
    ~TStop() {
      Flag = false;
      Thread.join();
      ::close(Fd);
    }
  } StopGreeter{Trickling, Greeter, Client};
  const auto Asked = Clock::now();
  kill(Pid, SIGTERM);
  const int Status = Lab.WaitForEnd(Pid, 100000);
  const auto Took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Asked).count();
  ASSERT_NE(Status, -1) << "the program did not end";
  EXPECT_LT(Took, 60000) << "the exit waited for the run";
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
  EXPECT_EQ(Testing::Sqlite3(DbFile, "SELECT LAST_RUN FROM AUTOREPORT"), "1899-12-30\n");
}

// Whichever signal ends the session, the traffic up to that moment, the
// part of a second since the last tick included, is saved to the byte.
TEST_F(ProgramSession, EverySignalThatEndsTheSessionSavesEveryByte) {
  METERIX_REQUIRE_NETNS();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (int Signal : {SIGTERM, SIGINT, SIGHUP}) {
    const TSession S = RunSession(DbFile, TrafficLog, 40408, [Signal](pid_t Pid) { kill(Pid, Signal); });
    SCOPED_TRACE(strsignal(Signal));
    ASSERT_NE(S.Status, -1) << "the signal did not end the program";
    EXPECT_TRUE(WIFEXITED(S.Status) && WEXITSTATUS(S.Status) == 0) << "status " << S.Status;
    EXPECT_GT(S.KernelOut, 2u * 4 * 900 * 20);
    EXPECT_EQ(S.SavedOut, S.KernelOut);
    EXPECT_EQ(S.SavedIn, S.KernelIn);
  }
}

// The system call the program's GUI thread sleeps in between its ticks:
// the toolkit's own loop waits in ppoll, GLib's in poll.  The X library
// also waits in poll for a reply, briefly, so one look may catch that
// instead (more often where windows are open, as the graph windows that
// stand in for a missing tray are): the call seen in most of 15 looks at
// the thread asleep in either is the loop's.  Empty when the thread was
// never seen asleep in either within the wait.
std::string LoopSleepCall(pid_t Pid) {
  const std::string File = "/proc/" + std::to_string(Pid) + "/task/" + std::to_string(Pid) + "/syscall";
  int PPoll = 0, Poll = 0;
  Testing::WaitFor(
      [&] {
        long Number = -1;
        // "running" while it runs, else the number and its arguments.
        if (!(std::istringstream(Testing::ReadFile(File)) >> Number)) return false;
        if (Number == SYS_ppoll) ++PPoll;
        if (Number == SYS_poll) ++Poll;
        return PPoll + Poll >= 15;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(20));
  if (PPoll + Poll == 0) return {};
  return PPoll > Poll ? "ppoll" : "poll";
}

// The program runs the toolkit's own event loop, whose wake for the tick is
// the cheaper, on the X desktop the user has; a QT_NO_GLIB the user set,
// even an empty one (which means GLib's loop), is theirs and is kept.
TEST_F(ProgramSession, TheGuiThreadSleepsInTheToolkitsOwnLoopUnlessTheUserChoseOne) {
  METERIX_REQUIRE_NETNS();
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps brings it)";
  Testing::TXvfbServer Server("640x480x24");
  ASSERT_TRUE(Server.Up());
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DISPLAY", Server.Display().c_str(), 1);
  struct TCase {
    const char* Variable;  // nullptr: not set
    const char* Sleep;
  };
  for (const TCase& C : {TCase{nullptr, "ppoll"}, TCase{"", "poll"}, TCase{"1", "ppoll"}}) {
    SCOPED_TRACE(C.Variable ? std::string("QT_NO_GLIB=") + C.Variable : std::string("QT_NO_GLIB not set"));
    if (C.Variable) setenv("QT_NO_GLIB", C.Variable, 1);
    else unsetenv("QT_NO_GLIB");
    TUdpLab Lab(40501);
    const pid_t Pid = Lab.Start();
    unsetenv("QT_NO_GLIB");
    ASSERT_GT(Pid, 0);
    ASSERT_TRUE(WaitForTicks(TrafficLog, 2)) << "the program never counted";
    EXPECT_EQ(LoopSleepCall(Pid), C.Sleep);
    kill(Pid, SIGTERM);
    const int Status = Lab.WaitForEnd(Pid);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
  }
  unsetenv("DISPLAY");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The display goes away under the program (the X server was killed): the
// toolkit ends the process at once, and what was counted is saved on the
// way out.
TEST_F(ProgramSession, LosingTheDisplaySavesEveryByte) {
  METERIX_REQUIRE_NETNS();
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps brings it)";
  Testing::TXvfbServer Server("640x480x24");
  ASSERT_TRUE(Server.Up());
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DISPLAY", Server.Display().c_str(), 1);
  const TSession S = RunSession(DbFile, TrafficLog, 40409, [&Server](pid_t) { kill(Server.Pid(), SIGKILL); });
  unsetenv("DISPLAY");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_NE(S.Status, -1) << "the program outlived its display";
  EXPECT_GT(S.KernelOut, 2u * 4 * 900 * 20);
  EXPECT_EQ(S.SavedOut, S.KernelOut);
  EXPECT_EQ(S.SavedIn, S.KernelIn);
}

// Three instances hand the counting on to each other by SIGTERM while
// traffic flows without a pause: each new holder counts on from the last
// readings of the one before, so the sum saved is the kernel's to the byte.
TEST_F(ProgramSession, InstancesHandingOverBySigtermLoseNothing) {
  METERIX_REQUIRE_NETNS();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TVethLab Lab;
  const std::string Lock = DataFolder.File("Meterix.lock");
  constexpr uint16_t Port = 40410;
  const int Receiver = Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, Port);
  const int Sender = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port);
  const Testing::TProcNetDev Before = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
  TReaper Reaper;
  std::vector<pid_t> Pids;
  for (int I = 0; I < 3; ++I) {
    const pid_t Pid = StartProgram(Lab.A);
    ASSERT_GT(Pid, 0);
    Reaper.Pids.push_back(Pid);
    Pids.push_back(Pid);
    if (I == 0) {
      ASSERT_EQ(WaitForHolder(Lock, Pid, EventLimitMs), Pid);
    }
  }
  // The first holder counts before any traffic flows.
  ASSERT_TRUE(WaitUntilCounting(TrafficLog)) << "the first instance never started counting";

  std::atomic<bool> Sending{true};
  std::thread Traffic([&] {
    const std::string Bytes(800, 'h');
    while (Sending) {  // a steady pace of datagrams, not a wait for anything
      for (int I = 0; I < 4; ++I) ::send(Sender, Bytes.data(), Bytes.size(), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(23));
    }
  });
  for (int I = 0; I < 2; ++I) {
    // Each holder counts a few seconds of the traffic before it ends.
    ASSERT_TRUE(WaitForTicks(TrafficLog, 3)) << "instance " << I << " stopped counting";
    kill(Pids[I], SIGTERM);
    EXPECT_NE(FinishWithin(Pids[I], EventLimitMs), -1);
    // Either of the waiting instances may win; the next one to end is the
    // one that holds the lock.
    pid_t Holder = 0;
    ASSERT_TRUE(Testing::WaitFor([&] { return (Holder = LockHolder(Lock)) != 0; })) << "nobody took over";
    auto It = std::find(Pids.begin() + I + 1, Pids.end(), Holder);
    ASSERT_NE(It, Pids.end());
    std::iter_swap(Pids.begin() + I + 1, It);
  }
  ASSERT_TRUE(WaitForTicks(TrafficLog, 3)) << "the last instance stopped counting";
  Sending = false;
  Traffic.join();
  const Testing::TProcNetDev After = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
  kill(Pids[2], SIGTERM);
  EXPECT_NE(FinishWithin(Pids[2], EventLimitMs), -1);
  Reaper.Pids.clear();
  ::close(Sender);
  ::close(Receiver);

  std::istringstream Usage(SumOfUsage(DbFile));
  uint64_t In = 0, Out = 0;
  Usage >> In >> Out;
  EXPECT_GT(After.TxBytes - Before.TxBytes, 6u * 4 * 800 * 20);
  EXPECT_EQ(Out, After.TxBytes - Before.TxBytes);
  EXPECT_EQ(In, After.RxBytes - Before.RxBytes);
}

// The main thread of Pid is in a timed sleep (clock_nanosleep): the exit
// save's pause between tries, as its event loop waits in poll instead.
bool SleepsBetweenTries(pid_t Pid) {
  std::ifstream Syscall("/proc/" + std::to_string(Pid) + "/syscall");
  long Number = -1;
  return Syscall >> Number && (Number == SYS_clock_nanosleep || Number == SYS_nanosleep);
}

// The main thread of Pid waits in its event loop (poll), as between ticks;
// a busy wait on another process's database lock sleeps instead.
bool WaitsForEvents(pid_t Pid) {
  std::ifstream Syscall("/proc/" + std::to_string(Pid) + "/syscall");
  long Number = -1;
  return Syscall >> Number && (Number == SYS_poll || Number == SYS_ppoll);
}

// Pid holds a routing netlink socket: the link reader the first reading of
// the adapters opens and keeps.
bool HoldsRouteSocket(pid_t Pid) {
  const std::string Proc = "/proc/" + std::to_string(Pid);
  std::ifstream Netlink(Proc + "/net/netlink");
  std::string Line;
  std::getline(Netlink, Line);  // the column names
  std::vector<std::string> Route;
  while (std::getline(Netlink, Line)) {
    std::istringstream Fields(Line);
    std::string Sk, Protocol, Skip, Inode;
    Fields >> Sk >> Protocol;
    for (int I = 0; I < 7; ++I) Fields >> Skip;
    if (Fields >> Inode && Protocol == "0") Route.push_back("socket:[" + Inode + "]");
  }
  std::error_code Error;
  for (const auto& Fd : std::filesystem::directory_iterator(Proc + "/fd", Error)) {
    std::error_code LinkError;
    const std::string Target = std::filesystem::read_symlink(Fd.path(), LinkError).string();
    if (std::find(Route.begin(), Route.end(), Target) != Route.end()) return true;
  }
  return false;
}

// The disk fills up under the running program: the minute's save fails,
// the loop goes on counting (no box holds it), and when space comes back
// during the exit save's retries everything counted is written.
TEST_F(ProgramSession, AFullDiskStopsNeitherCountingNorTheExitSave) {
  METERIX_REQUIRE_NETNS();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const Testing::TTmpfsMount Disk(DataFolder.File("small"), "4m", 0700);
  ASSERT_TRUE(Disk.Mounted()) << Disk.Error();
  const std::string& Small = Disk.Path();
  const std::string OldData = getenv("METERIX_DATA_DIR");
  setenv("METERIX_DATA_DIR", Small.c_str(), 1);
  struct TRestore {
    std::string Value;
    ~TRestore() { setenv("METERIX_DATA_DIR", Value.c_str(), 1); }
  } Restore{OldData};
  const std::string Db = Small + "/Meterix.db3";
  { auto Open = TMeterixDB::Open(Db); ASSERT_FALSE(Open->IsFallback()) << Open->FallbackReason(); }
  Testing::Sqlite3(Db, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1); "
                       "INSERT INTO CONFIG VALUES ('GraphDataFile', '" + TrafficLog + "');");

  TUdpLab Lab(40411);
  const Testing::TProcNetDev Before = Lab.Counters();
  const pid_t Pid = Lab.Start();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(WaitUntilCounting(TrafficLog)) << "the program never started counting";
  auto LogLines = [&] { return TrafficLogLines(TrafficLog); };

  // Every free block of the small disk taken.
  const std::string Filler = Small + "/filler";
  {
    const int Fd = ::open(Filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(Fd, 0);
    const std::string Block(65536, 'f');
    while (::write(Fd, Block.data(), Block.size()) > 0) {
    }
    const std::string Byte = "f";
    while (::write(Fd, Byte.data(), 1) > 0) {
    }
    ::close(Fd);
  }
  const auto LinesWhenFull = LogLines();
  // Past the minute's save (62 of the program's ticks cross a minute), with
  // traffic all the way.
  const std::string Bytes(700, 'd');
  ASSERT_TRUE(Testing::WaitFor(
      [&] {
        for (int I = 0; I < 3; ++I) EXPECT_GT(::send(Lab.Sender, Bytes.data(), Bytes.size(), 0), 0);
        return LogLines() - LinesWhenFull >= 62;
      },
      std::chrono::minutes(3), std::chrono::milliseconds(50)))
      << "the loop stopped while the disk was full";
  EXPECT_EQ(SumOfUsage(Db), "0 0\n") << "a save succeeded on a full disk?";
  const Testing::TProcNetDev After = Lab.Counters();
  kill(Pid, SIGTERM);
  // Space comes back while the exit save is retrying: once its first try
  // failed, the program's main thread sleeps before the next.
  ASSERT_TRUE(Testing::WaitFor([&] { return SleepsBetweenTries(Pid); }, Testing::DefaultWaitLimit,
                               std::chrono::milliseconds(2)))
      << "the exit save never waited to try again";
  ASSERT_EQ(::unlink(Filler.c_str()), 0);
  ASSERT_NE(Lab.WaitForEnd(Pid), -1) << "the program did not end";
  const auto [In, Out] = SavedSums(Db);
  EXPECT_GT(After.TxBytes - Before.TxBytes, 62u * 3 * 700);
  EXPECT_EQ(Out, After.TxBytes - Before.TxBytes);
  EXPECT_EQ(In, After.RxBytes - Before.RxBytes);
  EXPECT_EQ(Testing::Sqlite3(Db, "PRAGMA integrity_check"), "ok\n");
}

// The process is stopped (SIGSTOP) while more than 4 GiB crosses the link:
// the kernel's 64-bit counters carry it all, and it is counted to the byte
// once the process runs again.
TEST_F(ProgramSession, FiveGibibytesWhileStoppedAreCountedToTheByte) {
  METERIX_REQUIRE_NETNS();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TUdpLab Lab(40412);
  const Testing::TProcNetDev Before = Lab.Counters();
  const pid_t Pid = Lab.Start();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(WaitUntilCounting(TrafficLog)) << "the program never started counting";

  ASSERT_EQ(kill(Pid, SIGSTOP), 0);
  const std::string Datagram(65000, 'g');
  uint64_t Sent = 0;
  while (Sent < (5ull << 30)) {
    const ssize_t N = ::send(Lab.Sender, Datagram.data(), Datagram.size(), 0);
    if (N > 0) Sent += static_cast<uint64_t>(N);
  }
  const Testing::TProcNetDev After = Lab.Counters();
  ASSERT_GT(After.TxBytes - Before.TxBytes, 5ull << 30);
  ASSERT_EQ(kill(Pid, SIGCONT), 0);
  ASSERT_TRUE(WaitForTicks(TrafficLog, 2)) << "the program did not count on";
  kill(Pid, SIGTERM);
  ASSERT_NE(Lab.WaitForEnd(Pid), -1);
  const auto [In, Out] = SavedSums(DbFile);
  EXPECT_EQ(Out, After.TxBytes - Before.TxBytes);
  EXPECT_EQ(In, After.RxBytes - Before.RxBytes);
}

// Another program holds the database's exclusive lock (sqlite3 inside BEGIN
// EXCLUSIVE) when Meterix starts and for a while after: Meterix counts on,
// opens the file once it is free, takes up the stored settings (the traffic
// log begins) and at the end has saved every byte the kernel counted.
TEST_F(ProgramSession, ADatabaseLockedAtTheStartIsWaitedForAndNothingIsLost) {
  METERIX_REQUIRE_NETNS();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TUdpLab Lab(40413);
  Testing::TSqliteLockHolder Holder(DbFile);
  ASSERT_TRUE(Holder.Held());
  const Testing::TProcNetDev Before = Lab.Counters();
  const pid_t Pid = Lab.Start();
  ASSERT_GT(Pid, 0);
  // The instance lock comes first, then the database's busy wait, which
  // holds the file open.  Once it gives up, the main form takes the first
  // reading (the base), which opens the link reader, and only then does the
  // event loop wait again: traffic starts after that, or some of it would
  // fall into the base.
  ASSERT_EQ(WaitForHolder(DataFolder.File("Meterix.lock"), Pid, EventLimitMs), Pid);
  ASSERT_TRUE(Testing::WaitFor([&] { return HasFileOpen(Pid, DbFile); }, Testing::DefaultWaitLimit,
                               std::chrono::milliseconds(2)))
      << "the program never tried the locked database";
  ASSERT_TRUE(Testing::WaitFor([&] { return !HasFileOpen(Pid, DbFile) && HoldsRouteSocket(Pid) && WaitsForEvents(Pid); },
                               std::chrono::seconds(TMeterixDB::DefaultBusyTimeout / 1000 + 20),
                               std::chrono::milliseconds(2)))
      << "the program did not go on without the database";
  EXPECT_EQ(TrafficLogLines(TrafficLog), 0) << "the stored settings cannot be known yet";

  const std::string Bytes(800, 'l');
  auto Send = [&](std::chrono::milliseconds For, const std::function<bool()>& Until) {
    const auto Stop = Clock::now() + For;
    while (Clock::now() < Stop && !Until()) {
      for (int I = 0; I < 3; ++I) ASSERT_GT(::send(Lab.Sender, Bytes.data(), Bytes.size(), 0), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  };
  Send(std::chrono::seconds(10), [] { return false; });
  Holder.Release();
  // The next minute's try opens the file; the stored log option then runs.
  Send(std::chrono::seconds(75), [&] { return TrafficLogLines(TrafficLog) >= 1; });
  EXPECT_GE(TrafficLogLines(TrafficLog), 1) << "the file was never taken up";
  Send(std::chrono::seconds(3), [] { return false; });
  const Testing::TProcNetDev After = Lab.Counters();
  kill(Pid, SIGTERM);
  const int Status = Lab.WaitForEnd(Pid);
  ASSERT_NE(Status, -1) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
  const auto [In, Out] = SavedSums(DbFile);
  EXPECT_GT(After.TxBytes - Before.TxBytes, 13u * 20 * 3 * 800);
  EXPECT_EQ(Out, After.TxBytes - Before.TxBytes);
  EXPECT_EQ(In, After.RxBytes - Before.RxBytes);
  EXPECT_EQ(Testing::Sqlite3(DbFile, "PRAGMA integrity_check"), "ok\n");
}

// Starts the program as StartProgram does, its standard error going to
// ErrorFile.
pid_t StartProgramSayingInto(Testing::TNetns& Ns, const std::string& ErrorFile) {
  return Ns.Run([&ErrorFile] {
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 2, ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t Pid = 0;
    char* Argv[] = {const_cast<char*>(METERIX_PROGRAM), nullptr};
    const int Rc = posix_spawn(&Pid, METERIX_PROGRAM, &Actions, nullptr, Argv, environ);
    posix_spawn_file_actions_destroy(&Actions);
    return Rc == 0 ? Pid : pid_t(0);
  });
}

// A data folder whose database the program cannot use as it is, met at the
// start with traffic flowing, then SIGTERM.  A file that is no database
// (text, zeros, half of one) is kept aside byte for byte and a fresh
// database takes the session from its first run: every byte is booked in
// it.  A refusal that must stand (a link in the file's place, a folder
// others may write) counts in memory and says at the end exactly what it
// could not write; nothing is written where it was refused.
TEST_F(Program, AnUnusableDatabaseAtTheStartLosesNothingInSilence) {
  METERIX_REQUIRE_NETNS();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
  const std::string OldData = getenv("METERIX_DATA_DIR");
  struct TRestore {
    std::string Value;
    ~TRestore() {
      setenv("METERIX_DATA_DIR", Value.c_str(), 1);
      unsetenv("XDG_CONFIG_HOME");
    }
  } Restore{OldData};
  // A sound database counting mtx0, of some size.
  auto Sound = [](const std::string& File) {
    { auto Db = TMeterixDB::Open(File); }
    Testing::Sqlite3(File, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1); "
                           "INSERT INTO USER (NAME) VALUES ('u'); "
                           "WITH RECURSIVE N(I) AS (SELECT 0 UNION ALL SELECT I + 1 FROM N WHERE I < 1999) "
                           "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) SELECT 1, 1, "
                           "date('2020-01-01', '+' || (I / 24) || ' day'), I % 24, 0, 0 FROM N;");
  };
  enum TOutcome { KeptAside, SaidAtTheEnd };
  const struct {
    const char* What;
    std::function<void(const std::string& Folder, const std::string& File)> Arrange;
    TOutcome Outcome;
    const char* Reason;
  } Cases[] = {
      {"a text file", [](const std::string&, const std::string& F) { Testing::WriteFile(F, "no database\n"); },
       KeptAside, ""},
      {"zeros", [](const std::string&, const std::string& F) { Testing::WriteFile(F, std::string(32768, '\0')); },
       KeptAside, ""},
      {"half a database",
       [&](const std::string& D, const std::string& F) {
         Sound(D + "/whole.db3");
         const std::string Whole = Testing::ReadFile(D + "/whole.db3");
         Testing::WriteFile(F, Whole.substr(0, Whole.size() / 2));
         std::remove((D + "/whole.db3").c_str());
       },
       KeptAside, ""},
      {"a symbolic link",
       [&](const std::string& D, const std::string& F) {
         Sound(D + "/elsewhere.db3");
         ASSERT_EQ(symlink((D + "/elsewhere.db3").c_str(), F.c_str()), 0);
       },
       SaidAtTheEnd, "is a symbolic link"},
      {"a folder others may write",
       [&](const std::string& D, const std::string& F) {
         Sound(F);
         ASSERT_EQ(chmod(D.c_str(), 0777), 0);
       },
       SaidAtTheEnd, "is writable by other users"},
  };
  int N = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Folder = DataFolder.File("case" + std::to_string(N++));
    ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
    setenv("METERIX_DATA_DIR", Folder.c_str(), 1);
    const std::string Db = Folder + "/Meterix.db3";
    C.Arrange(Folder, Db);
    const std::string Before = Testing::FileExists(Db) ? Testing::ReadFile(Db) : "";
    const std::string Errors = DataFolder.File("stderr" + std::to_string(N));

    TUdpLab Lab(40490);
    const Testing::TProcNetDev Start = Lab.Counters();
    const pid_t Pid = StartProgramSayingInto(Lab.Lab.A, Errors);
    ASSERT_GT(Pid, 0);
    Lab.Reaper.Pids.push_back(Pid);
    // The first reading (the base) is taken before the loop waits: traffic
    // starts after it.
    ASSERT_TRUE(Testing::WaitFor([&] { return HoldsRouteSocket(Pid) && WaitsForEvents(Pid); },
                                 Testing::DefaultWaitLimit, std::chrono::milliseconds(2)))
        << "the program never took its first reading";
    const std::string Datagram(30000, 'u');
    for (int I = 0; I < 400; ++I) ASSERT_GT(::send(Lab.Sender, Datagram.data(), Datagram.size(), 0), 0);
    const Testing::TProcNetDev End = Lab.Counters();
    const uint64_t In = End.RxBytes - Start.RxBytes, Out = End.TxBytes - Start.TxBytes;
    ASSERT_GT(Out, 400u * 30000);
    kill(Pid, SIGTERM);
    const int Status = Lab.WaitForEnd(Pid);
    ASSERT_NE(Status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
    const std::string Said = Testing::ReadFile(Errors);
    RecordProperty(std::string("stderr of ") + C.What, Said);
    if (C.Outcome == KeptAside) {
      std::vector<std::string> Kept;
      for (const auto& E : std::filesystem::directory_iterator(Folder))
        if (E.path().filename().string().rfind("Meterix.db3.damaged-", 0) == 0) Kept.push_back(E.path());
      ASSERT_EQ(Kept.size(), 1u) << "the unusable file was not kept aside";
      EXPECT_EQ(Testing::ReadFile(Kept[0]), Before) << "the kept file is not the one found";
      const auto [SavedIn, SavedOut] = SavedSums(Db);
      EXPECT_EQ(SavedOut, Out) << Said;
      EXPECT_EQ(SavedIn, In) << Said;
      EXPECT_EQ(Said.find("could not be saved"), std::string::npos) << Said;
      EXPECT_EQ(Testing::Sqlite3(Db, "PRAGMA integrity_check"), "ok\n");
    } else {
      EXPECT_NE(Said.find(std::to_string(In) + " bytes received and " + std::to_string(Out) +
                          " bytes sent could not be saved"),
                std::string::npos)
          << Said;
      EXPECT_NE(Said.find(C.Reason), std::string::npos) << Said;
      const std::string Target = Testing::FileExists(Folder + "/elsewhere.db3") ? Folder + "/elsewhere.db3" : Db;
      EXPECT_EQ(Testing::Sqlite3(Target, "SELECT COUNT(*) FROM USAGE WHERE DATA_IN > 0 OR DATA_OUT > 0"), "0\n")
          << "written where it was refused";
    }
    chmod(Folder.c_str(), 0700);
  }
}

// A database with a damaged page at the start (random bytes over one USAGE
// leaf page of 2,000 rows), traffic flowing, then SIGTERM: the file is kept
// aside byte for byte and nothing is written into it; the file in its place
// holds every row that could still be read and every byte of the session,
// and passes SQLite's own integrity check.
TEST_F(ProgramSession, ADamagedPageAtTheStartIsKeptAsideAndNothingReadableOrCountedIsLost) {
  METERIX_REQUIRE_NETNS();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const Testing::TDamagedPage Damage = Testing::DamageOneUsagePage(DbFile);
  TUdpLab Lab(40492);
  const Testing::TProcNetDev Before = Lab.Counters();
  const pid_t Pid = Lab.Start();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(WaitUntilCounting(TrafficLog)) << "the program never started counting";
  const std::string Datagram(30000, 'p');
  for (int I = 0; I < 400; ++I) ASSERT_GT(::send(Lab.Sender, Datagram.data(), Datagram.size(), 0), 0);
  ASSERT_TRUE(WaitForTicks(TrafficLog, 2)) << "the program stopped counting";
  const Testing::TProcNetDev After = Lab.Counters();
  kill(Pid, SIGTERM);
  const int Status = Lab.WaitForEnd(Pid);
  ASSERT_NE(Status, -1) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
  std::vector<std::string> Kept;
  for (const auto& E : std::filesystem::directory_iterator(DataFolder.Path()))
    if (E.path().filename().string().rfind("Meterix.db3.damaged-", 0) == 0) Kept.push_back(E.path());
  ASSERT_EQ(Kept.size(), 1u) << "the damaged file was not kept aside";
  EXPECT_TRUE(Testing::ReadFile(Kept[0]) == Damage.Bytes) << "the damaged file was written to";
  EXPECT_EQ(Testing::Sqlite3(DbFile, "PRAGMA integrity_check"), "ok\n");
  const auto [In, Out] = SavedSums(DbFile);
  EXPECT_GT(After.TxBytes - Before.TxBytes, 400u * 30000);
  EXPECT_EQ(Out, After.TxBytes - Before.TxBytes);
  EXPECT_EQ(In, After.RxBytes - Before.RxBytes);
  int64_t Readable = 0;
  for (const std::string& Row : Testing::UsageRows(DbFile))
    if (Damage.Rows.count(Row)) ++Readable;
  EXPECT_EQ(Readable, Damage.RowsBefore - Damage.RowsLost) << "rows that could be read were lost";
}

// Pid's network namespace has a TCP socket listening on Port.
bool ListensOn(pid_t Pid, uint16_t Port) {
  char Local[8];
  std::snprintf(Local, sizeof Local, ":%04X", Port);
  for (const char* Table : {"/net/tcp", "/net/tcp6"}) {
    std::ifstream Sockets("/proc/" + std::to_string(Pid) + Table);
    std::string Line;
    std::getline(Sockets, Line);  // the column names
    while (std::getline(Sockets, Line)) {
      std::istringstream Fields(Line);
      std::string Slot, LocalAddress, Remote, State;
      Fields >> Slot >> LocalAddress >> Remote >> State;
      if (State == "0A" && LocalAddress.size() > 5 && LocalAddress.compare(LocalAddress.size() - 5, 5, Local) == 0)
        return true;
    }
  }
  return false;
}

// The collecting role is taken on a worker, so it may arrive at any moment
// of the start: here another program holds the data folder's lock until the
// program has taken its first reading and waits for its first tick, and
// lets go at a different moment around that tick at each of many starts,
// beside busy loops that stretch the start as a loaded machine does.
// Whenever the role arrives, the uptime monitor pings (its rows grow) and
// peer sync listens, as the options say.
TEST_F(ProgramSession, TheUptimeMonitorAndPeerSyncStartWheneverTheCollectingRoleArrives) {
  METERIX_REQUIRE_NETNS();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Testing::Sqlite3(DbFile, std::string("INSERT INTO CONFIG VALUES ('EnableUptime', '1'); "
                                       "INSERT INTO CONFIG VALUES ('EnablePeerSync', '1'); "
                                       "INSERT INTO CONFIG VALUES ('UptimeTargets', '") +
                               TVethLab::AddrB + "');");
  TUdpLab Lab(40417);
  std::atomic<bool> Busy{true};
  std::vector<std::thread> Load;
  for (unsigned I = 0; I < std::max(2u, std::thread::hardware_concurrency() / 2); ++I)
    Load.emplace_back([&Busy] {
      uint64_t Spin = 0;
      while (Busy.load(std::memory_order_relaxed)) Spin = Spin * 6364136223846793005ULL + 1;
      return Spin;
    });
  struct TStopLoad {
    std::atomic<bool>& Busy;
    std::vector<std::thread>& Load;
    ~TStopLoad() {
      Busy = false;
      for (std::thread& T : Load) T.join();
    }
  } StopLoad{Busy, Load};

  const std::string Lock = DataFolder.File("Meterix.lock");
  auto Pings = [&] { return Testing::Sqlite3(DbFile, "SELECT COALESCE(SUM(PING_COUNT), 0) FROM UPTIME"); };
  constexpr int Starts = 8;
  for (int Start = 0; Start < Starts; ++Start) {
    SCOPED_TRACE("start " + std::to_string(Start));
    const int Held = ::open(Lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(Held, 0);
    ASSERT_EQ(flock(Held, LOCK_EX), 0);
    const std::string PingsBefore = Pings();
    const pid_t Pid = Lab.Start();
    ASSERT_GT(Pid, 0);
    // Past its first reading, waiting in its loop for the first tick.
    EXPECT_TRUE(Testing::WaitFor([&] { return HoldsRouteSocket(Pid) && WaitsForEvents(Pid); },
                                 Testing::DefaultWaitLimit, std::chrono::milliseconds(2)))
        << "the program never got through its start";
    // Let go a little later at each start: from before the first tick to
    // well after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150 * Start));
    ::close(Held);
    EXPECT_EQ(WaitForHolder(Lock, Pid, EventLimitMs), Pid) << "the program never became the collecting one";
    EXPECT_TRUE(Testing::WaitFor([&] { return Pings() != PingsBefore; }, std::chrono::seconds(30),
                                 std::chrono::milliseconds(100)))
        << "the uptime monitor never pinged";
    EXPECT_TRUE(Testing::WaitFor([&] { return ListensOn(Pid, 8703); }, std::chrono::seconds(30),
                                 std::chrono::milliseconds(100)))
        << "peer sync never listened";
    kill(Pid, SIGTERM);
    const int Status = Lab.WaitForEnd(Pid);
    ASSERT_NE(Status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
  }
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

using Testing::HelperLinks;

// Per-application counting end to end: the program, root in a namespace,
// runs its collector helper (beside it in the build); python sends known
// datagrams from two processes of one executable to a peer namespace; after
// SIGTERM the usage database holds exactly their payload for python, in one
// PROCESS row, and the "Applications" adapter's row is their sum.
TEST_F(ProgramSession, CountsApplicationsExactlyAndSavesThemAtSigterm) {
  METERIX_REQUIRE_NETNS();
  if (::geteuid() != 0) GTEST_SKIP() << "the collector helper needs root or its capabilities";
  TVethLab Lab;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Testing::Sqlite3(DbFile, std::string("INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('") +
                               "{FD3C622F-5474-4170-962E-5109B8816378}', 3, 'Applications', 1); "
                               "INSERT INTO CONFIG VALUES ('TrackMode', '1');");
  const std::string Script = std::string(METERIX_SOURCE_DIR) + "/traffic/tests/collector_traffic.py";
  const auto Peer = [&](const char* Port) {
    return Lab.B.Run([&] {
      pid_t Pid = 0;
      const char* Argv[] = {"/usr/bin/python3", Script.c_str(), "udp-server", Port, "100", "400", nullptr};
      posix_spawn(&Pid, Argv[0], nullptr, nullptr, const_cast<char**>(Argv), environ);
      return Pid;
    });
  };
  TReaper Reaper;
  Reaper.Pids.push_back(Peer("9400"));
  Reaper.Pids.push_back(Peer("9401"));

  const pid_t Pid = StartProgram(Lab.A);
  ASSERT_GT(Pid, 0);
  Reaper.Pids.push_back(Pid);
  ASSERT_EQ(WaitForHolder(DataFolder.File("Meterix.lock"), Pid, EventLimitMs), Pid);
  // The collector counts once its helper has attached its three programs
  // (then it says hello).
  ASSERT_TRUE(Testing::WaitFor([&] { return HelperLinks(Pid) >= 3; })) << "the collector helper never attached";
  for (const char* Port : {"9400", "9401"}) {
    std::string Output;
    const int Rc = Lab.A.Run([&] {
      return Testing::RunProgram({"/usr/bin/python3", Script, "udp-client", TVethLab::AddrB, Port, "100", "1200", "400"},
                                 &Output);
    });
    ASSERT_EQ(Rc, 0) << Output;
  }
  // The last datagrams are in the helper's counters; a few ticks take
  // them in.
  ASSERT_TRUE(WaitForTicks(TrafficLog, 3)) << "the program stopped counting";
  kill(Pid, SIGTERM);
  const int Status = FinishWithin(Pid, 15000);
  ASSERT_NE(Status, -1) << "SIGTERM did not end the program";
  std::erase(Reaper.Pids, Pid);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;

  const std::string Python = std::filesystem::canonical("/usr/bin/python3").string();
  EXPECT_EQ(Testing::Sqlite3(DbFile, "SELECT P.FILE_NAME || ' ' || SUM(PU.DATA_IN) || ' ' || SUM(PU.DATA_OUT) "
                                     "FROM PROCESS_USAGE PU JOIN PROCESS P ON P.ID = PU.PROCESS_ID GROUP BY P.ID"),
            Python + " 80000 240000\n");
  EXPECT_EQ(Testing::Sqlite3(DbFile, "SELECT COUNT(*) FROM PROCESS"), "1\n");
  EXPECT_EQ(Testing::Sqlite3(DbFile, "SELECT SUM(DATA_IN) || ' ' || SUM(DATA_OUT) FROM USAGE JOIN ADAPTER A ON "
                                     "A.ID = ADAPTER_ID WHERE A.KIND = 3"),
            "80000 240000\n");
}

// The desktop side of a start: on a bare X server (no window manager, so
// the saved outer bounds are the window's own), an adapter marked "Open at
// Startup" gets its graph window at its saved place, and the graph hot key,
// pressed through the X server, closes and opens it again.
TEST_F(ProgramSession, APinnedAdapterOpensItsGraphAtItsPlaceAndTheHotKeyTogglesIt) {
  METERIX_REQUIRE_NETNS();
  if (const std::string Tool = Testing::MissingProgram({"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwininfo"});
      !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  Testing::TXvfbServer Server;
  ASSERT_TRUE(Server.Up());
  // Ctrl+Alt+G as the program stores a shortcut: key code and modifier bits.
  Testing::Sqlite3(DbFile,
                   "UPDATE ADAPTER SET GRAPH_PINNED = 1, GRAPH_LEFT = 40, GRAPH_TOP = 60, GRAPH_WIDTH = 320, "
                   "GRAPH_HEIGHT = 140 WHERE NAME = 'mtx0'; "
                   "INSERT INTO CONFIG VALUES ('GraphHotkey', '" + std::to_string(0x4000 | 0x8000 | 'G') + "');");
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DISPLAY", Server.Display().c_str(), 1);
  TUdpLab Lab(40411);
  const pid_t Pid = Lab.Start();
  ASSERT_GT(Pid, 0);
  // The graph window carries the adapter's description as its title.
  auto Graph = [] { return Testing::FindVisibleWindow("^mtx0$"); };
  auto WaitFor = [](const std::function<bool()>& Done) { return Testing::WaitFor(Done, Testing::DefaultWaitLimit, Slow); };
  ASSERT_TRUE(WaitFor([&] { return !Graph().empty(); })) << "no graph window appeared";
  const std::string Info = Testing::ToolOutput({"/usr/bin/xwininfo", "-id", Graph()});
  for (const char* Line : {"Absolute upper-left X:  40", "Absolute upper-left Y:  60", "Width: 320", "Height: 140"})
    EXPECT_NE(Info.find(Line), std::string::npos) << Line << " in\n" << Info;

  Testing::ToolOutput({"/usr/bin/xdotool", "key", "ctrl+alt+g"});
  EXPECT_TRUE(WaitFor([&] { return Graph().empty(); })) << "the hot key did not close the window";
  Testing::ToolOutput({"/usr/bin/xdotool", "key", "ctrl+alt+g"});
  EXPECT_TRUE(WaitFor([&] { return !Graph().empty(); })) << "the hot key did not open the window again";

  kill(Pid, SIGTERM);
  EXPECT_NE(Lab.WaitForEnd(Pid), -1);
  unsetenv("DISPLAY");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The DarkMode option as the program reads it at start: with 1 its windows
// (the pinned graph window here) carry _GTK_THEME_VARIANT "dark" for the
// window manager's title bar, with 0 they carry none.
TEST_F(ProgramSession, DarkModeOptionMarksTheWindowsDarkOnlyWhenOn) {
  METERIX_REQUIRE_NETNS();
  if (const std::string Tool = Testing::MissingProgram({"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xprop"});
      !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  Testing::TXvfbServer Server;
  ASSERT_TRUE(Server.Up());
  Testing::Sqlite3(DbFile, "UPDATE ADAPTER SET GRAPH_PINNED = 1 WHERE NAME = 'mtx0';");
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DISPLAY", Server.Display().c_str(), 1);
  auto Graph = [] { return Testing::FindVisibleWindow("^mtx0$"); };
  auto WaitFor = [](const std::function<bool()>& Done) { return Testing::WaitFor(Done, Testing::DefaultWaitLimit, Slow); };
  for (int Option : {1, 0}) {
    SCOPED_TRACE("DarkMode " + std::to_string(Option));
    Testing::Sqlite3(DbFile, "INSERT OR REPLACE INTO CONFIG VALUES ('DarkMode', " + std::to_string(Option) + ");");
    TUdpLab Lab(40413);
    const pid_t Pid = Lab.Start();
    ASSERT_GT(Pid, 0);
    ASSERT_TRUE(WaitFor([&] { return !Graph().empty(); })) << "no graph window appeared";
    const std::string Seen = Testing::ToolOutput({"/usr/bin/xprop", "-id", Graph(), "_GTK_THEME_VARIANT"});
    if (Option == 1) {
      EXPECT_NE(Seen.find("_GTK_THEME_VARIANT(UTF8_STRING) = \"dark\""), std::string::npos) << Seen;
    } else {
      EXPECT_EQ(Seen.find("= "), std::string::npos) << Seen;
    }
    kill(Pid, SIGTERM);
    EXPECT_NE(Lab.WaitForEnd(Pid), -1);
  }
  unsetenv("DISPLAY");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// With no DarkMode stored, the option's default is the desktop's scheme as
// the program hears it from the desktop portal: a session bus of the
// test's own with the portal and its GTK back end reading a gsettings
// keyfile that prefers dark.  gsettings itself is not on the program's
// PATH, so only the portal can tell it.
TEST_F(ProgramSession, DarkModeDefaultFollowsTheDesktopPortal) {
  METERIX_REQUIRE_NETNS();
  if (const std::string Tool = Testing::MissingProgram({"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xprop",
                                                       "/usr/bin/dbus-daemon", "/usr/bin/gsettings",
                                                       "/usr/libexec/xdg-desktop-portal",
                                                       "/usr/libexec/xdg-desktop-portal-gtk"});
      !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  Testing::TXvfbServer Server;
  ASSERT_TRUE(Server.Up());
  setenv("DISPLAY", Server.Display().c_str(), 1);

  // A session bus on a socket path (abstract sockets do not cross into the
  // program's network namespace) where the portal can be started.
  std::string BusOut;
  ASSERT_EQ(Testing::RunProgram({"/usr/bin/dbus-daemon", "--session", "--address=unix:dir=" + DataFolder.Path(),
                                 "--fork", "--print-address=1", "--print-pid=1"},
                                &BusOut),
            0);
  std::istringstream BusLines(BusOut);
  std::string Address;
  long BusPid = 0;
  BusLines >> Address >> BusPid;
  ASSERT_GT(BusPid, 0) << BusOut;
  struct TKillBus {
    pid_t Pid;
    ~TKillBus() { kill(Pid, SIGTERM); }
  } KillBus{pid_t(BusPid)};
  setenv("DBUS_SESSION_BUS_ADDRESS", Address.c_str(), 1);
  setenv("GSETTINGS_BACKEND", "keyfile", 1);
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  ASSERT_EQ(Testing::RunProgram({"/usr/bin/gsettings", "set", "org.gnome.desktop.interface", "color-scheme",
                                 "prefer-dark"}),
            0);
  ASSERT_EQ(Testing::RunProgram({"/usr/bin/dbus-update-activation-environment", "DISPLAY", "GSETTINGS_BACKEND",
                                 "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP"}),
            0);
  // Started once before the program, which waits only briefly for it.
  std::string Read;
  Testing::RunProgram({"/usr/bin/gdbus", "call", "--session", "--timeout", "60", "--dest",
                       "org.freedesktop.portal.Desktop", "--object-path", "/org/freedesktop/portal/desktop",
                       "--method", "org.freedesktop.portal.Settings.Read", "org.freedesktop.appearance", "color-scheme"},
                      &Read);
  ASSERT_NE(Read.find("uint32 1"), std::string::npos) << "the portal answered " << Read;

  Testing::Sqlite3(DbFile, "UPDATE ADAPTER SET GRAPH_PINNED = 1 WHERE NAME = 'mtx0';");
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  TUdpLab Lab(40415);
  const std::string OldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", DataFolder.File("no-programs").c_str(), 1);
  const pid_t Pid = Lab.Start();
  setenv("PATH", OldPath.c_str(), 1);
  ASSERT_GT(Pid, 0);
  auto Graph = [] { return Testing::FindVisibleWindow("^mtx0$"); };
  ASSERT_TRUE(Testing::WaitFor([&] { return !Graph().empty(); }, Testing::DefaultWaitLimit, Slow))
      << "no graph window appeared";
  const std::string Seen = Testing::ToolOutput({"/usr/bin/xprop", "-id", Graph(), "_GTK_THEME_VARIANT"});
  EXPECT_NE(Seen.find("_GTK_THEME_VARIANT(UTF8_STRING) = \"dark\""), std::string::npos) << Seen;
  kill(Pid, SIGTERM);
  EXPECT_NE(Lab.WaitForEnd(Pid), -1);
  for (const char* Name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND", "XDG_CURRENT_DESKTOP"})
    unsetenv(Name);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// A window's pixels as the X server holds them (ImageMagick's import, a
// binary PPM), sorted by colour.  Red and green are the series colours the
// test stores; the legend under the plot uses them too, so only rows above
// AboveRow are counted, and TopRow tells the highest row holding either.
struct TSeriesPixels {
  long Red = 0, Green = 0;
  int Height = 0, TopRow = -1;
};

TSeriesPixels CountSeriesPixels(const std::string& Window, const std::string& File, int AboveRow) {
  TSeriesPixels Counts;
  if (Testing::RunProgram({"/usr/bin/import", "-window", Window, "-depth", "8", "ppm:" + File}) != 0) return Counts;
  std::ifstream In(File, std::ios::binary);
  std::string Magic;
  int Width = 0, Height = 0, Max = 0;
  In >> Magic >> Width >> Height >> Max;
  In.get();
  if (Magic != "P6" || Max != 255 || Width <= 0 || Height <= 0) return Counts;
  std::vector<unsigned char> Bytes(size_t(Width) * size_t(Height) * 3);
  In.read(reinterpret_cast<char*>(Bytes.data()), std::streamsize(Bytes.size()));
  if (In.gcount() != std::streamsize(Bytes.size())) return Counts;
  Counts.Height = Height;
  Counts.TopRow = Height;
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) {
      const unsigned char* P = &Bytes[(size_t(Y) * size_t(Width) + size_t(X)) * 3];
      // One colour clearly ahead: a series line drawn over the other's
      // area is blended with it.
      const bool Red = P[0] >= 80 && P[0] >= 2 * P[1] && P[2] <= 40;
      const bool Green = P[1] >= 80 && P[1] >= 2 * P[0] && P[2] <= 40;
      if ((Red || Green) && Counts.TopRow == Height) Counts.TopRow = Y;
      if (Y >= AboveRow) continue;
      Counts.Red += Red;
      Counts.Green += Green;
    }
  return Counts;
}

// The pinned adapter's graph window on a bare X server draws nothing in
// the series colours while the link is quiet, and both receive and send
// columns once UDP crosses the link both ways.
TEST_F(ProgramSession, TrafficDrawsReceiveAndSendColumnsInThePinnedGraphWindow) {
  METERIX_REQUIRE_NETNS();
  if (const std::string Tool = Testing::MissingProgram({"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/import"});
      !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  Testing::TXvfbServer Server;
  ASSERT_TRUE(Server.Up());
  // Colours are stored blue-green-red: 0x0000FF is red.  No bars and no
  // toolbar, whose pictures could hold either colour.
  Testing::Sqlite3(DbFile,
                   "UPDATE ADAPTER SET GRAPH_PINNED = 1, GRAPH_LEFT = 40, GRAPH_TOP = 60, GRAPH_WIDTH = 320, "
                   "GRAPH_HEIGHT = 160 WHERE NAME = 'mtx0'; "
                   "INSERT INTO CONFIG VALUES ('RecvColor', '255'), ('SendColor', '65280'), ('BackColor', '0'), "
                   "('TextColor', '16777215'), ('EnableGradient', '0'), ('DisplayAnibars', '0'), "
                   "('GraphToolbar', '0');");
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DISPLAY", Server.Display().c_str(), 1);
  struct TRestoreDisplay {
    ~TRestoreDisplay() {
      unsetenv("DISPLAY");
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
  } RestoreDisplay;
  TUdpLab Lab(40412);
  // The way back, so that the counted end receives too.
  const int BackReceiver = Testing::OpenUdpReceiver(Lab.Lab.A, TVethLab::AddrA, 40413);
  const int BackSender = Testing::OpenUdpSender(Lab.Lab.B, TVethLab::AddrA, 40413);
  ASSERT_GE(BackReceiver, 0);
  ASSERT_GE(BackSender, 0);
  const pid_t Pid = Lab.Start();
  ASSERT_GT(Pid, 0);
  auto Graph = [] { return Testing::FindVisibleWindow("^mtx0$"); };
  auto WaitFor = [](const std::function<bool()>& Done) { return Testing::WaitFor(Done, Testing::DefaultWaitLimit, Slow); };
  ASSERT_TRUE(WaitFor([&] { return !Graph().empty(); })) << "no graph window appeared";
  const std::string Window = Graph();
  const std::string Shot = DataFolder.File("graph.ppm");
  // Quiet for three ticks: the series colours only along the bottom (the
  // zero line and the legend), no column above it.
  ASSERT_TRUE(WaitForTicks(TrafficLog, 3)) << "the program stopped counting";
  const TSeriesPixels Quiet = CountSeriesPixels(Window, Shot, 0);
  ASSERT_GT(Quiet.Height, 0) << "no screenshot of window " << Window;
  EXPECT_GE(Quiet.TopRow, Quiet.Height * 3 / 4) << "a series drawn high up while the link is quiet";

  // Then steady traffic both ways until both colours rise above that line.
  const std::vector<char> Bytes(1000, 'x');
  TSeriesPixels Busy;
  Testing::WaitFor(
      [&] {
        for (int I = 0; I < 50; ++I) {
          EXPECT_GT(::send(Lab.Sender, Bytes.data(), Bytes.size(), 0), 0);
          EXPECT_GT(::send(BackSender, Bytes.data(), Bytes.size() / 2, 0), 0);
        }
        Busy = CountSeriesPixels(Window, Shot, Quiet.TopRow);
        return Busy.Red >= 20 && Busy.Green >= 20;
      },
      Testing::DefaultWaitLimit, std::chrono::milliseconds(250));
  EXPECT_GE(Busy.Red, 20) << "receive columns above row " << Quiet.TopRow;
  EXPECT_GE(Busy.Green, 20) << "send columns above row " << Quiet.TopRow;
  ::close(BackSender);
  ::close(BackReceiver);

  kill(Pid, SIGTERM);
  EXPECT_NE(Lab.WaitForEnd(Pid), -1);
}


// The popup menu of ours on the screen, or empty: a window of ours on the
// root window that the window manager does not frame.
std::string ShownMenu() {
  std::istringstream Ids(Testing::ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "meterix"}));
  for (std::string Id; Ids >> Id;) {
    const Testing::TX11WindowFacts F = Testing::QueryX11Window(Id, true);
    if (F.Found && F.Viewable && F.Parent == F.Root &&
        Testing::ToolOutput({"/usr/bin/xwininfo", "-id", Id}).find("Override Redirect State: yes") != std::string::npos)
      return Id;
  }
  return {};
}

bool MenuShown() { return !ShownMenu().empty(); }

// SIGTERM while everything a desktop user keeps open is open: a window
// manager, a tray panel holding the icon, the pinned graph window, the
// taskbar widget's option on, and the tray menu open.  Every time the
// program ends with status 0 and its exit save holds every byte the kernel
// counted; the sanitizer build turns any fault on that way out into a
// failed status.
TEST_F(ProgramSession, SigtermWithTheTrayMenuOpenAndTheGraphPinnedEndsCleanlyAndSaves) {
  METERIX_REQUIRE_NETNS();
  if (const std::string Tool = Testing::MissingProgram({"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/trayer",
                                                        "/usr/bin/xdotool", "/usr/bin/xwininfo"});
      !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  Testing::TTrayDesktop Desktop;
  ASSERT_TRUE(Desktop.Up(DataFolder));
  Testing::Sqlite3(DbFile, "UPDATE ADAPTER SET GRAPH_PINNED = 1, GRAPH_LEFT = 300, GRAPH_TOP = 200, "
                           "GRAPH_WIDTH = 320, GRAPH_HEIGHT = 160 WHERE NAME = 'mtx0'; "
                           "INSERT OR REPLACE INTO CONFIG VALUES ('TaskBar', '1');");
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  auto WaitFor = [](const std::function<bool()>& Done) { return Testing::WaitFor(Done, Testing::DefaultWaitLimit, Slow); };
  for (int Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    bool GraphShown = false, IconEmbedded = false, MenuOpen = false;
    const TSession S = RunSession(DbFile, TrafficLog, uint16_t(40430 + Round), [&](pid_t Pid) {
      GraphShown = WaitFor([] { return !Testing::FindVisibleWindow("^mtx0$").empty(); });
      IconEmbedded = WaitFor([] { return !Testing::EmbeddedTrayIcon().empty(); });
      if (IconEmbedded)
        MenuOpen = WaitFor([] {
          // A click may land while the icon is being remapped: click again.
          if (MenuShown()) return true;
          Testing::ToolOutput({"/usr/bin/xdotool", "mousemove", "--window", Testing::EmbeddedTrayIcon(), "6", "6", "click", "3"});
          return Testing::WaitFor([] { return MenuShown(); }, std::chrono::seconds(2), Slow);
        });
      kill(Pid, SIGTERM);
    });
    EXPECT_TRUE(GraphShown) << "no pinned graph window";
    EXPECT_TRUE(IconEmbedded) << "the tray icon was not taken into the panel";
    EXPECT_TRUE(MenuOpen) << "the tray menu did not open";
    ASSERT_NE(S.Status, -1) << "SIGTERM did not end the program";
    EXPECT_TRUE(WIFEXITED(S.Status) && WEXITSTATUS(S.Status) == 0)
        << (WIFSIGNALED(S.Status) ? std::string("killed by ") + strsignal(WTERMSIG(S.Status))
                                  : "status " + std::to_string(S.Status));
    EXPECT_GT(S.KernelOut, 2u * 4 * 900 * 20);
    EXPECT_EQ(S.SavedOut, S.KernelOut);
    EXPECT_EQ(S.SavedIn, S.KernelIn);
  }
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

using Testing::EmbeddedTrayIcon;
using Testing::ReadWindow;
using Testing::TOcrWord;
using Testing::OpenMenus;
using Testing::OpenTrayMenu;

// Pixels of the window in a colour, give or take the antialiasing.
int PixelsOf(const std::string& Window, const std::string& Png, int R, int G, int B) {
  EXPECT_EQ(Testing::RunProgram({"/usr/bin/import", "-window", Window, Png}), 0);
  std::string Text;
  Testing::RunProgram({"/usr/bin/convert", Png, "-depth", "8", "txt:-"}, &Text);
  char Want[16];
  std::snprintf(Want, sizeof Want, "#%02X%02X%02X", R, G, B);
  int Count = 0;
  for (size_t At = Text.find(Want); At != std::string::npos; At = Text.find(Want, At + 1)) ++Count;
  return Count;
}

// The end-to-end pictures stay for a person to judge.
std::string Artifact(const std::string& Name) {
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  return std::string(METERIX_ARTIFACT_DIR) + "/program_quota_" + Name;
}

std::string OurWindow(const std::string& Title) {
  std::istringstream Ids(Testing::ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", Title}));
  std::string Id;
  Ids >> Id;
  return Id;
}

// Real UDP across the counted veth takes a 2 MB day quota past its alert
// level: the first minute's check shows the reminder with the percentage
// the stored usage gives.  The tray menu's "Quota..." (found on the screen
// by OCR) opens "My Quota" with an over-budget ring; the set-up to 20 MB
// turns it to under budget, and the quota is stored when the window closes.
TEST_F(ProgramSession, QuotaReminderAndWindowOnRealTraffic) {
  METERIX_REQUIRE_NETNS();
  Testing::TTrayDesktop Desktop;
  METERIX_OCR_DESKTOP_UP(Desktop, DataFolder);
  Testing::Sqlite3(DbFile,
                   "UPDATE HOUR SET STATUS = 'P';"
                   "INSERT OR REPLACE INTO CONFIG VALUES ('QuotaKind', '0'), ('QuotaHours', '0'), ('QuotaTraffic', "
                   "'0'), ('QuotaUnit', '0'), ('QuotaOnPeakAllowance', '2'), ('QuotaNotifyEnabled', '1'), "
                   "('QuotaNotifyThreshold', '75'), ('QuotaNextNotify', '2000-01-01 00:00:00')");
  const auto Minute = std::chrono::seconds(90);
  auto WaitFor = [](const std::function<bool()>& Done, std::chrono::milliseconds Limit = Testing::DefaultWaitLimit) {
    return Testing::WaitFor(Done, Limit, Slow);
  };

  TUdpLab Lab(40470);
  const Testing::TProcNetDev AtStart = Lab.Counters();
  const pid_t Pid = Lab.Start();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(WaitUntilCounting(TrafficLog)) << "the program never started counting";
  const std::string Bytes(1000, 'q');
  for (int I = 0; I < 5000; ++I) ASSERT_GT(::send(Lab.Sender, Bytes.data(), Bytes.size(), 0), 0);

  // The reminder, at the first minute's check.
  std::string Reminder;
  ASSERT_TRUE(WaitFor([&] { return !(Reminder = OurWindow("^Meterix Notification$")).empty(); }, Minute))
      << "no quota reminder";
  const auto [In, Out] = SavedSums(DbFile);
  const uint64_t Percent = (In + Out) * 100 / (2u << 20);
  std::string Said;
  for (const TOcrWord& W : ReadWindow(Reminder, Artifact("reminder.png"))) Said += W.Text + " ";
  EXPECT_GT(Percent, 200u);
  // Rounded half to even: the stored sum gives one of two neighbours.
  EXPECT_TRUE(Said.find(std::to_string(Percent) + "%") != std::string::npos ||
              Said.find(std::to_string(Percent + 1) + "%") != std::string::npos)
      << "the reminder said: " << Said << "; stored: " << In + Out << " bytes";

  // The reminder stays on top: closed, it no longer covers the window.
  Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Reminder, "key", "alt+F4"});
  ASSERT_TRUE(WaitFor([] { return OurWindow("^Meterix Notification$").empty(); })) << "the reminder stayed";

  // More traffic after the minute's save: opening the window saves it.
  for (int I = 0; I < 500; ++I) ASSERT_GT(::send(Lab.Sender, Bytes.data(), Bytes.size(), 0), 0);
  const Testing::TProcNetDev Burst = Lab.Counters();

  // "Quota..." of the tray menu, found on the screen.
  ASSERT_TRUE(WaitFor([] { return !Testing::EmbeddedTrayIcon().empty(); })) << "the tray icon was not taken into the panel";
  ASSERT_TRUE(WaitFor([] {
    if (MenuShown()) return true;
    Testing::ToolOutput({"/usr/bin/xdotool", "mousemove", "--window", Testing::EmbeddedTrayIcon(), "6", "6", "click", "3"});
    return Testing::WaitFor([] { return MenuShown(); }, std::chrono::seconds(2), Slow);
  })) << "the tray menu did not open";
  // The largest unframed window of ours is the menu.
  std::string Menu;
  {
    std::istringstream Ids(Testing::ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "meterix"}));
    long Largest = 0;
    for (std::string Id; Ids >> Id;) {
      const Testing::TX11WindowFacts F = Testing::QueryX11Window(Id, true);
      if (F.Found && F.Viewable && F.Parent == F.Root && long(F.Width) * F.Height > Largest &&
          Testing::ToolOutput({"/usr/bin/xwininfo", "-id", Id}).find("Override Redirect State: yes") !=
              std::string::npos) {
        Largest = long(F.Width) * F.Height;
        Menu = Id;
      }
    }
  }
  ASSERT_FALSE(Menu.empty());
  std::optional<TOcrWord> Item;
  for (const TOcrWord& W : ReadWindow(Menu, Artifact("menu.png")))
    if (W.Text.rfind("Quota", 0) == 0) Item = W;
  ASSERT_TRUE(Item) << "no \"Quota...\" in the tray menu";
  Testing::ToolOutput({"/usr/bin/xdotool", "mousemove", "--window", Menu, "--sync",
                       std::to_string((Item->Left + Item->Width / 2) / 3), std::to_string((Item->Top + Item->Height / 2) / 3),
                       "click", "1"});
  std::string Quota;
  ASSERT_TRUE(WaitFor([&] { return !(Quota = OurWindow("^My Quota$")).empty(); })) << "no quota window";
  EXPECT_GE(SavedSums(DbFile).second, Burst.TxBytes - AtStart.TxBytes) << "opening saves what was counted";
  // Over budget: red, no green ring.
  ASSERT_TRUE(WaitFor([&] { return PixelsOf(Quota, Artifact("quota-over.png"), 239, 68, 68) > 500; }));
  EXPECT_LT(PixelsOf(Quota, Artifact("quota-over.png"), 16, 185, 129), 50);

  // The set-up: Settings... has the focus; the dialog's fifth control is
  // the allowance.
  Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Quota});
  Testing::ToolOutput({"/usr/bin/xdotool", "key", "space"});
  std::string Setup;
  ASSERT_TRUE(WaitFor([&] { return !(Setup = OurWindow("^Set up Quota$")).empty(); })) << "no set-up dialog";
  Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Setup});
  Testing::ToolOutput({"/usr/bin/xdotool", "key", "Tab", "Tab", "Tab", "Tab", "ctrl+a", "2", "0", "Return"});
  ASSERT_TRUE(WaitFor([&] { return OurWindow("^Set up Quota$").empty(); })) << "OK did not close the dialog";
  EXPECT_TRUE(WaitFor([&] { return PixelsOf(Quota, Artifact("quota-under.png"), 16, 185, 129) > 500; }))
      << "no green ring at 20 MB";
  EXPECT_LT(PixelsOf(Quota, Artifact("quota-under.png"), 239, 68, 68), 50);

  // Closing stores it.
  Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Quota});
  Testing::ToolOutput({"/usr/bin/xdotool", "key", "alt+F4"});
  ASSERT_TRUE(WaitFor([&] { return OurWindow("^My Quota$").empty(); })) << "the window did not close";
  EXPECT_TRUE(WaitFor([&] {
    return Testing::Sqlite3(DbFile, "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'QuotaOnPeakAllowance'") ==
           "20\n";
  }));
  kill(Pid, SIGTERM);
  const int Status = Lab.WaitForEnd(Pid);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
}


// One line of a menu as OCR read it, its middle in the window's own
// pixels, and its letters and digits in lower case for matching.
struct TMenuLine {
  std::string Text, Key;
  int X = 0, Y = 0;
};

std::string MenuKey(const std::string& Text) {
  std::string Key;
  for (const unsigned char C : Text)
    if (std::isalnum(C)) Key += char(std::tolower(C));
  return Key;
}

std::vector<TMenuLine> ReadMenu(const std::string& Menu, const std::string& Png) {
  std::vector<TMenuLine> Lines;
  for (const TOcrWord& W : ReadWindow(Menu, Png)) {
    const int Middle = (W.Top + W.Height / 2) / 3;
    auto Line = std::find_if(Lines.begin(), Lines.end(), [&](const TMenuLine& L) { return std::abs(L.Y - Middle) < 6; });
    if (Line == Lines.end()) {
      Lines.push_back({W.Text, "", (W.Left + W.Width / 2) / 3, Middle});
    } else {
      Line->Text += " " + W.Text;
    }
  }
  // Checkmarks and arrows come out as stray marks: a line is its words.
  std::erase_if(Lines, [](TMenuLine& L) { return (L.Key = MenuKey(L.Text)).size() < 3; });
  return Lines;
}

// Every item of the real tray menu, found on the screen by OCR and clicked
// one after the other in a fresh menu: each opens its window, dialog or
// submenu, whose title xdotool finds, or flips its stored option; an item
// the table does not know fails the test.  The data folder has its adapter
// already, so no first-run welcome comes first.
TEST_F(ProgramSession, EveryTrayMenuItemOpensWhatItSays) {
  METERIX_REQUIRE_NETNS();
  Testing::TTrayDesktop Desktop;
  METERIX_OCR_DESKTOP_UP(Desktop, DataFolder);
  auto WaitFor = [](const std::function<bool()>& Done) { return Testing::WaitFor(Done, std::chrono::seconds(30), Slow); };
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  auto TrayArtifact = [](const std::string& Name) { return std::string(METERIX_ARTIFACT_DIR) + "/program_tray_" + Name; };
  auto Stored = [&](const char* Name) {
    return Testing::Sqlite3(DbFile, std::string("SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = '") + Name + "'");
  };
  enum TKind { Window, Box, Toggle, Submenu, Quits };
  struct TItem {
    const char* Text;
    TKind Kind;
    const char* Title;   // Window, Box: the title it opens with
    const char* Parent;  // the submenu holding it, or none
  };
  const TItem Items[] = {
      {"mtx0", Window, "^mtx0$", nullptr},
      {"Speed Test", Window, "^Speed Test$", nullptr},
      {"Usage Report", Window, "^Usage Report for ", nullptr},
      {"Quota...", Window, "^My Quota$", nullptr},
      {"Settings...", Window, "^Settings$", nullptr},
      {"Display Speed in Taskbar", Toggle, "TaskBar", nullptr},
      {"Connection Monitor", Window, "^Connection Monitor$", nullptr},
      {"Netstat", Window, "^Netstat$", nullptr},
      {"Help", Box, "^Meterix$", nullptr},
      {"Meterix", Submenu, nullptr, nullptr},
      {"About Meterix", Window, "^About$", "Meterix"},
      {"Check for Updates", Box, "^Meterix$", "Meterix"},
      {"Language", Submenu, nullptr, "Meterix"},
      {"Exit", Quits, nullptr, nullptr},
  };
  auto Find = [&](const std::vector<TMenuLine>& Lines, const char* Text) -> const TMenuLine* {
    for (const TMenuLine& L : Lines)
      if (L.Key == MenuKey(Text)) return &L;
    return nullptr;
  };

  TUdpLab Lab(40490);
  const pid_t Pid = Lab.Start();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(WaitUntilCounting(TrafficLog)) << "the program never started counting";
  ASSERT_TRUE(WaitFor([] { return !EmbeddedTrayIcon().empty(); })) << "the tray icon was not taken into the panel";
  // The submenu that Line of Menu opens, hovered; its window.
  auto OpenSubmenu = [&](const std::string& Menu, const TMenuLine& Line) -> std::string {
    std::string Sub;
    Testing::ToolOutput({"/usr/bin/xdotool", "mousemove", "--window", Menu, "--sync", std::to_string(Line.X),
                         std::to_string(Line.Y)});
    WaitFor([&] {
      for (const std::string& Id : OpenMenus())
        if (Id != Menu) Sub = Id;
      return !Sub.empty();
    });
    return Sub;
  };
  auto Click = [](const std::string& Menu, const TMenuLine& Line) {
    Testing::ToolOutput({"/usr/bin/xdotool", "mousemove", "--window", Menu, "--sync", std::to_string(Line.X),
                         std::to_string(Line.Y), "click", "1"});
  };
  // The window's id is looked up again until the window manager names it
  // the active window, and only then the key goes: with an id that has
  // already given way to another, "windowactivate" ends on a BadWindow and
  // a key chained to it is never sent.  What the closing saw goes into the
  // failure message.
  std::string Closing;
  auto Close = [&](const std::string& Title, const char* Key) {
    std::string Id, Active;
    int Tries = 0;
    const bool Activated = WaitFor([&] {
      ++Tries;
      Id = Testing::FindVisibleWindow(Title);
      if (Id.empty()) return false;
      Testing::RunProgram({"/usr/bin/xdotool", "windowactivate", "--sync", Id});
      std::istringstream(Testing::ToolOutput({"/usr/bin/xdotool", "getactivewindow"})) >> Active;
      return Active == Id;
    });
    Closing = "window " + Id + ", active " + Active + " after " + std::to_string(Tries) + " tries";
    if (!Activated) return false;
    Testing::ToolOutput({"/usr/bin/xdotool", "key", Key});
    const bool Closed = WaitFor([&] { return Testing::FindVisibleWindow(Title).empty(); });
    Closing += ", still visible: " + Testing::ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", Title});
    return Closed;
  };

  std::string Menu = OpenTrayMenu();
  ASSERT_FALSE(Menu.empty()) << "the tray menu did not open";
  const std::vector<TMenuLine> Main = ReadMenu(Menu, TrayArtifact("menu.png"));
  std::map<std::string, std::vector<TMenuLine>> Submenus;
  std::string Read;
  for (const TMenuLine& L : Main) Read += "[" + L.Text + "] ";
  for (const TMenuLine& L : Main)
    EXPECT_TRUE(std::any_of(std::begin(Items), std::end(Items),
                            [&](const TItem& I) { return !I.Parent && MenuKey(I.Text) == L.Key; }))
        << "an item the test does not know: " << L.Text << "; the menu read: " << Read;
  Testing::ToolOutput({"/usr/bin/xdotool", "key", "Escape"});
  WaitFor([] { return OpenMenus().empty(); });

  for (const TItem& I : Items) {
    SCOPED_TRACE(I.Text);
    const TMenuLine* InMain = Find(Main, I.Parent ? I.Parent : I.Text);
    ASSERT_TRUE(InMain) << "not in the menu; it read: " << Read;
    Menu = OpenTrayMenu();
    ASSERT_FALSE(Menu.empty()) << "the tray menu did not open";
    std::string Holder = Menu;
    const TMenuLine* Line = InMain;
    if (I.Parent) {
      Holder = OpenSubmenu(Menu, *InMain);
      ASSERT_FALSE(Holder.empty()) << "the submenu " << I.Parent << " did not open";
      if (!Submenus.count(I.Parent)) Submenus[I.Parent] = ReadMenu(Holder, TrayArtifact("menu-" + MenuKey(I.Parent) + ".png"));
      Line = Find(Submenus[I.Parent], I.Text);
      ASSERT_TRUE(Line) << "not in the submenu " << I.Parent;
    }
    switch (I.Kind) {
      case Window:
      case Box: {
        Click(Holder, *Line);
        EXPECT_TRUE(WaitFor([&] { return !Testing::FindVisibleWindow(I.Title).empty(); })) << "no window " << I.Title;
        EXPECT_TRUE(Close(I.Title, I.Kind == Box ? "Return" : "alt+F4")) << "it did not close: " << Closing;
        break;
      }
      case Toggle: {
        const std::string Before = Stored(I.Title);
        Click(Holder, *Line);
        EXPECT_TRUE(WaitFor([&] { return Stored(I.Title) != Before && !Stored(I.Title).empty(); }))
            << "the option " << I.Title << " stayed " << Before;
        break;
      }
      case Submenu: {
        EXPECT_FALSE(OpenSubmenu(Holder, *Line).empty()) << "no submenu";
        break;
      }
      case Quits: {
        Click(Holder, *Line);
        const int Status = Lab.WaitForEnd(Pid);
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
        break;
      }
    }
    if (I.Kind != Quits) {
      Testing::ToolOutput({"/usr/bin/xdotool", "key", "Escape", "Escape", "Escape"});
      EXPECT_TRUE(WaitFor([] { return OpenMenus().empty(); })) << "a menu stayed open";
    }
  }
}


// The settings window by the keyboard alone, once the tray menu is open (a
// tray icon is reached by the pointer only): Down to "Settings...",
// Return; in the window Tab to Volume unit and a letter, Tab to Speed and a
// letter, Tab to the graph hot key and a new combination pressed into it,
// Tab on and Return for OK.  The choices are stored, and on the desktop the
// new combination toggles the pinned graph window at once while the old one
// no longer does.
TEST_F(ProgramSession, TheKeyboardAloneSetsANewGraphHotKeyThatTogglesTheGraphAtOnce) {
  METERIX_REQUIRE_NETNS();
  if (const std::string Tool = Testing::MissingProgram({"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/trayer",
                                                        "/usr/bin/xdotool", "/usr/bin/xwininfo"});
      !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  Testing::TTrayDesktop Desktop;
  ASSERT_TRUE(Desktop.Up(DataFolder));
  constexpr int Ctrl = 0x4000, Alt = 0x8000;
  // Automatic volume unit and Mbit/s to start from.
  Testing::Sqlite3(DbFile, "UPDATE ADAPTER SET GRAPH_PINNED = 1, GRAPH_LEFT = 40, GRAPH_TOP = 400, GRAPH_WIDTH = 320, "
                           "GRAPH_HEIGHT = 140 WHERE NAME = 'mtx0'; "
                           "INSERT OR REPLACE INTO CONFIG VALUES ('GraphHotkey', '" + std::to_string(Ctrl | Alt | 'G') +
                               "'), ('VolumeUnit', '0'), ('DisplayUnit', '1'), ('DisplayFormat', '2')");
  auto Stored = [&](const char* Name) {
    return Testing::Sqlite3(DbFile, std::string("SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = '") + Name + "'");
  };
  auto WaitFor = [](const std::function<bool()>& Done) { return Testing::WaitFor(Done, std::chrono::seconds(30), Slow); };
  auto Keys = [](std::vector<std::string> Names) {
    Names.insert(Names.begin(), {"/usr/bin/xdotool", "key", "--delay", "60"});
    Testing::ToolOutput(Names);
  };
  TUdpLab Lab(40495);
  const pid_t Pid = Lab.Start();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(WaitUntilCounting(TrafficLog)) << "the program never started counting";
  auto Graph = [] { return Testing::FindVisibleWindow("^mtx0$"); };
  ASSERT_TRUE(WaitFor([&] { return !Graph().empty(); })) << "the pinned graph window did not open";
  ASSERT_TRUE(WaitFor([] { return !EmbeddedTrayIcon().empty(); })) << "the tray icon was not taken into the panel";

  const std::string Menu = OpenTrayMenu();
  ASSERT_FALSE(Menu.empty()) << "the tray menu did not open";
  // Opened by the pointer beside it, the menu has no line chosen: the first
  // Down takes the adapter's line, then Speed Test, Usage Report, Quota...
  // and Settings....
  Keys({"Down", "Down", "Down", "Down", "Down", "Return"});
  std::string Window;
  ASSERT_TRUE(WaitFor([&] { return !(Window = Testing::FindVisibleWindow("^Settings$")).empty(); }))
      << "the keys in the tray menu opened no settings window; shown: "
      << Testing::ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "meterix", "getwindowname", "%@"});
  Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Window});
  // Focus starts on "Start automatically"; then "Check for updates
  // automatically", "Dark mode", Volume unit ("m": Megabyte), Speed ("k":
  // the first K after Mbit/s, KB/s), the graph hot key, the usage hot key
  // and the tray click list, where Return is the window's OK.
  Keys({"Tab", "Tab", "Tab", "m", "Tab", "k", "Tab", "ctrl+alt+h", "Tab", "Tab", "Return"});
  EXPECT_TRUE(WaitFor([&] { return Testing::FindVisibleWindow("^Settings$").empty(); })) << "OK did not close the window";
  EXPECT_TRUE(WaitFor([&] { return Stored("GraphHotkey") == std::to_string(Ctrl | Alt | 'H') + "\n"; }))
      << "GraphHotkey is " << Stored("GraphHotkey");
  // Megabyte is stored as 2; KB/s as bytes (0), fixed to KB (1).
  EXPECT_EQ(Stored("VolumeUnit"), "2\n");
  EXPECT_EQ(Stored("DisplayUnit"), "0\n");
  EXPECT_EQ(Stored("DisplayFormat"), "1\n");

  // The old combination first, the new one after it, in one go: were the
  // old one still taken, the window would close and open again; closed, it
  // shows that only the new one acted.
  ASSERT_FALSE(Graph().empty());
  Keys({"ctrl+alt+g", "ctrl+alt+h"});
  EXPECT_TRUE(WaitFor([&] { return Graph().empty(); })) << "the new hot key did not close the graph window";
  Keys({"ctrl+alt+h"});
  EXPECT_TRUE(WaitFor([&] { return !Graph().empty(); })) << "the new hot key did not open the graph window again";

  kill(Pid, SIGTERM);
  const int Status = Lab.WaitForEnd(Pid);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
}

// The first-run window of ours (the only one of its width): empty while
// none is on the screen.
std::string WelcomeWindow() {
  std::istringstream Ids(Testing::ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Meterix$"}));
  for (std::string Id; Ids >> Id;) {
    const Testing::TX11WindowFacts F = Testing::QueryX11Window(Id);
    if (F.Found && F.Viewable && F.Width == 740) return Id;
  }
  return {};
}

// A fresh data folder: the welcome window asks first, with no tray icon and
// no tick while it waits.  A typed G picks German at once and Return
// continues: the language and the mode are stored, the icon comes and the
// ticks start then.  What crossed the link while the window was open is
// booked at the first reading after it, and what crossed it after too, to
// the kernel's count.  The next start on the folder counts at once, with no
// welcome.
TEST_F(Program, AFreshFolderIsWelcomedOnceAndCountingStartsAtContinue) {
  METERIX_REQUIRE_NETNS();
  Testing::TTrayDesktop Desktop;
  METERIX_OCR_DESKTOP_UP(Desktop, DataFolder);
  // The session speaks English: the window starts in it.
  const TFirstRun Run = FirstRunInEnglish();
  const std::string &DbFile = Run.DbFile, &TrafficLog = Run.TrafficLog;
  auto WaitFor = [](const std::function<bool()>& Done) { return Testing::WaitFor(Done, Testing::DefaultWaitLimit, Slow); };

  TUdpLab Lab(40480);
  const pid_t Pid = Lab.Start();
  ASSERT_GT(Pid, 0);
  std::string Welcome;
  ASSERT_TRUE(WaitFor([&] { return !(Welcome = WelcomeWindow()).empty(); })) << "no welcome window";
  // 30 MB while it waits.
  const Testing::TProcNetDev Before = Lab.Counters();
  const std::string Datagram(60000, 'w');
  for (int I = 0; I < 500; ++I) ASSERT_GT(::send(Lab.Sender, Datagram.data(), Datagram.size(), 0), 0);
  EXPECT_EQ(TrafficLogLines(TrafficLog), 0) << "counting began before the welcome was answered";
  EXPECT_EQ(EmbeddedTrayIcon(), "") << "a tray icon while the welcome waits";

  // G picks German: the window speaks it at once.
  Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Welcome, "key", "--clearmodifiers", "g"});
  Language().SetLanguage("German");
  const std::string Continue = Language().Translate("Continue");
  Language().SetLanguage("English");
  ASSERT_NE(Continue, "Continue");
  bool German = false;
  const std::string Shot = std::string(METERIX_ARTIFACT_DIR) + "/program_welcome_german.png";
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  ASSERT_TRUE(WaitFor([&] {
    for (const TOcrWord& W : ReadWindow(Welcome, Shot)) German = German || W.Text == Continue;
    return German;
  })) << "the welcome did not turn German (picture in " << Shot << ")";

  Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Welcome, "key", "--clearmodifiers", "Return"});
  ASSERT_TRUE(WaitFor([] { return WelcomeWindow().empty(); })) << "Return did not continue";
  ASSERT_TRUE(WaitUntilCounting(TrafficLog)) << "counting did not start at Continue";
  EXPECT_TRUE(WaitFor([] { return !EmbeddedTrayIcon().empty(); })) << "no tray icon after Continue";
  EXPECT_EQ(Testing::Sqlite3(DbFile, "SELECT PARAM_NAME || '=' || PARAM_VALUE FROM CONFIG WHERE PARAM_NAME IN "
                                     "('CurrLang', 'TrackMode') ORDER BY PARAM_NAME"),
            "CurrLang=German\nTrackMode=0\n");

  const std::string Bytes(900, 'c');
  for (int I = 0; I < 200; ++I) ASSERT_GT(::send(Lab.Sender, Bytes.data(), Bytes.size(), 0), 0);
  ASSERT_TRUE(WaitForTicks(TrafficLog, 2)) << "the program stopped counting";
  const Testing::TProcNetDev After = Lab.Counters();
  kill(Pid, SIGTERM);
  int Status = Lab.WaitForEnd(Pid);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
  const auto [In, Out] = SavedSums(DbFile);
  EXPECT_EQ(Out, After.TxBytes - Before.TxBytes) << "what crossed the link while the welcome waited is lost";
  EXPECT_EQ(In, After.RxBytes - Before.RxBytes);

  // The next start asks nothing: counting begins, the icon comes, and no
  // welcome was shown on the way.
  std::remove(TrafficLog.c_str());
  const pid_t Next = Lab.Start();
  ASSERT_GT(Next, 0);
  bool Welcomed = false;
  ASSERT_TRUE(WaitFor([&] {
    Welcomed = Welcomed || !WelcomeWindow().empty();
    return TrafficLogLines(TrafficLog) >= 1;
  })) << (Welcomed ? "the welcome came again" : "the second start never counted");
  EXPECT_FALSE(Welcomed) << "the welcome came again";
  kill(Next, SIGTERM);
  Status = Lab.WaitForEnd(Next);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
  unsetenv("XDG_CONFIG_HOME");
}

// The download's figure in a Netstat line read by OCR, in bytes a second:
// the last rate on the line (the rates are the row's last cells, the
// upload one empty below a kilobyte a second); 0 when the line has none.
double RateOnLine(const std::string& Line) {
  static const std::regex Rate(R"(([0-9]+(?:[.,][0-9]+)?)\s*(KB|MB|Kbit|Mbit))");
  double Found = 0;
  for (auto It = std::sregex_iterator(Line.begin(), Line.end(), Rate); It != std::sregex_iterator(); ++It) {
    std::string Number = (*It)[1].str();
    std::replace(Number.begin(), Number.end(), ',', '.');
    const std::string Unit = (*It)[2].str();
    const double Scale = Unit == "KB" ? 1024 : Unit == "MB" ? 1048576 : Unit == "Kbit" ? 1000 / 8.0 : 1000000 / 8.0;
    Found = std::stod(Number) * Scale;
  }
  return Found;
}

// A fresh data folder on a desktop, as a person meets the program: the
// welcome asks first (nothing counted, no tray icon), application mode is
// chosen by the keyboard and Return continues.  curl then downloads from
// nginx in the peer namespace at 400 KB/s; the tray menu opens Netstat,
// whose window shows curl's row with a download rate (read by OCR) within
// a fifth of what the link carried to curl while it was read.  The program runs in the lab's namespace
// entered for the network alone, as nsenter --net does (a remounted /sys
// would hide the cgroup hierarchy the collector helper needs).
TEST_F(Program, AFreshProgramAsksFirstThenNetStatListsCurlWithItsRate) {
  METERIX_REQUIRE_NETNS();
  if (::geteuid() != 0) GTEST_SKIP() << "the collector helper needs root or its capabilities";
  if (const std::string Tool = Testing::MissingProgram({"/usr/sbin/nginx", "/usr/bin/curl"}); !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  Testing::TTrayDesktop Desktop;
  METERIX_OCR_DESKTOP_UP(Desktop, DataFolder);
  const TFirstRun Run = FirstRunInEnglish();
  const std::string &DbFile = Run.DbFile, &TrafficLog = Run.TrafficLog;
  auto WaitFor = [](const std::function<bool()>& Done) { return Testing::WaitFor(Done, Testing::DefaultWaitLimit, Slow); };

  TVethLab Lab;
  // Documentation addresses, which the helper counts (private ends it
  // does not).
  Lab.A.Ip({"addr", "add", "198.51.100.1/24", "dev", TVethLab::LinkA});
  Lab.B.Ip({"addr", "add", "198.51.100.2/24", "dev", TVethLab::LinkB});
  Lab.A.Ip({"neigh", "replace", "198.51.100.2", "lladdr", TVethLab::MacB, "dev", TVethLab::LinkA});
  Lab.B.Ip({"neigh", "replace", "198.51.100.1", "lladdr", TVethLab::MacA, "dev", TVethLab::LinkB});
  // The site lies in the test's folder: a folder of its own would be the
  // program's data folder (METERIX_DATA_DIR follows the newest).
  const std::string D = DataFolder.File("site");
  std::filesystem::create_directories(D + "/html");
  // Sparse, and longer than any run of readings needs even on a loaded
  // machine (40 minutes at 400 KB/s): curl is stopped once they are taken.
  Testing::WriteFile(D + "/html/big.bin", "");
  std::filesystem::resize_file(D + "/html/big.bin", std::uintmax_t(1) << 30);
  Testing::WriteFile(D + "/nginx.conf", "error_log " + D + "/error.log info;\npid " + D + "/nginx.pid;\n"
                                        "events { worker_connections 16; }\nhttp {\n  access_log off;\n" +
                                            Testing::NginxTempPaths(D) +
                                            "  default_type application/octet-stream;\n  server {\n"
                                            "    listen 198.51.100.2:8080;\n    root " + D + "/html;\n"
                                            "    limit_rate 400k;\n  }\n}\n");
  Testing::TPeerProcess Nginx;
  Testing::TPeerOptions NginxOptions;
  NginxOptions.Args = Testing::NginxArgs(D);
  NginxOptions.ReadyHost = "198.51.100.2";
  NginxOptions.ReadyPort = 8080;
  ASSERT_TRUE(Lab.B.Run([&] { return Nginx.Start(NginxOptions); }));

  TReaper Reaper;
  const pid_t Pid = StartProgram(Lab.A);
  ASSERT_GT(Pid, 0);
  Reaper.Pids.push_back(Pid);
  std::string Welcome;
  ASSERT_TRUE(WaitFor([&] { return !(Welcome = WelcomeWindow()).empty(); })) << "no welcome window";
  EXPECT_EQ(TrafficLogLines(TrafficLog), 0) << "counting began before the welcome was answered";
  EXPECT_EQ(EmbeddedTrayIcon(), "") << "a tray icon while the welcome waits";
  EXPECT_EQ(HelperLinks(Pid), 0) << "the collector counts while the welcome waits";
  // From the language list to the modes, down to application mode, Return.
  Testing::ToolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", Welcome, "key", "--clearmodifiers", "Tab",
                       "Down", "Return"});
  ASSERT_TRUE(WaitFor([] { return WelcomeWindow().empty(); })) << "Return did not continue";
  ASSERT_TRUE(WaitFor([] { return !EmbeddedTrayIcon().empty(); })) << "no tray icon after Continue";
  ASSERT_TRUE(WaitUntilCounting(TrafficLog)) << "counting did not start at Continue";
  EXPECT_EQ(Testing::Sqlite3(DbFile, "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'TrackMode'"), "1\n");
  ASSERT_TRUE(WaitFor([&] { return HelperLinks(Pid) >= 3; })) << "the collector helper never attached";

  Testing::TPeerProcess Curl;
  Testing::TPeerOptions CurlOptions;
  CurlOptions.Args = {std::filesystem::canonical("/usr/bin/curl").string(), "-sS", "-o", "/dev/null",
                      "http://198.51.100.2:8080/big.bin"};
  CurlOptions.RunsToCompletion = true;
  ASSERT_TRUE(Lab.A.Run([&] { return Curl.Start(CurlOptions); }));

  // The tray menu's Netstat item.
  const std::string Menu = OpenTrayMenu();
  ASSERT_FALSE(Menu.empty()) << "the tray menu did not open";
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  const std::string Artifact = std::string(METERIX_ARTIFACT_DIR) + "/program_netstat_";
  const std::vector<TMenuLine> Items = ReadMenu(Menu, Artifact + "menu.png");
  const auto Item = std::find_if(Items.begin(), Items.end(), [](const TMenuLine& L) { return L.Key == "netstat"; });
  ASSERT_NE(Item, Items.end()) << "no Netstat in the tray menu";
  Testing::ToolOutput({"/usr/bin/xdotool", "mousemove", "--window", Menu, "--sync", std::to_string(Item->X),
                       std::to_string(Item->Y), "click", "1"});
  std::string NetStat;
  ASSERT_TRUE(WaitFor([&] { return !(NetStat = Testing::FindVisibleWindow("^Netstat$")).empty(); }))
      << "Netstat did not open";

  // curl's row with its rate, read several times: one second's figure
  // swings with the ticks of a loaded machine, their middle does not.  The
  // first reading may still hold the connection's start.  What curl
  // received over the same readings is the kernel's count of the link,
  // less each frame's headers (Ethernet, IPv4, TCP with time stamps); a
  // reading taken by OCR on a loaded machine can take seconds, so the
  // window is that of the readings, not a fixed one.  A shown rate is the
  // mean of the newest seconds' samples, each what one tick counted, and on
  // a loaded machine a tick comes later than a second after the last: the
  // link is read right after a tick, and what it carried is divided by the
  // ticks, not by the seconds.
  std::vector<double> Rates;
  std::string CurlLines;
  struct TMark {
    std::chrono::steady_clock::time_point At;
    long Ticks = 0;
    uint64_t Payload = 0;
  };
  std::vector<TMark> Marks;
  auto Mark = [&] {
    const long Before = TrafficLogLines(TrafficLog);
    long Ticks = Before;
    Testing::WaitFor([&] { return (Ticks = TrafficLogLines(TrafficLog)) > Before; });
    const Testing::TProcNetDev Dev = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
    Marks.push_back({std::chrono::steady_clock::now(), Ticks, Dev.RxBytes - Dev.RxPackets * (14 + 20 + 32)});
  };
  // A reading by OCR took 12 s here on a loaded machine: six of them get
  // a longer limit than one event.
  ASSERT_TRUE(Testing::WaitFor([&] {
    if (!Curl.Running()) return true;
    for (const TMenuLine& L : ReadMenu(NetStat, Artifact + "window.png"))
      if (L.Text.find("curl") != std::string::npos && RateOnLine(L.Text) > 0) {
        Mark();
        CurlLines += L.Text + "\n";
        Rates.push_back(RateOnLine(L.Text));
        break;
      }
    return Rates.size() >= 6;
  }, 4 * Testing::DefaultWaitLimit, Slow)) << "no curl row with a rate in Netstat six times (picture in " << Artifact << "window.png)";
  ASSERT_GE(Rates.size(), 6u) << "curl ended before Netstat showed it with a rate often enough:\n"
                              << CurlLines << Curl.Log();
  Curl.Stop();
  Rates.erase(Rates.begin());
  std::sort(Rates.begin(), Rates.end());
  const double Shown = Rates[Rates.size() / 2];
  const double Seconds = std::chrono::duration<double>(Marks.back().At - Marks.front().At).count();
  const long Ticks = Marks.back().Ticks - Marks.front().Ticks;
  ASSERT_GT(Ticks, 0);
  const double Received = double(Marks.back().Payload - Marks.front().Payload) / Ticks;
  EXPECT_NEAR(Shown, Received, Received * 0.2) << "Netstat read:\n" << CurlLines << "the link carried " << Received
                                               << " bytes a tick to curl over " << Ticks << " ticks in " << Seconds
                                               << " s";

  kill(Pid, SIGTERM);
  const int Status = FinishWithin(Pid, EventLimitMs);
  ASSERT_NE(Status, -1) << "SIGTERM did not end the program";
  std::erase(Reaper.Pids, Pid);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
  unsetenv("XDG_CONFIG_HOME");
}


}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

using Testing::EmbeddedTrayIcon;
using Testing::ReadWindow;
using Testing::TOcrWord;

// Each line of the window's text as tesseract reads it, digits only: the
// counts are read whatever separators and blanks fall between their digits.
std::vector<std::string> DigitLines(const std::string& Window, const std::string& Png) {
  EXPECT_EQ(Testing::RunProgram({"/usr/bin/import", "-window", Window, "-resize", "300%", Png}), 0);
  std::string Text;
  Testing::RunProgram({"/usr/bin/tesseract", Png, "stdout"}, &Text);
  std::vector<std::string> Lines;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) {
    std::string Digits;
    for (char C : Line)
      if (C >= '0' && C <= '9') Digits += C;
    if (!Digits.empty()) Lines.push_back(Digits);
  }
  return Lines;
}

bool HasDigits(const std::vector<std::string>& Lines, const std::string& Want) {
  return std::any_of(Lines.begin(), Lines.end(), [&](const std::string& L) { return L.find(Want) != std::string::npos; });
}

// Clicks the middle of the first word of the window that contains Part, as
// OCR finds it in the window's picture (three times enlarged).
bool ClickWord(const std::string& Window, const std::string& Png, const std::string& Part) {
  for (const TOcrWord& W : ReadWindow(Window, Png)) {
    if (W.Text.find(Part) == std::string::npos) continue;
    Testing::ToolOutput({"/usr/bin/xdotool", "mousemove", "--window", Window, std::to_string((W.Left + W.Width / 2) / 3),
                         std::to_string((W.Top + W.Height / 2) / 3), "click", "1"});
    return true;
  }
  return false;
}

// The usage report of the running program on its hot key: the General
// panes show the stored counts to the byte (bytes as the unit), the Users
// menu narrows the report to o'brien, and the toolbar's Reset deletes
// exactly that user's rows.  The counted adapter is switched off, so that
// nothing live joins the stored figures.
TEST_F(ProgramSession, TheUsageReportOpensOnItsHotKeyAndResetsOneUser) {
  METERIX_REQUIRE_NETNS();
  // One thread per reading: tesseract's own threads crawl on a busy machine.
  setenv("OMP_THREAD_LIMIT", "1", 1);
  Testing::TTrayDesktop Desktop;
  METERIX_OCR_DESKTOP_UP(Desktop, DataFolder);
  Testing::Sqlite3(DbFile,
                   "UPDATE ADAPTER SET ACTIVE = 0 WHERE NAME = 'mtx0';"
                   "INSERT INTO USER (NAME) VALUES ('bob'), ('o''brien');"
                   "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES "
                   "((SELECT ID FROM ADAPTER WHERE NAME = 'mtx0'), (SELECT ID FROM USER WHERE NAME = 'bob'), "
                   "'2024-05-01', 10, 1234567890123, 2345678901234), "
                   "((SELECT ID FROM ADAPTER WHERE NAME = 'mtx0'), (SELECT ID FROM USER WHERE NAME = 'o''brien'), "
                   "'2024-05-02', 11, 3456789012345, 4567890123456);"
                   "INSERT OR REPLACE INTO CONFIG VALUES ('UsageHotkey', '" + std::to_string(0x4000 | 0x8000 | 'U') +
                       "'), ('VolumeUnit', '4'), ('GeneralLeftPane', '0'), ('GeneralRightPane', '5')");
  auto WaitFor = [](const std::function<bool()>& Done) { return Testing::WaitFor(Done, std::chrono::seconds(30), Slow); };
  TUdpLab Lab(40481);
  const pid_t Pid = Lab.Start();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(WaitUntilCounting(TrafficLog)) << "the program never started counting";
  Testing::ToolOutput({"/usr/bin/xdotool", "key", "ctrl+alt+u"});
  std::string Report;
  ASSERT_TRUE(WaitFor([&] { return !(Report = OurWindow("^Usage Report for All Users Combined$")).empty(); }))
      << "the hot key opened no usage report";
  const std::string Png = DataFolder.File("report.png");
  // Since: received, sent and their total over both users.
  const char* const Counts[] = {"4691356902468", "6913569024690", "11604925927158"};
  std::vector<std::string> Lines;
  EXPECT_TRUE(WaitFor([&] {
    Lines = DigitLines(Report, Png);
    return std::all_of(std::begin(Counts), std::end(Counts), [&](const char* C) { return HasDigits(Lines, C); });
  })) << "read: " << ::testing::PrintToString(Lines);
  std::filesystem::copy_file(Png, Artifact("usage_report_general.png"), std::filesystem::copy_options::overwrite_existing);

  ASSERT_TRUE(ClickWord(Report, Png, "Users")) << "no Users button read";
  std::string Menu;
  ASSERT_TRUE(WaitFor([&] {
    Menu = ShownMenu();
    return !Menu.empty() && ClickWord(Menu, DataFolder.File("menu.png"), "brien");
  })) << "the Users menu did not show o'brien";
  ASSERT_TRUE(WaitFor([&] { return !OurWindow("^Usage Report for o'brien$").empty(); }))
      << "choosing o'brien did not narrow the report";
  const std::string Bob = "SELECT COUNT(*) FROM USAGE WHERE USER_ID = (SELECT ID FROM USER WHERE NAME = 'bob')";
  ASSERT_EQ(Testing::Sqlite3(DbFile, Bob), "1\n");

  ASSERT_TRUE(ClickWord(Report, Png, "Reset")) << "no Reset button read";
  std::string Dialog;
  ASSERT_TRUE(WaitFor([&] { return !(Dialog = OurWindow("^Meterix$")).empty(); })) << "no reset dialog";
  Testing::ToolOutput({"/usr/bin/xdotool", "key", "--window", Dialog, "Return"});
  EXPECT_TRUE(WaitFor([&] { return Testing::Sqlite3(DbFile, "SELECT COUNT(*) FROM USER WHERE NAME = 'o''brien'") == "0\n"; }))
      << "o'brien's rows are still there";
  EXPECT_EQ(Testing::Sqlite3(DbFile, Bob), "1\n") << "another user's rows went too";
  EXPECT_EQ(Testing::Sqlite3(DbFile, "SELECT TOTAL(DATA_IN) FROM USAGE"), "1234567890123.0\n");

  kill(Pid, SIGTERM);
  EXPECT_NE(Lab.WaitForEnd(Pid), -1);
  unsetenv("OMP_THREAD_LIMIT");
}

}  // namespace
}  // namespace Meterix
