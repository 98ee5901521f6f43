// One X.509 certificate read from DER into the fields a chain check needs:
// the signed part and its signature, names as raw DER (compared bytewise),
// validity in UTC, the public key info, and the extensions, with the ones
// the check understands decoded (basicConstraints, keyUsage,
// extendedKeyUsage, subjectAltName, nameConstraints).  Strict DER: definite minimal
// lengths, nothing after the certificate, no duplicate extension.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kinlet/net/tls/tls_bytes.h"

namespace Kinlet {

// The use the leaf's key is put to, as the keyUsage bit it needs: TLS 1.3
// and the signed key exchanges sign with it, RSA key exchange encrypts the
// premaster secret to it.
enum class TKinletTlsLeafKeyUsage : uint16_t {
  luDigitalSignature = 1 << 0,
  luKeyEncipherment = 1 << 2,
};

struct TKinletTlsCertificateExtension {
  std::string Oid;
  bool Critical = false;
  TBytes Value;  // the extnValue OCTET STRING's content
};

class TKinletTlsCertificate {
 public:
  // Raises EKinletTlsError (42) "Malformed certificate: ..." for anything
  // that does not read.
  static TKinletTlsCertificate Parse(const TBytes& Der);

  const TKinletTlsCertificateExtension* FindExtension(const std::string& Oid) const;

  TBytes Der;
  TBytes Tbs;                     // tbsCertificate, tag and length included
  TBytes SignatureAlgorithm;      // AlgorithmIdentifier TLV of the outer signature
  TBytes InnerSignatureAlgorithm; // the one inside tbsCertificate
  std::string SignatureOid;
  TBytes SignatureParameters;     // the TLV after the OID in SignatureAlgorithm; empty when absent
  TBytes Signature;               // BIT STRING content without the unused-bits octet
  int32_t Version = 1;
  TBytes Issuer;                  // Name TLVs
  TBytes Subject;
  std::string SubjectCommonName;  // the first commonName when it reads as text, for messages only
  int64_t NotBefore = 0;
  int64_t NotAfter = 0;
  TBytes PublicKeyInfo;           // SubjectPublicKeyInfo TLV
  std::vector<TKinletTlsCertificateExtension> Extensions;

  bool HasBasicConstraints = false;
  bool IsCa = false;
  int32_t PathLength = -1;        // -1: no limit
  bool HasKeyUsage = false;
  uint16_t KeyUsage = 0;          // bit n of the X.509 list as 1 << n (0 digitalSignature, 5 keyCertSign)
  bool HasExtendedKeyUsage = false;
  std::vector<std::string> ExtendedKeyUsages;
  bool HasSubjectAltName = false;
  std::vector<std::string> DnsNames;
  std::vector<TBytes> IpAddresses;
  bool HasNameConstraints = false;
  std::vector<std::string> PermittedDnsNames, ExcludedDnsNames;
  std::vector<TBytes> PermittedAddresses, ExcludedAddresses;  // address then mask: 8 or 32 bytes
  // Constraints on name forms other than dNSName and iPAddress.
  bool ConstrainsOtherNameForms = false;
};

// Dotted text of an OBJECT IDENTIFIER's content; false when malformed.
bool OidText(const TBytes& Content, std::string& Text);

}  // namespace Kinlet
