// Another program holds the usage database's write lock (the sqlite3 shell
// inside BEGIN EXCLUSIVE) for more than a minute while two instances of
// the real program run on one data folder under openbox: the first counts
// a veth link and saves each minute, the second shows what the first
// saves and reads the stored totals again each minute.  Neither event
// loop may be held longer than the brief wait the loop allows itself for
// a lock: each graph window is pinged (_NET_WM_PING) every 20 ms from
// outside, and the longest wait for an answer is the longest stall.  Once
// the lock is gone, every byte the kernel counted is saved.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/tests/desktop_launch.h"
#include "core/storage/meterix_db.h"
#include "tests/support/desktop_program.h"
#include "tests/support/netns_lab.h"
#include "tests/support/sqlite_lock_holder.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11_ping_probe.h"
#include "tests/support/x11_tools.h"
#include "tests/support/xvfb_server.h"

namespace Meterix {
namespace {

using Testing::TVethLab;
using std::chrono::milliseconds;

// The loop's own wait for a lock is 500 ms; the rest of a tick's work
// on top of it is allowed a tenth of a second.
constexpr milliseconds LongestStallAllowed{600};
constexpr milliseconds PingPeriod{20};
// Ticks of the counting instance the lock is held for: more than a minute
// of both instances' ticks, so the first's minute save and the second's
// minute read of the stored totals fall inside it.
constexpr long HeldTicks = 68;

bool WaitFor(const std::function<bool()>& Done, milliseconds Limit = Testing::DefaultWaitLimit) {
  return Testing::WaitFor(Done, Limit, milliseconds(100));
}

std::pair<uint64_t, uint64_t> SavedSums(const std::string& DbFile) {
  std::istringstream Usage(Testing::Sqlite3(
      DbFile, "SELECT COALESCE(SUM(DATA_IN), 0) || ' ' || COALESCE(SUM(DATA_OUT), 0) FROM USAGE JOIN ADAPTER A ON "
              "A.ID = ADAPTER_ID WHERE A.NAME = 'mtx0'"));
  uint64_t In = 0, Out = 0;
  Usage >> In >> Out;
  return {In, Out};
}

class HeldDatabaseProgram : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    if (const std::string Tool = Testing::MissingProgram(
            {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/dbus-daemon", "/usr/bin/xprop", "/usr/bin/sqlite3"});
        !Tool.empty())
      GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
    ASSERT_TRUE(Server.Up());
    setenv("DISPLAY", Server.Display().c_str(), 1);
    Testing::ForgetWindowManager();
    Manager = std::make_unique<Testing::TDesktopProgram>(std::vector<std::string>{"/usr/bin/openbox"},
                                                         DataFolder.File("openbox.log"));
    ASSERT_TRUE(WaitFor([] { return Testing::WindowManagerAnnounced(); }) &&
                Testing::WindowManagerFramesWindows(Testing::DefaultWaitLimit))
        << Testing::ReadFile(DataFolder.File("openbox.log"));
    // A session bus without a notification-area host: no tray takes the
    // icon, so each instance opens the link's graph window instead.
    ASSERT_TRUE(Bus.Start(DataFolder.Path()));
    Lab = std::make_unique<TVethLab>();
    { auto Db = TMeterixDB::Open(DbFile); }
    Testing::Sqlite3(DbFile, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1); "
                             "INSERT INTO CONFIG VALUES ('GraphDataFile', '" + TrafficLog + "');");
  }
  void TearDown() override {
    for (pid_t P : Pids)
      if (P > 0 && kill(P, SIGKILL) == 0) waitpid(P, nullptr, 0);
    for (int Fd : {Sender, Receiver})
      if (Fd >= 0) ::close(Fd);
    Manager.reset();
    unsetenv("DISPLAY");
  }

  pid_t Start(const std::string& Log) {
    const pid_t Pid = Testing::StartProgram(
        Lab->A, METERIX_PROGRAM,
        Testing::ProgramEnvironment({"DISPLAY=" + Server.Display(), Bus.Variable(), "QT_QPA_PLATFORM=xcb",
                                     "XDG_CONFIG_HOME=" + DataFolder.File("config"), "LANG=en_US.UTF-8"}),
        Log);
    if (Pid > 0) Pids.push_back(Pid);
    return Pid;
  }
  // Ends Pid by SIGTERM; its exit status, -1 when it did not end.
  int End(pid_t Pid) {
    kill(Pid, SIGTERM);
    int Status = -1;
    if (!Testing::WaitFor([&] { return waitpid(Pid, &Status, WNOHANG) == Pid; })) return -1;
    std::erase(Pids, Pid);
    return Status;
  }
  long Ticks() const {
    const std::string Log = Testing::FileExists(TrafficLog) ? Testing::ReadFile(TrafficLog) : "";
    return static_cast<long>(std::count(Log.begin(), Log.end(), '\n'));
  }
  std::string Said(const std::string& Log) const {
    return Testing::FileExists(Log) ? Testing::ReadFile(Log) : std::string();
  }
  // The graph window Pid shows for the link, once the window manager has
  // taken it in; 0 when none comes.
  uint32_t GraphWindow(pid_t Pid) {
    std::vector<uint32_t> Windows;
    WaitFor([&] { return !(Windows = Testing::ManagedWindowsOf(Pid, "mtx0")).empty(); });
    return Windows.empty() ? 0 : Windows.front();
  }

