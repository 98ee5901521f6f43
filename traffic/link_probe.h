// What the rest watch asks each second: do this machine's links still read
// as the last tick left them?  Asked on the watch's own thread, through that
// thread's live network picture, so a quiet second costs one counters dump.
#pragma once

#include <vector>

#include "platform/net/net_snapshot.h"

namespace Meterix {

// The counters the last reading took of the links that are counted.
using TLinkBaseline = std::vector<Platform::TNetLinkCounters>;

// Brings the calling thread's picture up to date, so the first probe
// compares with now and not with whenever the thread last looked.
bool PrimeLinkProbe();
// True while no link, address or default route changed since the calling
// thread's last refresh, and every link of Baseline is there, up, with the
// same counters.  A failed read is a change: the tick will see to it.
bool LinksAsBefore(const TLinkBaseline& Baseline);

}  // namespace Meterix
