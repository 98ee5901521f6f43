// The real engine across network namespaces joined by a bridge: three probe
// instances, each with its own host name and database, converge hour by
// hour over directed broadcasts, while a hostile namespace's datagrams from
// outside the subnet, from another port, with impossible days and under an
// instance's own name are refused and store nothing.  Needs root.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "kinlet/net/socket/udp_socket.h"
#include "services/peer_sync.h"
#include "services/tests/peer_probe.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::Sqlite3;

int Shell(const std::string& Command) { return std::system(Command.c_str()); }

// A probe in a namespace, its sync announced every 300 ms.
struct TProbe : Testing::TNamespaceProgram {
  // The probe prints its refusal counts only once sync ends, so the ten minutes are just an upper
  // bound: the test stops each probe itself before it reads them.
  TProbe(const std::string& Ns, const std::string& Name, const std::string& Folder)
      : TNamespaceProgram(Ns, Name, Folder, std::string(PEER_SYNC_PROBE) + " --seconds 600 --announce-ms 300") {}
};

// The bridge sits in a namespace of its own and each host namespace hangs on it by one veth pair,
// so the real interfaces and the sync port of the machine are left alone.
class PeerSyncNamespaces : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    // At most five digits, since Linux allows an interface name 15 characters: "ps3x99999" has
    // nine. The process id keeps the names of test processes running side by side apart.
    Tag = std::to_string(getpid() % 100000);
    Br = "psbr" + Tag;
    // With "set -e" the first command that fails ends the script with its status. Without it the
    // semicolons would hide all but the last failure.
    std::string Script = "set -e; ip netns add " + Br + "; ip -n " + Br + " link add br0 type bridge; ip -n " + Br +
                         " link set br0 up;";
    for (int I = 0; I < Spaces; ++I) {
      const std::string Ns = Name(I), Veth = "ps" + std::to_string(I) + "x" + Tag;
      Script += "ip netns add " + Ns + "; ip link add " + Veth + " netns " + Br + " type veth peer name eth0 netns " +
                Ns + "; ip -n " + Br + " link set " + Veth + " master br0 up; ip -n " + Ns +
                " addr add 10.77.0." + std::to_string(I + 1) + "/24 broadcast + dev eth0; ip -n " + Ns +
                " link set eth0 up; ip -n " + Ns + " link set lo up;";
    }
    // The hostile one also speaks from outside the subnet.
    Script += "ip -n " + Name(2) + " addr add 198.51.100.9/24 dev eth0;";
    ASSERT_EQ(Shell(Script), 0);
    Made = true;
  }
  void TearDown() override {
    // A skipped SetUp is followed by TearDown too, and then there is nothing to delete.
    if (!Made) return;
    std::string Script;
    // No "set -e" here: one namespace that cannot be deleted must not keep the others.
    for (int I = 0; I < Spaces; ++I) Script += "ip netns del " + Name(I) + ";";
    Shell(Script + "ip netns del " + Br);
  }
  std::string Name(int I) { return "ps" + std::to_string(I) + "n" + Tag; }
  // Runs Send in a child process inside namespace Ns.
  template <class F>
  void InNamespace(const std::string& Ns, F Send) {
    // setns moves the calling thread, so a child makes the move and the test itself stays where it
    // was. The child has only a copy of the test's memory: its exit status is all that comes back,
    // 3 for a namespace not entered and 4 for an exception from Send. _exit leaves the exit
    // handlers and output buffers copied from the parent alone.
    const pid_t Child = fork();
    if (Child == 0) {
      const int Fd = open(("/run/netns/" + Ns).c_str(), O_RDONLY);
      if (Fd < 0 || setns(Fd, CLONE_NEWNET) != 0) _exit(3);
      try {
        Send();
      } catch (...) {
        _exit(4);
      }
      _exit(0);
    }
    // If waitpid fails, -1 stays and does not count as a normal exit. The status printed is the
    // raw one: exit code 3 shows as 768.
    int Status = -1;
    waitpid(Child, &Status, 0);
    ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  }
  // Alpha, beta, the hostile one, gamma.
  static constexpr int Spaces = 4;
  std::string Tag, Br;
  bool Made = false;
};

