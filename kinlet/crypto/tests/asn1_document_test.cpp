// The DER decoder and the document facade on crafted input: certificates
// built by OpenSSL's own DER generator (`openssl asn1parse -genconf`) for
// the well-formed variants, hexadecimal literals for what DER forbids.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

#include "kinlet/crypto/asn1_document.h"
#include "kinlet/crypto/asn1_reader.h"
#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/tests/asn1_test_support.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using enum TKinletCryptoASN1DataType;
using Desc = TKinletCryptoASN1Description;
using Format = TKinletCryptoAsn1Format;

// The RSA public key every crafted certificate carries: modulus 00 C0 01
// (a leading zero, since C0 has its top bit set), exponent 65537.
const std::string RsaKeyHex = "300A020300C001020301000";

// The parts of a crafted certificate; each field is a line (or lines) of
// the generator's configuration, and an empty one leaves the part out.
struct TCertParts {
  // Explicit tagging puts the INTEGER inside a [0] wrapper, so this line becomes A0 03 02 01 02.
  // An empty string gives a version 1 certificate, where the field is left out.
  std::string Version = "version=EXPLICIT:0,INTEGER:2";
  // CertConfig writes this into the single [sigalg] section, which both algorithm identifiers use,
  // so a change here shows up in the signed part and next to the signature value alike.
  std::string SignatureParameters = "params=NULL";
  std::string SubjectValue = "value=PRINTABLESTRING:Example Server";
  // The two default times sit on either side of the two-digit year split: 49 is read as 2049 and
  // 50 as 1950. NotAfter therefore lies before NotBefore, and the certificate is still accepted,
  // so decoding does not compare the two.
  std::string NotBefore = "notBefore=UTCTIME:491231235959Z";
  std::string NotAfter = "notAfter=UTCTIME:500101000000Z";
  // Lines for the [tbs] section, placed between the public key and the extensions. They must carry
  // their own IMPLICIT:1 or IMPLICIT:2 tags, because CertConfig adds none.
  std::string UniqueIds;
  std::string Extensions;  // lines of section [exts]
  // A line of the outer [cert] section, after the signed part and the algorithm. With
  // FORMAT:HEX,BITSTRING the generator adds the octet that counts unused bits; a case that
  // supplies an OCTET STRING instead must write that octet itself.
  std::string SignatureValue = "sig=FORMAT:HEX,BITSTRING:A1B2C3";
};

// Builds the text for the generator, which starts at the asn1 key and follows the section names.
// Within a section the order of the lines is the order of the encoded elements, while the names
// left of the equals sign do not reach the DER. Moving a line therefore changes the certificate.
std::string CertConfig(const TCertParts& P) {
  std::string C = "asn1=SEQUENCE:cert\n[cert]\ntbs=SEQUENCE:tbs\nsigalg=SEQUENCE:sigalg\n" + P.SignatureValue + "\n";
  C += "[tbs]\n" + (P.Version.empty() ? "" : P.Version + "\n");
  // The sig line names the same [sigalg] section as the outer certificate does, which is why its
  // content is found twice in the DER.
  C += "serial=INTEGER:0x0123\nsig=SEQUENCE:sigalg\nissuer=SEQUENCE:issuer\nvalidity=SEQUENCE:validity\n"
       "subject=SEQUENCE:subject\nspki=SEQUENCE:spki\n";
  // X.509 puts the unique IDs after the key and before the [3] extensions, so this line has to
  // stay between the two.
  if (!P.UniqueIds.empty()) C += P.UniqueIds + "\n";
  // The reference to [exts] and the section itself further down hang on the same condition, so
  // neither is written without the other. A single space counts as not empty: it produces the [3]
  // wrapper around a SEQUENCE without elements.
  if (!P.Extensions.empty()) C += "ext=EXPLICIT:3,SEQUENCE:exts\n";
  C += "[sigalg]\nalg=OID:sha256WithRSAEncryption\n" + (P.SignatureParameters.empty() ? "" : P.SignatureParameters + "\n");
  // The issuer has two name parts in different string types, the common name as UTF8String and the
  // organisation as PrintableString. The organisation's value line is also a search text in
  // PrintableStringTakesWildcardsAndAmpersands and must be changed there too.
  C += "[issuer]\nrdn1=SET:issuer_cn\nrdn2=SET:issuer_o\n[issuer_cn]\nattr=SEQUENCE:issuer_cn_attr\n"
       "[issuer_cn_attr]\ntype=OID:commonName\nvalue=UTF8String:Example CA\n"
       "[issuer_o]\nattr=SEQUENCE:issuer_o_attr\n[issuer_o_attr]\ntype=OID:organizationName\n"
       "value=PRINTABLESTRING:Example Org\n";
  C += "[validity]\n" + P.NotBefore + "\n" + P.NotAfter + "\n";
  C += "[subject]\nrdn1=SET:subject_cn\n[subject_cn]\nattr=SEQUENCE:subject_cn_attr\n"
       "[subject_cn_attr]\ntype=OID:commonName\n" + P.SubjectValue + "\n";
  // RsaKeyHex holds 23 digits and stops in the middle of an octet. The 1 appended here completes
  // the exponent 01 00 01 and brings the content to the ten octets that 30 0A announces.
  C += "[spki]\nalg=SEQUENCE:rsaalg\nkey=FORMAT:HEX,BITSTRING:" + RsaKeyHex + "1\n";
  C += "[rsaalg]\nalg=OID:rsaEncryption\nparams=NULL\n";
  if (!P.Extensions.empty()) C += "[exts]\n" + P.Extensions + "\n";
  // These sections are written for every certificate but encoded only if a line in [exts] names
  // them. The value of ext_bc contains a BOOLEAN of 01, which is refused as an element of its own;
  // it passes here because an extension value is taken as plain octets.
  C += "[ext_bc]\nid=OID:basicConstraints\ncritical=BOOLEAN:TRUE\nvalue=FORMAT:HEX,OCTETSTRING:3003010101\n"
       "[ext_ku]\nid=OID:keyUsage\nvalue=FORMAT:HEX,OCTETSTRING:03020780\n";
  return C;
}

// Without arguments this gives a version 3 certificate with no unique IDs and no extensions, the
// baseline from which the test cases depart.
TBytes CraftedCertificate(const TCertParts& Parts = {}) { return GenConfDer(CertConfig(Parts)); }

