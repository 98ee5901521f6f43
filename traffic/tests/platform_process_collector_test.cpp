// Per-application counting on Linux: the counting rule on given addresses,
// and the collector with its real helper in private network namespaces,
// where /usr/bin/python3 (or curl downloading from nginx) moves known
// traffic and the tracker must book exactly its payload bytes.  The
// namespace tests need root (the helper links BPF programs to the cgroup
// root); they skip otherwise.
#include "traffic/platform_process_collector.h"

#include <fcntl.h>
#include <linux/bpf.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/cgroup_root.h"
#include "tests/support/nginx_config.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/ip_addr_text.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Testing::TNetns;

TIPAddr Addr(const char* Text) {
  TIPAddr A;
  EXPECT_TRUE(StrToIPAddr(Text, A)) << Text;
  return A;
}

TEST(CollectorCountingRule, TcpConnections) {
  struct TCase {
    const char *Local, *Remote;
    bool Counted;
  };
  const TCase Cases[] = {
      {"192.168.1.2", "8.8.4.4", true},
      {"192.168.1.2", "192.168.1.9", false},
      {"10.0.0.1", "10.0.0.2", false},
      {"127.0.0.1", "127.0.0.1", false},
      // The whole of 127.0.0.0/8 is loopback: Debian's host-name address.
      {"127.0.1.1", "127.0.0.1", false},
      {"127.0.0.1", "127.0.1.1", false},
      {"127.255.255.254", "127.0.0.2", false},
      {"::1", "::1", false},
      // A TCP peer ending in .255 is a host, not a broadcast.
      {"192.168.1.2", "198.51.100.255", true},
      {"192.0.2.1", "192.0.2.2", true},
      {"169.254.3.4", "169.254.9.9", false},
      {"192.168.1.2", "224.0.0.251", false},
      {"2001:db8:1::1", "2001:db8:1::2", false},  // one /64
      {"2001:db8:1::1", "2001:db8:2::1", true},
      {"fe80::1", "fe80::2", false},
      {"fd00::1", "2001:db8:2::1", true},
      {"fd00::1", "fd00:1::1", false},
  };
  TCustomRanges None;
  for (const auto& C : Cases)
    EXPECT_EQ(TPlatformProcessCollector::CountsTcp(Addr(C.Local), Addr(C.Remote), None), C.Counted)
        << C.Local << " - " << C.Remote;

  // With custom ranges the address classes no longer matter: only whether
  // both ends are inside.
  TCustomRanges Ranges;
  Ranges.Parse("192.168.0.0/16", false);
  const TCase WithRanges[] = {
      {"192.168.1.2", "192.168.5.5", false},
      {"192.168.1.2", "10.0.0.1", true},
      {"10.0.0.1", "192.168.1.2", true},
      {"127.0.0.1", "127.0.0.1", true},
  };
  for (const auto& C : WithRanges)
    EXPECT_EQ(TPlatformProcessCollector::CountsTcp(Addr(C.Local), Addr(C.Remote), Ranges), C.Counted)
        << C.Local << " - " << C.Remote << " with ranges";
}

// ---- The collector with its helper, in namespaces. ----

std::string Script() { return std::string(METERIX_SOURCE_DIR) + "/traffic/tests/collector_traffic.py"; }

std::string Python() { return std::filesystem::canonical("/usr/bin/python3").string(); }

