/*
 * Hands out the predefined ASN.1 schemas by enum value, either as text or as a compiled tree the
 * caller owns. IndexOf turns the value into a slot number, and that one number selects the schema
 * text, the master tree and the compile counter. Asn1SchemaCopy fills an empty slot by compiling
 * its text, then clones the master for the caller. The functions that touch trees or counters take
 * the same mutex; the texts are constant and are read without it.
 */
#include "kinlet/crypto/asn1_schema_cache.h"

#include <array>
#include <mutex>

#include "kinlet/crypto/asn1_compiler.h"

namespace Kinlet::Crypto {

namespace {

// Entries must stay in the order of TKinletCryptoASN1Description, whose value is the index. A
// missing entry would still compile and leave the last text empty, and two swapped entries would
// hand decoders the wrong schema.
const std::array<std::string, KinletCryptoASN1DescriptionCount> SchemaTexts = {
    // X.509 certificate (RFC 5280)
    "SEQ { \"TBSCertificate\" SEQ { \"Version\" OPTIONAL [0] INT, \"SerialNumber\" INT, "
    "\"Signature\" SEQ { \"TbsSignatureAlgorithm\" OID, \"TbsSignatureParameters\" OPTIONAL ANY }, "
    "\"Issuer\" SEQ[] { \"Attrs\" SET[] { \"Attr\" SEQ { \"AttrType\" OID, \"AttrValue\" ANY } } }, "
    "\"Validity\" SEQ { \"NotBefore\" CHOICE { UTCTIME, GENTIME }, \"NotAfter\" CHOICE { UTCTIME, GENTIME } }, "
    "\"Subject\" SEQ[] { \"Attrs\" SET[] { \"Attr\" SEQ { \"AttrType\" OID, \"AttrValue\" ANY } } }, "
    "\"SubjectPublicKeyInfo\" SEQ { \"Algorithm\" SEQ { \"PublicKeyAlgorithm\" OID, "
    "\"PublicKeyParameters\" OPTIONAL ANY }, \"SubjectPublicKey\" BIT }, "
    "\"IssuerUniqueID\" OPTIONAL [1] IMPLICIT BIT, \"SubjectUniqueID\" OPTIONAL [2] IMPLICIT BIT, "
    "\"Extensions\" OPTIONAL [3] SEQ[] { SEQ { \"ExtnID\" OID, \"Critical\" OPTIONAL BOOL, \"ExtnValue\" OCTSTR } } }, "
    "\"SignatureAlgorithm\" SEQ { \"OuterSignatureAlgorithm\" OID, \"OuterSignatureParameters\" OPTIONAL ANY }, "
    "\"SignatureValue\" BIT }",
    // ECDSA signature value
    "SEQ { \"R\" INT, \"S\" INT }",
    // RSAPublicKey (RFC 8017 A.1.1)
    "SEQ { \"PubMod\" INT, \"PubExp\" INT }",
    // RSAPrivateKey (RFC 8017 A.1.2), two primes
    "SEQ { \"Version\" INT, \"PubMod\" INT, \"PubExp\" INT, \"D\" INT, \"P\" INT, \"Q\" INT, \"DP\" INT, \"DQ\" INT, "
    "\"U\" INT }",
    // RSASSA-PSS-params (RFC 8017 A.2.3)
    "SEQ { \"PssHashAlgorithm\" OPTIONAL [0] SEQ { \"PssHashOid\" OID, \"PssHashParameters\" OPTIONAL ANY }, "
    "\"PssMaskGenAlgorithm\" OPTIONAL [1] SEQ { \"PssMaskGenOid\" OID, \"PssMaskGenParameters\" OPTIONAL SEQ { "
    "\"PssMaskHashOid\" OID, \"PssMaskHashParameters\" OPTIONAL ANY } }, \"PssSaltLength\" OPTIONAL [2] INT, "
    "\"PssTrailerField\" OPTIONAL [3] INT }",
    "SEQ { \"Value\" ENUM }",
    "SEQ { \"Value\" UNIVERSALSTR }",
    "SEQ { \"Value\" UTCTIME }",
    "SEQ { \"Value\" CHOICE { UTF8STR, NUMERICSTR, PRINTABLESTR, TELETEXSTR, VIDEOTEXSTR, IA5STR, GRAPHICSTR, "
    "VISIBLESTR, GENERALSTR, BMPSTR } }",
    "SEQ { \"Value\" CHOICE { \"NullValue\" NULL, \"EmptyValue\" SEQ { \"OptionalNumber\" OPTIONAL INT }, "
    "\"IntegerValue\" INT, \"OpaqueValue\" ANY } }",
    "\"Items\" SEQ[] { \"First\" INT, \"Second\" INT }",
    "SEQ { \"Value\" [0] CHOICE { \"IntegerValue\" INT, \"OpaqueValue\" ANY } }",
};

struct TSchemaCache {
  std::mutex Lock;
  std::array<std::unique_ptr<TKinletCryptoRootLexemInfo>, KinletCryptoASN1DescriptionCount> Trees;
  std::array<int64_t, KinletCryptoASN1DescriptionCount> Compilations{};
};

TSchemaCache& SchemaCache() {
  static TSchemaCache Cache;
  return Cache;
}

size_t IndexOf(TKinletCryptoASN1Description Description) {
  // The enum's underlying type is unsigned, so one upper bound is enough: values 0 to 11 pass and
  // 12 throws.
  const auto Index = static_cast<size_t>(Description);
  if (Index >= SchemaTexts.size()) throw std::out_of_range("Unknown ASN.1 description");
  return Index;
}

}  // namespace

const std::string& Asn1SchemaText(TKinletCryptoASN1Description Description) {
  return SchemaTexts[IndexOf(Description)];
}

std::unique_ptr<TKinletCryptoRootLexemInfo> Asn1SchemaCopy(TKinletCryptoASN1Description Description) {
  const size_t Index = IndexOf(Description);
  TSchemaCache& Cache = SchemaCache();
  std::lock_guard Guard(Cache.Lock);
  if (!Cache.Trees[Index]) {
    // If CompileSchema throws, neither the slot nor the counter has changed, so the counter holds
    // successful compilations only.
    Cache.Trees[Index] = TKinletCryptoASN1Compiler::CompileSchema(SchemaTexts[Index]);
    ++Cache.Compilations[Index];
  }
  auto Copy = Cache.Trees[Index]->Clone();
  // The copy has to stand as a root of its own, since walks up the Parent chain end at null.
  Copy->Parent = nullptr;
  // The cast relies on a root's Clone building a root node; nothing checks that at run time.
  return std::unique_ptr<TKinletCryptoRootLexemInfo>(static_cast<TKinletCryptoRootLexemInfo*>(Copy.release()));
}

namespace Detail {

int64_t Asn1SchemaCompilations(TKinletCryptoASN1Description Description) {
  TSchemaCache& Cache = SchemaCache();
  std::lock_guard Guard(Cache.Lock);
  return Cache.Compilations[IndexOf(Description)];
}

void ResetAsn1SchemaCache() {
  TSchemaCache& Cache = SchemaCache();
  std::lock_guard Guard(Cache.Lock);
  // Copies already handed out are deep and stay valid.
  for (auto& Tree : Cache.Trees) Tree.reset();
  Cache.Compilations.fill(0);
}

}  // namespace Detail

}  // namespace Kinlet::Crypto