// The generator re-encodes or refuses what DER forbids, so forbidden
// content goes in as an OCTET STRING (04 len content) whose identifier is
// changed afterwards, wherever it occurs (the signature algorithm appears
// twice); lengths stay as they are.
TBytes Retagged(TBytes Der, const std::string& OctetStringHex, uint8_t NewTag) {
  // The needle is the whole element, identifier and length included, so that a chance match of the
  // content alone does not get its preceding octets changed.
  const TBytes Needle = FromHex(OctetStringHex);
  int Found = 0;
  // The identifier is overwritten in place and the search goes on one octet further, until
  // std::search returns the end. Nothing is inserted or removed, so the enclosing lengths still
  // fit.
  for (auto It = Der.begin(); (It = std::search(It, Der.end(), Needle.begin(), Needle.end())) != Der.end(); ++It, ++Found)
    *It = NewTag;
  // Without this check a placeholder that no longer matches the generated DER would leave the
  // certificate untouched, and a case expecting acceptance would pass without testing anything.
  if (Found == 0) throw std::runtime_error("the placeholder " + OctetStringHex + " is missing");
  return Der;
}

TEST(Asn1Document, CraftedCertificateReadsLikeTheTlsClientNeedsIt) {
  const TBytes Der = CraftedCertificate();
  const TKinletCryptoAsn1Document Doc(Format::afCertificate, Der);
  EXPECT_EQ(Doc.GetOid("PublicKeyAlgorithm"), "1.2.840.113549.1.1.1");
  // A NULL that is present is a node of its own type, unlike parameters that are left out, which
  // are reported as absent. Asking either for an OID is a conversion error.
  EXPECT_EQ(Doc.FindElement("PublicKeyParameters")->DataType(), dtNull);
  EXPECT_EQ(ErrorCodeOf([&] { Doc.GetOid("PublicKeyParameters"); }), TKinletCryptoErrorCode::seCannotConvert);
  // The bytes of a BIT STRING come without the leading count of unused bits, so they start with
  // the 30 of the inner SEQUENCE and can be decoded directly as a second document.
  const TBytes Key = Doc.GetBytes("SubjectPublicKey");
  EXPECT_EQ(ToHex(Key), "300a020300c001020301000" "1");
  const TKinletCryptoAsn1Document KeyDoc(Format::afRsaPublicKey, Key);
  // The content is 00 C0 01; GetInteger drops the zero that serves only to keep the number
  // positive.
  EXPECT_EQ(ToHex(KeyDoc.GetInteger("PubMod")), "c001");
  EXPECT_EQ(ToHex(KeyDoc.GetInteger("PubExp")), "010001");
  // The content is 01 23, whose first octet has a clear top bit, so there is no sign octet to drop
  // and both octets come back.
  EXPECT_EQ(ToHex(Doc.GetInteger("SerialNumber")), "0123");
  EXPECT_EQ(ToHex(Doc.GetInteger("Version")), "02");
  EXPECT_EQ(Doc.GetOid("TbsSignatureAlgorithm"), "1.2.840.113549.1.1.11");
  EXPECT_EQ(Doc.FindElement("TbsSignatureParameters")->DataType(), dtNull);
  EXPECT_EQ(ToHex(Doc.GetBytes("SignatureValue")), "a1b2c3");
  // The first attribute in document order: the issuer's common name.
  EXPECT_EQ(Doc.FindElement("AttrValue")->GetString(), "Example CA");
  EXPECT_EQ(Doc.FindElement("AttrValue")->DataType(), dtUTF8String);
  TKinletCryptoLexemInfo* Issuer = Doc.FindElement("Issuer");
  // One node for each relative distinguished name. The items can be searched separately, which is
  // how the second AttrValue is reached; a search from the document stops at the first.
  ASSERT_EQ(Issuer->GetCount(), 2);
  EXPECT_EQ(Issuer->GetItem(1)->FindByName("AttrValue")->GetString(), "Example Org");
  EXPECT_EQ(Issuer->GetItem(1)->FindByName("AttrType")->GetOid(), "2.5.4.10");
  EXPECT_EQ(Doc.FindElement("Subject")->GetItem(0)->FindByName("AttrValue")->GetString(), "Example Server");
  // The signed part: header and content lie where the outer header ends.
  const TKinletCryptoLexemInfo* Tbs = Doc.FindElement("TBSCertificate");
  // A length octet below 80 is the length itself and makes a two-octet header. Otherwise its low
  // seven bits count the length octets that follow. This certificate starts 30 81 B8, so the
  // signed part begins at 2 + 1 = 3.
  EXPECT_EQ(Tbs->LexemData.Offset, Der[1] < 0x80 ? 2 : 2 + (Der[1] & 0x7F));
  EXPECT_EQ(Der[static_cast<size_t>(Tbs->LexemData.Offset)], 0x30);
  // Offset, header size and length add up to the start of the next sibling. Here that is 3 + 3 +
  // 160 = 166. Anyone hashing the signed part depends on this sum covering its header as well.
  EXPECT_EQ(Tbs->LexemData.Offset + Tbs->LexemData.HeaderSize + Tbs->LexemData.Length,
            Doc.FindElement("SignatureAlgorithm")->LexemData.Offset);
  // The version wrapper counts both headers.
  EXPECT_EQ(Doc.FindElement("Version")->LexemData.HeaderSize, 4);
  // An optional element that is left out keeps its node in the tree. FindElement therefore still
  // returns a pointer, and callers must ask Absent instead of testing for null.
  EXPECT_TRUE(Doc.FindElement("Extensions")->Absent());
  EXPECT_EQ(Doc.FindElement("Extensions")->GetCount(), 0);
}

