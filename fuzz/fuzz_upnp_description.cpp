// Fuzz target: a device description read into a service list, as if
// fetched from http://10.77.0.1:2189/rootDesc.xml.  Findings: a crash, or
// a kept control URL that is not on the description's own host.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/upnp_description.h"

using namespace Meterix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TUPnPServiceList List;
  List.Location = "http://10.77.0.1:2189/rootDesc.xml";
  const bool Read = ReadDescription(std::string_view(reinterpret_cast<const char*>(Data), Size), List);
  if (!Read && !List.Items.empty()) abort();
  for (const auto& [UDN, Item] : List.Items)
    if (Item.ControlURL.rfind("http://10.77.0.1:", 0) != 0) abort();
  return 0;
}
