// The facade's ASN.1 document: one DER blob decoded against one of the
// library's schemas, its elements handed out by name.
//
// The TLS client reads a server certificate's subject public key with it
// (algorithm, parameters, key bits) and an RSA key's modulus and exponent.
// Decoding happens once, in the constructor; input that is not exactly one
// valid instance of the schema raises, so a document that exists is whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kinlet/crypto/asn1_compiler.h"
#include "kinlet/crypto/crypto_types.h"

namespace Kinlet::Crypto {

enum class TKinletCryptoAsn1Format : uint8_t {
  afCertificate = 0,
  afEcSignature = 1,
  afRsaPublicKey = 2,
  afRsaPrivateKey = 3,
  afRsassaPssParams = 4,
};

// "Unsupported ASN.1 format" for any other value.
TKinletCryptoASN1Description Asn1DescriptionOf(TKinletCryptoAsn1Format Format);

class TKinletCryptoAsn1Document {
 public:
  // Raises "The ASN.1 document is malformed" when Data does not fit; errors
  // of the decoder itself pass through unchanged.
  TKinletCryptoAsn1Document(TKinletCryptoAsn1Format Format, const TBytes& Data);
  ~TKinletCryptoAsn1Document();
  TKinletCryptoAsn1Document(TKinletCryptoAsn1Document&&) noexcept;
  TKinletCryptoAsn1Document& operator=(TKinletCryptoAsn1Document&&) noexcept;

  TKinletCryptoLexemInfo* FindElement(const std::string& Name) const;
  // Content bytes (a BIT STRING without its unused-bits octet).
  TBytes GetBytes(const std::string& Name) const;
  // A non-negative INTEGER's magnitude, big-endian, no leading zeros.
  TBytes GetInteger(const std::string& Name) const;
  // An OBJECT IDENTIFIER as dotted decimal text.
  std::string GetOid(const std::string& Name) const;

  const TKinletCryptoASN1Compiler* Compiler() const { return FCompiler.get(); }

 private:
  std::unique_ptr<TKinletCryptoASN1Compiler> FCompiler;
};

}  // namespace Kinlet::Crypto
