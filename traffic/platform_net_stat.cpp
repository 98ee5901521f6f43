// Filling the connection table from sock_diag.  A table that cannot be read
// leaves out its rows and nothing more: the window shows what there is.
#include "traffic/platform_net_stat.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>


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

namespace {

bool SameRow(const Platform::TSocketRow& A, const Platform::TSocketRow& B) {
  return A.Inode == B.Inode && A.Cookie == B.Cookie && A.LocalPort == B.LocalPort && A.RemotePort == B.RemotePort &&
         A.State == B.State && A.Protocol == B.Protocol && A.Family == B.Family && A.Uid == B.Uid &&
         A.Local == B.Local && A.Remote == B.Remote;
}

}  // namespace

uint32_t TPlatformNetStat::KernelStates(uint16_t StateMask) {
  if (StateMask == 0) return ~0u;
  uint32_t States = 0;
  for (uint8_t Kernel = 0; Kernel < 32; ++Kernel) {
    const uint8_t Shown = MapTcpState(Kernel);
    if (Shown != 0 && (StateMask & (1u << Shown))) States |= 1u << Kernel;
  }
  return States;
}

void TPlatformNetStat::Fill() {
  std::unique_ptr<Platform::TSocketTable> Table;
  try {
    Table = std::make_unique<Platform::TSocketTable>();
  } catch (const std::exception&) {
    return;
  }
  const uint32_t TcpStates = KernelStates(StateMask);
  std::vector<Platform::TSocketRow>& Rows = FDump;
  Rows.clear();
  Rows.reserve(FOwners.size() + 64);
  // TCP of both families in one dump where the kernel serves it; one
  // family at a time where it does not.
  bool TcpRead = false;
  try {
    Table->DumpInto(Rows, AF_UNSPEC, IPPROTO_TCP, TcpStates);
    TcpRead = true;
  } catch (const std::exception&) {
  }
  static constexpr struct {
    uint8_t Family, Protocol;
  } Order[] = {{AF_INET, IPPROTO_TCP}, {AF_INET, IPPROTO_UDP}, {AF_INET6, IPPROTO_TCP}, {AF_INET6, IPPROTO_UDP}};
  for (const auto& Which : Order) {
    if (TcpRead && Which.Protocol == IPPROTO_TCP) continue;
    try {
      Table->DumpInto(Rows, Which.Family, Which.Protocol, Which.Protocol == IPPROTO_TCP ? TcpStates : ~0u);
    } catch (const std::exception&) {
    }
  }

  if (CanKeepRows() && Rows.size() == FLastDump.size() &&
      std::equal(Rows.begin(), Rows.end(), FLastDump.begin(), SameRow)) {
    // The same sockets, so the same holders; the same rows when their
    // processes still run what they ran.
    bool Same = true;
    std::string Path;
    for (const auto& [PID, Was] : FLastModules) {
      Path.clear();
      if (!Platform::ReadProcessExePath(PID, Path)) Path.clear();
      if (Path != Was) {
        Same = false;
        break;
      }
    }
    if (Same) {
      KeepRows();
      return;
    }
  }

  // Holders of this dump's inodes only; a walk when one was never seen.
  // Inode 0 is no socket a process holds (TIME_WAIT, half-open requests).
  // The map is marked in place, not built anew: at thousands of sockets
  // the allocations cost as much as the decoding.  Each row looks its
  // inode up once and keeps the entry (the map's entries stay where they
  // are while others come and go); the new inodes wait in the map for the
  // walk.
  ++FGeneration;
  FOwners.reserve(Rows.size());
  std::vector<TOwner*> RowOwners(Rows.size(), nullptr);
  size_t Pending = 0;
  for (size_t I = 0; I < Rows.size(); ++I) {
    if (Rows[I].Inode == 0) continue;
    auto [It, Added] = FOwners.try_emplace(Rows[I].Inode, TOwner{0, FGeneration, true});
    if (Added) ++Pending;
    else It->second.Seen = FGeneration;
    RowOwners[I] = &It->second;
  }
  if (Pending > 0) {
    // The walk fills in the new inodes' holders (the lowest process id of
    // those holding one) and touches no other entry.  Processes come by
    // rising id, so the walk ends once every new inode has its first
    // holder: the processes after it could only hold them too, with
    // higher ids.
    Platform::TSocketOwners::Walk([this, &Pending](uint64_t Inode, uint32_t PID) {
      const auto It = FOwners.find(Inode);
      if (It == FOwners.end() || !It->second.Walked) return true;
      if (It->second.PID == 0) {
        It->second.PID = PID;
        --Pending;
      } else if (PID < It->second.PID) {
        It->second.PID = PID;
      }
      return Pending > 0;
    });
    ++FWalks;
  }
  // Gone sockets leave; the walk's marks are cleared in the same pass.
  for (auto It = FOwners.begin(); It != FOwners.end();) {
    if (It->second.Seen != FGeneration) {
      It = FOwners.erase(It);
      continue;
    }
    It->second.Walked = false;
    ++It;
  }

  // One executable lookup per process and refresh, however many sockets it
  // holds; a failed lookup is remembered as empty.
  struct TModule {
    std::string Path, Name;
  };
  std::unordered_map<uint32_t, TModule> Modules;
  static const TModule Nameless;
  uint32_t LastPID = 0;
  const TModule* LastModule = &Nameless;
  for (size_t I = 0; I < Rows.size(); ++I) {
    const Platform::TSocketRow& Row = Rows[I];
    const bool Udp = Row.Protocol == IPPROTO_UDP;
    const TIPAddr Local = RowAddr(Row.Family, Row.Local);
    TIPAddr Remote = RowAddr(Row.Family, Row.Remote);
    if (Udp) {
      Remote = TIPAddr{};
      Remote.Family = Local.Family;
    }
    const uint32_t PID = RowOwners[I] ? RowOwners[I]->PID : 0;
    const TModule* Module = &Nameless;
    if (PID != 0 && PID == LastPID) {
      Module = LastModule;  // a process's sockets come together in the dump more often than not
    } else if (PID != 0) {
      auto [It, Added] = Modules.try_emplace(PID);
      if (Added && Platform::ReadProcessExePath(PID, It->second.Path)) {
        const size_t Slash = It->second.Path.rfind('/');
        It->second.Name = Slash == std::string::npos ? It->second.Path : It->second.Path.substr(Slash + 1);
      }
      Module = &It->second;
      LastPID = PID;
      LastModule = Module;
    }
    AddEntry(Local, Remote, Row.LocalPort, Udp ? 0 : Row.RemotePort, Udp ? NetStatProtocolUdp : NetStatProtocolTcp,
             Udp ? 0 : MapTcpState(Row.State), PID, Module->Name, Module->Path);
  }
  FLastModules.clear();
  for (const auto& [PID, Module] : Modules) FLastModules.emplace_back(PID, Module.Path);
  FLastDump.swap(FDump);
}

}  // namespace Meterix