  Testing::TXvfbServer Server{"1024x768x24"};
  std::unique_ptr<Testing::TDesktopProgram> Manager;
  Testing::TSessionBus Bus;
  std::unique_ptr<TVethLab> Lab;
  std::vector<pid_t> Pids;
  int Sender = -1, Receiver = -1;
  const std::string DbFile = DataFolder.File("Meterix.db3"), TrafficLog = DataFolder.File("traffic.log");
};

TEST_F(HeldDatabaseProgram, ALockHeldAcrossMinutesStallsNeitherTheCountingNorTheShowingInstance) {
  constexpr uint16_t Port = 40531;
  Receiver = Testing::OpenUdpReceiver(Lab->B, TVethLab::AddrB, Port);
  Sender = Testing::OpenUdpSender(Lab->A, TVethLab::AddrB, Port);
  auto Counters = [&] { return Lab->A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); }); };
  const Testing::TProcNetDev Before = Counters();
  const std::string LogA = DataFolder.File("first.log"), LogB = DataFolder.File("second.log");

  const pid_t First = Start(LogA);
  ASSERT_GT(First, 0);
  ASSERT_TRUE(WaitFor([&] { return Ticks() >= 2; })) << "the first never counted; it said:\n" << Said(LogA);
  const pid_t Second = Start(LogB);
  ASSERT_GT(Second, 0);
  const uint32_t WindowA = GraphWindow(First), WindowB = GraphWindow(Second);
  ASSERT_NE(WindowA, 0u) << "the first showed no graph window; it said:\n" << Said(LogA);
  ASSERT_NE(WindowB, 0u) << "the second showed no graph window; it said:\n" << Said(LogB);

  // Traffic at a steady pace from here to the end.
  std::atomic<bool> Sending{true};
  std::thread Traffic([&] {
    const std::string Bytes(800, 'h');
    while (Sending) {  // a pace of datagrams, not a wait for anything
      for (int I = 0; I < 3; ++I) ::send(Sender, Bytes.data(), Bytes.size(), 0);
      std::this_thread::sleep_for(milliseconds(23));
    }
  });
  struct TJoin {
    std::atomic<bool>& Flag;
    std::thread& Thread;
    ~TJoin() {
      Flag = false;
      if (Thread.joinable()) Thread.join();
    }
  } Join{Sending, Traffic};

  Testing::TX11PingProbe Probe({WindowA, WindowB}, PingPeriod);
  ASSERT_TRUE(Probe.Started()) << "no connection to the X server";
  ASSERT_TRUE(WaitFor([&] { return Probe.Figures(WindowA).Answered > 0 && Probe.Figures(WindowB).Answered > 0; }))
      << "the windows answer no ping";
  {
    Testing::TSqliteLockHolder Holder(DbFile);
    ASSERT_TRUE(Holder.Held());
    const long HeldFrom = Ticks();
    ASSERT_TRUE(WaitFor([&] { return Ticks() >= HeldFrom + HeldTicks; }, std::chrono::minutes(4)))
        << "the first stopped counting while the lock was held; it said:\n" << Said(LogA);
  }
  // A few ticks with the file free again: the reads put off are made.
  const long Released = Ticks();
  ASSERT_TRUE(WaitFor([&] { return Ticks() >= Released + 3; })) << "the first stopped counting";
  Probe.Stop();
  Sending = false;
  Traffic.join();
  const Testing::TProcNetDev After = Counters();

  const auto Reference = Probe.Reference();
  std::printf("probe: reference window answered %lld of %lld, longest %lld ms; longest late round %lld ms\n",
              static_cast<long long>(Reference.Answered), static_cast<long long>(Reference.Sent),
              static_cast<long long>(Reference.LongestSeen.count()),
              static_cast<long long>(Probe.LongestLateRound().count()));
  for (const auto& [Name, Window] : {std::pair{"counting", WindowA}, std::pair{"showing", WindowB}}) {
    SCOPED_TRACE(std::string("the ") + Name + " instance");
    const auto F = Probe.Figures(Window);
    std::printf("probe: %s instance answered %lld of %lld pings, longest wait %lld ms, its own share %lld ms\n",
                Name, static_cast<long long>(F.Answered), static_cast<long long>(F.Sent),
                static_cast<long long>(F.LongestSeen.count()), static_cast<long long>(F.LongestOwn.count()));
    EXPECT_FALSE(F.Gone) << "its graph window went away";
    // An unanswered ping counts as a stall from its sending to the end.
    EXPECT_GT(F.Answered, 0);
    EXPECT_LE(F.LongestOwn, LongestStallAllowed)
        << "its event loop was held " << F.LongestOwn.count() << " ms (" << F.LongestSeen.count()
        << " ms seen, the reference window's longest wait " << Reference.LongestSeen.count() << " ms)";
  }

  const int StatusB = End(Second);
  EXPECT_TRUE(WIFEXITED(StatusB) && WEXITSTATUS(StatusB) == 0) << "status " << StatusB << "; it said:\n" << Said(LogB);
  const int StatusA = End(First);
  EXPECT_TRUE(WIFEXITED(StatusA) && WEXITSTATUS(StatusA) == 0) << "status " << StatusA << "; it said:\n" << Said(LogA);
  const auto [In, Out] = SavedSums(DbFile);
  EXPECT_GT(After.TxBytes - Before.TxBytes, uint64_t(HeldTicks) * 20 * 3 * 800);
  EXPECT_EQ(Out, After.TxBytes - Before.TxBytes);
  EXPECT_EQ(In, After.RxBytes - Before.RxBytes);
  EXPECT_EQ(Testing::Sqlite3(DbFile, "PRAGMA integrity_check"), "ok\n");
}

}  // namespace
}  // namespace Meterix
