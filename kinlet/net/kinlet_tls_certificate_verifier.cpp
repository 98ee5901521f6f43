/*
 * Accepts a server only when its first certificate is pinned in the policy and its key usage, if
 * stated, allows the requested use. Check goes from the empty list to the pin and then to the
 * trust store, and the first case that applies decides. Text and Alert are written only on a
 * refusal, so a caller must not read them after true.
 */
#include "kinlet/net/kinlet_tls_certificate_verifier.h"

#include <ctime>

#include "kinlet/net/kinlet_errors.h"
#include "kinlet/net/kinlet_tls_trust_store.h"
#include "kinlet/net/tls_error.h"

namespace Kinlet {

namespace {
constexpr uint8_t AlertBadCertificate = 42, AlertUnsupportedCertificate = 43, AlertUnknownCa = 48,
                  AlertInternalError = 80;
}

// A null Policy is replaced by the current one once, here, and that object is kept. An empty Clock
// becomes the system time, because calling an empty std::function would throw.
TKinletTlsCertificateVerifier::TKinletTlsCertificateVerifier(std::shared_ptr<const TKinletTlsPolicy> Policy,
                                                             std::string ServerName, TKinletTlsClock Clock)
    : FPolicy(Policy ? std::move(Policy) : TKinletTlsPolicy::Current()),
      FServerName(std::move(ServerName)),
      FClock(Clock ? std::move(Clock) : TKinletTlsClock([] { return static_cast<int64_t>(std::time(nullptr)); })) {}

bool TKinletTlsCertificateVerifier::Check(const std::vector<TBytes>& Certificates, std::string& Text, uint8_t& Alert,
                                          TKinletTlsLeafKeyUsage Usage) const {
  if (Certificates.empty()) {
    Text = "the server sent no certificate";
    Alert = AlertBadCertificate;
    return false;
  }
  if (FPolicy->IsPinned(Certificates[0])) {
    // A pin names the certificate, not what its key may do.
    TKinletTlsCertificate Leaf;
    // A pinned leaf must still parse, as its key usage is read from the result.
    try {
      Leaf = TKinletTlsCertificate::Parse(Certificates[0]);
    } catch (const EKinletTlsError& E) {
      Text = E.what();
      Alert = AlertBadCertificate;
      return false;
    }
    // A leaf without the extension passes; one that has it must share a bit with Usage.
    if (Leaf.HasKeyUsage && (Leaf.KeyUsage & static_cast<uint16_t>(Usage)) == 0) {
      Text = "the server certificate for " + FServerName + " may not be used for this key exchange";
      Alert = AlertUnsupportedCertificate;
      return false;
    }
    return true;
  }
  // Without a pin the trust store decides; one that cannot be read stops
  // the handshake with its own reason rather than a vague refusal.
  try {
    // Called only for the exception it may raise; the result is not used, and a readable store
    // still ends in the refusal below.
    TKinletTlsTrustStore::Shared(FPolicy->StorePath, FPolicy->ExtraCaFile);
  } catch (const EKinletException& E) {
    Text = E.what();
    Alert = AlertInternalError;
    return false;
  }
  Text = "the server certificate for " + FServerName + " is not pinned, and only pinned certificates are accepted";
  Alert = AlertUnknownCa;
  return false;
}

}  // namespace Kinlet
