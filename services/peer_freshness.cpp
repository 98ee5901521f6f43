/*
 * Keeps a list of the announcements lately taken, one entry per name and instance, and judges a
 * new one against it once expired entries are dropped.
 */
#include "services/peer_freshness.h"

#include <algorithm>

namespace Meterix {

bool TPeerFreshness::Take(const TPeerAnnouncement& A, int64_t Now) {
  std::erase_if(FHeard, [&](const THeard& H) { return Now - H.TakenAt >= FWindowMs; });
  uint64_t Latest = 0;
  THeard* Same = nullptr;
  for (THeard& H : FHeard) {
    if (H.Name != A.Name) continue;
    Latest = std::max(Latest, H.Sent);
    if (H.Instance == A.InstanceId) Same = &H;
  }
  if (Same) {
    if (A.Sent <= Same->Sent) return false;
    Same->Sent = A.Sent;
    Same->TakenAt = Now;
    return true;
  }
  // With a window of 5000 and Latest at 20000, a time of 14999 is refused and 15000 is taken. The
  // first test keeps the subtraction from wrapping.
  if (Latest > uint64_t(FWindowMs) && A.Sent < Latest - uint64_t(FWindowMs)) return false;
  if (FHeard.size() >= FMaxKept)
    FHeard.erase(std::min_element(FHeard.begin(), FHeard.end(),
                                  [](const THeard& X, const THeard& Y) { return X.TakenAt < Y.TakenAt; }));
  FHeard.push_back({A.Name, A.InstanceId, A.Sent, Now});
  return true;
}

}  // namespace Meterix
