// Fuzz target: the decoders of the kernel's link, link statistics, address
// and route dumps and of the wireless answers, and the message walker they
// sit behind.  The first byte picks the decoder, the rest is the payload
// (or, for the walker, a whole answer buffer).  Decoded values must stay
// within what the messages can carry; anything else is a finding.
#include <cstdint>
#include <cstdlib>

#include "platform/net/net_snapshot.h"
#include "platform/net/netlink_reader.h"
#include "platform/net/wireless_links.h"

using namespace Meterix::Platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const TByteSpan Bytes(Data + 1, Size - 1);
  switch (Data[0] % 6) {
    case 0:
      // Link dumps and link statistics dumps share their header layout's
      // first field and come from the same kernel code.
      if (auto L = DecodeLinkMessage(Bytes); L && (L->Name.size() > Bytes.size() || L->HWAddr.size() > Bytes.size()))
        std::abort();
      if (auto C = DecodeStatsMessage(Bytes); C && C->Index == 0) std::abort();
      break;
    case 1:
      DecodeAddrMessage(Bytes);
      break;
    case 2:
      if (DecodeRouteMessage(Bytes).size() > Bytes.size()) std::abort();
      break;
    case 3:
      DecodeGenlFamilyId(Bytes);
      break;
    case 4:
      if (auto W = DecodeWirelessInterface(Bytes); W && W->SSID.size() > 4 * Bytes.size()) std::abort();
      break;
    case 5: {
      TNetlinkMessageReader Reader(Bytes);
      TNetlinkMessage M;
      size_t Count = 0;
      while (Reader.Next(M)) {
        if (M.Payload.size() > Bytes.size()) std::abort();
        if (++Count > Bytes.size()) std::abort();  // every message takes bytes
      }
      break;
    }
  }
  return 0;
}
