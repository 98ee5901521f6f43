// The four counter requests of a WAN common-interface service.
//
// A value is read strictly: 1 to 20 decimal digits below 2^64 once XML
// whitespace is trimmed.  A sign, an exponent, hex, a separator or an empty
// text is a failed request, never a number booked as traffic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kinlet/net/http/http_client.h"
#include "services/upnp_description.h"

namespace Meterix {

enum class TSoapResult : uint8_t {
  srOk = 0,
  srRequestFailed = 1,  // no answer, a cut answer, a status other than 200 or a SOAP fault
  srNoAction = 2,       // a SOAP fault with UPnP error 401: the gateway lacks the action
  srBadValue = 3,       // answered, but the value is missing or not a counter
};

// What an answer's SOAP Body holds: the response to "Get" + Name with its
// value, a fault (UPnP error 401 told apart), or nothing that counts.
enum class TSoapAnswer : uint8_t { saNone, saValue, saFault, saInvalidAction };
TSoapAnswer ReadSoapAnswer(std::string_view Body, const std::string& Name, uint64_t& Value);

// The POST body for "Get" + Name, six CR LF lines.
std::string SoapCounterBody(const std::string& Name);
bool ParseCounterValue(std::string_view Text, uint64_t& Value);
// The value of New<Name> in the Body's Get<Name>Response, the Body's only
// element.
bool ReadCounterAnswer(std::string_view Body, const std::string& Name, uint64_t& Value);
// Whether a body is a SOAP fault carrying UPnP error 401.
bool IsInvalidActionFault(std::string_view Body);

TSoapResult SoapGetCounter(Kinlet::TKinletHttpClient& Http, const TUPnPServiceItem& Item, const std::string& Name,
                           uint64_t& Value);

// A device's client: 1000 ms to connect and per read, 2000 ms per request,
// at most 1 MiB of body.  A connection per request: on a kept-alive one,
// an answer the gateway sent unasked can be waiting when the next request
// goes out, and would be read as its answer.
void SetCounterClientLimits(Kinlet::TKinletHttpClient& Http);

}  // namespace Meterix
