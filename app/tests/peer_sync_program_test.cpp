// The program itself with peer sync on, in a network namespace on a bridge
// beside a sync probe and a listening one: its 280-byte announcements go
// to the subnet's directed broadcast from the sync port, it serves its
// usage to the probe and stores the probe's, and when counting pauses (the
// only monitored network's gateway goes away) both sync ports close, and
// open again when it comes back.  Needs root.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "services/tests/peer_probe.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::Sqlite3;

constexpr int LimitSeconds = 90;

int Shell(const std::string& Command) { return std::system(Command.c_str()); }

std::string Output(const std::string& Command) {
  std::string Out;
  Testing::RunProgram({"sh", "-c", Command}, &Out);
  return Out;
}

// Checks Condition again and again (each check runs a program) until it
// holds; false after the limit.
template <class F>
bool Eventually(F Condition) {
  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(LimitSeconds);
  while (!Condition())
    if (std::chrono::steady_clock::now() >= End) return false;
  return true;
}

// One UDP datagram as a packet socket on the listening namespace's adapter
// saw it.
struct TDatagram {
  std::string From, To;
  uint16_t SourcePort = 0, TargetPort = 0;
  std::vector<uint8_t> Payload;
};

class PeerSyncProgram : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    Tag = std::to_string(getpid() % 100000);
    std::string Script = "set -e; ip netns add " + Name("br") + "; ip -n " + Name("br") +
                         " link add br0 type bridge; ip -n " + Name("br") + " link set br0 up;";
    // The program, the probe (also the program's gateway), the listener.
    for (int I = 0; I < 3; ++I) {
      const std::string Ns = Name(std::to_string(I)), Veth = "pp" + std::to_string(I) + "x" + Tag;
      Script += "ip netns add " + Ns + "; ip link add " + Veth + " netns " + Name("br") +
                " type veth peer name eth0 netns " + Ns + "; ip -n " + Name("br") + " link set " + Veth +
                " master br0 up; ip -n " + Ns + " link set eth0 address 02:00:00:00:00:0" + std::to_string(I + 1) +
                "; ip -n " + Ns + " addr add 10.78.0." + std::to_string(I + 1) + "/24 broadcast + dev eth0; ip -n " +
                Ns + " link set eth0 up; ip -n " + Ns + " link set lo up;";
    }
    Script += "ip -n " + Name("0") + " route add default via 10.78.0.2;";
    ASSERT_EQ(Shell(Script), 0);
    Made = true;
  }
  void TearDown() override {
    if (!Made) return;
    Shell("ip netns del " + Name("0") + "; ip netns del " + Name("1") + "; ip netns del " + Name("2") +
          "; ip netns del " + Name("br"));
  }
  std::string Name(const std::string& Which) { return "pp" + Which + "n" + Tag; }
  // Sync port sockets the program's namespace has open, UDP and TCP.
  int OpenSyncPorts() {
    const std::string Out = Output("ip netns exec " + Name("0") + " ss -Htuln 'sport = :8703'");
    return int(std::count(Out.begin(), Out.end(), '\n'));
  }
  std::string Tag;
  bool Made = false;
};

// A packet socket made in namespace Ns on its eth0, for IPv4 packets.
int PacketSocketIn(const std::string& Ns) {
  int Fd = -1;
  std::thread([&] {
    const int NsFd = open(("/run/netns/" + Ns).c_str(), O_RDONLY);
    if (NsFd < 0 || setns(NsFd, CLONE_NEWNET) != 0) return;
    close(NsFd);
    Fd = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
    sockaddr_ll At{};
    At.sll_family = AF_PACKET;
    At.sll_protocol = htons(ETH_P_IP);
    At.sll_ifindex = int(if_nametoindex("eth0"));
    if (Fd >= 0 && bind(Fd, reinterpret_cast<sockaddr*>(&At), sizeof At) != 0) close(Fd), Fd = -1;
  }).join();
  return Fd;
}

// The next UDP datagram from From on Fd, within the limit.
bool NextDatagramFrom(int Fd, const std::string& From, TDatagram& Out) {
  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(LimitSeconds);
  uint8_t Packet[65536];
  while (std::chrono::steady_clock::now() < End) {
    pollfd P{Fd, POLLIN, 0};
    if (poll(&P, 1, 1000) <= 0) continue;
    const ssize_t N = recv(Fd, Packet, sizeof Packet, 0);
    if (N < 28 || (Packet[0] >> 4) != 4 || Packet[9] != IPPROTO_UDP) continue;
    const size_t Head = size_t(Packet[0] & 15) * 4;
    if (size_t(N) < Head + 8) continue;
    char Text[2][INET_ADDRSTRLEN];
    inet_ntop(AF_INET, Packet + 12, Text[0], sizeof Text[0]);
    inet_ntop(AF_INET, Packet + 16, Text[1], sizeof Text[1]);
    if (From != Text[0]) continue;
    const uint8_t* Udp = Packet + Head;
    const size_t Length = size_t(Udp[4] << 8 | Udp[5]);
    if (Length < 8 || Head + Length > size_t(N)) continue;
    Out.From = Text[0];
    Out.To = Text[1];
    Out.SourcePort = uint16_t(Udp[0] << 8 | Udp[1]);
    Out.TargetPort = uint16_t(Udp[2] << 8 | Udp[3]);
    Out.Payload.assign(Udp + 8, Udp + Length);
    return true;
  }
  return false;
}

