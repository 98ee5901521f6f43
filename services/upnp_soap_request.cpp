/*
 * Posts one counter request to the service's control URL and combines the HTTP status with the
 * parsed answer into a single result.
 */
#include "services/upnp_soap.h"

#include "services/upnp_ssdp.h"

namespace Meterix {

TSoapResult SoapGetCounter(Kinlet::TKinletHttpClient& Http, const TUPnPServiceItem& Item, const std::string& Name,
                           uint64_t& Value) {
  Http.Reset();
  Http.RequestHeaders().Add("SOAPAction", std::string("\"") + UPnPKeptServiceType + "#Get" + Name + "\"");
  Http.ContentType = "text/xml";
  Http.Body = SoapCounterBody(Name);
  if (!Http.Execute("POST", Item.ControlURL)) return TSoapResult::srRequestFailed;
  // Read into a local, so the caller's Value stays untouched unless srOk is returned.
  uint64_t Read = 0;
  const TSoapAnswer Answer = ReadSoapAnswer(Http.Body, Name, Read);
  // Error 401 means a lacking action only under status 500; with a 200 the same fault falls
  // through to srRequestFailed.
  if (Http.StatusCode() == 500 && Answer == TSoapAnswer::saInvalidAction) return TSoapResult::srNoAction;
  // A fault is a failed poll under any status.
  if (Http.StatusCode() != 200 || Answer == TSoapAnswer::saFault || Answer == TSoapAnswer::saInvalidAction)
    return TSoapResult::srRequestFailed;
  // Reached only with status 200 and no fault.
  if (Answer != TSoapAnswer::saValue) return TSoapResult::srBadValue;
  Value = Read;
  return TSoapResult::srOk;
}

void SetCounterClientLimits(Kinlet::TKinletHttpClient& Http) {
  Http.KeepAlive = false;
  Http.ConnectTimeout = 1000;
  Http.ReadTimeout = 1000;
  Http.TotalTimeout = 2000;
  Http.MaxBodySize = 1048576;
}

}  // namespace Meterix
