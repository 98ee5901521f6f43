/*
 * Builds a handshake message or an unprotected record in a single writer, sized up front for
 * header plus payload; neither function keeps any state.
 */
#include "kinlet/net/tls/tls_framing.h"

#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_writer.h"

namespace Kinlet {

TBytes BuildHandshakeMessage(uint8_t HandshakeType, const TBytes& Body) {
  // The length field has 24 bits, so 0xFFFFFF is the largest size that the cast below keeps
  // intact.
  if (Body.size() >= 0x1000000) throw EKinletTlsError("TLS handshake message is too large", TlsAlert::DecodeError);
  TKinletTlsWriter Writer;
  Writer.Grow(static_cast<int64_t>(Body.size()) + 4);
  Writer.WriteUInt8(HandshakeType);
  Writer.WriteUInt24(static_cast<uint32_t>(Body.size()));
  Writer.WriteBytes(Body);
  return Writer.ToBytes();
}

TBytes BuildPlainRecord(uint8_t ContentType, const TBytes& Fragment, uint16_t Version) {
  if (Fragment.size() > static_cast<size_t>(TlsMaxPlaintext))
    throw EKinletTlsError("TLS plaintext record is too large", TlsAlert::RecordOverflow);
  TKinletTlsWriter Writer;
  // The five extra bytes are the header; an empty fragment gives a record of just these.
  Writer.Grow(static_cast<int64_t>(Fragment.size()) + 5);
  Writer.WriteUInt8(ContentType);
  Writer.WriteUInt16(Version);
  Writer.WriteUInt16(static_cast<uint16_t>(Fragment.size()));
  Writer.WriteBytes(Fragment);
  return Writer.ToBytes();
}

}  // namespace Kinlet
