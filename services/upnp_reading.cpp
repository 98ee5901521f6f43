#include "services/upnp_reading.h"

namespace Meterix {

TDeviceReading TUPnPReadings::Next(const TUPnPCounters& C) {
  const bool WasWide = FWide;
  for (const uint64_t V : {C.BytesReceived, C.BytesSent, C.PacketsReceived, C.PacketsSent})
    if (V > UINT32_MAX) FWide = true;
  // A 32-bit gateway's counters wrap, which the adapter books; once the
  // gateway is known to be 64-bit, going back can only mean starting over.
  if (WasWide && FHasLast &&
      (C.BytesReceived < FLast.BytesReceived || C.BytesSent < FLast.BytesSent ||
       C.PacketsReceived < FLast.PacketsReceived || C.PacketsSent < FLast.PacketsSent))
    ++FDiscontinuities;
  FLast = C;
  FHasLast = true;
  TDeviceReading R;
  R.InOctets = C.BytesReceived;
  R.OutOctets = C.BytesSent;
  R.InPackets = C.PacketsReceived;
  R.OutPackets = C.PacketsSent;
  R.Width = FWide ? 64 : 32;
  R.Discontinuities = FDiscontinuities;
  R.Valid = true;
  return R;
}

}  // namespace Meterix
