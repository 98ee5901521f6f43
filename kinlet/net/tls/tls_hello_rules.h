// The fixed rules of the hello messages: the HelloRetryRequest random, the
// downgrade sentinels, which server names are IP literals (never sent as
// server_name), how a name is encoded, and the extension bookkeeping that
// refuses duplicates.
#pragma once

#include <cstdint>
#include <string>

#include "kinlet/net/tls/tls_bytes.h"
#include "kinlet/net/tls/tls_client.h"

namespace Kinlet {

bool IsHelloRetryRandom(const TBytes& Random);
bool HasDowngradeMarker(const TBytes& Random);
bool IsDottedIPv4(const std::string& Name);
bool IsIpLiteral(const std::string& Name);
// Raises (80) for a length outside 1..253 or a byte 0 or >= 0x80.
TBytes ServerNameBytes(const std::string& Name);
void AddExtensionType(TKinletTlsExtensionSet& Seen, uint16_t ExtensionType);
void ParseExtensionTypes(const TBytes& Data);

}  // namespace Kinlet
