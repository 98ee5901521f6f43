// Filling the connection table from sock_diag.  A table that cannot be read
// leaves out its rows and nothing more: the window shows what there is.
#include "traffic/platform_net_stat.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <unordered_map>

#include "platform/net/socket_owners.h"

namespace Meterix {

std::unique_ptr<TNetStat> TNetStat::CreatePlatform() { return std::make_unique<TPlatformNetStat>(); }

uint8_t TPlatformNetStat::MapTcpState(uint8_t KernelState) {
  switch (KernelState) {
    case TCP_LISTEN: return NetStatListen;
    case TCP_SYN_SENT: return NetStatSynSent;
    case TCP_SYN_RECV: return NetStatSynReceived;
    case 12:  // TCP_NEW_SYN_RECV: a request socket before the accept queue
      return NetStatSynReceived;
    case TCP_ESTABLISHED: return NetStatEstablished;
    case TCP_FIN_WAIT1: return NetStatFinWait1;
    case TCP_FIN_WAIT2: return NetStatFinWait2;
    case TCP_CLOSE_WAIT: return NetStatCloseWait;
    case TCP_CLOSING: return NetStatClosing;
    case TCP_LAST_ACK: return NetStatLastAck;
    case TCP_TIME_WAIT: return NetStatTimeWait;
    case TCP_CLOSE: return NetStatClosed;
    default: return 0;
  }
}

TIPAddr TPlatformNetStat::RowAddr(uint8_t Family, const std::array<uint8_t, 16>& Bytes) {
  if (Family == AF_INET) {
    TIPAddr Addr;
    std::copy(Bytes.begin(), Bytes.begin() + 4, Addr.Address.begin());
    return Addr;
  }
  static constexpr uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::equal(std::begin(MappedPrefix), std::end(MappedPrefix), Bytes.begin())) {
    TIPAddr Addr;
    std::copy(Bytes.begin() + 12, Bytes.end(), Addr.Address.begin());
    return Addr;
  }
  TIn6_addr Six;
  std::copy(Bytes.begin(), Bytes.end(), Six.begin());
  return MakeIPv6Addr(Six);
}

void TPlatformNetStat::Fill() {
  Platform::TSocketOwners Owners;
  Owners.Scan();
  // One executable lookup per process and refresh, however many sockets it
  // holds; a failed lookup is remembered as empty.
  std::unordered_map<uint32_t, std::string> Paths;

  std::unique_ptr<Platform::TSocketTable> Table;
  try {
    Table = std::make_unique<Platform::TSocketTable>();
  } catch (const std::exception&) {
    return;
  }
  static constexpr struct {
    uint8_t Family, Protocol;
  } Order[] = {{AF_INET, IPPROTO_TCP}, {AF_INET, IPPROTO_UDP}, {AF_INET6, IPPROTO_TCP}, {AF_INET6, IPPROTO_UDP}};
  for (const auto& Which : Order) {
    std::vector<Platform::TSocketRow> Rows;
    try {
      Rows = Table->Dump(Which.Family, Which.Protocol);
    } catch (const std::exception&) {
      continue;
    }
    for (const auto& Row : Rows) {
      const bool Udp = Row.Protocol == IPPROTO_UDP;
      const TIPAddr Local = RowAddr(Row.Family, Row.Local);
      TIPAddr Remote = RowAddr(Row.Family, Row.Remote);
      if (Udp) {
        Remote = TIPAddr{};
        Remote.Family = Local.Family;
      }
      const uint32_t PID = Owners.Find(Row.Inode);
      std::string Path, Name;
      if (PID != 0) {
        auto [It, Added] = Paths.try_emplace(PID);
        if (Added) Platform::ReadProcessExePath(PID, It->second);
        Path = It->second;
        const size_t Slash = Path.rfind('/');
        Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
      }
      AddEntry(Local, Remote, Row.LocalPort, Udp ? 0 : Row.RemotePort,
               Udp ? NetStatProtocolUdp : NetStatProtocolTcp, Udp ? 0 : MapTcpState(Row.State), PID, Name, Path);
    }
  }
}

}  // namespace Meterix
