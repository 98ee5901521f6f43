#include "traffic/link_probe.h"

#include <algorithm>
#include <exception>

#include "platform/net/live_net_snapshot.h"

namespace Meterix {

bool PrimeLinkProbe() {
  try {
    Platform::RefreshThreadNetSnapshot();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool LinksAsBefore(const TLinkBaseline& Baseline) {
  const Platform::TNetSnapshot* Snapshot = nullptr;
  try {
    Snapshot = &Platform::RefreshThreadNetSnapshot();
  } catch (const std::exception&) {
    return false;
  }
  const Platform::TLiveNetSnapshot* Live = Platform::ThreadNetSnapshot();
  if (!Live || !Live->CountersOnly()) return false;
  const auto& Links = Snapshot->Links;
  return std::all_of(Baseline.begin(), Baseline.end(), [&](const Platform::TNetLinkCounters& B) {
    const auto It = std::find_if(Links.begin(), Links.end(), [&](const Platform::TNetLink& L) { return L.Index == B.Index; });
    return It != Links.end() && Platform::IsLinkUp(*It) && It->RxBytes == B.RxBytes && It->TxBytes == B.TxBytes &&
           It->RxPackets == B.RxPackets && It->TxPackets == B.TxPackets;
  });
}

}  // namespace Meterix