// Writes Days days back from today (UTC), 24 hours each, with four rows an hour: two adapters by
// two users. With Salt 3, two days ago at hour 5, adapter 1 and user 2 get 2 * 3 + 5 + 1 = 12 in
// and 5 * 2 = 10 out. Different salts keep one instance's hours from passing for another's.
void Seed(const std::string& File, int Days, int Salt) {
  Sqlite3(File,
          "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, '', 1), (2, 'wlan0', 0, '', 1);"
          "INSERT INTO USER (ID, NAME) VALUES (1, 'ann'), (2, 'bob');"
          "WITH RECURSIVE D(N) AS (SELECT 0 UNION ALL SELECT N + 1 FROM D WHERE N < " +
              std::to_string(Days - 1) +
              "), H(X) AS (SELECT 0 UNION ALL SELECT X + 1 FROM H WHERE X < 23) "
              "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) "
              "SELECT A.I, U.I, DATE('now', '-' || N || ' days'), X, N * " +
              std::to_string(Salt) +
              " + X + A.I, X * U.I FROM D, H, (SELECT 1 I UNION SELECT 2) A, (SELECT 1 I UNION SELECT 2) U;");
}

std::string Missing(const std::string& File, const std::string& Other, const std::string& OtherName) {
  return Testing::MissingHours(File, Other, OtherName);
}

bool StoredEach(TProbe& P, std::vector<std::string> Names) { return Testing::StoredEach(P, std::move(Names)); }

