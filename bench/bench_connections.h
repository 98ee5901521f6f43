// What the connection table's benchmarks share: 10,000 TCP connections held
// by one Python process, and the reference every Netstat figure is set
// against, the four bare sock_diag dumps of the same sockets (and the same
// rows in three dumps, TCP in one).
#pragma once

#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace Meterix::Bench {

// The holder of the connections: both ends of each in one process (its
// descriptor limit raised to the hard maximum), on 127.0.0.2, which says
// "ready" once they are all made and lives until its input closes.
inline constexpr char ConnectionHolderScript[] = R"(
import resource, socket, sys
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
n = int(sys.argv[1])
l = socket.socket()
l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
l.bind(('127.0.0.2', 0))
l.listen(4096)
keep = []
for i in range(n // 2):
    c = socket.create_connection(('127.0.0.2', l.getsockname()[1]), source_address=('127.0.0.2', 0))
    a, _ = l.accept()
    keep += [c, a]
print('ready', len(keep), flush=True)
sys.stdin.read()
)";

class TConnectionHolder {
 public:
  TConnectionHolder() = default;
  TConnectionHolder(const TConnectionHolder&) = delete;
  TConnectionHolder& operator=(const TConnectionHolder&) = delete;

  // Returns once all Count connections are made; false when they were not.
  bool Start(int Count) {
    int In[2], Out[2];
    if (pipe2(In, O_CLOEXEC) != 0) return false;
    if (pipe2(Out, O_CLOEXEC) != 0) {
      close(In[0]);
      close(In[1]);
      return false;
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    std::string Count_ = std::to_string(Count);
    char* Argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"),
                    const_cast<char*>(ConnectionHolderScript), Count_.data(), nullptr};
    const bool Spawned = posix_spawnp(&FPid, "python3", &Actions, nullptr, Argv, environ) == 0;
    if (!Spawned) FPid = 0;
    posix_spawn_file_actions_destroy(&Actions);
    close(In[0]);
    close(Out[1]);
    FInput = In[1];
    std::string Said;
    char Buf[256];
    ssize_t N = 0;
    while (Spawned && Said.find('\n') == std::string::npos && (N = read(Out[0], Buf, sizeof Buf)) > 0)
      Said.append(Buf, size_t(N));
    close(Out[0]);
    FReady = Said.rfind("ready ", 0) == 0 && std::stoi(Said.substr(6)) == Count;
    return FReady;
  }
  // Closing its input ends it.
  ~TConnectionHolder() {
    if (FInput >= 0) close(FInput);
    if (FPid > 0) waitpid(FPid, nullptr, 0);
  }
  bool Ready() const { return FReady; }
  pid_t Pid() const { return FPid; }

 private:
  pid_t FPid = 0;
  int FInput = -1;
  bool FReady = false;
};

// One dump whose request Request (a netlink header and what follows it) is
// sent on Fd, each answer looked at once; the rows that name a socket, or
// what was counted up to a failure.
template <typename TRequest>
size_t BareDump(int Fd, const TRequest& Request, std::vector<char>& Buf) {
  size_t Rows = 0;
  if (send(Fd, &Request, sizeof Request, 0) < 0) return Rows;
  for (bool Done = false; !Done;) {
    const ssize_t Got = recv(Fd, Buf.data(), Buf.size(), 0);
    if (Got <= 0) return Rows;
    size_t Left = size_t(Got);
    for (auto* H = reinterpret_cast<nlmsghdr*>(Buf.data()); NLMSG_OK(H, Left) && !Done; H = NLMSG_NEXT(H, Left)) {
      if (H->nlmsg_type == NLMSG_DONE || H->nlmsg_type == NLMSG_ERROR) Done = true;
      else Rows += reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(H))->idiag_inode != 0;
    }
  }
  return Rows;
}

struct TBareRequest {
  nlmsghdr Header;
  inet_diag_req_v2 Req;
};

inline TBareRequest BareRequest(uint8_t Family, uint8_t Protocol, uint32_t States) {
  TBareRequest Request{};
  Request.Header.nlmsg_len = sizeof Request;
  Request.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  Request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  Request.Req.sdiag_family = Family;
  Request.Req.sdiag_protocol = Protocol;
  Request.Req.idiag_states = States;
  return Request;
}

// The four dumps of sock_diag (IPv4 and IPv6, TCP in TcpStates and all
// UDP), straight from the kernel; the rows that name a socket.  Fd is a
// NETLINK_SOCK_DIAG socket.  Each TCP dump walks the kernel's whole table
// of established connections (one table for every namespace unless the
// machine set one per namespace), whatever the family asked.
inline size_t BareDumps(int Fd, uint32_t TcpStates) {
  static constexpr struct {
    uint8_t Family, Protocol;
  } Order[] = {{AF_INET, IPPROTO_TCP}, {AF_INET, IPPROTO_UDP}, {AF_INET6, IPPROTO_TCP}, {AF_INET6, IPPROTO_UDP}};
  size_t Rows = 0;
  std::vector<char> Buf(1 << 16);
  for (const auto& Which : Order)
    Rows += BareDump(Fd, BareRequest(Which.Family, Which.Protocol, Which.Protocol == IPPROTO_TCP ? TcpStates : ~0u),
                     Buf);
  return Rows;
}

// Three dumps for the same rows: TCP of both families in one (the inet
// request that leaves the family open, one walk of the kernel's table),
// then UDP of each family.
inline size_t BareDumpsTcpInOne(int Fd, uint32_t TcpStates) {
  struct {
    nlmsghdr Header;
    inet_diag_req Req;
  } Tcp{};
  Tcp.Header.nlmsg_len = sizeof Tcp;
  Tcp.Header.nlmsg_type = TCPDIAG_GETSOCK;
  Tcp.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  Tcp.Req.idiag_states = TcpStates;
  std::vector<char> Buf(1 << 16);
  size_t Rows = BareDump(Fd, Tcp, Buf);
  for (const uint8_t Family : {uint8_t(AF_INET), uint8_t(AF_INET6)})
    Rows += BareDump(Fd, BareRequest(Family, IPPROTO_UDP, ~0u), Buf);
  return Rows;
}

}  // namespace Meterix::Bench
