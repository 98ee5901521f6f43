/*
 * Fetches a gateway's description over HTTP and passes the body on to be parsed into the caller's
 * list.
 */
#include "services/upnp_description.h"

#include "core/system/tick_count.h"

namespace Meterix {

bool FetchDescription(Kinlet::TKinletHttpClient& Http, const std::string& Location, TUPnPServiceList& List) {
  List.Location = Location;
  List.TimeSeen = GetTickCount64();
  // Cleared before the request, so a failed fetch leaves no items from an earlier one.
  List.Items.clear();
  Http.Reset();
  if (!Http.Execute("GET", Location) || Http.StatusCode() != 200) return false;
  return ReadDescription(Http.Body, List);
}

void SetDescriptionClientLimits(Kinlet::TKinletHttpClient& Http) {
  Http.ConnectTimeout = 3000;
  Http.ReadTimeout = 3000;
  Http.TotalTimeout = 10000;
  Http.MaxBodySize = 1048576;
}

}  // namespace Meterix
