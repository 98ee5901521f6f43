// Whether an issuer's key made a certificate's signature, for the
// algorithms a server chain may use: RSA PKCS#1 v1.5 and RSASSA-PSS (its
// parameters read from the certificate) and ECDSA, each with SHA-256,
// SHA-384 or SHA-512.  SHA-1 and MD5 are refused outright: every signature
// checked here lies below a trust anchor, where a collision would let a
// forger borrow an authority's name.
#pragma once

#include <cstdint>
#include <string>

#include "kinlet/net/tls/tls_certificate.h"
#include "kinlet/net/tls/tls_peer_key.h"

namespace Kinlet {

// False with Problem (to follow the certificate's name in a message) and
// the alert to send.
bool VerifyCertificateSignature(const TKinletTlsCertificate& Certificate, const TKinletTlsPeerKey& IssuerKey,
                                std::string& Problem, uint8_t& Alert);

}  // namespace Kinlet
