// The server's public key, taken from the first certificate it sends, and
// the three things the client does with it: verify the handshake signature
// (TLS 1.3 CertificateVerify, TLS 1.2 ServerKeyExchange), verify the
// MD5/SHA-1 signature of a TLS 1.0/1.1 ServerKeyExchange, and encrypt the
// premaster secret for RSA key exchange.  Only the key is read from the
// certificate; checking the certificate itself is the transport's job.
//
// RSA keys below 2048 bits are refused outright, and the premaster is
// encrypted with the constant-time exponentiation: the encoded message
// holds the premaster, so the time of that step must not follow it.
#pragma once

#include <cstdint>
#include <memory>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tls/tls_bytes.h"

namespace Kinlet {

struct TKinletTlsSignatureScheme {
  uint8_t Kind;  // 1 RSA, 2 ECDSA
  Crypto::TKinletCryptoHashAlgorithm Hash;
  Crypto::TKinletCryptoEcCurve Curve;
  Crypto::TKinletCryptoRsaScheme RsaScheme;
  bool Tls13;
};

// The eleven schemes the client knows, in the order of its
// signature_algorithms.  The SHA-1 ones are offered and accepted only when
// the minimum version is below TLS 1.2 (see IsSha1SignatureScheme).
extern const uint16_t TlsSignatureSchemeCodes[11];
bool LookupSignatureScheme(uint16_t Code, TKinletTlsSignatureScheme& Scheme);
bool IsSha1SignatureScheme(uint16_t Code);

// A < B where the shorter is smaller and equal lengths compare bytewise.
bool IsLessByLength(const TBytes& A, const TBytes& B);

class TKinletTlsPeerKey {
 public:
  static constexpr uint8_t KindNone = 0, KindRsa = 1, KindEc = 2;

  // Refusals raise EKinletTlsError (42); DER errors pass through.
  static std::unique_ptr<TKinletTlsPeerKey> FromCertificate(const TBytes& CertificateDer);
  TKinletTlsPeerKey() = default;
  ~TKinletTlsPeerKey();
  TKinletTlsPeerKey(const TKinletTlsPeerKey&) = delete;
  TKinletTlsPeerKey& operator=(const TKinletTlsPeerKey&) = delete;

  bool VerifySignature(uint16_t SchemeCode, const TBytes& Message, const TBytes& Signature, bool Tls13) const;
  bool VerifyLegacySignature(const TBytes& Message, const TBytes& Signature) const;
  TBytes EncryptPremaster(const TBytes& Premaster) const;

  uint8_t Kind = KindNone;
  Crypto::TKinletCryptoEcCurve Curve = Crypto::TKinletCryptoEcCurve::ecP256;
  TBytes Modulus;
  TBytes Exponent;
  TBytes Point;
};

}  // namespace Kinlet