// Two namespaces joined by a veth pair, with documentation addresses on
// both families and a private pair besides.
struct TCollectorLab {
  TNetns A, B;
  TCollectorLab() {
    for (TNetns* Ns : {&A, &B}) {
      Ns->WriteNetSysctl("ipv6/conf/all/accept_dad", "0");
      Ns->WriteNetSysctl("ipv6/conf/default/accept_dad", "0");
      Ns->Ip({"link", "set", "lo", "up"});
    }
    A.Ip({"link", "add", "mtxa", "type", "veth", "peer", "name", "mtxb", "netns", std::to_string(B.ThreadId())});
    const struct {
      TNetns* Ns;
      const char *Link, *Four, *Six, *Private, *OtherSix;
    } Sides[] = {{&A, "mtxa", "192.0.2.1/24", "2001:db8:1::1/64", "10.0.0.1/24", "2001:db8:2::/64"},
                 {&B, "mtxb", "192.0.2.2/24", "2001:db8:2::1/64", "10.0.0.2/24", "2001:db8:1::/64"}};
    for (const auto& S : Sides) {
      S.Ns->Ip({"addr", "add", S.Four, "dev", S.Link});
      S.Ns->Ip({"addr", "add", S.Private, "dev", S.Link});
      S.Ns->Ip({"-6", "addr", "add", S.Six, "dev", S.Link, "nodad"});
      S.Ns->Ip({"link", "set", S.Link, "up"});
      S.Ns->Ip({"-6", "route", "add", S.OtherSix, "dev", S.Link});
    }
    Testing::TVethLab::WaitUntilUp(A, "mtxa");
    Testing::TVethLab::WaitUntilUp(B, "mtxb");
  }
};

#define REQUIRE_COLLECTOR_LAB(Lab)                                                        \
  METERIX_REQUIRE_NETNS();                                                                \
  if (::geteuid() != 0) GTEST_SKIP() << "the helper links BPF programs: needs root here"; \
  if (Platform::FindCgroup2Root().empty()) GTEST_SKIP() << "no cgroup2 hierarchy";        \
  std::unique_ptr<TCollectorLab> Lab;                                                     \
  try {                                                                                   \
    Lab = std::make_unique<TCollectorLab>();                                              \
  } catch (const std::exception& E) {                                                     \
    GTEST_SKIP() << "this kernel cannot make the test's namespaces: " << E.what();        \
  }

// A collector running in Ns with a tracker of its own.
struct TNsCollector {
  TNetns& Ns;
  TProcessTrack Track;
  TCustomRanges Ranges;
  std::unique_ptr<TPlatformProcessCollector> Collector;

  explicit TNsCollector(TNetns& InNs, uint64_t RestartDelayMs = 10000, int IntervalMs = 200) : Ns(InNs) {
    TPlatformProcessCollector::TOptions O;
    O.HelperPath = METERIX_COLLECTOR_HELPER;
    O.IntervalMs = IntervalMs;
    O.RestartDelayMs = RestartDelayMs;
    O.Track = &Track;
    O.Ranges = &Ranges;
    Collector = Ns.Run([&] { return std::make_unique<TPlatformProcessCollector>(O); });
  }
  ~TNsCollector() { Collector.reset(); }

  void Collect() {
    Ns.Run([&] { Collector->Collect(); });
  }

  struct TTotals {
    uint64_t Received = 0, Sent = 0;
    size_t Connections = 0;
    std::set<uint32_t> PIDs;
  };
  // Booked bytes of the executable's connections of one protocol.
  TTotals Totals(const std::string& Exe, uint8_t Protocol) {
    TTotals T;
    TProcessTrack::TGuard G(Track);
    for (const auto& [PID, P] : G.Processes()) {
      if (P->ExePath != Exe) continue;
      for (const auto& [Id, C] : P->Connections) {
        if (C->Info.Protocol != Protocol) continue;
        T.Received += C->Received;
        T.Sent += C->Sent;
        ++T.Connections;
        T.PIDs.insert(PID);
      }
    }
    return T;
  }

