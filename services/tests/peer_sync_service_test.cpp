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
#include <thread>
#include <vector>

#include "core/formats/date_time.h"
#include "core/settings/secret_file.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/socket/udp_socket.h"
#include "services/peer_sync.h"
#include "services/peer_sync_key.h"
#include "services/tests/fake_peer.h"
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
  // Ticks the monitor (where the service tells what its threads saw)
  // until Text was told, within the limit.
  bool TickUntilTold(const std::string& Text) {
    const int64_t End = PeerClock() + Testing::FakePeerWaitMs;
    while (ToldWith(Text) == 0) {
      if (PeerClock() >= End) return false;
      TrafficMonitor().Tick();
    }
    return true;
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

TEST_F(PeerSyncService, AnOversizedAnswerAndTheSixtyFifthComputerAreToldOnce) {
  // The test's peers live in a namespace of their own beside this one (the
  // engine binds the wildcard, which a peer bound here would block), on the
  // subnet of this namespace's adapter.
  const std::string Peers = "psv" + std::to_string(getpid());
  ASSERT_EQ(std::system(("ip netns add " + Peers + " && ip link set lo up && ip link add d0 type veth peer name d1 netns " +
                         Peers + " && ip addr add 10.61.0.1/24 dev d0 && ip link set d0 up && ip -n " + Peers +
                         " addr add 10.61.0.2/24 dev d1 && ip -n " + Peers + " addr add 10.61.0.3/24 dev d1 && ip -n " +
                         Peers + " link set d1 up")
                            .c_str()),
            0);
  struct TDrop {
    std::string Ns;
    ~TDrop() { (void)!std::system(("ip netns del " + Ns).c_str()); }
  } Drop{Peers};
  Database();
  Testing::Sqlite3(DataFolder.File("Meterix.db3"),
                   "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 64) "
                   "INSERT INTO PEER (NAME) SELECT 'peer' || I FROM N");
  StartServices({Meterix::PeerSyncService()});
  TrafficMonitor().PauseMonitoring();
  TrafficMonitor().ResumeMonitoring();
  // One address each, so a late second fetch of one never reaches the
  // other's answer.
  std::unique_ptr<Testing::TFakePeer> HoarderAt, NewcomerAt;
  // Sockets stay in the namespace they were made in.
  std::thread([&] {
    const int Fd = open(("/run/netns/" + Peers).c_str(), O_RDONLY);
    if (Fd < 0 || setns(Fd, CLONE_NEWNET) != 0) return;
    close(Fd);
    HoarderAt = std::make_unique<Testing::TFakePeer>("10.61.0.2");
    NewcomerAt = std::make_unique<Testing::TFakePeer>("10.61.0.3");
  }).join();
  ASSERT_TRUE(HoarderAt && NewcomerAt);
  Testing::TFakePeer &Hoarder = *HoarderAt, &Newcomer = *NewcomerAt;
  const double Day = double(Today());
  // Twice each: the user hears of it once.
  for (int Round = 0; Round < 2; ++Round) {
    std::unique_ptr<Kinlet::TKinletTcpSocket> S =
        Hoarder.AnnounceUntilFetched("10.61.0.1", Testing::Announcement("hoarder", Day));
    ASSERT_TRUE(S) << "no fetch";
    uint8_t Request[PeerRequestSize];
    S->ReceiveExact(Request, sizeof Request);
    const uint8_t Count[4] = {0x21, 0x57, 0x01, 0x00};  // 87,841
    S->SendAll(Count, sizeof Count);
    ASSERT_TRUE(Testing::TFakePeer::ClosedByEngine(*S));
    ASSERT_TRUE(TickUntilTold("peer offered 87841 usage records")) << Round;

    S = Newcomer.AnnounceUntilFetched("10.61.0.1", Testing::Announcement("sixty-fifth", Day));
    ASSERT_TRUE(S) << "no fetch";
    S->ReceiveExact(Request, sizeof Request);
    const TPeerBytes Answer = EncodePeerAnswer({{Day, 3, 100, 200}}, TPeerKey(), {}, {});
    S->SendAll(Answer.data(), Answer.size());
    ASSERT_TRUE(Testing::TFakePeer::ClosedByEngine(*S));
    ASSERT_TRUE(TickUntilTold("Usage is kept for at most 64 other computers; sixty-fifth is not stored")) << Round;
  }
  TrafficMonitor().Tick();
  EXPECT_EQ(ToldWith("peer offered"), 1);
  EXPECT_EQ(ToldWith("at most 64 other computers"), 1);
  EXPECT_EQ(Testing::Sqlite3(DataFolder.File("Meterix.db3"), "SELECT COUNT(*) FROM PEER"), "64\n");
}

}  // namespace
}  // namespace Meterix
