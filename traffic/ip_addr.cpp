// Address values: construction, ordering and the address classes.
#include "traffic/ip_addr.h"

#include <cstring>

namespace Meterix {

namespace {

bool IsIPv4(const TIPAddr& A) { return A.Family == IPAddrFamilyIPv4; }
bool IsIPv6(const TIPAddr& A) { return A.Family == IPAddrFamilyIPv6; }

// Byte-wise comparison of the significant bytes: network byte order makes
// this the numeric order.
int CompareBytes(const TIPAddr& A, const TIPAddr& B) {
  // For IPv4 only four bytes are compared, so whatever the other twelve hold cannot affect order
  // or equality.
  const size_t Length = IsIPv4(A) ? 4 : 16;
  const int R = std::memcmp(A.Address.data(), B.Address.data(), Length);
  // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
  return R < 0 ? -1 : (R > 0 ? 1 : 0);
}

bool AllZero(const uint8_t* Bytes, size_t Length) {
  for (size_t I = 0; I < Length; ++I)
    if (Bytes[I] != 0) return false;
  return true;
}

// The IPv4 address as a number with the first octet most significant, so
// ranges read as they are written.
uint32_t HostOrder(const TIPAddr& A) {
  return (uint32_t(A.Address[0]) << 24) | (uint32_t(A.Address[1]) << 16) |
         (uint32_t(A.Address[2]) << 8) | uint32_t(A.Address[3]);
}

constexpr uint32_t Dotted(uint32_t A, uint32_t B, uint32_t C, uint32_t D) {
  // Same byte order as HostOrder, so the range tests below can compare the two directly.
  return (A << 24) | (B << 16) | (C << 8) | D;
}

}  // namespace

TIPAddr MakeIPv4Addr(uint32_t Value) {
  TIPAddr R;
  R.Family = IPAddrFamilyIPv4;
  // The lowest byte becomes the first octet: 0x0100007F gives 127.0.0.1.
  for (int I = 0; I < 4; ++I) R.Address[I] = uint8_t(Value >> (8 * I));
  return R;
}

TIPAddr MakeIPv6Addr(const TIn6_addr& Bytes) {
  TIPAddr R;
  R.Family = IPAddrFamilyIPv6;
  R.Address = Bytes;
  return R;
}

TIPAddrPair MakeIPAddrPair(const TIPAddr& Low, const TIPAddr& High) { return {Low, High}; }

// The inverse of MakeIPv4Addr. The family is not checked: an IPv6 record gives its first four
// bytes.
uint32_t IPv4Value(const TIPAddr& Addr) {
  return uint32_t(Addr.Address[0]) | (uint32_t(Addr.Address[1]) << 8) |
         (uint32_t(Addr.Address[2]) << 16) | (uint32_t(Addr.Address[3]) << 24);
}

uint32_t PrefixLengthToIPv4Mask(uint32_t PrefixLength) {
  if (PrefixLength == 0) return 0;
  // Shifting a 32-bit value by 32 is undefined in C++, so long prefixes take the constant. Prefix
  // 20 gives 0xFFFFF000 here, which the return below turns into 0x00F0FFFF, that is 255.255.240.0.
  const uint32_t Bits = PrefixLength >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> PrefixLength);
  // Bits has the first octet most significant; turn it into the
  // lowest-byte-first form.
  return ((Bits >> 24) & 0xFF) | (((Bits >> 16) & 0xFF) << 8) | (((Bits >> 8) & 0xFF) << 16) |
         ((Bits & 0xFF) << 24);
}

bool SameIPAddr(const TIPAddr& A, const TIPAddr& B) {
  if (A.Family != B.Family) return false;
  if (IsIPv4(A)) return CompareBytes(A, B) == 0;
  return CompareBytes(A, B) == 0 && A.ScopeId == B.ScopeId;
}

bool IPAddrLess(const TIPAddr& A, const TIPAddr& B) {
  if (IsIPv4(A) && IsIPv6(B)) return true;
  if (IsIPv6(A) && IsIPv4(B)) return false;
  // Reached with differing families only when one is neither IPv4 nor IPv6; such a pair has no
  // order, and CompareIPAddr gives 0 for it.
  if (A.Family != B.Family) return false;
  const int R = CompareBytes(A, B);
  if (R != 0) return R < 0;
  // The bytes are equal here, so only the zone can still order two IPv6 addresses.
  return IsIPv6(A) && A.ScopeId < B.ScopeId;
}

