// Turns a gateway's four counters into the readings its adapter samples.
//
// Gateways answer with 32-bit or 64-bit counters and do not say which.  A
// gateway is taken as 32-bit (its counters wrap, and the adapter's wrap
// rule applies) until one of its counters passes 2^32 - 1; from then on it
// is 64-bit for the device's life.  The values are published whole either
// way, so the reading that first passes 2^32 still books New - Old.
//
// A 64-bit counter that goes back, or a gateway found again under another
// UDN, starts a new baseline instead of booking a difference.
#pragma once

#include <cstdint>

#include "traffic/remote_device.h"

namespace Meterix {

struct TUPnPCounters {
  uint64_t BytesReceived = 0, BytesSent = 0, PacketsReceived = 0, PacketsSent = 0;
};

class TUPnPReadings {
 public:
  TDeviceReading Next(const TUPnPCounters& C);
  // The counters come from another gateway from now on.
  void Rebound() { ++FDiscontinuities; FHasLast = false; }
  bool Wide() const { return FWide; }

 private:
  bool FWide = false;
  bool FHasLast = false;
  TUPnPCounters FLast;
  uint32_t FDiscontinuities = 0;
};

}  // namespace Meterix
