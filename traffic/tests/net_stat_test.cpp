// The connection table: its filters, order, texts and value semantics on
// rows given by hand, and the Linux table against `ss` in a private
// network namespace holding known sockets.
#include "traffic/net_stat.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/peer_process.h"
#include "tests/support/run_as_user.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
#include "traffic/ip_addr_text.h"
#include "traffic/platform_net_stat.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Testing::TNetns;

TIPAddr Addr(const char* Text) {
  TIPAddr A;
  EXPECT_TRUE(StrToIPAddr(Text, A)) << Text;
  return A;
}

// A table whose rows are given by the test.
class TGivenNetStat : public TNetStat {
 public:
  struct TRow {
    const char* Local;
    const char* Remote;
    uint16_t LocalPort, RemotePort;
    uint8_t Protocol, State;
    uint32_t PID;
    std::string Name, Path;
  };
  std::vector<TRow> Rows;

 protected:
  void Fill() override {
    for (const auto& R : Rows)
      AddEntry(Addr(R.Local), Addr(R.Remote), R.LocalPort, R.RemotePort, R.Protocol, R.State, R.PID, R.Name, R.Path);
  }
};

TEST(NetStat, FiltersRowsAsTheyAreAdded) {
  struct TCase {
    const char* What;
    TGivenNetStat::TRow Row;
    bool HideUnnamed;
    uint16_t StateMask;
    bool Kept;
  };
  const TCase Cases[] = {
      {"an ordinary connection", {"192.0.2.1", "198.51.100.7", 40000, 443, NetStatProtocolTcp, NetStatEstablished, 9, "a", "/a"}, false, 0, true},
      {"local port 0", {"192.0.2.1", "198.51.100.7", 0, 443, NetStatProtocolTcp, NetStatSynSent, 9, "a", "/a"}, false, 0, false},
      {"from 127.0.0.1", {"127.0.0.1", "198.51.100.7", 40000, 443, NetStatProtocolTcp, NetStatEstablished, 9, "a", "/a"}, false, 0, false},
      {"to 127.0.0.1", {"192.0.2.1", "127.0.0.1", 40000, 443, NetStatProtocolTcp, NetStatEstablished, 9, "a", "/a"}, false, 0, false},
      {"to ::1", {"2001:db8::1", "::1", 40000, 443, NetStatProtocolTcp, NetStatEstablished, 9, "a", "/a"}, false, 0, false},
      {"from 127.0.0.2, which is not the loopback address", {"127.0.0.2", "127.0.0.2", 40000, 443, NetStatProtocolTcp, NetStatEstablished, 9, "a", "/a"}, false, 0, true},
      {"UDP on 127.0.0.1", {"127.0.0.1", "0.0.0.0", 53, 0, NetStatProtocolUdp, 0, 9, "a", "/a"}, false, 0, false},
      {"nameless, shown", {"192.0.2.1", "0.0.0.0", 80, 0, NetStatProtocolTcp, NetStatListen, 0, "", ""}, false, 0, true},
      {"nameless, hidden", {"192.0.2.1", "0.0.0.0", 80, 0, NetStatProtocolTcp, NetStatListen, 0, "", ""}, true, 0, false},
      {"only a path, hidden names", {"192.0.2.1", "0.0.0.0", 80, 0, NetStatProtocolTcp, NetStatListen, 3, "", "/p"}, true, 0, true},
      {"only a name, hidden names", {"192.0.2.1", "0.0.0.0", 80, 0, NetStatProtocolTcp, NetStatListen, 3, "p", ""}, true, 0, true},
      {"established under the established mask", {"192.0.2.1", "198.51.100.7", 40000, 443, NetStatProtocolTcp, NetStatEstablished, 9, "a", "/a"}, false, 1 << 5, true},
      {"listening under the established mask", {"192.0.2.1", "0.0.0.0", 80, 0, NetStatProtocolTcp, NetStatListen, 9, "a", "/a"}, false, 1 << 5, false},
      {"UDP under the established mask", {"192.0.2.1", "0.0.0.0", 53, 0, NetStatProtocolUdp, 0, 9, "a", "/a"}, false, 1 << 5, true},
      {"time-wait under a two-state mask", {"192.0.2.1", "198.51.100.7", 40000, 443, NetStatProtocolTcp, NetStatTimeWait, 0, "", ""}, false, (1 << 11) | (1 << 2), true},
      {"an unknown state under a mask", {"192.0.2.1", "198.51.100.7", 40000, 443, NetStatProtocolTcp, 0, 9, "a", "/a"}, false, 1 << 5, false},
  };
  for (const auto& C : Cases) {
    TGivenNetStat Table;
    Table.HideUnnamed = C.HideUnnamed;
    Table.StateMask = C.StateMask;
    Table.Rows = {C.Row};
    Table.Refresh();
    EXPECT_EQ(Table.Count(), C.Kept ? 1u : 0u) << C.What;
  }
}

