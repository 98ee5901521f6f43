/*
 * Settles which algorithm a certificate claims, then checks its signature over the Tbs bytes with
 * the issuer's key. RSASSA-PSS takes its hash and salt length from the certificate's parameters,
 * while the other algorithms are looked up by OID in a fixed table that gives key kind and hash.
 * The alert is set ahead of each stage: unsupported_certificate until the algorithm is accepted,
 * bad_certificate from then on. The path search in the verifier ranks a refusal by that
 * difference, so the order of the stages matters beyond this code.
 */
#include "kinlet/net/tls/tls_certificate_signature.h"

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tls/tls_error.h"

namespace Kinlet {

namespace {

using Crypto::TKinletCryptoHashAlgorithm;

constexpr uint8_t AlertUnsupportedCertificate = 43;
// The DER form of NULL: tag 5 with length zero.
const TBytes DerNull = {0x05, 0x00};

struct TAlgorithm {
  const char* Oid;
  uint8_t Kind;  // TKinletTlsPeerKey's KindRsa or KindEc; 0: a hash we refuse
  TKinletCryptoHashAlgorithm Hash;
  const char* Name;
};

// Rows with Kind 0 are there to be refused by name: without them SHA-1 and MD5 would fall into the
// message for unknown algorithms. Their Hash is not used, since the refusal comes before it is
// read.
const TAlgorithm Algorithms[] = {
    {"1.2.840.113549.1.1.11", TKinletTlsPeerKey::KindRsa, TKinletCryptoHashAlgorithm::haSHA256, "RSA with SHA-256"},
    {"1.2.840.113549.1.1.12", TKinletTlsPeerKey::KindRsa, TKinletCryptoHashAlgorithm::haSHA384, "RSA with SHA-384"},
    {"1.2.840.113549.1.1.13", TKinletTlsPeerKey::KindRsa, TKinletCryptoHashAlgorithm::haSHA512, "RSA with SHA-512"},
    {"1.2.840.10045.4.3.2", TKinletTlsPeerKey::KindEc, TKinletCryptoHashAlgorithm::haSHA256, "ECDSA with SHA-256"},
    {"1.2.840.10045.4.3.3", TKinletTlsPeerKey::KindEc, TKinletCryptoHashAlgorithm::haSHA384, "ECDSA with SHA-384"},
    {"1.2.840.10045.4.3.4", TKinletTlsPeerKey::KindEc, TKinletCryptoHashAlgorithm::haSHA512, "ECDSA with SHA-512"},
    {"1.2.840.113549.1.1.5", 0, TKinletCryptoHashAlgorithm::haSHA1, "SHA-1"},
    {"1.2.840.10045.4.1", 0, TKinletCryptoHashAlgorithm::haSHA1, "SHA-1"},
    {"1.2.840.113549.1.1.4", 0, TKinletCryptoHashAlgorithm::haMD5, "MD5"},
};

// Accepts the three SHA-2 OIDs and leaves Hash untouched when it returns false.
bool HashOf(const std::string& Oid, TKinletCryptoHashAlgorithm& Hash) {
  if (Oid == "2.16.840.1.101.3.4.2.1") Hash = TKinletCryptoHashAlgorithm::haSHA256;
  else if (Oid == "2.16.840.1.101.3.4.2.2") Hash = TKinletCryptoHashAlgorithm::haSHA384;
  else if (Oid == "2.16.840.1.101.3.4.2.3") Hash = TKinletCryptoHashAlgorithm::haSHA512;
  else return false;
  return true;
}

// RSASSA-PSS parameters with a SHA-2 hash, MGF1 over that same hash and
// the usual trailer; the defaults (SHA-1) are refused with the rest.
bool ReadPssParameters(const TBytes& Parameters, TKinletCryptoHashAlgorithm& Hash, int32_t& SaltLength) {
  // Parameters that do not parse, or lack an element a getter asks for, may throw; the catch turns
  // that into a plain refusal.
  try {
    const Crypto::TKinletCryptoAsn1Document Document(Crypto::TKinletCryptoAsn1Format::afRsassaPssParams, Parameters);
    // An absent field stands for its SHA-1 default, so absence alone is enough to refuse.
    if (Document.FindElement("PssHashAlgorithm")->Absent() || Document.FindElement("PssMaskGenAlgorithm")->Absent())
      return false;
    if (!HashOf(Document.GetOid("PssHashOid"), Hash)) return false;
    if (Document.GetOid("PssMaskGenOid") != "1.2.840.113549.1.1.8") return false;
    if (Document.FindElement("PssMaskGenParameters")->Absent()) return false;
    TKinletCryptoHashAlgorithm MaskHash;
    if (!HashOf(Document.GetOid("PssMaskHashOid"), MaskHash) || MaskHash != Hash) return false;
    // The standard's default when the salt length is left out.
    SaltLength = 20;
    if (!Document.FindElement("PssSaltLength")->Absent()) {
      const TBytes Salt = Document.GetInteger("PssSaltLength");
      // Two bytes cap the value at 65535, so the sum below cannot overflow. A single byte 0x20
      // gives 32, and the bytes 01 00 give 1 * 256 + 0 = 256.
      if (Salt.size() > 2) return false;
      SaltLength = 0;
      for (uint8_t Byte : Salt) SaltLength = SaltLength * 256 + Byte;
    }
    if (!Document.FindElement("PssTrailerField")->Absent()) {
      const TBytes Trailer = Document.GetInteger("PssTrailerField");
      if (Trailer.size() != 1 || Trailer[0] != 1) return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool VerifyCertificateSignature(const TKinletTlsCertificate& Certificate, const TKinletTlsPeerKey& IssuerKey,
                                std::string& Problem, uint8_t& Alert) {
  Alert = AlertUnsupportedCertificate;
  uint8_t Kind = 0;
  TKinletCryptoHashAlgorithm Hash = TKinletCryptoHashAlgorithm::haSHA256;
  bool Pss = false;
  // Stays -1 for PKCS#1 v1.5, which has no salt; the PSS branch replaces it.
  int32_t SaltLength = -1;
  if (Certificate.SignatureOid == "1.2.840.113549.1.1.10") {
    if (!ReadPssParameters(Certificate.SignatureParameters, Hash, SaltLength)) {
      Problem = "is signed with RSASSA-PSS parameters that are not accepted";
      return false;
    }
    Kind = TKinletTlsPeerKey::KindRsa;
    Pss = true;
  } else {
    const TAlgorithm* Found = nullptr;
    for (const TAlgorithm& Algorithm : Algorithms)
      if (Certificate.SignatureOid == Algorithm.Oid) Found = &Algorithm;
    if (!Found) {
      Problem = "is signed with an unsupported algorithm (" + Certificate.SignatureOid + ")";
      return false;
    }
    if (Found->Kind == 0) {
      Problem = std::string("is signed with ") + Found->Name + ", which is no longer accepted";
      return false;
    }
    // RSA names its empty parameters as NULL or leaves them out; ECDSA has none.
    const bool ParametersFit = Certificate.SignatureParameters.empty() ||
                               (Found->Kind == TKinletTlsPeerKey::KindRsa && Certificate.SignatureParameters == DerNull);
    if (!ParametersFit) {
      Problem = std::string("is signed with ") + Found->Name + " under unexpected parameters";
      return false;
    }
    Kind = Found->Kind;
    Hash = Found->Hash;
  }
  Alert = TlsAlert::BadCertificate;
  // Comes before the key's fields are used: the RSA branch reads Modulus and Exponent, the other
  // one Curve and Point, and those must belong to the right kind of key.
  if (Kind != IssuerKey.Kind) {
    Problem = "is signed with an algorithm its issuer's key cannot make";
    return false;
  }
  bool Good = false;
  // A crypto error, such as one raised for a malformed signature or key, counts as a signature
  // that does not verify. Other exceptions pass on to the caller.
  try {
    const TBytes Digest = Crypto::HashBytes(Hash, Certificate.Tbs);
    if (Kind == TKinletTlsPeerKey::KindRsa)
      Good = Crypto::RsaVerifySignature(Hash,
                                        Pss ? Crypto::TKinletCryptoRsaScheme::rsPss
                                            : Crypto::TKinletCryptoRsaScheme::rsPkcs1v15,
                                        Digest, Certificate.Signature, IssuerKey.Modulus, IssuerKey.Exponent,
                                        SaltLength);
    else
      Good = Crypto::NistEcdsaVerify(IssuerKey.Curve, Digest, Certificate.Signature, IssuerKey.Point);
  } catch (const Crypto::EKinletCryptoError&) {
    Good = false;
  }
  // On success Problem is left alone, yet Alert still holds bad_certificate, so a caller must go
  // by the return value.
  if (!Good) Problem = "has a signature that does not verify";
  return Good;
}

}  // namespace Kinlet
