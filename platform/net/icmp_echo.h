// One ICMP or ICMPv6 echo request and its reply.
//
// Unprivileged programs ping through datagram ICMP sockets, which the kernel
// grants to the groups in net.ipv4.ping_group_range (shared by both
// families); a process with CAP_NET_RAW can always use raw sockets instead.
// We try the datagram socket first and fall back to a raw one; when the
// system refuses both, the answer is "access denied".
//
// Every received packet is outside input: a reply counts only when its
// lengths fit, it comes from the target, it is an echo reply with our
// identifier and sequence number, and it carries our payload back.  Anything
// else is dropped and the wait goes on until the time-out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/net/netlink_reader.h"

namespace Meterix::Platform {

enum class TEchoStatus : uint8_t { NotSent = 0, Success = 1, NoReply = 2, AccessDenied = 3 };

// Which sockets an echo may use; tests pin one kind.
enum class TEchoSockets : uint8_t { Auto, DatagramOnly, RawOnly };

struct TEchoRequest {
  // AF_INET or AF_INET6.
  int Family = 0;
  // Network order; IPv4 fills the first four bytes.
  std::array<uint8_t, 16> Target{};
  // The interface of an IPv6 link-local target; 0 for none.
  uint32_t Zone = 0;
  // An IPv6 source address to send from (with Zone as its scope).
  std::optional<std::array<uint8_t, 16>> Source;
  int TimeoutMs = 1000;
  TEchoSockets Sockets = TEchoSockets::Auto;
};

struct TEchoResult {
  TEchoStatus Status = TEchoStatus::NotSent;
  double RoundTripMs = 0;
  // The IPv4 reply's time-to-live; -1 when unknown (always for IPv6).
  int TTL = -1;
};

// Blocks for at most the request's time-out.  Never raises.
TEchoResult SendEcho(const TEchoRequest& Request);

// The 32 bytes every request carries and every reply must return.
extern const std::array<uint8_t, 32> EchoPayload;

// What a reply must match.  The identifier is compared as the two bytes
// stand in the header.
struct TEchoExpectation {
  uint8_t ReplyType = 0;  // ICMP_ECHOREPLY or ICMP6_ECHO_REPLY
  uint16_t Id = 0;
  uint16_t Sequence = 0;
};

// An ICMP or ICMPv6 message without IP header, as datagram sockets and raw
// ICMPv6 sockets deliver it.
bool IsEchoReply(TByteSpan Message, const TEchoExpectation& Expect);
// A whole IPv4 datagram, as raw IPv4 sockets deliver it: the header must be
// sound and come from Source; the ICMP checksum is verified, since nothing
// below a raw socket checks it.  TTL receives the header's time-to-live.
bool IsRawIPv4EchoReply(TByteSpan Datagram, const std::array<uint8_t, 4>& Source,
                        const TEchoExpectation& Expect, int& TTL);
// The Internet checksum (one's complement sum of 16-bit words).
uint16_t InternetChecksum(TByteSpan Bytes);

}  // namespace Meterix::Platform