bool IPAddrGreater(const TIPAddr& A, const TIPAddr& B) { return IPAddrLess(B, A); }

int CompareIPAddr(const TIPAddr& A, const TIPAddr& B) {
  if (IPAddrGreater(A, B)) return 1;
  if (IPAddrLess(A, B)) return -1;
  return 0;
}

bool IPAddrInRange(const TIPAddr& Addr, const TIPAddr& Low, const TIPAddr& High) {
  if (Addr.Family != Low.Family || Addr.Family != High.Family) return false;
  // A family value other than the two known ones lies in no range, even when all three records
  // share it.
  if (!IsIPv4(Addr) && !IsIPv6(Addr)) return false;
  return CompareBytes(Low, Addr) <= 0 && CompareBytes(Addr, High) <= 0;
}

bool IsValidIPAddrPair(const TIPAddrPair& Pair) {
  if (IsUnspecifiedAddr(Pair.Low) || IsUnspecifiedAddr(Pair.High)) return false;
  // Of the mixed pairs, an IPv4 low end with an IPv6 high end passes because IPv4 sorts first; the
  // reverse fails.
  return IPAddrLess(Pair.Low, Pair.High) || SameIPAddr(Pair.Low, Pair.High);
}

bool IsUnspecifiedAddr(const TIPAddr& Addr) {
  if (IsIPv4(Addr)) return AllZero(Addr.Address.data(), 4);
  if (IsIPv6(Addr)) return AllZero(Addr.Address.data(), 16);
  return false;
}

bool IsLoopbackAddr(const TIPAddr& Addr) {
  if (IsIPv4(Addr)) return HostOrder(Addr) == Dotted(127, 0, 0, 1);
  // Fifteen zero bytes and a final 1 spell ::1; the zone is not looked at.
  if (IsIPv6(Addr)) return AllZero(Addr.Address.data(), 15) && Addr.Address[15] == 1;
  return false;
}

bool IsPrivateAddr(const TIPAddr& Addr) {
  if (IsIPv4(Addr)) {
    const uint32_t V = HostOrder(Addr);
    return (V >= Dotted(10, 0, 0, 0) && V <= Dotted(10, 255, 255, 255)) ||
           (V >= Dotted(172, 16, 0, 0) && V <= Dotted(172, 31, 255, 255)) ||
           (V >= Dotted(192, 168, 0, 0) && V <= Dotted(192, 168, 255, 255));
  }
  // These two first bytes together are the unique local block fc00::/7.
  if (IsIPv6(Addr)) return Addr.Address[0] == 0xFC || Addr.Address[0] == 0xFD;
  return false;
}

bool IsLinkLocalAddr(const TIPAddr& Addr) {
  if (IsIPv4(Addr)) {
    const uint32_t V = HostOrder(Addr);
    return V >= Dotted(169, 254, 1, 0) && V <= Dotted(169, 254, 254, 255);
  }
  // The mask keeps the top two bits of the second byte, so fe80 to febf match and fec0 does not.
  if (IsIPv6(Addr)) return Addr.Address[0] == 0xFE && (Addr.Address[1] & 0xC0) == 0x80;
  return false;
}

bool IsBroadcastAddr(const TIPAddr& Addr) {
  if (IsIPv4(Addr)) return Addr.Address[3] == 255;
  if (IsIPv6(Addr))
    return Addr.Address[0] == 0xFF && Addr.Address[1] == 0x02 && Addr.Address[15] == 0x01;
  return false;
}

bool IsMulticastAddr(const TIPAddr& Addr) {
  if (IsIPv4(Addr)) return Addr.Address[0] >= 224 && Addr.Address[0] <= 239;
  if (IsIPv6(Addr)) return Addr.Address[0] == 0xFF;
  return false;
}

bool IsInternetAddr(const TIPAddr& Addr) {
  return !IsUnspecifiedAddr(Addr) && !IsLoopbackAddr(Addr) && !IsPrivateAddr(Addr) &&
         !IsLinkLocalAddr(Addr) && !IsBroadcastAddr(Addr) && !IsMulticastAddr(Addr);
}

}  // namespace Meterix
