// The scheduled speed test inside the real program: meterix counts a veth
// link in a private network namespace, where the speed-test service runs
// on loopback.  With scheduled tests on, the first counted tick runs one
// and the result lands in the database; a program ended while its test is
// blocked on a silent service ends within seconds and saves its usage.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/storage/meterix_db.h"
#include "services/tests/speed_service_nginx.h"
#include "tests/support/peer_process.h"
#include "tests/support/stop_child.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
#include "tests/support/netns_lab.h"

extern char** environ;

namespace Meterix {
namespace {

using Clock = std::chrono::steady_clock;
using Testing::TVethLab;

struct TProgram {
  pid_t Pid = 0;
  ~TProgram() {
    if (Pid > 0 && kill(Pid, SIGKILL) == 0) waitpid(Pid, nullptr, 0);
  }
  void Start(Testing::TNetns& Ns) {
    Pid = Ns.Run([] {
      pid_t P = 0;
      char* Argv[] = {const_cast<char*>(METERIX_PROGRAM), nullptr};
      return posix_spawn(&P, METERIX_PROGRAM, nullptr, nullptr, Argv, environ) == 0 ? P : pid_t(0);
    });
  }
  // The exit status after SIGTERM; a program still running after GraceMs
  // is killed, which no test takes for a clean end.
  int End(int GraceMs) {
    const int Status = Testing::StopChild(Pid, GraceMs);
    Pid = 0;
    return Status;
  }
};

class SpeedTestProgram : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  // Scheduled tests on, toward Url, at most 64 MiB each way.
  void Configure(const std::string& Url) {
    { auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3")); }
    // An adapter known from before (not one of the lab's): no first-run
    // welcome waits for an answer, and mtx0 is left for the program to find
    // and store.
    Testing::Sqlite3(DataFolder.File("Meterix.db3"),
                     "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('old0', 0, 'old0', 0); "
                     "INSERT OR REPLACE INTO CONFIG VALUES ('EnableAutoSpeedTest', '1'), ('AutoSpeedTestMinutes', "
                     "'60'), ('AutoSpeedTestMaxMiB', '64'), ('SpeedTestPingTarget', '127.0.0.1'), "
                     "('SpeedTestUrl', '" + Url + "')");
  }
  std::string Rows() {
    return Testing::Sqlite3(DataFolder.File("Meterix.db3"),
                            "SELECT PING > 0, AVG_IN > 0, AVG_OUT > 0, LOCATION FROM SPEEDTEST");
  }
};

TEST_F(SpeedTestProgram, TheFirstCountedTickRunsAScheduledTestThatIsStored) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  Testing::TSpeedServiceNginx Nginx;
  // The service in the program's namespace, on its loopback.
  ASSERT_TRUE(Lab.A.Run([&] { return Nginx.Start(); }));
  // The service's scratch folder took the data folder's variable.
  setenv("METERIX_DATA_DIR", DataFolder.Path().c_str(), 1);
  Configure(Nginx.Url("r20"));
  TProgram P;
  P.Start(Lab.A);
  ASSERT_GT(P.Pid, 0);
  std::string R;
  Testing::WaitFor([&] { return !(R = Rows()).empty(); }, std::chrono::minutes(3), std::chrono::milliseconds(100));
  std::string Requests;
  for (const auto& A : Nginx.Logged()) Requests += A.Method + " " + A.Path + " " + std::to_string(A.Status) + "\n";
  EXPECT_EQ(R, "1|1|1|Amsterdam\n") << Requests;
  const int Status = P.End(30000);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  // The passes stopped at the cap: 2 + 4 + 8 + 16 + 32 MiB each way.
  uint64_t Down = 0;
  for (const auto& A : Nginx.Logged())
    if (A.Method == "GET" && A.Path.rfind("/r20/__down", 0) == 0) Down += A.BodyBytesSent;
  EXPECT_EQ(Down, 62u * 1048576);
}

TEST_F(SpeedTestProgram, EndingDuringATestBlockedOnASilentServiceTakesSeconds) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  Testing::TPeerProcess Silent;
  ASSERT_TRUE(Lab.A.Run([&] {
    Testing::TPeerOptions O;
    O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/tests/support/hostile_http_server.py",
              "0"};
    O.ReadyPattern = R"(READY (\d+))";
    return Silent.Start(O);
  }));
  Configure("http://127.0.0.1:" + Silent.ReadyGroups()[1] + "/svc/");
  TProgram P;
  P.Start(Lab.A);
  ASSERT_GT(P.Pid, 0);
  Testing::WaitFor([&] { return Silent.Log().find("POST /svc/__up") != std::string::npos; }, std::chrono::minutes(2));
  ASSERT_NE(Silent.Log().find("POST /svc/__up"), std::string::npos) << Silent.Log();
  const auto Began = Clock::now();
  const int Status = P.End(60000);
  const auto Took = Clock::now() - Began;
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  // The stop wakes the blocked upload at once; the 15 s time-out is not
  // waited for.  A stop that waited for it takes longer than the time-out
  // itself, so that is the bound: load only stretches the way out.
  EXPECT_LT(Took, std::chrono::seconds(15));
  EXPECT_EQ(Rows(), "");
  EXPECT_NE(Testing::Sqlite3(DataFolder.File("Meterix.db3"), "SELECT NAME FROM ADAPTER WHERE NAME = 'mtx0'"), "");
}

}  // namespace
}  // namespace Meterix
