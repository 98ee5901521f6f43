// Peer sync as the program runs it: the monitor's pause and resume and the
// settings switch the ports on and off, the user is told once what an
// unkeyed sync allows, and a key that cannot be used keeps sync off.  Runs
// in a network namespace of its own (needs root), so port 8703 is free.
#include "services/peer_sync_service.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings/secret_file.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/socket/udp_socket.h"
#include "services/peer_sync.h"
#include "services/peer_sync_key.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/traffic_monitor.h"

namespace Meterix {
namespace {

// Whether this namespace has a socket on the sync port in the kernel's
// table (read, not bound: a probing bind could take the port from the
// engine at the moment it binds).
bool PortInTable(const char* Table) {
  std::ifstream In(Table);
  char Wanted[8];
  std::snprintf(Wanted, sizeof Wanted, ":%04X ", PeerSyncPort);
  for (std::string Line; std::getline(In, Line);) {
    const size_t Local = Line.find(':', Line.find(':') + 1);  // after "sl:", the local address's port
    if (Local != std::string::npos && Line.compare(Local, 6, Wanted) == 0) return true;
  }
  return false;
}

// Whether both sync ports are open.
bool PortsTaken() { return PortInTable("/proc/net/udp") && PortInTable("/proc/net/tcp"); }

bool WaitPortsTaken() {
  const int64_t End = PeerClock() + 60000;
  while (!PortsTaken())
    if (PeerClock() >= End) return false;
  return true;
}

class PeerSyncService : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
    ASSERT_EQ(unshare(CLONE_NEWNET), 0);
    setenv("XDG_CONFIG_HOME", DataFolder.Path().c_str(), 1);
    TrafficMonitor().OnError = [this](const std::string& M) { Told.push_back(M); };
    Settings().EnablePeerSync = true;
  }
  void TearDown() override {
    StopServices();
    TrafficMonitor().OnError = nullptr;
    unsetenv("XDG_CONFIG_HOME");
  }
  int ToldWith(const std::string& Text) {
    int N = 0;
    for (const std::string& M : Told) N += M.find(Text) != std::string::npos;
    return N;
  }
  std::vector<std::string> Told;
};

TEST_F(PeerSyncService, PauseAndResumeSwitchThePortsAndTheUnkeyedNoticeComesOnce) {
  // Whether the start switches sync on depends on whether this process
  // counts; a pause and a resume switch it whatever that is.
  StartServices({Meterix::PeerSyncService()});
  for (int Round = 0; Round < 2; ++Round) {
    TrafficMonitor().PauseMonitoring();
    EXPECT_FALSE(PortsTaken()) << "a pause closes both ports at once";
    TrafficMonitor().ResumeMonitoring();
    ASSERT_TRUE(WaitPortsTaken()) << "resume switches sync on again";
  }
  EXPECT_EQ(ToldWith("Without a shared key"), 1);
  Settings().EnablePeerSync = false;
  TrafficMonitor().ApplySettings();
  EXPECT_FALSE(PortsTaken()) << "the option off";
  StopServices();
  Settings().EnablePeerSync = true;
  TrafficMonitor().PauseMonitoring();
  TrafficMonitor().ResumeMonitoring();
  EXPECT_FALSE(PortsTaken()) << "a stopped service is no longer switched";
}

TEST_F(PeerSyncService, AKeyThatCannotBeUsedKeepsSyncOff) {
  WriteSecretFile(PeerSyncKeyFileName(), "too short");
  StartServices({Meterix::PeerSyncService()});
  TrafficMonitor().PauseMonitoring();
  TrafficMonitor().ResumeMonitoring();
  EXPECT_FALSE(PortsTaken());
  EXPECT_GE(ToldWith("fewer than 12 characters"), 1);
  EXPECT_EQ(ToldWith("Without a shared key"), 0) << "a bad key is not taken for no key";
  StopServices();
  WriteSecretFile(PeerSyncKeyFileName(), "long enough for a key");
  StartServices({Meterix::PeerSyncService()});
  TrafficMonitor().PauseMonitoring();
  TrafficMonitor().ResumeMonitoring();
  EXPECT_TRUE(WaitPortsTaken());
  EXPECT_EQ(ToldWith("Without a shared key"), 0);
}

}  // namespace
}  // namespace Meterix