TEST_F(PeerSyncNamespaces, ThreeInstancesConvergeAndAHostileOneStoresNothing) {
  const std::string A = DataFolder.File("alpha"), B = DataFolder.File("beta"), G = DataFolder.File("gamma");
  for (const std::string& F : {A, B, G}) {
    // With 0 seconds the probe creates the database and ends before any sync, so Seed finds its
    // tables and no engine is writing yet.
    ASSERT_EQ(Shell("mkdir -p " + F + " && METERIX_DATA_DIR=" + F + " " PEER_SYNC_PROBE " --seconds 0"), 0);
  }
  // 800 days: more than two years of hours in one answer.
  Seed(A + "/Meterix.db3", 40, 100);
  Seed(B + "/Meterix.db3", 2, 7);
  Seed(G + "/Meterix.db3", 800, 3);
  // Gamma runs in namespace 3, because 2 is the hostile one's.
  TProbe PA(Name(0), "alpha", A), PB(Name(1), "beta", B), PG(Name(3), "gamma", G);
  // All three waits come before any comparison, as a copy is complete only once the answer has
  // been stored.
  ASSERT_TRUE(StoredEach(PA, {"beta", "gamma"}));
  ASSERT_TRUE(StoredEach(PB, {"alpha", "gamma"}));
  ASSERT_TRUE(StoredEach(PG, {"alpha", "beta"}));
  const std::vector<std::pair<std::string, std::string>> Files = {{A, "alpha"}, {B, "beta"}, {G, "gamma"}};
  for (const auto& [Mine, MyName] : Files) {
    for (const auto& [Other, OtherName] : Files) {
      if (Mine == Other) continue;
      EXPECT_EQ(Missing(Mine + "/Meterix.db3", Other + "/Meterix.db3", OtherName), "0\n")
          << MyName << "'s copy of " << OtherName;
    }
  }
  // 800 days of 24 hours: the four rows of an hour arrive as one.
  EXPECT_EQ(Sqlite3(A + "/Meterix.db3",
                    "SELECT COUNT(*) FROM PEER_USAGE JOIN PEER ON PEER_ID = ID WHERE NAME = 'gamma'"),
            "19200\n");

  // The hostile namespace.
  TPeerAnnouncement Ann;
  Ann.InstanceId.fill(9);
  Ann.MaxDay = 1;
  Ann.Name = "intruder";
  auto Bytes = [&](double MaxDay, const std::string& Name) {
    TPeerAnnouncement X = Ann;
    X.MaxDay = MaxDay;
    X.Name = Name;
    return EncodePeerAnnouncement(X, TPeerKey());
  };
  InNamespace(Name(2), [&] {
    // Each socket breaks at most one rule of origin: Outside has the right port but a foreign
    // address, OtherPort the reverse. Inside has both right, so only the content of its datagrams
    // can get them refused.
    Kinlet::TKinletUdpSocket Outside, OtherPort, Inside;
    for (Kinlet::TKinletUdpSocket* S : {&Outside, &OtherPort, &Inside}) S->SetBroadcast(true);
    Outside.Bind("198.51.100.9", PeerSyncPort);
    OtherPort.Bind("10.77.0.3", 4444);
    Inside.Bind("10.77.0.3", PeerSyncPort);
    const TPeerBytes Good = Bytes(1, "intruder");
    // A limited broadcast reaches every instance: only the subnet rule
    // stops it.
    Outside.SendTo({false, "255.255.255.255", PeerSyncPort, 0}, Good.data(), Good.size());
    OtherPort.SendTo({false, "10.77.0.255", PeerSyncPort, 0}, Good.data(), Good.size());
    // NaN compares false with every bound, so a plain range check could let it pass, and 1e300
    // fits no integer type.
    for (const double Day : {std::numeric_limits<double>::quiet_NaN(), 1e300, -5.0}) {
      const TPeerBytes D = Bytes(Day, "intruder");
      Inside.SendTo({false, "10.77.0.255", PeerSyncPort, 0}, D.data(), D.size());
    }
    // Sent to alpha alone: to the others this name is a genuine peer's.
    const TPeerBytes Own = Bytes(0, "alpha");
    Inside.SendTo({false, "10.77.0.1", PeerSyncPort, 0}, Own.data(), Own.size());
    const TPeerBytes Garbage(1472, 0xEE);
    Inside.SendTo({false, "10.77.0.255", PeerSyncPort, 0}, Garbage.data(), Garbage.size());
  });
  // Two more rounds each: the hostile datagrams came before them.
  for (int I = 0; I < 2; ++I) {
    EXPECT_TRUE(StoredEach(PA, {"beta", "gamma"}));
    EXPECT_TRUE(StoredEach(PB, {"alpha", "gamma"}));
  }
  // A new hour of gamma's spreads.
  Sqlite3(G + "/Meterix.db3",
          "INSERT OR REPLACE INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) "
          "VALUES (1, 1, DATE('now'), 23, 123456789, 1)");
  // Alpha's output holds the stores of the rounds before too: checked at
  // each store until it holds.
  bool Spread = false;
  // Each turn waits for one more store from gamma, and a wait that fails ends the loop with Spread
  // still false.
  for (int Stores = 0; !Spread && Stores < 400 && StoredEach(PA, {"gamma"}); ++Stores)
    Spread = Missing(A + "/Meterix.db3", G + "/Meterix.db3", "gamma") == "0\n";
  EXPECT_TRUE(Spread);
  // Stopped before the output is drained, since the refusal lines are the last thing a probe
  // prints.
  PA.Stop();
  PB.Stop();
  PG.Stop();
  std::string ToldA, ToldB;
  for (std::string L; !(L = PA.Next()).empty();) ToldA += L;
  for (std::string L; !(L = PB.Next()).empty();) ToldB += L;
  // A probe prints a reason only when its count is above zero, so finding the line is enough. The
  // space after the reason makes the whole word match.
  for (const char* Reason : {"outside_subnets", "source_port", "max_day", "length"}) {
    EXPECT_NE(ToldA.find(std::string("refused ") + Reason + " "), std::string::npos) << Reason << "\n" << ToldA;
    EXPECT_NE(ToldB.find(std::string("refused ") + Reason + " "), std::string::npos) << Reason << "\n" << ToldB;
  }
  EXPECT_NE(ToldA.find("refused own_name 1"), std::string::npos) << ToldA;
  // The full list of names shows both that "intruder" got no row and that alpha did not store
  // itself as a peer.
  EXPECT_EQ(Sqlite3(A + "/Meterix.db3", "SELECT NAME FROM PEER ORDER BY NAME"), "beta\ngamma\n");
  EXPECT_EQ(Sqlite3(B + "/Meterix.db3", "SELECT NAME FROM PEER ORDER BY NAME"), "alpha\ngamma\n");
}

}  // namespace
}  // namespace Meterix
