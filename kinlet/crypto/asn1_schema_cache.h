// The library's predefined ASN.1 schemas and the process-wide cache of
// their compiled trees.
//
// A schema is compiled the first time a decoder asks for it, under one
// mutex, and the compiled tree is never changed afterwards: each decoder
// receives its own deep copy, made under the same mutex, and fills that.
// Threads therefore share nothing but the read-only masters.  A failed
// compilation leaves the slot empty, so the next use tries again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kinlet/crypto/asn1_lexem_info.h"

namespace Kinlet::Crypto {

enum class TKinletCryptoASN1Description : uint8_t {
  asn1_CERTIFICATE_DESC,
  asn1_EC_SIGN_DESC,
  asn1_RSA_PUBLIC_KEY_PKCS1_DESC,
  asn1_RSA_PRIVATE_KEY_PKCS1_DESC,
  asn1_RSASSA_PSS_PARAMS_DESC,
  asn1_ENUMERATED_DESC,
  asn1_UNIVERSAL_STRING_DESC,
  asn1_UTC_TIME_DESC,
  asn1_STRING_DESC,
  asn1_COMPLEX_CHOICE_DESC,
  asn1_PREDEFINED_ARRAY_DESC,
  asn1_WRAPPED_CHOICE_DESC,
};

inline constexpr int KinletCryptoASN1DescriptionCount = 12;

// The schema text of a description; std::out_of_range for other values.
const std::string& Asn1SchemaText(TKinletCryptoASN1Description Description);

// A private copy of the description's compiled tree (compiled on first use).
std::unique_ptr<TKinletCryptoRootLexemInfo> Asn1SchemaCopy(TKinletCryptoASN1Description Description);

namespace Detail {
// How often the description was compiled since the process started (or
// since the last reset); tests check that concurrent first uses share one.
int64_t Asn1SchemaCompilations(TKinletCryptoASN1Description Description);
// Frees every cached tree and zeroes the counters, so a test can watch a
// first use.
void ResetAsn1SchemaCache();
}  // namespace Detail

}  // namespace Kinlet::Crypto
