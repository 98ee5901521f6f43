// Text forms of addresses and their parsers.
//
// Addresses reach these parsers from the settings and from the custom
// ranges the user types, so they never raise: anything malformed is a false
// answer.  White space anywhere in the text is ignored (people paste
// addresses with blanks around the dots); the IPv4 parts are plain decimal
// numbers only, so "010" is ten and "0x10" is no address at all.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "traffic/ip_addr.h"

namespace Meterix {

// "%u.%u.%u.%u", first octet from the lowest byte.
std::string IPv4ToStr(uint32_t Value);
// Lower-case text with the longest run of zero groups (the first of equal
// runs, a single group too) written as "::".
std::string IPv6ToStr(const TIn6_addr& Bytes);
// IPv6 with a non-zero zone gets "%" and the zone in decimal; an unknown
// family gives empty text.
std::string IPAddrToStr(const TIPAddr& Addr);

bool TryStrToIPv4(std::string_view Text, std::array<uint8_t, 4>& Bytes);
// No embedded dotted IPv4 tail; no zone.
bool TryStrToIPv6(std::string_view Text, TIn6_addr& Bytes);
// IPv4, or IPv6 with an optional zone after "%" given as a number or as an
// interface name of this network namespace.  Addr is the zeroed record on
// failure.
bool StrToIPAddr(std::string_view Text, TIPAddr& Addr);

// Text without the characters that have the Unicode White_Space property.
// Bytes that are not valid UTF-8 are kept as they are.
std::string RemoveWhiteSpace(std::string_view Text);

}  // namespace Meterix
