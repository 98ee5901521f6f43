// One pass of the speed test's transfers: N bytes either way through the
// meter, sampled as they move, and the pass's rates as the test keeps
// them.  The test runs its passes through it, and so does the bench that
// holds those rates against the server's own log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "services/speed_meter.h"

namespace Meterix {

struct TSpeedPass {
  bool Done = false;      // the meter's result
  bool CutShort = false;  // ended at the meter's StopAtTick
  uint64_t Average = 0;   // bytes per second; 0 when the pass gave none
  uint64_t Maximum = 0;
  uint64_t Bytes = 0;  // what the meter moved
};

// Url is the whole request's (a download's names its size).  OnProgress
// gets the latest interval's rate while the pass runs.
TSpeedPass RunSpeedPass(TSpeedMeter& Meter, bool Upload, const std::string& Url, int64_t N,
                        const std::function<void(uint64_t Rate)>& OnProgress);

}  // namespace Meterix
