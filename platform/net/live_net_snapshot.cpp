// Counters every time, the rest when the kernel announced a change.
#include "platform/net/live_net_snapshot.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    : FListener(NETLINK_ROUTE, Groups, AnnouncementBuffer),
      FSocket(NETLINK_ROUTE),
      FStatsRequest(RTM_GETSTATS, NLM_F_DUMP) {
  if_stats_msg Header{};
  Header.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
  FStatsRequest.AddHeader(Header);
}

void TLiveNetSnapshot::TakeAnnouncements() {
  bool Links = false, Addrs = false, Routes = false;
  const bool Complete = FListener.Drain([&](const TNetlinkMessage& M) {
    switch (M.Type) {
      case RTM_NEWLINK:
      case RTM_DELLINK: Links = true; break;
      case RTM_NEWADDR:
      case RTM_DELADDR: Addrs = true; break;
      case RTM_NEWROUTE:
      case RTM_DELROUTE: {
        // Only default routes are kept; the address routes that come and
        // go with every address need no read.
        rtmsg Header;
        if (!ReadHeader(M.Payload, Header) || Header.rtm_dst_len == 0) Routes = true;
        break;
      }
      default: break;
    }
  });
  if (!Complete) {
    ++FReads.Lost;
    Links = true;
  }
  if (Links) FLinksStale = FAddrsStale = FRoutesStale = true;
  if (Addrs) FAddrsStale = FRoutesStale = true;
  if (Routes) FRoutesStale = true;
}

bool TLiveNetSnapshot::ReadCounters() {
  auto& Links = FSnapshot.Links;
  size_t Matched = 0, Next = 0;
  bool Unknown = false;
  const bool Complete = FSocket.Exchange(FStatsRequest, [&](const TNetlinkMessage& M) {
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
  });
  ++FReads.Counters;
  return Complete && !Unknown && Matched == Links.size();
}

void TLiveNetSnapshot::ReadLinks() {
  DumpUntilComplete([&] { return DumpLinks(FSocket, FSnapshot.Links); });
  ++FReads.Links;
  FLinksStale = false;
  FLinksReread = true;
}

void TLiveNetSnapshot::ReadAddrs() {
  DumpUntilComplete([&] { return DumpAddrs(FSocket, FSnapshot.Addrs); });
  ++FReads.Addrs;
  FAddrsStale = false;
}

void TLiveNetSnapshot::ReadRoutes() {
  DumpUntilComplete([&] { return DumpDefaultRoutes(FSocket, FSnapshot.DefaultRoutes); });
  ++FReads.Routes;
  FRoutesStale = false;
}

const TNetSnapshot& TLiveNetSnapshot::Refresh() {
  FLinksReread = false;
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
    if (!Matches) {
      FLinksStale = true;
      // A link came or went unannounced so far; its addresses and routes
      // may have too.
      if (FHaveStatsDump) FAddrsStale = FRoutesStale = true;
    }
  }
  if (FLinksStale) ReadLinks();
  if (FAddrsStale) ReadAddrs();
  if (FRoutesStale) ReadRoutes();
  return FSnapshot;
}

namespace {

// A thread changes its namespace only through setns or unshare, but
// nothing tells us when it did, so every refresh asks which namespace the
// thread is in.  Reading the link in the thread's own namespace folder of
// /proc, held open, is the cheapest question: a stat of the namespace
// file would make the kernel build an inode for it every time.
struct TThreadNetState {
  // -2 before the first refresh, -1 without /proc: no moves can be seen
  // then, and none is assumed.
  int NamespaceFolder = -2;
  char Namespace[64] = {};
  ssize_t NamespaceLength = 0;
  std::unique_ptr<TLiveNetSnapshot> Live;

  ~TThreadNetState() {
    Live.reset();
    if (NamespaceFolder >= 0) ::close(NamespaceFolder);
  }

  // True when the thread is in another namespace than at the last call.
  bool Moved() {
    if (NamespaceFolder == -2) NamespaceFolder = ::open("/proc/thread-self/ns", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (NamespaceFolder < 0) return false;
    char Now[sizeof Namespace];
    const ssize_t Length = ::readlinkat(NamespaceFolder, "net", Now, sizeof Now);
    if (Length <= 0 || Length == ssize_t(sizeof Now)) return false;
    if (Length == NamespaceLength && std::memcmp(Now, Namespace, size_t(Length)) == 0) return false;
    std::memcpy(Namespace, Now, size_t(Length));
    NamespaceLength = Length;
    return true;
  }
};

thread_local TThreadNetState ThreadState;

}  // namespace

const TNetSnapshot& RefreshThreadNetSnapshot(bool* LinksReread) {
  TThreadNetState& S = ThreadState;
  if (S.Moved() || !S.Live) {
    // Closed first: the old sockets keep their namespace alive.
    S.Live.reset();
    S.Live = std::make_unique<TLiveNetSnapshot>();
  }
  try {
    const TNetSnapshot& Snapshot = S.Live->Refresh();
    if (LinksReread) *LinksReread = S.Live->LinksReread();
    return Snapshot;
  } catch (...) {
    S.Live.reset();
    throw;
  }
}

const TLiveNetSnapshot* ThreadNetSnapshot() { return ThreadState.Live.get(); }

}  // namespace Meterix::Platform
