// Fuzz target: a device description read into a service list, as if
// fetched from http://10.77.0.1:2189/rootDesc.xml.  Findings: a crash, or
// a kept control URL that is not on the description's own host and port,
// as the URL is written and as a browser reads it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kinlet/net/http/browser_url.h"
#include "services/upnp_description.h"

using namespace Meterix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TUPnPServiceList List;
  List.Location = "http://10.77.0.1:2189/rootDesc.xml";
  const bool Read = ReadDescription(std::string_view(reinterpret_cast<const char*>(Data), Size), List);
  if (!Read && !List.Items.empty()) abort();
  for (const auto& [UDN, Item] : List.Items) {
    if (Item.ControlURL.rfind("http://10.77.0.1:2189/", 0) != 0) abort();
    Kinlet::TBrowserUrl Read;
    if (!Kinlet::ParseBrowserUrl(Item.ControlURL, nullptr, Read) || Read.Host != "10.77.0.1" || Read.Port != 2189 ||
        Read.HasCredentials || Read.Text() != Item.ControlURL)
      abort();
  }
  return 0;
}
