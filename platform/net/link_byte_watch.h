// Whether a few links' byte counters moved since a reading, at the least
// cost the kernel offers for a question asked every second: each link's two
// statistics files kept open and read again from their start (cheaper
// than a netlink dump of every link's counters).  Changes to the links
// themselves are heard from TLinkAnnouncements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Meterix::Platform {

class TLinkByteWatch {
 public:
  struct TLink {
    uint32_t Index = 0;
    std::string Name;
    uint64_t RxBytes = 0, TxBytes = 0;
  };

  // Opens each link's files, checking the link by its index.  A link that
  // cannot be watched (gone, renamed, made again) makes Same false from the
  // start.
  explicit TLinkByteWatch(std::vector<TLink> Links);
  ~TLinkByteWatch();
  TLinkByteWatch(const TLinkByteWatch&) = delete;
  TLinkByteWatch& operator=(const TLinkByteWatch&) = delete;

  // Every link's files are open and name the link of its index: false where
  // the statistics files show another namespace's links than the calling
  // thread's (a thread moved to a namespace of its own, sysfs mounted
  // outside it).
  bool Watchable() const { return FWatchable; }
  // True while every link reads the byte counters it was given.
  bool Same() const;

 private:
  struct TOpen {
    int Rx = -1, Tx = -1;
    uint64_t RxBytes = 0, TxBytes = 0;
  };
  std::vector<TOpen> FLinks;
  bool FWatchable = true;
};

}  // namespace Meterix::Platform
