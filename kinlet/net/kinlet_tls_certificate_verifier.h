// Decides whether the server's certificates may be trusted for the name we
// asked for.  It runs inside the handshake, after the server's Certificate
// and before its key is trusted with the CertificateVerify, so a refused
// server never sees a request.
//
// Today only leaves pinned in the policy pass.  For any other server the
// trust store is read (an unreadable one fails with its own text) and the
// server is then refused (unknown_ca) until the path check through the
// store exists.  Failing closed keeps https from ever talking to an
// unchecked peer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinlet/net/kinlet_tls_certificate.h"
#include "kinlet/net/kinlet_tls_policy.h"
#include "kinlet/net/tls_bytes.h"

namespace Kinlet {

// Seconds since 1970 in UTC; a seam so tests can pin the clock.
using TKinletTlsClock = std::function<int64_t()>;

class TKinletTlsCertificateVerifier {
 public:
  TKinletTlsCertificateVerifier(std::shared_ptr<const TKinletTlsPolicy> Policy, std::string ServerName,
                                TKinletTlsClock Clock = {});

  // Certificates leaf first, as the server sent them.  Usage is the
  // keyUsage bit the leaf must carry when it has a keyUsage extension.
  bool Check(const std::vector<TBytes>& Certificates, std::string& Text, uint8_t& Alert,
             TKinletTlsLeafKeyUsage Usage = TKinletTlsLeafKeyUsage::luDigitalSignature) const;

 private:
  std::shared_ptr<const TKinletTlsPolicy> FPolicy;
  std::string FServerName;
  TKinletTlsClock FClock;
};

}  // namespace Kinlet
