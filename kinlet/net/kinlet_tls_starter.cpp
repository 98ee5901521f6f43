/*
 * Refuses every request for TLS: it closes the inner stream, if there is one, and throws without
 * returning a stream.
 */
#include "kinlet/net/kinlet_tls_starter.h"

#include "kinlet/net/kinlet_errors.h"

namespace Kinlet {

std::unique_ptr<TKinletStreamTransport> StartTls(std::unique_ptr<TKinletStreamTransport> Inner,
                                                 const std::string& /*ServerName*/, int32_t /*TimeoutMs*/) {
  if (Inner) Inner->Close();
  throw EKinletException("TLS is not available yet");
}

}  // namespace Kinlet
