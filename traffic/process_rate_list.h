// The rows of the live application list (graph window, tray popup): the
// programs transferring data right now, busiest first.  Processes of one
// program (same executable path and description) share a row.
//
// Update copies what the rows need out of the tracker under its lock, so
// the windows never touch tracker objects; between updates the rows are a
// snapshot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "traffic/process_track.h"

namespace Meterix {

struct TProcessRateItem {
  uint64_t RateIn = 0;   // bytes per second, summed over the merged processes
  uint64_t RateOut = 0;
  std::string Path;
  std::string Description;  // as the user reads it: the file name when the program has no description
  std::vector<uint32_t> PIDs;  // in the order met
};

class TProcessRateList {
 public:
  // Rebuilds the rows from the tracker: processes not excluded and with a
  // rate above zero, merged by path and description, sorted by total rate.
  void Update(TProcessTrack& Track = ProcessTracker());

  int Count() const { return static_cast<int>(Items.size()); }
  const TProcessRateItem& operator[](int Index) const { return *Items.at(static_cast<size_t>(Index)); }
  void Clear() { Items.clear(); }

  std::vector<std::unique_ptr<TProcessRateItem>> Items;
};

}  // namespace Meterix
