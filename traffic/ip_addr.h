// Network address values shared by every part of traffic measurement.
//
// TIPAddr is a plain record: the counting rule, the custom ranges, the
// connection table and the uptime monitor copy and compare it freely, so it
// owns nothing and a zero-filled record reads as IPv4 0.0.0.0.  IPv4 values
// also travel as one 32-bit number whose lowest byte is the first octet
// (the in-memory form of a network-order address on the machines we build
// for), which is why the conversions below spell the byte order out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Meterix {

constexpr uint8_t IPAddrFamilyIPv4 = 0;
constexpr uint8_t IPAddrFamilyIPv6 = 1;

// A bare IPv6 address, without its zone.
using TIn6_addr = std::array<uint8_t, 16>;

struct TIPAddr {
  uint8_t Family = IPAddrFamilyIPv4;
  // Network byte order; an IPv4 address fills the first four bytes.
  std::array<uint8_t, 16> Address{};
  // The zone (interface index) of an IPv6 address; 0 means none.
  uint32_t ScopeId = 0;
};

// An inclusive range of addresses.
struct TIPAddrPair {
  TIPAddr Low;
  TIPAddr High;
};

using TIPAddrList = std::vector<TIPAddr>;
using TIPAddrPairList = std::vector<TIPAddrPair>;

TIPAddr MakeIPv4Addr(uint32_t Value);
TIPAddr MakeIPv6Addr(const TIn6_addr& Bytes);
TIPAddrPair MakeIPAddrPair(const TIPAddr& Low, const TIPAddr& High);

// The 32-bit form of the first four bytes (first octet in the lowest byte).
uint32_t IPv4Value(const TIPAddr& Addr);
// The netmask of a prefix length, in the same 32-bit form: 0 gives 0.0.0.0,
// 32 or more gives 255.255.255.255.
uint32_t PrefixLengthToIPv4Mask(uint32_t PrefixLength);

// Same family and bytes; IPv6 compares the zone too.
bool SameIPAddr(const TIPAddr& A, const TIPAddr& B);
// Every IPv4 address sorts before every IPv6 address; within a family the
// addresses compare as unsigned numbers, first byte most significant, and
// equal IPv6 bytes are ordered by zone.
bool IPAddrLess(const TIPAddr& A, const TIPAddr& B);
bool IPAddrGreater(const TIPAddr& A, const TIPAddr& B);
// 1 when A is greater, -1 when less, else 0.
int CompareIPAddr(const TIPAddr& A, const TIPAddr& B);
// Low <= Addr <= High, all three of one family; the zone is ignored.
bool IPAddrInRange(const TIPAddr& Addr, const TIPAddr& Low, const TIPAddr& High);
// Neither end unspecified and Low not above High.  A pair whose ends are of
// different families passes but contains nothing.
bool IsValidIPAddrPair(const TIPAddrPair& Pair);

bool IsUnspecifiedAddr(const TIPAddr& Addr);
// Exactly 127.0.0.1 or ::1, not the whole loopback network.
bool IsLoopbackAddr(const TIPAddr& Addr);
bool IsPrivateAddr(const TIPAddr& Addr);
// IPv4 169.254.1.0 to 169.254.254.255 (the first and last 256 addresses of
// the block are reserved); IPv6 fe80::/10.
bool IsLinkLocalAddr(const TIPAddr& Addr);
// IPv4: last octet 255 on any network.  IPv6: ff02::1 with the middle bytes
// not looked at.
bool IsBroadcastAddr(const TIPAddr& Addr);
bool IsMulticastAddr(const TIPAddr& Addr);
// None of the six tests above holds: the traffic counts as Internet traffic.
bool IsInternetAddr(const TIPAddr& Addr);

}  // namespace Meterix
