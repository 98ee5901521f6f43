// The SSDP side of gateway discovery: the search datagram, the reading of a
// reply, and the rules that decide whether a reply may be followed at all.
//
// A reply is followed only when it came from the subnet of the local address
// the search left from, and its Location names that very sender by its
// address (http, any port, no name, no user information).  So a host on the
// LAN cannot make the program fetch from a third machine, and nothing off
// the subnet is ever fetched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Meterix {

inline constexpr const char* SsdpGroup = "239.255.255.250";
inline constexpr uint16_t SsdpPort = 1900;
inline constexpr int32_t UPnPSearchPeriodMs = 60000;
inline constexpr int32_t UPnPLoopPeriodMs = 1000;
inline constexpr int32_t UPnPEntryLifetimeSec = 300;
inline constexpr const char* UPnPSearchedType = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
inline constexpr const char* UPnPKeptServiceType = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1";
// Longer USN or Location values are not followed.
inline constexpr size_t SsdpMaxFieldSize = 512;

// The search datagram, byte for byte.
std::string SsdpSearchText();

struct TSsdpReply {
  std::string Usn;
  std::string Location;
};

// "USN:" and "Location:" lines in any ASCII case, trimmed of characters
// below 33, a later line overriding an earlier one.  True when both are
// there and neither is longer than SsdpMaxFieldSize.
bool ParseSsdpReply(std::string_view Datagram, TSsdpReply& Reply);

// IPv4 values as the adapter list holds them: the first octet in the lowest
// byte.
std::string IPv4Text(uint32_t Address);
bool InSubnet(uint32_t Address, uint32_t Local, uint32_t Mask);
// Whether Location is "http://" + Source's dotted address, any port.
bool LocationOnSource(const std::string& Location, uint32_t Source);

}  // namespace Meterix
