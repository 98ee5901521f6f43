/*
 * Wraps one compiler per document: the constructor decodes and turns a plain refusal into an
 * exception, and the getters find a node by name and let it convert its own content.
 */
#include "kinlet/crypto/asn1_document.h"

#include "kinlet/crypto/crypto_error.h"

namespace Kinlet::Crypto {

TKinletCryptoASN1Description Asn1DescriptionOf(TKinletCryptoAsn1Format Format) {
  // The number is carried over unchanged, so both enums must number their formats alike. The
  // underlying type is unsigned, so one upper bound is enough: 4 passes, 5 raises.
  const auto Value = static_cast<uint8_t>(Format);
  if (Value > static_cast<uint8_t>(TKinletCryptoAsn1Format::afRsassaPssParams))
    throw EKinletCryptoError("Unsupported ASN.1 format", TKinletCryptoErrorCode::seInvalidInputArgs);
  return static_cast<TKinletCryptoASN1Description>(Value);
}

TKinletCryptoAsn1Document::TKinletCryptoAsn1Document(TKinletCryptoAsn1Format Format, const TBytes& Data)
    : FCompiler(std::make_unique<TKinletCryptoASN1Compiler>()) {
  if (!FCompiler->Decode(Asn1DescriptionOf(Format), Data))
    throw EKinletCryptoError("The ASN.1 document is malformed", TKinletCryptoErrorCode::seInvalidDataFormat);
}

TKinletCryptoAsn1Document::~TKinletCryptoAsn1Document() = default;
// Moving leaves the source with a null FCompiler, which FindElement reports as not initialized.
TKinletCryptoAsn1Document::TKinletCryptoAsn1Document(TKinletCryptoAsn1Document&&) noexcept = default;
TKinletCryptoAsn1Document& TKinletCryptoAsn1Document::operator=(TKinletCryptoAsn1Document&&) noexcept = default;

// The returned node belongs to the compiler's tree, so it must not be used after the document is
// gone.
TKinletCryptoLexemInfo* TKinletCryptoAsn1Document::FindElement(const std::string& Name) const {
  if (Name.empty())
    throw EKinletCryptoError("ASN.1 element name must not be empty", TKinletCryptoErrorCode::seInvalidInputArgs);
  if (!FCompiler)
    throw EKinletCryptoError("ASN.1 document is not initialized", TKinletCryptoErrorCode::seInvalidInputArgs);
  return FCompiler->FindElement(Name);
}

TBytes TKinletCryptoAsn1Document::GetBytes(const std::string& Name) const { return FindElement(Name)->GetBytes(); }

TBytes TKinletCryptoAsn1Document::GetInteger(const std::string& Name) const {
  return FindElement(Name)->GetInteger();
}

std::string TKinletCryptoAsn1Document::GetOid(const std::string& Name) const { return FindElement(Name)->GetOid(); }

}  // namespace Kinlet::Crypto
