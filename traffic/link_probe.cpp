#include "traffic/link_probe.h"

#include <algorithm>
#include <exception>
#include <utility>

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

TLinkRestProbe::TLinkRestProbe(TLinkBaseline Baseline) : FBaseline(std::move(Baseline)) {}

TLinkRestProbe::~TLinkRestProbe() = default;

bool TLinkRestProbe::Prime() {
  std::vector<Platform::TLinkByteWatch::TLink> Links;
  for (const TLinkReading& R : FBaseline) Links.push_back({R.Index, R.Name, R.InOctets, R.OutOctets});
  try {
    FWatch = std::make_unique<Platform::TLinkByteWatch>(std::move(Links));
  } catch (const std::exception&) {
    return false;
  }
  FNetlink = !FWatch->Watchable();
  // Bytes that came after the tick's reading belong to the next tick.
  return FNetlink ? SameInDump(FBaseline) : FWatch->Same();
}

bool TLinkRestProbe::Probe() { return FWatch && (FNetlink ? SameInDump(FBaseline) : FWatch->Same()); }

int TLinkRestProbe::ChangeFd() const { return FWatch ? FWatch->AnnouncementFd() : -1; }

}  // namespace Meterix
