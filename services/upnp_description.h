// One gateway's device description, reduced to its WAN common-interface
// services: UDN → (service identifier, control URL, friendly name).
//
// Elements are found by their local name, whatever namespace the
// description declares.  A service is kept only when its control URL, after
// URLBase and relative resolution, lies on the host and port the
// description came from as a browser reads it (kinlet/net/http/
// browser_url.h), and it is kept in that reading: a description cannot
// point the program's counter requests at another machine, nor keep one
// that only looks as if it were on the device.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "kinlet/net/http/http_client.h"

namespace Meterix {

struct TUPnPServiceItem {
  std::string ServiceId;
  std::string ControlURL;
  std::string FriendlyName;
  // The address the description came from (its control URL's host too).
  std::string Host;
};

class TUPnPServiceList {
 public:
  std::string Location;
  // The responder's address, the first octet in the lowest byte.
  uint32_t Source = 0;
  // The discovery's search round of the fetch.
  uint64_t Round = 0;
  // Monotonic milliseconds of the fetch.
  uint64_t TimeSeen = 0;
  // Keys are unique: a UDN listed twice keeps its first service.
  std::map<std::string, TUPnPServiceItem> Items;

  const TUPnPServiceItem* Find(const std::string& UDN) const;
};

// Fills List's items from a description body fetched from List.Location.
// False when the body is not a well-formed document; the items are then
// left empty.
bool ReadDescription(std::string_view Body, TUPnPServiceList& List);

// GET of Location with Http, then ReadDescription.  False on a failed
// request, a status other than 200 or a body that does not read.
bool FetchDescription(Kinlet::TKinletHttpClient& Http, const std::string& Location, TUPnPServiceList& List);

// The discovery's client: 3000 ms to connect and per read, 10 s in all,
// at most 1 MiB of body.
void SetDescriptionClientLimits(Kinlet::TKinletHttpClient& Http);

}  // namespace Meterix