  // Collects until Done holds, for up to ten seconds.
  bool CollectUntil(const std::function<bool()>& Done) {
    for (int I = 0; I < 100; ++I) {
      Collect();
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

// A python peer started inside Ns, ready once it printed its port.
std::unique_ptr<Testing::TPeerProcess> StartPeer(TNetns& Ns, std::vector<std::string> Args) {
  auto Peer = std::make_unique<Testing::TPeerProcess>();
  Testing::TPeerOptions O;
  O.Args = {"/usr/bin/python3", "-u", Script()};
  O.Args.insert(O.Args.end(), Args.begin(), Args.end());
  O.ReadyPattern = "ready ([0-9]+)";
  const bool Started = Ns.Run([&] { return Peer->Start(O); });
  if (!Started) throw std::runtime_error("peer did not start");
  return Peer;
}

// Runs the script in Ns to its end.
void RunClient(TNetns& Ns, std::vector<std::string> Args) {
  std::vector<std::string> Command = {"/usr/bin/python3", Script()};
  Command.insert(Command.end(), Args.begin(), Args.end());
  std::string Output;
  const int Rc = Ns.Run([&] { return Testing::RunProgram(Command, &Output); });
  ASSERT_EQ(Rc, 0) << Output;
}

TEST(CollectorNetns, ExactPayloadBytesOnBothSidesAndFamiliesWithoutCrossing) {
  REQUIRE_COLLECTOR_LAB(Lab);
  TNsCollector InA(Lab->A), InB(Lab->B);
  auto Udp = StartPeer(Lab->B, {"udp-server", "9200", "1000", "400"});
  auto Tcp = StartPeer(Lab->B, {"tcp-server", "9201", "3000000", "777777"});
  RunClient(Lab->A, {"udp-client", "192.0.2.2", "9200", "1000", "1200", "400"});
  RunClient(Lab->A, {"tcp-client", "2001:db8:2::1", "9201", "3000000", "777777"});

  const std::string Exe = Python();
  const bool ABooked = InA.CollectUntil([&] {
    const auto U = InA.Totals(Exe, 17), T = InA.Totals(Exe, 6);
    return U.Sent == 1200000 && U.Received == 400000 && T.Sent == 3000000 && T.Received == 777777;
  });
  const auto U = InA.Totals(Exe, 17), T = InA.Totals(Exe, 6);
  EXPECT_TRUE(ABooked) << "A booked UDP " << U.Sent << " up " << U.Received << " down, TCP " << T.Sent << " up "
                       << T.Received << " down";
  const bool BBooked = InB.CollectUntil([&] {
    const auto BU = InB.Totals(Exe, 17), BT = InB.Totals(Exe, 6);
    return BU.Received == 1200000 && BU.Sent == 400000 && BT.Received == 3000000 && BT.Sent == 777777;
  });
  const auto BU = InB.Totals(Exe, 17), BT = InB.Totals(Exe, 6);
  EXPECT_TRUE(BBooked) << "B booked UDP " << BU.Received << " in " << BU.Sent << " out, TCP " << BT.Received
                       << " in " << BT.Sent << " out";
  // Each side's collector saw only its own namespace's processes.
  for (uint32_t PID : U.PIDs) EXPECT_EQ(InB.Totals(Exe, 17).PIDs.count(PID), 0u);
  EXPECT_EQ(BU.PIDs, std::set<uint32_t>{uint32_t(Udp->Pid())});
  EXPECT_EQ(BT.PIDs, std::set<uint32_t>{uint32_t(Tcp->Pid())});
  EXPECT_EQ(T.Connections, 1u);
}

// One-shot servers, on both families: each listener closes as soon as it
// has accepted its one connection, and listener and connection come and go
// between two looks of the collector, so no look sees either.  The
// server's side is still booked, exactly, to the process that listened.
TEST(CollectorNetns, AOneShotServerBetweenTwoLooksIsBooked) {
  REQUIRE_COLLECTOR_LAB(Lab);
  // The longest interval the helper takes: its first look is done when the
  // collector starts, the next one comes long after the exchanges.
  TNsCollector InB(Lab->B, 10000, 10000);
  const std::string Exe = Python();
  const struct {
    const char* Address;
    const char* Port;
  } Servers[] = {{"2001:db8:2::1", "9207"}, {"192.0.2.2", "9208"}};
  std::set<uint32_t> Pids;
  uint64_t Up = 0, Down = 0;
  for (const auto& S : Servers) {
    SCOPED_TRACE(S.Address);
    auto Server = StartPeer(Lab->B, {"tcp-once", S.Port, "300000", "70000"});
    Pids.insert(uint32_t(Server->Pid()));
    RunClient(Lab->A, {"tcp-client", S.Address, S.Port, "300000", "70000"});
    Up += 300000;
    Down += 70000;
    const bool Booked = InB.CollectUntil([&] {
      const auto T = InB.Totals(Exe, 6);
      return T.Received == Up && T.Sent == Down;
    });
    const auto T = InB.Totals(Exe, 6);
    EXPECT_TRUE(Booked) << "booked " << T.Received << " in, " << T.Sent << " out over " << T.Connections
                        << " connections";
    EXPECT_EQ(T.PIDs, Pids);
  }
}

TEST(CollectorNetns, TwoHundredShortConnectionsAreAllBooked) {
  REQUIRE_COLLECTOR_LAB(Lab);
  TNsCollector InA(Lab->A);
  auto Server = StartPeer(Lab->B, {"tcp-server", "9202", "10000", "0", "200"});
  const auto Start = std::chrono::steady_clock::now();
  RunClient(Lab->A, {"tcp-client", "192.0.2.2", "9202", "10000", "0", "200"});
  const auto Took = std::chrono::steady_clock::now() - Start;
  const std::string Exe = Python();
  EXPECT_TRUE(InA.CollectUntil([&] { return InA.Totals(Exe, 6).Sent == 2000000; }))
      << "booked " << InA.Totals(Exe, 6).Sent << " of 2000000 bytes";
  EXPECT_EQ(InA.Totals(Exe, 6).Connections, 200u);
  // Not a timing check: a note on how short the connections were.
  RecordProperty("ClientMilliseconds", int(std::chrono::duration_cast<std::chrono::milliseconds>(Took).count()));
}

TEST(CollectorNetns, LoopbackUdpCountsButLoopbackAndPrivateTcpDoNot) {
  REQUIRE_COLLECTOR_LAB(Lab);
  TNsCollector InA(Lab->A);
  auto Private = StartPeer(Lab->B, {"tcp-server", "9203", "5000", "0"});
  RunClient(Lab->A, {"udp-loop", "100", "500"});
  RunClient(Lab->A, {"tcp-loop", "127.0.0.1", "4000"});
  RunClient(Lab->A, {"tcp-loop", "127.0.1.1", "4000"});
  RunClient(Lab->A, {"tcp-loop", "::ffff:127.0.0.1", "4000"});
  RunClient(Lab->A, {"tcp-loop", "::1", "4000"});
  RunClient(Lab->A, {"tcp-client", "10.0.0.2", "9203", "5000", "0"});
  const std::string Exe = Python();
  EXPECT_TRUE(InA.CollectUntil([&] {
    const auto U = InA.Totals(Exe, 17);
    return U.Sent == 50000 && U.Received == 50000;
  })) << "UDP booked " << InA.Totals(Exe, 17).Sent << " out, " << InA.Totals(Exe, 17).Received << " in";
  // A moment more for anything late, then no TCP at all.
  for (int I = 0; I < 5; ++I) {
    InA.Collect();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto T = InA.Totals(Exe, 6);
  EXPECT_EQ(T.Connections, 0u) << T.Sent << " bytes sent over TCP were booked";
}

// An HTTP download of a large file from nginx in B to curl in A, with one
// in a hundred segments arriving at A dropped before TCP sees them, so that
// B retransmits and A's receive side sees holes, segments beyond them and
// segments it holds already.  What is booked for curl must be the bytes its
// socket gave it (the response's header and body) and the request it sent,
// each exactly.
TEST(CollectorNetns, ALossyDownloadBooksWhatTheApplicationReceived) {
  REQUIRE_COLLECTOR_LAB(Lab);
  const std::string Nft = "/usr/sbin/nft";
  ASSERT_TRUE(std::filesystem::exists(Nft)) << "nftables is not installed (scripts/install-deps installs it)";
  const std::vector<std::vector<std::string>> Loss = {
      {Nft, "add", "table", "inet", "loss"},
      {Nft, "add", "chain", "inet", "loss", "in", "{ type filter hook input priority 0; }"},
      {Nft, "add", "rule", "inet", "loss", "in", "numgen", "random", "mod", "100", "<", "1", "counter", "drop"},
  };
  // A veth link hands B's segmentation-offloaded packets of up to 64 KB to
  // A whole; one segment per packet makes the losses those of a real link:
  // one segment in a hundred, some two thousand in the download.
  try {
    Lab->B.Ip({"link", "set", "mtxb", "gso_max_segs", "1"});
  } catch (const std::exception& E) {
    GTEST_SKIP() << "cannot limit the link's packets to one segment: " << E.what();
  }
  for (const auto& Command : Loss) {
    std::string Output;
    if (Lab->A.Run([&] { return Testing::RunProgram(Command, &Output); }) != 0)
      GTEST_SKIP() << "this kernel cannot drop packets with nftables: " << Output;
  }

  constexpr uint64_t BodySize = 300ull << 20;
  Testing::TTempDataFolder Folder;
  const std::string D = Folder.Path();
  ::chmod(D.c_str(), 0755);
  std::filesystem::create_directory(D + "/html");
  // Sparse: the page cache hands out zeros, nothing is written to disk.
  Testing::WriteFile(D + "/html/big.bin", "");
  std::filesystem::resize_file(D + "/html/big.bin", BodySize);
  const std::string Config =
      "error_log " + D + "/error.log info;\n"
      "pid " + D + "/nginx.pid;\n"
      "events { worker_connections 16; }\n"
      "http {\n"
      "  access_log off;\n"
      + Testing::NginxTempPaths(D) +
      "  default_type application/octet-stream;\n"
      "  server { listen 192.0.2.2:9205; root " + D + "/html; }\n"
      "}\n";
  Testing::WriteFile(D + "/nginx.conf", Config);
  Testing::TPeerProcess Nginx;
  Testing::TPeerOptions O;
  O.Args = Testing::NginxArgs(D);
  O.ReadyHost = "192.0.2.2";
  O.ReadyPort = 9205;
  ASSERT_TRUE(Lab->B.Run([&] { return Nginx.Start(O); }));

  TNsCollector InA(Lab->A);
  const std::string Curl = std::filesystem::canonical("/usr/bin/curl").string();
  std::string Written;
  const int Rc = Lab->A.Run([&] {
    return Testing::RunProgram({Curl, "-sS", "-o", "/dev/null", "-w", "%{size_request} %{size_header} %{size_download}",
                                "http://192.0.2.2:9205/big.bin"},
                               &Written);
  });
  ASSERT_EQ(Rc, 0) << Written;
  uint64_t Request = 0, Header = 0, Body = 0;
  std::istringstream(Written) >> Request >> Header >> Body;
  ASSERT_EQ(Body, BodySize) << Written;
  ASSERT_GT(Request, 0u);
  ASSERT_GT(Header, 0u);

  // The losses really happened: the rule's counter names the dropped packets.
  std::string Rule;
  ASSERT_EQ(Lab->A.Run([&] { return Testing::RunProgram({Nft, "list", "chain", "inet", "loss", "in"}, &Rule); }), 0);
  std::smatch Dropped;
  ASSERT_TRUE(std::regex_search(Rule, Dropped, std::regex("counter packets ([0-9]+)"))) << Rule;
  EXPECT_GT(std::stoull(Dropped[1]), 0u) << Rule;
  RecordProperty("DroppedPackets", Dropped[1].str());

  // The response's bytes are booked once all have come; more would be an
  // overcount, so the wait ends at the first reading that reaches them.
  const uint64_t Received = Header + Body;
  const bool Reached = InA.CollectUntil([&] { return InA.Totals(Curl, 6).Received >= Received; });
  const auto T = InA.Totals(Curl, 6);
  EXPECT_TRUE(Reached) << "booked " << T.Received << " of " << Received << " bytes";
  EXPECT_EQ(T.Received, Received) << int64_t(T.Received - Received) << " bytes too many";
  EXPECT_TRUE(InA.CollectUntil([&] { return InA.Totals(Curl, 6).Sent >= Request; }));
  EXPECT_EQ(InA.Totals(Curl, 6).Sent, Request);
  EXPECT_EQ(T.Connections, 1u);
}

std::set<uint32_t> Linked(bpf_attach_type Type) {
  return Testing::LinkedBpfPrograms(Platform::FindCgroup2Root(), Type);
}

TEST(CollectorNetns, AKilledHelperRaisesLeavesNothingLinkedAndComesBackAfterTenSeconds) {
  REQUIRE_COLLECTOR_LAB(Lab);
  TNsCollector InA(Lab->A);
  // Other helpers may be linked at the same time (tests run in parallel):
  // ours is the one whose program the helper holds.
  std::set<uint32_t> Ours;
  const auto Held = Testing::BpfProgramsOf(InA.Collector->HelperPid());
  for (uint32_t Id : Linked(BPF_CGROUP_INET_EGRESS))
    if (Held.count(Id)) Ours.insert(Id);
  ASSERT_EQ(Ours.size(), 1u);
  EXPECT_NO_THROW(InA.Collect());
  EXPECT_FALSE(InA.Collector->Failed());

  const pid_t First = InA.Collector->HelperPid();
  ASSERT_GT(First, 0);
  ASSERT_EQ(::kill(First, SIGKILL), 0);
  for (int I = 0; I < 100 && !InA.Collector->Failed(); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(InA.Collector->Failed());
  EXPECT_THROW(InA.Collect(), EProcessCollectorError);
  bool Gone = false;
  for (int I = 0; I < 100 && !Gone; ++I) {
    const auto Now = Linked(BPF_CGROUP_INET_EGRESS);
    Gone = std::none_of(Ours.begin(), Ours.end(), [&](uint32_t Id) { return Now.count(Id) != 0; });
    if (!Gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(Gone) << "the killed helper's program is still linked";

  // Not restarted before ten seconds have passed since the last start...
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_THROW(InA.Collect(), EProcessCollectorError);
  EXPECT_EQ(InA.Collector->HelperPid(), 0);
  // ... and restarted on the first collection after that.
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));
  EXPECT_NO_THROW(InA.Collect());
  EXPECT_FALSE(InA.Collector->Failed());
  EXPECT_GT(InA.Collector->HelperPid(), 0);
  EXPECT_NE(InA.Collector->HelperPid(), First);
  // And it counts again, once the new helper's programs are linked (on a
  // busy machine that takes a while after the start).
  bool Attached = false;
  for (int I = 0; I < 400 && !Attached; ++I) {
    const auto NewHeld = Testing::BpfProgramsOf(InA.Collector->HelperPid());
    const auto Now = Linked(BPF_CGROUP_INET_EGRESS);
    Attached = std::any_of(NewHeld.begin(), NewHeld.end(), [&](uint32_t Id) { return Now.count(Id) != 0; });
    if (!Attached) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(Attached) << "the restarted helper never linked its programs";
  auto Peer = StartPeer(Lab->B, {"udp-server", "9204", "10", "100"});
  RunClient(Lab->A, {"udp-client", "192.0.2.2", "9204", "10", "1000", "100"});
  const std::string Exe = Python();
  EXPECT_TRUE(InA.CollectUntil([&] { return InA.Totals(Exe, 17).Sent == 10000; }));
}

}  // namespace
}  // namespace Meterix