TEST(NetStat, Texts) {
  struct TCase {
    TGivenNetStat::TRow Row;
    const char *Local, *Remote, *State;
  };
  const TCase Cases[] = {
      {{"0.0.0.0", "0.0.0.0", 80, 0, NetStatProtocolTcp, NetStatListen, 1, "", ""}, "0.0.0.0:80", "0.0.0.0:0", "LISTENING"},
      {{"::", "::", 5353, 0, NetStatProtocolUdp, 0, 1, "", ""}, "[::]:5353", "*:*", ""},
      {{"2001:db8::1", "2001:db8:2::9", 40000, 443, NetStatProtocolTcp, NetStatEstablished, 1, "", ""}, "[2001:db8::1]:40000", "[2001:db8:2::9]:443", "ESTABLISHED"},
      {{"192.0.2.1", "198.51.100.7", 65535, 1, NetStatProtocolTcp, NetStatSynReceived, 1, "", ""}, "192.0.2.1:65535", "198.51.100.7:1", "SYN_RECEIVED"},
      {{"192.0.2.1", "198.51.100.7", 1, 2, NetStatProtocolTcp, NetStatFinWait1, 1, "", ""}, "192.0.2.1:1", "198.51.100.7:2", "FIN_WAIT"},
      {{"192.0.2.1", "198.51.100.7", 1, 2, NetStatProtocolTcp, NetStatClosed, 1, "", ""}, "192.0.2.1:1", "198.51.100.7:2", "CLOSED"},
      {{"192.0.2.1", "198.51.100.7", 1, 2, NetStatProtocolTcp, 12, 1, "", ""}, "192.0.2.1:1", "198.51.100.7:2", ""},
  };
  for (const auto& C : Cases) {
    TGivenNetStat Table;
    Table.Rows = {C.Row};
    Table.Refresh();
    ASSERT_EQ(Table.Count(), 1u) << C.Local;
    EXPECT_EQ(Table.Item(0).LocalText(), C.Local);
    EXPECT_EQ(Table.Item(0).RemoteText(), C.Remote);
    EXPECT_EQ(Table.Item(0).StateText(), C.State);
  }
  // Every state number has its own name, and the numbering matches the
  // names the window shows.
  const char* Names[] = {"", "CLOSED", "LISTENING", "SYN_SENT", "SYN_RECEIVED", "ESTABLISHED", "FIN_WAIT",
                         "FIN_WAIT2", "CLOSE_WAIT", "CLOSING", "LAST_ACK", "TIME_WAIT", "", ""};
  for (uint8_t S = 0; S < std::size(Names); ++S) {
    TNetStatItem Item;
    Item.State = S;
    EXPECT_EQ(Item.StateText(), Names[S]) << int(S);
  }
}

// The order of the rows' local ports after a refresh.
std::vector<uint16_t> Ports(const TNetStat& Table) {
  std::vector<uint16_t> Out;
  for (const auto& I : Table.Items()) Out.push_back(I->LocalPort);
  return Out;
}

TEST(NetStat, SortsByTheChosenKeyThenTheTuple) {
  TGivenNetStat Table;
  // Each row's local port names its place in the by-name order.
  Table.Rows = {
      {"192.0.2.1", "0.0.0.0", 6, 0, NetStatProtocolUdp, 0, 5, "beta", "/b"},
      {"192.0.2.1", "0.0.0.0", 3, 0, NetStatProtocolUdp, 0, 0x80000000u, "ALPHA", "/A"},
      {"192.0.2.1", "198.51.100.7", 1, 80, NetStatProtocolTcp, NetStatEstablished, 7, "alpha", "/a"},
      {"2001:db8::1", "::", 2, 0, NetStatProtocolTcp, NetStatEstablished, 0x80000000u, "Alpha", "/a2"},
      {"192.0.2.1", "0.0.0.0", 5, 0, NetStatProtocolUdp, 0, 4, "Beta", "/B"},
      {"192.0.2.2", "0.0.0.0", 4, 0, NetStatProtocolUdp, 0, 7, "alpha", "/a"},
  };
  // By name, ASCII case ignored: the four alphas by protocol, state and
  // local address (IPv4 before IPv6), then the two betas by port.
  Table.SortMode = 1;
  Table.Refresh();
  EXPECT_EQ(Ports(Table), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));

  // By process id as an unsigned number: 0x80000000 sorts last.
  Table.SortMode = 0;
  Table.Refresh();
  EXPECT_EQ(Ports(Table), (std::vector<uint16_t>{5, 6, 1, 4, 2, 3}));

  // No primary key: TCP first, then UDP by local address and port.
  Table.SortMode = 7;
  Table.Refresh();
  EXPECT_EQ(Ports(Table), (std::vector<uint16_t>{1, 2, 3, 5, 6, 4}));
}

