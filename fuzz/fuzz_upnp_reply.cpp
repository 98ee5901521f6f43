// Fuzz target: an SSDP reply and the check of its Location against the
// sender.  The first four bytes are the sender's address, the rest the
// datagram.  Findings: a kept field longer than the limit or with blanks at
// its ends, or a Location accepted that does not name the sender.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kinlet/net/http/url.h"
#include "services/upnp_ssdp.h"

using namespace Meterix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) return 0;
  const uint32_t Source = uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 | uint32_t(Data[3]) << 24;
  TSsdpReply Reply;
  if (!ParseSsdpReply(std::string_view(reinterpret_cast<const char*>(Data) + 4, Size - 4), Reply)) return 0;
  for (const std::string* Field : {&Reply.Usn, &Reply.Location}) {
    if (Field->empty() || Field->size() > SsdpMaxFieldSize) abort();
    if (uint8_t(Field->front()) < 33 || uint8_t(Field->back()) < 33) abort();
  }
  if (LocationOnSource(Reply.Location, Source)) {
    Kinlet::TKinletUrl Url;
    if (!Kinlet::ParseUrl(Reply.Location, Url) || Url.Host != IPv4Text(Source) || Url.Scheme != "http") abort();
  }
  return 0;
}