// Past days only: the program adds to today's hours as it counts.
std::string MissingPastHours(const std::string& Copy, const std::string& Original, const std::string& Name) {
  return Testing::MissingHours(Copy, Original, Name, "WHERE DAY < DATE('now')");
}

void SeedPastDays(const std::string& File, int Days, int Salt) {
  Sqlite3(File,
          "INSERT OR IGNORE INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (101, 'old0', 0, '', 1);"
          "INSERT OR IGNORE INTO USER (ID, NAME) VALUES (101, 'ann');"
          "WITH RECURSIVE D(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM D WHERE N < " +
              std::to_string(Days) +
              "), H(X) AS (SELECT 0 UNION ALL SELECT X + 1 FROM H WHERE X < 23) "
              "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) "
              "SELECT 101, 101, DATE('now', '-' || N || ' days'), X, N * " +
              std::to_string(Salt) + " + X, X FROM D, H;");
}

TEST_F(PeerSyncProgram, ServesItsUsageStoresThePeersAndClosesThePortsWhenCountingPauses) {
  const std::string M = DataFolder.File("program"), P = DataFolder.File("probe");
  for (const std::string& F : {M, P})
    ASSERT_EQ(Shell("mkdir -p " + F + " && METERIX_DATA_DIR=" + F + " " PEER_SYNC_PROBE " --seconds 0"), 0);
  const std::string MDb = M + "/Meterix.db3", PDb = P + "/Meterix.db3";
  SeedPastDays(MDb, 3, 100);
  SeedPastDays(PDb, 2, 7);
  // Sync on, counting only on the network behind the probe's address.
  Sqlite3(MDb,
          "INSERT OR REPLACE INTO CONFIG VALUES ('EnablePeerSync', '1'); "
          "INSERT OR REPLACE INTO CONFIG VALUES ('NetSelection', '1'); "
          "INSERT OR REPLACE INTO GATEWAY (HWADDR, ENABLED, LAST_SEEN, NAME) "
          "VALUES ('020000000002', 1, DATE('now'), 'office');");

  const int Capture = PacketSocketIn(Name("2"));
  ASSERT_GE(Capture, 0);
  Testing::TNamespaceProgram Program(Name("0"), "desk", M,
                                     "env QT_QPA_PLATFORM=offscreen " METERIX_PROGRAM " 2>&1");
  Testing::TNamespaceProgram Probe(Name("1"), "laptop", P,
                                   PEER_SYNC_PROBE " --seconds 600 --announce-ms 300");

  // The program's announcement as the third computer receives it: the
  // bare form, to the directed broadcast, from the sync port.
  TDatagram D;
  // What the program said, for a failure's message: ends it.
  auto Said = [&] {
    Program.Stop();
    std::string Out;
    for (std::string L; !(L = Program.Next()).empty();) Out += L;
    return Out;
  };
  ASSERT_TRUE(NextDatagramFrom(Capture, "10.78.0.1", D))
      << "no announcement from the program; sync ports open: " << OpenSyncPorts() << "\n"
      << Output("ip netns exec " + Name("0") + " ip neigh; ip netns exec " + Name("0") + " ip route") << Said();
  close(Capture);
  EXPECT_EQ(D.To, "10.78.0.255");
  EXPECT_EQ(D.SourcePort, 8703);
  EXPECT_EQ(D.TargetPort, 8703);
  ASSERT_EQ(D.Payload.size(), 280u);
  EXPECT_EQ(D.Payload[24], 4);
  EXPECT_EQ(std::string(D.Payload.begin() + 25, D.Payload.begin() + 29), "desk");
  EXPECT_TRUE(std::all_of(D.Payload.begin() + 29, D.Payload.end(), [](uint8_t B) { return B == 0; }));
  double MaxDay;
  std::memcpy(&MaxDay, D.Payload.data() + 16, 8);
  EXPECT_GT(MaxDay, 40000);

  // Each has the other's hours.
  ASSERT_TRUE(Testing::StoredEach(Probe, std::vector<std::string>{"desk"}));
  EXPECT_EQ(MissingPastHours(PDb, MDb, "desk"), "0\n");
  EXPECT_TRUE(Eventually([&] { return MissingPastHours(MDb, PDb, "laptop") == "0\n"; }));

  // Counting pauses when the monitored network's gateway goes: no sync
  // port stays open; it comes back with the gateway.
  ASSERT_TRUE(Eventually([&] { return OpenSyncPorts() == 2; }));
  ASSERT_EQ(Shell("ip -n " + Name("0") + " route del default"), 0);
  EXPECT_TRUE(Eventually([&] { return OpenSyncPorts() == 0; }));
  ASSERT_EQ(Shell("ip -n " + Name("0") + " route add default via 10.78.0.2"), 0);
  EXPECT_TRUE(Eventually([&] { return OpenSyncPorts() == 2; }));
  const std::string Told = Said();
  EXPECT_EQ(Told.find("AddressSanitizer"), std::string::npos) << Told;
}

}  // namespace
}  // namespace Meterix
