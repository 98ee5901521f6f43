// The kernel's table of TCP and UDP sockets of this network namespace, read
// through sock_diag (NETLINK_SOCK_DIAG), and the decoder of its answers.
//
// A dump reports every socket of one family and protocol with its tuple,
// TCP state, owning user, inode and cookie.  The inode ties a row to the
// processes holding it (see TSocketOwners); the cookie names the socket for
// as long as it lives, which is how the per-application counters find
// their connection.  The decoder is apart from the socket so that crafted
// answers can be fed to it: every length is checked before use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/net/netlink_reader.h"
#include "platform/net/netlink_socket.h"

namespace Meterix::Platform {

struct TSocketRow {
  // AF_INET or AF_INET6, as the kernel keeps the socket (an IPv6 socket
  // talking to an IPv4 peer has IPv4-mapped addresses).
  uint8_t Family = 0;
  // IPPROTO_TCP or IPPROTO_UDP, from the request that dumped the row.
  uint8_t Protocol = 0;
  // The kernel's TCP state number (TCP_ESTABLISHED ...); UDP sockets carry
  // TCP_CLOSE when unconnected and TCP_ESTABLISHED when connected.
  uint8_t State = 0;
  // Network byte order; an IPv4 address fills the first four bytes.
  std::array<uint8_t, 16> Local{};
  std::array<uint8_t, 16> Remote{};
  uint16_t LocalPort = 0;   // host order
  uint16_t RemotePort = 0;  // host order
  uint32_t Uid = 0;
  // 0 for sockets no process holds any more (TIME_WAIT, half-open
  // requests).
  uint32_t Inode = 0;
  uint64_t Cookie = 0;
};

// One SOCK_DIAG_BY_FAMILY answer's payload (an inet_diag_msg and its
// attributes).  Nothing when it is too short or names a family other than
// IPv4 or IPv6.  Protocol is left 0: the answer does not carry it.
std::optional<TSocketRow> DecodeInetDiagMessage(TByteSpan Payload);

class TSocketTable {
 public:
  // The netlink socket belongs to the namespace of the calling thread.
  // Raises ENetlinkError when it cannot be made.
  TSocketTable();

  // Every socket of the family (AF_INET, AF_INET6) and protocol
  // (IPPROTO_TCP, IPPROTO_UDP) whose kernel state has its bit in States
  // (bit TCP_LISTEN for listeners ...; all of them by default).  A dump the
  // kernel marks as interrupted is asked again, a few times at most.
  // Raises ENetlinkError.
  std::vector<TSocketRow> Dump(uint8_t Family, uint8_t Protocol, uint32_t States = ~0u);
  // The same rows appended to Rows, for a caller gathering several dumps
  // in one list; the rows before stay as they were.  Family AF_UNSPEC with
  // IPPROTO_TCP asks for the TCP sockets of both families in one dump:
  // the kernel walks its TCP tables, which every namespace shares and
  // which are large, once instead of once per family.
  void DumpInto(std::vector<TSocketRow>& Rows, uint8_t Family, uint8_t Protocol, uint32_t States = ~0u);

 private:
  TNetlinkSocket FSocket;
};

}  // namespace Meterix::Platform
