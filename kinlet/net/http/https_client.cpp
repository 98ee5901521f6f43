/*
 * Picks the transport by scheme: an https URL gets a TLS transport over ConnectSocket's result,
 * anything else goes to the base class.
 */
#include "kinlet/net/http/https_client.h"

#include <stdexcept>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/tls/tls_transport.h"
#include "kinlet/net/http/url.h"

namespace Kinlet {

namespace {
bool IsHttps(const std::string& Scheme) {
  if (Scheme.size() != 5) return false;
  static const char Lower[] = "https";
  // Bit 0x20 lowers an ASCII letter, so "HTTPS" matches too.
  for (size_t I = 0; I < 5; ++I)
    if ((Scheme[I] | 0x20) != Lower[I]) return false;
  return true;
}
}  // namespace

std::unique_ptr<TKinletStreamTransport> TKinletHttpsClient::CreateTransport(const TKinletUrl& Url) {
  if (!IsHttps(Url.Scheme)) return TKinletHttpClient::CreateTransport(Url);
  try {
    return std::make_unique<TKinletTlsTransport>(ConnectSocket(Url), Url.Host, Policy);
  } catch (const EKinletException&) {
    // Passed on unchanged, without the "TLS: " prefix that other standard exceptions get below.
    throw;
  } catch (const std::exception& E) {
    throw EKinletException(std::string("TLS: ") + E.what());
  }
}

}  // namespace Kinlet
