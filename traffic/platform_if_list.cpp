// Turning an rtnetlink snapshot into the adapter list.
#include "traffic/platform_if_list.h"

#include <linux/if_arp.h>
#include <sys/socket.h>

#include <time.h>

#include <algorithm>
#include <exception>

#include "platform/net/live_net_snapshot.h"
#include "platform/os/locale_info.h"

namespace Meterix {

namespace {

uint32_t IPv4FromBytes(const std::array<uint8_t, 16>& B) {
  return uint32_t(B[0]) | (uint32_t(B[1]) << 8) | (uint32_t(B[2]) << 16) | (uint32_t(B[3]) << 24);
}

TIPAddr GatewayAddr(const Platform::TNetDefaultRoute& Route) {
  if (Route.Family == AF_INET) return MakeIPv4Addr(IPv4FromBytes(Route.Gateway));
  return MakeIPv6Addr(Route.Gateway);
}

}  // namespace

std::string TPlatformIfItem::GetSSID() const { return Wireless ? SSID : std::string(); }

namespace {

// Which links are wireless, and on which network, is asked again when the
// links were read again (a connection or disconnection changes their
// state) and otherwise every half minute, not every second.
constexpr int64_t WirelessRefreshMs = 30000;

struct TThreadWireless {
  std::vector<Platform::TWirelessLink> Links;
  int64_t ReadAtMs = 0;
  bool Valid = false;
};

thread_local TThreadWireless ThreadWireless;

int64_t MonotonicMs() {
  timespec Ts;
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return int64_t(Ts.tv_sec) * 1000 + Ts.tv_nsec / 1000000;
}

}  // namespace

void TPlatformIfList::Refresh() {
  bool LinksReread = false;
  const Platform::TNetSnapshot* Snapshot = nullptr;
  try {
    // The thread's picture is kept between calls and only the counters
    // are asked for while nothing else changes.
    Snapshot = &Platform::RefreshThreadNetSnapshot(&LinksReread);
  } catch (const std::exception&) {
    // An empty list: for this second no adapter is up.
    Clear();
    FFilledFrom = nullptr;
    return;
  }
  TThreadWireless& W = ThreadWireless;
  const int64_t Now = MonotonicMs();
  bool Same = Snapshot == FFilledFrom && FItemOfLink.size() == Snapshot->Links.size() &&
              Platform::ThreadNetSnapshot()->CountersOnly();
  if (!W.Valid || LinksReread || Now - W.ReadAtMs >= WirelessRefreshMs) {
    W.Links = Platform::ReadWirelessLinks();
    W.ReadAtMs = Now;
    W.Valid = true;
    Same = false;
  }
  if (!Same) {
    Fill(*Snapshot, W.Links);
    return;
  }
  for (size_t I = 0; I < FItemOfLink.size(); ++I) {
    if (FItemOfLink[I] < 0) continue;
    const Platform::TNetLink& Link = Snapshot->Links[I];
    TIfItem& Item = (*this)[FItemOfLink[I]];
    Item.InOctets = Link.RxBytes;
    Item.OutOctets = Link.TxBytes;
    Item.InPackets = Link.RxPackets;
    Item.OutPackets = Link.TxPackets;
  }
}

void TPlatformIfList::Fill(const Platform::TNetSnapshot& Snapshot,
                           const std::vector<Platform::TWirelessLink>& WirelessLinks) {
  Clear();
  FFilledFrom = &Snapshot;
  FItemOfLink.assign(Snapshot.Links.size(), -1);
  for (size_t L = 0; L < Snapshot.Links.size(); ++L) {
    const auto& Link = Snapshot.Links[L];
    if (Link.Type == ARPHRD_LOOPBACK || !Platform::IsLinkUp(Link)) continue;

    auto* Item = static_cast<TPlatformIfItem*>(FindOrAdd(Link.Name));
    for (int I = 0; I < Count(); ++I)
      if (&(*this)[I] == Item) FItemOfLink[L] = I;
    // Linux keeps no description beside the name: the name stands in.
    Item->DisplayName = Link.Alias.empty() ? Link.Name : Link.Alias;
    Item->IfIndex = Link.Index;
    Item->HWAddr = NoHWAddr;
    std::copy_n(Link.HWAddr.begin(), std::min<size_t>(Link.HWAddr.size(), 6), Item->HWAddr.Bytes.begin());
    Item->InOctets = Link.RxBytes;
    Item->OutOctets = Link.TxBytes;
    Item->InPackets = Link.RxPackets;
    Item->OutPackets = Link.TxPackets;

    Item->Wireless = false;
    Item->SSID.clear();
    for (const auto& W : WirelessLinks) {
      if (W.Index != Link.Index) continue;
      Item->Wireless = true;
      // A network name may hold any bytes; the program's texts are UTF-8.
      Item->SSID = Platform::EncodeUtf8(Platform::DecodeUtf8Lenient(W.SSID));
    }

    for (const auto& A : Snapshot.Addrs) {
      if (A.Index != Link.Index) continue;
      if (A.Family == AF_INET) {
        Item->IPv4Addrs.push_back(IPv4FromBytes(A.Address));
        Item->IPv4Masks.push_back(PrefixLengthToIPv4Mask(A.PrefixLength));
      } else if (A.Family == AF_INET6) {
        Item->IPv6Addrs.push_back(A.Address);
      }
    }

    for (const auto& R : Snapshot.DefaultRoutes) {
      if (R.Index != Link.Index) continue;
      const TIPAddr Gateway = GatewayAddr(R);
      const bool Known = std::any_of(Item->Gateways.begin(), Item->Gateways.end(),
                                     [&](const TIPAddr& G) { return SameIPAddr(G, Gateway); });
      if (!Known) Item->Gateways.push_back(Gateway);
    }
  }
}

}  // namespace Meterix
