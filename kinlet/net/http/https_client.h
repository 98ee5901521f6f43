// The HTTP client with https: the same exchange over a TLS transport whose
// server name is the URL's host.  The certificate checks follow the
// process's TLS policy unless this client is given its own.
#pragma once

#include <memory>

#include "kinlet/net/http/http_client.h"
#include "kinlet/net/tls/tls_policy.h"

namespace Kinlet {

class TKinletHttpsClient : public TKinletHttpClient {
 public:
  // Null: the process's policy at the time of each connection.
  std::shared_ptr<const TKinletTlsPolicy> Policy;

 protected:
  std::unique_ptr<TKinletStreamTransport> CreateTransport(const TKinletUrl& Url) override;
};

}  // namespace Kinlet
