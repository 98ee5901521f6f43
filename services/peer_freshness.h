// Which keyed announcements are fresh.  A keyed announcement carries the
// time its sender sent it, under the tag, so a copy of it sent again (from
// any address) can be told from the sender's next one: each is taken once,
// and one older than what was heard lately under the same name is stale.
// Two computers of one name each keep their own order; one that comes new
// is taken when its time is within the window of the latest heard under
// that name.  What was heard is forgotten a window after it was last
// taken, so a computer whose clock was set back is heard again then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/peer_wire.h"

namespace Meterix {

class TPeerFreshness {
 public:
  // WindowMs bounds both how far back a new instance may lie and how long
  // an instance is remembered; at most MaxKept instances are.
  explicit TPeerFreshness(int64_t WindowMs, size_t MaxKept = 1024) : FWindowMs(WindowMs), FMaxKept(MaxKept) {}
  // Whether the announcement is fresh; remembered when it is.  Now is this
  // computer's steady clock in milliseconds.
  bool Take(const TPeerAnnouncement& A, int64_t Now);

 private:
  struct THeard {
    std::string Name;
    TPeerNonce Instance;
    uint64_t Sent;
    int64_t TakenAt;
  };
  int64_t FWindowMs;
  size_t FMaxKept;
  std::vector<THeard> FHeard;
};

}  // namespace Meterix
