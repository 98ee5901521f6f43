// The TLS 1.0-1.2 side of the engine.  Its handshake is not built yet: a
// server that picks one of these versions ends the handshake cleanly.
#include "kinlet/net/tls_client.h"
#include "kinlet/net/tls_error.h"

namespace Kinlet {

namespace {

[[noreturn]] void NotAvailableLegacy() {
  throw EKinletTlsError("TLS 1.0\u20131.2 handshake is not available yet", TlsAlert::InternalError);
}

}  // namespace

void TKinletTlsClient::HandleLegacyHandshakeMessage(const TBytes&) { NotAvailableLegacy(); }
void TKinletTlsClient::HandleChangeCipherSpec(const TBytes&) { NotAvailableLegacy(); }

}  // namespace Kinlet
