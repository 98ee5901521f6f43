// The two plaintext framings: a handshake message (type, 24-bit length,
// body) and an unprotected record (type, version, 16-bit length, fragment).
#pragma once

#include <cstdint>

#include "kinlet/net/tls/tls_bytes.h"

namespace Kinlet {

// Raises "TLS handshake message is too large" (50) at 2^24 bytes of body.
TBytes BuildHandshakeMessage(uint8_t HandshakeType, const TBytes& Body);
// Raises "TLS plaintext record is too large" (22) above 16,384 bytes.
TBytes BuildPlainRecord(uint8_t ContentType, const TBytes& Fragment, uint16_t Version);

constexpr int32_t TlsMaxPlaintext = 16384;

}  // namespace Kinlet
