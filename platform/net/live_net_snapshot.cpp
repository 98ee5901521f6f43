// Counters every time, the rest when the kernel announced a change.
#include "platform/net/live_net_snapshot.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>

namespace Meterix::Platform {

namespace {

constexpr uint32_t Groups =
    RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;

// Reading again a few times is plenty: a change lands in a dump only while
// links are being brought up or down.
constexpr int MaxAttempts = 5;

template <class TDump>
void DumpUntilComplete(TDump Dump) {
  for (int Attempt = 0; Attempt < MaxAttempts; ++Attempt)
    if (Dump()) return;
  throw ENetlinkError("The network configuration kept changing while it was read", EAGAIN);
}

}  // namespace

TLiveNetSnapshot::TLiveNetSnapshot(int AnnouncementBuffer)
    : FSocket(NETLINK_ROUTE, Groups, AnnouncementBuffer), FStatsRequest(RTM_GETSTATS, NLM_F_DUMP) {
  if_stats_msg Header{};
  Header.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
  FStatsRequest.AddHeader(Header);
}

void TLiveNetSnapshot::Announced(const TNetlinkMessage& M) {
  switch (M.Type) {
    case RTM_NEWLINK:
    case RTM_DELLINK: FLinksAnnounced = true; break;
    case RTM_NEWADDR:
    case RTM_DELADDR: FAddrsAnnounced = true; break;
    case RTM_NEWROUTE:
    case RTM_DELROUTE: {
      // Only default routes are kept; the address routes that come and
      // go with every address need no read.
      rtmsg Header;
      if (!ReadHeader(M.Payload, Header) || Header.rtm_dst_len == 0) FRoutesAnnounced = true;
      break;
    }
    default: break;
  }
}

void TLiveNetSnapshot::TakeAnnouncements() {
  if (FSocket.TakeAnnouncementsLost()) {
    ++FReads.Lost;
    FLinksAnnounced = true;
  }
  if (FLinksAnnounced) FLinksStale = FAddrsStale = FRoutesStale = true;
  if (FAddrsAnnounced) FAddrsStale = FRoutesStale = true;
  if (FRoutesAnnounced) FRoutesStale = true;
  FLinksAnnounced = FAddrsAnnounced = FRoutesAnnounced = false;
}

bool TLiveNetSnapshot::ReadCounters() {
  auto& Links = FSnapshot.Links;
  size_t Matched = 0, Next = 0;
  bool Unknown = false;
  const bool Complete = FSocket.Exchange(
      FStatsRequest,
      [&](const TNetlinkMessage& M) {
    if (M.Type != RTM_NEWSTATS) return;
    const auto C = DecodeStatsMessage(M.Payload);
    if (!C) return;
    // Both dumps walk the links in the same order: the next one is
    // nearly always the one.
    size_t At = Next < Links.size() && Links[Next].Index == C->Index ? Next : Links.size();
    for (size_t I = 0; At == Links.size() && I < Links.size(); ++I)
      if (Links[I].Index == C->Index) At = I;
    if (At == Links.size()) {
      Unknown = true;
      return;
    }
    TNetLink& L = Links[At];
    L.RxBytes = C->RxBytes;
    L.TxBytes = C->TxBytes;
    L.RxPackets = C->RxPackets;
    L.TxPackets = C->TxPackets;
    ++Matched;
    Next = At + 1;
      },
      FOnAnnouncement);
  ++FReads.Counters;
  return Complete && !Unknown && Matched == Links.size();
}

void TLiveNetSnapshot::ReadLinks() {
  DumpUntilComplete([&] { return DumpLinks(FSocket, FSnapshot.Links, FOnAnnouncement); });
  ++FReads.Links;
  FLinksStale = false;
  FLinksReread = true;
}

void TLiveNetSnapshot::ReadAddrs() {
  DumpUntilComplete([&] { return DumpAddrs(FSocket, FSnapshot.Addrs, FOnAnnouncement); });
  ++FReads.Addrs;
  FAddrsStale = false;
}

void TLiveNetSnapshot::ReadRoutes() {
  DumpUntilComplete([&] { return DumpDefaultRoutes(FSocket, FSnapshot.DefaultRoutes, FOnAnnouncement); });
  ++FReads.Routes;
  FRoutesStale = false;
}

const TNetSnapshot& TLiveNetSnapshot::Refresh() {
  FLinksReread = false;
  FCountersOnly = false;
  // What arrived during the reads of the last refresh.
  TakeAnnouncements();
  if (!FLinksStale) {
    bool Matches = false;
    if (FHaveStatsDump) {
      try {
        Matches = ReadCounters();
      } catch (const ENetlinkError& E) {
        // A kernel without the statistics dump: the link dump, which
        // carries the counters too, stands in from now on.
        if (E.Error() != EOPNOTSUPP && E.Error() != EINVAL) throw;
        FHaveStatsDump = false;
      }
    }
    // What arrived since the last refresh came in with the counters.
    TakeAnnouncements();
    if (!FLinksStale && !Matches) {
      FLinksStale = true;
      // A link came or went unannounced so far; its addresses and routes
      // may have too.
      if (FHaveStatsDump) FAddrsStale = FRoutesStale = true;
    }
  }
  FCountersOnly = !FLinksStale && !FAddrsStale && !FRoutesStale;
  if (FLinksStale) ReadLinks();
  if (FAddrsStale) ReadAddrs();
  if (FRoutesStale) ReadRoutes();
  return FSnapshot;
}

namespace {

thread_local std::unique_ptr<TLiveNetSnapshot> ThreadLive;

}  // namespace

const TNetSnapshot& RefreshThreadNetSnapshot(bool* LinksReread) {
  if (!ThreadLive) ThreadLive = std::make_unique<TLiveNetSnapshot>();
  try {
    const TNetSnapshot& Snapshot = ThreadLive->Refresh();
    if (LinksReread) *LinksReread = ThreadLive->LinksReread();
    return Snapshot;
  } catch (...) {
    ThreadLive.reset();
    throw;
  }
}

void ForgetThreadNetSnapshot() { ThreadLive.reset(); }

void HoldThreadNetSnapshot() { (void)ThreadLive.get(); }

const TLiveNetSnapshot* ThreadNetSnapshot() { return ThreadLive.get(); }

}  // namespace Meterix::Platform
