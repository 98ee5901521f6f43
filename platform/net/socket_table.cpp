// sock_diag dumps.  By default the request asks for every state: the
// connection table shows listeners and TIME_WAIT rows too, and UDP sockets
// sit in "close" until connected.  The kernel leaves out the states a
// caller does not want before it builds a single message.
#include "platform/net/socket_table.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace Meterix::Platform {

std::optional<TSocketRow> DecodeInetDiagMessage(TByteSpan Payload) {
  inet_diag_msg Msg;
  if (!ReadHeader(Payload, Msg)) return std::nullopt;
  if (Msg.idiag_family != AF_INET && Msg.idiag_family != AF_INET6) return std::nullopt;
  TSocketRow Row;
  Row.Family = Msg.idiag_family;
  Row.State = Msg.idiag_state;
  const size_t AddrSize = Msg.idiag_family == AF_INET ? 4 : 16;
  std::memcpy(Row.Local.data(), Msg.id.idiag_src, AddrSize);
  std::memcpy(Row.Remote.data(), Msg.id.idiag_dst, AddrSize);
  Row.LocalPort = ntohs(Msg.id.idiag_sport);
  Row.RemotePort = ntohs(Msg.id.idiag_dport);
  Row.Uid = Msg.idiag_uid;
  Row.Inode = Msg.idiag_inode;
  // The cookie's two halves are in the kernel's own order: low word first.
  Row.Cookie = uint64_t(Msg.id.idiag_cookie[0]) | uint64_t(Msg.id.idiag_cookie[1]) << 32;
  return Row;
}

TSocketTable::TSocketTable() : FSocket(NETLINK_SOCK_DIAG) {}

std::vector<TSocketRow> TSocketTable::Dump(uint8_t Family, uint8_t Protocol, uint32_t States) {
  std::vector<TSocketRow> Rows;
  DumpInto(Rows, Family, Protocol, States);
  return Rows;
}

void TSocketTable::DumpInto(std::vector<TSocketRow>& Rows, uint8_t Family, uint8_t Protocol, uint32_t States) {
  const bool Both = Family == AF_UNSPEC;
  if (Both && Protocol != IPPROTO_TCP) throw ENetlinkError("Cannot dump both families", EINVAL);
  // sock_diag's own request names one family; the inet request that came
  // before it, still served for TCP, leaves the family open.
  TNetlinkRequest Request(Both ? TCPDIAG_GETSOCK : SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP);
  if (Both) {
    inet_diag_req Req{};
    Req.idiag_states = States;
    Request.AddHeader(Req);
  } else {
    inet_diag_req_v2 Req{};
    Req.sdiag_family = Family;
    Req.sdiag_protocol = Protocol;
    Req.idiag_states = States;
    Request.AddHeader(Req);
  }
  const uint16_t AnswerType = Both ? TCPDIAG_GETSOCK : SOCK_DIAG_BY_FAMILY;

  const size_t Before = Rows.size();
  // A dump that raced with sockets opening and closing is asked again; the
  // last try's rows are kept even when it raced too, since a table a
  // moment off is better than none.
  // A failed dump adds nothing, as a failed Dump returns nothing.
  try {
    for (int Try = 0; Try < 4; ++Try) {
      Rows.resize(Before);
      const bool Complete = FSocket.Exchange(Request, [&](const TNetlinkMessage& M) {
        if (M.Type != AnswerType) return;
        auto Row = DecodeInetDiagMessage(M.Payload);
        if (!Row || (!Both && Row->Family != Family)) return;
        Row->Protocol = Protocol;
        Rows.push_back(*Row);
      });
      if (Complete) break;
    }
  } catch (...) {
    Rows.resize(Before);
    throw;
  }
}

}  // namespace Meterix::Platform
