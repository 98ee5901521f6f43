#include "traffic/link_probe.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/net/link_announcements.h"
#include "platform/net/link_byte_watch.h"
#include "platform/net/live_net_snapshot.h"

namespace Meterix {

namespace {

// The baseline's links in the calling thread's kept netlink picture, each
// up with the same byte counters; a failed read is a change.
bool SameInDump(const TLinkBaseline& Baseline) {
  const Platform::TNetSnapshot* Snapshot = nullptr;
  try {
    Snapshot = &Platform::RefreshThreadNetSnapshot();
  } catch (const std::exception&) {
    return false;
  }
  const auto& Links = Snapshot->Links;
  return std::all_of(Baseline.begin(), Baseline.end(), [&](const TLinkReading& B) {
    const auto It = std::find_if(Links.begin(), Links.end(), [&](const Platform::TNetLink& L) { return L.Index == B.Index; });
    return It != Links.end() && Platform::IsLinkUp(*It) && It->RxBytes == B.InOctets && It->TxBytes == B.OutOctets;
  });
}

}  // namespace

TLinkRestProbe::TLinkRestProbe(TLinkBaseline Baseline, std::shared_ptr<Platform::TLinkAnnouncements> Announcements)
    : FBaseline(std::move(Baseline)), FAnnouncements(std::move(Announcements)) {}

TLinkRestProbe::~TLinkRestProbe() = default;

bool TLinkRestProbe::Prime() {
  // A link, an address or a route changed since the tick's reading.
  if (!FAnnouncements || FAnnouncements->Pending()) return false;
  std::vector<Platform::TLinkByteWatch::TLink> Links;
  for (const TLinkReading& R : FBaseline) Links.push_back({R.Index, R.Name, R.InOctets, R.OutOctets});
  try {
    FWatch = std::make_unique<Platform::TLinkByteWatch>(std::move(Links));
  } catch (const std::exception&) {
    return false;
  }
  FNetlink = !FWatch->Watchable();
  // Bytes that came after the tick's reading belong to the next tick.
  if (FNetlink) return SameInDump(FBaseline);
  if (FWatch->Same()) return true;
  // The files differ from what the tick read: traffic since, or files of
  // another namespace's links that share the names and indexes.  The
  // thread's own picture tells which; in the second case it is read for
  // the whole rest, or every rest would end at its first second.
  if (!SameInDump(FBaseline)) return false;
  FNetlink = true;
  return true;
}

bool TLinkRestProbe::Probe() { return FWatch && (FNetlink ? SameInDump(FBaseline) : FWatch->Same()); }

int TLinkRestProbe::ChangeFd() const { return FWatch ? FAnnouncements->Fd() : -1; }

}  // namespace Meterix
