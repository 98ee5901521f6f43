// The address of a socket peer as the library passes it around: numeric
// text rather than a sockaddr, so that callers, messages and tests read it
// directly and only the platform layer deals in system structures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Kinlet {

struct TEndpoint {
  bool IsIPv6 = false;
  std::string Host;  // numeric address, or a host name where the caller allows one
  uint16_t Port = 0;
  uint32_t ScopeId = 0;  // IPv6 interface; 0 for IPv4

  bool operator==(const TEndpoint&) const = default;
};

using TEndpointArray = std::vector<TEndpoint>;

}  // namespace Kinlet
