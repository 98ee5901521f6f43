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
  if (Http.StatusCode() == 500 && IsInvalidActionFault(Http.Body)) return TSoapResult::srNoAction;
  if (Http.StatusCode() != 200) return TSoapResult::srRequestFailed;
  return ReadCounterAnswer(Http.Body, Name, Value) ? TSoapResult::srOk : TSoapResult::srBadValue;
}

void SetCounterClientLimits(Kinlet::TKinletHttpClient& Http) {
  Http.KeepAlive = true;
  Http.ConnectTimeout = 1000;
  Http.ReadTimeout = 1000;
  Http.TotalTimeout = 2000;
  Http.MaxBodySize = 1048576;
}

}  // namespace Meterix