// Many rows drawn from small pools, so that every key ties often, sorted
// by the table and by a plain field-by-field stable sort: the same order,
// rows equal in every key (told apart by their path) in the order added.
TEST(NetStat, SortsThousandsOfRowsAsAFieldByFieldStableSort) {
  class TItems : public TNetStat {
   public:
    std::vector<TNetStatItem> Given;

   protected:
    void Fill() override {
      for (const auto& R : Given)
        AddEntry(R.LocalAddr, R.RemoteAddr, R.LocalPort, R.RemotePort, R.Protocol, R.State, R.PID, R.ModuleName,
                 R.ModulePath);
    }
  };
  std::vector<TIPAddr> Addrs = {Addr("192.0.2.1"), Addr("192.0.2.2"), Addr("10.0.0.1"), Addr("2001:db8::1"),
                                Addr("2001:db8::2"), Addr("::"), Addr("0.0.0.0"), Addr("fe80::1")};
  TIPAddr Zoned = Addr("fe80::1");
  Zoned.ScopeId = 3;
  Addrs.push_back(Zoned);
  // Bytes an IPv4 address does not use are not part of its order.
  TIPAddr Stray = Addr("192.0.2.1");
  Stray.Address[7] = 0x44;
  Addrs.push_back(Stray);
  const std::vector<std::string> Names = {"alpha", "ALPHA", "Beta", "beta", "", "b", "\xC3\x84pfel", "a[", "a_"};
  const std::vector<uint32_t> Pids = {0, 5, 7, 0x80000000u, 0xFFFFFFFFu};
  const std::vector<uint16_t> PortPool = {1, 2, 80, 443, 0x8000, 0xFFFF};

  std::mt19937 Random(58);
  auto Pick = [&](const auto& Pool) { return Pool[Random() % Pool.size()]; };
  TItems Table;
  for (int I = 0; I < 3000; ++I) {
    TNetStatItem R;
    R.LocalAddr = Pick(Addrs);
    R.RemoteAddr = Pick(Addrs);
    R.LocalPort = Pick(PortPool);
    R.RemotePort = Pick(PortPool);
    R.Protocol = uint8_t(Random() % 2);
    R.State = uint8_t(Random() % 12);
    R.PID = Pick(Pids);
    R.ModuleName = Pick(Names);
    R.ModulePath = std::to_string(I);
    Table.Given.push_back(R);
  }

  auto Compare3 = [](auto A, auto B) { return A < B ? -1 : (A > B ? 1 : 0); };
  auto CompareNoCase = [](const std::string& A, const std::string& B) {
    std::string X = A, Y = B;
    for (char& C : X) C = (C >= 'A' && C <= 'Z') ? char(C + 32) : C;
    for (char& C : Y) C = (C >= 'A' && C <= 'Z') ? char(C + 32) : C;
    return X.compare(Y) < 0 ? -1 : (X == Y ? 0 : 1);
  };
  for (const uint8_t Mode : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
    Table.SortMode = Mode;
    Table.Refresh();
    std::vector<TNetStatItem> Expected;
    for (const auto& R : Table.Given)
      if (!IsLoopbackAddr(R.LocalAddr) && !IsLoopbackAddr(R.RemoteAddr)) Expected.push_back(R);
    std::stable_sort(Expected.begin(), Expected.end(), [&](const TNetStatItem& A, const TNetStatItem& B) {
      int C = Mode == 0 ? Compare3(A.PID, B.PID) : (Mode == 1 ? CompareNoCase(A.ModuleName, B.ModuleName) : 0);
      if (C == 0) C = Compare3(A.Protocol, B.Protocol);
      if (C == 0) C = Compare3(A.State, B.State);
      if (C == 0) C = CompareIPAddr(A.LocalAddr, B.LocalAddr);
      if (C == 0) C = Compare3(A.LocalPort, B.LocalPort);
      if (C == 0) C = CompareIPAddr(A.RemoteAddr, B.RemoteAddr);
      if (C == 0) C = Compare3(A.RemotePort, B.RemotePort);
      return C < 0;
    });
    ASSERT_EQ(Table.Count(), Expected.size()) << int(Mode);
    size_t Apart = 0;
    for (size_t I = 0; I < Expected.size(); ++I) Apart += Table.Item(I).ModulePath != Expected[I].ModulePath;
    EXPECT_EQ(Apart, 0u) << "sort mode " << int(Mode);
  }
}

TEST(NetStat, EqualItemsHashEquallyAndEachValueCounts) {
  TNetStatItem Base;
  Base.LocalAddr = Addr("192.0.2.1");
  Base.RemoteAddr = Addr("198.51.100.7");
  Base.LocalPort = 40000;
  Base.RemotePort = 443;
  Base.Protocol = NetStatProtocolTcp;
  Base.State = NetStatEstablished;
  Base.PID = 1234;
  Base.ModuleName = "curl";
  Base.ModulePath = "/usr/bin/curl";

  TNetStatItem Copy;
  Base.AssignTo(Copy);
  EXPECT_TRUE(Copy.Equals(Base));
  EXPECT_EQ(Copy.GetHashCode(), Base.GetHashCode());

  // Bytes an IPv4 address does not use, and a zone on it, are not part of
  // its value: equal items, so equal hashes.
  TNetStatItem Stray = Base;
  Stray.LocalAddr.Address[9] = 0x5A;
  Stray.RemoteAddr.ScopeId = 3;
  EXPECT_TRUE(Stray.Equals(Base));
  EXPECT_EQ(Stray.GetHashCode(), Base.GetHashCode());

  struct TChange {
    const char* What;
    void (*Apply)(TNetStatItem&);
  };
  const TChange Changes[] = {
      {"local address", [](TNetStatItem& I) { I.LocalAddr = Addr("192.0.2.2"); }},
      {"remote address", [](TNetStatItem& I) { I.RemoteAddr = Addr("198.51.100.8"); }},
      {"family", [](TNetStatItem& I) { I.LocalAddr.Family = IPAddrFamilyIPv6; }},
      {"local port", [](TNetStatItem& I) { I.LocalPort = 40001; }},
      {"remote port", [](TNetStatItem& I) { I.RemotePort = 444; }},
      {"protocol", [](TNetStatItem& I) { I.Protocol = NetStatProtocolUdp; }},
      {"state", [](TNetStatItem& I) { I.State = NetStatCloseWait; }},
      {"process", [](TNetStatItem& I) { I.PID = 1235; }},
      {"name", [](TNetStatItem& I) { I.ModuleName = "curL"; }},
      {"path", [](TNetStatItem& I) { I.ModulePath = "/usr/bin/curl2"; }},
  };
  for (const auto& C : Changes) {
    TNetStatItem Other = Base;
    C.Apply(Other);
    EXPECT_FALSE(Other.Equals(Base)) << C.What;
    EXPECT_NE(Other.GetHashCode(), Base.GetHashCode()) << C.What;
  }
}

