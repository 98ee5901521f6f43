/*
 * Maps the engine's version numbers to wire codes, and derives the readable names from those
 * codes.
 */
#include "kinlet/net/tls/tls_version.h"

namespace Kinlet {

uint16_t VersionCode(TKinletTlsVersion Version) {
  switch (Version) {
    case TKinletTlsVersion::tvTls12: return 0x0303;
    case TKinletTlsVersion::tvTls13: return 0x0304;
    case TKinletTlsVersion::tvTls11: return 0x0302;
    case TKinletTlsVersion::tvTls10: return 0x0301;
    default: return 0;
  }
}

bool IsLegacyTlsVersion(TKinletTlsVersion Version) {
  return Version == TKinletTlsVersion::tvTls12 || Version == TKinletTlsVersion::tvTls11 ||
         Version == TKinletTlsVersion::tvTls10;
}

std::string TlsVersionName(TKinletTlsVersion Version) {
  const uint16_t Code = VersionCode(Version);
  if (Code == 0) return "no TLS version";
  // The low byte of the code runs one ahead of the minor version: 0x0303 gives 3 - 1, hence "TLS
  // 1.2".
  return "TLS 1." + std::to_string((Code & 0xFF) - 1);
}

}  // namespace Kinlet
