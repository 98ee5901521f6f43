// The connection table of this Linux machine: sock_diag dumps of the
// calling thread's network namespace (TCP and UDP over IPv4, then over
// IPv6), holders from one walk over /proc per refresh, and each holder's
// executable from /proc/PID/exe.
//
// IPv4-mapped addresses of IPv6 sockets are shown as the IPv4 addresses
// they are.  Kernel TCP states are renumbered to the table's 1-11.
#pragma once

#include <cstdint>

#include "platform/net/socket_table.h"
#include "traffic/net_stat.h"

namespace Meterix {

class TPlatformNetStat : public TNetStat {
 public:
  // The table's state number of a kernel TCP state; 0 for unknown ones.
  static uint8_t MapTcpState(uint8_t KernelState);
  // A row's address as the table shows it: IPv4-mapped IPv6 becomes IPv4.
  static TIPAddr RowAddr(uint8_t Family, const std::array<uint8_t, 16>& Bytes);

 protected:
  void Fill() override;
};

}  // namespace Meterix