// ---- The Linux table in a namespace, against `ss`. ----

// Sockets of known kinds, made inside the namespace by the test process.
struct TKnownSockets {
  std::vector<int> Fds;
  ~TKnownSockets() {
    for (int Fd : Fds) ::close(Fd);
  }
  int Add(int Fd) {
    if (Fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    Fds.push_back(Fd);
    return Fd;
  }
};

sockaddr_storage SockAddr(const char* Text, uint16_t Port, socklen_t& Size) {
  sockaddr_storage S{};
  if (std::strchr(Text, ':')) {
    auto* Six = reinterpret_cast<sockaddr_in6*>(&S);
    Six->sin6_family = AF_INET6;
    Six->sin6_port = htons(Port);
    ::inet_pton(AF_INET6, Text, &Six->sin6_addr);
    Size = sizeof(sockaddr_in6);
  } else {
    auto* Four = reinterpret_cast<sockaddr_in*>(&S);
    Four->sin_family = AF_INET;
    Four->sin_port = htons(Port);
    ::inet_pton(AF_INET, Text, &Four->sin_addr);
    Size = sizeof(sockaddr_in);
  }
  return S;
}

int Bound(TKnownSockets& K, int Family, int Type, const char* Text, uint16_t Port) {
  const int Fd = K.Add(::socket(Family, Type | SOCK_CLOEXEC, 0));
  const int One = 1;
  ::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  socklen_t Size = 0;
  const auto S = SockAddr(Text, Port, Size);
  if (::bind(Fd, reinterpret_cast<const sockaddr*>(&S), Size) != 0)
    throw std::runtime_error(std::string("bind ") + Text + ": " + std::strerror(errno));
  return Fd;
}

int Listener(TKnownSockets& K, int Family, const char* Text, uint16_t Port) {
  const int Fd = Bound(K, Family, SOCK_STREAM, Text, Port);
  if (::listen(Fd, 16) != 0) throw std::runtime_error("listen");
  return Fd;
}

// A client connected to Text:Port; the accepted end too when Server is
// given.  Non-blocking connects leave a SYN_SENT socket towards a dead end.
// From: the client's own address, when not the system's choice.
int Client(TKnownSockets& K, int Family, const char* Text, uint16_t Port, int Server = -1, bool Wait = true,
           const char* From = nullptr) {
  const int Fd = K.Add(::socket(Family, SOCK_STREAM | SOCK_CLOEXEC | (Wait ? 0 : SOCK_NONBLOCK), 0));
  socklen_t Size = 0;
  if (From) {
    const auto Own = SockAddr(From, 0, Size);
    if (::bind(Fd, reinterpret_cast<const sockaddr*>(&Own), Size) != 0) throw std::runtime_error("bind client");
  }
  const auto S = SockAddr(Text, Port, Size);
  if (::connect(Fd, reinterpret_cast<const sockaddr*>(&S), Size) != 0 && (Wait || errno != EINPROGRESS))
    throw std::runtime_error(std::string("connect ") + Text + ": " + std::strerror(errno));
  if (Server >= 0) K.Add(::accept4(Server, nullptr, nullptr, SOCK_CLOEXEC));
  return Fd;
}

// One row as text, in a form both the table and `ss` give.
std::string RowKey(const std::string& Proto, const std::string& State, const std::string& Local,
                   const std::string& Remote, uint32_t PID) {
  return Proto + " " + State + " " + Local + " " + Remote + " pid " + std::to_string(PID);
}

std::set<std::string> TableKeys(const TNetStat& Table) {
  std::set<std::string> Out;
  for (const auto& I : Table.Items())
    Out.insert(RowKey(I->Protocol == NetStatProtocolTcp ? "tcp" : "udp", I->StateText(), I->LocalText(),
                      I->RemoteText(), I->PID));
  return Out;
}

// `ss`'s address text in the table's form: IPv4-mapped addresses as IPv4,
// a dual-stack wildcard ("*") as [::], "*" ports as 0.
std::string FromSs(std::string Text) {
  const size_t Colon = Text.rfind(':');
  std::string Host = Text.substr(0, Colon), Port = Text.substr(Colon + 1);
  if (Port == "*") Port = "0";
  if (Host == "*") Host = "[::]";
  if (Host.rfind("[::ffff:", 0) == 0 && Host.find('.') != std::string::npos)
    Host = Host.substr(8, Host.size() - 9);
  return Host + ":" + Port;
}

// What `ss -tunapH` lists in the calling thread's namespace, less the rows
// the table leaves out on purpose (an end at exactly 127.0.0.1 or ::1).
std::set<std::string> SsKeys() {
  std::string Output;
  if (Testing::RunProgram({"ss", "-tunapH"}, &Output) != 0) throw std::runtime_error("ss failed");
  static const std::map<std::string, std::string> States = {
      {"LISTEN", "LISTENING"},    {"ESTAB", "ESTABLISHED"},   {"SYN-SENT", "SYN_SENT"},
      {"SYN-RECV", "SYN_RECEIVED"}, {"FIN-WAIT-1", "FIN_WAIT"}, {"FIN-WAIT-2", "FIN_WAIT2"},
      {"CLOSE-WAIT", "CLOSE_WAIT"}, {"CLOSING", "CLOSING"},     {"LAST-ACK", "LAST_ACK"},
      {"TIME-WAIT", "TIME_WAIT"},   {"UNCONN", ""}};
  std::set<std::string> Out;
  std::istringstream Lines(Output);
  std::string Line;
  while (std::getline(Lines, Line)) {
    std::istringstream Fields(Line);
    std::string Proto, State, RecvQ, SendQ, Local, Remote, Users;
    Fields >> Proto >> State >> RecvQ >> SendQ >> Local >> Remote;
    std::getline(Fields, Users);
    if (Proto.empty()) continue;
    Local = FromSs(Local);
    Remote = FromSs(Remote);
    const auto Loopback = [](const std::string& T) { return T.rfind("127.0.0.1:", 0) == 0 || T.rfind("[::1]:", 0) == 0; };
    if (Loopback(Local) || Loopback(Remote)) continue;
    uint32_t PID = 0;
    if (const size_t At = Users.find("pid="); At != std::string::npos) PID = uint32_t(std::stoul(Users.substr(At + 4)));
    if (Proto == "udp") {
      Remote = "*:*";
      State = "UNCONN";  // connected UDP sockets show as ESTAB; the table keeps no UDP state
    }
    EXPECT_TRUE(States.count(State)) << Line;
    Out.insert(RowKey(Proto, States.count(State) ? States.at(State) : State, Local, Remote, PID));
  }
  return Out;
}

// A namespace with loopback up and an ifb link (no peer) holding
// 192.0.2.1/24 and 2001:db8::1/64; packets to other addresses of those
// networks go nowhere.
std::unique_ptr<TNetns> MakeTableNamespace() {
  auto Ns = std::make_unique<TNetns>();
  Ns->Ip({"link", "set", "lo", "up"});
  Ns->Ip({"link", "add", "mtxd0", "type", "ifb"});
  Ns->Ip({"link", "set", "mtxd0", "up"});
  Ns->Ip({"addr", "add", "192.0.2.1/24", "dev", "mtxd0"});
  Ns->Ip({"addr", "add", "2001:db8::1/64", "dev", "mtxd0", "nodad"});
  return Ns;
}

#define REQUIRE_TABLE_NAMESPACE(Ns)                                               \
  METERIX_REQUIRE_NETNS();                                                        \
  std::unique_ptr<TNetns> Ns;                                                     \
  try {                                                                           \
    Ns = MakeTableNamespace();                                                    \
  } catch (const std::exception& E) {                                             \
    GTEST_SKIP() << "this kernel cannot make the test's namespace: " << E.what(); \
  }

// Known sockets of every kind the table shows.  Ports name what each is.
void OpenKnownSockets(TKnownSockets& K) {
  Listener(K, AF_INET, "0.0.0.0", 80);
  // Dual-stack: `ss` writes its wildcard as "*".
  Bound(K, AF_INET6, SOCK_DGRAM, "::", 5353);
  Bound(K, AF_INET, SOCK_DGRAM, "192.0.2.1", 53);
  // 127.0.0.2 is listed, 127.0.0.1 is not.
  const int L2 = Listener(K, AF_INET, "127.0.0.2", 8002);
  Client(K, AF_INET, "127.0.0.2", 8002, L2, true, "127.0.0.2");
  const int L1 = Listener(K, AF_INET, "127.0.0.1", 8001);
  Client(K, AF_INET, "127.0.0.1", 8001, L1);
  // An IPv6 socket talking to an IPv4 address: IPv4-mapped ends.
  const int L4 = Listener(K, AF_INET, "192.0.2.1", 8004);
  Client(K, AF_INET6, "::ffff:192.0.2.1", 8004, L4);
  // Plain IPv6.
  const int L6 = Listener(K, AF_INET6, "2001:db8::1", 8006);
  Client(K, AF_INET6, "2001:db8::1", 8006, L6);
  // Half-closed: the client shut its side down, so it waits in FIN_WAIT2
  // and the accepted end in CLOSE_WAIT.
  const int LH = Listener(K, AF_INET, "192.0.2.1", 8008);
  const int Half = Client(K, AF_INET, "192.0.2.1", 8008, LH);
  ::shutdown(Half, SHUT_WR);
  // The peer may delay its ACK of the FIN: until it comes the client is in
  // FIN_WAIT1, and the table and ss could each read another state.
  EXPECT_TRUE(Testing::WaitFor([Half] {
    tcp_info Info{};
    socklen_t Size = sizeof Info;
    return ::getsockopt(Half, IPPROTO_TCP, TCP_INFO, &Info, &Size) == 0 && Info.tcpi_state == TCP_FIN_WAIT2;
  })) << "the half-closed client never reached FIN_WAIT2";
  // Towards a dead end: stays in SYN_SENT.
  Client(K, AF_INET, "192.0.2.99", 8009, -1, false);
}

// A connection to 192.0.2.1:Port closed by its client first, and its
// listener gone: the client's end stays in TIME_WAIT, held by no process.
void LeaveTimeWait(uint16_t Port) {
  TKnownSockets Gone;
  const int L = Listener(Gone, AF_INET, "192.0.2.1", Port);
  const int C = Client(Gone, AF_INET, "192.0.2.1", Port, L);
  ::close(C);
  Gone.Fds.erase(std::find(Gone.Fds.begin(), Gone.Fds.end(), C));
}

std::string ExeOf(pid_t Pid) {
  char Buf[4096];
  const ssize_t N = ::readlink(("/proc/" + std::to_string(Pid) + "/exe").c_str(), Buf, sizeof Buf);
  return N > 0 ? std::string(Buf, size_t(N)) : std::string();
}

// A table read again over the same sockets keeps the rows it made, and
// follows every change after: a new socket, a holder that starts another
// program while it keeps its socket, rows taken from it.
TEST(NetStatNetns, AQuietTableKeepsItsRowsAndFollowsEveryChange) {
  REQUIRE_TABLE_NAMESPACE(Ns);
  TKnownSockets K;
  Ns->Run([&] { Listener(K, AF_INET, "192.0.2.1", 8101); });
  // Holds a listener and, at SIGUSR1, becomes sleep with it.
  Testing::TPeerProcess Holder;
  Testing::TPeerOptions Options;
  Options.Args = {"/usr/bin/python3", "-c",
                  "import os, signal, socket\n"
                  "s = socket.socket()\n"
                  "s.bind(('192.0.2.1', 8103))\n"
                  "s.listen()\n"
                  "os.set_inheritable(s.fileno(), True)\n"
                  "signal.signal(signal.SIGUSR1, lambda *a: os.execv('/bin/sleep', ['sleep', '600']))\n"
                  "print('ready', flush=True)\n"
                  "while True: signal.pause()\n"};
  Options.ReadyPattern = "ready";
  ASSERT_TRUE(Ns->Run([&] { return Holder.Start(Options); }));
  const std::string Python = ExeOf(Holder.Pid());

  const auto Table = Ns->Run([] { return TNetStat::CreatePlatform(); });
  const auto Refresh = [&] { return Ns->Run([&] { return Table->Refresh(); }); };
  const auto HolderPath = [&] {
    for (const auto& I : Table->Items())
      if (I->LocalText() == "192.0.2.1:8103") return I->ModulePath;
    return std::string("no row");
  };
  EXPECT_TRUE(Refresh());
  const auto First = TableKeys(*Table);
  EXPECT_EQ(HolderPath(), Python);
  EXPECT_FALSE(Refresh());
  EXPECT_EQ(TableKeys(*Table), First);
  EXPECT_EQ(HolderPath(), Python);

  Ns->Run([&] { Listener(K, AF_INET, "192.0.2.1", 8102); });
  EXPECT_TRUE(Refresh());
  const uint32_t Me = uint32_t(::getpid());
  EXPECT_EQ(TableKeys(*Table).count(RowKey("tcp", "LISTENING", "192.0.2.1:8102", "0.0.0.0:0", Me)), 1u);
  EXPECT_FALSE(Refresh());

  ASSERT_EQ(::kill(Holder.Pid(), SIGUSR1), 0);
  std::string Sleep;
  ASSERT_TRUE(Testing::WaitFor([&] {
    Sleep = ExeOf(Holder.Pid());
    return Sleep.size() > 6 && Sleep.substr(Sleep.size() - 6) == "/sleep";
  })) << Holder.Log();
  EXPECT_TRUE(Refresh());
  EXPECT_EQ(HolderPath(), Sleep);
  EXPECT_FALSE(Refresh());
  EXPECT_EQ(HolderPath(), Sleep);

  const size_t Count = Table->Count();
  Table->Clear();
  EXPECT_TRUE(Refresh());
  EXPECT_EQ(Table->Count(), Count);
}

TEST(NetStatNetns, SameRowsAsSsWithTheirOwnersAndTheEdgeCases) {
  REQUIRE_TABLE_NAMESPACE(Ns);
  TKnownSockets K;
  Ns->Run([&] { OpenKnownSockets(K); });
  // A closed connection leaves the closing side in TIME_WAIT, held by no
  // process.
  Ns->Run([] { LeaveTimeWait(8010); });

  const auto Table = Ns->Run([] { return TNetStat::CreatePlatform(); });
  Ns->Run([&] { Table->Refresh(); });
  const auto Ours = TableKeys(*Table);
  const auto Theirs = Ns->Run([] { return SsKeys(); });
  EXPECT_EQ(Ours, Theirs);

  const uint32_t Me = uint32_t(::getpid());
  std::string MyExe;
  {
    char Buf[4096];
    const ssize_t N = ::readlink("/proc/self/exe", Buf, sizeof Buf);
    ASSERT_GT(N, 0);
    MyExe.assign(Buf, size_t(N));
  }
  const auto Has = [&](const std::string& Key) { return Ours.count(Key) == 1; };
  EXPECT_TRUE(Has(RowKey("tcp", "LISTENING", "0.0.0.0:80", "0.0.0.0:0", Me)));
  EXPECT_TRUE(Has(RowKey("udp", "", "[::]:5353", "*:*", Me)));
  EXPECT_TRUE(Has(RowKey("udp", "", "192.0.2.1:53", "*:*", Me)));
  EXPECT_TRUE(Has(RowKey("tcp", "LISTENING", "127.0.0.2:8002", "0.0.0.0:0", Me)));
  EXPECT_TRUE(Has(RowKey("tcp", "LISTENING", "[2001:db8::1]:8006", "[::]:0", Me)));
  EXPECT_TRUE(Has(RowKey("tcp", "LISTENING", "192.0.2.1:8004", "0.0.0.0:0", Me)));
  size_t Mapped = 0, Established127 = 0, Loopback1 = 0, FinWait2 = 0, CloseWait = 0, SynSent = 0, TimeWait = 0;
  for (const auto& I : Table->Items()) {
    const std::string L = I->LocalText(), R = I->RemoteText();
    if (R == "192.0.2.1:8004") {
      // The IPv6 client's ends, shown as IPv4.
      ++Mapped;
      EXPECT_EQ(I->LocalAddr.Family, IPAddrFamilyIPv4);
      EXPECT_EQ(I->RemoteAddr.Family, IPAddrFamilyIPv4);
      EXPECT_EQ(I->State, NetStatEstablished);
    }
    if (L.rfind("127.0.0.2:", 0) == 0 && I->State == NetStatEstablished) ++Established127;
    if (L.rfind("127.0.0.1:", 0) == 0 || R.rfind("127.0.0.1:", 0) == 0) ++Loopback1;
    if (I->State == NetStatFinWait2 && R == "192.0.2.1:8008") ++FinWait2;
    if (I->State == NetStatCloseWait && L == "192.0.2.1:8008") ++CloseWait;
    if (I->State == NetStatSynSent && R == "192.0.2.99:8009") ++SynSent;
    if (I->State == NetStatTimeWait && R == "192.0.2.1:8010") {
      ++TimeWait;
      EXPECT_EQ(I->PID, 0u);
      EXPECT_EQ(I->ModulePath, "");
    }
    if (I->PID == Me) {
      EXPECT_EQ(I->ModulePath, MyExe);
      EXPECT_EQ(I->ModuleName, MyExe.substr(MyExe.rfind('/') + 1));
    }
  }
  EXPECT_EQ(Mapped, 1u);
  EXPECT_EQ(Established127, 2u);
  EXPECT_EQ(Loopback1, 0u);
  EXPECT_EQ(FinWait2, 1u);
  EXPECT_EQ(CloseWait, 1u);
  EXPECT_EQ(SynSent, 1u);
  EXPECT_EQ(TimeWait, 1u);

  // The established mask keeps established TCP rows and every UDP row.
  Table->StateMask = 1 << NetStatEstablished;
  Ns->Run([&] { Table->Refresh(); });
  size_t Udp = 0;
  for (const auto& I : Table->Items()) {
    if (I->Protocol == NetStatProtocolUdp) ++Udp;
    else EXPECT_EQ(I->State, NetStatEstablished) << I->LocalText();
  }
  EXPECT_EQ(Udp, 2u);
  EXPECT_GE(Table->Count(), 2u + 4u);
}

// The kernel is asked only for the TCP states the mask keeps; the table's
// SYN_RECEIVED stands for two kernel states.
TEST(NetStat, TheStateMaskNamesTheKernelStatesToDump) {
  const struct {
    uint16_t Mask;
    uint32_t Kernel;
  } Cases[] = {
      {0, ~0u},
      {1 << NetStatEstablished, 1u << TCP_ESTABLISHED},
      {1 << NetStatListen | 1 << NetStatTimeWait, 1u << TCP_LISTEN | 1u << TCP_TIME_WAIT},
      {1 << NetStatSynReceived, 1u << TCP_SYN_RECV | 1u << 12},
      {1 << NetStatClosed, 1u << TCP_CLOSE},
      {1, 0},  // bit 0 names no state
  };
  for (const auto& C : Cases) EXPECT_EQ(TPlatformNetStat::KernelStates(C.Mask), C.Kernel) << C.Mask;
}

// The holders are kept from one refresh to the next: /proc is walked again
// only for a socket never seen, not for an unchanged table nor for a
// TIME_WAIT row (inode 0), and a socket whose holder was not found is
// remembered as such.
TEST(NetStatNetns, OwnersAreKeptAndProcIsWalkedOnlyForNewSockets) {
  REQUIRE_TABLE_NAMESPACE(Ns);
  TKnownSockets K;
  const uint32_t Me = uint32_t(::getpid());
  Ns->Run([&] {
    const int L = Listener(K, AF_INET, "192.0.2.1", 9100);
    Client(K, AF_INET, "192.0.2.1", 9100, L);
  });
  auto Table = Ns->Run([] { return std::make_unique<TPlatformNetStat>(); });
  auto Owners = [&] {
    std::string Out;
    for (const auto& I : Table->Items()) Out += I->LocalText() + ">" + I->RemoteText() + " " + std::to_string(I->PID) + "\n";
    return Out;
  };
  auto Refresh = [&] { Ns->Run([&] { Table->Refresh(); }); };
  Refresh();
  EXPECT_EQ(Table->Walks(), 1u);
  ASSERT_EQ(Table->Count(), 3u);
  for (const auto& I : Table->Items()) EXPECT_EQ(I->PID, Me) << I->LocalText();
  const std::string First = Owners();
  Refresh();
  EXPECT_EQ(Table->Walks(), 1u) << "an unchanged table walked /proc";
  EXPECT_EQ(Owners(), First);

  // A closed connection's TIME_WAIT end names no inode: no walk.
  Ns->Run([] { LeaveTimeWait(9101); });
  Refresh();
  Refresh();
  EXPECT_EQ(Table->Walks(), 1u) << "a TIME_WAIT row made a walk";
  size_t TimeWait = 0;
  for (const auto& I : Table->Items())
    if (I->State == NetStatTimeWait && I->RemoteText() == "192.0.2.1:9101") TimeWait += I->PID == 0;
  EXPECT_EQ(TimeWait, 1u) << Owners();

  // A new socket is walked for once, and gets its holder.
  Ns->Run([&] { Bound(K, AF_INET, SOCK_DGRAM, "192.0.2.1", 9102); });
  Refresh();
  EXPECT_EQ(Table->Walks(), 2u);
  Refresh();
  EXPECT_EQ(Table->Walks(), 2u);
  size_t Udp = 0;
  for (const auto& I : Table->Items())
    if (I->Protocol == NetStatProtocolUdp) Udp += I->PID == Me;
  EXPECT_EQ(Udp, 1u);

  // Sockets whose holder cannot be seen (root's, for an ordinary user):
  // none found once, and no walk for them again.
  if (Testing::CanRunAsOtherUser()) {
    const std::string Seen = Ns->Run([&] {
      return Testing::RunAsUser(Testing::NobodyUid, Testing::NobodyGid, [&] {
        for (int Fd : K.Fds) ::close(Fd);
        TPlatformNetStat Other;
        Other.StateMask = 1 << NetStatEstablished;
        Other.Refresh();
        Other.Refresh();
        std::string Out = "walks " + std::to_string(Other.Walks());
        for (const auto& I : Other.Items()) Out += " pid " + std::to_string(I->PID);
        return Out;
      });
    });
    EXPECT_EQ(Seen, "walks 1 pid 0 pid 0 pid 0");
  }
}

// A socket held by two processes (a child forked after it was made) goes to
// the lower process id; the walk, which may end once every new socket has
// a holder, still reaches a socket that only the later process holds.
TEST(NetStatNetns, ASharedSocketGoesToTheLowerIdAndEveryNewSocketFindsItsHolder) {
  REQUIRE_TABLE_NAMESPACE(Ns);
  TKnownSockets K;
  const uint32_t Me = uint32_t(::getpid());
  int Only = -1;
  Ns->Run([&] {
    Bound(K, AF_INET, SOCK_DGRAM, "192.0.2.1", 9200);
    Only = Bound(K, AF_INET, SOCK_DGRAM, "192.0.2.1", 9201);
  });
  int Hold[2];
  ASSERT_EQ(::pipe(Hold), 0);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    // Holds every socket of the test until the pipe closes.
    ::close(Hold[1]);
    char C;
    while (::read(Hold[0], &C, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(Hold[0]);
  ::close(Only);
  K.Fds.erase(std::find(K.Fds.begin(), K.Fds.end(), Only));
  const auto Owners = Ns->Run([] {
    TPlatformNetStat Table;
    Table.Refresh();
    std::map<std::string, uint32_t> Out;
    for (const auto& I : Table.Items())
      if (I->Protocol == NetStatProtocolUdp) Out[I->LocalText()] = I->PID;
    return Out;
  });
  ::close(Hold[1]);
  ::waitpid(Child, nullptr, 0);
  EXPECT_EQ(Owners, (std::map<std::string, uint32_t>{{"192.0.2.1:9200", std::min(Me, uint32_t(Child))},
                                                     {"192.0.2.1:9201", uint32_t(Child)}}));
}

TEST(NetStatNetns, TwoRefreshesOfUnchangedSocketsGiveEqualItemsAndHashes) {
  REQUIRE_TABLE_NAMESPACE(Ns);
  TKnownSockets K;
  Ns->Run([&] {
    const int L = Listener(K, AF_INET, "192.0.2.1", 9000);
    Client(K, AF_INET, "192.0.2.1", 9000, L);
    Bound(K, AF_INET6, SOCK_DGRAM, "2001:db8::1", 9001);
  });
  const auto First = Ns->Run([] { return TNetStat::CreatePlatform(); });
  const auto Second = Ns->Run([] { return TNetStat::CreatePlatform(); });
  Ns->Run([&] {
    First->Refresh();
    Second->Refresh();
  });
  ASSERT_EQ(First->Count(), 4u);
  ASSERT_EQ(Second->Count(), First->Count());
  for (size_t I = 0; I < First->Count(); ++I) {
    EXPECT_TRUE(First->Item(I).Equals(Second->Item(I))) << First->Item(I).LocalText();
    EXPECT_EQ(First->Item(I).GetHashCode(), Second->Item(I).GetHashCode());
  }
}

TEST(NetStatNetns, AnotherUsersSocketsHaveNoOwnerForAnOrdinaryUser) {
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  REQUIRE_TABLE_NAMESPACE(Ns);
  TKnownSockets K;
  Ns->Run([&] { Listener(K, AF_INET, "0.0.0.0", 80); });
  // The child starts in the namespace's thread, so its sock_diag socket
  // sees the same table; it drops the inherited descriptors first, or it
  // would hold root's socket itself.
  const std::string Seen = Ns->Run([&] {
    return Testing::RunAsUser(Testing::NobodyUid, Testing::NobodyGid, [&] {
      for (int Fd : K.Fds) ::close(Fd);
      const auto Table = TNetStat::CreatePlatform();
      Table->Refresh();
      std::string Out;
      for (const auto& I : Table->Items())
        Out += I->LocalText() + " " + I->StateText() + " pid " + std::to_string(I->PID) + " [" + I->ModulePath + "]\n";
      return Out;
    });
  });
  EXPECT_EQ(Seen, "0.0.0.0:80 LISTENING pid 0 []\n");
  // Root sees its own socket's owner in the same namespace.
  const auto Table = Ns->Run([] { return TNetStat::CreatePlatform(); });
  Ns->Run([&] { Table->Refresh(); });
  ASSERT_EQ(Table->Count(), 1u);
  EXPECT_EQ(Table->Item(0).PID, uint32_t(::getpid()));
}

}  // namespace
}  // namespace Meterix
