// Protocol versions as the engine numbers them, and their wire codes.  The
// numbering is not in version order (1 = TLS 1.2, 2 = 1.3, 3 = 1.1,
// 4 = 1.0): never compare these values with < or >; ask IsLegacyTlsVersion.
#pragma once

#include <cstdint>
#include <string>

namespace Kinlet {

enum class TKinletTlsVersion : uint8_t {
  tvNone = 0,
  tvTls12 = 1,
  tvTls13 = 2,
  tvTls11 = 3,
  tvTls10 = 4,
};

// 0x0301..0x0304; 0 for tvNone and any value outside the enumeration.
uint16_t VersionCode(TKinletTlsVersion Version);
// TLS 1.0, 1.1 or 1.2.
bool IsLegacyTlsVersion(TKinletTlsVersion Version);
// "TLS 1.0" ... "TLS 1.3" as people read them; "no TLS version" for tvNone.
std::string TlsVersionName(TKinletTlsVersion Version);

}  // namespace Kinlet