// Each case edits a fresh set of default parts, and its Check reads the decoded document. The
// edits do not carry over from one case to the next.
TEST(Asn1Document, WellFormedCertificateVariants) {
  struct TCase {
    const char* Label;
    std::function<void(TCertParts&)> Change;
    std::function<void(const TKinletCryptoAsn1Document&)> Check;
  };
  const TCase Cases[] = {
      {"version 1: no [0] version",
       [](TCertParts& P) { P.Version.clear(); },
       [](const TKinletCryptoAsn1Document& D) {
         EXPECT_TRUE(D.FindElement("Version")->Absent());
         // The accessors treat an absent element differently: GetBytes answers with no octets,
         // while GetInteger raises an error, since no octets are not a number.
         EXPECT_TRUE(D.GetBytes("Version").empty());
         EXPECT_EQ(ErrorCodeOf([&] { D.GetInteger("Version"); }), TKinletCryptoErrorCode::seInvalidDataFormat);
         // The serial number is an INTEGER as well. It must not be taken for the missing version,
         // which the [0] wrapper tells apart from it.
         EXPECT_EQ(ToHex(D.GetInteger("SerialNumber")), "0123");
       }},
      {"signature algorithm without parameters",
       [](TCertParts& P) { P.SignatureParameters.clear(); },
       [](const TKinletCryptoAsn1Document& D) {
         // Both algorithm identifiers come from one section, so clearing the parameters once
         // removes them in both places.
         EXPECT_TRUE(D.FindElement("TbsSignatureParameters")->Absent());
         EXPECT_TRUE(D.FindElement("OuterSignatureParameters")->Absent());
         EXPECT_TRUE(D.GetBytes("TbsSignatureParameters").empty());
         EXPECT_EQ(ErrorCodeOf([&] { D.GetOid("TbsSignatureParameters"); }), TKinletCryptoErrorCode::seCannotConvert);
       }},
      {"extensions with and without Critical",
       [](TCertParts& P) { P.Extensions = "e1=SEQUENCE:ext_bc\ne2=SEQUENCE:ext_ku"; },
       [](const TKinletCryptoAsn1Document& D) {
         TKinletCryptoLexemInfo* Extensions = D.FindElement("Extensions");
         // Inside this lambda a failed ASSERT returns from the lambda only. That is enough to keep
         // the GetItem calls below from reaching past the list.
         ASSERT_EQ(Extensions->GetCount(), 2);
         EXPECT_EQ(Extensions->GetItem(0)->FindByName("ExtnID")->GetOid(), "2.5.29.19");
         // No stream is passed, so the value has to come from the content already loaded into the
         // node.
         EXPECT_EQ(TKinletCryptoASN1Reader::GetBoolean(nullptr, Extensions->GetItem(0)->FindByName("Critical")->LexemData),
                   true);
         EXPECT_EQ(ToHex(Extensions->GetItem(0)->FindByName("ExtnValue")->GetBytes()), "3003010101");
         EXPECT_EQ(Extensions->GetItem(1)->FindByName("ExtnID")->GetOid(), "2.5.29.15");
         // DER leaves out a value equal to its default. A missing Critical is therefore reported
         // as absent, and it is up to the caller to read that as false.
         EXPECT_TRUE(Extensions->GetItem(1)->FindByName("Critical")->Absent());
         EXPECT_EQ(ToHex(Extensions->GetItem(1)->FindByName("ExtnValue")->GetBytes()), "03020780");
       }},
      {"issuer and subject unique IDs",
       [](TCertParts& P) {
         // IMPLICIT replaces the BIT STRING identifier, so the first ID is encoded as 81 03 00 AB
         // CD. The extension is added to show that [3] is still recognised after [1] and [2].
         P.UniqueIds = "iuid=IMPLICIT:1,FORMAT:HEX,BITSTRING:ABCD\nsuid=IMPLICIT:2,FORMAT:HEX,BITSTRING:EF";
         P.Extensions = "e1=SEQUENCE:ext_ku";
       },
       [](const TKinletCryptoAsn1Document& D) {
         EXPECT_EQ(ToHex(D.GetBytes("IssuerUniqueID")), "abcd");
         EXPECT_EQ(ToHex(D.GetBytes("SubjectUniqueID")), "ef");
         // The encoded identifier is a context tag and says nothing about BIT STRING, so the
         // reported type has to come from the schema.
         EXPECT_EQ(D.FindElement("IssuerUniqueID")->DataType(), dtBit);
         EXPECT_EQ(D.FindElement("Extensions")->GetCount(), 1);
       }},
      {"UTCTime 49 is 2049, 50 is 1950",
       [](TCertParts&) {},
       [](const TKinletCryptoAsn1Document& D) {
         // Berlin is one hour ahead of UTC in winter (the tests pin TZ).
         EXPECT_NEAR(D.FindElement("NotBefore")->GetDateTime(), 54789 + (59 * 60 + 59) / 86400.0, 1e-9);
         // Day numbers count from 1899-12-30, which makes 1950-01-01 day 18264. Midnight UTC is
         // one o'clock in Berlin, hence the added 1/24.
         EXPECT_NEAR(D.FindElement("NotAfter")->GetDateTime(), 18264 + 1 / 24.0, 1e-9);
         EXPECT_EQ(D.FindElement("NotBefore")->DataType(), dtUTCTime);
         // Local time crosses into the next year: 23:59:59 UTC on 31 December 2049 is 00:59:59 on
         // 1 January 2050.
         EXPECT_EQ(D.FindElement("NotBefore")->GetString(), "2050-01-01 00:59:59");
       }},
      {"GeneralizedTime, summer time",
       [](TCertParts& P) {
         // Berlin is two hours ahead of UTC in June, so 22:00 falls exactly on local midnight and
         // the day number has no fraction.
         P.NotBefore = "notBefore=GENERALIZEDTIME:20240630220000Z";
         P.NotAfter = "notAfter=GENERALIZEDTIME:18000101120000Z";
       },
       [](const TKinletCryptoAsn1Document& D) {
         EXPECT_EQ(D.FindElement("NotBefore")->DataType(), dtGeneralizedTime);
         // 2024-07-01 00:00 local: day 45474.
         EXPECT_NEAR(D.FindElement("NotBefore")->GetDateTime(), 45474, 1e-9);
         EXPECT_EQ(D.FindElement("NotBefore")->GetString(), "2024-07-01 00:00:00");
         // Before 1893 Berlin kept local mean time (+0:53:28); the day part is
         // negative and the time of day counts away from zero.
         EXPECT_EQ(D.FindElement("NotAfter")->GetString(), "1800-01-01 12:53:28");
         // 12:53:28 is 46408 seconds, about 0.537 of a day, and 1800-01-01 is day -36522. The
         // result is about -36522.537; adding the fraction instead would give -36521.463 and a
         // different moment.
         EXPECT_NEAR(D.FindElement("NotAfter")->GetDateTime(), -36522 - (12 * 3600 + 53 * 60 + 28) / 86400.0, 1e-9);
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TCertParts Parts;
    C.Change(Parts);
    const TBytes Der = CraftedCertificate(Parts);
    // The document is built inside the lambda given to Outcome but read after it, so it needs a
    // holder that outlives the lambda.
    std::unique_ptr<TKinletCryptoAsn1Document> Doc;
    // An ASSERT rather than an EXPECT, because the next line dereferences Doc. A failure here ends
    // the whole test, including the cases that follow.
    ASSERT_EQ(Outcome([&] { Doc = std::make_unique<TKinletCryptoAsn1Document>(Format::afCertificate, Der); }), "ok");
    C.Check(*Doc);
  }
}

// Types the generator has no keyword for are made by putting a universal tag over an OCTET STRING:
// IMPLICIT:21U gives identifier 15 hexadecimal, VideotexString.
TEST(Asn1Document, EveryStringTypeInAName) {
  struct TCase {
    std::string Value;  // the generator's value line
    TKinletCryptoASN1DataType Type;
    std::string Text;  // what GetString gives
  };
  // The two-octet BMPString cannot hold the emoji, U+1F600, so its row ends in a euro sign
  // instead; UniversalString has four octets for each character and takes it. In 41FF42C3 both FF
  // and the final C3, a lead byte with nothing after it, turn into a replacement character.
  const TCase Cases[] = {
      {"value=FORMAT:UTF8,UTF8String:Grüße 😀", dtUTF8String, "Grüße 😀"},
      {"value=NUMERICSTRING:0123 456", dtNumericString, "0123 456"},
      {"value=PRINTABLESTRING:A-z (09) +,./:=?", dtPrintableString, "A-z (09) +,./:=?"},
      {"value=T61STRING:Teletex", dtTeletexString, "Teletex"},
      {"value=IMPLICIT:21U,OCTETSTRING:Videotex", dtVideotexString, "Videotex"},
      {"value=IA5STRING:mail@example.org", dtIA5String, "mail@example.org"},
      {"value=IMPLICIT:25U,OCTETSTRING:Graphic", dtGraphicString, "Graphic"},
      {"value=VISIBLESTRING:Visible~", dtVisibleString, "Visible~"},
      {"value=IMPLICIT:27U,OCTETSTRING:General", dtGeneralString, "General"},
      {"value=FORMAT:UTF8,UNIVERSALSTRING:Grüße 😀", dtUniversalString, "Grüße 😀"},
      {"value=FORMAT:UTF8,BMPSTRING:Grüße €", dtBMPString, "Grüße €"},
      // Single-byte strings: UTF-8, each invalid byte one U+FFFD.
      {"value=IMPLICIT:20U,FORMAT:HEX,OCTETSTRING:41FF42C3", dtTeletexString, "A\xEF\xBF\xBD" "B\xEF\xBF\xBD"},
      {"value=IMPLICIT:20U,FORMAT:HEX,OCTETSTRING:C3A9", dtTeletexString, "é"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Value);
    TCertParts Parts;
    Parts.SubjectValue = C.Value;
    std::unique_ptr<TKinletCryptoAsn1Document> Doc;
    ASSERT_EQ(Outcome([&] { Doc = std::make_unique<TKinletCryptoAsn1Document>(Format::afCertificate, CraftedCertificate(Parts)); }),
              "ok");
    // The search starts at the subject because the issuer comes first in the document and has an
    // AttrValue of its own.
    TKinletCryptoLexemInfo* Value = Doc->FindElement("Subject")->GetItem(0)->FindByName("AttrValue");
    EXPECT_EQ(Value->DataType(), C.Type);
    EXPECT_EQ(Value->GetString(), C.Text);
  }
}

TEST(Asn1Document, PrintableStringTakesWildcardsAndAmpersands) {
  // Certificates in use carry wildcard common names and organisation names
  // with an ampersand in PrintableString.  "*.example.org" and "Smith & Sons"
  // go in as OCTET STRINGs and become PrintableStrings.
  TCertParts Parts;
  Parts.SubjectValue = "value=FORMAT:HEX,OCTETSTRING:2A2E6578616D706C652E6F7267";
  // TCertParts has no field for the issuer, so its organisation is exchanged in the finished
  // configuration text. The subject's line no longer matches the pattern, having been set to an
  // OCTET STRING just before.
  const std::string Config = std::regex_replace(CertConfig(Parts), std::regex("value=PRINTABLESTRING:Example Org"),
                                                "value=FORMAT:HEX,OCTETSTRING:536D697468202620536F6E73");
  TBytes Der = GenConfDer(Config);
  // 04 0D is an OCTET STRING of 13 octets, the length of the wildcard name. Changing 04 to 13
  // hexadecimal makes it a PrintableString without touching the length.
  Der = Retagged(Der, "040D2A2E6578616D706C652E6F7267", 0x13);
  Der = Retagged(Der, "040C536D697468202620536F6E73", 0x13);
  std::unique_ptr<TKinletCryptoAsn1Document> Doc;
  ASSERT_EQ(Outcome([&] { Doc = std::make_unique<TKinletCryptoAsn1Document>(Format::afCertificate, Der); }), "ok");
  TKinletCryptoLexemInfo* Subject = Doc->FindElement("Subject")->GetItem(0)->FindByName("AttrValue");
  EXPECT_EQ(Subject->DataType(), dtPrintableString);
  EXPECT_EQ(Subject->GetString(), "*.example.org");
  EXPECT_EQ(Doc->FindElement("Issuer")->GetItem(1)->FindByName("AttrValue")->GetString(), "Smith & Sons");
}

// Several rows expect "ok". They are the nearest permitted neighbours of a refused row and show
// that the refusal comes from the rule named in the label, not from the retagging.
TEST(Asn1Document, RefusedCertificates) {
  struct TCase {
    const char* Label;
    std::function<void(TCertParts&)> Change;
    std::string Placeholder;  // an OCTET STRING of the crafted DER to retag, or empty
    // Read only when Placeholder is set; the rows without one pass 0.
    uint8_t Tag;
    std::string Expected;
  };
  // Two different refusals share code 13, so the cases compare the whole text. A row that starts
  // failing for another reason is then noticed even when the code stays the same.
  const std::string Malformed = "code 13: The ASN.1 document is malformed";
  const std::string BadFormat = "code 13: The input data has an invalid format";
  // Times whose length does not fit the expected form end up here. A UTCTime has 13 characters,
  // and the row without seconds has 11. A time of the right length with an impossible date or a
  // wrong ending gives the invalid format text instead.
  const std::string CannotConvert = "code 14: Value cannot be converted to the requested data type";
  // The returned lambda keeps its own copy of Hex. It is called long after the argument is gone,
  // so capturing by reference would leave it dangling.
  auto Subject = [](const std::string& Hex) {
    return [Hex](TCertParts& P) { P.SubjectValue = "value=FORMAT:HEX,OCTETSTRING:" + Hex; };
  };
  auto NotBefore = [](const std::string& Hex) {
    return [Hex](TCertParts& P) { P.NotBefore = "notBefore=FORMAT:HEX,OCTETSTRING:" + Hex; };
  };
  // An OCTET STRING has no count of unused bits, so the first octet of Hex supplies it. 0101
  // claims one unused bit and has that lowest bit set, which DER forbids; 0102 has it clear and is
  // accepted.
  auto Signature = [](const std::string& Hex) {
    return [Hex](TCertParts& P) { P.SignatureValue = "sig=FORMAT:HEX,OCTETSTRING:" + Hex; };
  };
  // The UTF-8 rows each break one rule: C080 spells U+0000 in two octets, EDA080 is the surrogate
  // U+D800, and F4908080 is U+110000, one past the last code point. D83DDE00 would be a valid pair
  // in UTF-16, but BMPString knows no pairs. The row with the single space yields an extension
  // list without entries, which is accepted.
  const TCase Cases[] = {
      {"BOOLEAN 01", [](TCertParts& P) { P.Extensions = "e1=SEQUENCE:ext_bad_bool"; }, "040101", 0x01, Malformed},
      {"BOOLEAN FF", [](TCertParts& P) { P.Extensions = "e1=SEQUENCE:ext_ff_bool"; }, "0401FF", 0x01, "ok"},
      {"BIT STRING 03 02 01 01 (unused bit set)", Signature("0101"), "04020101", 0x03, Malformed},
      {"BIT STRING 03 02 01 02 (unused bit clear)", Signature("0102"), "04020102", 0x03, "ok"},
      {"BIT STRING claiming 8 unused bits", Signature("0800"), "04020800", 0x03, Malformed},
      {"one-octet BIT STRING with unused bits", Signature("01"), "040101", 0x03, Malformed},
      {"PrintableString with '@'", Subject("614062"), "0403614062", 0x13, Malformed},
      {"PrintableString with '_'", Subject("615F62"), "0403615F62", 0x13, Malformed},
      {"PrintableString with '!'", Subject("612162"), "0403612162", 0x13, Malformed},
      {"UTF8String overlong", Subject("C080"), "0402C080", 0x0C, Malformed},
      {"UTF8String surrogate", Subject("EDA080"), "0403EDA080", 0x0C, Malformed},
      {"UTF8String above U+10FFFF", Subject("F4908080"), "0404F4908080", 0x0C, Malformed},
      {"UTF8String cut short", Subject("41E282"), "040341E282", 0x0C, Malformed},
      {"UTF8String four bytes, valid", Subject("F09F9880"), "0404F09F9880", 0x0C, "ok"},
      {"IA5String with 80", Subject("4180"), "04024180", 0x16, Malformed},
      {"VisibleString with a control", Subject("411F"), "0402411F", 0x1A, Malformed},
      {"NumericString with a letter", Subject("313241"), "0403313241", 0x12, Malformed},
      {"BMPString of odd length", Subject("004100"), "0403004100", 0x1E, Malformed},
      {"BMPString with a surrogate", Subject("D83DDE00"), "0404D83DDE00", 0x1E, Malformed},
      {"UniversalString not a multiple of 4", Subject("000041"), "0403000041", 0x1C, BadFormat},
      {"UniversalString above U+10FFFF", Subject("00110000"), "040400110000", 0x1C, BadFormat},
      {"UTCTime without seconds", NotBefore("343931323331323335395A"), "040B343931323331323335395A", 0x17,
       CannotConvert},
      {"UTCTime 30 February", NotBefore("3234303233303030303030305A"), "040D3234303233303030303030305A", 0x17,
       BadFormat},
      {"UTCTime with an offset", NotBefore("3234303232383030303030302B"), "040D3234303232383030303030302B", 0x17,
       BadFormat},
      {"UTCTime second 60", NotBefore("3234313233313233353936305A"), "040D3234313233313233353936305A", 0x17,
       BadFormat},
      {"UTCTime hour 24", NotBefore("3234313233313234303030305A"), "040D3234313233313234303030305A", 0x17,
       BadFormat},
      {"GeneralizedTime with a fraction", NotBefore("32303234303130313030303030302E355A"),
       "041132303234303130313030303030302E355A", 0x18, CannotConvert},
      {"GeneralizedTime year 0", NotBefore("30303030303130313030303030305A"), "040F30303030303130313030303030305A",
       0x18, BadFormat},
      {"validity as OCTET STRING", NotBefore("3234303130313030303030305A"), "", 0, Malformed},
      {"NULL with content", [](TCertParts& P) { P.SignatureParameters = "params=FORMAT:HEX,OCTETSTRING:AB"; },
       "0401AB", 0x05, Malformed},
      {"version as [1]", [](TCertParts& P) { P.Version = "version=EXPLICIT:1,INTEGER:2"; }, "", 0, Malformed},
      {"version wrapper holding BOOLEAN", [](TCertParts& P) { P.Version = "version=EXPLICIT:0,BOOLEAN:TRUE"; }, "", 0,
       Malformed},
      {"version wrapper not filled", [](TCertParts& P) { P.Version = "version=EXPLICIT:0,SEQUENCE:two_ints"; }, "", 0,
       Malformed},
      {"extension value as BIT STRING", [](TCertParts& P) { P.Extensions = "e1=SEQUENCE:ext_bad_value"; }, "", 0,
       Malformed},
      {"empty extension list", [](TCertParts& P) { P.Extensions.assign(1, ' '); }, "", 0, "ok"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TCertParts Parts;
    C.Change(Parts);
    // These extra sections are appended for every row. The generator follows references from the
    // top, so a section no row names leaves the DER unchanged.
    const std::string Config = CertConfig(Parts) +
                               "[ext_bad_bool]\nid=OID:basicConstraints\ncritical=FORMAT:HEX,OCTETSTRING:01\n"
                               "value=FORMAT:HEX,OCTETSTRING:3000\n"
                               "[ext_ff_bool]\nid=OID:basicConstraints\ncritical=FORMAT:HEX,OCTETSTRING:FF\n"
                               "value=FORMAT:HEX,OCTETSTRING:3000\n"
                               "[ext_bad_value]\nid=OID:basicConstraints\nvalue=FORMAT:HEX,BITSTRING:3000\n"
                               "[two_ints]\na=INTEGER:1\nb=INTEGER:2\n";
    std::string Result = Outcome([&] {
      TBytes Der = GenConfDer(Config);
      if (!C.Placeholder.empty()) Der = Retagged(Der, C.Placeholder, C.Tag);
      // Only the outcome of the construction matters, so the document is a temporary that is
      // destroyed at once.
      TKinletCryptoAsn1Document(Format::afCertificate, Der);
    });
    EXPECT_EQ(Result, C.Expected);
  }
}

// Most rows are a small key or signature with one defect in its octets, written by hand because
// the generator does not produce such encodings. The sound form of the key is 30 06 02 01 01 02 01
// 01.
TEST(Asn1Document, RefusedEncodings) {
  const TBytes Cert = CraftedCertificate();
  TBytes Trailing = Cert;
  // The added octet lies outside the outer SEQUENCE, whose own length stays correct. The refusal
  // shows that the decoder insists on using up the input.
  Trailing.push_back(0x00);
  const std::string Malformed = "code 13: The ASN.1 document is malformed";
  const std::string BadFormat = "code 13: The input data has an invalid format";
  struct TCase {
    const char* Label;
    // The last two rows cast numbers outside the supported formats. Their DER is a good
    // certificate, so the refusal can only come from the format.
    Format F;
    TBytes Der;
    std::string Expected;
  };
  // Length octets and tag numbers written in a form DER forbids give BadFormat; overrunning
  // lengths, wrong element counts and INTEGERs that are not minimal give Malformed. In 00 7F the
  // zero is needless because 7F has a clear top bit, and in FF 80 the FF is needless because 80
  // has it set. 9F1E writes tag 30 in the long form, which starts at 31; 9F1F is well formed and
  // fails only because an INTEGER belongs there.
  const TCase Cases[] = {
      {"81 05: long form for a short length", Format::afRsaPublicKey, FromHex("308106020101020101"), BadFormat},
      {"82 00 90: leading zero length octet", Format::afRsaPublicKey, FromHex("30820006020101020101"), BadFormat},
      {"80: indefinite length", Format::afRsaPublicKey, FromHex("30800201010201010000"), BadFormat},
      {"89: nine length octets", Format::afRsaPublicKey, FromHex("3089010000000000000000"), BadFormat},
      {"88 80..: length with the top bit set", Format::afRsaPublicKey, FromHex("30888000000000000006020101020101"),
       BadFormat},
      {"a length beyond the input", Format::afRsaPublicKey, FromHex("3007020101020101"), Malformed},
      {"an inner length beyond its container", Format::afRsaPublicKey, FromHex("3006020101020201"), Malformed},
      {"INTEGER 00 7F: not minimal", Format::afEcSignature, FromHex("30070202007F020101"), Malformed},
      {"INTEGER FF 80: not minimal", Format::afEcSignature, FromHex("30070202FF80020101"), Malformed},
      {"empty INTEGER", Format::afEcSignature, FromHex("3005020002010" "1"), Malformed},
      {"one trailing byte after a certificate", Format::afCertificate, Trailing, Malformed},
      {"one trailing byte after a key", Format::afRsaPublicKey, FromHex("300602010102010100"), Malformed},
      {"an element missing", Format::afRsaPublicKey, FromHex("3003020101"), Malformed},
      {"an element too many", Format::afRsaPublicKey, FromHex("3009020101020101020101"), Malformed},
      {"SET for SEQUENCE", Format::afRsaPublicKey, FromHex("3106020101020101"), Malformed},
      {"constructed INTEGER", Format::afRsaPublicKey, FromHex("3008220302010102010" "1"), Malformed},
      {"empty input", Format::afRsaPublicKey, {}, Malformed},
      {"a header only", Format::afRsaPublicKey, FromHex("30"), Malformed},
      {"high tag number with a leading 80", Format::afEcSignature, FromHex("30079F800100020101"), BadFormat},
      {"high tag number below 31", Format::afEcSignature, FromHex("30069F1E00020101"), BadFormat},
      {"high tag number cut short", Format::afEcSignature, FromHex("30029F81"), BadFormat},
      {"high tag number beyond 32 bits", Format::afEcSignature, FromHex("30089F908080808000" "00"), BadFormat},
      {"high tag number where an INTEGER belongs", Format::afEcSignature, FromHex("30079F1F0105020101"), Malformed},
      {"format 5", static_cast<Format>(5), Cert, "code 1: Unsupported ASN.1 format"},
      {"format 255", static_cast<Format>(255), Cert, "code 1: Unsupported ASN.1 format"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(Outcome([&] { TKinletCryptoAsn1Document(C.F, C.Der); }), C.Expected) << C.Label;
}

TEST(Asn1Document, IntegerRules) {
  // 00 80 is the minimal form of 128; FF 7F of -129, which the decoder takes
  // and GetInteger refuses, since keys and moduli are never negative.
  const TKinletCryptoAsn1Document Doc(Format::afEcSignature, FromHex("30080202008002027F00"));
  EXPECT_EQ(ToHex(Doc.GetInteger("R")), "80");
  // Only a leading zero is dropped; the trailing one is part of the value.
  EXPECT_EQ(ToHex(Doc.GetInteger("S")), "7f00");
  // FF 7F is minimal because 7F alone would be +127; the FF carries the sign.
  const TKinletCryptoAsn1Document Negative(Format::afEcSignature, FromHex("30070202FF7F020100"));
  EXPECT_EQ(ErrorCodeOf([&] { Negative.GetInteger("R"); }), TKinletCryptoErrorCode::seInvalidDataFormat);
  // Zero keeps its single octet, so the result of GetInteger is not empty here.
  EXPECT_EQ(ToHex(Negative.GetInteger("S")), "00");
  // GetBytes returns the content as encoded, sign octet included, and so also works where
  // GetInteger refuses.
  EXPECT_EQ(ToHex(Negative.GetBytes("R")), "ff7f");
  EXPECT_EQ(ErrorCodeOf([&] { Negative.GetOid("R"); }), TKinletCryptoErrorCode::seCannotConvert);
  const TKinletCryptoAsn1Document Private(
      Format::afRsaPrivateKey, FromHex("301C020100020201010201030201050201070201090201" "0B0201" "0D0201" "0F"));
  // The literal holds nine INTEGERs, the version first. Checking the last and the second shows
  // that equal types are matched to their names by position.
  EXPECT_EQ(ToHex(Private.GetInteger("U")), "0f");
  EXPECT_EQ(ToHex(Private.GetInteger("PubMod")), "0101");
}

TEST(Asn1Document, FacadeArguments) {
  const TKinletCryptoAsn1Document Doc(Format::afRsaPublicKey, FromHex("3006020105020103"));
  EXPECT_EQ(Outcome([&] { Doc.FindElement(""); }), "code 1: ASN.1 element name must not be empty");
  // An unknown name is a different error from an empty one, and also different from an optional
  // element that is left out, which is found and reported as absent.
  EXPECT_EQ(Outcome([&] { Doc.GetBytes("Nope"); }), "code 17: ASN.1 element 'Nope' was not found");
  TKinletCryptoAsn1Document Moved = std::move(const_cast<TKinletCryptoAsn1Document&>(Doc));
  EXPECT_EQ(ToHex(Moved.GetInteger("PubExp")), "03");
  // The tree went to Moved, so the source answers with an error instead of searching a tree it no
  // longer has.
  EXPECT_EQ(Outcome([&] { Doc.FindElement("PubExp"); }), "code 1: ASN.1 document is not initialized");
  // The document decoded its own copy: the caller's buffer may change.
  TBytes Input = FromHex("3006020105020103");
  const TKinletCryptoAsn1Document Own(Format::afRsaPublicKey, Input);
  // If the document still pointed into Input, the modulus below would now read 00 instead of 05.
  std::fill(Input.begin(), Input.end(), 0);
  EXPECT_EQ(ToHex(Own.GetInteger("PubMod")), "05");
}

TEST(Asn1Document, PssParameters) {
  // RFC 8017's SHA-256 / MGF1-SHA-256 / salt 32 parameters.
  const TBytes Params = FromHex(
      "3034A00F300D06096086480165030402010500A11C301A06092A864886F70D010108300D06096086480165030402010500A203020120");
  const TKinletCryptoAsn1Document Doc(Format::afRsassaPssParams, Params);
  EXPECT_EQ(Doc.GetOid("PssHashOid"), "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(Doc.GetOid("PssMaskGenOid"), "1.2.840.113549.1.1.8");
  // The mask generation function has a hash of its own, nested in its parameters. It has a
  // separate name because a search for PssHashOid would not tell the two apart.
  EXPECT_EQ(Doc.GetOid("PssMaskHashOid"), "2.16.840.1.101.3.4.2.1");
  // 20 hexadecimal, which is 32 octets.
  EXPECT_EQ(ToHex(Doc.GetInteger("PssSaltLength")), "20");
  // The trailer field has its default value here, and DER leaves defaults out. Supplying the
  // default is left to the caller.
  EXPECT_TRUE(Doc.FindElement("PssTrailerField")->Absent());
  // All defaults: an empty SEQUENCE.
  const TKinletCryptoAsn1Document Defaults(Format::afRsassaPssParams, FromHex("3000"));
  EXPECT_TRUE(Defaults.FindElement("PssHashAlgorithm")->Absent());
  // An absent OID element reads as an empty string, whereas the absent TbsSignatureParameters
  // raises a conversion error. Callers have to treat the empty string as "use the default".
  EXPECT_EQ(Defaults.GetOid("PssHashOid"), "");
}

// Small schemas with one element named Value exercise types and choices the document formats do
// not reach, using the compiler and reader directly.
TEST(Asn1Document, OtherSchemasAndTheReader) {
  struct TCase {
    const char* Label;
    std::string Schema;
    std::string Hex;
    std::string Expected;  // outcome, then " | " and GetText of "Value" when accepted
  };
  const std::string BadFormat = "code 13: The input data has an invalid format";
  // In the OID 88 37 03 the first two octets make 8 * 128 + 55 = 1079, and taking off 80 gives the
  // arcs 2.999. The widest arc taken is 2^64 - 1; the row above it encodes 2^64. An implicit array
  // has no header of its own and takes the elements of its container directly, which is accepted
  // when it stands alone and refused after another element.
  const TCase Cases[] = {
      {"ENUMERATED", Asn1SchemaText(Desc::asn1_ENUMERATED_DESC), "3003" "0A0105", "ok | 05"},
      {"ENUMERATED not minimal", Asn1SchemaText(Desc::asn1_ENUMERATED_DESC), "3004" "0A020005", "malformed"},
      {"UniversalString above FFFF", Asn1SchemaText(Desc::asn1_UNIVERSAL_STRING_DESC), "3006" "1C040001F600",
       "ok | \xF0\x9F\x98\x80"},
      {"UniversalString surrogate", Asn1SchemaText(Desc::asn1_UNIVERSAL_STRING_DESC), "3006" "1C040000D800", BadFormat},
      {"UTCTime", Asn1SchemaText(Desc::asn1_UTC_TIME_DESC), "300F170D3234303131353132303030305A",
       "ok | 2024-01-15 13:00:00"},
      {"UTCTime of 11 characters", Asn1SchemaText(Desc::asn1_UTC_TIME_DESC), "300D170B323430313135313230305A",
       "code 14: Value cannot be converted to the requested data type"},
      {"empty UTCTime", Asn1SchemaText(Desc::asn1_UTC_TIME_DESC), "30021700", "malformed"},
      {"string choice: PrintableString", Asn1SchemaText(Desc::asn1_STRING_DESC), "3003130141", "ok | A"},
      {"string choice: BMPString", Asn1SchemaText(Desc::asn1_STRING_DESC), "30061E0400E920AC", "ok | é€"},
      {"string choice: OCTET STRING", Asn1SchemaText(Desc::asn1_STRING_DESC), "3003040141", "malformed"},
      {"string choice: a type the table lacks", Asn1SchemaText(Desc::asn1_STRING_DESC), "3003070141", BadFormat},
      {"complex choice: NULL", Asn1SchemaText(Desc::asn1_COMPLEX_CHOICE_DESC), "30020500", "ok | "},
      {"complex choice: empty SEQUENCE", Asn1SchemaText(Desc::asn1_COMPLEX_CHOICE_DESC), "30023000", "ok | "},
      {"complex choice: INTEGER", Asn1SchemaText(Desc::asn1_COMPLEX_CHOICE_DESC), "3003020107", "ok | 07"},
      {"complex choice: anything else", Asn1SchemaText(Desc::asn1_COMPLEX_CHOICE_DESC), "30030401AA", "ok | AA"},
      {"complex choice: a high-numbered context tag is kept raw", Asn1SchemaText(Desc::asn1_COMPLEX_CHOICE_DESC),
       "30049F2001AA", "ok | 9F 20 01 AA"},
      {"complex choice: a universal type the table lacks", Asn1SchemaText(Desc::asn1_COMPLEX_CHOICE_DESC),
       "30030701AA", BadFormat},
      {"wrapped choice", Asn1SchemaText(Desc::asn1_WRAPPED_CHOICE_DESC), "3005A003020107", "ok | 07"},
      {"wrapped choice not filled", Asn1SchemaText(Desc::asn1_WRAPPED_CHOICE_DESC), "3006A00402010700", "malformed"},
      {"wrapped choice, wrong wrapper", Asn1SchemaText(Desc::asn1_WRAPPED_CHOICE_DESC), "3005A103020107", "malformed"},
      {"BOOLEAN text", "SEQ { \"Value\" BOOL }", "30030101FF", "ok | True"},
      {"BOOLEAN 00", "SEQ { \"Value\" BOOL }", "3003010100", "ok | False"},
      {"BOOLEAN of two octets", "SEQ { \"Value\" BOOL }", "30040102FFFF", "malformed"},
      {"BIT STRING text", "SEQ { \"Value\" BIT }", "3004030200F0", "ok | F0"},
      {"empty BIT STRING", "SEQ { \"Value\" BIT }", "30020300", "malformed"},
      {"OCTET STRING text", "SEQ { \"Value\" OCTSTR }", "30050403010203", "ok | 01 02 03"},
      {"OID text", "SEQ { \"Value\" OID }", "300506038837" "03", "ok | 2.999.3"},
      {"OID with a leading 80", "SEQ { \"Value\" OID }", "30050603" "2A8001", BadFormat},
      {"OID cut short", "SEQ { \"Value\" OID }", "30040602" "2A81", BadFormat},
      {"OID arc beyond 64 bits", "SEQ { \"Value\" OID }", "300D060B" "2A828080808080808080" "00", BadFormat},
      {"OID arc of 64 bits", "SEQ { \"Value\" OID }", "300D060B" "2A81FFFFFFFFFFFFFFFF7F", "ok | 1.2.18446744073709551615"},
      {"empty OID", "SEQ { \"Value\" OID }", "30020600", "malformed"},
      {"fixed OID", "SEQ { \"Value\" OID(1.2.3) }", "300406022A03", "ok | 1.2.3"},
      {"fixed OID differs", "SEQ { \"Value\" OID(1.2.3) }", "300406022A04", "malformed"},
      {"optional explicit element passed over", "SEQ { \"Opt\" OPTIONAL [0] INT, \"Value\" INT }", "3003020109",
       "ok | 09"},
      {"implicit array", "SEQ { \"Value\" ARRAY[] { INT } }", "3006020101020102", "ok | 02 01 01 02 01 02"},
      {"implicit array after another element", "SEQ { INT, \"Value\" ARRAY[] { INT } }", "3006020101020102",
       "malformed"},
      {"BIT STRING holding elements", "SEQ { \"Value\" BIT { \"In\" INT } }", "300603040002010" "5", "ok | 020105"},
      {"BIT STRING holding elements, unused bits", "SEQ { \"Value\" BIT { \"In\" INT } }", "30060304010201" "04",
       "malformed"},
      {"OCTET STRING holding elements", "SEQ { \"Value\" OCTSTR { \"In\" INT } }", "3005040302010" "5",
       "ok | 02 01 05"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    std::string Result;
    const std::string Status = Outcome([&] {
      TKinletCryptoASN1Compiler Compiler;
      // DecodeTree reports input that does not fit the schema by returning false and other errors
      // by throwing. The two ways are kept apart as "malformed" and the text from Outcome.
      if (!Compiler.DecodeTree(TKinletCryptoASN1Compiler::CompileSchema(C.Schema), FromHex(C.Hex))) {
        Result = "malformed";
        // Leaves only the lambda. Outcome then sees no exception, so Status is "ok" and Result
        // holds the verdict.
        return;
      }
      TKinletCryptoLexemInfo* Value = Compiler.FindElement("Value");
      Result = "ok | " + TKinletCryptoASN1Reader::GetText(Compiler.Stream(), Value->LexemData);
    });
    // After an exception Result may be empty, so the status text is compared instead.
    EXPECT_EQ(Status == "ok" ? Result : Status, C.Expected);
  }
}

TEST(Asn1Document, ArraysDecodeTheirTemplatePerRepetition) {
  TKinletCryptoASN1Compiler Compiler;
  // Twelve octets of content hold four INTEGERs of three octets each, which the two-element
  // template takes as two repetitions.
  ASSERT_TRUE(Compiler.Decode(Desc::asn1_PREDEFINED_ARRAY_DESC, FromHex("300C020101020102020103020104")));
  TKinletCryptoLexemInfo* Items = Compiler.FindElement("Items");
  ASSERT_EQ(Items->GetCount(), 2);
  EXPECT_EQ(ToHex(Items->GetItem(1)->FindByName("First")->GetInteger()), "03");
  EXPECT_EQ(ToHex(Items->GetItem(1)->FindByName("Second")->GetInteger()), "04");
  EXPECT_EQ(Items->GetItem(1)->Parent, Items);
  // A repetition has no header of its own, so its offset is that of its first element: 2 for the
  // outer header plus 6 for the first repetition. Its length covers both INTEGERs with their
  // headers.
  EXPECT_EQ(Items->GetItem(1)->LexemData.Offset, 8);
  EXPECT_EQ(Items->GetItem(1)->LexemData.Length, 6);
  // The search answers the first repetition's element.
  EXPECT_EQ(ToHex(Compiler.FindElement("Second")->GetInteger()), "02");
  // An odd count leaves a repetition without its second element.
  EXPECT_FALSE(Compiler.Decode(Desc::asn1_PREDEFINED_ARRAY_DESC, FromHex("3009020101020102020103")));
  // Decoding again replaces the previous tree.
  ASSERT_TRUE(Compiler.Decode(Desc::asn1_PREDEFINED_ARRAY_DESC, FromHex("3000")));
  // Items is looked up again because the earlier pointer belongs to a tree that has been replaced.
  // An array without repetitions is accepted and has count 0.
  EXPECT_EQ(Compiler.FindElement("Items")->GetCount(), 0);
}

TEST(Asn1Document, StreamsAndLoadedContent) {
  TKinletCryptoAsn1Stream Outside(FromHex("AABB3006020105020103"));
  // Skips AA BB, which are not part of the key. Decoding starts at the stream's position, not at
  // its beginning.
  Outside.Position = 2;
  TKinletCryptoASN1Compiler Compiler;
  ASSERT_TRUE(Compiler.DecodeStream(Desc::asn1_RSA_PUBLIC_KEY_PKCS1_DESC, &Outside));
  EXPECT_NE(Compiler.Stream(), &Outside);
  // Offsets count in the compiler's own copy, which starts at the position.
  EXPECT_EQ(Compiler.FindElement("PubMod")->LexemData.Offset, 2);
  // Content was loaded into the nodes after acceptance.
  EXPECT_EQ(Compiler.FindElement("PubMod")->LexemData.Bytes, TBytes{0x05});
  // The stream holds ten octets, so 11 lies past even its end. This is a caller's error and is
  // thrown, not returned as false like malformed input.
  Outside.Position = 11;
  EXPECT_EQ(Outcome([&] { Compiler.DecodeStream(Desc::asn1_RSA_PUBLIC_KEY_PKCS1_DESC, &Outside); }),
            "code 1: ASN.1 input stream position is out of bounds");
  // Without a stream the tree is the bare schema.
  ASSERT_TRUE(Compiler.DecodeStream(Desc::asn1_RSA_PUBLIC_KEY_PKCS1_DESC, nullptr));
  // The call succeeds although nothing was decoded, so a true result alone does not mean that the
  // elements are present.
  EXPECT_TRUE(Compiler.FindElement("PubMod")->Absent());
  // ReadContent stays inside the content.
  ASSERT_TRUE(Compiler.Decode(Desc::asn1_RSA_PUBLIC_KEY_PKCS1_DESC, FromHex("30070202AABB020103")));
  const TKinletCryptoLexemData& Mod = Compiler.FindElement("PubMod")->LexemData;
  uint8_t Two[2] = {};
  TKinletCryptoASN1Reader::ReadContent(Compiler.Stream(), Mod, 0, Two, 2);
  EXPECT_EQ(Two[1], 0xBB);
  // Two octets from offset 1 would end at 3, while the content is two octets long. The stream does
  // have more octets there, those of the exponent, so the limit checked is the element's and not
  // the stream's.
  EXPECT_EQ(ErrorCodeOf([&] { TKinletCryptoASN1Reader::ReadContent(Compiler.Stream(), Mod, 1, Two, 2); }),
            TKinletCryptoErrorCode::seInvalidDataFormat);
}

}  // namespace
}  // namespace Kinlet::Crypto
