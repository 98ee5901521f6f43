// Which links of this network namespace are IEEE 802.11 links, and the
// network each is connected to, from nl80211.
//
// This is a nicety for display: a machine without the wireless stack, a
// kernel that refuses the request or a malformed answer all give an empty
// list, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/netlink_reader.h"

namespace Meterix::Platform {

struct TWirelessLink {
  uint32_t Index = 0;
  // The network name as the kernel holds it: up to 32 bytes, any values;
  // empty when not connected.
  std::string SSID;
};

std::vector<TWirelessLink> ReadWirelessLinks();

// Decoders of one generic-netlink payload each (the bytes after the
// netlink header, starting with the generic header).
std::optional<uint16_t> DecodeGenlFamilyId(TByteSpan Payload);
std::optional<TWirelessLink> DecodeWirelessInterface(TByteSpan Payload);

}  // namespace Meterix::Platform
