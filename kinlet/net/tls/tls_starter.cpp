#include "kinlet/net/tls/tls_starter.h"

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/tls/tls_transport.h"

namespace Kinlet {

std::unique_ptr<TKinletStreamTransport> StartTls(std::unique_ptr<TKinletStreamTransport> Inner,
                                                 const std::string& ServerName, int32_t TimeoutMs,
                                                 std::shared_ptr<const TKinletTlsPolicy> Policy) {
  if (!Inner) throw EKinletException("SMTP TLS negotiation failed");
  auto Tls = std::make_unique<TKinletTlsTransport>(std::move(Inner), ServerName, std::move(Policy));
  Tls->SetTimeout(TimeoutMs);
  // The transport would shake hands on first use anyway; doing it here
  // makes a refused certificate fail the connect or the STARTTLS step,
  // before the client has anything to write.
  Tls->Handshake();
  return Tls;
}

}  // namespace Kinlet
