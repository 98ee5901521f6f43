// The portable part of the pinger and its one-shot helpers.
#include "traffic/ping.h"

#include <algorithm>
#include <cmath>

#include "traffic/if_list.h"
#include "traffic/platform_ping.h"

namespace Meterix {

std::unique_ptr<TPing> TPing::CreatePlatform() { return std::make_unique<TPlatformPing>(); }

bool TPing::Echo(const TIPAddr& Address, uint32_t TimeoutMs, TPingReply& Reply) {
  // Resetting first keeps an earlier result in a reused Reply from passing for this echo's answer.
  Reply = TPingReply();
  if (Address.Family == IPAddrFamilyIPv4) {
    EchoV4(IPv4Value(Address), TimeoutMs, Reply);
  } else {
    TIn6_addr Bytes;
    std::copy(Address.Address.begin(), Address.Address.end(), Bytes.begin());
    EchoV6(Bytes, Address.ScopeId, TimeoutMs, Reply);
  }
  return Reply.Status == PingSuccess;
}

bool TPing::Ping(const TIPAddr& Address, uint32_t TimeoutMs, uint32_t& RoundTripMs, uint32_t& TTL) {
  TPingReply Reply;
  const bool Ok = Echo(Address, TimeoutMs, Reply);
  const double Rounded = RoundHalfEven(Reply.RoundTrip);
  // Clamped before the cast, because converting a double outside the range of uint32_t is
  // undefined. Both outputs are written even when the echo failed.
  RoundTripMs = Rounded <= 0 ? 0 : Rounded >= 4294967295.0 ? UINT32_MAX : uint32_t(Rounded);
  TTL = Reply.TTL;
  return Ok;
}

// Works from the floor, so negative values follow the same rule: 2.5 gives 2, 3.5 gives 4, and
// -2.5 has floor -3, which is odd, and gives -2.
double RoundHalfEven(double Value) {
  const double Floor = std::floor(Value);
  const double Fraction = Value - Floor;
  if (Fraction < 0.5) return Floor;
  if (Fraction > 0.5) return Floor + 1;
  return std::fmod(Floor, 2.0) == 0 ? Floor : Floor + 1;
}

bool PingHost(const TIPAddr& Address, uint32_t TimeoutMs, uint32_t& RoundTripMs) {
  uint32_t TTL;
  // The temporary pinger lives until the end of the full expression, thus through the whole call.
  return TPing::CreatePlatform()->Ping(Address, TimeoutMs, RoundTripMs, TTL);
}

bool ResolveHWAddr(const TIPAddr& Address, THWAddr& HWAddr) {
  return TPing::CreatePlatform()->GetNeighbourHWAddr(Address, HWAddr);
}

bool FindLinkLocalAddr(uint32_t IfIndex, TIn6_addr& Address) {
  Address = {};
  const auto List = TIfList::CreatePlatform();
  for (int I = 0; I < List->Count(); ++I) {
    const TIfItem& Item = (*List)[I];
    // A matching adapter without a link-local address doesn't end the search; the loop goes on to
    // the remaining items.
    if (Item.IfIndex != IfIndex) continue;
    for (const TIn6_addr& A : Item.IPv6Addrs) {
      if (IsLinkLocalAddr(MakeIPv6Addr(A))) {
        Address = A;
        return true;
      }
    }
  }
  return false;
}

}  // namespace Meterix
