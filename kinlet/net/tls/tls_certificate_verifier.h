// Decides whether the server's certificates may be trusted for the name we
// asked for.  It runs inside the handshake, after the server's Certificate
// and before its key is trusted with the CertificateVerify, so a refused
// server never sees a request.
//
// The leaf must lead, through the other certificates the server sent (in
// any order, the unneeded ones ignored), to a certificate of the trust
// store: at most eight authorities in between, every signature made by its
// issuer with an algorithm still safe, every certificate within its dates
// on the clock given, every issuer an authority allowed to sign this deep
// and for these names, no certificate with a critical extension this check
// does not understand, no short RSA or unusual curve anywhere.  The leaf's
// subjectAltName must name the server (there is no fallback to the common
// name) and its key usages must allow what the handshake does with its key.
//
// A pinned leaf replaces the path and the name, not the dates, the key or
// the usages.  There is no way to turn the checks off.
//
// A hostile chain can offer many issuers of one name: every candidate whose
// key is read is charged to a budget of 64, and the handshake's deadline
// bounds the search as well.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/tls/tls_certificate.h"
#include "kinlet/net/tls/tls_policy.h"
#include "kinlet/net/tls/tls_bytes.h"

namespace Kinlet {

// Seconds since 1970 in UTC; a seam so tests can pin the clock.
using TKinletTlsClock = std::function<int64_t()>;

// What one check spent looking for a path through the server's chain.
struct TKinletTlsPathCost {
  int32_t CandidatesParsed = 0;   // issuers whose key was read
  int32_t SignaturesChecked = 0;  // issuer signatures verified
};

class TKinletTlsCertificateVerifier {
 public:
  static constexpr size_t MaxIntermediates = 8;

  TKinletTlsCertificateVerifier(std::shared_ptr<const TKinletTlsPolicy> Policy, std::string ServerName,
                                TKinletTlsClock Clock = {});

  // Certificates leaf first, as the server sent them.  Usage is the
  // keyUsage bit the leaf must carry when it has a keyUsage extension.
  // Deadline is the handshake's (KinletTickCount milliseconds, 0: none):
  // a search for a path still running then is refused.  Cost, when given,
  // receives what the search spent.  False with the refusal's text and the
  // alert to send; Fault, when given, receives the refusal's kind.
  bool Check(const std::vector<TBytes>& Certificates, std::string& Text, uint8_t& Alert,
             TKinletTlsLeafKeyUsage Usage = TKinletTlsLeafKeyUsage::luDigitalSignature, uint64_t Deadline = 0,
             TKinletTlsPathCost* Cost = nullptr, TKinletTlsCertificateFault* Fault = nullptr) const;

 private:
  std::shared_ptr<const TKinletTlsPolicy> FPolicy;
  std::string FServerName;
  TKinletTlsClock FClock;
};

}  // namespace Kinlet
