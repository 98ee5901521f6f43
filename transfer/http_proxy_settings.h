// Which proxy a transfer goes through.  Linux has no system-wide automatic
// proxy discovery to ask, so the transfer layer takes the usual environment
// variables: http_proxy for http, https_proxy for https, no_proxy for the
// hosts reached directly, each in lower or upper case (lower case first,
// as most tools read them).  Desktop proxy dialogs and PAC files are not
// read.
//
// A proxy is given as "host:port" or "http://host:port/"; a proxy spoken to
// over TLS, or with credentials, is not supported and is ignored rather
// than half used.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Kinlet {

struct THttpProxyEndpoint {
  std::string Host;  // empty: connect directly
  uint16_t Port = 0;
};

class THttpProxySettings {
 public:
  std::string HttpProxy;
  std::string HttpsProxy;
  std::string NoProxy;

  // From the environment through Lookup (getenv unless a test gives one).
  static THttpProxySettings FromEnvironment(const std::function<const char*(const char*)>& Lookup = {});

  // The proxy for a request to Host over http or https; an empty host when
  // the request goes directly.
  THttpProxyEndpoint ProxyFor(bool Secure, const std::string& Host) const;

  // True when no_proxy names Host: "*", an exact name, or a domain suffix
  // (".example.org" and "example.org" both cover "www.example.org").
  bool Bypassed(const std::string& Host) const;
};

}  // namespace Kinlet
