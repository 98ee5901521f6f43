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
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <functional>
#include <memory>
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
#include "services/tests/peer_instance.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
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
  // The next case of this process opens its own folder's database.
  void TearDown() override {
    StopServices();
    TrafficMonitor().OnError = nullptr;
    FreeDatabase();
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

// A second namespace joined to this one by a veth pair, this side at
// 10.N.0.1/24 and the other at the addresses given: the engine binds the
// wildcard, so a peer beside it needs a namespace of its own.
struct TPeerNamespace {
  TPeerNamespace(int Subnet, const std::vector<std::string>& PeerHosts)
      : Name("psv" + std::to_string(getpid()) + "_" + std::to_string(Subnet)) {
    const std::string Net = "10." + std::to_string(Subnet) + ".0.";
    std::string Script = "ip netns add " + Name + " && ip link set lo up && ip link add d0 type veth peer name d1 netns " +
                         Name + " && ip addr add " + Net + "1/24 dev d0 && ip link set d0 up";
    for (const std::string& Host : PeerHosts) Script += " && ip -n " + Name + " addr add " + Host + "/24 dev d1";
    Script += " && ip -n " + Name + " link set d1 up";
    Ok = std::system(Script.c_str()) == 0;
  }
  ~TPeerNamespace() { (void)!std::system(("ip netns del " + Name).c_str()); }
  // Runs Work on a thread inside the namespace; sockets and threads made
  // there stay in it.
  void Run(const std::function<void()>& Work) {
    std::thread([&] {
      const int Fd = open(("/run/netns/" + Name).c_str(), O_RDONLY);
      if (Fd < 0 || setns(Fd, CLONE_NEWNET) != 0) return;
      close(Fd);
      Work();
    }).join();
  }
  std::string Name;
  bool Ok = false;
};

// The settings window writes a new key file and applies the options while
// sync runs: the running engine takes the new key up then, without the
// option going off and on.  A real engine beside it, keyed with the new
// key, is refused before and its usage stored after.
TEST_F(PeerSyncService, ASavedKeyIsTakenUpWhileSyncRuns) {
  TPeerNamespace Peers(62, {"10.62.0.2"});
  ASSERT_TRUE(Peers.Ok);
  WriteSecretFile(PeerSyncKeyFileName(), "the first shared key");
  Database();
  StartServices({Meterix::PeerSyncService()});
  TrafficMonitor().Tick();
  ASSERT_TRUE(TrafficMonitor().IsMonitoringActive()) << "this process must count for the settings to keep sync on";
  TrafficMonitor().PauseMonitoring();
  TrafficMonitor().ResumeMonitoring();
  ASSERT_TRUE(WaitPortsTaken());

  char Day[16];
  const time_t Clock = time(nullptr);
  tm Local{};
  strftime(Day, sizeof Day, "%Y-%m-%d", localtime_r(&Clock, &Local));
  std::unique_ptr<Testing::TPeerInstance> Other;
  Peers.Run([&] {
    Other = std::make_unique<Testing::TPeerInstance>(
        "other", "10.62.0.2", "10.62.0.1", "the second shared key",
        [](TPeerSyncConfig& C) { C.Subnets = [] { return std::vector<TPeerSubnet>{{0x00003E0A, 0x00FFFFFF}}; }; });
    Other->Seed(std::string("(1, 1, '") + Day + "', 9, 700, 800)");
    Other->Sync->SetEnabled(true);
  });
  ASSERT_TRUE(Other);
  const std::string Db = DataFolder.File("Meterix.db3");
  auto Copied = [&] {
    return Testing::Sqlite3(Db, "SELECT HOUR || ' ' || DATA_IN || ' ' || DATA_OUT FROM PEER_USAGE JOIN PEER ON "
                                "PEER_ID = ID WHERE NAME = 'other'");
  };
  ASSERT_TRUE(TickUntilTold("The computer at 10.62.0.2 uses another synchronisation key"));
  EXPECT_EQ(Copied(), "");

  WriteSecretFile(PeerSyncKeyFileName(), "the second shared key");
  TrafficMonitor().ApplySettings();
  EXPECT_TRUE(WaitPortsTaken()) << "sync stays on";
  EXPECT_TRUE(Testing::WaitFor([&] { return Copied() == "9 700 800\n"; }, Testing::DefaultWaitLimit,
                               std::chrono::milliseconds(100)))
      << "the other computer's usage was not stored under the new key: " << Copied() << Testing::Told(*Other);

  // A key file that cannot be used stops the running sync rather than
  // leaving the old key speaking for it.
  WriteSecretFile(PeerSyncKeyFileName(), "too short");
  TrafficMonitor().ApplySettings();
  EXPECT_FALSE(PortsTaken());
  EXPECT_GE(ToldWith("fewer than 12 characters"), 1);
  Other.reset();
}

TEST_F(PeerSyncService, AnOversizedAnswerAndTheSixtyFifthComputerAreToldOnce) {
  // The test's peers live in a namespace of their own beside this one (the
  // engine binds the wildcard, which a peer bound here would block), on the
  // subnet of this namespace's adapter.
  const std::string Peers = "psv" + std::to_string(getpid());
  ASSERT_EQ(std::system(("ip netns add " + Peers + " && ip link set lo up && ip link add d0 type veth peer name d1 netns " +
                         Peers + " && ip addr add 10.61.0.1/24 dev d0 && ip link set d0 up && ip -n " + Peers +
                         " addr add 10.61.0.2/24 dev d1 && ip -n " + Peers + " addr add 10.61.0.3/24 dev d1 && ip -n " + Peers +
                         " addr add 10.61.0.4/24 dev d1 && ip -n " + Peers + " addr add 10.61.0.5/24 dev d1 && ip -n " +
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
                   "INSERT INTO PEER (NAME) SELECT 'peer' || I FROM N;"
                   // Each heard from today: none gives its slot up.
                   "INSERT INTO PEER_USAGE (PEER_ID, DAY, HOUR, DATA_IN, DATA_OUT) "
                   "SELECT ID, DATE('now', 'localtime'), 0, 1, 1 FROM PEER");
  StartServices({Meterix::PeerSyncService()});
  TrafficMonitor().PauseMonitoring();
  TrafficMonitor().ResumeMonitoring();
  // One address each and round, so a late second fetch of one never
  // reaches the other's answer, and the second round need not wait for
  // the next round of an address (one connection attempt each).
  std::unique_ptr<Testing::TFakePeer> HoarderAt[2], NewcomerAt[2];
  // Sockets stay in the namespace they were made in.
  std::thread([&] {
    const int Fd = open(("/run/netns/" + Peers).c_str(), O_RDONLY);
    if (Fd < 0 || setns(Fd, CLONE_NEWNET) != 0) return;
    close(Fd);
    for (int Round = 0; Round < 2; ++Round) {
      HoarderAt[Round] = std::make_unique<Testing::TFakePeer>("10.61.0." + std::to_string(2 + 2 * Round));
      NewcomerAt[Round] = std::make_unique<Testing::TFakePeer>("10.61.0." + std::to_string(3 + 2 * Round));
    }
  }).join();
  ASSERT_TRUE(HoarderAt[1] && NewcomerAt[1]);
  const double Day = double(Today());
  // Twice each: the user hears of it once.
  for (int Round = 0; Round < 2; ++Round) {
    Testing::TFakePeer &Hoarder = *HoarderAt[Round], &Newcomer = *NewcomerAt[Round];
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
