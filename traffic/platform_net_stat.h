// The connection table of this Linux machine: sock_diag dumps of the
// calling thread's network namespace (TCP of both families in one dump,
// only in the states StateMask keeps; UDP over IPv4, then over IPv6),
// holders from a walk over /proc, and each holder's executable from
// /proc/PID/exe.
//
// The walk costs far more than the dumps at thousands of sockets, so the
// holders are kept by socket inode from one refresh to the next (an inode
// whose holder was not found is kept as such) and only those of the last
// dump stay.  /proc is walked again only when a row's inode was never seen.
//
// The table is read once a second for as long as the connection monitor is
// open, and at thousands of sockets it mostly finds what it found the
// second before: a dump equal to the one before, whose processes still run
// the same executables, keeps the rows already made, so that a quiet table
// costs its dumps and a comparison, not a list made, sorted and compared
// again.
//
// IPv4-mapped addresses of IPv6 sockets are shown as the IPv4 addresses
// they are.  Kernel TCP states are renumbered to the table's 1-11.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/net/socket_owners.h"
#include "platform/net/socket_table.h"
#include "traffic/net_stat.h"

namespace Meterix {

class TPlatformNetStat : public TNetStat {
 public:
  // The table's state number of a kernel TCP state; 0 for unknown ones.
  static uint8_t MapTcpState(uint8_t KernelState);
  // A row's address as the table shows it: IPv4-mapped IPv6 becomes IPv4.
  static TIPAddr RowAddr(uint8_t Family, const std::array<uint8_t, 16>& Bytes);
  // The kernel states (a bit per kernel state number) whose rows a
  // StateMask keeps; every state for 0.
  static uint32_t KernelStates(uint16_t StateMask);

  // The walks over /proc so far, for tests and benchmarks.
  uint64_t Walks() const { return FWalks; }

 protected:
  void Fill() override;

 private:
  struct TOwner {
    uint32_t PID;     // 0 where none was found
    uint64_t Seen;    // the last refresh whose dump listed the inode
    bool Walked;      // new in this refresh: the walk looks for its holder
  };
  std::unordered_map<uint64_t, TOwner> FOwners;
  uint64_t FGeneration = 0;
  uint64_t FWalks = 0;
  // The last dump, and the executables of the processes its rows named:
  // a dump found the same, with the same executables, leaves the rows as
  // they are.  The buffers stay from one refresh to the next.
  std::vector<Platform::TSocketRow> FDump, FLastDump;
  std::vector<std::pair<uint32_t, std::string>> FLastModules;
};

}  // namespace Meterix
