// The whole program on a real adapter: meterix runs as a process inside a
// private network namespace while known traffic crosses its veth; after
// SIGTERM the usage database holds exactly the kernel's counter growth.
// A second instance on the same data folder waits, and takes over within
// two seconds when the collecting one is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/storage/meterix_db.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/tests/netns_lab.h"

extern char** environ;

namespace Meterix {
namespace {

using Testing::TVethLab;
using Clock = std::chrono::steady_clock;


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
  const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  pid_t H = 0;
  while (Clock::now() < Deadline) {
    H = LockHolder(File);
    if (H == Expected) return H;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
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

class Program : public Testing::TempDataFolderTest {};

TEST_F(Program, CountsARealAdapterAndHandsOverToTheNextInstance) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
  const std::string Lock = DataFolder.File("Meterix.lock");
  constexpr uint16_t Port = 40406;

  // A receiver must exist, or the kernel answers "port unreachable" and the
  // connected sender fails.
  const int Receiver = Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, Port);
  // Programs still running when a check fails are ended with the test.
  std::vector<pid_t> Started;
  struct TReaper {
    std::vector<pid_t>& Pids;
    ~TReaper() {
      for (pid_t P : Pids)
        if (kill(P, SIGKILL) == 0) waitpid(P, nullptr, 0);
    }
  } Reaper{Started};
  const int Sender = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port);
  const std::string Bytes(700, 'e');
  // The link has carried nothing yet: its counters start at zero, as those
  // of a link made a moment ago do, and the first datagram must count.
  const Testing::TProcNetDev Before = Lab.A.Run([] { return Testing::ReadProcNetDev(TVethLab::LinkA); });
  ASSERT_EQ(Before.TxBytes + Before.RxBytes, 0u);

  const pid_t First = StartProgram(Lab.A);
  ASSERT_GT(First, 0);
  Started.push_back(First);
  ASSERT_EQ(WaitForHolder(Lock, First, 20000), First) << "the first instance never became the collecting one";
  std::this_thread::sleep_for(std::chrono::seconds(2));  // past its first sample
  const pid_t Second = StartProgram(Lab.A);
  ASSERT_GT(Second, 0);
  Started.push_back(Second);

  // A bit more than a minute of traffic: one save at the minute, the rest
  // when the program ends.
  for (int S = 0; S < 66; ++S) {
    for (int I = 0; I < 5; ++I) ASSERT_GT(::send(Sender, Bytes.data(), Bytes.size(), 0), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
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
  // behind it and takes over within two seconds of a kill -9.
  ASSERT_EQ(WaitForHolder(Lock, Second, 5000), Second);
  const pid_t Third = StartProgram(Lab.A);
  ASSERT_GT(Third, 0);
  Started.push_back(Third);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(LockHolder(Lock), Second);
  kill(Second, SIGKILL);
  Finish(Second);
  std::erase(Started, Second);
  const auto Killed = Clock::now();
  EXPECT_EQ(WaitForHolder(Lock, Third, 2000), Third);
  EXPECT_LT(Clock::now() - Killed, std::chrono::seconds(2));
  kill(Third, SIGTERM);
  Finish(Third);
  std::erase(Started, Third);
  ::close(Receiver);
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace Meterix
