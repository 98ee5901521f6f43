// The registered names of TLS alert descriptions, for texts people read.
#pragma once

#include <cstdint>
#include <string>

namespace Kinlet {

// "protocol_version" for 70 and so on for every alert of TLS 1.0 to 1.3;
// "unknown" for a code no version defines.
std::string TlsAlertName(uint8_t Code);

}  // namespace Kinlet
