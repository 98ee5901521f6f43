// The real program with a UPnP router adapter, in a private network
// namespace whose only other host answers the gateway search with a
// description that never comes: the program's discovery is left inside a
// fetch, and SIGTERM then must end it at once, with the usage saved, not
// when the fetch times out.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/storage/meterix_db.h"
#include "tests/support/netns_lab.h"
#include "tests/support/peer_process.h"
#include "tests/support/stop_child.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"

extern char** environ;

namespace Meterix {
namespace {

using Clock = std::chrono::steady_clock;
using Testing::TVethLab;

class UPnPProgram : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
  }
  void TearDown() override {
    if (Pid > 0 && kill(Pid, SIGKILL) == 0) waitpid(Pid, nullptr, 0);
    unsetenv("XDG_CONFIG_HOME");
  }
  // Started from inside Ns: the program and every thread it makes live
  // there.
  void Start(Testing::TNetns& Ns) {
    Pid = Ns.Run([] {
      pid_t P = 0;
      char* Argv[] = {const_cast<char*>(METERIX_PROGRAM), nullptr};
      return posix_spawn(&P, METERIX_PROGRAM, nullptr, nullptr, Argv, environ) == 0 ? P : pid_t(0);
    });
  }
  // What the database holds for the lab link: received, sent.
  std::pair<uint64_t, uint64_t> SavedUsage() {
    std::istringstream Usage(Testing::Sqlite3(
        DataFolder.File("Meterix.db3"),
        "SELECT COALESCE(SUM(DATA_IN), 0) || ' ' || COALESCE(SUM(DATA_OUT), 0) FROM USAGE JOIN ADAPTER A ON "
        "A.ID = ADAPTER_ID WHERE A.NAME = 'mtx0'"));
    uint64_t In = 0, Out = 0;
    Usage >> In >> Out;
    return {In, Out};
  }
  pid_t Pid = 0;
};

TEST_F(UPnPProgram, SigtermDuringAHangingDescriptionFetchEndsTheProgramAtOnce) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  Testing::TPeerProcess Host;
  ASSERT_TRUE(Lab.B.Run([&] {
    Testing::TPeerOptions O;
    O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/app/tests/silent_gateway_host.py",
              TVethLab::AddrB};
    O.ReadyPattern = "READY";
    return Host.Start(O);
  }));
  const std::string DbFile = DataFolder.File("Meterix.db3");
  { auto Db = TMeterixDB::Open(DbFile); }
  // The lab link counted, and a UPnP router adapter whose device starts the
  // gateway search as soon as the adapter list is loaded.  Known adapters:
  // no first-run welcome waits for an answer.
  Testing::Sqlite3(DbFile,
                   "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1), "
                   "('{\"udn\":\"uuid:6d3cec3a-8cf0-11e0-98ee-001a6bd2d07c\",\"name\":\"Lab Gateway\"}', 2, "
                   "'Lab Gateway WANCommonIFC1', 1)");
  const Testing::TProcNetDev Before = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
  Start(Lab.A);
  ASSERT_GT(Pid, 0);
  // The request has come whole: the program now waits for the answer.
  ASSERT_TRUE(Testing::WaitFor([&] { return Host.Log().find("REQUEST GET /rootDesc.xml") != std::string::npos; },
                               std::chrono::minutes(2), std::chrono::milliseconds(20)))
      << Host.Log();
  const Testing::TProcNetDev AtSignal = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });

  const auto Signalled = Clock::now();
  const int Status = Testing::StopChild(Pid, 30000);
  const auto Took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Signalled);
  Pid = 0;
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
  // The signal cuts the fetch: the host sees the program leave within a
  // second of it (both clocks are the system's monotonic one), where the
  // fetch used to hold on for its whole ten-second time-out.  The rest of
  // the exit (the save, the toolkit's own end) is ordinary work that a
  // loaded machine stretches, so the whole end is held only well below
  // that time-out.
  ASSERT_TRUE(Testing::WaitFor([&] { return Host.Log().find("CLOSED ") != std::string::npos; },
                               std::chrono::seconds(30), std::chrono::milliseconds(20)))
      << Host.Log();
  const std::string Log = Host.Log();
  const double Closed = std::stod(Log.substr(Log.find("CLOSED ") + 7));
  const double SignalledAt = std::chrono::duration<double>(Signalled.time_since_epoch()).count();
  EXPECT_GE(Closed, SignalledAt) << Log;
  EXPECT_LT(Closed - SignalledAt, 1.0) << Log;
  EXPECT_LT(Took.count(), 5000) << Log;

  // The usage is saved on the way out: everything the program sent up to
  // the signal, the request included, is stored, and nothing the link never
  // carried.  (What it received is bounded above only: the host's repeated
  // group report can cross the link before the program's first reading.)
  const Testing::TProcNetDev After = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
  const auto [In, Out] = SavedUsage();
  EXPECT_GE(Out, AtSignal.TxBytes - Before.TxBytes);
  EXPECT_LE(Out, After.TxBytes - Before.TxBytes);
  EXPECT_GT(In, 0u);
  EXPECT_LE(In, After.RxBytes - Before.RxBytes);
}

}  // namespace
}  // namespace Meterix
