// What the rest watch asks each second: do the counted links still read as
// the last tick left them?  Their byte counters are read on the watch's
// thread through the kernel's statistics files, and any change to links,
// addresses or default routes ends the rest as soon as it is announced: the
// announcements are heard on a socket that listened already when the tick
// read the links, so a link made or brought up between that reading and
// the rest is heard too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "traffic/rest_watch.h"

namespace Meterix {

namespace Platform {
class TLinkAnnouncements;
class TLinkByteWatch;
}

// The last reading of a link that is counted.
struct TLinkReading {
  uint32_t Index = 0;
  std::string Name;
  uint64_t InOctets = 0, OutOctets = 0;
};
using TLinkBaseline = std::vector<TLinkReading>;

// Where the statistics files do not show the thread's own links (gone
// from there, or another namespace's links of the same names and indexes),
// the counters come from a netlink dump on the thread's kept picture
// instead.  Announcements: drained just before the reading that made
// Baseline, in the same namespace; whatever it holds is a change since.
class TLinkRestProbe : public TRestProbe {
 public:
  TLinkRestProbe(TLinkBaseline Baseline, std::shared_ptr<Platform::TLinkAnnouncements> Announcements);
  ~TLinkRestProbe() override;
  bool Prime() override;
  bool Probe() override;
  int ChangeFd() const override;
  // The last Prime settled on the netlink dump (tests).
  bool ReadsNetlink() const { return FNetlink; }

 private:
  TLinkBaseline FBaseline;
  std::shared_ptr<Platform::TLinkAnnouncements> FAnnouncements;
  std::unique_ptr<Platform::TLinkByteWatch> FWatch;
  bool FNetlink = false;
};

}  // namespace Meterix
